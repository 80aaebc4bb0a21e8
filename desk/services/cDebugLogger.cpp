/*
 * Stamps each message with the time and the ticks since the previous one, keeps it as the last
 * line and, while the output target is 2, appends it to a log file. The file is opened by the
 * first line that needs it and closed by the destructor at the latest. Logging throws nothing to
 * its callers: a failed open or close shows a message box, a failed write is passed over.
 */
#include "desk/services/cDebugLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "desk/services/cSettings.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "platform/sysinfo.h"

namespace corv::desk {

std::string localeDateTimeText(const DateTime& t) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
  // strftime gives 0 when the text does not fit the buffer, whose content is then undefined.
  return n ? std::string(buf, n) : t.toText();
}

cDebugLogger::cDebugLogger(DeskApp& owner) : owner_(owner) {}

cDebugLogger::~cDebugLogger() { closeFile(); }

void cDebugLogger::switchOnFromEnvironment() {
  const char* value = std::getenv("QRV_DEBUG");
  if (value && *value) outputTarget_ = 2;
}

void cDebugLogger::output(const std::string& message) noexcept {
  try {
    IClock& clock = owner_.clock();
    const std::string when = localeDateTimeText(clock.now());
    const std::uint32_t tick = clock.tickCount();
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 gives 16.
    const std::uint32_t elapsed = tick - previousTick_;
    previousTick_ = tick;
    lastLine_ = when + " (" + std::to_string(elapsed) + "): " + message;
    // While openFile shows its message, a line logged from there must not try to open the file
    // again.
    if (outputTarget_ != 2 || reporting_) return;
    if (fd_ < 0 && !openFile()) return;
    const std::string bytes = lastLine_ + "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the bytes, so the loop goes on from done.
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
  }
}

bool cDebugLogger::openFile() {
  // The configured temporary folder; the system's only while no settings
  // name one (early start-up).
  std::string folder = folderSource_ ? folderSource_() : std::string();
  if (!folderSource_ && owner_.settings) folder = owner_.settings->temporaryDirectory;
  if (folder.empty()) folder = platform::tempFolder();
  const std::string path = addBackslash(folder) + outputFile_;
  // Replace the file of an earlier run; a fresh exclusive file never writes
  // through a link someone else left in a shared folder.
  ::unlink(path.c_str());
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ >= 0) return true;
  reporting_ = true;
  try {
    owner_.dialogs().messageBox("Cannot open log file: " + outputFile_, 0, "");
  } catch (...) {
  }
  reporting_ = false;
  return false;
}

void cDebugLogger::closeFile() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so a line logged during the message box below cannot use the old
  // descriptor.
  fd_ = -1;
  if (::close(fd) != 0) {
    try {
      owner_.dialogs().messageBox("Could not close log file", 0, "");
    } catch (...) {
    }
  }
}

}  // namespace corv::desk
