// The timed question's logic (frmTimedMessage): its buttons for a dialog
// style, the button that has the focus, the countdown that answers with the
// default when it runs out, "More Time", and Esc (the default answer).
#pragma once

#include <array>
#include <string>

namespace corv::desk {

struct TimedButton {
  std::string caption;  // with "&" marking the access key
  int answer = 0;
  bool visible = false;
};

class cTimedQuestion {
 public:
  // Sets up the buttons for the style and runs the first timer step, so the
  // countdown starts one second down.
  cTimedQuestion(int style, int defaultAnswer, int seconds);

  // Buttons 0 (rightmost), 1 and 2 to its left; "More Time" is always there.
  const std::array<TimedButton, 3>& buttons() const { return buttons_; }
  int focusIndex() const { return focusIndex_; }
  bool unknownStyle() const { return unknownStyle_; }

  // One second passed: false when the countdown ran out (the window closes
  // with the default answer).
  bool timerStep();
  void moreTime() { duration_ += 10; }
  // A button (0-2) was pressed: its answer, and the window closes.
  void choose(int index);
  // Esc: the default answer.
  void escape() { closed_ = true; }

  int answer() const { return answer_; }
  int duration() const { return duration_; }
  bool closed() const { return closed_; }
  std::string countdownText() const;

 private:
  std::array<TimedButton, 3> buttons_;
  int focusIndex_ = 0;
  int answer_ = 0;
  int duration_ = 0;
  bool closed_ = false;
  bool unknownStyle_ = false;
};

}  // namespace corv::desk
