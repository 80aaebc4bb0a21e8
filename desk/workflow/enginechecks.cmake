# The engine checks of the start-up and the installation report, and the
# version reader they share.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/enginechecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cVersionInfo.cpp)
if(PROJECT_VERSION_PATCH)
  set(_corv_engine_revision ${PROJECT_VERSION_PATCH})
else()
  set(_corv_engine_revision 0)
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cVersionInfo.cpp PROPERTIES COMPILE_DEFINITIONS
  "CORV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};CORV_VERSION_MINOR=${PROJECT_VERSION_MINOR};CORV_VERSION_REVISION=${_corv_engine_revision}")
