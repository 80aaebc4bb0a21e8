#include "desk/workflow/batchqueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/fileroutines.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/runfiles.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/photographguard.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {
namespace {

const std::string CRLF = "\r\n";

bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A project file that can be opened for reading (a missing one is not read at
// all, so no message about it appears in the middle of a run).
bool readable(const std::string& path) {
  const int fd = openRegularFileForReading(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The entries whose batch files this program runs now, by project file.
std::vector<std::string>& entriesRunningHere() {
  static std::vector<std::string> entries;
  return entries;
}

// True while a program runs the entry: this one, or another whose claim on
// the entry's output name is held (a claim goes with the program holding it).
bool entryStillRunning(const cBatchProjectInfo& entry) {
  for (const std::string& path : entriesRunningHere())
    if (equalsNoCase(path, entry.scriptName)) return true;
  return outputNameClaimed(entry.outputName);
}

// The record of what an entry made belongs to its project file and output
// name: one removed from the queue keeps it for the entry added again.
bool sameEntry(const cBatchProjectInfo& record, const std::string& projectPath, const std::string& outputName) {
  return equalsNoCase(record.scriptName, projectPath) && record.outputName == outputName;
}

void keepMadeRecord(const BatchQueueRow& row) {
  auto& records = settings().batchMadeRecords;
  std::erase_if(records, [&](const cBatchProjectInfo& r) { return sameEntry(r, row.projectPath, row.outputName); });
  if (row.made.empty()) return;
  cBatchProjectInfo record;
  record.scriptName = row.projectPath;
  record.outputName = row.outputName;
  record.made = row.made;
  records.push_back(std::move(record));
  // The oldest go first; a record lost only makes the entry ask again.
  constexpr std::size_t kMostRecords = 200;
  if (records.size() > kMostRecords) records.erase(records.begin(), records.end() - kMostRecords);
}

std::vector<MadeFile> takeMadeRecord(const std::string& projectPath, const std::string& outputName) {
  auto& records = settings().batchMadeRecords;
  std::vector<MadeFile> made;
  for (auto it = records.begin(); it != records.end(); ++it)
    if (sameEntry(*it, projectPath, outputName)) {
      made = std::move(it->made);
      records.erase(it);
      break;
    }
  return made;
}

}  // namespace

// ---- Output set aside ----------------------------------------------------------------------

bool OutputSetAside::setAside(const std::string& path) {
  if (!exists(path)) return true;
  for (const Moved& m : moved_)
    if (m.path == path) return true;
  const std::optional<platform::FileIdentity> identity = platform::identityOf(path);
  if (!identity || !claim_) return false;
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = path + ".previous" + (n == 0 ? std::string() : std::to_string(n));
    if (exists(aside)) continue;
    // Recorded before the rename: only the file so recorded ever comes back.
    if (!claim_->recordSetAside(*identity, aside)) {
      debugOutput("Could not record moving " + path + " aside in " + claim_->path());
      return false;
    }
    if (!platform::renameToFreeName(path, aside)) {
      if (errno == EEXIST) continue;
      debugOutput("Could not move " + path + " aside: " + std::to_string(errno));
      return false;
    }
    debugOutput("Moved " + path + " aside to " + aside + " until the new one exists");
    moved_.push_back({path, aside, *identity});
    return true;
  }
  return false;
}

void OutputSetAside::finish(bool succeeded, const std::string& keptFolder, const std::vector<std::string>& written) {
  const platform::RunRecords records = claim_ ? runRecordsAt(claim_->path()) : platform::RunRecords{};
  for (const Moved& m : moved_) {
    // Only the file set aside, as it was recorded, is deleted or put back.
    if (platform::identityOf(m.aside) != std::optional<platform::FileIdentity>(m.identity)) {
      debugOutput(m.aside + " is not the file this run set aside: it stays where it is");
      continue;
    }
    const bool taken = exists(m.path);
    if (succeeded && (taken || std::find(written.begin(), written.end(), m.path) != written.end())) {
      killQuietly(m.aside);
      continue;
    }
    if (taken) {
      // What the failed run made under the name is no panorama to keep in its
      // place; anything else there is not the run's, and the earlier file
      // stays aside.
      const std::string kept = keptFolder.empty() || !records.madeFileAt(m.path)
                                   ? std::string()
                                   : moveIntoKeptRun(m.path, keptFolder);
      if (kept.empty()) {
        debugOutput("The previous " + m.path + " stays as " + m.aside);
        continue;
      }
      debugOutput("Moved " + m.path + " of the failed run to " + kept);
    }
    if (!platform::renameToFreeName(m.aside, m.path)) debugOutput("Could not put " + m.aside + " back as " + m.path);
  }
  moved_.clear();
}

OutputSetAside::~OutputSetAside() { finish(false); }

// ---- The list ------------------------------------------------------------------------------

void cBatchQueue::notify() {
  if (changed) changed();
}

void cBatchQueue::open() {
  cancel_ = false;
  statusLine.clear();
  rows.clear();
  bool interrupted = false;
  for (const auto& entry : settings().colBatchProjects) {
    if (!entry) continue;
    // An entry stored while it ran, whose program has ended without finishing
    // it (killed, or the machine went down): it runs no more. What its run
    // left beside the photographs is kept with the failed runs, and the
    // earlier outputs it moved aside come back.
    if (entry->status == kRunningStatus && !entryStillRunning(*entry)) {
      entry->status = kInterruptedStatus;
      clearClaimLeftOn(entry->outputName);
      interrupted = true;
    }
    rows.push_back({entry->scriptName, entry->outputName, entry->status, entry->use, entry->logFilename, entry->made,
                    entry->givenUp});
  }
  if (interrupted) settings().saveBatchQueueToDisk();
  if (selectedRow > static_cast<int>(rows.size())) selectedRow = 0;
}

void cBatchQueue::store() {
  KeyedCollection<std::shared_ptr<cBatchProjectInfo>> queue;
  for (const BatchQueueRow& row : rows) {
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = row.projectPath;
    entry->outputName = row.outputName;
    entry->status = row.status;
    entry->use = row.checked;
    entry->logFilename = row.tag;
    entry->made = row.made;
    entry->givenUp = row.givenUp;
    queue.add(entry, row.projectPath);
    // The row holds its record itself.
    std::erase_if(settings().batchMadeRecords,
                  [&](const cBatchProjectInfo& r) { return sameEntry(r, row.projectPath, row.outputName); });
  }
  settings().colBatchProjects = std::move(queue);
  // A program that is killed keeps the queue as it was last stored.
  settings().saveBatchQueueToDisk();
}

int cBatchQueue::findRow(const std::string& projectPath) const {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (equalsNoCase(rows[i].projectPath, projectPath)) return static_cast<int>(i) + 1;
  return 0;
}

void cBatchQueue::removeSelected() {
  if (selectedRow < 1 || selectedRow > static_cast<int>(rows.size())) {
    debugOutput("Remove project: " + vbErrorDescription(vberr::ObjectNotSet));
    return;
  }
  keepMadeRecord(rows[static_cast<std::size_t>(selectedRow - 1)]);
  rows.erase(rows.begin() + (selectedRow - 1));
  selectedRow = rows.empty() ? 0 : std::min<int>(selectedRow, static_cast<int>(rows.size()));
}

void cBatchQueue::resetSelected() {
  if (selectedRow < 1 || selectedRow > static_cast<int>(rows.size())) return;
  BatchQueueRow& row = rows[static_cast<std::size_t>(selectedRow - 1)];
  row.status = "Ready";
  row.checked = true;
  row.tag.clear();
  statusLine.clear();
}

void cBatchQueue::moveSelected(bool up) {
  const int n = static_cast<int>(rows.size());
  if (selectedRow < 1 || selectedRow > n) return;
  const int other = up ? selectedRow - 1 : selectedRow + 1;
  if (other < 1 || other > n) return;
  std::swap(rows[static_cast<std::size_t>(selectedRow - 1)], rows[static_cast<std::size_t>(other - 1)]);
  selectedRow = other;
  focusWanted = true;
}

void cBatchQueue::openTag(int row) {
  if (row < 1 || row > static_cast<int>(rows.size())) return;
  const std::string tag = rows[static_cast<std::size_t>(row - 1)].tag;
  if (!tag.empty()) OpenFileOrLocation(tag, "");
}

// ---- Adding --------------------------------------------------------------------------------

void cBatchQueue::addProjectsFromDialog() {
  FileDialogRequest request;
  request.title = "Select Project File(s)";
  request.filter = "Corvanta Project Files (*.cv*)|*.cv*";
  request.multiSelect = true;
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty()) return;
  std::vector<std::string> paths;
  for (const std::string& c : chosen)
    for (const std::string& p : splitMultiSelectFilenames(c)) paths.push_back(p);
  addProjects(paths);
}

namespace {

// Why the current project's saved file cannot be read: its folder gone, the
// file gone, or what the system says.
std::string unreadableProjectMessage(const std::string& path) {
  const int fd = openRegularFileForReading(path);
  const int error = errno;
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  cFileChecker files;
  const std::string folder = files.pathName(path);
  struct stat st {};
  std::string why;
  if (!folder.empty() && ::stat(folder.c_str(), &st) != 0) why = "its folder " + folder + " no longer exists";
  else if (error == ENOENT) why = "the file no longer exists";
  else why = std::strerror(error);
  return "The current project cannot be added to the batch list: " + path + " cannot be read (" + why + ")." + CRLF +
         CRLF + "Save the project again (File, Save As) to add it.";
}

}  // namespace

void cBatchQueue::addCurrentProject() {
  if (!app().project) return;
  if (!confirmAdding(1)) return;
  const cPTObject& current = *app().project;
  const std::string& name = current.currentProjectName;
  // A project never saved has no file: its name is no path in the program's
  // working folder (a file there of that name is another project), so
  // nothing is added.
  if (current.isUntitled() || !cFileChecker().isAbsolute(name)) {
    debugOutput("Add current project: the project has not been saved, nothing added");
    return;
  }
  // A project saved once whose file has gone (or its folder): said, not added.
  if (const std::string refusal = unreadableProjectMessage(name); !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::OKOnly + vb::Exclamation, "Add Current");
    return;
  }
  // The queue renders the project file: work on the screen that is not in it
  // yet is saved first, or left out, as the user says.
  const std::optional<std::string> path = settleUnsavedChanges(name);
  if (path) addConfirmedProjects({*path});
}

