# The main window's frame: layout arithmetic, menus and keys, the screen's
# values and their binding to the project, the project's lifecycle, the tips
# wizard, the About box's texts and the installation report.
list(APPEND AREA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cMainLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stepshortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menumodel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screensync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cWizard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aboutinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cMainForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filefilters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timedquestion.cpp)

# The tips, help links and user tools files the program reads beside itself.
foreach(_file wizard.txt links.txt usertools.txt)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/share/${_file} ${CMAKE_BINARY_DIR}/bin/${_file} COPYONLY)
endforeach()
# Help, "View Readme.txt" opens the suite's read-me beside the program.
configure_file(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/bin/readme.txt COPYONLY)
