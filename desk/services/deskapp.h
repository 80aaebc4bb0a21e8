// The owner of corvdesk's process-wide objects: the debug logger, the run-mode
// flags, the window-system interfaces, and (filled by their own modules) the
// settings, the project and the tips wizard. The program creates one at
// start-up and installs it; code reaches the objects through app(). Tests make
// their own and install it for their scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desk/services/cDebugLogger.h"
#include "desk/services/cEnvironment.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"

namespace corv::desk {

class cSettings;
class cPTObject;
class cWizard;

class DeskApp {
 public:
  // Starts with the console implementations of the interfaces.
  DeskApp();
  ~DeskApp();
  DeskApp(const DeskApp&) = delete;
  DeskApp& operator=(const DeskApp&) = delete;

  cDebugLogger& logger() { return *logger_; }
  cEnvironment& environment() { return environment_; }

  IDialogs& dialogs() { return *dialogs_; }
  IEventPump& eventPump() { return *pump_; }
  IKeyState& keyState() { return *keys_; }
  IPointer& pointer() { return *pointer_; }
  IClock& clock() { return *clock_; }
  IStatusWindow& statusWindow() { return *status_; }

  void setDialogs(std::shared_ptr<IDialogs> d) { dialogs_ = std::move(d); }
  void setEventPump(std::shared_ptr<IEventPump> p) { pump_ = std::move(p); }
  void setKeyState(std::shared_ptr<IKeyState> k) { keys_ = std::move(k); }
  void setPointer(std::shared_ptr<IPointer> p) { pointer_ = std::move(p); }
  void setClock(std::shared_ptr<IClock> c) { clock_ = std::move(c); }
  void setStatusWindow(std::shared_ptr<IStatusWindow> s) { status_ = std::move(s); }

  // The objects of the later modules; created by the program at start-up.
  std::shared_ptr<cSettings> settings;
  std::shared_ptr<cPTObject> project;
  std::shared_ptr<cWizard> wizard;

  // The program-wide counter of nextMarkerColor.
  int markerColorCounter = 0;

  // This corvdesk's own folder inside the configured temporary folder, with a
  // trailing separator. The files with fixed names live there (the optimizer
  // and preview script with its stop file, the preview images, converted
  // pictures), so two corvdesk processes never share them. Made on first use,
  // exclusively and readable by the user only; made anew when it has gone or
  // when the configured temporary folder has changed. Every folder made is
  // removed with its content when the owner ends (or the program exits).
  // Raises VbError 75 with the folder and the system's reason when the
  // temporary folder is missing or cannot be written.
  std::string privateTemporaryFolder();

 private:
  cEnvironment environment_;
  std::shared_ptr<IDialogs> dialogs_;
  std::shared_ptr<IEventPump> pump_;
  std::shared_ptr<IKeyState> keys_;
  std::shared_ptr<IPointer> pointer_;
  std::shared_ptr<IClock> clock_;
  std::shared_ptr<IStatusWindow> status_;
  std::string privateParent_;                // the temporary folder it was made in
  std::string privateFolder_;                // with a trailing separator; empty before first use
  std::vector<std::string> privateFolders_;  // every folder made, removed at the end
  std::unique_ptr<cDebugLogger> logger_;  // last: ends before the interfaces it uses
};

// The installed owner; without one, a default owner with console services.
DeskApp& app();

// The start of the name of every private temporary folder of the corvdesk
// with that process id ("qrvdesk_<pid>_").
std::string privateFolderStem(int pid);

// Installs an owner for its lifetime and puts the previous one back at its end.
class ScopedDeskApp {
 public:
  explicit ScopedDeskApp(DeskApp& owner);
  ~ScopedDeskApp();
  ScopedDeskApp(const ScopedDeskApp&) = delete;
  ScopedDeskApp& operator=(const ScopedDeskApp&) = delete;

 private:
  DeskApp* previous_;
};

// The status relay: while one lives, and only when no other relay was alive
// when it was made, the progress texts raised through relayStatus (the
// project's and the main window's status updates) appear in the status window,
// which is hidden again when the relay ends. Long operations hold one.
class cEventHandler {
 public:
  cEventHandler();
  ~cEventHandler();
  cEventHandler(const cEventHandler&) = delete;
  cEventHandler& operator=(const cEventHandler&) = delete;
  bool isListening() const { return listening_; }

 private:
  bool listening_ = false;
};

// Removes the private temporary folders of every owner at once (for a program
// that ends without ending its owner, such as after a shutdown request).
void removeAllPrivateTemporaryFolders();

// Shows a progress text in the status window while a relay listens.
void relayStatus(const std::string& text);

// Shorthand for app().logger().output(message).
void debugOutput(const std::string& message);

// What a procedure that traps its own errors does at its boundary: a message
// box "<context><description>" titled "Error <number>", and the same in the log.
void reportTrappedError(const std::string& context, const VbError& error);

}  // namespace corv::desk
