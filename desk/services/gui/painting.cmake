# The one painter of the image viewers' display lists.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DisplayListPainter.cpp)
