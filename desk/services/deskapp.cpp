#include "desk/services/deskapp.h"

#include "desk/services/consoleservices.h"

namespace corv::desk {

namespace {
DeskApp* g_current = nullptr;
bool g_relayAlive = false;
}

DeskApp::DeskApp()
    : dialogs_(std::make_shared<ConsoleDialogs>([this](const std::string& line) {
        if (logger_) logger_->output(line);
      })),
      pump_(std::make_shared<ConsoleEventPump>()),
      keys_(std::make_shared<ConsoleKeyState>()),
      pointer_(std::make_shared<ConsolePointer>()),
      clock_(std::make_shared<SystemClock>()),
      status_(std::make_shared<ConsoleStatusWindow>([this](const std::string& line) {
        if (logger_) logger_->output(line);
      })),
      logger_(std::make_unique<cDebugLogger>(*this)) {}

DeskApp::~DeskApp() {
  logger_.reset();
  if (g_current == this) g_current = nullptr;
}

DeskApp& app() {
  if (g_current) return *g_current;
  static DeskApp fallback;
  return fallback;
}

ScopedDeskApp::ScopedDeskApp(DeskApp& owner) : previous_(g_current) { g_current = &owner; }

ScopedDeskApp::~ScopedDeskApp() { g_current = previous_; }

cEventHandler::cEventHandler() {
  if (g_relayAlive) return;
  g_relayAlive = true;
  listening_ = true;
}

cEventHandler::~cEventHandler() {
  if (!listening_) return;
  g_relayAlive = false;
  app().statusWindow().hideMessage();
}

void relayStatus(const std::string& text) {
  if (g_relayAlive) app().statusWindow().showMessage(text);
}

void debugOutput(const std::string& message) { app().logger().output(message); }

void reportTrappedError(const std::string& context, const VbError& error) {
  DeskApp& a = app();
  a.logger().output(context + error.description());
  a.dialogs().messageBox(context + error.description(), vb::Critical, "Error " + std::to_string(error.number()));
}

}  // namespace corv::desk
