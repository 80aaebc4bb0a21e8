# The claims a processing run holds on its output name while it runs.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/outputclaim.cpp)
