# cmake -DSOURCE_DIR=<tree> -P CheckIncludes.cmake
# Fails when a source file includes a header of a layer above its own (the
# order of cmake/TonquilLayers.cmake). Headers are included by their folder,
# "host/Plugin.h"; a file's own folder decides what it may include.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Included paths a folder may name, as regular expressions on the path.
set(platform "^platform/")
set(settings_text "^settings/SettingsText\\.h$")
set(settings_core "^settings/[^/]+\\.h$")
set(settings_all "^settings/")
set(engine_live "^engine/[^/]+\\.h$")
set(engine_all "^engine/")
set(host "^host/")
set(dialog "^dialog/")
set(filterhost "^filterhost/")
set(installer "^installer/")
set(fuzz "^fuzz/")

# "<folder>|<allowed>,<allowed>..."; the first folder a file lies in decides (longest first).
set(rules
  "platform|${platform}"
  "settings/text|${platform},${settings_text}"
  "settings/update|${platform},${settings_all}"
  "settings|${platform},${settings_core}"
  "engine/library/tests|${engine_all}"
  "engine/library|${engine_all}"
  "engine/tests|${engine_live}"
  "engine|${engine_live}"
  "host/tests|${platform},${settings_core},^settings/tests/,${engine_all},${host},${filterhost}"
  "host|${platform},${settings_core},${engine_all},${host}"
  "dialog/tests|${platform},${settings_all},${engine_all},${host},${dialog},${filterhost}"
  "dialog|${platform},${settings_all},${engine_all},${host},${dialog}"
  "plugin|${platform},${settings_all},${engine_all},${host},${dialog}"
  "installer|${platform},${settings_text},${installer}"
  "filterhost|${platform},${filterhost}"
  "fuzz|${platform},${settings_all},${engine_all},${host},${dialog},${installer},${filterhost},${fuzz}")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/settings/*.cpp ${SOURCE_DIR}/settings/*.h
  ${SOURCE_DIR}/engine/*.cpp ${SOURCE_DIR}/engine/*.h
  ${SOURCE_DIR}/host/*.cpp ${SOURCE_DIR}/host/*.h
  ${SOURCE_DIR}/dialog/*.cpp ${SOURCE_DIR}/dialog/*.h
  ${SOURCE_DIR}/plugin/*.cpp ${SOURCE_DIR}/plugin/*.h
  ${SOURCE_DIR}/installer/*.cpp ${SOURCE_DIR}/installer/*.h
  ${SOURCE_DIR}/filterhost/*.cpp ${SOURCE_DIR}/filterhost/*.h
  ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h)

set(folders platform settings engine host dialog plugin installer filterhost fuzz)
set(failures "")
set(checked 0)
foreach(f ${files})
  set(allowed "")
  foreach(rule ${rules})
    string(FIND "${rule}" "|" bar)
    string(SUBSTRING "${rule}" 0 ${bar} folder)
    if(f MATCHES "^${folder}/")
      math(EXPR from "${bar} + 1")
      string(SUBSTRING "${rule}" ${from} -1 list)
      string(REPLACE "," ";" allowed "${list}")
      break()
    endif()
  endforeach()
  # A test helper of a folder may be included by that folder's tests.
  get_filename_component(dir ${f} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    string(REGEX MATCH "^[^/]+" top "${inc}")
    if(NOT inc MATCHES "/" OR NOT top IN_LIST folders)
      continue()  # a header of the file's own folder, a generated one, or a system header
    endif()
    math(EXPR checked "${checked} + 1")
    if(inc MATCHES "^${dir}/")
      continue()
    endif()
    set(ok FALSE)
    foreach(re ${allowed})
      if(inc MATCHES "${re}")
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND failures "  ${f} includes \"${inc}\"\n")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no include was checked: is SOURCE_DIR (${SOURCE_DIR}) the source tree?")
endif()
if(failures)
  message(FATAL_ERROR "Includes of a layer above:\n${failures}")
endif()
message(STATUS "${checked} includes follow the layers")
