# The Optimizer and Preview and Create tabs, the workflow's menu entries and
# dialogs connected to the main window, and the main window as the workflow's
# engine runs see it.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/OptimizerPageLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowWorkflow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkflowWiring.cpp)
