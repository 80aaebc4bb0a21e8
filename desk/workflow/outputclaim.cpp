#include "desk/workflow/outputclaim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/runfiles.h"
#include "desk/services/utilities.h"
#include "platform/atomicfile.h"
#include "platform/runrecords.h"

namespace corv::desk {
namespace {

// True when fd is the file the path names now (not one that was removed, or
// replaced, since it was opened).
bool stillAt(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kProcessMark = "corvdesk (process ";
constexpr std::string_view kFilesMark = "Files of the run:";
constexpr std::string_view kOutputMark = "output: ";
constexpr std::string_view kLogMark = "log: ";
constexpr std::string_view kRunFileMark = "run file: ";
// The files of one stage, "stage <n>: <path>", in the order the stages run.
constexpr std::string_view kStageMark = "stage ";

constexpr std::string_view kClaimSays = ") is making a panorama under this name; this file goes when it has ended.";

// Tells whoever finds the file what it is, and names the token of the run's
// part names (platform/runrecords.h).
std::string description(const std::string& partToken) {
  return std::string(kProcessMark) + std::to_string(::getpid()) + std::string(kClaimSays) + "\n" +
         platform::partsRecordLine(partToken);
}

// The first line every claim file holds: a file under a claim's name that
// does not is not one this program wrote (an empty one is a claim whose
// writer ended before it could say so).
bool holdsClaimText(int fd) {
  char buffer[128];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return n == 0;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  text = text.substr(0, end);
  if (!text.starts_with(kProcessMark) || !text.ends_with(kClaimSays)) return false;
  return isDigits(text.substr(kProcessMark.size(), text.size() - kProcessMark.size() - kClaimSays.size()));
}

// What stands under a claim's name that is no claim file: empty when nothing
// does (nothing at all, or a claim of this program's, held or left).
std::string strangerAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "a device";
  // Never blocks: a regular file, and opened without waiting for anything.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};  // gone meanwhile, or not readable: the claim's own checks tell
  const bool claim = holdsClaimText(fd);
  ::close(fd);
  return claim ? std::string()
               : "a file " + std::to_string(st.st_size) + " bytes long that this program did not write";
}

bool rewrite(int fd, const std::string& text) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && platform::writeAllToFd(fd, text);
}

bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// One folder, however its path is spelled.
bool sameFolder(const std::string& a, const std::string& b) { return a == b || platform::sameFile(a, b); }

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
  }
  return names;
}

// A regular file of the user's own (not a link).
bool ownFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// What a claim file says of its run.
struct ClaimedRun {
  int pid = 0;
  bool listed = false;  // it names its files (a claim made before that names none)
  std::vector<std::string> outputs, runFiles;
  std::string log;
  std::string made;  // the panorama its batch file said it made (kRunMadeMark)
  platform::RunRecords records;  // what it proved it made and set aside, its part token
};

ClaimedRun readClaim(int fd) {
  ClaimedRun run;
  const std::string text = platform::readSmallFile(fd, platform::kClaimReadLimit).value_or(std::string());
  run.records = platform::readRunRecords(text);
  run.made = panoramaMadeIn(text);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with(kProcessMark)) run.pid = std::atoi(line.c_str() + kProcessMark.size());
    else if (line == kFilesMark) run.listed = true;
    else if (line.starts_with(kOutputMark)) run.outputs.push_back(line.substr(kOutputMark.size()));
    else if (line.starts_with(kLogMark)) run.log = line.substr(kLogMark.size());
    else if (line.starts_with(kRunFileMark)) run.runFiles.push_back(line.substr(kRunFileMark.size()));
  }
  return run;
}

// The names a run gives the files under its output name (stem): the single
// output ("<stem>.<ext>"), the layers ("<stem>0000.tif") and the stage files
// ("<stem>_blended.tif", "<stem>_stack_1.tif", ...).
bool isRunOutputName(const std::string& name, const std::string& stem) {
  if (!name.starts_with(stem)) return false;
  const std::string rest = name.substr(stem.size());
  // The project a run is made of is never one of its outputs.
  if (rest.size() > 1 && rest[0] == '.')
    return rest.find('.', 1) == std::string::npos && rest != ".claim" && rest != ".cvn";
  if (!rest.ends_with(".tif")) return false;
  return rest[0] == '_' || (rest.size() == 8 && isDigits(std::string_view(rest).substr(0, 4)));
}

