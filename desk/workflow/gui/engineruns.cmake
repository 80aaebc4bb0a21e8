# The engine runs' own windows: the optimizer output window, the optimizer
# configuration, the auto-optimizer presets and the shutdown countdown.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/formPTOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmOptimizerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmAutoOptimizePresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmShutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtWorkflowForms.cpp)
