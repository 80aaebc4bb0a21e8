# The control-point finders, the outside-program checks, the batch queue and
# the noise-reduction preview: their plain logic.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/outsideprograms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finderrun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installchecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batchqueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noisepreview.cpp)
