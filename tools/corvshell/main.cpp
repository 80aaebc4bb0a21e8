// corvshell: runs a blender with its own arguments and ends when it ends.
//
//   corvshell program [arguments...]
//
// The arguments reach the program unchanged (an argument vector, no shell).
// Exit code: the program's own, 128 + the signal when it was killed, 1 when it
// could not be started. Told to stop (SIGTERM, SIGINT, SIGHUP), it stops the
// program with everything it started and ends by the same signal.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // Before any thread: told to stop, corvshell stops the program and what it started.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvshell program [arguments...]\n");
    return 1;
  }
  corv::platform::ProcessSpec launch;
  launch.argv.assign(argv + 1, argv + argc);
  launch.ownProcessGroup = true;
  const corv::platform::SpawnResult started = corv::platform::spawnProcess(launch);
  if (!started.ok()) {
    std::fprintf(stderr, "corvshell: cannot start %s: %s\n", argv[1], started.errorText().c_str());
    return 1;
  }
  return corv::platform::waitProcess(started.pid).shellCode();
}
