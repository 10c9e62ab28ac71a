# cmake -DSOURCE_DIR=<tree> -P CheckIncludes.cmake
# Fails when a source file includes a header of a layer its own may not use,
# by the rules of cmake/TonquilLayers.cmake. Every include is looked at, in
# quotes or in angle brackets: one that names a file beside the including one
# (also through "../") is that file, one through the tree's own root
# ("host/include/host/Plugin.h") likewise; a file inside a library's public
# header folder (<folder>/include/) counts by the name it is included by
# ("host/Plugin.h"); a name with no folder that is no file beside the
# including one is the file of that name in the one folder of a rule that
# holds one ("ReferenceEngine.h" of engine/tests/, through the include folder
# its library adds). The library whose header names match it owns a header;
# a file may include the headers of the libraries its rule allows and those
# in its own rule's folders. Any other name with no folder ("ui_Tonquil.h",
# generated) or in no folder of the tree (<QString>, <opencv2/core.hpp>) is
# no layer's; a "../" that leads nowhere in the tree, or out of it, fails.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

include(${CMAKE_CURRENT_LIST_DIR}/TonquilLayers.cmake)

# The folders every rule names, and the top folders the files lie in.
set(rule_folders "")
foreach(t ${TONQUIL_LAYER_TARGETS})
  list(APPEND rule_folders ${TONQUIL_LAYER_SOURCES_${t}})
endforeach()
list(REMOVE_DUPLICATES rule_folders)
set(tops "")
foreach(folder ${rule_folders})
  string(REGEX MATCH "^[^/]+" top "${folder}")
  list(APPEND tops ${top})
endforeach()
list(REMOVE_DUPLICATES tops)

set(globs "")
foreach(top ${tops})
  foreach(ext cpp cc cxx h hh hpp inl ipp)
    list(APPEND globs ${SOURCE_DIR}/${top}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${globs})
list(SORT files)

# The targets whose rules apply to file `f`: those whose folder holds it
# most closely; their folders.
function(_rules_of f out_targets out_folders)
  set(best -1)
  set(targets "")
  set(folders "")
  foreach(t ${TONQUIL_LAYER_TARGETS})
    foreach(folder ${TONQUIL_LAYER_SOURCES_${t}})
      string(FIND "${f}" "${folder}/" at)
      if(NOT at EQUAL 0)
        continue()
      endif()
      string(LENGTH "${folder}" n)
      if(n GREATER best)
        set(best ${n})
        set(targets ${t})
        set(folders ${folder})
      elseif(n EQUAL best)
        list(APPEND targets ${t})
      endif()
    endforeach()
  endforeach()
  set(${out_targets} "${targets}" PARENT_SCOPE)
  set(${out_folders} "${folders}" PARENT_SCOPE)
endfunction()

