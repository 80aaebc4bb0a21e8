/*
 * Loads a text file in one go and cuts it into lines. ReadFileEx calls readWholeFile, drops a byte
 * order mark, passes the text to splitLines and then filters the result. The reason for a failure
 * travels from readWholeFile to ReadFileEx in errno.
 */
#include "desk/services/cFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "platform/textfile.h"

namespace corv::desk {

LineList splitLines(std::string_view text) {
  LineList lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line.
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // After a final terminator start equals n, so nothing is added; empty text gives an empty list.
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

namespace {

// Reads the whole file; on failure returns false with errno set. Only regular
// files are read: a FIFO would keep the reader waiting for ever.
bool readWholeFile(const std::string& fileName, std::string& content) {
  const int fd = openRegularFileForReading(fileName);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before data arrived; try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may overwrite errno, which the caller needs.
      const int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    if (got == 0) break;
    content.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

// Only spaces count as blank: a line holding a tab is kept.
bool isBlankLine(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::optional<LineList> cFileReader::ReadFileEx(const std::string& fileName, bool discardEmptyLines) {
  std::string content;
  if (!readWholeFile(fileName, content)) {
    // Saved first, because building the message may change errno.
    const int e = errno;
    lastError_ = "Error reading file: " + fileName + "\r\n" +
                 (e == EINVAL ? std::string("Not a regular file") : std::string(std::strerror(e)));
    if (showError_) {
      app().dialogs().messageBox(lastError_, 0, "");
    } else {
      debugOutput(lastError_);
    }
    return std::nullopt;
  }
  LineList all = splitLines(platform::withoutByteOrderMark(content));
  LineList kept;
  kept.reserve(all.size());
  for (std::string& line : all) {
    if (!discardEmptyLines || !isBlankLine(line)) kept.push_back(std::move(line));
    // A discarded line leaves the count as it was, so the same number is reported again.
    if (progress) progress("Reading line " + std::to_string(kept.size()));
  }
  return kept;
}

std::optional<LineList> readFileLines(const std::string& fileName) {
  cFileReader reader;
  return reader.ReadFile(fileName);
}

}  // namespace corv::desk
