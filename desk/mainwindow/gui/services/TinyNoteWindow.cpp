/*
 * Creates a parentless tooltip-like label, places it by the pointer and counts its life down in
 * timer steps until it closes.
 */
#include "desk/mainwindow/gui/services/TinyNoteWindow.h"

#include <QCursor>
#include <QTimer>
#include <QToolTip>

#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

TinyNoteWindow::TinyNoteWindow(const std::string& text)
    : QLabel(gui::displayText(text), nullptr,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("frmTimedTinyMessage");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Closing frees the note, so the pointer from showNote() is good only until then.
  setAttribute(Qt::WA_DeleteOnClose);
  setPalette(QToolTip::palette());
  setAutoFillBackground(true);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setMargin(4);
  timer_ = new QTimer(this);
  timer_->setInterval(500);
  connect(timer_, &QTimer::timeout, this, &TinyNoteWindow::step);
}

TinyNoteWindow* TinyNoteWindow::showNote(const std::string& text) {
  auto* note = new TinyNoteWindow(text);
  note->adjustSize();
  const QPoint p = QCursor::pos();
  // The extra tenth leaves a gap: a note 100 pixels wide with the pointer at x 500 starts at 390
  // and ends 10 pixels short of it.
  note->move(p.x() - static_cast<int>(1.1 * note->width()), p.y() - static_cast<int>(1.1 * note->height()));
  note->millisecondsToLive_ = 2000;
  note->show();
  note->timer_->start();
  return note;
}

void TinyNoteWindow::step() {
  // With 2000 ms and steps of 500, the fourth step closes the note.
  millisecondsToLive_ -= timer_->interval();
  if (millisecondsToLive_ <= 0) {
    timer_->stop();
    close();
  }
}

void TinyNoteWindow::mousePressEvent(QMouseEvent*) { close(); }

}  // namespace corv::desk
