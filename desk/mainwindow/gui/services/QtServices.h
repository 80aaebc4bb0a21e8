// The window system's side of the owner object's small interfaces: the event
// pump, the key state, the pointer and the status window, and installing
// them all (with the dialogs) into an owner object.
#pragma once

#include <QPointer>
#include <memory>

#include "desk/services/interfaces.h"

class QWidget;

namespace corv::desk {

class DeskApp;
class SimpleMessageWindow;

// Lets pending window events run (also those posted while waiting).
class QtEventPump : public IEventPump {
 public:
  void pump() override;
};

class QtKeyState : public IKeyState {
 public:
  KeyModifiers modifiers() override;
};

class QtPointer : public IPointer {
 public:
  ScreenPoint position() override;
  // Nested calls are counted: the wait pointer stays until the last "off".
  void setWaitCursor(bool on) override;

 private:
  int depth_ = 0;
};

// The small non-modal status window (formSimpleMessage), made on first use.
class QtStatusWindow : public IStatusWindow {
 public:
  QtStatusWindow();
  ~QtStatusWindow() override;
  void showMessage(const std::string& text) override;
  void hideMessage() override;
  SimpleMessageWindow* window() const;

 private:
  QPointer<SimpleMessageWindow> window_;
};

// Installs the dialogs, pump, key state, pointer and status window of the
// window system into the owner. `parent` becomes the dialogs' owner window.
void installQtServices(DeskApp& owner, QWidget* parent);

}  // namespace corv::desk
