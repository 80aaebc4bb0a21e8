# The control-point finder dialogs, the batch queue window and the
# noise-reduction preview.
list(APPEND CORV_DESK_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/frmAutopanoBatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmAutopanoConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formBatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmNoisePreviewer.cpp)
