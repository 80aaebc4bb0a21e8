// frmTimedTinyMessage: a small note just above and to the left of the mouse
// pointer that keeps the focus where it was and closes itself after two
// seconds (or when clicked).
#pragma once

#include <QLabel>
#include <string>

class QTimer;

namespace corv::desk {

class TinyNoteWindow : public QLabel {
  Q_OBJECT

 public:
  explicit TinyNoteWindow(const std::string& text);
  // Shows a new note; it deletes itself when it closes.
  static TinyNoteWindow* showNote(const std::string& text);
  int millisecondsToLive() const { return millisecondsToLive_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void step();
  int millisecondsToLive_ = 2000;
  QTimer* timer_;
};

}  // namespace corv::desk
