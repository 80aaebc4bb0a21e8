// Moving and clicking the mouse pointer by program: a click of a button at
// the pointer (pressed and released on the widget under it), a shift of the
// pointer at once or gliding, a glide to a screen position, and a mouse move
// on the spot so that the widget under the pointer redraws what follows it.
#pragma once

#include <QPoint>

namespace corv::desk {

class cMouseHelper {
 public:
  // Presses and releases a button at the pointer: 1 left, 2 right, 4 middle
  // (any other value the left one).
  void click(int button);
  // Moves the pointer by (dx, dy): at once when speed <= 0, else gliding.
  void shiftCursorPosition(int dx, int dy, int speed);
  // A mouse move on the spot for the widget under the pointer.
  void simulateMove();
  // Glides the pointer to (x, y) on the screen, waiting speed milliseconds at
  // every step and letting pending window events run.
  void glideMouseTo(int x, int y, int speed);
};

}  // namespace corv::desk
