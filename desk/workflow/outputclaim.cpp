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
#include <cstring>
#include <string_view>

#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/utilities.h"
#include "platform/atomicfile.h"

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
// A file a stage made, as the check after the stage found it whole:
// "made: <device> <inode> <size> <modification time, ns> <path>" (corvprobe --claim).
constexpr std::string_view kMadeMark = "made: ";

constexpr std::string_view kClaimSays = ") is making a panorama under this name; this file goes when it has ended.";

// Tells whoever finds the file what it is.
std::string description() {
  return std::string(kProcessMark) + std::to_string(::getpid()) + std::string(kClaimSays) + "\n";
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

// A file's identity: the same file, unchanged since it was recorded.
struct Identity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, modified = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// "<device> <inode> <size> <modified> <path>"
bool parseMade(const std::string& text, Identity& identity, std::string& path) {
  const char* at = text.c_str();
  char* end = nullptr;
  errno = 0;
  identity.device = std::strtoull(at, &end, 10);
  if (end == at || *end != ' ') return false;
  at = end + 1;
  identity.inode = std::strtoull(at, &end, 10);
  if (end == at || *end != ' ') return false;
  at = end + 1;
  identity.size = std::strtoll(at, &end, 10);
  if (end == at || *end != ' ') return false;
  at = end + 1;
  identity.modified = std::strtoll(at, &end, 10);
  if (end == at || *end != ' ' || errno != 0) return false;
  path = end + 1;
  return !path.empty();
}

// A file of the user's own, last written at or after since.
bool ownFileWrittenSince(const std::string& path, std::int64_t since) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
         st.st_mtim.tv_sec >= since;
}

// What a claim file says of its run.
struct ClaimedRun {
  int pid = 0;
  bool listed = false;  // it names its files (a claim made before that names none)
  std::vector<std::string> outputs, runFiles;
  std::string log;
  std::string made;  // the panorama its batch file said it made (kRunMadeMark)
  std::vector<std::vector<std::string>> stages;  // the files of each stage
  std::vector<std::pair<Identity, std::string>> madeFiles;  // what its stages made whole
};

ClaimedRun readClaim(int fd) {
  ClaimedRun run;
  std::string text(64 * 1024, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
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
    else if (line.starts_with(kMadeMark)) {
      Identity identity;
      std::string file;
      if (parseMade(line.substr(kMadeMark.size()), identity, file)) run.madeFiles.emplace_back(identity, file);
    } else if (line.starts_with(kStageMark) && line.find(": ") != std::string::npos) {
      const std::size_t colon = line.find(": ");
      const std::string number = line.substr(kStageMark.size(), colon - kStageMark.size());
      if (!isDigits(number) || number.size() > 4) continue;
      const std::size_t n = static_cast<std::size_t>(std::stoul(number));
      if (n == 0 || n > 1000) continue;
      if (run.stages.size() < n) run.stages.resize(n);
      run.stages[n - 1].push_back(line.substr(colon + 2));
    }
    // The batch file writes its line with CR LF.
    else if (line.starts_with(kRunMadeMark) && line.size() > std::strlen(kRunMadeMark) + 1)
      run.made = line.substr(std::strlen(kRunMadeMark), line.size() - std::strlen(kRunMadeMark) - (line.ends_with('\r') ? 1 : 0));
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

// Puts the newest copy of output that a run moved aside ("<output>.previous",
// "<output>.previous1", ...) back under its name when nothing else has it.
bool putBackPrevious(const std::string& output) {
  struct stat st {};
  if (::lstat(output.c_str(), &st) == 0) return false;
  std::string newest;
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = output + ".previous" + (n == 0 ? std::string() : std::to_string(n));
    if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) newest = aside;
    else if (n > 0) break;
  }
  if (newest.empty() || ::rename(newest.c_str(), output.c_str()) != 0) return false;
  debugOutput("Put the earlier " + output + " back from " + newest);
  return true;
}

