# Writes the source file that tells the binary its version and, when it is built from a
# git checkout, the commit. Run in script mode on every build:
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... [-DGIT_EXECUTABLE=...] -P BuildInfo.cmake
# The file is rewritten only when its content changes, so a build after an unrelated edit
# recompiles nothing; a new commit recompiles this one file and relinks the binary.
# A tree without git history (an unpacked archive, or a copy inside some other repository)
# names no commit.

foreach(var SOURCE_DIR OUTPUT VERSION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "BuildInfo.cmake needs -D${var}=...")
    endif()
endforeach()

# The checkout may belong to another user (a CI workspace): reading its commit is safe.
function(git out)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -c "safe.directory=${SOURCE_DIR}"
                            -C "${SOURCE_DIR}" ${ARGN}
                    RESULT_VARIABLE rc
                    OUTPUT_VARIABLE text
                    ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
        set(${out} "${text}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

set(commit "")
if(GIT_EXECUTABLE)
    git(top rev-parse --show-toplevel)
    if(top)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    # Only the checkout of this very tree counts: a tree unpacked somewhere inside
    # another repository must not borrow that repository's commit.
    if(top AND top STREQUAL source)
        git(commit rev-parse --short=12 --verify -q HEAD)
        git(changes status --porcelain --untracked-files=no)
        if(commit AND changes)
            string(APPEND commit "-dirty")
        endif()
    endif()
endif()

set(content "// Generated at build time by cmake/BuildInfo.cmake; do not edit.
#include \"app/build_info.hpp\"

namespace quorvex::app {

const BuildInfo kBuildInfo{\"${VERSION}\", \"${commit}\"};

} // namespace quorvex::app
")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
