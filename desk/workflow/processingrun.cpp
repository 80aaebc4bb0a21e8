#include "desk/workflow/processingrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/fileroutines.h"
#include "desk/services/runfiles.h"
#include "desk/services/textutil.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/outsideprograms.h"
#include "desk/workflow/scriptgroups.h"
#include "platform/atomicfile.h"
#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/runrecords.h"
#include "platform/stalefolders.h"

namespace corv::desk {
namespace {

constexpr std::string_view kHeaderMark = "======";
constexpr std::string_view kErrorMark = "*** Error: ";
constexpr std::string_view kStarting = "Starting ";
const std::string kCancelledLogText = "Cancelled by the user";
// The batch file's closing lines for a bug report, and each file they list.
constexpr std::string_view kReportMark = "*** If you would like to file a bug report";
constexpr std::string_view kReportedFile = "***    ";

// "====== Starting Stitching/Remapping ======" -> "Stitching/Remapping".
std::optional<std::string> stageHeader(std::string_view line) {
  const std::string text = vbTrim(line);
  if (text.size() <= 2 * kHeaderMark.size() + 2) return std::nullopt;
  if (!text.starts_with(std::string(kHeaderMark) + " ") || !text.ends_with(" " + std::string(kHeaderMark)))
    return std::nullopt;
  std::string name = vbTrim(std::string_view(text).substr(kHeaderMark.size(), text.size() - 2 * kHeaderMark.size()));
  if (name.starts_with(kStarting)) name.erase(0, kStarting.size());
  if (name.empty()) return std::nullopt;
  return name;
}

// "[3/6] Remapping name.jpg (3:8)" -> 3 of 6.
std::optional<ProcessingProgress> progressLine(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  ProcessingProgress p;
  const char* end = line.data() + line.size();
  auto r = std::from_chars(line.data() + 1, end, p.current);
  if (r.ec != std::errc{} || r.ptr == end || *r.ptr != '/') return std::nullopt;
  r = std::from_chars(r.ptr + 1, end, p.total);
  if (r.ec != std::errc{}) return std::nullopt;
  if (std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)).rfind("] Remapping ", 0) != 0) return std::nullopt;
  if (p.total <= 0 || p.current <= 0 || p.current > p.total) return std::nullopt;
  return p;
}

bool fileExists(const std::string& path) { return !path.empty() && cFileChecker().FileExists(path); }

