#include "desk/services/failedruns.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "desk/services/programinfo.h"
#include "desk/services/runfiles.h"
#include "platform/atomicfile.h"
#include "platform/process.h"
#include "platform/runrecords.h"
#include "platform/stalefolders.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {

constexpr const char* kDeskProgramName = "corvdesk";

struct RunRecord {
  std::string log;
  std::vector<std::string> files;
  std::string keptLog;  // empty until kept
};

// Runs remembered at most (the oldest are forgotten first).
constexpr std::size_t kMaxRecords = 64;

// Never destroyed: the program's last steps (removing its private folders at
// exit) still use them.
std::mutex& recordsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<RunRecord>& records() {
  static auto* list = new std::vector<RunRecord>;
  return *list;
}

// A run going on (its log file, its outputs), or an action going on outside
// any batch file (its name and where it is; no log file).
struct Going {
  std::uint64_t id = 0;
  std::string log;
  std::vector<std::string> outputs;
  std::string claim;
  std::string action, state;
};
// Held only for a moment, never while another lock is taken.
std::mutex& goingMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<Going>& going() {
  static auto* list = new std::vector<Going>;
  return *list;
}

std::uint64_t addGoing(Going g) {
  static std::uint64_t nextId = 0;
  std::lock_guard<std::mutex> lock(goingMutex());
  g.id = ++nextId;
  going().push_back(std::move(g));
  return nextId;
}

void removeGoing(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(goingMutex());
  auto& list = going();
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Going& g) { return g.id == id; }), list.end());
}

// Text straight to a file descriptor, also when another thread holds the
// standard output's buffer; false when not all of it was written.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

RunRecord* findRecord(const std::string& log) {
  auto& list = records();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->log == log) return &*it;
  return nullptr;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every missing folder of path made readable by the user only; true when path
// is then a folder of the user's own (not a link), which is made private too.
bool makePrivateFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 0777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

// "yyyymmdd_hhnnss" of the local time now.
std::string stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// The mark of a kept run's folder, an extended attribute of the folder itself
// (so it goes with the folder, and the folder holds only the run's files):
// "corvdesk <process id> <start time>" and one line per file the program put
// in it, "<device> <inode> <name>". Pruning deletes only a folder so marked,
// and in it only the files it lists.
constexpr const char* kKeptRunMark = "user.corv.keptrun";

std::string keptRunMark(const std::string& folder) {
  std::string value(64 * 1024, '\0');
  const ssize_t n = ::lgetxattr(folder.c_str(), kKeptRunMark, value.data(), value.size());
  value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return value;
}

bool markKeptRun(const std::string& folder) {
  const std::string text = std::string(kDeskProgramName) + " " + std::to_string(::getpid()) + " " +
                           std::to_string(platform::processStartTicks(::getpid())) + "\n";
  return ::lsetxattr(folder.c_str(), kKeptRunMark, text.data(), text.size(), XATTR_CREATE) == 0;
}

// The line of a kept run's mark that lists the regular file at path under
// name, "<device> <inode> <name>"; empty when no regular file is there.
std::string keptRunEntry(const std::string& path, const std::string& name) {
  const std::optional<platform::FileIdentity> file = platform::identityOf(path);
  return file ? std::to_string(file->device) + " " + std::to_string(file->inode) + " " + name : std::string();
}

// Adds a file the program just put into a kept run's folder to its mark.
void listInKeptRun(const std::string& folder, const std::string& file) {
  const std::string entry = keptRunEntry(file, baseName(file));
  if (entry.empty()) return;
  std::string mark = keptRunMark(folder);
  if (mark.empty()) return;
  mark += entry + "\n";
  ::lsetxattr(folder.c_str(), kKeptRunMark, mark.data(), mark.size(), XATTR_REPLACE);
}

