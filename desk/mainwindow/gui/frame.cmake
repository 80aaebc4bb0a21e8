# The main window and its pages, the tips window, the About box, the message
# windows and the window system's side of the owner object's interfaces.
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
  ${CMAKE_CURRENT_LIST_DIR}/QtServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimpleMessageWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimedMessageDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TinyNoteWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TipWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.cpp)
