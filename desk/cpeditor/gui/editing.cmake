# Editing on the Control Points tab: the control-point list window and the
# editor's small dialogs.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frmControlPointInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmControlPointSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmSelectBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmInterpolateParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmQRVinterpolateOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmNumericalTransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checklist.cpp)