// Moves a regular file into folder under its own name (a number before it when
// that is taken); the new path, or empty when it stayed where it was.
std::string moveInto(const std::string& file, const std::string& folder) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const std::string name = baseName(file);
  std::string target = folder + "/" + name;
  for (int n = 2; ::lstat(target.c_str(), &st) == 0 && n < 1000; ++n)
    target = folder + "/" + std::to_string(n) + "_" + name;
  // A rename, or a copy when the folder lies on another file system.
  if (platform::installFile(file, target) != 0) return {};
  ::chmod(target.c_str(), 0600);
  listInKeptRun(folder, target);
  return target;
}

// A kept run's folder: "yyyymmdd_hhnnss_" and six more characters.
bool isRunFolderName(const std::string& name) {
  if (name.size() != 22 || name[8] != '_' || name[15] != '_') return false;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (name[static_cast<std::size_t>(i)] < '0' || name[static_cast<std::size_t>(i)] > '9') return false;
  return true;
}

// Deletes a kept run's folder: the files the program put in it (as its mark
// lists them, still those files), then the folder with its mark. Anything
// else in it is not the program's: it stays, the folder with it (unmarked
// from then on), and is named on standard error.
void removeKeptRun(const std::string& folder, const std::string& mark) {
  std::vector<std::string> listed;  // "<device> <inode> <name>"
  for (std::size_t at = mark.find('\n'); at != std::string::npos && at + 1 < mark.size();) {
    const std::size_t end = std::min(mark.find('\n', at + 1), mark.size());
    listed.push_back(mark.substr(at + 1, end - at - 1));
    at = end;
  }
  std::vector<std::string> stayed;
  for (const std::string& name : platform::namesInFolder(folder)) {
    const std::string path = folder + "/" + name;
    const std::string entry = keptRunEntry(path, name);
    const bool ours = !entry.empty() && std::find(listed.begin(), listed.end(), entry) != listed.end();
    if (!ours || ::unlink(path.c_str()) != 0) stayed.push_back(path);
  }
  if (::rmdir(folder.c_str()) == 0) return;
  ::lremovexattr(folder.c_str(), kKeptRunMark);
  for (const std::string& path : stayed)
    std::fprintf(stderr, "%s: %s is not a file of a run the program kept: it stays where it is\n", kDeskProgramName,
                 path.c_str());
}

// The oldest kept runs go until kKeptFailedRuns are left; the run just kept
// stays. Only folders the program marked as kept runs count, and go.
void prune(const std::string& root, const std::string& newest) {
  std::vector<std::pair<std::string, std::string>> runs;  // name, mark
  if (DIR* dir = ::opendir(root.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (!isRunFolderName(name) || ::lstat((root + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != ::getuid())
        continue;
      const std::string mark = keptRunMark(root + "/" + name);
      if (mark.starts_with(std::string(kDeskProgramName) + " ")) runs.emplace_back(name, mark);
    }
    ::closedir(dir);
  }
  std::sort(runs.begin(), runs.end());
  const std::string newestName = baseName(newest);
  std::size_t excess = runs.size() > kKeptFailedRuns ? runs.size() - kKeptFailedRuns : 0;
  for (const auto& [name, mark] : runs) {
    if (excess == 0) break;
    if (name == newestName) continue;
    removeKeptRun(root + "/" + name, mark);
    --excess;
  }
}

// A new folder among the kept runs, private to the user; empty when none
// could be made.
std::string newRunFolder(std::string& root) {
  root = failedRunsFolder();
  if (root.empty() || !makePrivateFolders(root)) return {};
  std::string folder = root + "/" + stamp() + "_XXXXXX";
  if (!::mkdtemp(folder.data())) return {};
  // Marked as the program's at once; without extended attributes the folder
  // stays unmarked and is never pruned.
  markKeptRun(folder);
  return folder;
}

// keepFailedRun with the records locked.
std::string keepLocked(const std::string& logPath) {
  RunRecord* record = findRecord(logPath);
  if (record && !record->keptLog.empty()) return record->keptLog;
  struct stat st {};
  if (::lstat(logPath.c_str(), &st) != 0) return {};

  std::string root;
  const std::string folder = newRunFolder(root);
  if (folder.empty()) return logPath;

  std::vector<std::string> files = record ? record->files : std::vector<std::string>{};
  if (std::find(files.begin(), files.end(), logPath) == files.end()) files.push_back(logPath);
  std::vector<std::string> done;
  std::string keptLog;
  for (const std::string& file : files) {
    if (file.empty() || std::find(done.begin(), done.end(), file) != done.end()) continue;
    done.push_back(file);
    const std::string moved = moveInto(file, folder);
    if (file == logPath) keptLog = moved;
  }
  prune(root, folder);
  if (keptLog.empty()) return ::lstat(logPath.c_str(), &st) == 0 ? logPath : std::string();
  if (!record) {
    records().push_back({logPath, {logPath}, {}});
    record = &records().back();
  }
  record->keptLog = keptLog;
  return keptLog;
}

}  // namespace

void recordRunFiles(const std::string& logPath, const std::vector<std::string>& files) {
  if (logPath.empty()) return;
  std::lock_guard<std::mutex> lock(recordsMutex());
  auto& list = records();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const RunRecord& r) { return r.log == logPath; }),
             list.end());
  if (list.size() >= kMaxRecords) list.erase(list.begin());
  list.push_back({logPath, files, {}});
}

