/*
 * Maps an action number to the workflow functions and folds the outcome into an exit code. The
 * branches work on the project that currentProject() returns, so it must be loaded before
 * performCommandLineAction is called. The stitch branch builds a script, then batch lines and
 * paths, and passes them to runBatchFileForCommandLine; the auto-create branch passes its waiting
 * and saving wishes to autoCreate as options.
 */
#include "desk/mainwindow/commandlineactions.h"

#include "desk/mainwindow/cMainForm.h"
#include "desk/mainwindow/commandline.h"
#include "desk/mainwindow/projectproperties.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/autocreaterun.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/workflowcommon.h"

namespace corv::desk {

namespace {

// Standard output (and the debug log), through the console's dialogs.
void say(const std::string& text) { app().dialogs().messageBox(text, vb::Information, ""); }

int autoCreateFromCommandLine(bool align, cMainForm& form) {
  AutoCreateOptions options;
  options.waitForBatchFile = true;
  // The project name is read when the callback runs, not here, so a name set during the run is the
  // one saved.
  options.saveProject = [&form] { return form.saveAndUpdateRecentlyUsed(currentProject().currentProjectName, false); };
  const AutoCreateResult result = autoCreate(false, align, options);
  if (result.succeeded) return 0;
  debugOutput("Autocreate from the command line failed at step " + std::to_string(result.step) + ": " +
              result.reason);
  return 1;
}

int gpsFromCommandLine(cMainForm& form) {
  cPTObject& project = currentProject();
  // An exception thrown here skips the save and becomes exit code 1 in performCommandLineAction.
  gpsActionForProject(project);
  if (form.saveAndUpdateRecentlyUsed(project.currentProjectName, false)) return 0;
  say("The project could not be saved as " + project.currentProjectName);
  return 1;
}

}  // namespace

int runBatchFileForCommandLine(const std::vector<std::string>& lines, const std::string& batchPath,
                               const std::string& logPath, const std::string& finalImage) {
  // The batch file is launched first, as the argument; an empty text from the judgement means
  // success.
  const std::string failure =
      finalBatchFailure(launchFinalStitch(lines, batchPath, false, true), batchPath, logPath, finalImage);
  if (failure.empty()) return 0;
  say(failure);
  return 1;
}

int stitchFromCommandLine() {
  std::string script = getStitcherScript(false, false);
  if (script.empty()) {
    say("No stitcher script could be made for " + currentProject().currentProjectName);
    return 1;
  }
  cBatchScripter scripter;
  configureBatchScripter(scripter);
  std::string batchPath, logPath;
  // The two paths start empty and are filled in by this call, so they can be used only after it.
  const auto lines = scripter.getStitcherBatchScript(currentProject(), script, false, batchPath, logPath, "");
  if (!lines) {
    say("The processing batch file could not be made for " + currentProject().currentProjectName);
    return 1;
  }
  return runBatchFileForCommandLine(*lines, batchPath, logPath, lastFinalImage());
}

int performCommandLineAction(int action, cMainForm& form) {
  try {
    switch (action) {
      case cmdaction::AutoCreate: return autoCreateFromCommandLine(false, form);
      case cmdaction::AutoAlign: return autoCreateFromCommandLine(true, form);
      case cmdaction::Stitch: return stitchFromCommandLine();
      case cmdaction::Gps: return gpsFromCommandLine(form);
      // An action without a case, such as None (0), does nothing and counts as success.
      default: return 0;
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    say("Error " + std::to_string(e.number()) + " during the command-line action: " + e.description());
    return 1;
  }
}

}  // namespace corv::desk
