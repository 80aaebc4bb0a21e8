// A "/stitch" killed with SIGKILL once its layers are written and its blender
// has begun: the batch file and the stage programs it left still hold the
// claim on the output name while they go on; once they are gone, the next
// "/stitch" of the project clears the claim, keeps what the killed run left
// beside the photographs with the failed runs, says so in one line, and makes
// its panorama under the number that is free again. The photographs stay as
// they were. The real program, offscreen.
#include <signal.h>

#include <chrono>
#include <map>
#include <thread>

#include "desk/workflow/outputclaim.h"
#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class KilledRunTest : public DeskRunTest {
 protected:
  // The files in the run's part folders (".part-<token>") in folder, by name.
  static std::vector<std::string> partFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_directory() && e.path().filename().string().rfind(".part-", 0) == 0)
        for (const auto& f : fs::directory_iterator(e.path())) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Three photographs in the folder "trip" and their project trip.cvn
  // (layered TIFF, blended).
  struct Trip {
    fs::path folder;
    std::vector<std::string> photos;
    std::string project;
  };
  Trip trip() {
    Trip t;
    t.folder = dir / "trip";
    const std::vector<int> yaws = {-30, 0, 30};
    t.photos = photograph(t.folder, yaws);
    t.project = writePhotographProject(t.folder / "trip.cvn", t.photos, yaws, 14);
    return t;
  }

  // The first blender writes the header of its output, as enblend does, and
  // waits to be let go; every later one is the real enblend. The options of
  // every run, with that blender.
  corv::test::RunOptions withBlenderThatWaits() {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    writeFile(bin / "enblend",
              "#!/bin/sh\n[ -e '" + (dir / "first").string() + "' ] && exec /usr/bin/enblend \"$@\"\n"
              "touch '" + (dir / "first").string() + "'\n"
              "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
              "printf 'II*\\000\\000\\000\\000\\000' > \"$out\"\n"
              "echo $$ > '" + (dir / "enblend.pid").string() + "'\n"
              "while [ ! -e '" + (dir / "go").string() + "' ]; do sleep 0.05; done\nexit 1\n");
    fs::permissions(bin / "enblend", fs::perms::owner_all);
    auto options = deskOptions();
    options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    return options;
  }

  // The line of a run's output that says it cleared the claim of the killed
  // run (corvdesk process pid) on trip0001, from what follows ": " on; empty
  // when there is none.
  static std::string clearedClaim(const std::string& out, const fs::path& folder, int pid) {
    const std::string says = "Cleared the claim " + (folder / "trip0001.claim").string() +
                             " of a run that ended without finishing (corvdesk process " + std::to_string(pid) +
                             "): ";
    const std::size_t at = out.find(says);
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
  }
};