std::string failedRunsFolder() {
  const std::string base = platform::userBaseFolder("XDG_STATE_HOME", ".local/state");
  if (base.empty()) return {};
  return base + "/" + kProgramTitle + "/failed-runs";
}

std::string keepFailedRun(const std::string& logPath) {
  if (logPath.empty()) return {};
  std::lock_guard<std::mutex> lock(recordsMutex());
  return keepLocked(logPath);
}

std::string keepLeftRun(const std::string& logPath, const std::vector<std::string>& files, const std::string& line,
                        std::vector<std::string>& moved) {
  std::vector<std::string> present = filesWrittenSince(files, 0);
  std::erase(present, logPath);
  if (present.empty()) return {};
  std::lock_guard<std::mutex> lock(recordsMutex());
  std::string root;
  const std::string folder = newRunFolder(root);
  if (folder.empty()) return {};
  for (const std::string& file : present)
    if (!moveInto(file, folder).empty()) moved.push_back(file);
  // The log says how the run ended: where the run wrote none, one is made.
  struct stat st {};
  if (!logPath.empty() && ::lstat(logPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && addToRunLog(logPath, line) &&
      !moveInto(logPath, folder).empty()) {
    moved.push_back(logPath);
  } else {
    const std::string name = logPath.empty() ? std::string("logfile.txt") : baseName(logPath);
    if (addToRunLog(folder + "/" + name, line)) listInKeptRun(folder, folder + "/" + name);
  }
  prune(root, folder);
  return folder;
}

std::string moveIntoKeptRun(const std::string& file, const std::string& folder) { return moveInto(file, folder); }

std::string keptRunFolder(const std::string& keptLog) {
  if (keptLog.empty()) return {};
  std::lock_guard<std::mutex> lock(recordsMutex());
  for (const RunRecord& r : records())
    if (r.keptLog == keptLog) return keptLog.substr(0, keptLog.find_last_of('/'));
  return {};
}

void keepFailedRunsIn(const std::string& folder) {
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += "/";
  std::lock_guard<std::mutex> lock(recordsMutex());
  std::vector<std::string> logs;
  for (const RunRecord& r : records())
    if (r.keptLog.empty() && r.log.rfind(prefix, 0) == 0) logs.push_back(r.log);
  for (const std::string& log : logs) {
    const std::string kept = keepLocked(log);
    if (!kept.empty() && kept != log)
      std::fprintf(stderr, "%s: the files of a run that did not succeed are kept in %s\n", "corvdesk",
                   kept.substr(0, kept.find_last_of('/')).c_str());
  }
}

std::vector<std::string> filesWrittenSince(const std::vector<std::string>& files, std::int64_t since) {
  std::vector<std::string> written;
  for (const std::string& file : files) {
    struct stat st {};
    if (file.empty() || std::find(written.begin(), written.end(), file) != written.end()) continue;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec >= since) written.push_back(file);
  }
  return written;
}

