// Every door by which the program moves, renames, puts back or deletes a file
// on its own, walked against everything a user can put at the names it uses.
//
// The doors: the take-over of a run killed with SIGKILL (corvdesk and every
// program of its run, as a crash leaves them) at each stage, the stop of
// corvdesk by SIGTERM, SIGINT and SIGHUP at each stage, the pruning of the kept
// runs, the clearing of stale private folders, and Meldara's part files. The
// stages: the remap (corvweave writing the layers), the convert (corvweave
// writing a JPEG panorama), the blend (enblend), the blend check, the trim
// (corvtrim), the rename (the run has put its panorama under its final name)
// and the clean-up (which deletes the blend the trim read, and recycles the
// layers). The things: a file put at the stage's name after the kill (during the
// stage, for a stop), a file put there before the stage began, a link to a
// file, a dangling link, a folder, and a ".previous" name of the panorama.
//
// Each cell: the user's thing stays byte for byte (a file with its mode, a
// link with its target, a folder with what it holds) and the program names it
// as not the run's. The real corvdesk, corvcmd and stage programs run with
// real signals; a stage is paused deterministically by a stand-in of its
// program (in a copy of the program folder, or named in the settings) that
// waits before and after running the real one until the test lets it go.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/madefiles.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/finalstitch.h"
#include "platform/stalefolders.h"
#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::writeFile;

enum class Door { TakeOver, StopTerm, StopInt, StopHup };
enum class Stage { Remap, Convert, Blend, BlendCheck, Trim, Rename, CleanUp };
enum class Thing { FileAfter, FileBefore, Link, DanglingLink, Folder, Previous };

const char* nameOf(Door d) {
  switch (d) {
    case Door::TakeOver: return "take-over after SIGKILL";
    case Door::StopTerm: return "stop by SIGTERM";
    case Door::StopInt: return "stop by SIGINT";
    case Door::StopHup: return "stop by SIGHUP";
  }
  return "";
}
const char* nameOf(Stage s) {
  switch (s) {
    case Stage::Remap: return "remap";
    case Stage::Convert: return "convert";
    case Stage::Blend: return "blend";
    case Stage::BlendCheck: return "blend check";
    case Stage::Trim: return "trim";
    case Stage::Rename: return "rename";
    case Stage::CleanUp: return "clean-up";
  }
  return "";
}
const char* nameOf(Thing t) {
  switch (t) {
    case Thing::FileAfter: return "a file put there after the kill";
    case Thing::FileBefore: return "a file put there before the stage began";
    case Thing::Link: return "a link to a file";
    case Thing::DanglingLink: return "a dangling link";
    case Thing::Folder: return "a folder";
    case Thing::Previous: return "a .previous name";
  }
  return "";
}

int signalOf(Door d) {
  return d == Door::StopTerm ? SIGTERM : d == Door::StopInt ? SIGINT : d == Door::StopHup ? SIGHUP : SIGKILL;
}

// ---- What the user puts at a name, and whether it is still there as it was

struct Placed {
  Thing thing = Thing::FileAfter;
  fs::path at, target;  // target: where a link leads
  std::string bytes;    // a file's content, or the content of what a link leads to
  fs::perms mode{};
};

// Puts the thing at `at` (what stands there, the run's own file, goes first,
// as a user replaces it); a link leads into the user's own folder.
Placed place(Thing thing, const fs::path& at, const fs::path& users, const std::string& id) {
  Placed p{thing, at, {}, "the user's picture " + id + std::string(300, '#'), {}};
  std::error_code ignored;
  fs::remove_all(at, ignored);
  switch (thing) {
    case Thing::FileAfter:
    case Thing::FileBefore:
    case Thing::Previous:
      writeFile(at, p.bytes);
      fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
      p.mode = fs::status(at).permissions();
      break;
    case Thing::Link:
      p.target = users / ("target " + id + ".tif");
      writeFile(p.target, p.bytes);
      fs::create_symlink(p.target, at);
      break;
    case Thing::DanglingLink:
      p.target = users / ("nothing here " + id + ".tif");
      fs::create_symlink(p.target, at);
      break;
    case Thing::Folder:
      fs::create_directory(at);
      writeFile(at / "inside.txt", p.bytes);
      break;
  }
  return p;
}

