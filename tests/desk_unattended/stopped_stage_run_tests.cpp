// Runs that end by a path of their own: the stitcher killed with SIGKILL (as
// the out-of-memory killer kills it) while it writes a layer, and corvdesk
// stopped or killed right after the batch file has put the finished panorama
// under its final name. The real programs, offscreen: corvdesk, corvcmd,
// corvrun and corvweave; a stand-in only where the moment is chosen.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "desk/workflow/outputclaim.h"
#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class StoppedStageTest : public DeskRunTest {
 protected:
  void writeSettings(const std::string& general) {
    fs::create_directories(dir / "config" / "Corvanta");
    writeFile(dir / "config" / "Corvanta" / "corvdesk.ini", "[General]\r\n" + general);
  }

  // Every file of the kept runs, by name (a name kept twice: both contents).
  std::map<std::string, std::string> keptFiles() const {
    std::map<std::string, std::string> kept;
    const fs::path root = dir / "state" / "Corvanta" / "failed-runs";
    if (!fs::exists(root)) return kept;
    for (const auto& run : fs::directory_iterator(root))
      for (const auto& file : fs::directory_iterator(run.path()))
        kept[file.path().filename().string()] += readFile(file.path());
    return kept;
  }

  static bool isPartFile(const std::string& name) {
    return name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
  }
};

int waitForPidFile(const fs::path& file) {
  for (int i = 0; i < 30000 && corv::test::readPidFile(file) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return corv::test::readPidFile(file);
}

// The stitcher (the real corvweave, started by a stand-in of its name) is
// killed with SIGKILL once one of its layers stands beside the photographs as
// a hidden part file: corvweave alone, or corvrun, which started it (the
// stitcher then goes on without it). The run fails with its evidence kept,
// the part file among it; nothing of the run stays beside the photographs,
// and the next "/stitch" makes its panorama and leaves no part file either.
TEST_F(StoppedStageTest, AStitcherKilledWhileItWritesALayerLeavesNoPartFileBesideThePhotographs) {
  const struct {
    const char* what;
    const char* killed;  // the shell word for the process killed
  } cases[] = {
      {"corvweave killed", "$pid"},
      {"corvrun killed", "$PPID"},
  };
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  std::map<std::string, std::string> photoBytes;
  for (const std::string& p : photos) photoBytes[p] = readFile(p);
  // Layered TIFF, blended; the layers large enough that each is written for a while.
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  {
    const std::string text = readFile(project);
    const std::string large = std::regex_replace(text, std::regex(" w900 h300\\b"), " w9000 h3000");
    ASSERT_NE(large, text);
    writeFile(project, large);
  }
  const auto before = listing(folder);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "state");
    fs::remove(dir / "killed");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // Starts the real corvweave and kills it (or corvrun) as soon as a part
    // file of its stands beside the photographs.
    writeFile(bin / "corvweave",
              "#!/bin/sh\n'" + corv::test::programPath("corvweave").string() + "' \"$@\" &\npid=$!\n"
              "while kill -0 $pid 2>/dev/null; do\n"
              "  for f in '" + folder.string() + "'/.*.tmp '" + folder.string() + "'/.part-*/.*.tmp; do\n"
              "    if [ -e \"$f\" ]; then basename \"$f\" > '" + (dir / "killed").string() + "'\n"
              "      kill -KILL " + c.killed + "; [ " + c.killed + " = $pid ] && kill -KILL $$; wait $pid; exit 9; fi\n"
              "  done\n"
              "done\nwait $pid\n");
    fs::permissions(bin / "corvweave", fs::perms::owner_all);
    writeSettings("PTStitcherLocation=" + (bin / "corvweave").string() + "\r\n");

    const auto run = desk({"/nodisplay", "/stitch", project});
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::string partFile = readFile(dir / "killed");
    partFile = partFile.substr(0, partFile.find('\n'));
    ASSERT_TRUE(isPartFile(partFile)) << partFile << run.out;
    // Nothing of the run beside the photographs: no layer, no part file, no claim.
    EXPECT_EQ(listing(folder), before) << run.out;
    // The part files (the stitcher writes its layers at once) are kept with
    // the run's evidence, which the run names.
    std::vector<std::string> kept;
    for (const auto& [name, bytes] : keptFiles()) kept.push_back(name);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), partFile), 1) << partFile << ::testing::PrintToString(kept);
    EXPECT_TRUE(contains(run.out, "The files of this run are kept in " + (dir / "state").string())) << run.out;
  }

  // The next run, with the real stitcher, makes its panorama and leaves no
  // part file (the number the failed runs left is free).
  writeSettings("");
  const auto next = desk({"/nodisplay", "/stitch", project});
  ASSERT_FALSE(next.timedOut) << next.out;
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  const auto after = listing(folder);
  EXPECT_EQ(std::count(after.begin(), after.end(), "trip00010000.tif"), 1) << ::testing::PrintToString(after);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& n) { return isPartFile(n); }), 0)
      << ::testing::PrintToString(after);
  for (const auto& [path, bytes] : photoBytes) EXPECT_EQ(readFile(path), bytes) << path;
}

