#include "desk/workflow/finalstitch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desk/project/cPTObject.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/processingrun.h"
#include "desk/workflow/scriptgroups.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

namespace {

cMinimalProcessRunner batchRunner(const std::string& batchPath) {
  cMinimalProcessRunner runner;
  runner.currentDirectory = cFileChecker().pathName(batchPath);
  runner.threadPriority = settings().threadPriority;
  return runner;
}

// The request of the batch file built last: its log file, final image and
// outputs, and the claim on its output name, which the run holds from now on.
ProcessingRequest batchRequest(const std::string& batchPath) {
  ProcessingRequest request;
  request.batchPath = batchPath;
  request.logPath = lastBatchLogFile();
  request.finalImage = lastFinalImage();
  request.finishNote = lastBatchFinishNote();
  request.outputFiles = lastBatchOutputFiles();
  request.judgedBlends = lastBatchJudgedBlends();
  request.outputClaim = std::move(lastBatchOutputClaim());
  lastBatchOutputClaim().reset();
  request.priorityClass = settings().threadPriority;
  return request;
}

// Why the batch file did not start: its interpreter missing from the program
// folder is named, else what the system said.
std::string startFailure(const std::string& error) {
  std::string why = error;
  const std::string interpreter = batchInterpreterPath();
  if (!isExecutableFile(interpreter))
    why = "corvcmd, which runs the processing batch file, cannot be found: " + interpreter;
  return "Fatal Error: Could not start Panorama Creation process" + (why.empty() ? "" : ": " + why);
}

// The batch file runBatchFileAndWait waits for (the innermost wait).
std::weak_ptr<ProcessingRun>& batchFileWaitedFor() {
  static std::weak_ptr<ProcessingRun> run;
  return run;
}

}  // namespace

bool stopBatchFileWaitedFor() {
  const std::shared_ptr<ProcessingRun> run = batchFileWaitedFor().lock();
  if (!run || run->ended()) return false;
  run->cancel();
  return true;
}

std::int32_t& lastBatchProcessId() {
  static std::int32_t pid = 0;
  return pid;
}

void configureBatchScripter(cBatchScripter& scripter) {
  scripter.validateStitchScript = [](std::string& script, bool showDialogs) {
    return validateStitchScript(script, showDialogs);
  };
  scripter.promptForOutputImageFileName = [](cPTObject& project) {
    return workflowWindow().promptForOutputImageFileName(project);
  };
  scripter.shutdownWhenComplete = workflowWindow().shutdownWhenCompleteChecked();
}

// With a window to show it in, the batch file runs in a processing window of
// its own; nothing when there is none (or it could not start: failed is then
// set and the failure reported).
std::shared_ptr<ProcessingRun> startInProcessingWindow(const std::string& batchPath, bool showDialogs,
                                                       bool& failed) {
  failed = false;
  if (!workflowForms().showsProcessingRuns()) return nullptr;
  std::string error;
  std::shared_ptr<ProcessingRun> run = ProcessingRun::start(batchRequest(batchPath), error);
  if (!run) {
    failed = true;
    debugOutput("Error running process: " + batchPath + ": " + error);
    if (showDialogs) app().dialogs().messageBox(startFailure(error), vb::OKOnly, "");
    return nullptr;
  }
  lastBatchProcessId() = run->pid();
  workflowForms().showProcessingRun(run);
  return run;
}

