// The shutdown countdown: a small window that stays on top without taking the
// focus, counts down once a second and switches the machine off at 0, unless
// Cancel was pressed. corvdesk goes on working meanwhile.
#pragma once

#include <QDialog>

#include "desk/workflow/cShutdown.h"

class QLabel;
class QPushButton;
class QTimer;

namespace corv::desk {

class frmShutdown : public QDialog {
  Q_OBJECT

 public:
  explicit frmShutdown(QWidget* parent = nullptr);

  // Seconds to count down (10 after creation); set before shutdownWindows.
  int delay() const { return countdown_.delay; }
  void setDelay(int seconds) { countdown_.delay = seconds; }
  // Shows the window (not modal), ticks once at once and starts the timer.
  void shutdownWindows();

  QLabel* lblMessage = nullptr;
  QPushButton* cmdCancel = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  // Escape does not close it: Cancel is the only way to stop the countdown.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void tick();

  cShutdownCountdown countdown_;
};

}  // namespace corv::desk
