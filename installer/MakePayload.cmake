# Lays out the installer bundle's payload from the built plug-in:
#   Resources/<Subfolder>/Tonquil/...                    the common tree (the product data folder)
#   Resources/CC/<Subfolder>/KestrovaTonquil.plugin/...  the system-specific trees
#   Resources/M1/<Subfolder>/KestrovaTonquil.plugin/...
# Called with RESOURCES, SUBFOLDER, PLUGIN_BUNDLE and DATA_FOLDER.
foreach(v RESOURCES SUBFOLDER PLUGIN_BUNDLE DATA_FOLDER)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "MakePayload: ${v} is not set")
  endif()
endforeach()
get_filename_component(bundle_name ${PLUGIN_BUNDLE} NAME)
get_filename_component(data_name ${DATA_FOLDER} NAME)
file(REMOVE_RECURSE ${RESOURCES}/${SUBFOLDER} ${RESOURCES}/CC/${SUBFOLDER} ${RESOURCES}/M1/${SUBFOLDER})
file(MAKE_DIRECTORY ${RESOURCES}/${SUBFOLDER} ${RESOURCES}/CC/${SUBFOLDER} ${RESOURCES}/M1/${SUBFOLDER})
file(COPY ${DATA_FOLDER} DESTINATION ${RESOURCES}/${SUBFOLDER})
foreach(system CC M1)
  file(COPY ${PLUGIN_BUNDLE} DESTINATION ${RESOURCES}/${system}/${SUBFOLDER})
endforeach()
