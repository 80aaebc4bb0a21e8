# The main window and its pages: the step tabs, the key filter, the pages'
# helpers, the Optimizer tab's check lists and the main window as the
# workflow's engine runs see it. Its wirings are in wiring/, its dialogs in
# dialogs/, the window system's side of the owner object's interfaces in
# services/.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/guihelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StepPage.h
  ${CMAKE_CURRENT_LIST_DIR}/SourceImagesPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LensPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlPointsStep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptimizerPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreatePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StepKeyFilter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formdoors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptimizerPageLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindowWorkflow.cpp)
