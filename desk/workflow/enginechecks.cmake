# The engine checks of the start-up and the installation report, and the
# version reader they share.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/enginechecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cVersionInfo.cpp)