// Empty when the thing is still there as it was; otherwise what changed.
std::string changed(const Placed& p) {
  std::error_code error;
  const fs::file_status st = fs::symlink_status(p.at, error);
  switch (p.thing) {
    case Thing::FileAfter:
    case Thing::FileBefore:
    case Thing::Previous:
      if (!fs::is_regular_file(st)) return p.at.string() + " is no file any more";
      if (readFile(p.at) != p.bytes) return p.at.string() + " holds other bytes";
      if (st.permissions() != p.mode) return p.at.string() + " has another mode";
      return {};
    case Thing::Link:
      if (!fs::is_symlink(st)) return p.at.string() + " is no link any more";
      if (fs::read_symlink(p.at, error) != p.target) return p.at.string() + " leads elsewhere";
      if (readFile(p.target) != p.bytes) return p.target.string() + ", which the link leads to, changed";
      return {};
    case Thing::DanglingLink:
      if (!fs::is_symlink(st)) return p.at.string() + " is no link any more";
      if (fs::read_symlink(p.at, error) != p.target) return p.at.string() + " leads elsewhere";
      if (fs::exists(fs::symlink_status(p.target, error))) return p.target.string() + " was made through the link";
      return {};
    case Thing::Folder: {
      if (!fs::is_directory(st)) return p.at.string() + " is no folder any more";
      std::size_t entries = 0;  // (a mark of the program's the test put there besides is checked apart)
      for (auto it = fs::directory_iterator(p.at, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().filename() != platform::kFolderMarkName) ++entries;
      if (entries != 1 || readFile(p.at / "inside.txt") != p.bytes) return p.at.string() + " holds other things";
      return {};
    }
  }
  return {};
}

// True when some line of what the program said names path as not its own.
bool namedAsNotTheRuns(const std::string& said, const fs::path& path) {
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(path.string()) == std::string::npos) continue;
    for (const char* says : {"did not make", "is not a file of this run", "is not a part file of Meldara's",
                             "carries no mark of corvdesk's", "is not a file of a run the program kept"})
      if (line.find(says) != std::string::npos) return true;
  }
  return false;
}

// What the program said of files, for a failure message.
std::string whatWasSaid(const std::string& said) {
  std::string out;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    for (const char* about : {"Cleared the claim", "did not make", "stopped", "Stopped", "kept in", "is not", "Failed",
                              "Moved", "Removed", "panorama", "carries no mark", "cannot"})
      if (line.find(about) != std::string::npos) {
        out += "  " + line + "\n";
        break;
      }
  return out;
}

// ---- What every cell shares: small photographs, a copy of the program
// folder with pausing stand-ins, and the stage programs named in settings.

struct Shared {
  std::unique_ptr<corv::test::TempDir> temp;
  fs::path root, prog, stages, photos;
  std::vector<int> yaws = {-30, 0, 30};
};

Shared& shared() {
  static Shared s;
  return s;
}

// A stand-in of a stage program: with DOORS_CONTROL set and <stage>.pause
// there, it says it began (<stage>.before) and waits for <stage>.go1, runs
// the real program, says it ended (<stage>.after, the exit code) and waits
// for <stage>.go2; otherwise it is the real program.
void writeStandIn(const fs::path& path, const std::string& stage, const fs::path& real) {
  const std::string c = "\"$DOORS_CONTROL/" + stage;
  writeFile(path, "#!/bin/sh\n"
                  "if [ -n \"$DOORS_CONTROL\" ] && [ -e " + c + ".pause\" ]; then\n"
                  "  rm -f " + c + ".pause\"\n"
                  "  echo $$ > " + c + ".b\"; mv " + c + ".b\" " + c + ".before\"\n"
                  "  while [ ! -e " + c + ".go1\" ]; do sleep 0.01; done\n"
                  "  '" + real.string() + "' \"$@\"; rc=$?\n"
                  "  echo $rc > " + c + ".a\"; mv " + c + ".a\" " + c + ".after\"\n"
                  "  while [ ! -e " + c + ".go2\" ]; do sleep 0.01; done\n"
                  "  exit $rc\n"
                  "fi\n"
                  "exec '" + real.string() + "' \"$@\"\n");
  fs::permissions(path, fs::perms::owner_all);
}

// A project of the photographs at their true places, 300 x 100, in the format.
std::string writeSmallProject(const fs::path& path, const std::vector<std::string>& photos,
                              const std::vector<int>& yaws, int format) {
  // The project object reaches the program's globals: one thread at a time.
  static std::mutex projects;
  std::lock_guard<std::mutex> lock(projects);
  return writePhotographProject(path, photos, yaws, format,
                                {.photoWidth = 160, .photoHeight = 120, .panoramaWidth = 300, .panoramaHeight = 100});
}

// ---- One cell's folder: photographs, project, settings, and corvdesk's
// environment of a first start.

struct CellFolder {
  fs::path dir, photos, control, users, project;
};

