# The Source Images and Lens tabs' plain logic: the source list, adding images,
# the pop-up commands, the lens tab, and the rules of the lens presets
# dialog, the lens calculator and the small parameter dialogs.
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sourcelist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sourceimages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imageoperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lenstab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lenspresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lenscalculatorform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smalldialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picturesize.cpp)
