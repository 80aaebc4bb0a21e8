// The debug log of corvdesk: every line is time-stamped; it reaches the file
// "qrv_log.txt" in the temporary folder only once the log was switched on
// (QRV_DEBUG set when the main window has loaded).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class DeskApp;

class cDebugLogger {
 public:
  explicit cDebugLogger(DeskApp& owner);
  ~cDebugLogger();
  cDebugLogger(const cDebugLogger&) = delete;
  cDebugLogger& operator=(const cDebugLogger&) = delete;

  // Builds one line "<date time> (<ms since the previous call>): <message>" and,
  // when the target is 2, appends it with CR LF. Never throws.
  void output(const std::string& message) noexcept;

  // 1: lines are built and discarded; 2: lines go to the log file.
  void setOutputTarget(int target) { outputTarget_ = target; }
  int outputTarget() const { return outputTarget_; }
  const std::string& outputFile() const { return outputFile_; }

  // Where the log file lives. Without a source: the owner's settings'
  // temporary folder, or the system's while there are no settings.
  void setFolderSource(std::function<std::string()> source) { folderSource_ = std::move(source); }

  // The line of the last call (for tests and for the console echo).
  const std::string& lastLine() const { return lastLine_; }

  // Turns the log on when QRV_DEBUG holds a non-empty value.
  void switchOnFromEnvironment();

 private:
  bool openFile();
  void closeFile();

  DeskApp& owner_;
  int fd_ = -1;
  std::string outputFile_ = "qrv_log.txt";
  int outputTarget_ = 1;
  std::uint32_t previousTick_ = 0;
  std::function<std::string()> folderSource_;
  std::string lastLine_;
  bool reporting_ = false;  // an open failure is being shown; don't recurse
};

// The local date and time in the user's locale: short date, a blank, long time.
std::string localeDateTimeText(const DateTime& t);

}  // namespace corv::desk
