/*
 * Runs the power-off command and turns each way it can fail into a text: no words, not started, or
 * ended without success.
 */
#include "platform/shutdown.h"

#include <cstdlib>

#include "platform/cmdline.h"
#include "platform/process.h"

namespace corv::platform {

std::vector<std::string> shutdownCommand() {
  if (const char* custom = std::getenv("CORV_SHUTDOWN_CMD")) return splitCommandLine(custom);
  return {"systemctl", "poweroff"};
}

ShutdownResult requestShutdown() {
  ShutdownResult result;
  ProcessSpec launch;
  launch.argv = shutdownCommand();
  if (launch.argv.empty()) {
    result.errorText = "CORV_SHUTDOWN_CMD holds no command";
    return result;
  }
  const SpawnResult started = spawnProcess(launch);
  if (!started.ok()) {
    result.errorText = launch.argv.front() + ": " + started.errorText();
    return result;
  }
  // Without a pump this blocks the calling thread until the command has ended.
  const ExitStatus status = waitProcess(started.pid);
  if (!status.succeeded()) {
    // A command killed by signal 15 is reported here as code 143.
    result.errorText = launch.argv.front() + " ended with code " + std::to_string(status.shellCode());
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace corv::platform
