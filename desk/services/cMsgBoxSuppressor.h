// Scope guard: while it lives, guardedMsgBox writes to the debug log instead of
// showing a message box.
#pragma once

#include "desk/services/cEnvironment.h"

namespace corv::desk {

class cMsgBoxSuppressor {
 public:
  cMsgBoxSuppressor();  // guards app().environment()
  explicit cMsgBoxSuppressor(cEnvironment& environment)
      : environment_(environment), previous_(environment.showDialogs()) {
    environment_.setShowDialogs(false);
  }
  ~cMsgBoxSuppressor() { environment_.setShowDialogs(previous_); }
  cMsgBoxSuppressor(const cMsgBoxSuppressor&) = delete;
  cMsgBoxSuppressor& operator=(const cMsgBoxSuppressor&) = delete;

 private:
  cEnvironment& environment_;
  bool previous_;
};

}  // namespace corv::desk