// A claim file taken over (fd, locked by this program) from a run that has
// gone: what that run provably left beside the photographs and for a bug
// report is kept, and the earlier outputs it recorded setting aside come back
// where their names are free. Anything else at its names stays and is named.
void clearLeftRun(int fd, const std::string& path) {
  struct stat claimed {};
  if (::fstat(fd, &claimed) != 0 || claimed.st_uid != ::getuid()) return;  // not a claim of ours to read
  const ClaimedRun run = readClaim(fd);
  const std::string folder = platform::folderOf(path);
  const std::string claimName = platform::fileNameOf(path);
  const std::string stem = claimName.substr(0, claimName.size() - 6);  // without ".claim"

  // Another run going on under a name this one's files start with owns them.
  const std::vector<std::string> names = namesIn(folder);
  std::vector<std::string> heldStems;
  for (const std::string& name : names)
    if (name.ends_with(".claim") && name != claimName && outputNameClaimed(folder + "/" + name))
      heldStems.push_back(name.substr(0, name.size() - 6));
  auto ownedByTheRun = [&](const std::string& file) {
    const std::string name = platform::fileNameOf(file);
    if (!sameFolder(platform::folderOf(file), folder)) return false;
    if (!name.starts_with(stem) || name.ends_with(".claim")) return false;
    for (const std::string& held : heldStems)
      if (name.starts_with(held)) return false;
    return true;
  };
  std::vector<std::string> outputs;
  if (run.listed) {
    for (const std::string& output : run.outputs)
      if (ownedByTheRun(output)) outputs.push_back(output);
  } else {
    // A claim that names no files: its names are those of its output name.
    for (const std::string& name : names)
      if (isRunOutputName(name, stem) && ownedByTheRun(folder + "/" + name)) outputs.push_back(folder + "/" + name);
  }
  // What it made beside the photographs is proven, never guessed: a file at
  // one of its names is the run's while it is still a file the run recorded
  // (a rename keeps it so), and every file under its part names (the output
  // of the stage it died in, whole or not) is the run's. Anything else at its
  // names was put there by someone else: it stays, and holds the name.
  const JudgedRunFiles judged = judgeRunFiles(run.records, outputs);
  const bool panoramaMade = !run.made.empty();
  std::vector<std::string> files = judged.parts;
  if (!panoramaMade) files.insert(files.end(), judged.made.begin(), judged.made.end());
  const std::vector<std::string> ofTheRun = files;
  // Its files for a bug report lie in the private folder of the program that ran it.
  const std::string privateFolder = "/" + privateFolderStem(run.pid);
  auto inPrivateFolder = [&](const std::string& file) {
    return run.pid > 0 && file.find(privateFolder) != std::string::npos;
  };
  for (const std::string& file : run.runFiles)
    if (inPrivateFolder(file) && ownFile(file)) files.push_back(file);
  // Its log file, or where the run would have written it.
  struct stat st {};
  const bool logThere = ::lstat(run.log.c_str(), &st) == 0;
  const std::string log =
      inPrivateFolder(run.log) && (!logThere || ownFile(run.log)) ? run.log : std::string();

  const std::string process = run.pid > 0 ? "corvdesk process " + std::to_string(run.pid) : "an earlier corvdesk";
  std::vector<std::string> moved;
  const std::string kept =
      keepLeftRun(log, files,
                  panoramaMade ? "Stopped: " + process + " ended after this run made its panorama " + run.made +
                                     ", which stays where it is; the next run under its output name kept what the "
                                     "run left"
                               : "Stopped: " + process + " ended without finishing this run; the next run under its "
                                                         "output name kept what it left",
                  moved);
  removePartFolders(judged);
  const std::string notMade = notMadeText(judged.notMade);
  if (panoramaMade) {
    const bool stands = std::find(judged.made.begin(), judged.made.end(), run.made) != judged.made.end();
    std::string line = "Cleared the claim " + path + " of a run that made its panorama (" + process + "): " +
                       run.made + (stands ? " stays where it is" : "");
    if (!kept.empty()) line += "; what the run left is kept in " + kept;
    if (!notMade.empty()) line += "; " + notMade;
    debugOutput(line);
    writeToConsole(line);
    return;
  }
  const int back = putBackSetAside(judged);
  const auto movedMade = std::count_if(moved.begin(), moved.end(), [&](const std::string& f) {
    return std::find(ofTheRun.begin(), ofTheRun.end(), f) != ofTheRun.end();
  });
  std::string line = "Cleared the claim " + path + " of a run that ended without finishing (" + process + ")";
  if (!kept.empty())
    line += ": the " + std::to_string(movedMade) +
            " file(s) it made beside the photographs and its files for a bug report are kept in " + kept;
  if (back > 0) line += (kept.empty() ? ": " : "; ") + std::to_string(back) + " earlier output(s) put back";
  if (!notMade.empty()) line += (kept.empty() && back == 0 ? ": " : "; ") + notMade;
  debugOutput(line);
  writeToConsole(line);
}

}  // namespace

