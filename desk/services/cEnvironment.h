// Run-mode flags: tell interactive runs from command-line runs.
#pragma once

namespace corv::desk {

// Holds five independent on/off flags, where setting one neither checks nor changes another. A
// fresh object describes an interactive run: dialogs are shown and existing projects are not
// overwritten. The members are plain bools without a lock.
class cEnvironment {
 public:
  bool runningFromCommandLine() const { return runningFromCommandLine_; }
  void setRunningFromCommandLine(bool v) { runningFromCommandLine_ = v; }

  bool exitAfterAutocreatePreview() const { return exitAfterAutocreatePreview_; }
  void setExitAfterAutocreatePreview(bool v) { exitAfterAutocreatePreview_ = v; }

  // Only cMsgBoxSuppressor switches this off; only guardedMsgBox reads it.
  bool showDialogs() const { return showDialogs_; }
  // A temporary change should put back the value read before it, not a fixed true.
  // cMsgBoxSuppressor does so: an inner guard restores false, and the outer one stays in force.
  void setShowDialogs(bool v) { showDialogs_ = v; }

  bool displayAfterProcessingFromCommandLine() const { return displayAfterProcessingFromCommandLine_; }
  void setDisplayAfterProcessingFromCommandLine(bool v) { displayAfterProcessingFromCommandLine_ = v; }

  bool overwriteExistingProjectDuringAutocreate() const { return overwriteExistingProjectDuringAutocreate_; }
  void setOverwriteExistingProjectDuringAutocreate(bool v) { overwriteExistingProjectDuringAutocreate_ = v; }

 private:
  bool runningFromCommandLine_ = false;
  bool exitAfterAutocreatePreview_ = false;
  bool showDialogs_ = true;
  bool displayAfterProcessingFromCommandLine_ = true;
  bool overwriteExistingProjectDuringAutocreate_ = false;
};

}  // namespace corv::desk