// A claim file taken over (fd, locked by this program) from a run that has
// gone: what that run left beside the photographs and for a bug report is
// kept, and the earlier outputs it had moved aside come back.
void clearLeftRun(int fd, const std::string& path) {
  struct stat claimed {};
  if (::fstat(fd, &claimed) != 0 || claimed.st_uid != ::getuid()) return;  // not a claim of ours to read
  // The run made its files after its claim had its present text.
  const std::int64_t since = claimed.st_mtim.tv_sec;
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
    outputs = run.outputs;
  } else {
    // An output not yet whole is there as its part file alone.
    for (const std::string& name : names) {
      const std::string part = outputOfPartFile(name);
      const std::string output = isRunOutputName(name, stem) ? name : part;
      if (!output.empty() && isRunOutputName(output, stem) &&
          std::find(outputs.begin(), outputs.end(), folder + "/" + output) == outputs.end())
        outputs.push_back(folder + "/" + output);
    }
  }
  // What it made beside the photographs is proven, never guessed: a file at
  // one of its names is the run's while it is still the file a check after
  // one of its stages recorded (a rename keeps it so). Its other files are
  // the broken output of the stage it was in when it died (the first stage
  // not recorded whole), at that stage's own names, and the hidden part files
  // its stage programs write through. A file at any other of its names (the
  // final panorama's above all, which only the run's last step fills) was put
  // there by someone else: it stays, and holds the name.
  const bool panoramaMade = !run.made.empty();
  auto recorded = [&](const std::string& file) {
    const std::optional<Identity> now = identityAt(file);
    if (!now) return false;
    return std::any_of(run.madeFiles.begin(), run.madeFiles.end(), [&](const auto& m) { return m.first == *now; });
  };
  std::vector<std::string> runningStage;
  for (const std::vector<std::string>& stage : run.stages) {
    const bool whole = std::all_of(stage.begin(), stage.end(), [&](const std::string& file) {
      return std::any_of(run.madeFiles.begin(), run.madeFiles.end(), [&](const auto& m) { return m.second == file; });
    });
    if (!whole) {
      runningStage = stage;
      break;
    }
  }
  std::vector<std::string> made, notMade;
  for (const std::string& output : outputs) {
    if (!ownedByTheRun(output)) continue;
    struct stat st {};
    if (!panoramaMade && ::lstat(output.c_str(), &st) == 0 &&
        std::find(made.begin(), made.end(), output) == made.end()) {
      if (S_ISREG(st.st_mode) && (recorded(output) || std::find(runningStage.begin(), runningStage.end(), output) !=
                                                          runningStage.end()))
        made.push_back(output);
      else
        notMade.push_back(output);
    }
    const std::string outputName = platform::fileNameOf(output);
    for (const std::string& name : names)
      if (outputOfPartFile(name) == outputName && ownFileWrittenSince(folder + "/" + name, panoramaMade ? 0 : since))
        made.push_back(folder + "/" + name);
  }
  std::vector<std::string> files = made;
  // Its files for a bug report lie in the private folder of the program that ran it.
  const std::string privateFolder = "/" + privateFolderStem(run.pid);
  auto inPrivateFolder = [&](const std::string& file) {
    return run.pid > 0 && file.find(privateFolder) != std::string::npos;
  };
  for (const std::string& file : run.runFiles)
    if (inPrivateFolder(file) && ownFileWrittenSince(file, 0)) files.push_back(file);
  // Its log file, or where the run would have written it.
  struct stat st {};
  const bool logThere = ::lstat(run.log.c_str(), &st) == 0;
  const std::string log =
      inPrivateFolder(run.log) && (!logThere || ownFileWrittenSince(run.log, 0)) ? run.log : std::string();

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
  if (panoramaMade) {
    std::string line = "Cleared the claim " + path + " of a run that made its panorama (" + process + "): " +
                       run.made + " stays where it is";
    if (!kept.empty()) line += "; what the run left is kept in " + kept;
    debugOutput(line);
    writeToConsole(line);
    return;
  }
  int back = 0;
  for (const std::string& output : outputs)
    if (platform::fileNameOf(output).starts_with(stem) && sameFolder(platform::folderOf(output), folder) &&
        putBackPrevious(output))
      ++back;

  const auto movedMade = std::count_if(moved.begin(), moved.end(), [&](const std::string& f) {
    return std::find(made.begin(), made.end(), f) != made.end();
  });
  std::string line = "Cleared the claim " + path + " of a run that ended without finishing (" + process + ")";
  if (!kept.empty())
    line += ": the " + std::to_string(movedMade) +
            " file(s) it made beside the photographs and its files for a bug report are kept in " + kept;
  if (back > 0) line += (kept.empty() ? ": " : "; ") + std::to_string(back) + " earlier output(s) put back";
  if (!notMade.empty()) {
    std::sort(notMade.begin(), notMade.end());
    line += kept.empty() && back == 0 ? ": " : "; ";
    line += notMade.size() == 1 ? "the run did not make " : "the run did not make these files at its names: ";
    for (std::size_t i = 0; i < notMade.size(); ++i) line += (i > 0 ? ", " : "") + notMade[i];
    line += notMade.size() == 1 ? ", which stays where it is" : "; they stay where they are";
  }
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
    rewrite(fd, description());
    // Told to stop, the program removes it with its other unfinished files.
    platform::trackUnfinished(path);
    outcome = Outcome::Claimed;
    return std::unique_ptr<OutputClaim>(new OutputClaim(path, fd));
  }
  return nullptr;
}

OutputClaim::~OutputClaim() {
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
  std::string text = description() + std::string(kFilesMark) + "\n";
  add(text, kLogMark, logPath);
  for (const std::string& file : runFiles)
    if (file != logPath) add(text, kRunFileMark, file);
  for (const std::string& file : outputs) add(text, kOutputMark, file);
  return stillAt(fd_, path_) && rewrite(fd_, text);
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
