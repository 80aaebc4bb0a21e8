# The configuration dialogs' logic (Preferences, Processing Options and the
# stage-program dialogs) and the photometric dialog with its presets.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/preferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processingoptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stageprograms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cPhotometricPresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photometricadjust.cpp)
