/*
 * Gives engine runs their common preconditions and small scope helpers. A run can check that a
 * project and a usable temporary folder exist, mark itself as under way, show a progress text and
 * read a file whole. The run marker and the progress text are tied to object lifetime, so an early
 * return or an exception also ends them.
 */
#include "desk/workflow/workflowcommon.h"

#include <fstream>
#include <sstream>

#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
// A count rather than a flag: with two guards alive, the end of one leaves 1 and busy() stays
// true.
int g_engineRuns = 0;
}

cPTObject& currentProject() {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return *app().project;
}

bool temporaryFolderUsable() {
  try {
    // Called for its exception alone; the folder it returns is not needed here. Exceptions other
    // than VbError pass on to the caller.
    app().privateTemporaryFolder();
    return true;
  } catch (const VbError& e) {
    debugOutput(e.description());
    app().dialogs().messageBox(e.description() + kCRLF + kCRLF +
                                   "Please choose a temporary folder that exists and can be written in the "
                                   "preferences.  Nothing was started.",
                               vb::Exclamation, "Error " + std::to_string(e.number()));
    return false;
  }
}

EngineRunGuard::EngineRunGuard() { ++g_engineRuns; }
EngineRunGuard::~EngineRunGuard() { --g_engineRuns; }
bool EngineRunGuard::busy() { return g_engineRuns > 0; }

void EngineRunGuard::reportBusy() {
  debugOutput("Engine run refused: another one is still under way");
  app().dialogs().messageBox("The optimizer or stitcher started earlier is still running.  Please wait until it has "
                             "finished.",
                             vb::Information, "");
}

ProgressMessage::ProgressMessage(const std::string& text) { app().statusWindow().showMessage(text); }
ProgressMessage::~ProgressMessage() { app().statusWindow().hideMessage(); }

// An empty file succeeds with empty content. When the file is not regular or cannot be opened,
// content keeps its old value.
bool readWholeFile(const std::string& path, std::string& content) {
  if (!isRegularFile(path)) return false;  // a FIFO would keep the reader waiting
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return !in.bad();
}

}  // namespace corv::desk
