# The layers of the plug-in and what each target may link and include. This
# is the one place of the layer order: tonquil_check_layers() reads it for
# the links at configuration, cmake/CheckIncludes.cmake for the includes.
#
#   platform  <  settings text  <  settings  <  update
#             <  engine  <  host  <  dialog  <  plug-in
#
# The installer stands on platform and the settings text library only;
# filterhost shares no code with the plug-in. A library never links or
# includes one above it.
#
# tonquil_library(<library> SOURCES <folder> HEADERS <regex>... [USES <library>...])
#   A product library, declared after the libraries it uses: the folder of
#   its sources, the names by which its headers are included ("host/Plugin.h";
#   regular expressions; of the libraries whose expressions match a name,
#   the one whose <folder>/include/ holds it owns it, else the first
#   declared), and the libraries it stands on. It may link and include these
#   and whatever they may.
# tonquil_layer(<target> [SOURCES <folder>...] [ALLOWS <library>...])
#   Any other target that links a product library: the libraries it may
#   link and include, with whatever they may; the folders of its sources.
#
# For the includes a source file takes the rules of the targets whose
# SOURCES folder holds it most closely (several targets sharing a folder
# allow what any of them allows). tonquil_check_layers() fails the
# configuration when a target links a product library its rule does not
# allow, or when a target that links one has no rule.

set(TONQUIL_PRODUCT_LIBRARIES "")
set(TONQUIL_LAYER_TARGETS "")

# The libraries `libraries` may use, themselves included, in `out`.
function(_tonquil_layer_closure out)
  set(all "")
  foreach(l ${ARGN})
    if(NOT l IN_LIST TONQUIL_PRODUCT_LIBRARIES)
      message(FATAL_ERROR "cmake/TonquilLayers.cmake: ${l} is no product library declared before its use")
    endif()
    list(APPEND all ${l} ${TONQUIL_LAYER_RULE_${l}})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

macro(tonquil_layer target)
  cmake_parse_arguments(_L "" "" "SOURCES;ALLOWS" ${ARGN})
  _tonquil_layer_closure(TONQUIL_LAYER_RULE_${target} ${_L_ALLOWS})
  set(TONQUIL_LAYER_HAS_RULE_${target} TRUE)
  set(TONQUIL_LAYER_SOURCES_${target} "${_L_SOURCES}")
  list(APPEND TONQUIL_LAYER_TARGETS ${target})
endmacro()

macro(tonquil_library library)
  cmake_parse_arguments(_LL "" "" "SOURCES;HEADERS;USES" ${ARGN})
  tonquil_layer(${library} SOURCES ${_LL_SOURCES} ALLOWS ${_LL_USES})
  set(TONQUIL_LAYER_HEADERS_${library} "${_LL_HEADERS}")
  list(APPEND TONQUIL_PRODUCT_LIBRARIES ${library})
endmacro()

# The libraries, bottom to top.
tonquil_library(tonquil_platform SOURCES platform HEADERS "^platform/")
tonquil_library(tonquil_settings_text SOURCES settings/text HEADERS "^settings/SettingsText\\.h$"
  USES tonquil_platform)
tonquil_library(tonquil_settings SOURCES settings HEADERS "^settings/[^/]+\\.h$" "^settings/tests/"
  USES tonquil_settings_text)
tonquil_library(tonquil_update SOURCES settings/update HEADERS "^settings/update/" USES tonquil_settings)
tonquil_library(tonquil_engine SOURCES engine HEADERS "^engine/[^/]+\\.h$")
# The plain reference of the pass, the oracle of the tests and benchmarks.
tonquil_library(tonquil_engine_reference SOURCES engine/tests HEADERS "^engine/tests/" USES tonquil_engine)
# The image library beside the engine, which no pass runs.
tonquil_library(tonquil_imagelib SOURCES engine/library HEADERS "^engine/library/" USES tonquil_engine)
tonquil_library(tonquil_host SOURCES host HEADERS "^host/" USES tonquil_engine tonquil_settings)
# Not a product library: what the tests see and replace of the host, which
# only they may link.
tonquil_library(tonquil_host_testing SOURCES host/testing HEADERS "^host/Testing\\.h$" USES tonquil_host)
tonquil_library(tonquil_dialog SOURCES dialog HEADERS "^dialog/" USES tonquil_host tonquil_update)
# Beside the plug-in: the installer and our host program.
tonquil_library(tonquil_installer SOURCES installer HEADERS "^installer/" USES tonquil_settings_text)
tonquil_library(filterhost_lib SOURCES filterhost HEADERS "^filterhost/" USES tonquil_platform)

