# The window system's side of the owner object's interfaces (event pump, key
# state, dialogs) and the message windows they open.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QtServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SimpleMessageWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimedMessageDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TinyNoteWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuardedApplication.cpp)