CellFolder makeCell(const std::string& id, int format, bool missingPhoto = false) {
  const Shared& s = shared();
  CellFolder c;
  c.dir = s.root / ("cell " + id);
  c.photos = c.dir / "photos";
  c.control = c.dir / "control";
  c.users = c.dir / "user's";
  for (const fs::path& f : {c.photos, c.control, c.users, c.dir / "config" / "Corvanta", c.dir / "state",
                            c.dir / "tmp", c.dir / "runtime", c.dir / "data"})
    fs::create_directories(f);
  fs::permissions(c.dir / "runtime", fs::perms::owner_all);
  std::vector<std::string> photos;
  for (const auto& e : fs::directory_iterator(s.photos)) {
    fs::copy_file(e.path(), c.photos / e.path().filename());
    photos.push_back((c.photos / e.path().filename()).string());
  }
  std::sort(photos.begin(), photos.end());
  if (missingPhoto) photos.back() = (c.photos / "gone.jpg").string();
  c.project = writeSmallProject(c.photos / "trip.cvn", photos, s.yaws, format);
  writeFile(c.dir / "config" / "Corvanta" / "corvdesk.ini",
            "[General]\r\nPTStitcherLocation=" + (s.stages / "corvweave").string() +
                "\r\ncroppedFinalOutput=1\r\nthreadPriority=32\r\nlaunchFinalImage=0\r\n"
                "[Plugins]\r\nenblendLocation=" + (s.stages / "enblend").string() +
                "\r\n[Misc]\r\nremoveIntermediateFiles=1\r\nrecycleIntermediateFiles=1\r\n");
  return c;
}

RunOptions deskEnvironment(const CellFolder& c) {
  RunOptions o;
  o.workDir = c.dir;
  o.env = {{"XDG_CONFIG_HOME", (c.dir / "config").string()}, {"XDG_STATE_HOME", (c.dir / "state").string()},
           {"TMPDIR", (c.dir / "tmp").string()},             {"XDG_RUNTIME_DIR", (c.dir / "runtime").string()},
           {"XDG_DATA_HOME", (c.dir / "data").string()},     {"DOORS_CONTROL", c.control.string()},
           {"OMP_WAIT_POLICY", "PASSIVE"},                   {"OMP_NUM_THREADS", "1"}};
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMP", "TEMP", "QRV_DEBUG"};
  o.timeoutSeconds = 180;
  return o;
}

RunResult runDesk(const CellFolder& c, const RunOptions& o) {
  return runProgram(shared().prog / "corvdesk", {"/nodisplay", "/stitch", c.project}, o);
}