std::optional<std::string> cBatchQueue::settleUnsavedChanges(const std::string& path) {
  IWorkflowWindow& window = workflowWindow();
  // The values on the screen go into the project first, as when leaving.
  window.updateFromCurrentScreen();
  bool changed = false;
  {
    cEventHandler relay;
    relayStatus("Checking for changes to project...");
    changed = app().project->hasChangedSinceLastSave();
    app().statusWindow().hideMessage();
  }
  if (!changed) return path;
  const int answer = app().dialogs().messageBox(
      path + " has unsaved changes." + CRLF + CRLF + "Save the project before adding it to the batch list?" + CRLF +
          "(No adds the project as it was last saved.)",
      vb::YesNoCancel + vb::Question, "Save?");
  if (answer == vb::No) return path;
  if (answer != vb::Yes) return std::nullopt;
  // The program's own save, which reports a failure itself: a project that
  // was not saved is not added as its older file.
  if (!window.saveProjectWithoutQuestions() || !app().project) {
    debugOutput("Add current project: " + path + " was not saved, nothing added");
    return std::nullopt;
  }
  return app().project->currentProjectName;
}

void cBatchQueue::dropFiles(const std::vector<std::string>& files) {
  try {
    addProjects(files);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error during drag/drop operation: " + e.description(), vb::OKOnly,
                               "Error: " + std::to_string(e.number()));
  }
}

