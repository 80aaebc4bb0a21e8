// Powering the machine off.
//
// The request is the normal one a user makes (`systemctl poweroff`): running
// programs are told to end and nothing is forced. When the environment
// variable CORV_SHUTDOWN_CMD is set, its value is the command instead, split
// by the command-line rules of platform/cmdline.h and started without a
// command interpreter; tests always set it to a recorder.
#pragma once

#include <string>
#include <vector>

namespace corv::platform {

// The command that requestShutdown runs. Empty when CORV_SHUTDOWN_CMD is set
// but holds no words: then nothing is run (an empty setting never falls back
// to the real power-off).
std::vector<std::string> shutdownCommand();

struct ShutdownResult {
  bool ok = false;        // the command started and ended with exit code 0
  std::string errorText;  // why not, when !ok
};

// Runs the shutdown command and waits for it (it only queues the power-off).
ShutdownResult requestShutdown();

}  // namespace corv::platform
