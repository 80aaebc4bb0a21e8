# The Project Properties dialog.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/formProperties.cpp)
