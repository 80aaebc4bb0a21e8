# The engine runs' own windows: the optimizer output window, the optimizer
# configuration, the auto-optimizer presets, the shutdown countdown and the
# processing window of a running batch file.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/formPTOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmOptimizerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmAutoOptimizePresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmShutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmProcessing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtWorkflowForms.cpp)
