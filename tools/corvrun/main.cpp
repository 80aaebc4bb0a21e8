// corvrun: starts every command line of a command file, all at once (the
// default) or one after another (-s), and ends with the sum of their exit codes.
//
//   corvrun [-s] [-x] [-i] [-h] [-v] [-t folder] commandfile
//
// Command-file lines: "#folder" sets the working folder of the commands after
// it ("#" alone: corvrun's own); every other line of two or more characters is
// a command line, split by the Microsoft C runtime rules and started without a
// command interpreter. Each line is read whole, however long; a line of blanks
// only starts nothing. Every command leads a process group of its own, so that
// corvrun, when told to stop, stops the commands and what they started.
//
// A command stopped by a signal from outside (SIGKILL, SIGTERM, SIGINT,
// SIGHUP, SIGQUIT) stops the command file: no command after it starts, the
// others started are waited for, and corvrun says which one it was and ends
// by the same signal, so that its caller sees a stopped stage rather than an
// exit code a failing program could give too. A command that crashed counts
// as 128 + its signal.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace {

using corv::platform::ExitStatus;
using corv::platform::Priority;
using corv::platform::ProcessSpec;

struct Options {
  bool serial = false;
  bool wait = true;
  bool idle = false;
  bool hidden = false;
  bool verbose = false;
  bool tempGiven = false;
  std::string tempFolder;
  std::string commandFile;
  bool haveFile = false;
};

Options parseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-') {
      switch (arg[1]) {
        case 's': o.serial = true; break;
        case 'x': o.wait = false; break;
        case 'i': o.idle = true; break;
        case 'h': o.hidden = true; break;
        case 'v': o.verbose = true; break;
        case 't':
          if (i + 1 < argc) {
            o.tempGiven = true;
            o.tempFolder = argv[++i];
          }
          break;
        default: break;  // unknown letters are ignored
      }
    } else if (arg != "-") {
      o.commandFile = arg;
      o.haveFile = true;
    }
  }
  return o;
}

// Reads the next line of the command file as a C text stream would (CR LF and
// a lone CR read as one line break), whole: a longer line is never cut into a
// second command.
bool readLine(std::FILE* file, std::string& chunk) {
  chunk.clear();
  for (;;) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::getc(file);
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      c = '\n';
    }
    chunk.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !chunk.empty();
}

void say(const char* format, auto... values) {
  std::printf(format, values...);
  std::fflush(stdout);
}

struct Started {
  int number;
  int pid;
  std::string command;
};

// The first command ended by a signal: its signal (0: none) and its line.
struct Stopped {
  int signal = 0;
  std::string command;
  void note(const ExitStatus& status, const std::string& line) {
    if (signal != 0 || status.exited || status.error != 0 || !corv::platform::isStopSignal(status.signal)) return;
    signal = status.signal;
    command = line;
  }
};

// Adds one command's exit code; a command killed by a signal counts as 128 + signal.
void addToTotal(long long& total, bool& anyFailed, const ExitStatus& status) {
  const int code = status.shellCode();
  total += code;
  if (code != 0) anyFailed = true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: told to stop (SIGTERM, SIGINT, SIGHUP), corvrun stops
  // the commands it started and everything they started, then ends by the signal.
  corv::platform::removeUnfinishedOnInterrupt();
  const Options options = parseArguments(argc, argv);
  if (!options.haveFile) {
    say("No command file\n");
    return 1;
  }
  std::FILE* file = std::fopen(options.commandFile.c_str(), "rbe");
  struct stat st {};
  if (file && (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
    // A folder opens here but reads as an empty file: that is no command file.
    std::fclose(file);
    file = nullptr;
  }
  if (!file) {
    say("Cannot open: %s\n", options.commandFile.c_str());
    return 1;
  }

  ProcessSpec base;
  base.priority = options.idle ? Priority::Idle : Priority::Normal;
  base.hidden = options.hidden;
  if (options.tempGiven) {
    // TMPDIR too: Linux programs look there for their temporary folder.
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) base.envChanges.emplace_back(name, options.tempFolder);
  }

  std::string workDir;
  std::vector<Started> started;
  long long total = 0;
  bool anyFailed = false;
  int number = 0;
  Stopped stopped;
  std::string chunk;
  for (bool firstLine = true; !stopped.signal && readLine(file, chunk); firstLine = false) {
    if (firstLine) corv::platform::dropByteOrderMark(chunk);
    if (chunk.size() < 2) continue;
    if (chunk.back() == '\n') chunk.pop_back();
    if (chunk.find_first_not_of(" \t") == std::string::npos) continue;  // blanks only: nothing to start
    if (chunk[0] == '#') {
      workDir = chunk.substr(1);
      continue;
    }
    if (options.verbose) say("Running process: %s\n  Working dir: %s\n", chunk.c_str(), workDir.c_str());
    ProcessSpec launch = base;
    launch.workDir = workDir;
    launch.ownProcessGroup = true;  // stopped with all it started when corvrun is told to stop
    const auto result = corv::platform::spawnCommandLine(chunk, launch);
    if (!result.ok()) {
      say("%s\n%s\nCreateProcess failed (returned: %d, LastError: %d).\n", chunk.c_str(), workDir.c_str(), 0,
          result.error);
      std::fclose(file);
      // Commands already running are not left behind unawaited.
      if (options.wait) {
        for (const auto& s : started) corv::platform::waitProcess(s.pid);
      }
      return 1;
    }
    if (options.verbose) say("Process %d.  Process ID=%d\n", number, result.pid);
    if (options.serial) {
      const ExitStatus status = corv::platform::waitProcess(result.pid);
      if (options.verbose) say("Process %d returned: %d\n\n", number, status.shellCode());
      addToTotal(total, anyFailed, status);
      stopped.note(status, chunk);
    } else {
      started.push_back({number, result.pid, chunk});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ++number;
  }
  // A read error would pass for the end of the file: the commands after it
  // never ran.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) say("Cannot read: %s\n", options.commandFile.c_str());

  if (!options.serial) {
    if (!options.wait) return readFailed ? 1 : 0;
    std::vector<int> pids;
    for (const auto& s : started) pids.push_back(s.pid);
    const auto statuses = corv::platform::waitAll(pids);
    for (std::size_t i = 0; i < started.size(); ++i) {
      if (options.verbose) say("Process %d returned: %d\n", started[i].number, statuses[i].shellCode());
      addToTotal(total, anyFailed, statuses[i]);
      stopped.note(statuses[i], started[i].command);
    }
  }
  if (stopped.signal != 0) {
    say("corvrun: stopped by %s: %s\n", corv::platform::signalName(stopped.signal).c_str(), stopped.command.c_str());
    corv::platform::endBySignal(stopped.signal);
  }
  // Only 8 bits of an exit code reach the parent: a sum beyond them shows as
  // 255, so a failed command can never add up to a clean 0.
  if (readFailed) return 1;
  if (!anyFailed) return 0;
  return total > 255 ? 255 : static_cast<int>(total);
}
