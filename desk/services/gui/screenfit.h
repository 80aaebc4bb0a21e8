// Every window within the screen it opens on: a window larger than the
// screen's free area is made smaller, and one reaching past its edges is
// moved back, so that its title bar and its buttons stay within reach.
#pragma once

#include <QObject>
#include <QRect>
#include <QScrollArea>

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

// The body of a window or page (all of it but the buttons that close it):
// shown whole wherever there is room for it, and scrolled where there is not.
// A window whose body would not fit a small screen is then made smaller
// rather than reaching past the screen, and its buttons stay within reach.
class ScrollingBody : public QScrollArea {
 public:
  explicit ScrollingBody(QWidget* body, QWidget* parent = nullptr);
  // The body's own size: a window opens large enough to show it whole.
  QSize sizeHint() const override;

 protected:
  // A body whose size changes (controls shown, hidden or grown) tells the
  // window's layout.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Gives a window with a scrolling body the size that shows all of it (at
// least atLeast): left to itself a window opens at most two thirds of the
// screen. On a screen too small for it the window is made smaller again as
// it shows (keepWithinScreen).
void openWhole(QWidget* window, QSize atLeast = {});

}  // namespace corv::desk
