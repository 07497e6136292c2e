# Fails on an include against the build order of the program's folders:
# platform never includes engine, graph or app; engine and graph never include
# app, and each includes only what KNOWS gives it; an app folder includes only
# the folders below it (and itself).
#
#   cmake -DROOT=<source folder> -P CheckLayers.cmake
#
# LAYERS lists the folders from the bottom up, one layer an entry; folders of
# one layer are joined by "+". Platform folders may include one another; two
# app folders of one layer may not.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()
if(NOT DEFINED LAYERS)
  set(LAYERS
    "platform/file+platform/registry+platform/com+platform/dao+platform/ui"
    "engine+graph"
    "app/errors"
    "app/project"
    "app/tree"
    "app/interfaces"
    "app/widgets"
    "app/panels+app/results+app/browse+app/export"
    "app/shell")
endif()
# A lower folder that knows only part of what lies below it, and what it may
# include besides itself: folders, or single headers by their path. The graph
# shows its boxes through the dialog seam, which tests answer.
if(NOT DEFINED KNOWS)
  set(KNOWS
    "engine=platform/com"
    "graph=platform/com+platform/ui/include/ui/dialogs.h")
endif()
foreach(entry IN LISTS KNOWS)
  string(REGEX REPLACE "=.*$" "" f "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" known "${entry}")
  string(REPLACE "+" ";" knows_${f} "${known}")
endforeach()

# Each folder's layer, most specific folder first when one lies in another.
set(folders "")
set(level 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE "+" ";" members "${layer}")
  foreach(f IN LISTS members)
    set(level_${f} ${level})
    list(APPEND folders ${f})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()
list(SORT folders)
list(REVERSE folders)

function(folder_of path out)
  foreach(f IN LISTS folders)
    if(path MATCHES "^${f}/")
      set(${out} ${f} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/platform/*.h
     ${ROOT}/platform/*.cpp ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp ${ROOT}/graph/*.h ${ROOT}/graph/*.cpp)
# Headers by file name, for includes found through the include folders.
foreach(s IN LISTS sources)
  if(s MATCHES "\\.h$")
    get_filename_component(name ${s} NAME)
    string(MAKE_C_IDENTIFIER "${name}" key)
    list(APPEND headers_${key} ${s})
  endif()
endforeach()

set(violations 0)
set(unplaced "")
foreach(s IN LISTS sources)
  folder_of(${s} from)
  if(from STREQUAL "")
    list(APPEND unplaced ${s})
    continue()
  endif()
  get_filename_component(dir ${s} DIRECTORY)
  # Both forms: a header of ours named in angle brackets is found through the
  # include folders as one in quotes is.
  file(STRINGS ${ROOT}/${s} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"<]*[\"<]([^\">]+)[\">].*$" "\\1" inc "${line}")
    set(quoted FALSE)
    if(line MATCHES "include[ \t]*\"")
      set(quoted TRUE)
    endif()
    # In quotes beside the file first, then any header whose path ends with the name.
    get_filename_component(near ${ROOT}/${dir}/${inc} ABSOLUTE)
    set(targets "")
    if(quoted AND EXISTS ${near})
      file(RELATIVE_PATH rel ${ROOT} ${near})
      set(targets ${rel})
    else()
      get_filename_component(name ${inc} NAME)
      string(MAKE_C_IDENTIFIER "${name}" key)
      foreach(h IN LISTS headers_${key})
        if(h STREQUAL inc OR h MATCHES "/${inc}$")
          list(APPEND targets ${h})
        endif()
      endforeach()
    endif()
    # A header of the standard library or Qt, or one the build makes: no folder of ours.
    if(NOT targets)
      continue()
    endif()
    # Allowed when any header the name can mean is allowed.
    set(allowed FALSE)
    set(to "")
    foreach(t IN LISTS targets)
      folder_of(${t} to)
      if(to STREQUAL "" OR to STREQUAL from)
        set(allowed TRUE)
      elseif(DEFINED knows_${from})
        list(FIND knows_${from} ${to} folder_known)
        list(FIND knows_${from} ${t} header_known)
        if(folder_known GREATER -1 OR header_known GREATER -1)
          set(allowed TRUE)
        endif()
      elseif(level_${to} LESS level_${from})
        set(allowed TRUE)
      elseif(level_${to} EQUAL level_${from} AND NOT from MATCHES "^app/")
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed AND DEFINED knows_${from})
      message("${s}: includes ${inc} (${to}), which ${from} does not know")
      math(EXPR violations "${violations} + 1")
    elseif(NOT allowed)
      message("${s}: includes ${inc} (${to}), which is not below ${from}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(unplaced)
  list(JOIN unplaced "\n  " text)
  message("In no layer:\n  ${text}")
  math(EXPR violations "${violations} + 1")
endif()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the order of the layers")
endif()
list(LENGTH sources count)
message("Layers kept by the includes of ${count} files")