// Text as a sentence of its own (its first letter a capital).
std::string sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Keeps reading a pipe whose programs may still write (a viewer the batch file
// started) so that none of them dies of a closed pipe, and reaps pid (when not
// -1), without holding up the caller.
void drainAndReapInBackground(int pid, int fd) {
  if (pid <= 0 && fd < 0) return;
  std::thread([pid, fd] {
    if (fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      char buffer[4096];
      while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      ::close(fd);
    }
    if (pid > 0) platform::waitProcess(pid);
  }).detach();
}

// Programs of the run that went on after the program that started them was
// killed (a stage under a corvrun ended by SIGKILL) still hold the claim on
// the output name: they are stopped, and waited for a short while, before the
// run's outputs are judged, so that nothing writes beside the photographs
// once the run has ended.
void stopProgramsLeftOn(const OutputClaim* claim) {
  if (!claim) return;
  std::vector<int> holders = platform::processesHoldingFile(claim->path());
  for (const int pid : holders) {
    platform::stopProcessTree(pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  for (int i = 0; i < 100 && !holders.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holders = platform::processesHoldingFile(claim->path());
  }
}

}  // namespace

// ---- ProcessingLog ------------------------------------------------------------

std::size_t ProcessingLog::feed(std::string_view bytes, double now) {
  std::size_t taken = 0;
  for (const char c : bytes) {
    if (pendingCR_ && c == '\n') {
      pendingCR_ = false;
      continue;
    }
    pendingCR_ = false;
    if (c == '\r' || c == '\n') {
      pendingCR_ = c == '\r';
      endLine(now);
      ++taken;
    } else {
      partial_ += c;
      if (partial_.size() >= kMaxLineBytes) {
        endLine(now);
        ++taken;
      }
    }
  }
  return taken;
}

void ProcessingLog::endLine(double now) {
  std::string line;
  line.swap(partial_);
  take(line, now);
}

void ProcessingLog::addLine(const std::string& line, double now) {
  if (!partial_.empty()) endLine(now);
  keep(line, now);
}

void ProcessingLog::take(const std::string& line, double now) {
  if (!reportReleased_ && (holdingReport_ || line.starts_with(kReportMark))) {
    holdingReport_ = true;
    if (report_.size() < kMaxLines) report_.push_back(line);
    return;
  }
  keep(line, now);
}

void ProcessingLog::releaseReport(const std::function<std::string(const std::string&)>& keptPath, double now) {
  if (!partial_.empty()) endLine(now);
  reportReleased_ = true;
  holdingReport_ = false;
  std::vector<std::string> report;
  report.swap(report_);
  for (std::string& line : report) {
    if (keptPath && line.starts_with(kReportedFile)) {
      // "***    <path>", the batch file's own path in quotes.
      std::string path = vbTrim(std::string_view(line).substr(kReportedFile.size()));
      if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
      if (const std::string kept = keptPath(path); !kept.empty()) line = std::string(kReportedFile) + kept;
    }
    keep(line, now);
  }
}

void ProcessingLog::keep(const std::string& line, double now) {
  if (auto name = stageHeader(line)) {
    stages_.back().ended = now;
    stages_.push_back(ProcessingStage{*name, now, -1});
    progress_.reset();
  } else if (auto p = progressLine(line)) {
    progress_ = p;
  } else if (line.starts_with(kErrorMark) && error_.empty()) {
    error_ = vbTrim(std::string_view(line).substr(kErrorMark.size()));
    failedStage_ = stages_.back().name;
  }
  if (lines_.size() >= kMaxLines) lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(kMaxLines / 10));
  lines_.push_back(line);
  ++taken_;
}

void ProcessingLog::finish(ProcessingState state, double now, const std::string& finalImage,
                           const std::string& logFile, const std::string& reason) {
  if (state_ != ProcessingState::Running) return;
  if (!partial_.empty()) endLine(now);
  if (holdingReport_) releaseReport(nullptr, now);
  stages_.back().ended = now;
  state_ = state;
  endedAt_ = now;
  switch (state) {
    case ProcessingState::Succeeded:
      endLine_ = "Finished: " + finalImage + (reason.empty() ? "" : ". " + reason);
      break;
    case ProcessingState::Failed: {
      const std::string stage = failedStage_.empty() ? stages_.back().name : failedStage_;
      const std::string what = !error_.empty() ? error_ : reason;
      endLine_ = "Failed in stage " + stage + (what.empty() ? "" : ": " + what);
      if (!logFile.empty() && fileExists(logFile)) endLine_ += " (log file: " + logFile + ")";
      break;
    }
    case ProcessingState::Cancelled:
      endLine_ = "Cancelled in stage " + stages_.back().name + (reason.empty() ? "" : ": " + reason);
      break;
    case ProcessingState::Running: break;
  }
  lines_.push_back(endLine_);
  ++taken_;
}

std::string elapsedText(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// ---- ProcessingRun ------------------------------------------------------------

std::shared_ptr<ProcessingRun> ProcessingRun::start(const ProcessingRequest& request, std::string& error) {
  platform::ProcessSpec launch;
  launch.priority = request.priorityClass == kIdlePriorityClass ? platform::Priority::Idle : platform::Priority::Normal;
  launch.ownProcessGroup = true;
  launch.captureOutput = true;
  // The batch file and every program it starts hold the claim with this
  // program: killed, it leaves a claim that stays held while they go on.
  if (request.outputClaim) launch.inheritFds = {request.outputClaim->fd()};
  platform::SpawnResult started;
  if (request.program.empty()) {
    launch.workDir = cFileChecker().pathName(request.batchPath);
    const std::string commandLine = batchFileCommandLine(request.batchPath) + " 1";
    debugOutput("Running process: " + commandLine);
    started = platform::spawnCommandLine(commandLine, launch);
  } else {
    launch.workDir = request.workDir;
    launch.argv = request.program;
    debugOutput("Running process: " + outsideCommandLine(request.program));
    started = platform::spawnProcess(launch);
  }
  if (!started.ok()) {
    error = started.errorText();
    return nullptr;
  }
  std::shared_ptr<ProcessingRun> run(new ProcessingRun);
  run->request_ = request;
  run->log_ = ProcessingLog(request.firstStage.empty() ? std::string(kFirstStageName) : request.firstStage);
  run->pid_ = started.pid;
  run->fd_ = started.outputFd;
  run->begun_ = std::chrono::steady_clock::now();
  run->begunWall_ = std::chrono::system_clock::now();
  const std::int64_t since =
      std::chrono::duration_cast<std::chrono::seconds>(run->begunWall_.time_since_epoch()).count();
  // What a run under a claim made is proven by the claim's records, and a stop
  // keeps it (keepRunsOfAStoppedProgram); another run's half-written outputs
  // go when the program is stopped.
  if (!request.outputClaim) run->partialOutputs_ = std::make_unique<PartialOutputGuard>(request.outputFiles, since);
  if (run->isBatchFile() && !request.logPath.empty())
    run->going_ = std::make_unique<RunGoingOn>(request.logPath, request.outputFiles,
                                               request.outputClaim ? request.outputClaim->path() : std::string());
  debugOutput("Create process success. ProcessID: " + std::to_string(started.pid));
  return run;
}

ProcessingRun::~ProcessingRun() {
  if (!ended() && pid_ > 0) {
    // corvdesk goes while the batch file runs: the run is cancelled as by the
    // button, waiting briefly for the programs to go.
    cancel();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(2 * kCancelGraceSeconds + 1);
    while (!ended() && std::chrono::steady_clock::now() < giveUp) {
      if (!poll()) waitBriefly();
    }
  }
  drainAndReapInBackground(ended() ? -1 : pid_, fd_);
}

double ProcessingRun::now() const {
  if (ended()) return log_.endedAt();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
}

void ProcessingRun::waitBriefly() const { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

bool ProcessingRun::poll() {
  bool changed = false;
  if (fd_ >= 0 && !outputEnded_) {
    const platform::OutputChunk chunk = platform::readAvailable(fd_);
    if (!chunk.bytes.empty()) {
      log_.feed(chunk.bytes, now());
      changed = true;
    }
    if (chunk.ended) {
      outputEnded_ = true;
      ::close(fd_);
      fd_ = -1;
    }
  }
  if (ended()) return changed;

  // Programs that ignore SIGTERM get SIGKILL after the grace.
  if (cancelling() && !killed_ && now() - cancelAt_ > kCancelGraceSeconds) {
    // The whole tree: the stage programs lead groups of their own, and the
    // batch file's interpreter may still be waiting out their grace.
    platform::stopProcessTree(pid_, SIGKILL);
    platform::stopProcessGroup(pid_, SIGKILL);
    killed_ = true;
  }
  if (!reaped_) {
    const auto status = platform::pollProcess(pid_);
    if (!status) return changed;
    // What it wrote last is still in the pipe.
    if (fd_ >= 0) log_.feed(platform::readAvailable(fd_, 1 << 20).bytes, now());
    exitCode_ = status->shellCode();
    exitSignal_ = status->exited ? 0 : status->signal;
    reaped_ = true;
  }
  // After Cancel the run ends when the whole group has gone (or the grace
  // after SIGKILL has passed), so that nothing is still writing while its
  // outputs are removed.
  if (cancelling() && ::kill(-pid_, 0) == 0 && now() - cancelAt_ <= 2 * kCancelGraceSeconds) return changed;
  finish();
  return true;
}

void ProcessingRun::cancel() {
  if (ended() || cancelling()) return;
  cancelAt_ = now();
  log_.addLine(isBatchFile() ? "Cancelling: stopping the batch file and every program it started..."
                             : "Cancelling: stopping " + programName() + " and every program it started...",
               cancelAt_);
  platform::stopProcessGroup(pid_, SIGTERM);
}

void ProcessingRun::finish() {
  const double at = now();
  // The output name is claimed until everything below is done.
  const std::shared_ptr<OutputClaim> claim = std::move(request_.outputClaim);
  request_.outputClaim.reset();
  partialOutputs_.reset();
  going_.reset();
  if (cancelling()) {
    stopProgramsLeftOn(claim.get());
    const std::size_t removed = removeWrittenOutputs(claim.get());
    // Whoever judges the run by its log file (the batch queue, Auto-Create)
    // sees that it did not succeed.
    if (!request_.logPath.empty() && !fileExists(request_.logPath)) writeTextFile(kCancelledLogText, request_.logPath);
    keepFiles();
    log_.finish(ProcessingState::Cancelled, at, request_.finalImage, request_.logPath,
                removed ? std::to_string(removed) + " unfinished output file(s) removed" : "");
    return;
  }
  if (!isBatchFile()) {
    finishProgram(at);
    return;
  }
  debugOutput("Shelled process: " + request_.batchPath + " ended.  Exit code: " + std::to_string(exitCode_));
  // The log file tells (the exit code is that of the batch file's last
  // command, whatever came before); a batch file that was killed or wrote no
  // final image did not succeed either.
  std::string reason;
  bool stopped = false;
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(begunWall_.time_since_epoch()).count();
  if (!fileExists(request_.logPath) && log_.errorMessage().empty()) {
    // Stopped after its last stage had put the panorama under its final
    // name, as its claim file says: the run made it.
    const std::string made = claim ? panoramaMadeUnder(claim->path()) : std::string();
    if (exitSignal_ != 0 && !made.empty() && fileExists(made)) {
      for (const std::string& part : judgeRunFiles(runRecordsAt(claim->path()), request_.outputFiles).parts)
        ::unlink(part.c_str());
      log_.addLine("The batch file was stopped by " + platform::signalName(exitSignal_) +
                       " after the run had made its panorama",
                   at);
      log_.finish(ProcessingState::Succeeded, at, made, request_.logPath, request_.finishNote);
      return;
    }
    if (exitSignal_ != 0) {
      stopped = true;
      reason = "the batch file was stopped by " + platform::signalName(exitSignal_);
    } else if (!request_.finalImage.empty() && !fileExists(request_.finalImage)) {
      reason = "the final image was not written: " + request_.finalImage;
    } else {
      log_.finish(ProcessingState::Succeeded, at, request_.finalImage, request_.logPath, request_.finishNote);
      return;
    }
    // No check wrote the log file: it says how the run ended, so that the run
    // is kept and whoever reads the log (the batch queue) sees no success.
    const std::string stage = log_.currentStage().name;
    addToRunLog(request_.logPath, exitSignal_ != 0 ? "Stopped: the batch file was ended by " +
                                                         platform::signalName(exitSignal_) + " in stage " + stage
                                                   : "Failed in stage " + stage + ": " + reason);
  }
  // What the failed stage left broken beside the photographs goes with the
  // run's files, which the closing lines for a bug report then name where
  // they are kept; a stopped run takes everything it made along. Under a
  // claim, what the run made is what its records prove (and its part files,
  // the output of the stage it failed in); anything else at its names stays.
  stopProgramsLeftOn(claim.get());
  std::vector<std::string> broken;
  if (claim) {
    const JudgedRunFiles judged = judgeRunFiles(runRecordsAt(claim->path()), request_.outputFiles);
    auto proven = [&](const std::string& file) {
      return std::find(judged.made.begin(), judged.made.end(), file) != judged.made.end();
    };
    std::vector<std::vector<std::string>> blends;
    for (const auto& stage : request_.judgedBlends) {
      blends.emplace_back();
      for (const std::string& blend : stage)
        if (proven(blend)) blends.back().push_back(blend);
    }
    broken = stopped ? judged.made
                     : brokenOutputs(judged.made, 0, blends, isOutputCheckFailure(log_.errorMessage()));
    broken.insert(broken.end(), judged.parts.begin(), judged.parts.end());
    if (const std::string notMade = notMadeText(judged.notMade); !notMade.empty()) log_.addLine(sentence(notMade), now());
  } else {
    // The hidden part files of a stage that was killed go too.
    broken = stopped ? filesWrittenSince(request_.outputFiles, since)
                     : brokenOutputs(request_.outputFiles, since, request_.judgedBlends,
                                     isOutputCheckFailure(log_.errorMessage()));
    const std::vector<std::string> parts = partFilesOf(request_.outputFiles, since);
    broken.insert(broken.end(), parts.begin(), parts.end());
  }
  keepFiles();
  keepBrokenOutputs(broken, stopped);
  const std::string folder = keptRunFolder(request_.logPath);
  log_.releaseReport(
      [&folder](const std::string& path) {
        if (folder.empty()) return std::string();
        const std::string kept = folder + "/" + cFileChecker().ShortName(path);
        return fileExists(kept) ? kept : std::string();
      },
      now());
  log_.finish(ProcessingState::Failed, at, request_.finalImage, request_.logPath, reason);
}

void ProcessingRun::keepFiles() {
  const std::string kept = keepFailedRun(request_.logPath);
  if (kept.empty() || kept == request_.logPath) return;
  request_.logPath = kept;
  log_.addLine("The files of this run are kept in " + keptRunFolder(kept), now());
}

void ProcessingRun::keepBrokenOutputs(const std::vector<std::string>& broken, bool stopped) {
  const std::string folder = keptRunFolder(request_.logPath);
  for (const std::string& file : broken) {
    const std::string name = cFileChecker().ShortName(file);
    const bool partial =
        holdsPartOfAnImage(file) || !outputOfPartFile(name).empty() || platform::inPartFolder(file);
    const std::string what = partial ? "the unfinished output "
                             : stopped ? "the output of the stopped run, "
                                       : "the blend its check rejected, ";
    if (!folder.empty()) {
      if (const std::string target = moveIntoKeptRun(file, folder); !target.empty()) {
        log_.addLine("Moved " + what + file + (partial ? " to " : ", to ") + target, now());
        continue;
      }
    }
    // Nowhere to keep it: a file holding part of an image goes all the same.
    if (!partial) {
      log_.addLine("Could not move " + what + file + ", to the run's kept files", now());
    } else if (::unlink(file.c_str()) == 0) {
      log_.addLine("Removed the unfinished output " + file, now());
    } else {
      log_.addLine("Could not remove the unfinished output " + file + ": " + std::strerror(errno), now());
    }
  }
}

std::string ProcessingRun::programName() const {
  if (!request_.programName.empty()) return request_.programName;
  return request_.program.empty() ? std::string() : cFileChecker().ShortName(request_.program[0]);
}

void ProcessingRun::finishProgram(double at) {
  const std::string name = programName();
  debugOutput("Shelled process: " + outsideCommandLine(request_.program) + " ended.  Exit code: " +
              std::to_string(exitCode_));
  // What it wrote tells, not its exit code; the code is named for a run that
  // wrote nothing.
  if (request_.finalImage.empty() || fileExists(request_.finalImage)) {
    log_.finish(ProcessingState::Succeeded, at, name + " wrote " + request_.finalImage, request_.logPath);
    return;
  }
  std::string reason = name + " wrote nothing to " + request_.finalImage;
  reason += exitSignal_ != 0 ? " (stopped by signal " + std::to_string(exitSignal_) + ")"
                             : " (exit code " + std::to_string(exitCode_) + ")";
  log_.finish(ProcessingState::Failed, at, request_.finalImage, request_.logPath, reason);
}

std::size_t ProcessingRun::removeWrittenOutputs(const OutputClaim* claim) {
  // Whole seconds: a file system may keep coarser times than the clock.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(begunWall_.time_since_epoch()).count();
  std::size_t removed = 0;
  std::vector<std::string> done;
  std::vector<std::string> files;
  if (claim) {
    // Only what the run's records prove it made, and its part files.
    const JudgedRunFiles judged = judgeRunFiles(runRecordsAt(claim->path()), request_.outputFiles);
    files = judged.made;
    files.insert(files.end(), judged.parts.begin(), judged.parts.end());
    if (const std::string notMade = notMadeText(judged.notMade); !notMade.empty()) log_.addLine(sentence(notMade), now());
  } else {
    // The hidden part files of a stage stopped halfway go too.
    files = request_.outputFiles;
    for (const std::string& part : partFilesOf(request_.outputFiles, since)) files.push_back(part);
  }
  for (const std::string& file : files) {
    if (file.empty() || std::find(done.begin(), done.end(), file) != done.end()) continue;
    done.push_back(file);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (!claim && st.st_mtim.tv_sec < since)) continue;
    if (::unlink(file.c_str()) == 0) {
      log_.addLine("Removed the unfinished output " + file, now());
      ++removed;
    } else {
      log_.addLine("Could not remove the unfinished output " + file + ": " + std::strerror(errno), now());
    }
  }
  return removed;
}

void forwardNewLines(const ProcessingLog& log, std::size_t& shown, const std::function<void(const std::string&)>& out) {
  const auto& lines = log.lines();
  const std::size_t first = log.linesTaken() - lines.size();
  if (shown < first) shown = first;
  for (; shown < log.linesTaken(); ++shown) out(lines[shown - first]);
}

// ---- The viewer -----------------------------------------------------------------

std::vector<std::string> finalImageViewerCommand(const std::string& image) {
  // As the batch file opens it: the default viewer, or the viewer program.
  const cSettings& s = settings();
  std::vector<std::string> viewer;
  if (s.useSystemDefaultViewer == 0) viewer = platform::splitCommandLine(s.previewViewer);
  if (viewer.empty()) viewer = {"xdg-open"};
  // An image named "-x" must not be read as an option.
  viewer.push_back(!image.empty() && image[0] == '-' ? "./" + image : image);
  return viewer;
}

WatchedLaunch::WatchedLaunch(const std::vector<std::string>& argv) {
  program_ = argv.empty() ? std::string() : argv[0];
  platform::ProcessSpec launch;
  launch.argv = argv;
  launch.captureOutput = true;
  const platform::SpawnResult started = platform::spawnProcess(launch);
  if (!started.ok()) {
    failure_ = "Could not start " + program_ + ": " + started.errorText();
    return;
  }
  pid_ = started.pid;
  fd_ = started.outputFd;
}

WatchedLaunch::~WatchedLaunch() { drainAndReapInBackground(pid_, fd_); }

bool WatchedLaunch::poll() {
  if (pid_ <= 0) return true;
  if (fd_ >= 0) {
    const platform::OutputChunk chunk = platform::readAvailable(fd_, 4096);
    if (output_.size() < 4096) output_ += chunk.bytes.substr(0, 4096 - output_.size());
    if (chunk.ended) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  const auto status = platform::pollProcess(pid_);
  if (!status) return false;
  pid_ = -1;
  if (!status->succeeded()) {
    failure_ = "Could not open the image: " + program_ + " ended with code " + std::to_string(status->shellCode());
    const std::string said = vbTrim(output_);
    if (!said.empty()) failure_ += ": " + said;
  }
  return true;
}

}  // namespace corv::desk
