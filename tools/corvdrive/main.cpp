// corvdrive: feeds a list of projects or image pairs to corvdesk, one at a
// time and unattended, waiting for each entry's files to appear, and keeps a
// log that serves as the next input list.
//
//   corvdrive [-h] [-a|-s] [-o] [-n] [-w seconds] [-l] [-m logfile] [-p corvdesk] [-x] [-v] [list.txt]
//
// The log replaces the list, or the file given with -m, and nothing else: an
// input that is a project file, an image or no text, or whose lines are
// neither entries nor options, is refused. A -m file replaces only a free
// name, the list itself, an empty file or an earlier log of corvdrive: one of
// the list's entries (under any spelling of its path), a project, an image or
// any other file (a GPS track, notes) is refused before anything runs. A list
// without entries or options (only comments) is not rewritten; the user's
// comment lines stay in the log where they stood.
//
// Exit code: 0 when every entry ran and succeeded (or -h), 1 for an option
// not understood, an input file that cannot be read, is no regular file or is
// no list, a log file refused, a list whose every entry was refused (image
// pairs with -s), an entry that failed, or entries that were still waiting
// when the wait time (-w) ran out. Told to stop (SIGTERM, SIGINT, SIGHUP), it
// stops the corvdesk it runs and what that started, writes the log once more
// with the entry that was running back among the waiting ones (so the log as
// the next list runs it again), says so, and ends by that signal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/process.h"
#include "platform/shutdown.h"
#include "platform/sysinfo.h"
#include "tools/corvdrive/drive.h"

namespace {

using namespace corv::drive;
using corv::platform::monotonicMillis;

constexpr auto kPause = std::chrono::milliseconds(2500);
constexpr int kShutdownCountdown = 30;

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A file counts as there when it can be opened for reading (not blocking on a
// FIFO that nobody writes).
bool canOpen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool ready(const Entry& entry) {
  return canOpen(entry.first) && (entry.project || canOpen(entry.second));
}

// "corvdesk" beside our own executable when it is there, else the bare name,
// which is looked up in PATH.
std::string defaultDeskLocation() {
  std::vector<char> self(4096);
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    std::string path(self.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
      std::string beside = path.substr(0, slash + 1) + "corvdesk";
      if (canOpen(beside)) return beside;
    }
  }
  return "corvdesk";
}

// Runs corvdesk for one entry; true when it ended with exit code 0.
bool runEntry(const Settings& settings, const Entry& entry) {
  corv::platform::ProcessSpec launch;
  launch.argv = commandArgs(settings, entry);
  launch.ownProcessGroup = true;  // stopped with all it started when corvdrive is told to stop
  const auto started = corv::platform::spawnProcess(launch);
  if (!started.ok()) {
    out("Error: Cannot start " + settings.deskLocation + ": " + started.errorText() + "\n");
    return false;
  }
  const auto status = corv::platform::waitProcess(started.pid);
  if (settings.verbose) out("Command returned " + std::to_string(status.shellCode()) + "\n");
  return status.succeeded();
}

// What the interrupt step needs of the run. The main thread changes the
// entries only under the lock; the step takes the lock and keeps it until the
// process is gone, so nothing changes after it.
struct RunState {
  std::mutex mutex;
  const Settings* settings = nullptr;
  const std::vector<Entry>* entries = nullptr;
  bool writeTheLog = false;
};
RunState& runState() {
  static auto* state = new RunState;  // never destroyed: the step may run while main returns
  return *state;
}

// An interrupt step: the corvdesk that ran has been stopped. Its entry did not
// finish: the log shows it waiting again, and the stop is said.
void keepTheListOnInterrupt() {
  RunState& run = runState();
  run.mutex.lock();  // never unlocked: the process ends right after the step
  std::string said = "\nStopped by " + corv::platform::signalName(corv::platform::interruptSignal());
  if (!run.entries) {
    out(said + "\n");
    return;
  }
  std::vector<Entry> entries = *run.entries;
  std::string stopped;
  int waiting = 0;
  for (Entry& entry : entries) {
    if (entry.state == EntryState::Executing) {
      entry.state = EntryState::Waiting;
      entry.startTime.clear();
      stopped += (stopped.empty() ? "" : ", ") + entry.first + (entry.project ? "" : " - " + entry.second);
    }
    if (entry.state == EntryState::Waiting || entry.state == EntryState::TimedOut) ++waiting;
  }
  if (!stopped.empty()) said += " while " + stopped + " ran: it did not finish";
  if (run.writeTheLog && waiting > 0 &&
      writeLog(run.settings->logFile, logText(*run.settings, entries, clockText()), out)) {
    said += (stopped.empty() ? "; " : " and ") + std::string(waiting == 1 ? "1 entry" : std::to_string(waiting) + " entries") +
            " left waiting in " + run.settings->logFile + ", to be run with it as the list";
  }
  out(said + "\n");
}

void shutDownMachine() {
  out("Shutting down system in " + std::to_string(kShutdownCountdown) + " seconds");
  for (int i = 0; i < kShutdownCountdown; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    out(".");
  }
  out("\n\nShutting down system now!\n");
  const auto result = corv::platform::requestShutdown();
  if (!result.ok) out("ExitWindowsEx failed. Could not shutdown system!\n" + result.errorText + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupt stops the corvdesk that runs and removes an
  // unfinished log file.
  corv::platform::removeUnfinishedOnInterrupt();
  out(bannerText());

  Settings settings;
  settings.deskLocation = defaultDeskLocation();
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (applyArguments(settings, args, true, out)) {
    case ArgsOutcome::Help: return 0;
    case ArgsOutcome::Bad: return 1;
    case ArgsOutcome::Go: break;
  }

  if (!settings.inputGiven) {
    out(std::string("No input file specified...Processing default file: \"") + kDefaultList +
        "\".\n\nFor help, type: corvdrive -h\n\n");
    settings.inputFile = kDefaultList;
  }
  if (!canOpen(settings.inputFile)) {
    out("Cannot find project file: " + settings.inputFile + "\n");
    out(helpText("corvdrive"));
    return 1;
  }
  if (!settings.logGiven) settings.logFile = settings.inputFile;

  std::string listText;
  switch (readRegularFile(settings.inputFile, listText)) {
    case FileRead::Ok: break;
    case FileRead::NotAFile:
      out("Error: Cannot open " + settings.inputFile + "\n" + settings.inputFile + " is not a list file\n");
      return 1;
    case FileRead::CannotOpen:
      out("Error: Cannot open " + settings.inputFile + "\n");
      return 1;
  }
  // A project or a photograph named where the list belongs (an easy slip, as
  // the lines of a list are paths of such files) is neither read as a list
  // nor replaced by the log.
  if (const std::string kind = describeKind(judgeFile(std::string_view(listText).substr(0, kJudgedBytes)));
      !kind.empty()) {
    out("Error: " + settings.inputFile + " " + kind + ", not a list file; it was left as it is\n");
    return 1;
  }
  ListResult list = readList(listText, settings, out);
  switch (list.outcome) {
    case ArgsOutcome::Help: return 0;
    case ArgsOutcome::Bad: return 1;
    case ArgsOutcome::Go: break;
  }
  if (list.understood() == 0 && list.notUnderstood > 0) {
    out("Error: no line of " + settings.inputFile +
        " is an entry or an option: it is not a list file; it was left as it is\n");
    return 1;
  }
  std::vector<Entry>& entries = list.entries;
  // Every entry was refused (image pairs with -s): nothing can run, and the
  // list stays as the user wrote it.
  const auto toRun = std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.keptLine(); });
  if (toRun == 0 && list.refused > 0) return 1;

