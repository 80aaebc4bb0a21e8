/*
 * Moves the real pointer and also sends mouse events straight to the widget under it. Every action
 * ends in sendMouse, which looks the widget up anew at the pointer's current place.
 */
#include "desk/services/gui/cMouseHelper.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "desk/services/deskapp.h"
#include "desk/services/picturehelpers.h"

namespace corv::desk {

namespace {

void sendMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPoint global = QCursor::pos();
  // Null when the pointer is over none of the program's widgets; the event is then dropped.
  QPointer<QWidget> target = QApplication::widgetAt(global);
  if (!target) return;
  const QPointF local = target->mapFromGlobal(QPointF(global));
  QMouseEvent event(type, local, QPointF(global), button, buttons, QGuiApplication::keyboardModifiers());
  QApplication::sendEvent(target, &event);
}

}  // namespace

void cMouseHelper::click(int button) {
  const Qt::MouseButton b = button == 2 ? Qt::RightButton : button == 4 ? Qt::MiddleButton : Qt::LeftButton;
  // The event's button state is the one after the change: held for the press, none for the
  // release. The release goes to whatever widget is under the pointer by then.
  sendMouse(QEvent::MouseButtonPress, b, b);
  sendMouse(QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void cMouseHelper::simulateMove() {
  QCursor::setPos(QCursor::pos());
  sendMouse(QEvent::MouseMove, Qt::NoButton, QGuiApplication::mouseButtons());
}

void cMouseHelper::shiftCursorPosition(int dx, int dy, int speed) {
  const QPoint p = QCursor::pos();
  if (speed <= 0) {
    QCursor::setPos(p.x() + dx, p.y() + dy);
    sendMouse(QEvent::MouseMove, Qt::NoButton, QGuiApplication::mouseButtons());
    return;
  }
  glideMouseTo(p.x() + dx, p.y() + dy, speed);
}

void cMouseHelper::glideMouseTo(int x, int y, int speed) {
  const QPoint start = QCursor::pos();
  // The path is fixed at the start, so moving the mouse by hand meanwhile doesn't change where the
  // glide ends.
  const auto path = glidePath({start.x(), start.y()}, {x, y});
  for (std::size_t i = 0; i < path.size(); ++i) {
    QCursor::setPos(path[i].x, path[i].y);
    // No wait or pump follows the last step; one move event is sent instead.
    if (i + 1 == path.size()) break;
    if (speed > 0) QThread::msleep(static_cast<unsigned long>(speed));
    app().eventPump().pump();
  }
  sendMouse(QEvent::MouseMove, Qt::NoButton, QGuiApplication::mouseButtons());
}

}  // namespace corv::desk
