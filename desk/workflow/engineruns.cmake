# The engine runs of the workflow: the hooks to the main window and the
# workflow's forms, and the shutdown after the work.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/workflowhost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cShutdown.cpp)