// Waits until a stand-in program has written its process id into file (five
// minutes at most): the id, 0 when it never did.
int waitForPidFile(const fs::path& file) {
  for (int i = 0; i < 30000 && corv::test::readPidFile(file) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return corv::test::readPidFile(file);
}

// corvdesk killed with SIGKILL once the stand-in blender has written its id
// (blenderPid), which is then let go (blenderGo); the claim on the output
// name is watched until the run's programs have ended.
struct Killing {
  int pid = 0;                   // corvdesk's
  bool heldAfterTheKill = false;  // the run's programs held the claim on
  bool freedOnceGone = false;    // ... until they had ended
};
corv::test::RunOptions killedWhileBlending(corv::test::RunOptions options, const fs::path& blenderPid,
                                           const fs::path& blenderGo, const std::string& output, Killing& k) {
  options.whileRunning = [=, &k](int pid) {
    k.pid = pid;
    if (waitForPidFile(blenderPid) == 0) return;
    ::kill(pid, SIGKILL);
    corv::test::processEnds(pid);
    k.heldAfterTheKill = outputNameClaimed(output);
    corv::test::writeFile(blenderGo, "");
    for (int i = 0; i < 2000 && !k.freedOnceGone; ++i) {
      k.freedOnceGone = !outputNameClaimed(output);
      if (!k.freedOnceGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  return options;
}

TEST_F(KilledRunTest, TheNextRunKeepsWhatAKilledRunLeftAndClearsItsClaim) {
  const auto [folder, photos, project] = trip();
  std::map<std::string, std::string> photoBytes;
  for (const std::string& p : photos) photoBytes[p] = readFile(p);
  const auto options = withBlenderThatWaits();

  Killing killed;
  const auto first = desk({"/nodisplay", "/stitch", project},
                          killedWhileBlending(options, dir / "enblend.pid", dir / "go",
                                              (folder / "trip0001").string(), killed));
  ASSERT_EQ(first.signal, SIGKILL) << first.out;
  // corvdesk was gone; the programs of its run were not.
  EXPECT_TRUE(killed.heldAfterTheKill) << "the run's programs hold the claim while they go on";
  ASSERT_TRUE(killed.freedOnceGone);
  // What the killed run left: its claim, its layers and the blend's header,
  // which the blender wrote under its part name (never under a name of the
  // user's folder before the run had recorded it).
  const auto left = listing(folder);
  for (const char* name : {"trip0001.claim", "trip00010000.tif", "trip00010002.tif"})
    ASSERT_EQ(std::count(left.begin(), left.end(), name), 1) << name << " " << ::testing::PrintToString(left);
  EXPECT_EQ(std::count(left.begin(), left.end(), "trip0001_blended.tif"), 0) << ::testing::PrintToString(left);
  ASSERT_EQ(partFiles(folder), std::vector<std::string>{"trip0001_blended.tif"}) << ::testing::PrintToString(left);

  const auto next = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_FALSE(next.timedOut) << next.out;
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  const std::string line = clearedClaim(next.out, folder, killed.pid);
  ASSERT_FALSE(line.empty()) << next.out;
  const std::string keptSays = "the 4 file(s) it made beside the photographs and its files for a bug report are kept in ";
  ASSERT_NE(line.find(keptSays), std::string::npos) << line;
  const fs::path kept = line.substr(line.find(keptSays) + keptSays.size());
  EXPECT_EQ(kept.parent_path(), dir / "state" / "Corvanta" / "failed-runs");

  // Kept: the layers, the blend's header, the batch file and a log that says
  // how the run ended.
  const auto keptFiles = listing(kept);
  for (const char* name : {"trip00010000.tif", "trip00010001.tif", "trip00010002.tif", "trip0001_blended.tif"})
    EXPECT_EQ(std::count(keptFiles.begin(), keptFiles.end(), name), 1) << name << ::testing::PrintToString(keptFiles);
  EXPECT_EQ(fs::file_size(kept / "trip0001_blended.tif"), 8u);
  bool batch = false, log = false;
  for (const std::string& name : keptFiles) {
    batch = batch || name.find("_batch_trip0001") != std::string::npos;
    if (name.find("_logfile_trip0001") != std::string::npos)
      log = readFile(kept / name).find("ended without finishing this run") != std::string::npos;
  }
  EXPECT_TRUE(batch) << ::testing::PrintToString(keptFiles);
  EXPECT_TRUE(log) << ::testing::PrintToString(keptFiles);

  // The number is free again: the new panorama takes it, and no claim and no
  // half-made file stays beside the photographs, which are as they were.
  const auto now = listing(folder);
  EXPECT_EQ(std::count(now.begin(), now.end(), "trip0001.tif"), 1) << ::testing::PrintToString(now);
  for (const std::string& name : now) {
    EXPECT_EQ(name.find(".claim"), std::string::npos) << name;
    EXPECT_EQ(name.find("_blended"), std::string::npos) << name;
    EXPECT_EQ(name.find("trip0002"), std::string::npos) << name;
  }
  for (const auto& [path, bytes] : photoBytes) EXPECT_EQ(readFile(path), bytes) << path;
}

// After the kill, the user puts a picture of their own at the panorama's
// final name and one over a layer the run had made. The next "/stitch" keeps
// with the failed runs only what the killed run made (the layers its check
// recorded, still as recorded, and the blend it was writing), names the two
// files it did not make, leaves them as they are and makes its panorama under
// the next number.
TEST_F(KilledRunTest, TheNextRunLeavesAFileTheKilledRunDidNotMake) {
  const auto [folder, photos, project] = trip();
  const auto options = withBlenderThatWaits();

  Killing killed;
  const auto first = desk({"/nodisplay", "/stitch", project},
                          killedWhileBlending(options, dir / "enblend.pid", dir / "go",
                                              (folder / "trip0001").string(), killed));
  ASSERT_EQ(first.signal, SIGKILL) << first.out;
  ASSERT_TRUE(killed.freedOnceGone);
  ASSERT_TRUE(fs::exists(folder / "trip00010001.tif"));
  ASSERT_FALSE(fs::exists(folder / "trip0001.tif"));
  const std::string picture = "the user's own picture", layer = "the user's own layer, put over the run's";
  writeFile(folder / "trip0001.tif", picture);
  fs::remove(folder / "trip00010001.tif");
  writeFile(folder / "trip00010001.tif", layer);

  const auto next = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_FALSE(next.timedOut) << next.out;
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  const std::string line = clearedClaim(next.out, folder, killed.pid);
  ASSERT_FALSE(line.empty()) << next.out;
  const std::string keptSays = "the 3 file(s) it made beside the photographs and its files for a bug report are kept in ";
  ASSERT_NE(line.find(keptSays), std::string::npos) << line;
  const std::string notMade = "; the run did not make these files at its names: ";
  ASSERT_NE(line.find(notMade), std::string::npos) << line;
  const fs::path kept = line.substr(line.find(keptSays) + keptSays.size(),
                                    line.find(notMade) - line.find(keptSays) - keptSays.size());
  const std::string named = line.substr(line.find(notMade) + notMade.size());
  for (const char* name : {"trip00010001.tif", "trip0001.tif"})
    EXPECT_NE(named.find((folder / name).string()), std::string::npos) << name << ": " << line;

  const auto keptFiles = listing(kept);
  for (const char* name : {"trip00010000.tif", "trip00010002.tif", "trip0001_blended.tif"})
    EXPECT_EQ(std::count(keptFiles.begin(), keptFiles.end(), name), 1) << name << ::testing::PrintToString(keptFiles);
  for (const char* name : {"trip00010001.tif", "trip0001.tif"})
    EXPECT_EQ(std::count(keptFiles.begin(), keptFiles.end(), name), 0) << name << ::testing::PrintToString(keptFiles);

  // The user's files are as they were; the new panorama steps past the taken number.
  EXPECT_EQ(readFile(folder / "trip0001.tif"), picture);
  EXPECT_EQ(readFile(folder / "trip00010001.tif"), layer);
  EXPECT_TRUE(fs::exists(folder / "trip0002.tif")) << ::testing::PrintToString(listing(folder));
  for (const std::string& name : listing(folder)) EXPECT_EQ(name.find(".claim"), std::string::npos) << name;
}

// Auto-Create stopped: first with Ctrl-C while the finder runs, then killed
// with SIGKILL once its layers are written and the blender has begun, then
// run to its end. Nothing empty or half made is left beside the photographs
// at any time: the stopped run says so and leaves nothing, the killed run's
// project takes the name the stopped one never finished, and the last run
// clears the killed run's claim, keeps what it left with the failed runs and
// makes its own project and panorama.
TEST_F(KilledRunTest, AStoppedAutoCreateLeavesNothingAndTheNextRunClearsAKilledOnesClaim) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const fs::path folder = dir / "walk";
  const auto photos = photograph(folder, {-30, 0, 30});
  const auto photographsOnly = listing(folder);
  const std::vector<std::string> args = {"/nodisplay", "/autocreate", photos.front(), "-", photos.back()};

  // The finder waits, at first, until it is let go (and then finds nothing);
  // once let go, it is the real one. The first blender writes the header of
  // its output and waits likewise; every later one is the real enblend.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const auto waitFor = [&](const char* name) {
    return "while [ ! -e '" + (dir / name).string() + "' ]; do sleep 0.05; done\n";
  };
  writeFile(bin / "cpfind", "#!/bin/sh\n[ -e '" + (dir / "finder-go").string() + "' ] && exec /usr/bin/cpfind \"$@\"\n"
                            "echo $$ > '" + (dir / "finder.pid").string() + "'\n" + waitFor("finder-go") + "exit 1\n");
  writeFile(bin / "enblend",
            "#!/bin/sh\n[ -e '" + (dir / "blender-go").string() + "' ] && exec /usr/bin/enblend \"$@\"\n"
            "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
            "printf 'II*\\000\\000\\000\\000\\000' > \"$out\"\n"
            "echo $$ > '" + (dir / "enblend.pid").string() + "'\n" + waitFor("blender-go") + "exit 1\n");
  for (const char* program : {"cpfind", "enblend"}) fs::permissions(bin / program, fs::perms::owner_all);
  auto options = deskOptions();
  options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");

  // Ctrl-C while the finder runs.
  auto interrupted = options;
  interrupted.whileRunning = [&](int pid) {
    if (waitForPidFile(dir / "finder.pid") != 0) ::kill(pid, SIGINT);
  };
  const auto first = desk(args, interrupted);
  writeFile(dir / "finder-go", "");
  ASSERT_EQ(first.signal, SIGINT) << first.out << first.err;
  EXPECT_TRUE(contains(first.out, "\nAutocreate stopped: corvdesk was told to stop (SIGINT) at step 14; the project "
                                  "was not saved\n"))
      << first.out;
  EXPECT_EQ(listing(folder), photographsOnly);

  // SIGKILL once the layers are written: the batch file and the blender go
  // on holding the claim on the output name until they end.
  Killing killed;
  const auto second = desk(args, killedWhileBlending(options, dir / "enblend.pid", dir / "blender-go",
                                                     (folder / "img_0001-img_00030001").string(), killed));
  ASSERT_EQ(second.signal, SIGKILL) << second.out << second.err;
  ASSERT_TRUE(killed.freedOnceGone);
  const fs::path project = folder / "img_0001-img_0003.cvn";  // the name the stopped run never finished
  ASSERT_TRUE(fs::exists(project)) << ::testing::PrintToString(listing(folder));
  const std::string saved = readFile(project);
  EXPECT_TRUE(contains(saved, "img_0003.jpg")) << saved;
  const auto left = listing(folder);
  for (const char* name : {"img_0001-img_00030001.claim", "img_0001-img_000300010000.tif"})
    EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name << " " << ::testing::PrintToString(left);
  EXPECT_EQ(partFiles(folder), std::vector<std::string>{"img_0001-img_00030001_blended.tif"});

  // The next run clears the killed run's claim at once and keeps what it left.
  const auto third = desk(args, options);
  ASSERT_FALSE(third.timedOut) << third.out;
  EXPECT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_TRUE(contains(third.out, "Cleared the claim " + (folder / "img_0001-img_00030001.claim").string() +
                                      " of a run that ended without finishing (corvdesk process " +
                                      std::to_string(killed.pid) + "): the 4 file(s) it made beside the photographs"))
      << third.out;
  EXPECT_EQ(readFile(project), saved);
  std::vector<std::string> expected = photographsOnly;
  for (const char* made : {"img_0001-img_0003.cvn", "img_0001-img_0003_0001.cvn", "img_0001-img_0003_00010001.tif"})
    expected.push_back(made);
  for (int layer = 0; layer < 3; ++layer)  // kept by the default settings
    expected.push_back("img_0001-img_0003_00010001000" + std::to_string(layer) + ".tif");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(folder), expected);
}

}  // namespace
}  // namespace corv::desk::test
