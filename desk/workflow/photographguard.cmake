# The guard every run passes: no output name is one of the project's
# photographs or its project file, and no file is written over unasked.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/photographguard.cpp)
