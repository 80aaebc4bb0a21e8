/*
 * Keeps ordinary windows inside the free area of their screen and opens windows with long bodies
 * at full size. An application-wide event filter hands each shown or resized window to
 * keepWithinScreen, which gets its target rectangle from fitFrameInto. openWhole may ask for more
 * than the screen has; its resizes pass through that same filter, once installed, and are cut back
 * there. ScrollingBody then scrolls what no longer fits.
 */
#include "desk/services/gui/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace corv::desk {
namespace {

// Normal windows and dialogs; pop-ups, tool tips and menus place themselves.
bool isFittedWindow(const QWidget* w) {
  if (!w || !w->isWindow()) return false;
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
  return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

class ScreenKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // keepWithinScreen resizes the window from inside this handler, which can deliver another
    // Resize here at once; fitting_ stops that recursion.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && watched->isWidgetType() && !fitting_) {
      auto* w = static_cast<QWidget*>(watched);
      if (isFittedWindow(w)) {
        fitting_ = true;
        keepWithinScreen(w);
        fitting_ = false;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool fitting_ = false;
};

}  // namespace

QRect fitFrameInto(const QRect& frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  // Shrinking comes first, so pulling one edge in cannot push the opposite one out. In an area of
  // 1920x1040 at 0,0, a frame of 800x1200 at 1800,100 becomes 800x1040 and ends at 1120,0.
  QRect r(frame.topLeft(), frame.size().boundedTo(area.size()));
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

void keepWithinScreen(QWidget* window) {
  if (!isFittedWindow(window)) return;
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The decorations (known once the window is shown) count with the window.
  const QRect frame = window->frameGeometry();
  const QSize decorations = frame.size() - window->size();
  const QRect fitted = fitFrameInto(frame, area);
  if (fitted == frame) return;
  // resize() takes the size without decorations, so they are subtracted: a frame cut to 1040 high
  // with 39 of decorations leaves 1001. The minimum size wins over the area. move() below places
  // the frame's corner and needs no such correction.
  if (fitted.size() != frame.size()) window->resize((fitted.size() - decorations).expandedTo(window->minimumSize()));
  if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}

ScrollingBody::ScrollingBody(QWidget* body, QWidget* parent) : QScrollArea(parent) {
  setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollingBody")
                                             : body->objectName() + QStringLiteral("_scroll"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // setWidget takes ownership of the body, installs this area as its event filter, which feeds
  // eventFilter below, and turns on the body's background filling. Switching that off therefore
  // has to come afterwards.
  setWidget(body);
  // The body keeps the window's background.
  viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
}

// QScrollArea limits its own hint to a size based on the font, so the body's hint is used instead,
// plus the frame on both sides.
QSize ScrollingBody::sizeHint() const {
  const QWidget* body = widget();
  if (!body) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  return body->sizeHint().expandedTo(body->minimumSizeHint()) + QSize(frame, frame);
}

bool ScrollingBody::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

namespace {

QSize wholeSize(const QWidget* window, QSize atLeast) {
  return window->sizeHint().expandedTo(window->minimumSizeHint()).expandedTo(atLeast);
}

// Sizes its window once more just after it first shows, when the controls
// have the sizes they show at (wrapped texts take theirs as they show).
class WholeOnShow : public QObject {
 public:
  WholeOnShow(QSize atLeast, QWidget* window) : QObject(window), atLeast_(atLeast) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) {
      auto* window = static_cast<QWidget*>(watched);
      // Removing the filter makes this happen for the first show only.
      window->removeEventFilter(this);
      const QSize atLeast = atLeast_;
      // The zero timer runs once control is back in the event loop. The window as context cancels
      // it if the window is destroyed first, and atLeast is copied because this object may be gone
      // by then.
      QTimer::singleShot(0, window, [window, atLeast] {
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
          window->resize(wholeSize(window, atLeast));
      });
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QSize atLeast_;
};

}  // namespace

void openWhole(QWidget* window, QSize atLeast) {
  window->resize(wholeSize(window, atLeast));
  window->installEventFilter(new WholeOnShow(atLeast, window));
}

void keepWindowsOnScreen() {
  static ScreenKeeper* keeper = nullptr;
  // Without an application nothing is recorded, so a later call can still install the filter.
  if (keeper || !qApp) return;
  keeper = new ScreenKeeper(qApp);
  qApp->installEventFilter(keeper);
}

}  // namespace corv::desk