std::string outputClaimPath(const std::string& outputName) {
  const std::size_t slash = outputName.find_last_of('/');
  const std::size_t dot = outputName.find_last_of('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (extension ? outputName.substr(0, dot) : outputName) + ".claim";
}

std::unique_ptr<OutputClaim> OutputClaim::take(const std::string& outputName, Outcome& outcome, int& error) {
  // Whoever claims a name in a folder first clears the claims that runs which
  // have gone left there (taking those over clears nothing further).
  static thread_local bool clearing = false;
  if (!clearing) {
    struct Clearing {
      Clearing() { clearing = true; }
      ~Clearing() { clearing = false; }
    } now;
    clearClaimsLeftIn(platform::folderOf(outputClaimPath(outputName)));
  }
  const std::string path = outputClaimPath(outputName);
  error = 0;
  outcome = Outcome::Taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Made just now; a run that found it in the moment before the lock, and
      // took it for one left behind, holds it now (or has cleared it away).
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !locksUnsupported(errno)) {
        ::close(fd);
        return nullptr;
      }
      if (!stillAt(fd, path)) {
        ::close(fd);
        continue;
      }
    } else {
      if (errno != EEXIST) {
        error = errno;
        outcome = Outcome::NotPossible;
        return nullptr;
      }
      // A folder, a pipe, a link or a file of the user's under the name is
      // left as it is, and never opened in a way that could wait.
      if (!strangerAt(path).empty()) {
        outcome = Outcome::Occupied;
        return nullptr;
      }
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // released meanwhile
        return nullptr;                 // not a claim file of ours to take over
      }
      // Locked: a run holds it (where locks are not kept, nobody can tell
      // otherwise, and the name counts as held).
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
      }
      // Left by a run that ended without releasing it: taken over, when it is
      // still the claim file under the name, with what that run left.
      if (!stillAt(fd, path)) {
        ::close(fd);
        continue;
      }
      if (!holdsClaimText(fd)) {
        ::close(fd);
        outcome = Outcome::Occupied;
        return nullptr;
      }
      clearLeftRun(fd, path);
    }
    const std::string token = platform::newPartToken();
    rewrite(fd, description(token));
    // Told to stop, the program removes it with its other unfinished files.
    platform::trackUnfinished(path);
    outcome = Outcome::Claimed;
    return std::unique_ptr<OutputClaim>(new OutputClaim(path, fd, token));
  }
  return nullptr;
}

std::string OutputClaim::makePartFolder() {
  if (!partFolder_.empty()) return partFolder_;
  const std::string folder = platform::partFolderOf(platform::folderOf(path_), partToken_);
  if (::mkdir(folder.c_str(), 0700) != 0) return {};
  partFolder_ = folder;
  return partFolder_;
}

