# Editing on the Control Points tab: placing, moving and removing points,
# micro-positioning, masks, mask files and triangles, selection boxes; the
# control-point list and the small dialogs of the editor.
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cpediting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpplacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpmicroposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpmasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpdialogs.cpp)
# A mask file is never saved over one of the project's inputs: the run guard's rule.
list(APPEND AREA_LIBS corv_desk_workflow)
