# The interactive preview viewer, the panorama centre picker and the projection
# configuration dialog: their plain logic.
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/previewoverlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layerbatches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cPreviewSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cPreviewSession_interaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cPreviewSession_overlays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cCenterPicker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cProjectionConfig.cpp)
