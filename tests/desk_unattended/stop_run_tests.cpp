// A run stopped while its batch file runs, as kill, timeout or Ctrl-C stop
// it: corvdesk itself told to stop, or the batch file's interpreter corvcmd.
// The batch file and every stage it started end, the private temporary folder
// goes as at a normal end, and the run's files are kept for a bug report where
// failed runs are kept, with a log file that says it was stopped, in a folder
// the output names; what the run made beside the photographs (its layers, the
// stopped stage's half-written blend) goes with them.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class DeskStopTest : public UnattendedTest {};

// The parent of a process and its program name, from /proc.
int parentOf(int pid, std::string* name = nullptr) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return 0;
  if (name) *name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  int parent = 0;
  rest >> state >> parent;
  return parent;
}

struct StopCase {
  const char* name;
  int sig;
  bool toInterpreter;  // false: to corvdesk
};

TEST_F(DeskStopTest, AStoppedRunEndsEveryStageAndKeepsItsFilesWhereTheOutputSays) {
  const StopCase cases[] = {
      {"Ctrl-C to corvdesk", SIGINT, false},
      {"SIGTERM to corvdesk", SIGTERM, false},
      {"SIGTERM to corvcmd", SIGTERM, true},
      {"SIGINT to corvcmd", SIGINT, true},
  };
  const std::vector<int> yaws = {-30, 0, 30};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction current {};
    if (::sigaction(c.sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;  // stays ignored
    const fs::path work = temp / (std::string(c.toInterpreter ? "cmd" : "desk") + std::to_string(c.sig));
    for (const char* f : {"config", "tmp", "runtime", "bin"}) fs::create_directories(work / f);
    fs::permissions(work / "runtime", fs::perms::owner_all);
    const auto photos = photograph(temp.path(), work / "photos", yaws);

    // Blended TIFF: layers, then the blender.
    const std::string project = writePhotographProject(work / "photos" / "trip.cvn", photos, yaws, 14);

    // The blending stage runs long: as enblend does, it writes the header of
    // its output first; it records its own id, that of its parent (corvrun)
    // and that of a sleeping child, and waits.
    writeFile(work / "bin" / "enblend",
              "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
              "printf 'II*\\000\\000\\000\\000\\000' > \"$out\"\n"
              "sleep 60 &\necho $! > '" + (work / "enblend.child").string() + "'\necho $PPID > '" +
                  (work / "enblend.parent").string() + "'\necho $$ > '" + (work / "enblend.pid").string() +
                  "'\nwait\n");
    fs::permissions(work / "bin" / "enblend", fs::perms::owner_all);

    corv::test::RunOptions o;
    o.workDir = work;
    o.env = {{"XDG_CONFIG_HOME", (work / "config").string()},
             {"XDG_STATE_HOME", (work / "state").string()},
             {"TMPDIR", (work / "tmp").string()},
             {"XDG_RUNTIME_DIR", (work / "runtime").string()},
             {"PATH", (work / "bin").string() + ":" + std::getenv("PATH")}};
    o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMP", "TEMP", "QRV_DEBUG"};
    o.timeoutSeconds = 300;
    std::string stopped;  // the program that was sent the signal
    o.whileRunning = [&](int pid) {
      for (int i = 0; i < 12000 && corv::test::readPidFile(work / "enblend.pid") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (corv::test::readPidFile(work / "enblend.pid") == 0) return;
      int target = pid;
      if (c.toInterpreter) target = parentOf(corv::test::readPidFile(work / "enblend.parent"));  // corvrun's parent
      parentOf(target, &stopped);
      ::kill(target, c.sig);
    };
    const auto r = corv::test::runProgram(corv::test::programPath("corvdesk"),
                                          {"/nodisplay", "/stitch", project}, o);
    ASSERT_EQ(stopped, c.toInterpreter ? "corvcmd" : "corvdesk") << r.out << r.err;
    EXPECT_FALSE(r.timedOut);
    if (c.toInterpreter) {
      EXPECT_EQ(r.exitCode, 1) << r.out;  // a run that did not make its panorama
    } else {
      EXPECT_EQ(r.signal, c.sig) << "exit code " << r.exitCode << "\n" << r.out;
    }
    for (const char* record : {"enblend.pid", "enblend.child"}) {
      const int pid = corv::test::readPidFile(work / record);
      EXPECT_TRUE(corv::test::processEnds(pid)) << record << " " << pid << " runs on";
    }
    // Nothing the stopped run made stays beside the photographs (its layers
    // and the blend's header go with its kept files, below).
    for (const auto& e : fs::directory_iterator(work / "photos")) EXPECT_NE(e.path().extension(), ".tif") << e.path();
    // No private folder is left in the temporary folder, nor anything in it.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work / "tmp")) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);

    // One kept run, named on standard output, with the batch file, its
    // command files, the stitcher script and the log that says it was stopped.
    const fs::path root = work / "state" / "Corvanta" / "failed-runs";
    std::vector<fs::path> runs;
    if (fs::is_directory(root))
      for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory()) runs.push_back(e.path());
    ASSERT_EQ(runs.size(), 1u) << r.out;
    const fs::path kept = runs.front();
    std::map<std::string, fs::path> files;  // by tag: "batch", "stitchcmd", "blendcmd", "0001ptscript", "logfile"
    std::size_t layers = 0;
    for (const auto& e : fs::directory_iterator(kept)) {
      const std::string name = e.path().filename().string();  // qrv_<date>_<time>_<tag>_<output>.<ext>
      if (name.rfind("trip0001", 0) == 0 && name.size() == 16 && e.path().extension() == ".tif") ++layers;
      if (name == "trip0001_blended.tif") files["blend"] = e.path();
      const std::size_t from = std::string("qrv_yyyymmdd_hhnnss_").size();
      if (name.size() > from) files[name.substr(from, name.find('_', from) - from)] = e.path();
    }
    for (const char* tag : {"batch", "stitchcmd", "blendcmd", "0001ptscript", "logfile", "blend"})
      EXPECT_TRUE(files.count(tag)) << tag << " is not kept in " << kept;
    EXPECT_EQ(layers, yaws.size());
    if (files.count("batch")) {
      EXPECT_NE(readFile(files["batch"]).find("Project Execution Script"), std::string::npos);
    }
    if (files.count("blendcmd")) {
      EXPECT_NE(readFile(files["blendcmd"]).find("enblend"), std::string::npos);
    }
    const std::string sig = c.sig == SIGINT ? "SIGINT" : "SIGTERM";
    if (files.count("logfile")) {
      const std::string log = readFile(files["logfile"]);
      EXPECT_EQ(log, c.toInterpreter ? "Stopped: the batch file was ended by " + sig + " in stage Blending\r\n"
                                     : "Stopped: corvdesk was told to stop (" + sig + ") while this run was going on\r\n");
      if (c.toInterpreter) {
        EXPECT_NE(r.out.find("The processing batch file was stopped before it finished; see " +
                             files["logfile"].string()),
                  std::string::npos)
            << r.out;
      }
    }
    if (!c.toInterpreter) {
      EXPECT_NE(r.out.find("The run was stopped; its files are kept in " + kept.string() + "\n"), std::string::npos)
          << r.out;
    }
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace corv::desk::test
