// formSimpleMessage: a small non-modal window with a status text and OK,
// titled with the program's title; the status window of long operations.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace corv::desk {

class SimpleMessageWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SimpleMessageWindow(QWidget* parent = nullptr);
  // Shows the text, lets the window paint, and returns: the caller goes on
  // with its long work.
  void showMessage(const std::string& text);
  QString message() const;

 private:
  QLabel* label_;
  QPushButton* ok_;
};

}  // namespace corv::desk
