// Starting programs and waiting for them.
//
// Programs are started with posix_spawn and an argument vector: no command
// interpreter ever sees the arguments, so blanks, quotes, $, &, ; and the
// like in them are plain data. A command line held as one string is split
// first (platform/cmdline.h); spawnCommandLine does both.
//
//   ProcessSpec launch;
//   launch.argv = {"/usr/bin/corvweave", "-o", out, script};
//   launch.workDir = scriptFolder;
//   launch.priority = Priority::Idle;
//   SpawnResult started = spawnProcess(launch);
//   if (!started.ok()) report(started.errorText());
//   ExitStatus status = waitProcess(started.pid, [&] { app.processEvents(); });
//
// Every started process must be waited for (waitProcess, waitAll, or
// pollProcess until it reports the end), or it stays a zombie until the
// caller ends. The caller must not ignore SIGCHLD.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corv::platform {

enum class Priority {
  Normal,  // the caller's own priority
  Idle,    // nice 19, and the SCHED_IDLE policy where the system allows it
};

struct ProcessSpec {
  // argv[0] is the program. A name without '/' is looked up in the caller's
  // PATH; a relative path with '/' is taken from the caller's working folder
  // (not from workDir).
  std::vector<std::string> argv;
  // Working folder of the child; empty: the caller's working folder.
  std::string workDir;
  Priority priority = Priority::Normal;
  // Hidden console window on Windows. Linux programs have none; kept so that
  // callers can say what they mean, it changes nothing.
  bool hidden = false;
  // The child's standard output and standard error go to /dev/null (for
  // programs that are only asked a question through their exit code).
  bool discardOutput = false;
  // The child's standard output and standard error both go into one pipe
  // whose reading end the caller gets (SpawnResult::outputFd), and its
  // standard input reads /dev/null (nobody types into it). Takes precedence
  // over discardOutput.
  bool captureOutput = false;
  // Changes to the caller's environment for the child, applied in order:
  // a value sets the variable, std::nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> envChanges;
  // The child leads a process group of its own, so that everything it starts
  // can be stopped together (stopProcessGroup). Such children are remembered
  // until they are reaped, for stopStartedGroups.
  bool ownProcessGroup = false;
  // Descriptors of the caller (close-on-exec ones too) that the child keeps
  // under the same numbers, and passes on to what it starts: a lock held
  // through one of them is held until every process holding it has ended.
  std::vector<int> inheritFds;
};

struct SpawnResult {
  int pid = -1;    // the child's process id when it started
  int error = 0;   // errno when it did not start: ENOENT no such program or folder,
                   // EACCES not executable, ENOEXEC not a program, ENOTDIR, ...
  // With captureOutput: the pipe's reading end, non-blocking and close-on-exec;
  // the caller reads it (readAvailable) and closes it. -1 otherwise.
  int outputFd = -1;
  bool ok() const { return pid > 0; }
  // A short description of the failure ("No such file or directory"); empty when started.
  std::string errorText() const;
};

// Starts the program. The child inherits the caller's open descriptors that
// are not close-on-exec, an empty signal mask and default SIGPIPE and SIGCHLD
// handling. A program that cannot be executed (missing, not executable, bad
// working folder) is reported through SpawnResult::error; no child is left.
SpawnResult spawnProcess(const ProcessSpec& launch);

// Splits commandLine by the Microsoft C runtime rules (splitCommandLine) and
// starts it with the rest of launch (whose argv is replaced). A blank line
// fails with EINVAL.
SpawnResult spawnCommandLine(const std::string& commandLine, ProcessSpec launch = {});

struct ExitStatus {
  bool exited = false;  // ended through exit(); false: ended by a signal (or error)
  int code = 0;         // exit code as a parent sees it (0..255) when exited
  int signal = 0;       // the signal that ended it, when not exited
  int error = 0;        // errno when the wait itself failed (ECHILD: not our child)
  bool succeeded() const { return exited && code == 0; }
  // The code a shell would report: the exit code, 128 + the signal when it was
  // killed, 255 when the wait failed.
  int shellCode() const;
};

// Called while waiting so that a window stays responsive (process its events).
using WaitPump = std::function<void()>;
inline constexpr std::chrono::milliseconds kPumpInterval{100};

// Waits until the child ends and reaps it. Without a pump it blocks; with one
// it calls pump() at least once and then about every `interval` until the
// child has ended (the wait returns as soon as it ends).
ExitStatus waitProcess(int pid, const WaitPump& pump = {}, std::chrono::milliseconds interval = kPumpInterval);

// The child's status when it has ended (and reaps it), std::nullopt while it runs.
std::optional<ExitStatus> pollProcess(int pid);

// Waits until every child has ended; statuses in the order of pids. Any number
// of children. The pump is called as in waitProcess.
std::vector<ExitStatus> waitAll(std::span<const int> pids, const WaitPump& pump = {},
                                std::chrono::milliseconds interval = kPumpInterval);

// What a non-blocking read of a captured output gave: the bytes there were,
// and whether the writing ends are all closed (every program that held the
// pipe has ended or closed it).
struct OutputChunk {
  std::string bytes;
  bool ended = false;
};
// Reads what is waiting in fd (at most maxBytes) without blocking.
OutputChunk readAvailable(int fd, std::size_t maxBytes = 65536);

// Sends sig to the process group led by pid (a child started with
// ownProcessGroup). Returns false when there is no such group any more.
bool stopProcessGroup(int pid, int sig = SIGTERM);

// Sends sig to pid, to everything it started (its children, their children,
// ...) and to the process groups they lead or belong to: the whole tree, also
// the parts that put themselves into groups of their own. Read from /proc at
// the moment of the call, so it must come while the tree still hangs together
// (before its inner programs end and leave their children to init).
void stopProcessTree(int pid, int sig);

// Sends sig to the process group of every child started with ownProcessGroup
// that has not been reaped yet. Safe to call from a signal handler.
void stopStartedGroups(int sig = SIGTERM);

// The end of a program that was told to stop: sends SIGTERM to the process
// group of every child started with ownProcessGroup (also of those started
// while this runs, and of one whose start was underway: it waits until such a
// start has noted its child), waits up to `grace` until each of them has
// ended, and sends SIGKILL to each child still running then, with its whole
// tree (as stopProcessTree) and its group. The children are not reaped, so a
// thread waiting for one of them still gets its status.
// Not for a signal handler (it sleeps): call it from a thread.
void stopStartedGroupsAndWait(std::chrono::milliseconds grace);

// For the end of a program that was told to stop, called by the thread that
// ends it before it stops the children: from then on a thread that would start
// a child (spawnProcess), or whose waited-for child has ended (waitProcess,
// waitAll, pollProcess), goes no further, so the program does nothing more
// once what it started has ended.
void holdWaitersForTheEnd();

// The short name of a signal ("SIGINT", "SIGTERM", ...; "signal 40" for one
// without a name here), for the texts that say how a program ended.
std::string signalName(int sig);

// True for the signals that stop a program from outside (a user's or the
// system's kill, a hang-up, an interrupt): SIGKILL, SIGTERM, SIGINT, SIGHUP
// and SIGQUIT. A program that crashes (SIGSEGV, SIGABRT, ...) fails by itself.
bool isStopSignal(int sig);

// Ends this program by sig, as the signal itself would have ended it, so that
// whoever waits for it sees it ended by that signal (no core file is
// written). A signal the program stops on through removeUnfinishedOnInterrupt
// takes that way (its children stopped, its unfinished files removed); any
// other takes its default action. For a program passing on how a program it
// waited for ended.
[[noreturn]] void endBySignal(int sig);

}  // namespace corv::platform
