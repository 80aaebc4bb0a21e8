# The configuration dialogs (Preferences, Processing Options, the four stage
# program dialogs) and the photometric dialog with its two preset dialogs.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dialogparts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formPreferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmProcessingOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formPreProcessConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formPostProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmStackingProgramConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmBlendingProgramConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPhotometricSimple.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPhotometricPresetSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPhotometricPresetLoad.cpp)
