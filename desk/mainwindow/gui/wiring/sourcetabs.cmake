# The Source Images and Lens tabs connected to their operations, and their
# File and Tools menu entries.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SourceTabsWiring.cpp)
