/*
 * Prepares the optimizer script, runs the optimizer on it as an outside process and lets a run be
 * cancelled. The script goes into a temporary file which the optimizer overwrites with its
 * results, so the same path carries input and output. A run of the suite's own optimizer is
 * cancelled by creating a file with the script's name and ".stop", which is cleared away before
 * and after such a run. EngineRunGuard keeps a second run from starting, and one shared flag tells
 * the rest of the program that an optimizer is at work.
 */
#include "desk/workflow/optimizerrun.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desk/project/cPTObject.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "desk/workflow/optimizeroutput.h"
#include "desk/workflow/photometricadjust.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"
#include "engine/records.h"

namespace corv::desk {

namespace {

// Set by both ways of running the optimizer and read through optimizerRunning.
bool g_optimizerRunning = false;

bool isPLine(const std::string& line) {
  return line.size() >= 2 && (line[0] == 'p' || line[0] == 'P') && line[1] == ' ';
}

// Position of the first " f" or " F" in the line.
std::size_t findProjectionField(const std::string& line) {
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number on an empty line.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (line[i] == ' ' && (line[i + 1] == 'f' || line[i + 1] == 'F')) return i;
  return std::string::npos;
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void removeStopFileOf(const std::string& path) {
  if (!fileExists(path)) return;
  if (::unlink(path.c_str()) == 0) return;
  // errno has to be read right after the failed unlink, before another call can change it.
  const int number = vbErrorFromErrno(errno);
  app().dialogs().messageBox(
      "Error " + std::to_string(number) + " removing optimizer semaphore file: " + path, vb::OKOnly, "");
}

void writeStopFile(const std::string& path) {
  try {
    cHourGlass wait;
    // The file is empty: its presence under the agreed name is the whole message.
    writeTextFile("", path);
    app().clock().sleepMilliseconds(1000);
  } catch (const std::exception& ex) {
    debugOutput("cancelOptimizer: " + toVbError(ex).description());
  }
}

}  // namespace

std::string getOptimizerScript() {
  IWorkflowWindow& window = workflowWindow();
  // A visible script box wins over the project: its text is returned as it stands, and the
  // settings are not updated from the window.
  if (window.scriptBoxVisible(scriptbox::Optimizer)) {
    debugOutput("Using edited optimizer script");
    return window.scriptBoxText(scriptbox::Optimizer);
  }
  // This has to come before the script is created, so that the script is made after the window's
  // update.
  window.updateOptimizerSettings();
  const std::optional<std::string> script = currentProject().createOptimizerScript(1, true, false);
  debugOutput("Using newly optimizer script");
  return script.value_or(std::string());
}

bool validateOptimizeScript(std::string& script, bool ask) {
  // The shared check reports both values, but here only its answer and the possibly changed script
  // matter.
  float fov = 0;
  std::int32_t projection = 0;
  return switchWideViewToEquirectangular(currentProject(), script, ask, "optimize a project", fov, projection);
}

bool switchWideViewToEquirectangular(cPTObject& project, std::string& script, bool ask, const std::string& attempt,
                                     float& fov, std::int32_t& projection) {
  getFOVAndProjectionFromScript(script, fov, projection);
  // Both conditions must hold for a switch: 200 degrees in rectilinear needs one, while 179
  // degrees in rectilinear or 360 in equirectangular passes unchanged.
  if (fov < 180 || (projection != engine::kProjRectilinear && projection != engine::kProjTransverseMercator)) return true;
  if (ask) {
    const int answer = app().dialogs().messageBox(
        "You are attempting to " + attempt + " with a field of view (FOV) of 180 degrees " +
            std::string("or larger using an output projection format that does not ") + "allow this.  " + kCRLF +
            kCRLF + "Another output projection, such as equirectangular, will allow this." + kCRLF + kCRLF +
            "Do you want to change output projection to equirectangular and continue?",
        vb::YesNo, "");
    if (answer != vb::Yes) return false;
  }
  // The script, the project and the caller's projection change together; if one were left out, the
  // next script made from the project would bring the old projection back or the caller would work
  // with a stale value. Without "ask" this happens with no question.
  script = modifyOutputProjection(script, engine::kProjEquirectangular);
  project.projection = engine::kProjEquirectangular;
  projection = engine::kProjEquirectangular;
  return true;
}

std::string modifyOutputProjection(const std::string& script, std::int32_t projection) {
  try {
    std::vector<std::string> lines;
    // Empty lines are dropped here, and joinScriptLines ends each line that is left with CR LF.
    for (std::string& line : splitLines(script))
      if (!line.empty()) lines.push_back(std::move(line));
    for (std::string& line : lines) {
      if (!isPLine(line)) continue;
      const std::size_t at = findProjectionField(line);
      if (at == std::string::npos) continue;
      // "at" is the space, at + 1 the letter and at + 2 the digit being replaced. In "p w1000 f0
      // v200" the space is at 7, so with projection 4 the parts "p w1000 f", "4" and " v200" give
      // "p w1000 f4 v200".
      const std::size_t rest = at + 3;
      line = line.substr(0, at + 2) + std::to_string(projection) + (rest < line.size() ? line.substr(rest) : "");
    }
    return joinScriptLines(lines);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("modifyOutputProjection error " + std::to_string(e.number()) + ": " + e.description());
    return script;
  }
}

std::string optimizerStopFileName() { return getTemporaryScriptName() + ".stop"; }

bool optimizerRunning() { return g_optimizerRunning; }

std::string runOptimizer(const std::string& script) {
  // Asked before anything is written, because the script file may belong to the run that is still
  // going on.
  if (EngineRunGuard::busy()) {
    EngineRunGuard::reportBusy();
    return {};
  }
  if (!temporaryFolderUsable()) return {};
  cPTObject& project = currentProject();
  const cSettings& s = settings();
  const bool own = usesOwnOptimizer();
  const std::string path = project.getOptimizerTemporaryScriptName();

  // A script that cannot be written must not let the optimizer run on what
  // an earlier run left in the file.
  if (!writeTextFile(script, path)) return {};
  // Read back from the disk instead of taken from "script", so that the comparison after the run
  // sets two readings of the same file against each other.
  std::string written;
  readWholeFile(path, written);

  const std::string commandLine = quoteString(s.PTOptimizerLocation) + " " + quoteString(path);
  debugOutput("Launching with: " + commandLine);
  cMinimalProcessRunner runner;
  runner.threadPriority = s.threadPriority;

  EngineRunGuard guard;
  IWorkflowWindow& window = workflowWindow();
  // Ties the flag, the window's running display and the stop file to a scope, so they are put back
  // even when RunProcess throws. "own" is kept from the start, so a change of the setting during
  // the run cannot leave the display on.
  struct Running {
    bool own;
    IWorkflowWindow& window;
    Running(bool o, IWorkflowWindow& w) : own(o), window(w) {
      g_optimizerRunning = true;
      if (own) window.showOptimizerRunning(true);
    }
    ~Running() {
      g_optimizerRunning = false;
      if (own) {
        window.showOptimizerRunning(false);
        removeStopFile();
      }
    }
  };
  {
    // The inner block ends the running state before results are judged, so the display is already
    // reset when a message appears.
    Running running(own, window);
    // A stop file left from an earlier run must not end this one at once.
    if (own) removeStopFile();
    runner.RunProcess(commandLine);
  }
  if (runner.startFailed) return {};  // reported by the runner

  std::string output;
  // The results replace the script in this file, so a file that still reads as it was written
  // means there are none, just like an unreadable or empty one. The empty path returned tells the
  // caller not to take anything over.
  if (!readWholeFile(path, output) || output == written || output.empty()) {
    debugOutput("The optimizer wrote no results into " + path);
    app().dialogs().messageBox("The optimizer did not write any results into " + path + "." + kCRLF + kCRLF +
                                   "Optimizer: " + s.PTOptimizerLocation + kCRLF + kCRLF +
                                   "The project keeps its values.",
                               vb::Exclamation, "");
    return {};
  }
  // The status is only ever raised: 50 becomes 100, 150 stays.
  if (project.projectStatus < 100) project.projectStatus = 100;
  return path;
}

void cancelOwnOptimizer() {
  if (!usesOwnOptimizer()) return;
  cancelOptimizer();
}

void cancelOptimizer() {
  std::string path;
  // Working out the file name can throw as well, and writeStopFile catches only what happens
  // inside itself.
  try {
    path = optimizerStopFileName();
  } catch (const std::exception& ex) {
    debugOutput("cancelOptimizer: " + toVbError(ex).description());
    return;
  }
  writeStopFile(path);
}

void removeStopFile() {
  try {
    removeStopFileOf(optimizerStopFileName());
  } catch (const std::exception& ex) {
    debugOutput("removeStopFile: " + toVbError(ex).description());
  }
}

// True means only that the process could be started. Unlike runOptimizer, this neither writes the
// script nor looks at the results, so both are left to the caller.
bool runOptimizerCommandLine(const std::string& commandLine, const std::string& scriptPath, bool ownOptimizer) {
  if (EngineRunGuard::busy()) {
    EngineRunGuard::reportBusy();
    return false;
  }
  if (!temporaryFolderUsable()) return false;
  debugOutput("Launching with: " + commandLine);
  cMinimalProcessRunner runner;
  runner.threadPriority = settings().threadPriority;
  {
    EngineRunGuard guard;
    g_optimizerRunning = true;
    // The first removal keeps an old request from ending this run at once; the second clears one
    // made while it ran. cancelOptimizerOf has to be given the same script path to reach this run.
    if (ownOptimizer) removeStopFileOf(scriptPath + ".stop");
    runner.RunProcess(commandLine);
    g_optimizerRunning = false;
    if (ownOptimizer) removeStopFileOf(scriptPath + ".stop");
  }
  return !runner.startFailed;
}

void cancelOptimizerOf(const std::string& scriptPath) { writeStopFile(scriptPath + ".stop"); }

void lendOptimizerRuns(PhotometricAdjustModel& model) {
  // Neither function captures anything, so the model can keep and call them after
  // lendOptimizerRuns has returned. The result of the run is not passed on.
  model.runOptimizer = [](const PhotometricAdjustModel::OptimizationRun& run) {
    runOptimizerCommandLine(run.commandLine, run.scriptPath, run.ownOptimizer);
  };
  model.cancelOptimizer = [](const std::string& scriptPath) {
    if (usesOwnOptimizer()) cancelOptimizerOf(scriptPath);
  };
}

}  // namespace corv::desk
