/*
 * Turns a regular file into a record of size, modification time and content hash, and later holds
 * a file against such a record. stillAsMade compares the cheap metadata first and has
 * describeMadeFile read the content only when that agrees. madeFileText and parseMadeFile carry a
 * record through one line of text; the path stands last there, so it may contain the separator
 * itself.
 */
#include "desk/services/madefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace corv::desk {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

// FNV-1a over the whole content, 64 bits: with the size and the modification
// time beside it, it tells a retouched file from the one a run wrote.
std::optional<std::string> contentCheck(int fd) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before a byte arrives; the hash is untouched then, so the
    // read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(buffer[i]);
      hash *= 0x100000001b3ULL;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text);
}

template <typename T>
bool readNumber(const std::string& text, std::size_t from, std::size_t to, T& out) {
  if (from >= to) return false;
  const auto [end, error] = std::from_chars(text.data() + from, text.data() + to, out);
  // The number must fill the whole field: "12x" stops at the x and is refused, as is a value too
  // large for T.
  return error == std::errc() && end == text.data() + to;
}

}  // namespace

std::optional<MadeFile> describeMadeFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NOFOLLOW makes the open fail on a symbolic link at the end of the path, and O_NONBLOCK keeps
  // it from waiting for a writer when a FIFO stands there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> check;
  // Asking the open descriptor, not the path, ties the type check and the reading to the same file
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) check = contentCheck(fd);
  ::close(fd);
  if (!check) return std::nullopt;
  return MadeFile{path, static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), *check};
}

bool stillAsMade(const MadeFile& record) {
  // Size and time first: a file they already tell apart is not read.
  struct stat st {};
  if (::lstat(record.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::int64_t>(st.st_size) != record.size || nanoseconds(st.st_mtim) != record.modified)
    return false;
  const std::optional<MadeFile> now = describeMadeFile(record.path);
  return now && *now == record;
}

const MadeFile* findMadeFile(const std::vector<MadeFile>& records, const std::string& path) {
  // The result points into the caller's vector, so it holds only until that vector changes.
  for (const MadeFile& r : records)
    if (r.path == path) return &r;
  return nullptr;
}

std::string madeFileText(const MadeFile& record) {
  return std::to_string(record.size) + "|" + std::to_string(record.modified) + "|" + record.check + "|" + record.path;
}

std::optional<MadeFile> parseMadeFile(const std::string& text) {
  // In "5|70|ab|/x|y" the separators are found at 1, 4 and 7, and all after the third, "/x|y", is
  // the path. A missing separator passes npos on, so one test covers all three.
  const std::size_t a = text.find('|');
  const std::size_t b = a == std::string::npos ? a : text.find('|', a + 1);
  const std::size_t c = b == std::string::npos ? b : text.find('|', b + 1);
  if (c == std::string::npos || c + 1 >= text.size()) return std::nullopt;
  MadeFile record;
  if (!readNumber(text, 0, a, record.size) || !readNumber(text, a + 1, b, record.modified)) return std::nullopt;
  record.check = text.substr(b + 1, c - b - 1);
  if (record.check.empty()) return std::nullopt;
  record.path = text.substr(c + 1);
  return record;
}

}  // namespace corv::desk
