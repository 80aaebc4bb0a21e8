// The main window sees every key first: this application event filter turns
// the keys of the shortcut table (stepshortcuts.h) into clicks of the step's
// buttons and hands the Control Points step its keys. Keys typed into an
// editable text box are left to the box, so typing a letter never starts a
// command; keys in other windows (dialogs, the tips window) are left alone.
#pragma once

#include <QObject>

#include "desk/mainwindow/stepshortcuts.h"

class QKeyEvent;
class QWidget;

namespace corv::desk {

class MainWindow;

class StepKeyFilter : public QObject {
  Q_OBJECT

 public:
  explicit StepKeyFilter(MainWindow* window);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // A widget the user types text into (a line edit, text box, editable combo
  // box or spin box that is not read-only).
  static bool isEditableText(const QWidget* widget);
  static StepKeyPress toStepKey(const QKeyEvent* event);

 private:
  MainWindow* window_;
};

}  // namespace corv::desk
