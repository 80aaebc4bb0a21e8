// Small helpers shared by the workflow's engine runs.
#pragma once

#include <string>

namespace corv::desk {

class cPTObject;

inline const std::string kCRLF = "\r\n";

// The program's project (app().project); error 91 when there is none.
cPTObject& currentProject();

// True when corvdesk's private temporary folder can be had (which also proves
// the configured temporary folder exists and can be written). Otherwise the
// problem is reported through the dialogs (which print it in unattended runs)
// and the log, and nothing may be started: false.
bool temporaryFolderUsable();

// While one engine run waits for its process, the window keeps working and
// could start another on the same fixed files. Holding one of these marks a
// run as under way; busy() tells the others.
class EngineRunGuard {
 public:
  EngineRunGuard();
  ~EngineRunGuard();
  EngineRunGuard(const EngineRunGuard&) = delete;
  EngineRunGuard& operator=(const EngineRunGuard&) = delete;
  static bool busy();
  // Reports that an engine run is still under way (the message of a refused start).
  static void reportBusy();
};

// A progress text in the small status window for the holder's lifetime.
class ProgressMessage {
 public:
  explicit ProgressMessage(const std::string& text);
  ~ProgressMessage();
  ProgressMessage(const ProgressMessage&) = delete;
  ProgressMessage& operator=(const ProgressMessage&) = delete;
};

// The file's whole content; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& content);

}  // namespace corv::desk
