# Writes OUTPUT, a header naming the revision of the sources in SOURCE_DIR: what
# `git describe --tags --always --dirty` says, or "unknown" when SOURCE_DIR is not the top of a git
# checkout (an unpacked source archive, even one that lies inside somebody else's repository).
# Run as a build step rather than at configure time, so that a build after a commit or an edit
# names the tree it was really built from; OUTPUT is only rewritten when the answer changed, so
# an unchanged tree recompiles nothing.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... [-DGIT=/usr/bin/git] -P source_revision.cmake

set(revision unknown)
if(GIT)
    # No optional locks: a build must never hold the index lock against a commit made meanwhile.
    execute_process(COMMAND "${GIT}" --no-optional-locks rev-parse --show-toplevel
                    WORKING_DIRECTORY "${SOURCE_DIR}"
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(status EQUAL 0 AND NOT top STREQUAL "")
        file(REAL_PATH "${top}" top)
    endif()
    if(status EQUAL 0 AND top STREQUAL source)
        execute_process(COMMAND "${GIT}" --no-optional-locks describe --tags --always --dirty
                        WORKING_DIRECTORY "${SOURCE_DIR}"
                        OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(status EQUAL 0 AND described MATCHES "^[A-Za-z0-9._+-]+$")
            set(revision "${described}")
        endif()
    endif()
endif()

set(text "#pragma once\n\n// Written at build time by cmake/source_revision.cmake.\n")
string(APPEND text "#define PRAVIK_SOURCE_REVISION \"${revision}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
