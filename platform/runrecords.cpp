/*
 * Writes and reads back the text records by which a run proves which files are its own, and builds
 * the part names that carry its token. identityOf takes the numbers that the made and aside lines
 * store; readRunRecords parses them again, and RunRecords compares them with the file as it is
 * now. recordsOfRunMaking picks the claim file for an output by its text and its lock.
 */
#include "platform/runrecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>

#include "platform/atomicfile.h"

namespace corv::platform {
namespace {

constexpr std::string_view kPartsMark = "parts: ";
constexpr std::string_view kMadeMark = "made: ";
constexpr std::string_view kAsideMark = "aside: ";
constexpr std::string_view kPartStart = "/.part-";
constexpr std::size_t kTokenSize = 12;

// Accepts just the form newPartToken prints; capital A to F are refused, so the two must change
// together.
bool isToken(std::string_view text) {
  return text.size() == kTokenSize &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string identityText(const FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " + std::to_string(identity.size) +
         " " + std::to_string(identity.modified);
}

template <typename T>
bool readNumber(std::string_view& text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A blank must follow the number, so "12" at the end of the text and "12x" both fail, as does a
  // value too large for the type.
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// "<device> <inode> <size> <modified> <path>"
bool parseIdentityLine(std::string_view text, FileIdentity& identity, std::string& path) {
  if (!readNumber(text, identity.device) || !readNumber(text, identity.inode) || !readNumber(text, identity.size) ||
      !readNumber(text, identity.modified))
    return false;
  // The path is the whole rest of the line, blanks included. A carriage return at its end counts
  // as part of the line ending, since writableName keeps such paths out of the records.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  path = std::string(text);
  return !path.empty();
}

// A line break inside a path would split its record into two lines for readRunRecords.
bool writableName(const std::string& path) { return !path.empty() && path.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size),
                      static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::string newPartToken() {
  std::random_device device;
  std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  // The process id is mixed in from bit 20 up; the mask below keeps 48 bits, which %012llx pads to
  // exactly twelve digits.
  bits ^= static_cast<std::uint64_t>(::getpid()) << 20;
  char text[32];
  std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(bits & 0xffffffffffffULL));
  return text;
}

std::string partNameOf(const std::string& output, const std::string& token) {
  const std::size_t slash = output.rfind('/');
  // With token T, "b.jpg" becomes "./.part-T/b.jpg", "/a/b.jpg" becomes "/a/.part-T/b.jpg" and
  // "/b.jpg" becomes "/.part-T/b.jpg".
  const std::string folder = slash == std::string::npos ? std::string(".") : output.substr(0, slash);
  const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  return partFolderOf(folder.empty() ? "/" : folder, token) + "/" + name;
}

std::string partFolderOf(const std::string& folder, const std::string& token) {
  return (folder == "/" ? std::string() : folder) + std::string(kPartStart) + token;
}

bool inPartFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::size_t before = path.rfind('/', slash - 1);
  // Only the folder directly above the file counts: for "/a/.part-0123456789ab/x" the slashes at 2
  // and 21 cut out 18 characters, the 7 + 12 - 1 tested below.
  const std::string_view folder = std::string_view(path).substr(before == std::string::npos ? 0 : before + 1,
                                                                slash - (before == std::string::npos ? 0 : before + 1));
  return folder.size() == kPartStart.size() + kTokenSize - 1 && folder.starts_with(kPartStart.substr(1)) &&
         isToken(folder.substr(kPartStart.size() - 1));
}

std::string partsRecordLine(const std::string& token) { return std::string(kPartsMark) + token + "\n"; }

std::string madeRecordLine(const FileIdentity& identity, const std::string& path) {
  if (!writableName(path)) return {};
  return std::string(kMadeMark) + identityText(identity) + " " + path + "\n";
}

std::string asideRecordLine(const FileIdentity& identity, const std::string& path) {
  if (!writableName(path)) return {};
  return std::string(kAsideMark) + identityText(identity) + " " + path + "\n";
}

// A file whose size or modification time has changed since it was recorded no longer matches.
bool RunRecords::madeFileAt(const std::string& path) const {
  const std::optional<FileIdentity> now = identityOf(path);
  return now && std::any_of(made.begin(), made.end(), [&](const auto& m) { return m.first == *now; });
}

bool RunRecords::setAsideAt(const std::string& path) const {
  const std::optional<FileIdentity> now = identityOf(path);
  return now &&
         std::any_of(asides.begin(), asides.end(), [&](const auto& a) { return a.first == *now && a.second == path; });
}

RunRecords readRunRecords(std::string_view text) {
  RunRecords records;
  while (!text.empty()) {
    // Without a line feed, find gives npos and min turns it into the rest of the text, so an
    // unended last line is read too.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    FileIdentity identity;
    std::string path;
    if (line.starts_with(kPartsMark)) {
      std::string_view token = line.substr(kPartsMark.size());
      if (!token.empty() && token.back() == '\r') token.remove_suffix(1);
      if (isToken(token)) records.token = std::string(token);
    } else if (line.starts_with(kMadeMark) && parseIdentityLine(line.substr(kMadeMark.size()), identity, path)) {
      records.made.emplace_back(identity, path);
    } else if (line.starts_with(kAsideMark) && parseIdentityLine(line.substr(kAsideMark.size()), identity, path)) {
      records.asides.emplace_back(identity, path);
    }
  }
  return records;
}

std::optional<std::string> readSmallFile(int fd, std::size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte more than the size, so that a 10-byte file is read until pread reports its end,
  // unless limit is smaller.
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, limit), '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    // pread takes its own offset, so the position of the caller's descriptor stays where it was.
    const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the fstat in the other overload
  // then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text = readSmallFile(fd, limit);
  ::close(fd);
  return text;
}

std::optional<RunRecords> recordsOfRunMaking(const std::string& output) {
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : output.substr(0, slash);
  std::vector<std::string> claims;
  if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name.size() > 6 && name.ends_with(".claim")) claims.emplace_back(name);
    }
    ::closedir(dir);
  }
  // The line feeds on both sides make only a whole line match, so "/a/b.jpg" is not found in
  // "/a/b.jpg.previous". The path must be spelled as in the claim, and its line cannot be the
  // first.
  const std::string listed = "\noutput: " + output + "\n";
  for (const std::string& name : claims) {
    const std::string path = (folder.empty() ? std::string() : folder) + "/" + name;
    const std::optional<std::string> text = readSmallFile(path, kClaimReadLimit);
    if (!text || text->find(listed) == std::string::npos) continue;
    // Held by the run going on: a shared lock is refused while it holds its own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Only EWOULDBLOCK means that someone holds the claim. If the shared lock is granted, the
    // close below gives it up at once and the claim is passed over.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (!held) continue;
    return readRunRecords(*text);
  }
  return std::nullopt;
}

bool appendToFile(const std::string& path, std::string_view text) {
  // There is no O_CREAT, so a missing file is a failure, and O_APPEND puts each write at the end
  // the file has at that moment.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAllToFd(fd, text);
  // The close comes first in the condition so that it also happens after a failed write.
  return ::close(fd) == 0 && ok;
}

bool renameToFreeName(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step; a separate test before a plain rename could let a
  // file that appears in between be overwritten.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace corv::platform
