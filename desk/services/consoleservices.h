// The implementations of the window-system interfaces for unattended runs and
// for code that runs before any window exists: every question is answered with
// its default, every message goes to standard output and the debug log.
#pragma once

#include <functional>
#include <string>

#include "desk/services/interfaces.h"

namespace corv::desk {

class ConsoleDialogs : public IDialogs {
 public:
  // logLine receives every line that is also written to standard output.
  explicit ConsoleDialogs(std::function<void(const std::string&)> logLine = {});

  int messageBox(const std::string& prompt, int buttons, const std::string& title) override;
  std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) override;
  std::vector<std::string> openFileDialog(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileDialog(const FileDialogRequest& request) override;
  int timedQuestion(const std::string& message, int style, int defaultAnswer, int seconds,
                    const TimedQuestionLook& look = {}) override;
  void tinyNote(const std::string& text) override;
  void longText(const std::string& text, const std::string& title, int width = 0, int height = 0) override;

 private:
  void report(const std::string& title, const std::string& text);
  std::function<void(const std::string&)> logLine_;
};

class ConsoleEventPump : public IEventPump {
 public:
  void pump() override {}
};

// Progress texts of an unattended run go to the debug log only.
class ConsoleStatusWindow : public IStatusWindow {
 public:
  explicit ConsoleStatusWindow(std::function<void(const std::string&)> logLine = {})
      : logLine_(std::move(logLine)) {}
  void showMessage(const std::string& text) override {
    if (logLine_) logLine_("Status: " + text);
  }
  void hideMessage() override {}

 private:
  std::function<void(const std::string&)> logLine_;
};

class ConsoleKeyState : public IKeyState {
 public:
  KeyModifiers modifiers() override { return {}; }
};

class ConsolePointer : public IPointer {
 public:
  ScreenPoint position() override { return {}; }
  void setWaitCursor(bool) override {}
};

class SystemClock : public IClock {
 public:
  DateTime now() override;
  std::uint32_t tickCount() override;
  void sleepMilliseconds(int milliseconds) override;
};

}  // namespace corv::desk
