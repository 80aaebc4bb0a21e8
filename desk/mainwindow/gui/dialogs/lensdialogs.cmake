# The lens presets dialog, the lens calculator, the small parameter dialogs
# they and the Source Images commands open, and the picture-size reader.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frmLensData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formLensCalculator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmLinkChoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmParamEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPresetNameEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmImageSelect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmStackLayers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtEditorDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtPictureSize.cpp)