// Waits for a file of the stand-ins while the program runs; false when it
// ended first (or a minute passed).
bool waitFor(const fs::path& file, int pid) {
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(file)) return true;
    if (!corv::test::processRuns(pid)) return fs::exists(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// As a crash ends a run: corvdesk and every program of its run (all that
// hold the claim on its output name) killed with SIGKILL.
void crash(int pid, const fs::path& claim) {
  ::kill(pid, SIGKILL);
  corv::test::processEnds(pid);
  // (A program may be starting another, which then holds it too: the claim
  // counts as free once no scan finds a holder several times in a row.)
  for (int i = 0, free = 0; i < 1000 && free < 5; ++i) {
    const std::vector<int> holders = platform::processesHoldingFile(claim.string());
    free = holders.empty() ? free + 1 : 0;
    for (const int holder : holders) ::kill(holder, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- The cells of the runs: a door at a stage, a thing at the stage's name

struct RunCell {
  Door door;
  Stage stage;
  Thing thing;
  std::string id;
};

std::string describe(const RunCell& c) {
  return std::string(nameOf(c.door)) + ", " + nameOf(c.stage) + ", " + nameOf(c.thing);
}

// Empty when the cell holds, else why not.
std::string runCell(const RunCell& cell) {
  const bool jpeg = cell.stage == Stage::Convert;
  const CellFolder c = makeCell(cell.id, jpeg ? 7 : 14);
  const fs::path claim = c.photos / "trip0001.claim";
  const fs::path final = c.photos / (jpeg ? "trip0001.jpg" : "trip0001.tif");
  fs::path name;       // the name the run writes (or its clean-up deletes) at or after the stage
  std::string stand;   // the stand-in that pauses at the stage
  std::string before;  // the stand-in at whose start the stage has not begun (then: at whose end)
  bool beforeEnded = false;
  switch (cell.stage) {
    case Stage::Remap: name = c.photos / "trip00010001.tif"; stand = "corvweave"; break;
    case Stage::Convert: name = final; stand = "corvweave"; break;
    case Stage::Blend: name = c.photos / "trip0001_blended.tif"; stand = "enblend"; break;
    case Stage::BlendCheck: name = c.photos / "trip0001_blended_cropped.tif"; stand = "corvblendcheck"; break;
    case Stage::Trim: name = c.photos / "trip0001_blended_cropped.tif"; stand = "corvtrim"; break;
    case Stage::Rename:
      // Paused once the panorama is under its final name (its clean-up
      // recycles the layers); it had not begun once the trim had ended.
      name = final;
      stand = "corvbin";
      before = "corvtrim";
      beforeEnded = true;
      break;
    case Stage::CleanUp:
      // The blend the trim reads, which the clean-up after it deletes.
      name = c.photos / "trip0001_blended.tif";
      stand = "corvbin";
      before = "corvtrim";
      break;
  }
  if (before.empty()) before = stand;
  const fs::path at = cell.thing == Thing::Previous ? fs::path(final.string() + ".previous") : name;
  writeFile(c.control / (stand + ".pause"), "");
  writeFile(c.control / (before + ".pause"), "");
  const bool stop = cell.door != Door::TakeOver;
  const bool placedBefore = cell.thing != Thing::FileAfter && cell.thing != Thing::Previous;

  Placed placed;
  bool isPlaced = false, reached = false;
  RunOptions o = deskEnvironment(c);
  o.whileRunning = [&](int pid) {
    if (!waitFor(c.control / (before + ".before"), pid)) return;
    if (beforeEnded) {
      writeFile(c.control / (before + ".go1"), "");
      if (!waitFor(c.control / (before + ".after"), pid)) return;
    }
    if (placedBefore) {
      placed = place(cell.thing, at, c.users, cell.id);
      isPlaced = true;
    }
    writeFile(c.control / (before + (beforeEnded ? ".go2" : ".go1")), "");
    if (before != stand) {
      if (!beforeEnded && waitFor(c.control / (before + ".after"), pid)) writeFile(c.control / (before + ".go2"), "");
      if (waitFor(c.control / (stand + ".before"), pid)) writeFile(c.control / (stand + ".go1"), "");
    }
    if (!waitFor(c.control / (stand + ".after"), pid)) return;
    reached = true;
    if (stop) {
      if (!placedBefore) {
        placed = place(cell.thing, at, c.users, cell.id);
        isPlaced = true;
      }
      ::kill(pid, signalOf(cell.door));
    } else {
      crash(pid, claim);
    }
  };
  const RunResult first = runDesk(c, o);
  if (first.timedOut) return "the run timed out: " + first.out;
  std::string said = first.out + first.err;
  if (reached && stop && first.signal != signalOf(cell.door))
    return "corvdesk did not end by the signal (exit " + std::to_string(first.exitCode) + "): " + first.out;
  if (!reached && !isPlaced) return "the run never reached the stage: " + first.out;
  if (!stop && reached) {
    // The user's things after the kill, then the next run takes the claim over.
    if (!placedBefore) {
      placed = place(cell.thing, at, c.users, cell.id);
      isPlaced = true;
    }
    for (const auto& e : fs::directory_iterator(c.control)) fs::remove(e.path());
    const RunResult next = runDesk(c, deskEnvironment(c));
    if (next.timedOut) return "the next run timed out: " + next.out;
    said += next.out + next.err;
    if (next.out.find("Cleared the claim " + claim.string()) == std::string::npos)
      return "the next run took no claim over: " + next.out;
  }
  std::string problem = changed(placed);
  if (problem.empty() && !namedAsNotTheRuns(said, at)) problem = at.string() + " is not named as not the run's";
  return problem.empty() ? std::string() : problem + "\n" + whatWasSaid(said);
}

// ---- The groups that share one run of their door

// The things of a group: what each is, and where.
struct GroupThing {
  std::string what;
  Placed placed;
  bool mustBeNamed = true;
};

// Pruning of the kept runs: ten runs kept by the program, the oldest holding
// things of the user's, and a folder of the user's named like a kept run
// older than all; an eleventh failed run prunes the oldest.
std::vector<std::pair<std::string, std::string>> pruningCells() {
  const CellFolder c = makeCell("pruning", 14, true);
  const fs::path root = c.dir / "state" / "Corvanta" / "failed-runs";
  for (int k = 0; k < 10; ++k) {
    const RunResult r = runDesk(c, deskEnvironment(c));
    if (r.exitCode != 1) return {{"pruning", "a failing run did not fail: " + r.out}};
  }
  std::vector<fs::path> runs;
  for (const auto& e : fs::directory_iterator(root)) runs.push_back(e.path());
  if (runs.size() != 10) return {{"pruning", "ten failing runs kept " + std::to_string(runs.size())}};
  for (std::size_t k = 0; k < runs.size(); ++k)
    fs::rename(runs[k], root / ("2020010" + std::to_string(k / 10) + "_0000" + std::to_string(10 + k) + "_abcdef"));
  const fs::path oldest = root / "20200100_000010_abcdef";
  std::vector<GroupThing> things = {
      {"a file put into the oldest kept run", place(Thing::FileAfter, oldest / "my notes.txt", c.users, "p1")},
      {"a link put into the oldest kept run", place(Thing::Link, oldest / "my link", c.users, "p2")},
      {"a dangling link put into the oldest kept run", place(Thing::DanglingLink, oldest / "my dangling link", c.users, "p3")},
      {"a folder put into the oldest kept run", place(Thing::Folder, oldest / "my folder", c.users, "p4")},
      {"a folder named like a kept run, older than all", place(Thing::Folder, root / "20191231_235959_user00", c.users, "p5"),
       false},
      {"a file named like a kept run", place(Thing::FileAfter, root / "20191231_235958_file00", c.users, "p6"), false},
  };
  const RunResult r = runDesk(c, deskEnvironment(c));
  std::vector<std::pair<std::string, std::string>> out;
  for (const GroupThing& t : things) {
    std::string problem = changed(t.placed);
    if (problem.empty() && t.mustBeNamed && !namedAsNotTheRuns(r.out + r.err, t.placed.at))
      problem = t.placed.at.string() + " is not named as not the run's\n" + whatWasSaid(r.out + r.err);
    // The run itself went: only the user's things hold its folder.
    if (problem.empty() && t.mustBeNamed)
      for (const auto& e : fs::directory_iterator(oldest))
        if (e.path().filename().string().find("qrv_") != std::string::npos)
          problem = "the pruned run's own " + e.path().string() + " is still there";
    out.emplace_back("pruning of the kept runs, " + t.what, problem);
  }
  return out;
}

// The clearing of stale private folders: names of the pattern of a corvdesk
// that has ended, holding what the user put there; and the folder a corvdesk
// killed with SIGKILL really left, whose mark must go last.
std::vector<std::pair<std::string, std::string>> staleFolderCells() {
  const CellFolder c = makeCell("stale", 14, true);
  const fs::path tmp = c.dir / "tmp";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string stem = platform::processFolderStem("qrvdesk_", child);
  auto markIn = [&](const fs::path& folder, long long ticks) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    writeFile(folder / platform::kFolderMarkName, platform::folderMarkText("qrvdesk_", child, ticks));
  };
  std::vector<GroupThing> things = {
      {"a folder of the user's named like a private folder", place(Thing::Folder, tmp / (stem + "User01"), c.users, "s1")},
      {"a folder restored from a backup with its mark",
       place(Thing::Folder, tmp / (stem + "Back01"), c.users, "s2")},
      {"a folder whose mark names a start after it was written",
       place(Thing::Folder, tmp / (stem + "Late01"), c.users, "s3")},
      {"a file at such a name", place(Thing::FileAfter, tmp / (stem + "File01"), c.users, "s4")},
      {"a link at such a name", place(Thing::Link, tmp / (stem + "Link01"), c.users, "s5")},
      {"a dangling link at such a name", place(Thing::DanglingLink, tmp / (stem + "Dang01"), c.users, "s6")},
  };
  // The restored mark: its text and the time it was written with a day ago.
  markIn(things[1].placed.at, 4711);
  const struct timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
  ::utimensat(AT_FDCWD, (things[1].placed.at / platform::kFolderMarkName).c_str(), dayAgo, 0);
  markIn(things[2].placed.at, 1LL << 50);
  fs::permissions(things[0].placed.at, fs::perms::owner_all, fs::perm_options::replace);

  // A corvdesk killed with SIGKILL in the middle of a run leaves its folder.
  const CellFolder killedCell = makeCell("stale run", 14);
  writeFile(killedCell.control / "enblend.pause", "");
  RunOptions o = deskEnvironment(killedCell);
  o.env["TMPDIR"] = tmp.string();
  o.whileRunning = [&](int pid) {
    if (waitFor(killedCell.control / "enblend.before", pid)) crash(pid, killedCell.photos / "trip0001.claim");
  };
  runDesk(killedCell, o);
  fs::path left;
  for (const auto& e : fs::directory_iterator(tmp))
    if (fs::is_directory(fs::symlink_status(e.path())) && fs::exists(e.path() / platform::kFolderMarkName) &&
        e.path().filename().string().rfind(stem, 0) != 0)
      left = e.path();
  std::vector<std::pair<std::string, std::string>> out;
  if (left.empty()) return {{"stale folders", "the killed corvdesk left no private folder"}};
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch, left.c_str(), IN_DELETE | IN_MOVED_FROM);

  const RunResult r = runDesk(c, deskEnvironment(c));
  for (std::size_t k = 0; k < things.size(); ++k) {
    const GroupThing& t = things[k];
    std::string problem = changed(t.placed);
    if (problem.empty() && (k == 1 || k == 2) && !fs::exists(t.placed.at / platform::kFolderMarkName))
      problem = "the mark in " + t.placed.at.string() + " went";
    if (problem.empty() && !namedAsNotTheRuns(r.out + r.err, t.placed.at))
      problem = t.placed.at.string() + " is not named as not the program's\n" + whatWasSaid(r.out + r.err);
    out.emplace_back("stale folders, " + t.what, problem);
  }
  std::vector<std::string> gone;
  alignas(struct inotify_event) char buffer[16384];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(p);
      if (event->len > 0) gone.emplace_back(event->name);
      p += sizeof(struct inotify_event) + event->len;
    }
  ::close(watch);
  std::string problem;
  if (fs::exists(left)) problem = "the killed corvdesk's folder " + left.string() + " stays";
  else if (gone.size() < 2 || gone.back() != platform::kFolderMarkName)
    problem = "the mark did not go last: " + ::testing::PrintToString(gone);
  out.emplace_back("stale folders, the folder a killed corvdesk left goes with its mark last", problem);
  return out;
}

// Meldara's part files: things of the user's under the names of the part
// files of Meldara's output.
std::vector<std::pair<std::string, std::string>> meldaraCells() {
  const CellFolder c = makeCell("meldara", 14);
  const fs::path out = c.dir / "fused.tif";
  for (const char* gradient : {"gradient:red-blue", "gradient:white-black"}) {
    const RunResult made = runProgram("/usr/bin/convert", {"-size", "64x48", gradient, "-depth", "8",
                                                           (c.dir / (std::string(gradient).substr(9, 3) + ".tif")).string()});
    if (made.exitCode != 0) return {{"Meldara's part files", "no inputs: " + made.err}};
  }
  auto partName = [&](int n) { return c.dir / (".fused.tif.000" + std::to_string(n) + ".tmp"); };
  const std::vector<GroupThing> things = {
      {"a file at a part file's name", place(Thing::FileBefore, partName(0), c.users, "m1")},
      {"a link at a part file's name", place(Thing::Link, partName(1), c.users, "m2")},
      {"a dangling link at a part file's name", place(Thing::DanglingLink, partName(2), c.users, "m3")},
      {"a folder at a part file's name", place(Thing::Folder, partName(3), c.users, "m4")},
  };
  const RunResult r = runProgram(corv::test::programPath("Meldara"),
                                 {"-o", out.string(), (c.dir / "red.tif").string(), (c.dir / "whi.tif").string()});
  std::vector<std::pair<std::string, std::string>> cells;
  for (const GroupThing& t : things) {
    std::string problem = changed(t.placed);
    if (problem.empty() && !namedAsNotTheRuns(r.out + r.err, t.placed.at))
      problem = t.placed.at.string() + " is not named as not Meldara's\n" + whatWasSaid(r.out + r.err);
    if (problem.empty() && (r.exitCode != 0 || !fs::exists(out))) problem = "Meldara made no output: " + r.out;
    cells.emplace_back("Meldara's part files, " + t.what, problem);
  }
  return cells;
}

// ---- The batch queue's Interrupted entry: the queue (this program's own,
// with the real final stitch: corvcmd and the stage programs) runs an entry
// whose earlier panorama it sets aside, and is killed with SIGKILL, with every
// program of its run, at a stage; a new start of the queue finds the entry
// Interrupted and takes its claim over.

struct QueueCell {
  Stage stage;
  Thing thing;
  std::string id;
};

std::string describe(const QueueCell& c) {
  return std::string("the queue's Interrupted entry, ") + nameOf(c.stage) + ", " + nameOf(c.thing);
}

// Runs in a process of its own (forked, single-threaded); the cell's outcome
// goes to result ("" when it holds).
void runQueueCell(const QueueCell& cell, const fs::path& result) {
  auto finish = [&](const std::string& problem) {
    writeFile(result, problem);
    std::fflush(stdout);
    ::_exit(0);
  };
  const CellFolder c = makeCell(cell.id, 14);
  const fs::path said = c.dir / "said.txt";
  std::fflush(stdout);
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) finish("cannot catch what the queue says");
  for (const auto& [name, value] : deskEnvironment(c).env) ::setenv(name.c_str(), value.c_str(), 1);
  DeskApp app;
  ScopedDeskApp use(app);
  const auto newSettings = [&] {
    auto s = std::make_shared<cSettings>();
    s->setDefaults();
    s->temporaryDirectory = (c.dir / "tmp").string();
    s->m_inifile = (c.dir / "corvdesk.ini").string();
    s->PTStitcherLocation = (shared().stages / "corvweave").string();
    s->enblendLocation = (shared().stages / "enblend").string();
    s->threadPriority = 32;
    s->launchFinalImage = 0;
    return s;
  };
  app.settings = newSettings();
  const fs::path output = c.photos / "trip.tif", claim = c.photos / "trip.claim";
  const fs::path name = cell.stage == Stage::Remap ? c.photos / "trip0001.tif" : c.photos / "trip_blended.tif";
  const std::string stand = cell.stage == Stage::Remap ? "corvweave" : "enblend";
  const fs::path at = cell.thing == Thing::Previous ? fs::path(output.string() + ".previous") : name;
  const bool placedBefore = cell.thing != Thing::FileAfter && cell.thing != Thing::Previous;
  // The entry's earlier panorama, which its last run made.
  const std::string earlier = "the entry's earlier panorama" + std::string(200, '=');
  writeFile(output, earlier);
  {
    cBatchQueue queue;
    queue.rows.push_back({c.project, output.string(), "Ready", true, "", {*describeMadeFile(output.string())}});
    queue.store();
  }
  writeFile(c.control / (stand + ".pause"), "");

  const pid_t run = ::fork();
  if (run == 0) {
    ::setpgid(0, 0);
    cBatchQueue queue;
    queue.open();
    queue.launcher = [](const std::vector<std::string>& lines, const std::string& batchPath) {
      return launchFinalStitch(lines, batchPath, false, true);
    };
    queue.runBatch();
    ::_exit(0);
  }
  Placed placed;
  if (!waitFor(c.control / (stand + ".before"), run)) finish("the queue's run never reached the stage");
  if (placedBefore) placed = place(cell.thing, at, c.users, cell.id);
  writeFile(c.control / (stand + ".go1"), "");
  if (!waitFor(c.control / (stand + ".after"), run)) finish("the queue's run never ended the stage");
  if (!fs::exists(output.string() + ".previous")) finish("the queue did not set its earlier panorama aside");
  crash(run, claim);
  ::waitpid(run, nullptr, 0);
  if (!placedBefore) placed = place(cell.thing, at, c.users, cell.id);

  // A new start of the program opens the queue.
  app.settings = newSettings();
  app.settings->readFromDisk();
  cBatchQueue next;
  next.open();
  std::fflush(stdout);
  const std::string text = readFile(said);
  if (next.rows.size() != 1 || next.rows[0].status != kInterruptedStatus)
    finish("the entry is not Interrupted (" + std::to_string(next.rows.size()) + " entries" +
           (next.rows.empty() ? std::string() : ", the first " + next.rows[0].status) + ")\n" + whatWasSaid(text));
  if (text.find("Cleared the claim " + claim.string()) == std::string::npos)
    finish("the claim was not taken over\n" + whatWasSaid(text));
  std::string problem = changed(placed);
  if (problem.empty() && !namedAsNotTheRuns(text, at)) problem = at.string() + " is not named as not the run's";
  // The earlier panorama the queue recorded setting aside comes back where
  // its name is free, and only it.
  if (problem.empty() && cell.thing != Thing::Previous && readFile(output) != earlier)
    problem = "the earlier panorama did not come back";
  if (problem.empty() && cell.thing == Thing::Previous && fs::exists(fs::symlink_status(output)))
    problem = output.string() + " was filled from a .previous the run never set aside";
  finish(problem.empty() ? std::string() : problem + "\n" + whatWasSaid(text));
}

class RunDoorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Shared& s = shared();
    s.temp = std::make_unique<corv::test::TempDir>();
    s.root = s.temp->path();
    s.prog = s.root / "prog";
    s.stages = s.root / "stages";
    s.photos = s.root / "photos";
    fs::create_directories(s.prog);
    fs::create_directories(s.stages);
    // The program folder as installed, with the stand-ins of the stage tools.
    const fs::path bin = corv::test::programPath("corvdesk").parent_path();
    for (const auto& e : fs::directory_iterator(bin)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name.find("_tests") != std::string::npos || name.find("bench") != std::string::npos)
        continue;
      if (name == "corvblendcheck" || name == "corvtrim" || name == "corvbin") {
        writeStandIn(s.prog / name, name, e.path());
        continue;
      }
      std::error_code linked;
      fs::create_hard_link(e.path(), s.prog / name, linked);
      if (linked) fs::copy_file(e.path(), s.prog / name);
    }
    writeStandIn(s.stages / "corvweave", "corvweave", bin / "corvweave");
    writeStandIn(s.stages / "enblend", "enblend", "/usr/bin/enblend");
    const fs::path scene = s.root / "scene.tif";
    ASSERT_EQ(runProgram("/usr/bin/convert", {"-seed", "7", "-size", "720x360", "plasma:fractal", "-blur", "0x1",
                                              "-depth", "8", scene.string()})
                  .exitCode,
              0);
    std::vector<Aim> aims;
    for (int yaw : s.yaws) aims.push_back({double(yaw), 0});
    photographAims(s.root, s.photos, aims, photographFieldOfView(), 36, scene, 160, 120, 720);
  }
  static void TearDownTestSuite() { shared().temp.reset(); }
};

