#include "desk/services/deskapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "desk/services/cSettings.h"
#include "desk/services/consoleservices.h"
#include "desk/services/failedruns.h"
#include "platform/atomicfile.h"
#include "platform/process.h"
#include "platform/stalefolders.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {
// Every private folder's name starts so, the process id follows.
constexpr const char* kPrivateFolderStem = "qrvdesk_";
DeskApp* g_current = nullptr;
bool g_relayAlive = false;

// The private temporary folders of the owners still alive: a program that
// ends through exit() without ending its owner removes them too. The lock is
// never held while another is taken (the interrupt reads the list).
std::mutex& foldersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<std::string>& livePrivateFolders() {
  static auto* folders = new std::vector<std::string>;
  return *folders;
}

void removePrivateFolder(const std::string& folder) {
  // A run that did not succeed leaves its batch file and log for a bug report.
  keepFailedRunsIn(folder);
  // Its mark last (platform::removeFolderTree): cut short, it is cleared later.
  platform::removeFolderTree(folder);
}

void removeLivePrivateFolders() {
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(foldersMutex());
    folders.swap(livePrivateFolders());
  }
  for (const std::string& folder : folders) {
    removePrivateFolder(folder);
    platform::untrackUnfinished(folder);
  }
}

// Told to stop, corvdesk keeps the runs in its private folders before they go
// (after the programs it started have ended): a run still going on is a
// stopped run, and its log file says so.
void keepRunsOnInterrupt() {
  std::vector<std::string> folders;
  if (lockSoon(foldersMutex())) {
    folders = livePrivateFolders();
    foldersMutex().unlock();
  }
  keepRunsOfAStoppedProgram(folders, "Stopped: corvdesk was told to stop (" +
                                         platform::signalName(platform::interruptSignal()) +
                                         ") while this run was going on");
}

void registerPrivateFolder(const std::string& folder) {
  static const bool atExit = [] {
    platform::addInterruptStep(keepRunsOnInterrupt);
    return std::atexit(removeLivePrivateFolders) == 0;
  }();
  (void)atExit;
  {
    std::lock_guard<std::mutex> lock(foldersMutex());
    livePrivateFolders().push_back(folder);
  }
  // An interrupt (SIGTERM, SIGINT, SIGHUP) removes it too.
  platform::trackUnfinished(folder, true);
}

void unregisterPrivateFolder(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(foldersMutex());
    auto& folders = livePrivateFolders();
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
  }
  platform::untrackUnfinished(folder);
}

// The private folders that corvdesk processes which were killed left in
// parent go. A run whose batch file is still there did not end well (one that
// did deletes its batch file): its batch file, log, command files and scripts
// are kept with the failed runs first, as the stop would have kept them.
void clearFoldersOfKilledPrograms(const std::string& parent) {
  std::vector<std::string> unproven;
  const std::vector<platform::EndedFolder> ended =
      platform::foldersOfEndedProcesses(parent, kPrivateFolderStem, &unproven);
  for (const std::string& path : unproven)
    std::printf("%s is named like the private folder of a corvdesk that has ended, but it carries no mark of "
                "corvdesk's: it is not corvdesk's, and stays where it is\n",
                path.c_str());
  for (const platform::EndedFolder& left : ended) {
    std::vector<std::string> files;
    std::string log;
    bool batchFile = false;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(left.path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      const std::string file = it->path().string();
      const std::string name = it->path().filename().string();
      if (name.ends_with(".bat")) batchFile = true;
      if (!name.ends_with(".bat") && !name.ends_with(".txt")) continue;
      if (log.empty() && name.find("_logfile_") != std::string::npos) log = file;
      files.push_back(file);
    }
    if (batchFile) {
      std::vector<std::string> moved;
      const std::string kept = keepLeftRun(
          log, files,
          "Stopped: corvdesk process " + std::to_string(left.pid) +
              " ended without finishing this run; corvdesk process " + std::to_string(::getpid()) +
              " cleared its temporary folder " + left.path,
          moved);
      if (!kept.empty())
        std::printf("The files of a run of corvdesk process %d, which ended without finishing it, are kept in %s\n",
                    left.pid, kept.c_str());
    }
    platform::removeFolderTree(left.path);
  }
  std::fflush(stdout);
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
  // What corvdesk processes that were killed left there goes first.
  clearFoldersOfKilledPrograms(parent);
  std::string pattern = (parent == "/" ? std::string() : parent) + "/" + privateFolderStem(::getpid()) + "XXXXXX";
  if (!::mkdtemp(pattern.data())) throw refuse(errno);
  // Marked as corvdesk's at once: a later run clears a folder of a killed
  // corvdesk by this mark, never one of the same name that someone else made.
  platform::markFolder(pattern, kPrivateFolderStem);
  privateParent_ = parent;
  privateFolder_ = pattern + "/";
  privateFolders_.push_back(pattern);
  registerPrivateFolder(pattern);
  return privateFolder_;
}

void removeAllPrivateTemporaryFolders() { removeLivePrivateFolders(); }

std::string privateFolderStem(int pid) { return platform::processFolderStem(kPrivateFolderStem, pid); }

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
