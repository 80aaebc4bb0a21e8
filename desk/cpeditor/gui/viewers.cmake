# The Control Points tab: the two image viewers, the close-up windows, the
# tab page itself and the camera parameters dialog.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QtPicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageViewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CloseUpWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomCursors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlPointsPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraParamsDialog.cpp)
