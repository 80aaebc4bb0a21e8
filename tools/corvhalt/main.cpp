// corvhalt: switches the machine off at the end of a processing batch file
// (a normal power-off request; CORV_SHUTDOWN_CMD replaces the command).
//
//   corvhalt
//
// It takes no arguments: given any (even --help), it prints its usage line
// and ends with exit code 2 without asking for anything, so that a mistyped
// call never powers the machine off.
// Exit code 0 when the request was made, 1 when it failed (the reason on
// standard error).
#include <cstdio>

#include "platform/shutdown.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: corvhalt (no arguments: switches the machine off)\n");
    return 2;
  }
  const corv::platform::ShutdownResult result = corv::platform::requestShutdown();
  if (!result.ok) {
    std::fprintf(stderr, "corvhalt: could not shut the machine down: %s\n", result.errorText.c_str());
    return 1;
  }
  return 0;
}
