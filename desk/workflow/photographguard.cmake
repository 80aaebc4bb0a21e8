# The guard every run passes: no output name is one of the project's photographs.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/photographguard.cpp)
