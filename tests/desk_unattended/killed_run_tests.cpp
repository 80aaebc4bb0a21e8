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

class KilledRunTest : public DeskRunTest {};

TEST_F(KilledRunTest, TheNextRunKeepsWhatAKilledRunLeftAndClearsItsClaim) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  std::map<std::string, std::string> photoBytes;
  for (const std::string& p : photos) photoBytes[p] = readFile(p);
  // Layered TIFF, blended.
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);

  // The first blender writes the header of its output, as enblend does, and
  // waits to be let go; every later one is the real enblend.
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

  const std::string output = (folder / "trip0001").string();
  bool heldAfterTheKill = false, freedOnceGone = false;
  int killedPid = 0;
  auto killed = options;
  killed.whileRunning = [&](int pid) {
    killedPid = pid;
    for (int i = 0; i < 30000 && corv::test::readPidFile(dir / "enblend.pid") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (corv::test::readPidFile(dir / "enblend.pid") == 0) return;
    ::kill(pid, SIGKILL);
    corv::test::processEnds(pid);
    // corvdesk is gone; the programs of its run are not.
    heldAfterTheKill = outputNameClaimed(output);
    writeFile(dir / "go", "");
    for (int i = 0; i < 2000 && !freedOnceGone; ++i) {
      freedOnceGone = !outputNameClaimed(output);
      if (!freedOnceGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  const auto first = desk({"/nodisplay", "/stitch", project}, killed);
  ASSERT_EQ(first.signal, SIGKILL) << first.out;
  EXPECT_TRUE(heldAfterTheKill) << "the run's programs hold the claim while they go on";
  ASSERT_TRUE(freedOnceGone);
  // What the killed run left: its claim, its layers and the blend's header.
  const auto left = listing(folder);
  for (const char* name : {"trip0001.claim", "trip00010000.tif", "trip00010002.tif", "trip0001_blended.tif"})
    ASSERT_EQ(std::count(left.begin(), left.end(), name), 1) << name << " " << ::testing::PrintToString(left);

  const auto next = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_FALSE(next.timedOut) << next.out;
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  const std::string says = "Cleared the claim " + (folder / "trip0001.claim").string() +
                           " of a run that ended without finishing (corvdesk process " +
                           std::to_string(killedPid) + "): ";
  const std::size_t at = next.out.find(says);
  ASSERT_NE(at, std::string::npos) << next.out;
  const std::string line = next.out.substr(at, next.out.find('\n', at) - at);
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

}  // namespace
}  // namespace corv::desk::test
