// A processing batch file as its window shows it: the output of corvcmd and
// the stage programs read line by line, the stage the run is in (from the
// batch file's own "====== ... ======" headers), the time spent per stage, the
// engine's per-image progress, and one end line (the final image, or the
// failed stage and its log file). Plain C++: the window only copies the values
// out and forwards Cancel.
//
//   auto run = ProcessingRun::start({batchPath, logPath, finalImage, files});
//   // in the window's timer:
//   if (run->poll()) showNewLines(run->log());
//   // Cancel button:
//   run->cancel();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/services/failedruns.h"
#include "desk/workflow/unfinishedoutputs.h"

namespace corv::desk {

class OutputClaim;

enum class ProcessingState { Running, Succeeded, Failed, Cancelled };

struct ProcessingStage {
  std::string name;     // "Stitching/Remapping", from "====== Starting Stitching/Remapping ======"
  double started = 0;   // seconds since the run began
  double ended = -1;    // -1 while the stage runs
  double seconds(double now) const { return (ended < 0 ? now : ended) - started; }
};

// The engine's "[i/n] Remapping ..." lines: image i of n has been started.
struct ProcessingProgress {
  int current = 0;
  int total = 0;
};

// The name of the stage before the first header (the input check).
inline constexpr const char* kFirstStageName = "Checking Input Files";

// What the run's output says, fed with the bytes as they come.
class ProcessingLog {
 public:
  explicit ProcessingLog(const std::string& firstStage = kFirstStageName)
      : stages_{ProcessingStage{firstStage, 0, -1}} {}

  // Adds output read at `now` (seconds since the run began); CR LF, LF and a
  // lone CR each end a line. Gives the number of lines completed by it.
  std::size_t feed(std::string_view bytes, double now);
  // A line of the window's own (a note, the end line), added as if read.
  void addLine(const std::string& line, double now);
  // The batch file's closing lines for a bug report ("*** If you would like to
  // file a bug report please" and the files to include) are held back until
  // the run's files have been kept, which moves them: released here, every
  // listed file named by keptPath (where it is now; empty: where it was).
  // finish releases what is still held as it came.
  void releaseReport(const std::function<std::string(const std::string&)>& keptPath, double now);
  // The run is over. failedRun: the batch file left its log file, or its
  // interpreter failed; the end line is made from what was read. reason:
  // why a run failed or was cancelled, or a note beside the final image of
  // one that succeeded.
  void finish(ProcessingState state, double now, const std::string& finalImage, const std::string& logFile,
              const std::string& reason = {});

  const std::vector<std::string>& lines() const { return lines_; }
  // Every line taken so far, also those that gave way: the first one still
  // held is number linesTaken() - lines().size() (from 0).
  std::size_t linesTaken() const { return taken_; }
  // The text not yet ended by a line break (the engine's dots).
  const std::string& partialLine() const { return partial_; }
  const std::vector<ProcessingStage>& stages() const { return stages_; }
  const ProcessingStage& currentStage() const { return stages_.back(); }
  std::optional<ProcessingProgress> progress() const { return progress_; }
  // The message of the batch file's "*** Error: " line; empty when none came.
  const std::string& errorMessage() const { return error_; }
  // The stage in which the error line came.
  const std::string& failedStage() const { return failedStage_; }
  ProcessingState state() const { return state_; }
  double endedAt() const { return endedAt_; }
  const std::string& endLine() const { return endLine_; }

  // Lines kept at most; older ones give way (a program that floods its output
  // cannot eat the memory). A line longer than kMaxLineBytes is broken.
  static constexpr std::size_t kMaxLines = 100000;
  static constexpr std::size_t kMaxLineBytes = 16384;

 private:
  void endLine(double now);
  void take(const std::string& line, double now);
  void keep(const std::string& line, double now);

  std::vector<std::string> lines_;
  std::size_t taken_ = 0;
  std::string partial_;
  bool pendingCR_ = false;
  std::vector<ProcessingStage> stages_;
  std::optional<ProcessingProgress> progress_;
  std::string error_;
  std::string failedStage_;
  ProcessingState state_ = ProcessingState::Running;
  double endedAt_ = -1;
  std::string endLine_;
  // The closing lines for a bug report, held back until releaseReport.
  std::vector<std::string> report_;
  bool holdingReport_ = false;
  bool reportReleased_ = false;
};

// "m:ss" (and "h:mm:ss" from an hour on) for a number of seconds.
std::string elapsedText(double seconds);

struct ProcessingRequest {
  std::string batchPath;
  // A program run on its own instead of a batch file (a control-point
  // finder): its argument vector, run in workDir, and its name in the texts.
  // The run succeeds when it wrote finalImage (its output), whatever its exit
  // code.
  std::vector<std::string> program;
  std::string workDir;
  std::string programName;
  // The window's caption ("Processing - " and the final image's name when empty).
  std::string caption;
  // The stage before any header line (kFirstStageName when empty).
  std::string firstStage;
  std::string logPath;     // the log file the batch file writes when a check fails
  std::string finalImage;  // what its last stage produces
  // What the end line of a run that ends well says beside its final image
  // (why its layers are unblended, lastBatchFinishNote); empty for most.
  std::string finishNote;
  // Every file the run creates under its final names; Cancel removes those
  // that the run wrote (a stage program stopped halfway may leave one half
  // written).
  std::vector<std::string> outputFiles;
  // The blends its checks judge, one list per stage (lastBatchJudgedBlends).
  std::vector<std::vector<std::string>> judgedBlends;
  // The claim on the output name, held until the run has ended.
  std::shared_ptr<OutputClaim> outputClaim;
  // Process creation class (settings' threadPriority): 64 is idle.
  int priorityClass = 32;
};

// One batch file started through corvcmd (or one program) in a process group
// of its own, its standard output and standard error read through a pipe.
// Never blocks.
class ProcessingRun {
 public:
  // Starts the batch file in its folder with the argument 1 (the window shows
  // a failure; no message window of the batch file's own), or the program in
  // its work folder. Nothing when it could not be started; `error` then says why.
  static std::shared_ptr<ProcessingRun> start(const ProcessingRequest& request, std::string& error);
  ~ProcessingRun();
  ProcessingRun(const ProcessingRun&) = delete;
  ProcessingRun& operator=(const ProcessingRun&) = delete;

