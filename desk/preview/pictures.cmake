# Picture and mouse helpers of the image views: the pointer's glide path,
# HIMETRIC sizes, wheel reports and the picture-copy rules.
list(APPEND AREA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/picturehelpers.cpp)
