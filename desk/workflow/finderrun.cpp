/*
 * Runs an outside finder program as a processing run and waits for it while the window's events
 * are still handled. The run's log feeds either a processing window or standard output; run()
 * decides which, and forward() does nothing in the window case. The run is kept afterwards so that
 * note() can add lines to the same log.
 */
#include "desk/workflow/finderrun.h"

#include <utility>

#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/utilities.h"
#include "desk/workflow/outsideprograms.h"
#include "desk/workflow/processingrun.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

FinderProcess::FinderProcess(std::vector<std::string> argv, std::string finderName, std::string workFolder,
                             std::string outputFile, std::int32_t threadPriority)
    : argv_(std::move(argv)),
      name_(std::move(finderName)),
      workFolder_(std::move(workFolder)),
      outputFile_(std::move(outputFile)),
      threadPriority_(threadPriority) {}

FinderProcess::~FinderProcess() = default;

FinderRunEnd FinderProcess::run() {
  ProcessingRequest request;
  request.program = argv_;
  request.workDir = workFolder_;
  request.programName = name_;
  request.caption = std::string(kFinderStageName) + " - " + name_;
  request.firstStage = kFinderStageName;
  request.finalImage = outputFile_;
  // A finder stopped halfway leaves no half-written points to be read.
  request.outputFiles = {outputFile_};
  request.priorityClass = threadPriority_;
  run_ = ProcessingRun::start(request, error_);
  if (!run_) {
    // The right side is built before the assignment, so the reason left in error_ by start ends up
    // at the end of the new text.
    error_ = "Could not start " + name_ + " (" + argv_.front() + "): " + error_;
    debugOutput(error_);
    return FinderRunEnd::NotStarted;
  }
  run_->addNote("Running " + name_ + ": " + outsideCommandLine(argv_));
  console_ = !workflowForms().showsProcessingRuns();
  if (!console_) workflowForms().showProcessingRun(run_);
  IEventPump& pump = app().eventPump();
  run_->waitUntilEnded([&] {
    pump.pump();
    forward();
  });
  // Picks up lines that arrived after the last pass of the wait loop.
  forward();
  // Ended covers a finder that failed as well as one that succeeded; only a cancelled run is told
  // apart.
  return run_->log().state() == ProcessingState::Cancelled ? FinderRunEnd::Cancelled : FinderRunEnd::Ended;
}

void FinderProcess::note(const std::string& line) {
  // Without a started run there is no log to add to, so the line is dropped.
  if (!run_) return;
  run_->addNote(line);
  forward();
}

void FinderProcess::forward() {
  // forwarded_ keeps the position between calls, so a later call writes only new lines.
  if (console_) forwardNewLines(run_->log(), forwarded_, [](const std::string& line) { writeToConsole(line); });
}

}  // namespace corv::desk
