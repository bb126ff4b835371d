# Writes OUT (a header) with the build of this checkout: KVQ_FULL_VERSION
# (Version.cmake), KVQ_BUILD_NUMBER, the count of commits up to HEAD, and
# KVQ_BUILD_ID, what `git describe` names it (both empty outside a git
# checkout). The file is rewritten only when they change, so a build
# recompiles what shows them only then.
#   cmake -DSRC=<source dir> -DVERSION=<project version> -DOUT=<header> -P BuildInfo.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Version.cmake)
kvq_full_version(full "${VERSION}" "${SRC}")
set(text "// Generated at every build from the checkout.\n#pragma once\n#define KVQ_FULL_VERSION \"${full}\"\n#define KVQ_BUILD_NUMBER \"${full_NUMBER}\"\n#define KVQ_BUILD_ID \"${full_ID}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
