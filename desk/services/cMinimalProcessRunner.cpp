/*
 * Starts command lines, either waiting for the end (RunProcess) or returning at once
 * (ShellAndReturn). Both go through start, which turns the runner's public fields into a launch
 * description, so those fields must be set before the call. Process ids from ShellAndReturn stay
 * in one set shared by the whole program until the process is found to have ended. That set has no
 * lock.
 */
#include "desk/services/cMinimalProcessRunner.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"
#include "platform/process.h"

namespace corv::desk {
namespace {

// Children started by ShellAndReturn that have not been reaped yet.
std::set<int>& shelledChildren() {
  static std::set<int> pids;
  return pids;
}

// Reaps the shelled children that have ended, so none lingers as a zombie.
void reapEndedChildren() {
  auto& pids = shelledChildren();
  for (auto it = pids.begin(); it != pids.end();) {
    // An ended child must leave the set, since the system may give its id to another process.
    // erase returns the next iterator; the old one is no longer valid.
    if (platform::pollProcess(*it)) it = pids.erase(it);
    else ++it;
  }
}

platform::SpawnResult start(const cMinimalProcessRunner& runner, const std::string& commandLine,
                            bool ownProcessGroup) {
  platform::ProcessSpec launch;
  launch.ownProcessGroup = ownProcessGroup;
  launch.workDir = runner.currentDirectory;
  launch.priority = runner.threadPriority == kIdlePriorityClass ? platform::Priority::Idle : platform::Priority::Normal;
  launch.hidden = !runner.showProcess;
  platform::SpawnResult started = platform::spawnCommandLine(commandLine, launch);
  // On Linux a process's main thread has the process id as its thread id, so one number serves for
  // both.
  if (started.ok())
    debugOutput("Create process success. ProcessID: " + std::to_string(started.pid) +
                ", ThreadID: " + std::to_string(started.pid));
  return started;
}

}  // namespace

std::int32_t cMinimalProcessRunner::RunProcess(const std::string& commandLine) {
  debugOutput("Running process: " + commandLine);
  // A program waited for is stopped with all it started when corvdesk is told to stop.
  const platform::SpawnResult started = start(*this, commandLine, true);
  // The return value alone is ambiguous: 2 may be errno ENOENT or the program's own exit code.
  // Callers tell them apart by this flag.
  startFailed = !started.ok();
  endedBySignal = 0;
  if (!started.ok()) {
    // A modifiable copy, because the translator may replace -1 in it; codeText is made afterwards
    // and shows the final value.
    std::int32_t code = started.error;
    const std::string description = cWin32ErrorTranslator().GetWin32ErrorDescription(code);
    const std::string codeText = std::to_string(code);
    app().dialogs().messageBox("Create Process failed, and returned code: 0\r\nLastDLLError: " + codeText + " :" +
                                   description + "\r\nGetLastError: " + codeText + " :" + description +
                                   "\r\n\r\n" + commandLine,
                               0, "");
    debugOutput("Error running process: ");
    return code;
  }
  IEventPump& pump = app().eventPump();
  pump.pump();
  pump.pump();
  // Event handlers can run inside this call, so application state may have changed by the time it
  // returns.
  const platform::ExitStatus status = platform::waitProcess(started.pid, [&pump] { pump.pump(); });
  const std::int32_t code = status.shellCode();
  // A nonzero status.error means there is no signal to report, so endedBySignal stays 0.
  if (!status.exited && status.error == 0) endedBySignal = status.signal;
  debugOutput("Shelled process: " + commandLine + " ended.  Exit code: " + std::to_string(code));
  return code;
}

std::int32_t cMinimalProcessRunner::ShellAndReturn(const std::string& commandLine) {
  // Children nobody asked about again are collected here, at the next start.
  reapEndedChildren();
  const platform::SpawnResult started = start(*this, commandLine, false);
  startFailed = !started.ok();
  if (!started.ok()) {
    std::int32_t code = started.error;
    const std::string message = "Create Process failed...Return code: 0\r\nLastDLLError: " + std::to_string(code) +
                                " (" + cWin32ErrorTranslator().GetWin32ErrorDescription(code) + ")";
    app().dialogs().messageBox(message, 0, "");
    debugOutput(message + "\r\ncmdLine = " + commandLine);
    // Not the error code, which as a positive number would look like a process id.
    return -1;
  }
  shelledChildren().insert(started.pid);
  return started.pid;
}

bool shelledProcessRunning(std::int32_t pid) {
  auto& pids = shelledChildren();
  const auto it = pids.find(pid);
  // Ids that were not started here, or were already reaped, count as not running and are not
  // polled.
  if (it == pids.end()) return false;
  if (!platform::pollProcess(pid)) return true;
  pids.erase(it);
  return false;
}

std::string cWin32ErrorTranslator::GetWin32ErrorDescription(std::int32_t& errorCode) const {
  // errno is read before other calls can change it.
  if (errorCode == -1) errorCode = errno;
  return vbTrim(std::strerror(errorCode));
}

}  // namespace corv::desk
