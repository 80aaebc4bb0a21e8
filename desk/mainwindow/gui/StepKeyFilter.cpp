/*
 * Filters key events for the main window and either passes them to the Control Points page or
 * turns them into button clicks. eventFilter first drops events that are not keys, belong to
 * another window or have moved on from the focused control, then leaves editable text alone. What
 * remains goes to handleKey on tab 2; on other tabs toStepKey normalizes it, stepButtonForKey
 * looks up a button name and that button is clicked. Returning true consumes the key, while false
 * lets it travel on as usual.
 */
#include "desk/mainwindow/gui/StepKeyFilter.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/StepPage.h"

namespace corv::desk {

StepKeyFilter::StepKeyFilter(MainWindow* window) : QObject(window), window_(window) {}

// A read-only box counts as not editable, so shortcuts still work while it has the focus. Null
// gives false, which covers a window without a focused control.
bool StepKeyFilter::isEditableText(const QWidget* w) {
  if (!w) return false;
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
  return false;
}

StepKeyPress StepKeyFilter::toStepKey(const QKeyEvent* e) {
  StepKeyPress p;
  const Qt::KeyboardModifiers m = e->modifiers();
  p.shift = m.testFlag(Qt::ShiftModifier);
  p.ctrl = m.testFlag(Qt::ControlModifier);
  p.alt = m.testFlag(Qt::AltModifier);
  const int k = e->key();
  // Qt's letter codes are consecutive, so Key_C minus Key_A is 2 and gives 'C'. The letter is
  // upper case with or without Shift, which is carried in p.shift.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    p.key = StepKey::Letter;
    p.letter = static_cast<char>('A' + (k - Qt::Key_A));
    return p;
  }
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: p.key = StepKey::Enter; break;
    case Qt::Key_Menu: p.key = StepKey::ContextMenu; break;
    case Qt::Key_Escape: p.key = StepKey::Escape; break;
    case Qt::Key_Left: p.key = StepKey::Left; break;
    case Qt::Key_Up: p.key = StepKey::Up; break;
    case Qt::Key_Right: p.key = StepKey::Right; break;
    case Qt::Key_Down: p.key = StepKey::Down; break;
    case Qt::Key_Equal:
    case Qt::Key_Plus: p.key = StepKey::PlusEquals; break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: p.key = StepKey::Minus; break;
    case Qt::Key_Slash: p.key = StepKey::Slash; break;
    // Qt reports a shifted character under its own key code, so "?" is folded back to Slash with
    // shift set; the braces below go the same way to their brackets.
    case Qt::Key_Question:
      p.key = StepKey::Slash;
      p.shift = true;
      break;
    case Qt::Key_BracketLeft: p.key = StepKey::BracketLeft; break;
    case Qt::Key_BraceLeft:
      p.key = StepKey::BracketLeft;
      p.shift = true;
      break;
    case Qt::Key_BracketRight: p.key = StepKey::BracketRight; break;
    case Qt::Key_BraceRight:
      p.key = StepKey::BracketRight;
      p.shift = true;
      break;
    default: p.key = StepKey::Other; break;
  }
  return p;
}

bool StepKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // Objects that are not widgets, such as the native window's QWindow, can receive the same key
  // first; they are passed over here.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window_) return false;
  // A key is looked at where it is first delivered (the focused control, or
  // the window when nothing in it has the focus), not again as it travels up
  // to the parents.
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->window() == window_) {
    if (watched != focus) return false;
  } else if (watched != window_) {
    return false;
  }
  if (isEditableText(focus)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const int tab = window_->currentTab();
  // The Control Points page gets releases as well as presses. The other tabs act on the press
  // alone, or one keystroke would click twice.
  if (tab == 2) return window_->controlPointsPage()->handleKey(key);
  if (type != QEvent::KeyPress) return false;
  const auto name = stepButtonForKey(tab, toStepKey(key));
  if (!name) return false;
  auto* button = qobject_cast<QAbstractButton*>(window_->control(QString::fromStdString(*name)));
  // The key reaches the button's handler also while the button is hidden
  // (the Create tab's "Show/Edit Script" with the internal preview viewer).
  if (!button || !button->isEnabled()) return false;
  button->click();
  return true;
}

}  // namespace corv::desk