  bool writeTheLog = !settings.noLog;
  if (writeTheLog && settings.logGiven) {
    // The log replaces the file it is written to: never one of the list's
    // own files, a project or a photograph.
    if (const std::string why = logRefusal(settings.logFile, entries, settings.inputFile); !why.empty()) {
      out("Error: Cannot write the log to " + settings.logFile + ": " + why + "\nNothing was run or written\n");
      return 1;
    }
  }
  if (writeTheLog && list.understood() == 0 && samePlace(settings.logFile, settings.inputFile)) {
    // Nothing of the file was read: the log would only replace what the user wrote.
    out("No entries or options in " + settings.inputFile + ": it is not rewritten as the log\n");
    writeTheLog = false;
  }

  RunState& run = runState();
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    run.settings = &settings;
    run.entries = &entries;
    run.writeTheLog = writeTheLog;
  }
  corv::platform::addInterruptStep(keepTheListOnInterrupt);
  // The text is made under the lock, written outside it: the interrupt step
  // never waits for a write that it would hold up.
  auto saveLog = [&] {
    if (!writeTheLog) return;
    std::string text;
    {
      std::lock_guard<std::mutex> lock(run.mutex);
      text = logText(settings, entries, clockText());
    }
    writeLog(settings.logFile, text, out);
  };

  saveLog();
  bool statusDue = true;
  bool anyFailed = false;
  const auto begin = monotonicMillis();
  long elapsed = 0;
  bool pending = false;
  do {
    pending = false;
    for (Entry& entry : entries) {
      if (statusDue) {
        int waiting = 0;
        int complete = 0;
        for (const Entry& e : entries) {
          if (e.state == EntryState::Waiting) ++waiting;
          if (e.state == EntryState::Complete) ++complete;
        }
        const std::string count = std::to_string(toRun);
        std::string line = "Waiting: " + std::to_string(waiting) + "/" + count + ", Complete: " +
                           std::to_string(complete) + "/" + count;
        if (settings.waitSeconds != 0)
          line += ", Remaining Wait Time=" + std::to_string((settings.waitSeconds - elapsed) / 60) + " minutes";
        out(line + "\n");
        statusDue = false;
      }
      if (entry.state != EntryState::Waiting) continue;
      if (!ready(entry)) {
        pending = true;
        continue;
      }
      out("Executing:\n" + commandText(settings, entry) + "\n");
      {
        std::lock_guard<std::mutex> lock(run.mutex);
        entry.state = EntryState::Executing;
        entry.startTime = clockText();
      }
      saveLog();
      const bool ok = runEntry(settings, entry);
      {
        std::lock_guard<std::mutex> lock(run.mutex);
        entry.endTime = clockText();
        entry.state = ok ? EntryState::Complete : EntryState::Failed;
      }
      if (!ok) anyFailed = true;
      saveLog();
      statusDue = true;
    }
    std::this_thread::sleep_for(kPause);
    elapsed = static_cast<long>((monotonicMillis() - begin) / 1000);
  } while (pending && (settings.waitSeconds == 0 || elapsed < settings.waitSeconds));

  // The wait time ran out with entries whose files never appeared: they did
  // not run, and the run did not do what the list asked.
  bool timedOut = false;
  {
    std::lock_guard<std::mutex> lock(run.mutex);
    for (Entry& entry : entries) {
      if (entry.state != EntryState::Waiting) continue;
      entry.state = EntryState::TimedOut;
      timedOut = true;
    }
  }
  if (timedOut) {
    saveLog();
    out("Wait time of " + std::to_string(settings.waitSeconds) +
        " seconds is over; entries still waiting are marked Timed Out\n");
  }

  if (settings.shutdown) shutDownMachine();
  return anyFailed || timedOut ? 1 : 0;
}
