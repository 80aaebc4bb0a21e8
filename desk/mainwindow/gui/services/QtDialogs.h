// The dialogs of the window system: message box with Visual Basic answer
// codes, input box, open and save dialogs with case-insensitive filters, the
// timed question, the tiny note near the pointer and the long-text window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "desk/services/interfaces.h"

namespace corv::desk {

class QtDialogs : public IDialogs {
 public:
  explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}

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
  QWidget* parentWindow() const;
  QPointer<QWidget> owner_;
};

// The Qt name filters of a Visual Basic filter ("JPEG files (*.jpg)|*.jpg"),
// patterns matching either letter case; the descriptions stay as written.
QStringList qtNameFilters(const std::string& vbFilter);

}  // namespace corv::desk
