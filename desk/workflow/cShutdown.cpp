/*
 * Counts down by timer ticks and, when the time is used up, asks the platform to power off and
 * then ends the program through a replaceable function.
 */
#include "desk/workflow/cShutdown.h"

#include <cstdlib>

#include "desk/services/deskapp.h"
#include "platform/shutdown.h"

namespace corv::desk {

namespace {

std::function<void()>& programEnd() {
  static std::function<void()> end;
  return end;
}

}  // namespace

bool cShutdownCountdown::tick() {
  if (cancelled_ || over_) return false;
  delay -= intervalMilliseconds / 1000;
  message_ = "The computer will shut down in " + std::to_string(delay) + " seconds..." + "\r\n" +
             "Press cancel to abort shutdown";
  if (delay > 0) return false;
  // Set before the request, so a refused shutdown is not asked for again by later ticks.
  over_ = true;
  cShutdown().ExitWindows();
  return true;
}

bool cShutdown::ExitWindows() {
  const platform::ShutdownResult result = platform::requestShutdown();
  if (!result.ok) {
    debugOutput("Could not shutdown system!" + (result.errorText.empty() ? std::string() : " " + result.errorText));
    return false;
  }
  debugOutput("Shutdown requested; ending");
  if (programEnd()) {
    programEnd()();
    return true;
  }
  // _Exit runs no destructors or exit handlers, so the folders have to be removed explicitly
  // first.
  removeAllPrivateTemporaryFolders();
  std::_Exit(0);
}

void setProgramEndAfterShutdown(std::function<void()> end) { programEnd() = std::move(end); }

}  // namespace corv::desk
