// Scope guard: the wait cursor for its lifetime. Guards do not count: the first
// one to end (or to restore) brings the normal pointer back.
#pragma once

#include "desk/services/interfaces.h"

namespace corv::desk {

class cHourGlass {
 public:
  cHourGlass();  // uses app().pointer()
  explicit cHourGlass(IPointer& pointer) : pointer_(pointer) { pointer_.setWaitCursor(true); }
  ~cHourGlass() { pointer_.setWaitCursor(false); }
  cHourGlass(const cHourGlass&) = delete;
  cHourGlass& operator=(const cHourGlass&) = delete;

  void restore() { pointer_.setWaitCursor(false); }

 private:
  IPointer& pointer_;
};

}  // namespace corv::desk
