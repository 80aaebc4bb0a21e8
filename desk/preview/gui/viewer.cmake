# The preview viewer, the panorama centre picker and the projection
# configuration dialog.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QImageLayerCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewPictureView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPreviewViewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmProjectionConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formCenterPicker.cpp)
