// The final panorama: the processing batch file written and started (not
// waited for from the Create button, waited for by the batch queue and the
// command line), the project execution script, and the shutdown after an
// optimization.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

class cBatchScripter;

// Gives a batch scripter the workflow's hooks: the script check, the output
// name dialog of the main window, and its "Shutdown when complete".
void configureBatchScripter(cBatchScripter& scripter);

// What runBatchFileAndWait gives for a batch file whose interpreter was ended
// by a signal (not by Cancel) before it finished.
inline constexpr int kBatchFileStopped = -5;

// Writes the lines (each followed by CR LF) to batchPath and starts the batch
// file through corvcmd. 0 when started (when waiting: when it has ended), -1
// when the file could not be written (reported; nothing starts), -4 when the
// batch file could not be started, kBatchFileStopped (when waiting) when it was
// stopped.
int launchFinalStitch(const std::vector<std::string>& lines, const std::string& batchPath, bool showDialogs,
                      bool wait);
// In the window program (workflowForms().showsProcessingRuns()) both below
// run the batch file in a processing window (the batch queue's entries in
// the queue's window), its output read through a pipe; without one
// runBatchFileAndWait reads it the same way and writes its lines, and the end
// line, to standard output as they come. The run holds the claim on the
// output name of the batch file built last (lastBatchOutputClaim) until it
// has ended.
//
// Runs the batch file in its folder and waits, letting the window work; a
// failed stage ends it without a message window (it is started with the
// argument 1: whoever waits runs unattended). A failed run's files are kept
// for a bug report (keepFailedRun gives where its log file is now), and the
// outputs it left broken go with them. 0;
// -4 when it could not be started (reported), so no caller takes a batch
// file that never ran for one that succeeded; kBatchFileStopped when its
// interpreter was ended by a signal (the log file then says so, and the run's
// files are kept as for a failed run).
int runBatchFileAndWait(const std::string& batchPath);
// Stops the batch file runBatchFileAndWait waits for now, as the Cancel of
// its processing window does: true when one was running and is being stopped
// (the wait then ends once its programs have gone).
bool stopBatchFileWaitedFor();
// Starts the batch file in its folder and returns at once: 0, or -4 when it
// could not be started, -1 after another error.
int startBatchFile(const std::string& batchPath, bool showDialogs);
// The process id of the batch file started last (0 before the first).
std::int32_t& lastBatchProcessId();

// File menu "Write Project Execution Script...": the batch file written for
// running the project later without corvdesk; true when written.
bool writeProjectExecutionScript();

// After an optimization with "Shutdown computer after optimizer finishes":
// the project saved without questions, then the countdown window.
void shutDownAfterOptimizing();

}  // namespace corv::desk
