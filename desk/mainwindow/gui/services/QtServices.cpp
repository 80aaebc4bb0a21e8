/*
 * Implements the small service interfaces on top of Qt's global event, keyboard, cursor and window
 * functions. installQtServices() makes one object of each kind and hands it to the owner as a
 * shared pointer.
 */
#include "desk/mainwindow/gui/services/QtServices.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

#include "desk/mainwindow/gui/services/QtDialogs.h"
#include "desk/mainwindow/gui/services/SimpleMessageWindow.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

void QtEventPump::pump() {
  // Posted events are delivered first; the second call then handles pending events for at most
  // about 20 ms.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

KeyModifiers QtKeyState::modifiers() {
  // Asks for the keys' state now, not as of the last event handled, which may be old during long
  // work.
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  return KeyModifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier)};
}

ScreenPoint QtPointer::position() {
  const QPoint p = QCursor::pos();
  return ScreenPoint{p.x(), p.y()};
}

void QtPointer::setWaitCursor(bool on) {
  if (on) {
    // Only the steps from 0 to 1 and from 1 to 0 touch the cursor; a surplus "off" is ignored.
    if (depth_++ == 0) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (depth_ > 0) {
    if (--depth_ == 0) QGuiApplication::restoreOverrideCursor();
  }
}

QtStatusWindow::QtStatusWindow() = default;

// The window has no parent to delete it; if it is already gone the pointer is null.
QtStatusWindow::~QtStatusWindow() { delete window_.data(); }

SimpleMessageWindow* QtStatusWindow::window() const { return window_.data(); }

void QtStatusWindow::showMessage(const std::string& text) {
  if (!window_) window_ = new SimpleMessageWindow(nullptr);
  window_->showMessage(text);
}

void QtStatusWindow::hideMessage() {
  if (!window_) return;
  window_->hide();
  for (int i = 0; i < 9; ++i) QCoreApplication::processEvents();
}

void installQtServices(DeskApp& owner, QWidget* parent) {
  owner.setDialogs(std::make_shared<QtDialogs>(parent));
  owner.setEventPump(std::make_shared<QtEventPump>());
  owner.setKeyState(std::make_shared<QtKeyState>());
  owner.setPointer(std::make_shared<QtPointer>());
  owner.setStatusWindow(std::make_shared<QtStatusWindow>());
}

}  // namespace corv::desk
