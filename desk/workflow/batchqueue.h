// The batch queue: project files, each with the output name of its final
// panorama, made one after another without any question. For every checked
// entry the project is read into a project object of its own, its processing
// batch file is built without dialogs and run, waiting, and the outcome is
// read from the batch file's log file. The settings object keeps the queue
// (colBatchProjects) from one start of the program to the next.
//
// The window ("Batch Process") shows the rows and forwards its buttons here;
// while a run waits for a batch file the window stays usable, so rows may be
// added, removed, moved or reset meanwhile. The run therefore looks rows up by
// their project file, never by a remembered position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/services/madefiles.h"
#include "platform/runrecords.h"

namespace corv::desk {

class cPTObject;
class OutputClaim;
class OutputSetAside;

// The status of an entry whose batch file runs, and of one that was running
// when the program running it ended without finishing it (shown so from the
// next opening of the window on).
inline constexpr const char* kRunningStatus = "Running";
inline constexpr const char* kInterruptedStatus = "Interrupted";

// One row of the list: key and text the project file, the output name, the
// status, the check box (use) and the tag (the log file of a failed run, or a
// reason text); with them what the entry's last completed run wrote.
struct BatchQueueRow {
  std::string projectPath;
  std::string outputName;
  std::string status = "Ready";
  bool checked = true;
  std::string tag;
  std::vector<MadeFile> made;
  // The file the user agreed to overwrite when the entry was added, as it stood then.
  std::vector<MadeFile> givenUp = {};
};

// Writes the batch file's lines to batchPath and runs it, waiting while the
// window's events run: the return code. The run's launcher of the final stitch.
using BatchFileLauncher = std::function<int(const std::vector<std::string>& lines, const std::string& batchPath)>;

// Stops the batch file the launcher waits for, as the Cancel of its
// processing view does (its process group ended, its files kept, no partial
// output left under a final name): true when one was running and is being
// stopped.
using BatchFileStopper = std::function<bool()>;

class cBatchQueue {
 public:
  std::vector<BatchQueueRow> rows;
  int selectedRow = 0;        // 1-based; 0: none (the item last clicked)
  std::string statusLine;     // labelStatus
  bool shutdownWhenFinished = false;  // chkBatchShutdown
  bool focusWanted = false;   // the list should take the keyboard focus

  // The run's batch file launcher; without one the queue cannot run.
  BatchFileLauncher launcher;
  // Stops the batch file the launcher waits for (the program's exit).
  BatchFileStopper stopBatchFile;
  // The shutdown countdown window (caption, seconds); without one the
  // shutdown check box cannot be used.
  std::function<void(const std::string& caption, int delaySeconds)> startShutdownCountdown;
  // Called whenever the rows or the status line change during a run (the
  // window shows them again).
  std::function<void()> changed;

  // Opening the window: cancel flag off, status line empty, the rows from
  // colBatchProjects. An entry stored running whose program has gone is
  // interrupted: what its run left is settled (clearClaimLeftOn) and the
  // queue saved so.
  void open();
  // The rows into colBatchProjects (OK, and twice per entry of a run), which
  // go into the settings file at once (saveBatchQueueToDisk).
  void store();

  // ---- Adding --------------------------------------------------------------------------------
  // "Add Project": the open dialog, then addProjects.
  void addProjectsFromDialog();
  // "Add Current": the main window's project, by its file name. After the
  // confirmation, a project never saved adds nothing (it has no file; its
  // name is never looked up in the working folder), one whose file or folder
  // has gone says so naming the file, and a saved project whose screen holds
  // changes not in its file asks whether to save it first (Yes: saved
  // through the main window, then added; No: the file added as it is;
  // Cancel: nothing added).
  void addCurrentProject();
  // Files dropped on the list.
  void dropFiles(const std::vector<std::string>& files);
  // Confirms, then reads each project and asks for its output name.
  void addProjects(const std::vector<std::string>& paths);
  // The save dialog for a project's output name; nothing when cancelled or
  // refused. A file the user agreed to overwrite is recorded as it stands
  // (givenUp).
  std::optional<std::string> chooseOutputName(const cPTObject& project, const std::string& projectPath);
  // The file the last output name chosen gave up, as it stood when the user agreed.
  const std::vector<MadeFile>& givenUp() const { return givenUp_; }

  // ---- Rows ----------------------------------------------------------------------------------
  // The 1-based row of a project file (any letter case), 0 when none.
  int findRow(const std::string& projectPath) const;
  void removeSelected();
  void resetSelected();
  // "Up" (true) and "Down" (false): the selected row changes places with its neighbour.
  void moveSelected(bool up);
  // Double-click: the row's tag (the log file of a failed run) opened with its program.
  void openTag(int row);

