// Switching the machine off when the work is done: the countdown that the
// shutdown window runs (one tick a second, Cancel stops it), and the request
// itself.
#pragma once

#include <functional>
#include <string>

namespace corv::desk {

class cShutdownCountdown {
 public:
  int delay = 10;                   // seconds left
  int intervalMilliseconds = 1000;  // the timer's interval

  // One timer tick: one interval less, and the message says how many seconds
  // are left. At 0 or below the machine is switched off (cShutdown) and the
  // result is true: the countdown is over and its window closes. Does nothing
  // (false) once cancelled or over.
  bool tick();
  // Stops the countdown for good: no later tick switches anything off.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  bool over() const { return over_; }
  // "The computer will shut down in <delay> seconds..." + CR LF + "Press cancel to abort shutdown".
  const std::string& message() const { return message_; }

 private:
  bool cancelled_ = false;
  bool over_ = false;
  std::string message_;
};

class cShutdown {
 public:
  // Asks for a normal power-off (platform/shutdown.h: CORV_SHUTDOWN_CMD when
  // set). When the request was accepted corvdesk ends at once, with no
  // question about saving and no clean-up of the project's files; otherwise
  // the log gets "Could not shutdown system!" and corvdesk goes on (false).
  bool ExitWindows();
};

// How corvdesk ends after an accepted shutdown request; by default the private
// temporary folders are removed and the process ends with exit code 0. Tests
// put a recorder in its place. An empty function restores the default.
void setProgramEndAfterShutdown(std::function<void()> end);

}  // namespace corv::desk
