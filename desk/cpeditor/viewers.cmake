# The paired image viewers: geometry, tab strips, display lists, the list of
# the pair's points, keys, estimates, the editor's state and navigation, and
# the camera parameters dialog's model.
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/viewergeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tabstrip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/displaylist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cplist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpkeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpestimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpeditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cameraparams.cpp)
