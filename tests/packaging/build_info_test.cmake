# Runs cmake/BuildInfo.cmake the way the build does and checks the file it writes.

function(generate source output)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DOUTPUT=${output}
                            -DVERSION=1.2.3 -DGIT_EXECUTABLE=${GIT_EXECUTABLE} -P ${GENERATOR}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "BuildInfo.cmake failed for ${source}")
    endif()
endfunction()

function(expect_build_info output commit)
    file(READ ${output} text)
    string(FIND "${text}" "const BuildInfo kBuildInfo{\"1.2.3\", \"${commit}\"};" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "expected version 1.2.3 and commit \"${commit}\" in:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)

# An unpacked tree that happens to lie inside a checkout (here: the build folder) names
# no commit: the enclosing repository's commit says nothing about its files.
generate(${WORK_DIR}/unpacked ${WORK_DIR}/unpacked.cpp)
expect_build_info(${WORK_DIR}/unpacked.cpp "")

# The checkout itself names its commit (12 hex digits, "-dirty" with local changes).
execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR} rev-parse --show-toplevel
                RESULT_VARIABLE not_checkout OUTPUT_QUIET ERROR_QUIET)
generate(${SOURCE_DIR} ${WORK_DIR}/checkout.cpp)
if(GIT_EXECUTABLE AND NOT not_checkout)
    execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR} status --porcelain
                            --untracked-files=no
                    OUTPUT_VARIABLE changes)
    if(changes)
        string(APPEND head "-dirty")
    endif()
    expect_build_info(${WORK_DIR}/checkout.cpp "${head}")
endif()

# Unchanged content leaves the file alone, so the build recompiles nothing.
execute_process(COMMAND touch -d @0 ${WORK_DIR}/checkout.cpp)
generate(${SOURCE_DIR} ${WORK_DIR}/checkout.cpp)
file(TIMESTAMP ${WORK_DIR}/checkout.cpp stamp "%s" UTC)
if(NOT stamp STREQUAL "0")
    message(FATAL_ERROR "an unchanged build information file was rewritten")
endif()
