# Auto-Create, the finders and the batch queue connected to the main window.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UnattendedWiring.cpp)
