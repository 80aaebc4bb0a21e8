// Scripted fakes of the window-system interfaces for tests: answers come from a
// queue (the default answer when it is empty) and every call is recorded.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/services/interfaces.h"

namespace corv::desk {

class ScriptedDialogs : public IDialogs {
 public:
  struct Call {
    std::string kind;  // "messageBox", "inputBox", "openFile", "saveFile", "timedQuestion", "tinyNote", "longText"
    std::string text;  // prompt or message
    std::string title;
    int buttons = 0;   // flags, or the timed style
  };

  std::deque<int> answers;                              // messageBox, timedQuestion
  std::deque<std::optional<std::string>> textAnswers;   // inputBox, saveFileDialog
  std::deque<std::vector<std::string>> fileAnswers;     // openFileDialog
  std::vector<Call> calls;

  int messageBox(const std::string& prompt, int buttons, const std::string& title) override;
  std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) override;
  std::vector<std::string> openFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
  int timedQuestion(const std::string& message, int style, int defaultAnswer, int seconds,
                    const TimedQuestionLook& look = {}) override;
  void tinyNote(const std::string& text) override;
  void longText(const std::string& text, const std::string& title, int width = 0, int height = 0) override;

  std::size_t count(const std::string& kind) const;
  // The texts of the calls of one kind, in the order they came.
  std::vector<std::string> texts(const std::string& kind) const;
};

// Records what the status window was asked to show; `visible` is its state.
class FakeStatusWindow : public IStatusWindow {
 public:
  std::vector<std::string> shown;
  bool visible = false;
  void showMessage(const std::string& text) override {
    shown.push_back(text);
    visible = true;
  }
  void hideMessage() override { visible = false; }
};

class FakeEventPump : public IEventPump {
 public:
  int pumps = 0;
  std::function<void()> onPump;
  void pump() override {
    ++pumps;
    if (onPump) onPump();
  }
};

class FakeKeyState : public IKeyState {
 public:
  KeyModifiers keys;
  KeyModifiers modifiers() override { return keys; }
};

class FakePointer : public IPointer {
 public:
  ScreenPoint where;
  bool waitCursor = false;
  std::vector<bool> history;  // every setWaitCursor call
  ScreenPoint position() override { return where; }
  void setWaitCursor(bool on) override {
    waitCursor = on;
    history.push_back(on);
  }
};

// A clock that moves only when told to (or when slept on).
class FakeClock : public IClock {
 public:
  DateTime current{2010, 5, 12, 14, 30, 5};
  std::uint32_t tick = 1000;
  DateTime now() override { return current; }
  std::uint32_t tickCount() override { return tick; }
  void sleepMilliseconds(int milliseconds) override { advance(milliseconds); }
  // Moves the tick and the date-time on by that many milliseconds.
  void advance(int milliseconds);

 private:
  int pendingMs_ = 0;
};

}  // namespace corv::desk