std::string outputOfPartFile(const std::string& name) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 1 + 1 + 1 + 4 + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd)) return {};
  const std::string_view rest = std::string_view(name).substr(1, name.size() - 1 - kEnd.size());
  const std::size_t dot = rest.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || rest.size() - dot - 1 < 4) return {};
  const std::string_view counter = rest.substr(dot + 1);
  if (!std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  return std::string(rest.substr(0, dot));
}

std::vector<std::string> partFilesOf(const std::vector<std::string>& outputs, std::int64_t since) {
  std::vector<std::string> parts;
  std::vector<std::string> listed;  // the folders read, each once
  for (const std::string& output : outputs) {
    const std::string folder = platform::folderOf(output);
    if (output.empty() || std::find(listed.begin(), listed.end(), folder) != listed.end()) continue;
    listed.push_back(folder);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
      const std::string of = outputOfPartFile(name);
      if (of.empty()) continue;
      const bool ours = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& o) {
        return platform::folderOf(o) == folder && baseName(o) == of;
      });
      const std::string path = (folder == "/" ? "" : folder) + "/" + name;
      struct stat st {};
      if (ours && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
          st.st_mtim.tv_sec >= since)
        parts.push_back(path);
    }
  }
  return parts;
}

std::string panoramaMadeIn(std::string_view claimText) {
  const std::string_view mark = kRunMadeMark;
  while (!claimText.empty()) {
    const std::size_t end = std::min(claimText.find('\n'), claimText.size());
    std::string_view line = claimText.substr(0, end);
    claimText.remove_prefix(std::min(end + 1, claimText.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(mark) && line.size() > mark.size()) return std::string(line.substr(mark.size()));
  }
  return {};
}

std::string panoramaMadeUnder(const std::string& claimPath) {
  if (claimPath.empty()) return {};
  const std::optional<std::string> text = platform::readSmallFile(claimPath, platform::kClaimReadLimit);
  return text ? panoramaMadeIn(*text) : std::string();
}

bool lockSoon(std::mutex& m) {
  for (int i = 0; i < 50; ++i) {
    if (m.try_lock()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool addToRunLog(const std::string& logPath, const std::string& line) {
  if (logPath.empty()) return false;
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, line + "\r\n");
  return ::close(fd) == 0 && ok;
}

RunGoingOn::RunGoingOn(const std::string& logPath, const std::vector<std::string>& outputs,
                       const std::string& claimPath) {
  Going g;
  g.log = logPath;
  g.outputs = outputs;
  g.claim = claimPath;
  id_ = addGoing(std::move(g));
}

RunGoingOn::~RunGoingOn() { removeGoing(id_); }

ActionGoingOn::ActionGoingOn(const std::string& action) {
  Going g;
  g.action = action;
  id_ = addGoing(std::move(g));
}

ActionGoingOn::~ActionGoingOn() { removeGoing(id_); }

void ActionGoingOn::setState(const std::string& state) {
  std::lock_guard<std::mutex> lock(goingMutex());
  for (Going& g : going())
    if (g.id == id_) g.state = state;
}

namespace {

// What the program wrote before comes first, unless another thread holds it.
void flushStandardOutputSoon() {
  if (::ftrylockfile(stdout) == 0) {
    ::fflush_unlocked(stdout);
    ::funlockfile(stdout);
  }
}

// keepRunsOfAStoppedProgram for the runs going on (goingOn) and those that
// ended in the folders.
void keepStoppedRuns(const std::vector<Going>& goingOn, const std::vector<std::string>& folders,
                     const std::string& line) {
  // A run going on has not written its log file (a failed check ends the
  // batch file); one whose log is there failed just now and says so itself.
  // What a run made beside the photographs is judged by the records of its
  // claim file, as a take-over judges it: only files it recorded, and its part
  // files, are its own; anything else at its names stays and is named. A run
  // whose batch file had put its panorama under its final name made it: what
  // it made stays, and only its part files (of a stage it never needed) go.
  std::vector<std::string> made;  // the line said of each
  std::vector<Going> toldStopped;
  for (const Going& g : goingOn) {
    if (g.log.empty()) continue;  // an action, not a run
    if (const std::string panorama = panoramaMadeUnder(g.claim); !panorama.empty()) {
      const JudgedRunFiles judged = judgeRunFiles(runRecordsAt(g.claim), g.outputs);
      for (const std::string& part : judged.parts) ::unlink(part.c_str());
      removePartFolders(judged);
      const bool stands = std::find(judged.made.begin(), judged.made.end(), panorama) != judged.made.end();
      const std::string notMade = notMadeText(judged.notMade);
      made.push_back("The run made its panorama " + panorama + " before corvdesk was told to stop (" +
                     platform::signalName(platform::interruptSignal()) + ")" +
                     (stands ? "; it stays where it is" : "") + (notMade.empty() ? "" : "; " + notMade) + "\n");
      continue;
    }
    struct stat st {};
    if (::lstat(g.log.c_str(), &st) != 0 && addToRunLog(g.log, line)) toldStopped.push_back(g);
  }
  if (!made.empty()) {
    flushStandardOutputSoon();
    for (const std::string& said : made) writeAll(STDOUT_FILENO, said);
  }
  if (!lockSoon(recordsMutex())) return;
  std::lock_guard<std::mutex> lock(recordsMutex(), std::adopt_lock);
  // The runs going on, then the others that ended in the folders without being kept.
  std::vector<std::string> logs;
  for (const Going& g : toldStopped) logs.push_back(g.log);
  for (const RunRecord& r : records()) {
    if (!r.keptLog.empty() || std::find(logs.begin(), logs.end(), r.log) != logs.end()) continue;
    for (std::string prefix : folders) {
      while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
      if (r.log.rfind(prefix + "/", 0) == 0) {
        logs.push_back(r.log);
        break;
      }
    }
  }
  flushStandardOutputSoon();
  for (const std::string& log : logs) {
    const std::string kept = keepLocked(log);
    if (kept.empty() || kept == log) continue;
    const std::string folder = kept.substr(0, kept.find_last_of('/'));
    const auto stopped = std::find_if(toldStopped.begin(), toldStopped.end(), [&](const Going& g) { return g.log == log; });
    if (stopped == toldStopped.end()) {
      writeAll(STDOUT_FILENO, "The files of a run that did not succeed are kept in " + folder + "\n");
      continue;
    }
    // What the stopped run made beside the photographs, whole or half made,
    // goes with it; what cannot be moved is named, and so is what the run
    // did not make. The earlier outputs it recorded setting aside come back.
    const JudgedRunFiles judged = judgeRunFiles(runRecordsAt(stopped->claim), stopped->outputs);
    std::string left;
    std::vector<std::string> began = judged.made;
    began.insert(began.end(), judged.parts.begin(), judged.parts.end());
    for (const std::string& output : began)
      if (moveInto(output, folder).empty()) left += (left.empty() ? "" : ", ") + output;
    removePartFolders(judged);
    const int back = putBackSetAside(judged);
    const std::string notMade = notMadeText(judged.notMade);
    writeAll(STDOUT_FILENO, "The run was stopped; its files are kept in " + folder +
                                (left.empty() ? std::string() : "; it left beside the photographs: " + left) +
                                (back > 0 ? "; " + std::to_string(back) + " earlier output(s) put back" : "") +
                                (notMade.empty() ? std::string() : "; " + notMade) + "\n");
  }
}

}  // namespace

void keepRunsOfAStoppedProgram(const std::vector<std::string>& folders, const std::string& line) {
  std::vector<Going> goingOn;
  if (lockSoon(goingMutex())) {
    goingOn = going();
    goingMutex().unlock();
  }
  keepStoppedRuns(goingOn, folders, line);
  // The actions going on say where they stopped.
  flushStandardOutputSoon();
  for (const Going& g : goingOn)
    if (!g.action.empty())
      writeAll(STDOUT_FILENO, g.action + " stopped: corvdesk was told to stop (" +
                                  platform::signalName(platform::interruptSignal()) + ")" +
                                  (g.state.empty() ? std::string() : " " + g.state) + "\n");
}

}  // namespace corv::desk