# The library that owns the header `name`, or nothing: of the libraries
# whose header names match it, the one whose public header folder holds it
# (host/testing/include/ holds "host/Testing.h", which the host's names
# match too), else the first declared.
function(_owner_of name out)
  set(first "")
  foreach(l ${TONQUIL_PRODUCT_LIBRARIES})
    foreach(re ${TONQUIL_LAYER_HEADERS_${l}})
      if(name MATCHES "${re}")
        if(NOT first)
          set(first ${l})
        endif()
        foreach(folder ${TONQUIL_LAYER_SOURCES_${l}})
          if(EXISTS "${SOURCE_DIR}/${folder}/include/${name}")
            set(${out} ${l} PARENT_SCOPE)
            return()
          endif()
        endforeach()
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# The file `name` in `<folder><sub>/` of the one folder of a rule that
# holds such a file, or nothing (none or several do).
function(_the_one_holding name sub out)
  set(found "")
  foreach(folder ${rule_folders})
    if(EXISTS "${SOURCE_DIR}/${folder}${sub}/${name}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}${sub}/${name}")
      list(APPEND found "${folder}${sub}/${name}")
    endif()
  endforeach()
  list(LENGTH found n)
  if(n EQUAL 1)
    cmake_path(SET found NORMALIZE "${found}")
    set(${out} "${found}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The name a file of the tree is included by: inside a public header folder
# the part after include/, else its path in the tree.
function(_include_name path out)
  if(path MATCHES "^(.+/)?include/(.+)$")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

set(failures "")
set(checked 0)
foreach(f ${files})
  _rules_of("${f}" targets own_folders)
  if(NOT targets)
    string(APPEND failures "  ${f} lies in no folder of a rule in cmake/TonquilLayers.cmake\n")
    continue()
  endif()
  set(allowed "")
  foreach(t ${targets})
    list(APPEND allowed ${t} ${TONQUIL_LAYER_RULE_${t}})
  endforeach()
  get_filename_component(dir "${f}" DIRECTORY)

  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(open "${CMAKE_MATCH_1}")
    set(inc "${CMAKE_MATCH_2}")
    if(open STREQUAL "<")
      set(shown "<${inc}>")
    else()
      set(shown "\"${inc}\"")
    endif()

    # Where the include leads: a file of the tree, or a name to be found on
    # an include path.
    set(path "")
    if(open STREQUAL "\"" AND EXISTS "${SOURCE_DIR}/${dir}/${inc}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${dir}/${inc}")
      cmake_path(SET full NORMALIZE "${SOURCE_DIR}/${dir}/${inc}")
      file(RELATIVE_PATH path "${SOURCE_DIR}" "${full}")
      if(path MATCHES "^\\.\\./" OR IS_ABSOLUTE "${path}")
        math(EXPR checked "${checked} + 1")
        string(APPEND failures "  ${f} includes ${shown}, which lies outside the tree\n")
        continue()
      endif()
    elseif(inc MATCHES "(^|/)\\.\\.(/|$)")
      math(EXPR checked "${checked} + 1")
      string(APPEND failures "  ${f} includes ${shown}, a \"../\" that leads to no file of the tree from ${dir}/\n")
      continue()
    elseif(EXISTS "${SOURCE_DIR}/${inc}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${inc}")
      cmake_path(SET path NORMALIZE "${inc}")
    elseif(NOT inc MATCHES "/")
      # A bare name from an include folder a target adds: the one folder of
      # a rule that holds a file of that name.
      _the_one_holding("${inc}" "" path)
    else()
      # A name under a public header folder ("host/Plugin.h"): the one such
      # folder that holds it.
      _the_one_holding("${inc}" "/include" path)
    endif()
    if(path)
      _include_name("${path}" name)
    else()
      cmake_path(SET name NORMALIZE "${inc}")
    endif()

    if(NOT name MATCHES "/")
      continue()  # a header beside the file, a generated one or a system header
    endif()
    string(REGEX MATCH "^[^/]+" top "${name}")
    _owner_of("${name}" owner)
    if(NOT owner AND NOT top IN_LIST tops)
      continue()  # a header of a system or third-party library
    endif()
    math(EXPR checked "${checked} + 1")

    set(ok FALSE)
    if(owner AND owner IN_LIST allowed)
      set(ok TRUE)
    endif()
    if(path)
      # A file of the tree: one the file's own rules hold most closely.
      _rules_of("${path}" holders unused)
      foreach(t ${holders})
        if(t IN_LIST targets)
          set(ok TRUE)
        endif()
      endforeach()
    else()
      foreach(folder ${own_folders})
        string(FIND "${name}" "${folder}/" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
    endif()
    if(NOT ok)
      if(NOT name STREQUAL inc)
        set(shown "${shown} (${name})")
      endif()
      if(owner)
        string(APPEND failures "  ${f} includes ${shown}, a header of ${owner}, which its layer may not use\n")
      else()
        string(APPEND failures "  ${f} includes ${shown}, a header of no library\n")
      endif()
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no include was checked: is SOURCE_DIR (${SOURCE_DIR}) the source tree?")
endif()
if(failures)
  message(FATAL_ERROR "Includes of a layer above:\n${failures}")
endif()
list(LENGTH files nfiles)
message(STATUS "${checked} includes of ${nfiles} files follow the layers")