  // Reads what has come, reaps the interpreter when it has ended and finishes
  // the log. True when anything changed (a line, the progress, the end).
  bool poll();
  // Stops the batch file and everything it started (SIGTERM to the group, and
  // SIGKILL when it is not gone after a short grace); the outputs the run
  // wrote are removed once it has ended, and the log file says "Cancelled by
  // the user" (a cancelled run is no success for whoever reads it).
  // A run that ends with its log file (failed or cancelled) has its files
  // kept for a bug report (keepFailedRun): request().logPath then names the
  // kept log file. The outputs a failed run left broken (half written, or a
  // blend its check rejected) go with them, and all it made when its batch
  // file was stopped by a signal; the hidden part files of a stage that was
  // killed go too, once every program of the run that went on holding its
  // claim has been stopped. A batch file stopped by a signal after its claim
  // file says the panorama was made (kRunMadeMark) succeeded: what it made
  // stays.
  void cancel();
  // Polls until the run has ended, calling pump between polls.
  template <typename Pump>
  void waitUntilEnded(Pump&& pump) {
    while (!ended()) {
      pump();
      if (!poll()) waitBriefly();
    }
  }

  // The signal that ended the batch file's interpreter (or the program); 0
  // while it runs or when it exited.
  int exitSignal() const { return exitSignal_; }
  // A line of the caller's own added to the output (what was made of the
  // run's result, after its end).
  void addNote(const std::string& line) { log_.addLine(line, now()); }
  // True for a batch file: its final image can be opened.
  bool isBatchFile() const { return request_.program.empty(); }

  bool ended() const { return log_.state() != ProcessingState::Running; }
  bool cancelling() const { return cancelAt_ >= 0; }
  const ProcessingLog& log() const { return log_; }
  const ProcessingRequest& request() const { return request_; }
  int pid() const { return pid_; }
  // Seconds since the run began (until it ended).
  double now() const;

  static constexpr double kCancelGraceSeconds = 3.0;

 private:
  ProcessingRun() = default;
  void finish();
  void finishProgram(double at);
  std::size_t removeWrittenOutputs(const OutputClaim* claim);
  void keepFiles();
  // Moves the outputs a failed run left broken (or, stopped, everything it
  // made) to its kept files; a half-written one that cannot be moved goes.
  void keepBrokenOutputs(const std::vector<std::string>& broken, bool stopped);
  void waitBriefly() const;
  // The program's name in the texts (a run of one program).
  std::string programName() const;

  ProcessingRequest request_;
  ProcessingLog log_;
  int pid_ = -1;
  int fd_ = -1;
  bool outputEnded_ = false;
  std::chrono::steady_clock::time_point begun_;
  std::chrono::system_clock::time_point begunWall_;
  double cancelAt_ = -1;
  bool killed_ = false;
  bool reaped_ = false;
  int exitCode_ = 0;
  int exitSignal_ = 0;
  // Until the run has ended, an interrupt of the program removes its partial outputs.
  std::unique_ptr<PartialOutputGuard> partialOutputs_;
  // Until the run has ended, an interrupt of the program keeps its files as a stopped run's.
  std::unique_ptr<RunGoingOn> going_;
};

// Writes the lines of the run's output after the first `shown` to `out` (an
// unattended run's standard output) and counts them; lines that gave way
// before they were written are passed over.
void forwardNewLines(const ProcessingLog& log, std::size_t& shown, const std::function<void(const std::string&)>& out);

// The configured viewer's command for the final image, as the batch file
// opens it: the system's default viewer (xdg-open) when the settings ask for
// it or no viewer program is set, else the viewer program with the image.
std::vector<std::string> finalImageViewerCommand(const std::string& image);

// A program started for the user (the viewer) whose failure must be told:
// poll gives its failure text once it ended badly.
class WatchedLaunch {
 public:
  // Starts argv; when it cannot start, failure() says so at once.
  explicit WatchedLaunch(const std::vector<std::string>& argv);
  ~WatchedLaunch();  // a program still running is reaped in the background
  WatchedLaunch(const WatchedLaunch&) = delete;
  WatchedLaunch& operator=(const WatchedLaunch&) = delete;
  // True once the program has ended (or never started).
  bool poll();
  // Empty unless it could not start or ended with a failure: then the text
  // for the user, with what it wrote.
  const std::string& failure() const { return failure_; }

 private:
  std::string program_;
  int pid_ = -1;
  int fd_ = -1;
  std::string output_;
  std::string failure_;
};

}  // namespace corv::desk
