// What corvdesk asks of the window system, as small interfaces. The Qt program
// fills them with its windows; unattended runs use the console implementations
// (consoleservices.h); tests use the scripted fakes (fakes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/services/conversions.h"

namespace corv::desk {

// Message-box flags and answers, with Visual Basic's values.
namespace vb {
inline constexpr int OKOnly = 0;
inline constexpr int OKCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton1 = 0;
inline constexpr int DefaultButton2 = 256;
inline constexpr int DefaultButton3 = 512;

inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace vb

// The answers of a message box's buttons, left to right, for its button flags.
std::vector<int> messageBoxAnswers(int buttons);
// The answer of the default button (DefaultButton1..3 of the flags).
int defaultMessageBoxAnswer(int buttons);

// Dialog styles of the timed question.
namespace timedstyle {
inline constexpr int OK = 0;                  // OK
inline constexpr int OKCancel = 1;            // OK, Cancel
inline constexpr int YesNo = 2;               // Yes, No
inline constexpr int YesNoCancel = 3;         // Yes, No, Cancel
inline constexpr int FinalPreviewCancel = 4;  // Final (6), Preview (7), Cancel (2)
}  // namespace timedstyle

struct FileDialogRequest {
  std::string title;
  std::string filter;          // "JPEG files|*.jpg;*.jpeg|All files|*.*"
  int filterIndex = 1;         // 1-based
  std::string initialFolder;
  std::string initialName;
  bool multiSelect = false;    // open dialog only
};

// How a timed question looks: window caption and size in pixels (0 keeps the
// window's own size; an empty caption gives the program title).
struct TimedQuestionLook {
  std::string caption;
  int width = 0;
  int height = 0;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A standard message box; buttons = button set + icon + default button flags.
  // Returns the answer code (vb::OK, vb::Cancel, vb::Yes, vb::No, ...).
  virtual int messageBox(const std::string& prompt, int buttons, const std::string& title) = 0;
  // Input box: the text entered, or nothing when cancelled.
  virtual std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                              const std::string& defaultText) = 0;
  // Open dialog: the chosen files (several only with multiSelect); empty when cancelled.
  virtual std::vector<std::string> openFileDialog(const FileDialogRequest& request) = 0;
  // Save dialog: the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> saveFileDialog(const FileDialogRequest& request) = 0;
  // A question that answers itself with defaultAnswer after `seconds`.
  virtual int timedQuestion(const std::string& message, int style, int defaultAnswer, int seconds,
                            const TimedQuestionLook& look = {}) = 0;
  // A small note near the pointer that disappears by itself.
  virtual void tinyNote(const std::string& text) = 0;
  // A modal window showing a long text (reports, script listings); width and
  // height in pixels, 0 for the window's own size.
  virtual void longText(const std::string& text, const std::string& title, int width = 0, int height = 0) = 0;
};

// The small non-modal window that shows the progress texts of long operations.
class IStatusWindow {
 public:
  virtual ~IStatusWindow() = default;
  // Shows the text (creating the window on first use) and lets it paint.
  virtual void showMessage(const std::string& text) = 0;
  virtual void hideMessage() = 0;
};

// Lets pending window events run while the program waits for a child process
// or a timer. Whoever waits guards against being re-entered.
class IEventPump {
 public:
  virtual ~IEventPump() = default;
  virtual void pump() = 0;
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The modifier keys at the moment of the call.
class IKeyState {
 public:
  virtual ~IKeyState() = default;
  virtual KeyModifiers modifiers() = 0;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The mouse pointer: where it is, and the wait cursor.
class IPointer {
 public:
  virtual ~IPointer() = default;
  virtual ScreenPoint position() = 0;
  virtual void setWaitCursor(bool on) = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // The local date and time.
  virtual DateTime now() = 0;
  // Milliseconds since the system started, wrapping at 32 bits.
  virtual std::uint32_t tickCount() = 0;
  virtual void sleepMilliseconds(int milliseconds) = 0;
};

}  // namespace corv::desk
