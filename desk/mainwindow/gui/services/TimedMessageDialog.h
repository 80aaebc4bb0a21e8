// frmTimedMessage: a modal question that answers itself with its default
// when the countdown runs out (so unattended runs never stall), with "More
// Time". The countdown follows the owner object's clock, so tests can move it.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "desk/mainwindow/timedquestion.h"
#include "desk/services/interfaces.h"

class QLabel;
class QPushButton;
class QTimer;

namespace corv::desk {

class TimedMessageDialog : public QDialog {
  Q_OBJECT

 public:
  TimedMessageDialog(const std::string& message, int style, int defaultAnswer, int seconds,
                     const TimedQuestionLook& look = {}, QWidget* parent = nullptr);

  int answer() const { return question_.answer(); }
  int duration() const { return question_.duration(); }
  QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  QPushButton* moreTimeButton() const { return moreTime_; }
  QString countdownText() const;

 protected:
  void reject() override;  // Esc: the default answer
  void resizeEvent(QResizeEvent* event) override;

 private:
  void poll();
  void refresh();
  cTimedQuestion question_;
  std::uint32_t lastTick_;
  QLabel* message_;
  QLabel* countdown_;
  std::array<QPushButton*, 3> buttons_{};
  QPushButton* moreTime_;
  QTimer* timer_;
};

}  // namespace corv::desk