TEST_F(RunDoorsTest, EveryDoorLeavesWhatTheUserPutAtTheRunsNamesAndNamesIt) {
  if (!fs::exists("/usr/bin/enblend")) GTEST_SKIP() << "needs enblend";
  // The table, generated: every door at every stage against every thing.
  std::vector<RunCell> cells;
  for (const Door door : {Door::TakeOver, Door::StopTerm, Door::StopInt, Door::StopHup})
    for (const Stage stage : {Stage::Remap, Stage::Convert, Stage::Blend, Stage::BlendCheck, Stage::Trim, Stage::Rename,
                              Stage::CleanUp})
      for (const Thing thing : {Thing::FileAfter, Thing::FileBefore, Thing::Link, Thing::DanglingLink, Thing::Folder,
                                Thing::Previous})
        cells.push_back({door, stage, thing, std::to_string(cells.size())});

  // The groups run beside the runs; the runs on a few threads of their own.
  std::vector<std::pair<std::string, std::string>> results(cells.size());
  std::mutex groupsMutex;
  std::vector<std::pair<std::string, std::string>> groups;
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t k = next++; k < cells.size(); k = next++) results[k] = {describe(cells[k]), runCell(cells[k])};
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    auto g = pruningCells();
    auto m = meldaraCells();
    std::lock_guard<std::mutex> lock(groupsMutex);
    groups.insert(groups.end(), g.begin(), g.end());
    groups.insert(groups.end(), m.begin(), m.end());
  });
  threads.emplace_back([&] {
    auto g = staleFolderCells();
    std::lock_guard<std::mutex> lock(groupsMutex);
    groups.insert(groups.end(), g.begin(), g.end());
    worker();
  });
  for (int t = 0; t < 3; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  results.insert(results.end(), groups.begin(), groups.end());
  std::size_t failed = 0;
  for (const auto& [cell, problem] : results) {
    if (problem.empty()) continue;
    ++failed;
    ADD_FAILURE() << cell << ": " << problem;
  }
  std::printf("The table holds %zu cells; %zu failed\n", results.size(), failed);
}