void cBatchQueue::addProjects(const std::vector<std::string>& paths) {
  if (paths.empty() || !confirmAdding(paths.size())) return;
  addConfirmedProjects(paths);
}

bool cBatchQueue::confirmAdding(std::size_t count) {
  return app().dialogs().messageBox("Add " + std::to_string(count) + " projects to list?", vb::YesNo + vb::Question,
                                    "Confirm") == vb::Yes;
}

void cBatchQueue::addConfirmedProjects(const std::vector<std::string>& paths) {
  IDialogs& dialogs = app().dialogs();
  cPTObject reader;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const bool last = i + 1 == paths.size();
    if (findRow(path) != 0) {
      debugOutput("Add project: " + vbErrorDescription(vberr::DuplicateKey));
      return;
    }
    const bool read = readable(path) && reader.populateFromProjectFile(path, true, true);
    if (read) {
      const std::optional<std::string> output = chooseOutputName(reader, path);
      if (output) {
        // Added again under the same output name, the entry knows what its runs made.
        rows.push_back({path, *output, "Ready", true, "", takeMadeRecord(path, *output), givenUp_});
        continue;
      }
      if (last) return;
      if (dialogs.messageBox("No output name selected.  Continue adding projects to list?", vb::YesNo + vb::Question,
                             "Error") != vb::Yes)
        return;
    } else {
      if (last) return;
      if (dialogs.messageBox(path + " does not appear to be a valid script or project file." + CRLF +
                                 "Continue adding projects to list?",
                             vb::YesNo + vb::Question, "Error") != vb::Yes)
        return;
    }
  }
}

