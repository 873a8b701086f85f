# Writes the header that tells the program its version and source revision. Run at every build;
# the header is rewritten only when its text changes, so an unchanged revision rebuilds nothing.
# Run as: cmake -DSOURCE=<source dir> -DOUTPUT=<header> -DVERSION=<version> -P build_info.cmake
set(revision unknown)
find_program(GIT git)
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE out RESULT_VARIABLE result ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
        set(revision ${out})
    endif()
endif()
set(text "#pragma once\n#define ORVANTI_VERSION \"${VERSION}\"\n#define ORVANTI_BUILD \"${revision}\"\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${OUTPUT} "${text}")
endif()
