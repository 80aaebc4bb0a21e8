// Starting the programs corvdesk runs: the suite's own and the outside ones.
// A command line is split by the one command-line splitter (platform/cmdline.h)
// and started with an argument vector; no shell ever sees it.
//
//   cMinimalProcessRunner runner;
//   runner.threadPriority = settings().threadPriority;
//   runner.currentDirectory = folder;
//   const int code = runner.RunProcess(quoteString(program) + " " + arguments);
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

// Process creation classes of threadPriority.
inline constexpr std::int32_t kNormalPriorityClass = 32;
inline constexpr std::int32_t kIdlePriorityClass = 64;

class cMinimalProcessRunner {
 public:
  // 64: the process runs at idle priority (nice 19, SCHED_IDLE where allowed);
  // anything else: normal.
  std::int32_t threadPriority = kNormalPriorityClass;
  // False: no window wanted (Linux programs open none by themselves).
  bool showProcess = true;
  // Working folder of the new process; empty: corvdesk's current folder.
  std::string currentDirectory;
  // Set by RunProcess and ShellAndReturn: true when the last command line
  // could not be started (and the failure was reported).
  bool startFailed = false;
  // Set by RunProcess: the signal that ended the process, 0 when it exited
  // (its exit code alone cannot tell: a program may exit with 128 + n).
  int endedBySignal = 0;

  // Starts the command line and waits for it, letting the window system's
  // events run (the owner's event pump) about ten times a second. The exit code
  // (128 + the signal for a process ended by a signal), or the system error
  // code (errno) when it could not be started, after a message box.
  std::int32_t RunProcess(const std::string& commandLine);

  // Starts the command line and returns its process id at once; -1 when it
  // could not be started, after a message box. The process is reaped once it
  // has ended: ask shelledProcessRunning whether it still runs.
  std::int32_t ShellAndReturn(const std::string& commandLine);
};

// True while a process started by ShellAndReturn runs; reaps it when it has ended.
bool shelledProcessRunning(std::int32_t pid);

class cWin32ErrorTranslator {
 public:
  // The system's text for an error code (errno); -1 is first replaced by the
  // calling thread's last error, which is written back.
  std::string GetWin32ErrorDescription(std::int32_t& errorCode) const;
};

}  // namespace corv::desk
