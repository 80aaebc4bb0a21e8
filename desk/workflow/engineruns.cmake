# The engine runs of the workflow: the dispatcher, optimizer runs and their
# output window's texts, previews, the final stitch, the auto-optimizer,
# levelling and roll, the optimizer configuration, the Optimizer and Create
# tab handlers, the script buttons, and the hooks to the main window and the
# workflow's forms.
target_sources(corv_desk_workflow PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/workflowhost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workflowcommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cShutdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optimizeroutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optimizerrun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/previewstitch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finalstitch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processingrun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unfinishedoutputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runpanotools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autooptimizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/levelroll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optimizerconfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optimizertab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/createtab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scriptbuttons.cpp)
