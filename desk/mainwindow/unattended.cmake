# The command line as a request and its one-shot actions, Auto-Create and
# Auto-Align, and the Project Properties dialog's rules (which the "/gps"
# switch runs without a window).
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandlineactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autocreate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/projectproperties.cpp)
# What a file at the project's name holds ("/overwrite" replaces only a project).
list(APPEND AREA_LIBS corvdrive_core)