  // ---- Running ---------------------------------------------------------------------------------
  // "Run": every checked entry once. Refused while a run is going on.
  void runBatch();
  // "Cancel": the run stops before the next entry.
  void cancel() { cancel_ = true; }
  // The program ends while the queue runs: the entry being made is stopped
  // (stopBatchFile) and stored Interrupted and still checked, so that the
  // next Run makes it again; no further entry starts, and those not started
  // stay as they are. The run returns as soon as the batch file has ended.
  void stopForExit();
  bool running() const { return running_; }
  // The project file of the entry being made ("" between entries).
  const std::string& runningEntry() const { return runningEntry_; }
  bool canRun() const { return static_cast<bool>(launcher) && !running_; }

  // "<m> minutes, <s> seconds".
  static std::string elapsedText(std::int64_t seconds);

 private:
  void notify();
  // "Add <count> projects to list?": true for Yes.
  bool confirmAdding(std::size_t count);
  // Reads each project and asks for its output name (the adding confirmed).
  void addConfirmedProjects(const std::vector<std::string>& paths);
  // The main window's project, saved at path, before it is added: the file to
  // add, or nothing (the question cancelled, or the save failed).
  std::optional<std::string> settleUnsavedChanges(const std::string& path);
  // One checked entry (by project file); false when the run must end.
  void runEntry(std::string projectPath, int position);
  // The steps of an entry's run. The row of an entry is found by its project
  // file: it may have moved, or gone, while the batch file ran.
  void setEntryStatus(const std::string& projectPath, const std::string& status, const std::string& tag);
  // The entry ends with this status and tag: stored and shown.
  void endEntry(const std::string& projectPath, const std::string& status, const std::string& tag);
  // The entry does not run: "Error..." and the reason.
  void refuseEntry(const std::string& projectPath, const std::string& reason);
  // The row and the status line say the entry runs (position of the rows' count).
  void showEntryRunning(const std::string& projectPath, int position);
  // After the batch file: the outcome from its log file, the earlier outputs
  // settled, and what a successful run wrote recorded with the row.
  void recordEntryOutcome(const std::string& projectPath, const std::string& logPath, OutputSetAside& previous,
                          const std::vector<std::string>& names);
  // The entry stopped by the program's exit: Interrupted, checked, its kept
  // log file as its tag.
  void interruptEntry(const std::string& projectPath, const std::string& keptLog);

  std::vector<MadeFile> givenUp_;
  bool cancel_ = false;
  bool running_ = false;
  bool exiting_ = false;
  bool entryStopped_ = false;  // the batch file of the entry being made was stopped by stopForExit
  std::string runningEntry_;
  double start_ = 0;
  std::int64_t elapsedSeconds_ = 0;
};

// The queue whose run is going on in this program; nothing when none runs.
cBatchQueue* runningBatchQueue();

// Lends the queue what it runs with: the final stitch, waited for, as its
// launcher (and the stop of the batch file it waits for), and the workflow's
// shutdown countdown window.
void lendFinalStitch(cBatchQueue& queue);

// The outputs an entry's run will write, moved aside until the run has made
// new ones: a new file takes the name, and the old one is only deleted once
// the new one exists; without a new file the old one comes back. Every file
// moved aside is recorded in the claim of the run's output name first (its
// identity, before the rename): a file under a ".previous" name that is not
// the one recorded there is never deleted nor put back, and a file is only
// ever put back where its name is free.
class OutputSetAside {
 public:
  explicit OutputSetAside(std::shared_ptr<OutputClaim> claim) : claim_(std::move(claim)) {}
  // Moves the file to a free name beside it ("<name>.previous", then with a
  // number) when it exists; false when it exists and could not be recorded
  // or moved (it then stays where it is).
  bool setAside(const std::string& path);
  // After the run: where a new file exists the old one is deleted when the run
  // succeeded; otherwise a new one the run's records prove it made goes with
  // the failed run's kept files (keptFolder) and the old one is put back, as
  // it is where none exists. A run that succeeded wrote every name in
  // written: the old file of such a name goes although nothing stands there
  // now (the run cleaned its own file up), so that no earlier file comes back
  // beside the new panorama. No copy stays aside unless its name is taken by
  // something the run did not make.
  void finish(bool succeeded, const std::string& keptFolder = {}, const std::vector<std::string>& written = {});
  ~OutputSetAside();
  OutputSetAside(const OutputSetAside&) = delete;
  OutputSetAside& operator=(const OutputSetAside&) = delete;

 private:
  struct Moved {
    std::string path, aside;
    platform::FileIdentity identity;  // as recorded
  };
  std::shared_ptr<OutputClaim> claim_;
  std::vector<Moved> moved_;
};

}  // namespace corv::desk
