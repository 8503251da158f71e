# Fails when a file of one floor of src/ includes a header of a floor it does not build on.
# Run in script mode before the floor's library compiles (see quorvex_floor in src/CMakeLists.txt):
#   cmake -DFLOOR=fields "-DBELOW=core;log;..." "-DFLOORS=core;log;..." -DDIR=<src/fields>
#         -DSTAMP=<file written on success> -P CheckFloorIncludes.cmake
# Only the first folder of an include path counts ("sync/batch_step.hpp", "../sync/x.hpp");
# system and third-party headers are never floors.

foreach(var FLOOR BELOW FLOORS DIR STAMP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckFloorIncludes.cmake needs -D${var}=...")
    endif()
endforeach()

file(GLOB files LIST_DIRECTORIES false "${DIR}/*.hpp" "${DIR}/*.cpp")
list(JOIN BELOW ", " below_text)
if(below_text STREQUAL "")
    set(below_text "nothing")
endif()

set(upward 0)
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    get_filename_component(name "${file}" NAME)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
        string(REGEX REPLACE "^(\\.\\./)+" "" path "${path}")
        string(REGEX MATCH "^[^/]+/" folder "${path}")
        string(REGEX REPLACE "/$" "" folder "${folder}")
        if(folder STREQUAL "" OR folder STREQUAL FLOOR)
            continue()
        endif()
        list(FIND FLOORS "${folder}" is_floor)
        list(FIND BELOW "${folder}" is_below)
        if(is_floor GREATER -1 AND is_below EQUAL -1)
            message(SEND_ERROR "src/${FLOOR}/${name}: includes ${path}, but ${FLOOR}/ builds only "
                               "on ${below_text} (src/CMakeLists.txt, ARCHITECTURE.md)")
            set(upward 1)
        endif()
    endforeach()
endforeach()

if(upward)
    file(REMOVE "${STAMP}")
    message(FATAL_ERROR "src/${FLOOR}/ includes a floor it does not build on")
endif()
file(WRITE "${STAMP}" "${FLOOR}\n")
