# Auto-Create and Auto-Align: the run from the photographs to the panorama.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/autocreaterun.cpp)
# What a file at the project's name holds ("/overwrite" replaces only a project).
target_link_libraries(corv_desk_workflow PUBLIC corvdrive_core)
