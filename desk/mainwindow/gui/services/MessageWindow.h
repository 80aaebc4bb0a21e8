// frmMessage: a resizable window with a long text (reports, listings), "Copy
// to clipboard" and "Close".
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace corv::desk {

class MessageWindow : public QDialog {
  Q_OBJECT

 public:
  explicit MessageWindow(QWidget* parent = nullptr);
  void setMessage(const std::string& text);  // Message + populate
  QString message() const;
  // Sizes the window in pixels.
  void setSize(int width, int height);
  QPushButton* copyButton() const { return copy_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPlainTextEdit* text_;
  QPushButton* copy_;
  QPushButton* close_;
};

}  // namespace corv::desk
