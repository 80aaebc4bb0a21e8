// Every window within the screen it opens on: a window larger than the
// screen's free area is made smaller, and one reaching past its edges is
// moved back, so that its title bar and its buttons stay within reach.
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

namespace corv::desk {

// The frame (window with its decorations) moved and, when it is larger than
// the area, shrunk, to lie within the area; unchanged when it does already.
QRect fitFrameInto(const QRect& frame, const QRect& area);

// Fits a top-level window into the free area of its screen (its size no
// smaller than its minimum size). Does nothing to a maximized, full-screen
// or minimized window, or to any other widget.
void keepWithinScreen(QWidget* window);

// Does that for every window of the application whenever one is shown or
// resized. Installed once (further calls do nothing).
void keepWindowsOnScreen();

}  // namespace corv::desk
