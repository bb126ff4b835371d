# Writes OUT (a header) with the build of this checkout: KVQ_BUILD_NUMBER,
# the count of commits up to HEAD, and KVQ_BUILD_ID, what `git describe`
# names it (both empty outside a git checkout). The file is rewritten only
# when they change, so a build recompiles what shows them only then.
#   cmake -DSRC=<source dir> -DOUT=<header> -P BuildInfo.cmake
set(number "")
set(id "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-list --count HEAD OUTPUT_VARIABLE number
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(number "")
  endif()
  execute_process(COMMAND ${GIT} -C ${SRC} describe --always --dirty OUTPUT_VARIABLE id
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(id "")
  endif()
endif()
set(text "// Generated at every build from the checkout.\n#pragma once\n#define KVQ_BUILD_NUMBER \"${number}\"\n#define KVQ_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