OutputClaim::~OutputClaim() {
  // The part folder goes when its stages put every file under its name (or
  // whoever kept the run's files moved them away); anything in it stays.
  if (!partFolder_.empty()) ::rmdir(partFolder_.c_str());
  platform::untrackUnfinished(path_);
  // Removed while still locked, so that no run takes over the file on its way out.
  if (stillAt(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);
}

bool OutputClaim::recordRun(const std::vector<std::string>& outputs, const std::string& logPath,
                            const std::vector<std::string>& runFiles) {
  // One name a line: a name with a line break is never written (nor made).
  auto add = [](std::string& text, std::string_view mark, const std::string& file) {
    if (!file.empty() && file.find_first_of("\r\n") == std::string::npos) text += std::string(mark) + file + "\n";
  };
  std::string text = description(partToken_) + asides_ + std::string(kFilesMark) + "\n";
  add(text, kLogMark, logPath);
  for (const std::string& file : runFiles)
    if (file != logPath) add(text, kRunFileMark, file);
  for (const std::string& file : outputs) add(text, kOutputMark, file);
  return stillAt(fd_, path_) && rewrite(fd_, text);
}

bool OutputClaim::recordSetAside(const platform::FileIdentity& identity, const std::string& aside) {
  const std::string line = platform::asideRecordLine(identity, aside);
  if (line.empty() || !stillAt(fd_, path_) || ::lseek(fd_, 0, SEEK_END) < 0 || !platform::writeAllToFd(fd_, line))
    return false;
  asides_ += line;
  return true;
}

bool OutputClaim::recordStages(const std::vector<std::vector<std::string>>& stages) {
  std::string text;
  for (std::size_t n = 0; n < stages.size(); ++n)
    for (const std::string& file : stages[n])
      if (!file.empty() && file.find_first_of("\r\n") == std::string::npos)
        text += std::string(kStageMark) + std::to_string(n + 1) + ": " + file + "\n";
  return stillAt(fd_, path_) && ::lseek(fd_, 0, SEEK_END) >= 0 && platform::writeAllToFd(fd_, text);
}

bool clearClaimLeftOn(const std::string& outputName) {
  struct stat st {};
  if (::lstat(outputClaimPath(outputName).c_str(), &st) != 0 || outputNameClaimed(outputName)) return false;
  OutputClaim::Outcome outcome{};
  int error = 0;
  // Taken over, it is cleared; released, the claim file goes.
  return OutputClaim::take(outputName, outcome, error) != nullptr;
}

void clearClaimsLeftIn(const std::string& folder) {
  std::string in = folder.empty() ? "." : folder;
  while (in.size() > 1 && in.back() == '/') in.pop_back();
  for (const std::string& name : namesIn(in)) {
    if (name.size() <= 6 || !name.ends_with(".claim")) continue;
    // Only a claim that says what it is: an empty one may be one whose run
    // is about to say so.
    const std::string path = (in == "/" ? "" : in) + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || !strangerAt(path).empty())
      continue;
    // The claim file's own name is an output name whose claim it is.
    clearClaimLeftOn(path);
  }
}

std::string claimObstacle(const std::string& outputName) {
  const std::string path = outputClaimPath(outputName);
  const std::string stranger = strangerAt(path);
  if (stranger.empty()) return {};
  return "The claim file of this output name cannot be made: " + path + " is " + stranger +
         ", which is left as it is. Move it away, or choose another name:\r\n\r\n" + outputName;
}

bool outputNameClaimed(const std::string& outputName) {
  const std::string path = outputClaimPath(outputName);
  // Only a claim file is held by a run (a folder or a pipe never is).
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  // A shared lock is refused exactly while a run holds its exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

std::shared_ptr<OutputClaim>& lastBatchOutputClaim() {
  static std::shared_ptr<OutputClaim> claim;
  return claim;
}

}  // namespace corv::desk
