# The layers of the plug-in, bottom to top, and what each target may link.
#
#   platform  <  settings text  <  settings  <  update
#             <  engine  <  host  <  dialog  <  plug-in
#
# The installer stands on platform and the settings text library only;
# filterhost shares no code with the plug-in. A library never links one
# above it. tonquil_check_layers() fails the configuration when a target
# links a product library its rule does not allow, or when a target that
# links one has no rule. (cmake/CheckIncludes.cmake checks the includes.)

set(TONQUIL_PRODUCT_LIBRARIES
  tonquil_platform tonquil_settings_text tonquil_settings tonquil_update tonquil_engine tonquil_engine_reference
  tonquil_imagelib
  tonquil_host tonquil_dialog tonquil_installer filterhost_lib)

# tonquil_layer(<target> [ALLOWS <library>...])
macro(tonquil_layer target)
  cmake_parse_arguments(_L "" "" "ALLOWS" ${ARGN})
  set(TONQUIL_LAYER_RULE_${target} "${_L_ALLOWS}")
  set(TONQUIL_LAYER_HAS_RULE_${target} TRUE)
endmacro()

set(_below_settings tonquil_settings_text tonquil_platform)
set(_below_host tonquil_engine tonquil_settings ${_below_settings})
set(_below_dialog tonquil_host tonquil_update ${_below_host})

tonquil_layer(tonquil_platform)
tonquil_layer(tonquil_settings_text ALLOWS tonquil_platform)
tonquil_layer(tonquil_settings ALLOWS ${_below_settings})
tonquil_layer(tonquil_update ALLOWS tonquil_settings ${_below_settings})
tonquil_layer(tonquil_engine)
tonquil_layer(tonquil_engine_reference ALLOWS tonquil_engine)
# The image library beside the engine, which no pass runs.
tonquil_layer(tonquil_imagelib ALLOWS tonquil_engine)
tonquil_layer(tonquil_host ALLOWS ${_below_host})
tonquil_layer(tonquil_dialog ALLOWS ${_below_dialog})
tonquil_layer(KestrovaTonquil ALLOWS tonquil_dialog ${_below_dialog})
tonquil_layer(tonquil_installer ALLOWS ${_below_settings})
tonquil_layer(TonquilInstaller ALLOWS tonquil_installer)
tonquil_layer(filterhost_lib ALLOWS tonquil_platform)
tonquil_layer(filterhost ALLOWS filterhost_lib)

# Tests link their layer and what lies below it; those that run the plug-in
# in process also link our host.
tonquil_layer(test_platform ALLOWS tonquil_platform)
tonquil_layer(test_settings ALLOWS tonquil_settings ${_below_settings})
tonquil_layer(test_update ALLOWS tonquil_update tonquil_settings ${_below_settings})
tonquil_layer(test_engine ALLOWS tonquil_engine tonquil_engine_reference)
tonquil_layer(test_imagelib ALLOWS tonquil_imagelib tonquil_engine)
# Fuzz targets link the library of the parser they feed.
tonquil_layer(fuzz_bmp_reader ALLOWS tonquil_imagelib tonquil_engine)
tonquil_layer(fuzz_bmp_reader_replay ALLOWS tonquil_imagelib tonquil_engine)
tonquil_layer(fuzz_bmp_holder ALLOWS tonquil_dialog ${_below_dialog})
tonquil_layer(fuzz_bmp_holder_replay ALLOWS tonquil_dialog ${_below_dialog})
tonquil_layer(fuzz_preset_names ALLOWS tonquil_settings ${_below_settings})
tonquil_layer(fuzz_preset_names_replay ALLOWS tonquil_settings ${_below_settings})
tonquil_layer(fuzz_thumbnail ALLOWS tonquil_imagelib tonquil_engine)
tonquil_layer(fuzz_thumbnail_replay ALLOWS tonquil_imagelib tonquil_engine)
tonquil_layer(test_host ALLOWS tonquil_host ${_below_host} filterhost_lib)
tonquil_layer(test_dialog ALLOWS tonquil_dialog ${_below_dialog} filterhost_lib)
tonquil_layer(test_installer ALLOWS tonquil_installer ${_below_settings})
# The installer program driven through its pages, for the installer's tests.
tonquil_layer(install_driver ALLOWS tonquil_installer ${_below_settings})
tonquil_layer(test_filterhost ALLOWS filterhost_lib tonquil_platform)
tonquil_layer(test_integration ALLOWS tonquil_host ${_below_host} filterhost_lib tonquil_engine_reference)
# The fuzz targets of the settings, update, installer and host files, and
# the plug-in run through our host, as the host's tests do; each with its
# replay.
foreach(suffix "" "_replay")
  tonquil_layer(fuzz_settings${suffix} ALLOWS tonquil_settings_text tonquil_platform)
  tonquil_layer(fuzz_update${suffix} ALLOWS tonquil_update tonquil_settings ${_below_settings})
  tonquil_layer(fuzz_installer_config${suffix} ALLOWS tonquil_installer ${_below_settings})
  tonquil_layer(fuzz_swap_journal${suffix} ALLOWS tonquil_installer ${_below_settings})
  tonquil_layer(fuzz_descriptor${suffix} ALLOWS filterhost_lib tonquil_platform)
  tonquil_layer(fuzz_document${suffix} ALLOWS filterhost_lib tonquil_platform)
  tonquil_layer(fuzz_plugin_run${suffix} ALLOWS tonquil_host ${_below_host} filterhost_lib)
endforeach()
# The engine's benchmark times the engine alone; the preview's runs the dialog.
tonquil_layer(bench_engine ALLOWS tonquil_engine tonquil_engine_reference tonquil_platform)
tonquil_layer(bench_preview ALLOWS tonquil_dialog ${_below_dialog} filterhost_lib)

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