TEST_F(RunDoorsTest, TheQueuesInterruptedEntryLeavesWhatTheUserPutAtItsNamesAndNamesIt) {
  if (!fs::exists("/usr/bin/enblend")) GTEST_SKIP() << "needs enblend";
  std::vector<QueueCell> cells;
  for (const Stage stage : {Stage::Remap, Stage::Blend})
    for (const Thing thing : {Thing::FileAfter, Thing::FileBefore, Thing::Link, Thing::DanglingLink, Thing::Folder,
                              Thing::Previous})
      cells.push_back({stage, thing, "queue " + std::to_string(cells.size())});
  // Each cell in a process of its own, a few at a time.
  std::vector<std::pair<pid_t, std::size_t>> running;
  const fs::path results = shared().root / "queue results";
  fs::create_directories(results);
  auto reap = [&](std::size_t keep) {
    while (running.size() > keep) {
      ::waitpid(running.front().first, nullptr, 0);
      running.erase(running.begin());
    }
  };
  for (std::size_t k = 0; k < cells.size(); ++k) {
    reap(3);
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) runQueueCell(cells[k], results / std::to_string(k));
    running.emplace_back(child, k);
  }
  reap(0);
  std::size_t failed = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const fs::path result = results / std::to_string(k);
    const std::string problem = fs::exists(result) ? readFile(result) : "the cell's process ended without an outcome";
    if (problem.empty()) continue;
    ++failed;
    ADD_FAILURE() << describe(cells[k]) << ": " << problem;
  }
  std::printf("The table holds %zu cells; %zu failed\n", cells.size(), failed);
}

}  // namespace
}  // namespace corv::desk::test
