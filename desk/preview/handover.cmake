# What the main project takes back from the preview viewer when it closes.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/previewhandover.cpp)
