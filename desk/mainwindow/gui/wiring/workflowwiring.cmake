# The Optimizer and Preview and Create tabs, the workflow's menu entries and
# dialogs connected to the main window.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WorkflowWiring.cpp)