# The programs.
tonquil_layer(KestrovaTonquil SOURCES plugin ALLOWS tonquil_dialog)
tonquil_layer(TonquilInstaller SOURCES installer/app ALLOWS tonquil_installer)
tonquil_layer(filterhost SOURCES filterhost ALLOWS filterhost_lib)
# filterhost as the tests run it, with their hooks.
tonquil_layer(filterhost_testing SOURCES filterhost/tests ALLOWS filterhost_lib)

# Tests link their layer and what lies below it; those that run the plug-in
# in process also link our host.
tonquil_layer(test_platform SOURCES platform/tests ALLOWS tonquil_platform)
tonquil_layer(test_settings SOURCES settings/tests ALLOWS tonquil_settings)
tonquil_layer(test_update SOURCES settings/update/tests ALLOWS tonquil_update)
tonquil_layer(test_engine SOURCES engine/tests ALLOWS tonquil_engine tonquil_engine_reference)
tonquil_layer(test_imagelib SOURCES engine/library/tests ALLOWS tonquil_imagelib)
tonquil_layer(test_host SOURCES host/tests ALLOWS tonquil_host_testing filterhost_lib)
tonquil_layer(test_dialog SOURCES dialog/tests ALLOWS tonquil_dialog tonquil_host_testing filterhost_lib)
tonquil_layer(test_installer SOURCES installer/tests ALLOWS tonquil_installer)
# The installer program driven through its pages, for the installer's tests.
tonquil_layer(install_driver SOURCES installer/tests ALLOWS tonquil_installer)
tonquil_layer(test_filterhost SOURCES filterhost/tests ALLOWS filterhost_lib)
tonquil_layer(test_integration SOURCES tests ALLOWS tonquil_host filterhost_lib tonquil_engine_reference)

# Fuzz targets link the library of the parser they feed; each with its
# replay. The plug-in run goes through our host, as the host's tests do.
foreach(suffix "" "_replay")
  tonquil_layer(fuzz_bmp_reader${suffix} SOURCES fuzz ALLOWS tonquil_imagelib)
  tonquil_layer(fuzz_bmp_holder${suffix} SOURCES fuzz ALLOWS tonquil_dialog)
  tonquil_layer(fuzz_preset_names${suffix} SOURCES fuzz ALLOWS tonquil_settings)
  tonquil_layer(fuzz_thumbnail${suffix} SOURCES fuzz ALLOWS tonquil_imagelib)
  tonquil_layer(fuzz_settings${suffix} SOURCES fuzz ALLOWS tonquil_settings_text)
  tonquil_layer(fuzz_update${suffix} SOURCES fuzz ALLOWS tonquil_update)
  tonquil_layer(fuzz_installer_config${suffix} SOURCES fuzz ALLOWS tonquil_installer)
  tonquil_layer(fuzz_swap_journal${suffix} SOURCES fuzz ALLOWS tonquil_installer)
  tonquil_layer(fuzz_descriptor${suffix} SOURCES fuzz ALLOWS filterhost_lib)
  tonquil_layer(fuzz_document${suffix} SOURCES fuzz ALLOWS filterhost_lib)
  tonquil_layer(fuzz_plugin_run${suffix} SOURCES fuzz ALLOWS tonquil_host filterhost_lib)
endforeach()
# The engine's benchmark times the engine alone; the preview's runs the dialog.
tonquil_layer(bench_engine SOURCES bench ALLOWS tonquil_engine tonquil_engine_reference tonquil_platform)
tonquil_layer(bench_preview SOURCES bench ALLOWS tonquil_dialog filterhost_lib)

function(_tonquil_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tonquil_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tonquil_check_layers)
  _tonquil_targets_in(${CMAKE_SOURCE_DIR} targets)
  set(errors "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
      if(ilinks)
        list(APPEND links ${ilinks})
      endif()
    endif()
    set(product "")
    foreach(l ${links})
      if(l IN_LIST TONQUIL_PRODUCT_LIBRARIES)
        list(APPEND product ${l})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES product)
    if(NOT TONQUIL_LAYER_HAS_RULE_${t})
      if(product)
        string(APPEND errors "  ${t} links ${product} but has no layer rule in cmake/TonquilLayers.cmake\n")
      endif()
      continue()
    endif()
    foreach(l ${product})
      if(NOT l IN_LIST TONQUIL_LAYER_RULE_${t})
        string(APPEND errors "  ${t} links ${l}, which its layer may not use\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "The layers are out of order:\n${errors}")
  endif()
endfunction()
