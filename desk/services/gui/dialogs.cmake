# What every small dialog of the window shares: the OK / Cancel row at its foot,
# the text between its plain logic and Qt, its place within the screen, and
# the rule of its boxes of one line.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dialogtext.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogbuttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/onelinebox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenfit.cpp)
