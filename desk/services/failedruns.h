// The files of a processing run that did not succeed, kept where they last.
//
// A processing batch file and everything it names for a bug report (its log,
// its command and check files, the stitcher scripts) live in corvdesk's
// private temporary folder, which goes when corvdesk ends. When a run ends
// with its log file (a stage failed, or the run was stopped), those files move
// to a folder of their own under $XDG_STATE_HOME/Corvanta/failed-runs
// (~/.local/state when XDG_STATE_HOME is not an absolute path), readable by the
// user only; the newest kKeptFailedRuns runs stay there, older ones go. Each
// kept run's folder carries the program's mark (an extended attribute of the
// folder listing the files the program put in it): only a folder so marked
// is ever deleted, and in it only those files; anything else found there
// stays, with its folder. A run
// that succeeded leaves nothing there (its batch file has removed its own
// files).
//
//   recordRunFiles(logPath, {batchPath, logPath, commandFile, ...});  // when built
//   { RunGoingOn going(logPath); ...the batch file runs... }
//   const std::string log = keepFailedRun(logPath);  // "" when it succeeded
//
// A run stopped before its end (its interpreter ended by a signal, or the
// program told to stop while it ran) gets a log file that says so, and is
// kept like a failed one.
//
// Never writes to the debug log or shows a message: it also runs while the
// program ends, after those are gone.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corv::desk {

inline constexpr int kKeptFailedRuns = 10;

// Remembers the files a run may leave behind, by its log file.
void recordRunFiles(const std::string& logPath, const std::vector<std::string>& files);

// The folder the runs are kept in (not created here); empty when no home
// folder is known.
std::string failedRunsFolder();

// Where the log file of a run that has ended is: empty when the run left no
// log file. Otherwise the run's recorded files are kept (the first call moves
// them; later calls give the same answer) and the kept log file is given; when
// they could not be kept, the log file where it is.
std::string keepFailedRun(const std::string& logPath);

// Keeps what a run left behind when the program running it ended without
// finishing it (killed): the files move into a folder of their own among the
// kept runs, with the run's log file (made when it is missing, under the name
// of logPath, or "logfile.txt"), which gets `line`. The folder, or empty when
// no file was there to keep or none could be kept; `moved` gets every file
// that moved, by its old path.
std::string keepLeftRun(const std::string& logPath, const std::vector<std::string>& files, const std::string& line,
                        std::vector<std::string>& moved);

// Moves a regular file into a kept run's folder under its own name (a number
// before it when that is taken): the new path, or empty when it stayed.
std::string moveIntoKeptRun(const std::string& file, const std::string& folder);

// The folder the run of a kept log file was kept in (empty for any other file).
std::string keptRunFolder(const std::string& keptLog);

// Keeps every recorded run whose log file lies in folder (a private folder
// about to be removed). Writes one line per kept run to standard error.
void keepFailedRunsIn(const std::string& folder);

// The files of the list (regular files, each once) last written at or after
// `since` (seconds since the epoch): what a run made of them.
std::vector<std::string> filesWrittenSince(const std::vector<std::string>& files, std::int64_t since);

// The output a hidden part file is written for: a stage program writes an
// output beside it first (".<output>.<a counter of four digits or more>.tmp")
// and puts it under its name once whole, so a stage killed meanwhile leaves
// it. Empty for any other name.
std::string outputOfPartFile(const std::string& name);

// The hidden part files beside the outputs of the list (regular files, each
// once) last written at or after `since`: what a run's stages began and never
// finished.
std::vector<std::string> partFilesOf(const std::vector<std::string>& outputs, std::int64_t since);

// The line a processing batch file adds to the claim file of its output name
// once its last stage has put the panorama under its final name, followed by
// that name: from then on what stands under the run's names is what it made
// whole, and a stop or a kill before the batch file ends leaves it there.
inline constexpr const char* kRunMadeMark = "The run made its panorama: ";

// The panorama the claim file at claimPath says its run made (kRunMadeMark);
// empty when it says none, or is no regular file.
std::string panoramaMadeUnder(const std::string& claimPath);
// The same said by a claim file's text (the name on its first such line).
std::string panoramaMadeIn(std::string_view claimText);

// Tries to lock m for a short while (up to half a second): while the program
// ends, the thread holding it may never give it back. True when locked.
bool lockSoon(std::mutex& m);

// Adds line and CR LF to the end of a run's log file, which is made when
// missing (the run then counts as one that did not succeed). False when it
// could not be written.
bool addToRunLog(const std::string& logPath, const std::string& line);

// A batch file that runs now, from its start until it has ended: when the
// program is told to stop meanwhile, keepRunsOfAStoppedProgram keeps it.
class RunGoingOn {
 public:
  // outputs: the names the run writes beside the photographs. claimPath: the
  // claim file of its output name, whose records prove what the run made
  // there (runfiles.h): a stopped run's files so proven, and its part files,
  // go with its kept files; anything else at its names stays and is named. A
  // run whose claim file says it made its panorama (panoramaMadeUnder) leaves
  // what it made where it is.
  explicit RunGoingOn(const std::string& logPath, const std::vector<std::string>& outputs = {},
                      const std::string& claimPath = {});
  ~RunGoingOn();
  RunGoingOn(const RunGoingOn&) = delete;
  RunGoingOn& operator=(const RunGoingOn&) = delete;

 private:
  std::uint64_t id_ = 0;
};

// An action of the program going on outside any batch file (Auto-Create's
// finder and optimizer passes), from its start until it has ended: when the
// program is told to stop meanwhile, keepRunsOfAStoppedProgram says so.
class ActionGoingOn {
 public:
  explicit ActionGoingOn(const std::string& action);
  ~ActionGoingOn();
  ActionGoingOn(const ActionGoingOn&) = delete;
  ActionGoingOn& operator=(const ActionGoingOn&) = delete;

  // Where the action is, as the line ends it ("at step 14; ...").
  void setState(const std::string& state);

 private:
  std::uint64_t id_ = 0;
};

// The end of a program told to stop (its interrupt step, after the programs
// it started have ended): every run going on gets `line` in its log file, and
// every recorded run whose log file lies in one of folders (the private
// folders about to go) is kept; a run going on takes what it provably made
// beside the photographs along (its part files too) and puts back the earlier
// outputs it recorded setting aside, unless its claim file says it made its
// panorama: then what it made stays and the line says so. One line naming
// where per kept run on standard output, the files of a stopped run that
// could not be moved and those at its names it did not make; then one line per
// action going on: "<action> stopped: corvdesk was told to stop (SIGINT)
// <state>". Waits for no other thread: runs it cannot reach at once stay
// where they are.
void keepRunsOfAStoppedProgram(const std::vector<std::string>& folders, const std::string& line);

}  // namespace corv::desk