std::optional<std::string> cBatchQueue::chooseOutputName(const cPTObject& project, const std::string& projectPath) {
  givenUp_.clear();
  try {
    IDialogs& dialogs = app().dialogs();
    cFileChecker files;
    const std::string ext = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(project.output_file_format);
    FileDialogRequest request;
    request.title = "Choose Output Name for " + files.ShortName(projectPath);
    const std::string suggested = files.removeExtension(projectPath) + (ext.empty() ? "" : "." + ext);
    request.initialFolder = files.pathName(suggested);
    request.initialName = files.ShortName(suggested);
    request.filter = ext.empty() ? "All Files (*.*)|*.*"
                                 : ext + " files (*." + ext + ")|*." + ext + "|All Files (*.*)|*.*";
    const std::optional<std::string> chosen = dialogs.saveFileDialog(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    // One of the project's photographs is refused before anything is asked about it.
    if (refusePhotographAsOutput(*project.clone(), *chosen)) return std::nullopt;
    std::string name = *chosen;
    // A blended multiple-TIFF output ends as one TIFF under the output name
    // with ".tif": that extension names the file made, and nothing is asked.
    const bool blendedTiff = project.runBlenderOnOutput && isMultipleTIFFOutputFormat(project.output_file_format);
    if (ext.empty() && files.hasExtension(files.ShortName(name)) &&
        !(blendedTiff && equalsNoCase(files.getExtension(files.ShortName(name)), "tif"))) {
      if (dialogs.messageBox("This type of file format will not be created correctly if you " + CRLF +
                                 "specify a file extension.  Do you want " + std::string(kProgramTitle) + " to remove " +
                                 CRLF + "the extension?",
                             vb::YesNo + vb::Question, kProgramTitle) == vb::Yes)
        name = files.removeExtension(name);
    }
    if (files.FileExists(name)) {
      if (dialogs.messageBox(name + " exists.  Overwrite?", vb::YesNo + vb::Question, "Overwrite?") != vb::Yes)
        return std::nullopt;
      // Given up by name: the entry's run may replace it while it is as it is now.
      if (std::optional<MadeFile> file = describeMadeFile(name)) givenUp_.push_back(std::move(*file));
    }
    return name;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- Running ---------------------------------------------------------------------------------

std::string cBatchQueue::elapsedText(std::int64_t seconds) {
  return std::to_string(seconds / 60) + " minutes, " + std::to_string(seconds % 60) + " seconds";
}

namespace {

cBatchQueue*& queueRunningHere() {
  static cBatchQueue* queue = nullptr;
  return queue;
}

}  // namespace

cBatchQueue* runningBatchQueue() { return queueRunningHere(); }

void cBatchQueue::stopForExit() {
  if (!running_) return;
  exiting_ = true;
  cancel_ = true;
  if (!runningEntry_.empty() && stopBatchFile && stopBatchFile()) entryStopped_ = true;
  debugOutput("Batch processing stopped: the program ends");
}

void cBatchQueue::runBatch() {
  // A second Run while one is going on (the window stays usable while a batch
  // file runs) would start a run inside the run.
  if (running_ || !launcher) return;
  running_ = true;
  cancel_ = false;
  exiting_ = false;
  struct Done {
    cBatchQueue& queue;
    cBatchQueue* const before = queueRunningHere();
    explicit Done(cBatchQueue& q) : queue(q) { queueRunningHere() = &q; }
    ~Done() {
      queue.running_ = false;
      queueRunningHere() = before;
    }
  } done{*this};

  DeskApp& a = app();
  start_ = a.clock().now().toVbDate();
  elapsedSeconds_ = 0;
  // The line under the list speaks of this run from now on.
  statusLine.clear();
  notify();
  try {
    std::size_t position = 1;
    while (position <= rows.size()) {
      if (cancel_) break;
      if (!rows[position - 1].checked) {
        ++position;
        continue;
      }
      runEntry(rows[position - 1].projectPath, static_cast<int>(position));
      position = 1;  // finished entries are unchecked: the next checked one is found from the top
    }
  } catch (const std::exception& ex) {
    statusLine.clear();
    const VbError e = toVbError(ex);
    a.dialogs().messageBox("Batch Process Error: " + CRLF + e.description(), vb::OKOnly,
                           "Error " + std::to_string(e.number()));
    notify();
    return;
  }

  // The program ends: the queue is stored as it stands, and nothing more
  // starts (no shutdown either).
  if (exiting_) return;
  open();
  statusLine = "Finished: Elapsed Time: " + elapsedText(elapsedSeconds_);
  notify();
  if (shutdownWhenFinished && startShutdownCountdown) startShutdownCountdown("Batch Processing Complete", 10);
}

namespace {

// The entry's project, read into an object of its own with no message box
// that could stop the run; nothing when it cannot be read.
std::shared_ptr<cPTObject> readEntryProject(const std::string& projectPath) {
  auto project = std::make_shared<cPTObject>();
  bool read = false;
  {
    cMsgBoxSuppressor quiet;
    read = readable(projectPath) && project->populateFromProjectFile(projectPath, true, true);
  }
  if (!read) return nullptr;
  return project;
}

// The stitcher script of the entry's run (empty when none can be made).
std::string entryStitcherScript(cPTObject& project) {
  std::optional<std::string> script;
  {
    cMsgBoxSuppressor quiet;
    script = project.createStitcherScript(false);
  }
  if (!script) script = std::string();
  return *script;
}

// What a killed run left under the name is kept with the failed runs, not
// taken for an earlier panorama; then the entry's run holds the name (and
// records in its claim what it sets aside). Nothing, and why not in refusal,
// when the name cannot be held.
std::shared_ptr<OutputClaim> claimEntryOutput(const std::string& outputName, std::string& refusal) {
  clearClaimLeftOn(outputName);
  OutputClaim::Outcome outcome = OutputClaim::Outcome::Taken;
  int error = 0;
  std::shared_ptr<OutputClaim> claim = OutputClaim::take(outputName, outcome, error);
  if (!claim)
    refusal = outcome == OutputClaim::Outcome::Occupied ? claimObstacle(outputName)
              : outcome == OutputClaim::Outcome::NotPossible
                  ? "The output name " + outputName + " cannot be claimed: " + std::strerror(error) +
                        ". Nothing was deleted or written."
                  : "Another run is making its panorama under the output name " + outputName +
                        " now. Nothing was deleted or written.";
  return claim;
}

// Every name the entry's run writes: the files of its stages, then its final ones.
std::vector<std::string> entryOutputNames(const RunOutputNames& run) {
  std::vector<std::string> names = run.files;
  for (const std::string& file : run.finals)
    if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
  return names;
}

// The entry's own earlier files step aside until the new ones exist. A file
// at a name the run writes is the entry's own only while it is still as the
// entry's last completed run left it (the record kept with the queue), or as
// it was when the user agreed to overwrite it on adding the entry. Those go
// into earlier; any other file there, one that was there before the entry
// ever ran or one changed since, stops the entry: the refusal says so (empty
// when there is none).
std::string findEarlierOutputs(const BatchQueueRow& entry, const RunOutputNames& run,
                               const std::vector<std::string>& names, std::vector<std::string>& earlier) {
  const std::vector<MadeFile> made = entry.made, givenUp = entry.givenUp;
  for (const std::string& file : names) {
    if (firstExistingFile({file}).empty()) continue;
    const MadeFile* record = findMadeFile(made, file);
    const MadeFile* given = findMadeFile(givenUp, file);
    if ((record && stillAsMade(*record)) || (given && stillAsMade(*given))) {
      earlier.push_back(file);
      continue;
    }
    const std::string since = record ? "this entry's last run made it"
                                     : "you agreed to overwrite it when the entry was added";
    return record || given ? "The output name " + run.name + " is in use: the run would write " + file +
                                 ", which has changed since " + since +
                                 ". Nothing was deleted or written: move the file away or choose another output name."
                           : outputInUseMessage(run.name, file, false);
  }
  return {};
}

// Moves the earlier files aside; when one cannot be, those moved come back
// and the refusal says so (empty when all were moved).
std::string setAsideEarlierOutputs(OutputSetAside& previous, const std::vector<std::string>& earlier) {
  for (const std::string& file : earlier) {
    if (previous.setAside(file)) continue;
    previous.finish(false);
    return "The earlier output " + file + " could not be moved aside until the new one exists: nothing was written";
  }
  return {};
}

// The entry's processing batch file, built without dialogs on the entry's own
// project; nothing when there is no script to run or it cannot be built.
std::optional<std::vector<std::string>> entryBatchFile(const std::shared_ptr<cPTObject>& project, std::string& script,
                                                       const std::shared_ptr<OutputClaim>& claim,
                                                       const std::string& outputName, std::string& batchPath,
                                                       std::string& logPath) {
  if (script.empty()) return std::nullopt;
  cMsgBoxSuppressor quiet;
  cBatchScripter scripter;
  scripter.heldClaim = claim;
  // The checks every stitcher script passes, on the entry's own project.
  scripter.validateStitchScript = [&project](std::string& text, bool ask) {
    return validateStitchScriptOf(*project, text, ask);
  };
  return scripter.getStitcherBatchScript(*project, script, false, batchPath, logPath, outputName);
}

// An entry among those this program runs now, while it lives.
class RunningHere {
 public:
  explicit RunningHere(std::string path) : path_(std::move(path)) { entriesRunningHere().push_back(path_); }
  ~RunningHere() {
    auto& entries = entriesRunningHere();
    if (const auto it = std::find(entries.begin(), entries.end(), path_); it != entries.end()) entries.erase(it);
  }
  RunningHere(const RunningHere&) = delete;
  RunningHere& operator=(const RunningHere&) = delete;

 private:
  std::string path_;
};

}  // namespace

// Every change to a row goes through its project file: the row may have
// moved, or gone, while the batch file ran.
void cBatchQueue::setEntryStatus(const std::string& projectPath, const std::string& status, const std::string& tag) {
  if (const int r = findRow(projectPath)) {
    BatchQueueRow& row = rows[static_cast<std::size_t>(r - 1)];
    row.status = status;
    row.tag = tag;
    row.checked = false;
  }
}

void cBatchQueue::endEntry(const std::string& projectPath, const std::string& status, const std::string& tag) {
  setEntryStatus(projectPath, status, tag);
  store();
  notify();
}

void cBatchQueue::refuseEntry(const std::string& projectPath, const std::string& reason) {
  endEntry(projectPath, "Error..." + reason, reason);
}

void cBatchQueue::showEntryRunning(const std::string& projectPath, int position) {
  const int count = static_cast<int>(rows.size());
  if (const int r = findRow(projectPath)) rows[static_cast<std::size_t>(r - 1)].status = kRunningStatus;
  statusLine = "Running: " + projectPath + CRLF + "Project: " + std::to_string(position) + " of " +
               std::to_string(count) + " (Elapsed Time: " + elapsedText(elapsedSeconds_) + ")";
  notify();
  for (int i = 0; i < 3; ++i) app().eventPump().pump();
}

void cBatchQueue::interruptEntry(const std::string& projectPath, const std::string& keptLog) {
  if (const int r = findRow(projectPath)) {
    BatchQueueRow& row = rows[static_cast<std::size_t>(r - 1)];
    row.status = kInterruptedStatus;
    row.tag = keptLog;
    row.checked = true;
  }
}

void cBatchQueue::recordEntryOutcome(const std::string& projectPath, const std::string& logPath,
                                     OutputSetAside& previous, const std::vector<std::string>& names) {
  // A log file means a stage failed. It is named where it was kept, so that
  // it is still there after a restart.
  const std::string keptLog = keepFailedRun(logPath);
  const bool failed = !keptLog.empty();
  // A run that succeeded wrote every name of its stages, also those its
  // clean-up removed again.
  previous.finish(!failed, keptRunFolder(keptLog), names);
  if (failed && entryStopped_) {
    interruptEntry(projectPath, keptLog);
    return;
  }
  if (failed) {
    setEntryStatus(projectPath, "Error...Check " + keptLog + " for details", keptLog);
    return;
  }
  debugOutput(": Success");
  setEntryStatus(projectPath, "Complete", "");
  // What the run wrote, as it stands now: the files a later run of the entry
  // may take for its own.
  std::vector<MadeFile> wrote;
  for (const std::string& file : names)
    if (std::optional<MadeFile> record = describeMadeFile(file)) wrote.push_back(std::move(*record));
  if (const int r = findRow(projectPath)) {
    rows[static_cast<std::size_t>(r - 1)].made = std::move(wrote);
    rows[static_cast<std::size_t>(r - 1)].givenUp.clear();  // replaced by what the run made
  }
}

// The project path is a copy: the rows change while the entry runs.
void cBatchQueue::runEntry(std::string projectPath, int position) {
  const std::string outputName = rows[static_cast<std::size_t>(findRow(projectPath) - 1)].outputName;

  // 1. The project.
  const std::shared_ptr<cPTObject> project = readEntryProject(projectPath);
  if (!project) {
    endEntry(projectPath, "Project Read Error", "Project file could not be read");
    return;
  }

  // Another program making a panorama under the entry's output name now:
  // nothing of it is moved aside, deleted or written.
  if (outputNameClaimed(outputName)) {
    const std::string reason = "Error...Another run is making a panorama under " + outputName + " now";
    endEntry(projectPath, reason, reason);
    return;
  }

  // What the entry's run writes, and what the queue moves aside for it.
  std::string script = entryStitcherScript(*project);
  const int processes = script.empty() ? 1 : stitchingProcessCount(script);

  // One of the project's photographs, or the project file, as a name the
  // entry's run writes or the queue moves aside: nothing is moved aside,
  // deleted or written.
  const RunOutputNames run = runOutputNames(*project, outputName, script, processes);
  if (const std::string refusal = photographOutputRefusal(*project, outputName, run); !refusal.empty()) {
    refuseEntry(projectPath, refusal);
    return;
  }

  // A folder, a pipe or a file of the user's under the name of the entry's
  // claim file stays as it is, and the entry does not run.
  if (const std::string obstacle = claimObstacle(outputName); !obstacle.empty()) {
    refuseEntry(projectPath, obstacle);
    return;
  }

  std::string refusal;
  const std::shared_ptr<OutputClaim> claim = claimEntryOutput(outputName, refusal);
  if (!claim) {
    refuseEntry(projectPath, refusal);
    return;
  }

  const std::vector<std::string> names = entryOutputNames(run);
  std::vector<std::string> earlier;
  refusal = findEarlierOutputs(rows[static_cast<std::size_t>(findRow(projectPath) - 1)], run, names, earlier);
  if (!refusal.empty()) {
    refuseEntry(projectPath, refusal);
    return;
  }
  OutputSetAside previous(claim);
  refusal = setAsideEarlierOutputs(previous, earlier);
  if (!refusal.empty()) {
    refuseEntry(projectPath, refusal);
    return;
  }

  // 2. Its processing batch file.
  std::string batchPath, logPath;
  const std::optional<std::vector<std::string>> lines =
      entryBatchFile(project, script, claim, outputName, batchPath, logPath);
  if (!lines) {
    // Nothing to run: reporting the entry as done would call a failure a success.
    previous.finish(false);
    const std::string reason = "Error...The processing batch file could not be created";
    endEntry(projectPath, reason, reason);
    return;
  }

  // 3. Running.
  const std::string statusBefore = rows[static_cast<std::size_t>(findRow(projectPath) - 1)].status;
  showEntryRunning(projectPath, position);

  // The program ended while the window was painted: the entry does not start
  // and stays as it was.
  if (exiting_) {
    lastBatchOutputClaim().reset();
    previous.finish(false);
    if (const int r = findRow(projectPath)) rows[static_cast<std::size_t>(r - 1)].status = statusBefore;
    store();
    return;
  }

  // 4. Stored with the entry running.
  store();

  // 5. The batch file, waited for.
  const RunningHere runningHere(projectPath);
  runningEntry_ = projectPath;
  entryStopped_ = false;
  struct EntryEnds {
    std::string& entry;
    ~EntryEnds() { entry.clear(); }
  } entryEnds{runningEntry_};
  const int code = launcher(*lines, batchPath);
  debugOutput("Batch processing...launchFinalStitch return code: " + std::to_string(code));
  // The run is over: its output name is held no longer (a launcher that ran
  // the batch file without taking the claim over leaves it here).
  lastBatchOutputClaim().reset();

  // 6. The time so far.
  const double now = app().clock().now().toVbDate();
  elapsedSeconds_ = static_cast<std::int64_t>(std::llround((now - start_) * 86400.0));

  // 7. The outcome.
  recordEntryOutcome(projectPath, logPath, previous, names);

  // 8. Stored; the project's temporary script goes.
  store();
  try {
    killQuietly(project->getTemporaryScriptName());
  } catch (const std::exception& e) {
    debugOutput(toVbError(e).description());  // a name that is no file name alone: nothing to delete
  }
  notify();
}

void lendFinalStitch(cBatchQueue& queue) {
  queue.launcher = [](const std::vector<std::string>& lines, const std::string& batchPath) {
    return launchFinalStitch(lines, batchPath, true, true);
  };
  queue.stopBatchFile = [] { return stopBatchFileWaitedFor(); };
  queue.startShutdownCountdown = [](const std::string& caption, int delaySeconds) {
    workflowForms().startShutdownCountdown(caption, delaySeconds);
  };
}

}  // namespace corv::desk
