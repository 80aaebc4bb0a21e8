#include "desk/services/deskapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desk/services/cSettings.h"
#include "desk/services/consoleservices.h"
#include "desk/services/failedruns.h"
#include "platform/atomicfile.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {
DeskApp* g_current = nullptr;
bool g_relayAlive = false;

// The private temporary folders of the owners still alive: a program that
// ends through exit() without ending its owner removes them too.
std::vector<std::string>& livePrivateFolders() {
  static std::vector<std::string> folders;
  return folders;
}

void removePrivateFolder(const std::string& folder) {
  // A run that did not succeed leaves its batch file and log for a bug report.
  keepFailedRunsIn(folder);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void removeLivePrivateFolders() {
  for (const std::string& folder : livePrivateFolders()) {
    removePrivateFolder(folder);
    platform::untrackUnfinished(folder);
  }
  livePrivateFolders().clear();
}

void registerPrivateFolder(const std::string& folder) {
  static const bool atExit = [] { return std::atexit(removeLivePrivateFolders) == 0; }();
  (void)atExit;
  livePrivateFolders().push_back(folder);
  // An interrupt (SIGTERM, SIGINT, SIGHUP) removes it too.
  platform::trackUnfinished(folder, true);
}

void unregisterPrivateFolder(const std::string& folder) {
  auto& folders = livePrivateFolders();
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
  platform::untrackUnfinished(folder);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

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
  for (const std::string& folder : privateFolders_) {
    removePrivateFolder(folder);
    unregisterPrivateFolder(folder);
  }
  if (g_current == this) g_current = nullptr;
}

std::string DeskApp::privateTemporaryFolder() {
  std::string parent = settings ? settings->temporaryDirectory : std::string();
  if (parent.empty()) parent = platform::tempFolder();
  while (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\')) parent.pop_back();
  if (!privateFolder_.empty() && parent == privateParent_ && isFolder(privateFolder_)) return privateFolder_;

  auto refuse = [&parent](int error) {
    return VbError(vberr::PathFileAccess, "The temporary folder " + parent + " cannot be used: " + std::strerror(error));
  };
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0) throw refuse(errno);
  if (!S_ISDIR(st.st_mode)) throw refuse(ENOTDIR);
  std::string pattern = (parent == "/" ? std::string() : parent) + "/qrvdesk_" + std::to_string(::getpid()) + "_XXXXXX";
  if (!::mkdtemp(pattern.data())) throw refuse(errno);
  privateParent_ = parent;
  privateFolder_ = pattern + "/";
  privateFolders_.push_back(pattern);
  registerPrivateFolder(pattern);
  return privateFolder_;
}

void removeAllPrivateTemporaryFolders() { removeLivePrivateFolders(); }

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
