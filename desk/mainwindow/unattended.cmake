# The command line as a request and its one-shot actions, and the Project
# Properties dialog's rules (which the "/gps" switch runs without a window).
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandlineactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/projectproperties.cpp)