// The blender killed with SIGKILL (the out-of-memory killer) while it blends
// the layers: that is no blend that lost image, so the run does not blend
// again. It stops, named as stopped by SIGKILL in the blending stage, fails
// (exit 1) with its evidence kept, and leaves nothing beside the photographs.
TEST_F(StoppedStageTest, ABlenderKilledStopsTheRunWithoutBlendingAgain) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  // Layered TIFF, blended with enblend's default arguments (which have further tries).
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  const auto before = listing(folder);
  const fs::path enblend = dir / "bin" / "enblend";
  fs::create_directories(enblend.parent_path());
  writeFile(enblend, "#!/bin/sh\necho \"$*\" >> '" + (dir / "blends.txt").string() + "'\nkill -KILL $$\n");
  fs::permissions(enblend, fs::perms::owner_all);
  fs::create_directories(dir / "config" / "Corvanta");
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini",
            "[General]\r\n[Plugins]\r\nenblendLocation=" + enblend.string() + "\r\n");

  const auto run = desk({"/nodisplay", "/stitch", project});
  ASSERT_FALSE(run.timedOut) << run.out;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  // Blended once: the stop is not taken for a failed try.
  const std::string blends = readFile(dir / "blends.txt");
  EXPECT_EQ(std::count(blends.begin(), blends.end(), '\n'), 1) << blends;
  EXPECT_FALSE(contains(run.out, "lost image")) << run.out;
  EXPECT_FALSE(contains(run.out, "Blending again")) << run.out;
  EXPECT_TRUE(contains(run.out, "SIGKILL in stage Blending")) << run.out;
  // The evidence is kept and named; nothing of the run stays beside the photographs.
  EXPECT_TRUE(contains(run.out, "The files of this run are kept in " + (dir / "state").string())) << run.out;
  EXPECT_EQ(listing(folder), before) << run.out;
  bool layerKept = false;
  for (const auto& [name, bytes] : keptFiles()) layerKept = layerKept || name.rfind("trip0001", 0) == 0;
  EXPECT_TRUE(layerKept) << ::testing::PrintToString(keptFiles());
}

// corvdesk stopped right after the batch file has put the panorama under its
// final name (the viewer it then starts, a stand-in, says when): by SIGINT or
// SIGTERM, the stop leaves the panorama where it is and says it was made; by
// SIGKILL, the next run takes over the claim, leaves the panorama where it is
// and says so. No copy of it goes into the kept runs, and the claim goes.
TEST_F(StoppedStageTest, APanoramaMadeBeforeCorvdeskIsStoppedStaysBesideThePhotographs) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  // One TIFF, blended: the panorama is the blend put under its final name.
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  const fs::path viewer = dir / "viewer";
  writeFile(viewer, "#!/bin/sh\necho $$ > '" + (dir / "viewer.pid").string() + "'\nexec sleep 600\n");
  fs::permissions(viewer, fs::perms::owner_all);
  writeSettings("PreviewViewer=" + viewer.string() + "\r\nuseSystemDefaultViewer=0\r\nlaunchFinalImage=1\r\n");

  const struct {
    int signal;
    const char* number;  // the panorama's
  } cases[] = {{SIGINT, "0001"}, {SIGTERM, "0002"}, {SIGKILL, "0003"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove(dir / "viewer.pid");
    fs::remove_all(dir / "state");
    const fs::path panorama = folder / ("trip" + std::string(c.number) + ".tif");
    auto options = deskOptions();
    int deskPid = 0;
    options.whileRunning = [&](int pid) {
      deskPid = pid;
      const int shown = waitForPidFile(dir / "viewer.pid");
      ::kill(pid, c.signal);
      if (c.signal != SIGKILL || shown <= 0) return;
      // The user closes the viewer; the batch file, which went on, ends.
      ::kill(shown, SIGKILL);
      const std::string name = (folder / ("trip" + std::string(c.number))).string();
      for (int i = 0; i < 2000 && outputNameClaimed(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // Without "/nodisplay": the final image is shown after the run.
    const auto run = desk({"/stitch", project}, options);
    ASSERT_EQ(run.signal, c.signal) << run.out << run.err;
    ASSERT_TRUE(fs::exists(panorama)) << run.out << ::testing::PrintToString(listing(folder));
    const auto size = fs::file_size(panorama);
    std::string said = run.out;
    if (c.signal == SIGKILL) {
      // The claim stays until the next run takes it over.
      ASSERT_TRUE(fs::exists(folder / ("trip" + std::string(c.number) + ".claim")));
      const auto next = desk({"/nodisplay", "/stitch", project});
      ASSERT_FALSE(next.timedOut) << next.out;
      EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
      said = next.out;
      EXPECT_TRUE(contains(said, "of a run that made its panorama (corvdesk process ")) << said;
      fs::remove(folder / "trip0004.tif");
      // The killed corvdesk's private temporary folder went with the next run.
      for (const std::string& name : listing(dir / "tmp"))
        EXPECT_NE(name.rfind("qrvdesk_" + std::to_string(deskPid) + "_", 0), 0u) << name;
    } else {
      EXPECT_TRUE(contains(said, "The run made its panorama " + panorama.string() + " before corvdesk was told to stop ("))
          << said;
    }
    EXPECT_TRUE(contains(said, panorama.string())) << said;
    // The panorama stays, whole (its check by libtiff is the engine tests');
    // the claim goes; the kept runs hold no copy of it.
    EXPECT_EQ(fs::file_size(panorama), size);
    EXPECT_FALSE(fs::exists(folder / ("trip" + std::string(c.number) + ".claim")));
    const auto kept = keptFiles();
    for (const auto& [name, bytes] : kept) EXPECT_EQ(name.find(".tif"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace corv::desk::test