int runBatchFileAndWait(const std::string& batchPath) {
  bool failed = false;
  std::shared_ptr<ProcessingRun> run = startInProcessingWindow(batchPath, true, failed);
  if (failed) return -4;
  // Without a window the run's output goes to standard output as it comes,
  // through the same reading as the window's: a failed run names its files
  // where they are kept, and every run ends with its end line.
  const bool console = !run;
  if (console) {
    std::string error;
    run = ProcessingRun::start(batchRequest(batchPath), error);
    if (!run) {
      debugOutput("Error running process: " + batchPath + ": " + error);
      app().dialogs().messageBox(startFailure(error), vb::OKOnly, "");
      return -4;
    }
    lastBatchProcessId() = run->pid();
  }
  std::size_t shown = 0;
  auto forward = [&] {
    if (console) forwardNewLines(run->log(), shown, [](const std::string& line) { writeToConsole(line); });
  };
  IEventPump& pump = app().eventPump();
  struct Waiting {
    std::weak_ptr<ProcessingRun> before = batchFileWaitedFor();
    explicit Waiting(const std::shared_ptr<ProcessingRun>& run) { batchFileWaitedFor() = run; }
    ~Waiting() { batchFileWaitedFor() = before; }
  } waiting{run};
  run->waitUntilEnded([&] {
    pump.pump();
    forward();
  });
  forward();
  return run->exitSignal() != 0 && !run->cancelling() ? kBatchFileStopped : 0;
}

int startBatchFile(const std::string& batchPath, bool showDialogs) {
  try {
    bool failed = false;
    if (startInProcessingWindow(batchPath, showDialogs, failed)) return 0;
    if (failed) return -4;
    cMinimalProcessRunner runner = batchRunner(batchPath);
    const std::int32_t pid = runner.ShellAndReturn(batchFileCommandLine(batchPath));
    if (pid == -1) {
      if (showDialogs) app().dialogs().messageBox(startFailure(""), vb::OKOnly, "");
      return -4;
    }
    lastBatchProcessId() = pid;
    return 0;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error occurred creating final image: " + e.description(), vb::Critical,
                               std::to_string(e.number()));
    return -1;
  }
}

int launchFinalStitch(const std::vector<std::string>& lines, const std::string& batchPath, bool showDialogs,
                      bool wait) {
  int result = 0;
  try {
    if (!writeLinesToFile(lines, batchPath)) {
      lastBatchOutputClaim().reset();  // nothing runs under the name
      return -1;
    }
    result = wait ? runBatchFileAndWait(batchPath) : startBatchFile(batchPath, showDialogs);
    debugOutput("launchFinalStitch return code: " + std::to_string(result));
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error launching final stitch: " + e.description(), vb::OKOnly,
                               std::to_string(e.number()));
  }
  return result;
}

bool writeProjectExecutionScript() {
  try {
    workflowWindow().updateFromCurrentScreen();
    std::string script = getStitcherScript(false, true);
    if (script.empty()) return false;
    cBatchScripter scripter;
    configureBatchScripter(scripter);
    // The script is run later, after this program has ended and its private
    // folder is gone: its files get a folder of their own that stays, made
    // exclusively (nobody can have planted anything in it).
    std::string folder = temporaryFolder() + "qrv_project_script_XXXXXX";
    if (!::mkdtemp(folder.data()))
      throw VbError(vberr::PathFileAccess, "Cannot create a folder in " + temporaryFolder() + ": " + std::strerror(errno));
    scripter.runFolder = folder + "/";
    scripter.runByHand = true;
    std::string batchPath, logPath;
    const auto lines = scripter.getStitcherBatchScript(currentProject(), script, true, batchPath, logPath, "");
    // The script runs later, without this program: nothing holds its output name meanwhile.
    lastBatchOutputClaim().reset();
    if (!lines || !writeLinesToFile(*lines, batchPath)) return false;
    app().dialogs().messageBox("Project Execution Script saved as: " + kCRLF + kCRLF + batchPath + kCRLF + kCRLF +
                                   "This script can be used to execute this project independently of " +
                                   kProgramTitle + ", with the suite's batch interpreter corvcmd:" + kCRLF + kCRLF +
                                   batchFileCommandLine(batchPath),
                               vb::OKOnly, "");
    return true;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error writing Project Execution Script: " + e.description(), vb::OKOnly,
                               "Error " + std::to_string(e.number()));
    return false;
  }
}

void shutDownAfterOptimizing() {
  // Saved without a question: under a free name, or not at all.
  if (currentProject().generateUnusedNameIfUntitled()) workflowWindow().saveProjectWithoutQuestions();
  workflowForms().startShutdownCountdown("Shutting down...", 10);
}

}  // namespace corv::desk
