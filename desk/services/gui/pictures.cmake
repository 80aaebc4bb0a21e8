# Pictures and the mouse for the image views: reading pictures upright,
# scaling and copying them, moving and clicking the pointer, the wheel.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pictureio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cMouseHelper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cMouseWheel.cpp)
