# The control-point editor's entries of the main window's menus.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ControlPointsWiring.cpp)
