/*
 * Keeps the state of a question that answers itself when its time runs out. The constructor stores
 * the default answer and picks the buttons; after that timerStep, choose or escape sets closed_.
 * Only choose replaces the answer, so a timeout or Esc leaves the default in place.
 */
#include "desk/mainwindow/timedquestion.h"

#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"

namespace corv::desk {

cTimedQuestion::cTimedQuestion(int style, int defaultAnswer, int seconds)
    : answer_(defaultAnswer), duration_(seconds) {
  buttons_[0] = {"&Ok", vb::OK, true};
  // Finds the default's position among three buttons; any default but Cancel or No focuses button
  // 0. Final and Preview carry the Yes and No answers, so this works for them too.
  auto focusFor3 = [&] {
    if (defaultAnswer == vb::Cancel) focusIndex_ = 2;
    else if (defaultAnswer == vb::No) focusIndex_ = 1;
    else focusIndex_ = 0;
  };
  switch (style) {
    case timedstyle::OK: break;
    case timedstyle::OKCancel:
      buttons_[1] = {"&Cancel", vb::Cancel, true};
      focusIndex_ = defaultAnswer == vb::Cancel ? 1 : 0;
      break;
    case timedstyle::YesNo:
      buttons_[0] = {"&Yes", vb::Yes, true};
      buttons_[1] = {"&No", vb::No, true};
      focusIndex_ = defaultAnswer == vb::No ? 1 : 0;
      break;
    case timedstyle::YesNoCancel:
      buttons_[0] = {"&Yes", vb::Yes, true};
      buttons_[1] = {"&No", vb::No, true};
      buttons_[2] = {"&Cancel", vb::Cancel, true};
      focusFor3();
      break;
    case timedstyle::FinalPreviewCancel:
      buttons_[0] = {"&Final", vb::Yes, true};
      buttons_[1] = {"&Preview", vb::No, true};
      buttons_[2] = {"&Cancel", vb::Cancel, true};
      focusFor3();
      break;
    default:
      debugOutput("Unknown message type");
      unknownStyle_ = true;
      break;
  }
  // A question of 10 seconds therefore starts at 9, and one of 1 second or less is closed at once
  // with the default answer.
  timerStep();
}

bool cTimedQuestion::timerStep() {
  if (closed_) return false;
  duration_ -= 1;
  if (duration_ <= 0) {
    closed_ = true;
    return false;
  }
  return true;
}

void cTimedQuestion::choose(int index) {
  // A hidden button or an index outside 0 to 2 is ignored, and the question stays open.
  if (index < 0 || index > 2 || !buttons_[static_cast<std::size_t>(index)].visible) return;
  answer_ = buttons_[static_cast<std::size_t>(index)].answer;
  closed_ = true;
}

std::string cTimedQuestion::countdownText() const {
  return "Time remaining: " + std::to_string(duration_) + " seconds";
}

}  // namespace corv::desk
