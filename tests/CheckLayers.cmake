# The layers include only the layers below them, and the views, the
# parameter windows and the import window reach the main window only through
# its services (never app/Main.h). Inside the views the graph and the lists
# know nothing of each other, and printing and export include no view (a
# page's widget). Run by CTest: cmake -DSRC=<src> -P this file.
set(failures "")

# Notes in `failures` every include in the sources below `folder` (under
# SRC) that starts with one of the regular expressions after `why` (said
# with each failure).
function(refuse_includes folder why)
  file(GLOB_RECURSE sources "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(banned IN LISTS ARGN)
        if(line MATCHES "^#include \"${banned}")
          list(APPEND failures "${source}: ${line}${why}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

refuse_includes(foundation "" store/ data/ app/ views/ params/ import/ cli/)
refuse_includes(store "" data/ app/ views/ params/ import/ cli/)
refuse_includes(data "" app/ views/ params/ import/ cli/)
refuse_includes(app "" views/ params/ import/ cli/)
foreach(layer IN ITEMS views params import)
  refuse_includes(${layer} " (use TQuillonServices)" "app/Main\\.h\"")
endforeach()
refuse_includes(views/graph " (the graph knows nothing of the lists)" views/lists/)
refuse_includes(views/lists " (the lists know nothing of the graph)" views/graph/)
foreach(folder IN ITEMS print export)
  refuse_includes(views/${folder} " (no view in printing or export)" "views/graph/GraphView\\.h"
                  "views/lists/DBView\\.h" "views/lists/ListView\\.h")
endforeach()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "Layer rule broken:\n${text}")
endif()
message(STATUS "layers: every include points down")
