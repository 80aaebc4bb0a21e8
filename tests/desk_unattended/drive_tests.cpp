// corvdrive with the real corvdesk beside it: a list of two image pairs and
// one project, each made into a panorama one after another; the log marks
// each entry, and an entry whose photographs are gone is marked "Failed".
#include <csignal>
#include <functional>
#include <thread>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class DriveRunTest : public DeskRunTest {
 protected:
  // A project of the photographs, as a user saved it before Auto-Create.
  fs::path projectOf(const std::vector<std::string>& photos, const fs::path& path) {
    DeskApp owner;
    ScopedDeskApp use(owner);
    owner.settings = std::make_shared<cSettings>();
    owner.settings->setDefaults();
    cPTObject p;
    for (const std::string& photo : photos) {
      auto image = std::make_shared<cFileData>();
      image->name = photo;
      image->width = 640;
      image->height = 480;
      image->lens_FOV = 50;
      p.addFileData(image);
    }
    p.currentProjectName = path.string();
    writeFile(path, p.createProjectFile() + "\r\n");
    return path;
  }

  corv::test::RunResult drive(const std::vector<std::string>& args,
                              const std::function<void(int pid)>& whileRunning = {}) {
    auto options = deskOptions();
    options.timeoutSeconds = 900;
    options.whileRunning = whileRunning;
    return corv::test::runProgram(corv::test::programPath("corvdrive"), args, options);
  }

  // The state words of the log's entry lines ("#[n/m] <state>"), in order.
  static std::vector<std::string> states(const std::string& log) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = log.find("\n#[", at)) != std::string::npos) {
      const std::size_t close = log.find("] ", at);
      const std::size_t end = log.find_first_of(" :\n", close + 2);
      out.push_back(log.substr(close + 2, end - close - 2));
      at = close;
    }
    return out;
  }
};

TEST_F(DriveRunTest, TwoPairsAndAProjectBecomeThreePanoramasAndMissingPhotographsFail) {
  const fs::path a = dir / "pair a", b = dir / "pair b", c = dir / "project c";
  const auto photosA = photograph(a, {-30, 0, 30});
  const auto photosB = photograph(b, {90, 120, 150});
  const auto photosC = photograph(c, {-150, -120, -90});
  const fs::path project = projectOf(photosC, c / "c.cvn");
  const fs::path list = dir / "list.txt";
  writeFile(list, "# three panoramas\n\"" + photosA.front() + "\" - \"" + photosA.back() + "\"\n\"" + photosB.front() +
                      "\" - \"" + photosB.back() + "\"\n\"" + project.string() + "\"\n");

  const auto r = drive({"-n", list.string()});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string log = readFile(list);
  EXPECT_EQ(states(log), (std::vector<std::string>{"Complete", "Complete", "Complete"})) << log;
  for (const fs::path& folder : {a, b, c}) {
    EXPECT_TRUE(fs::exists(folder / "img_0001-img_0003.cvn")) << folder;
    EXPECT_TRUE(fs::exists(folder / "img_0001-img_00030001.tif")) << folder;
  }
  EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));

  // The project's photographs deleted: that entry fails, the others still run.
  for (const std::string& photo : photosC) fs::remove(photo);
  const fs::path again = dir / "again.txt";
  writeFile(again, "\"" + photosA.front() + "\" - \"" + photosA.back() + "\"\n\"" + project.string() + "\"\n");
  const auto failed = drive({"-n", "-o", again.string()});
  ASSERT_FALSE(failed.timedOut) << failed.out;
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  EXPECT_EQ(states(readFile(again)), (std::vector<std::string>{"Complete", "Failed"})) << readFile(again);
}

// corvdrive told to stop while corvdesk stitches an entry: the entry stays
// waiting in the log with the user's comments, the stop is said, and the log
// run again as the list makes the panorama.
TEST_F(DriveRunTest, AListStoppedWhileAnEntryRunsMakesItsPanoramaWhenRunAgain) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  const fs::path list = dir / "list.txt";
  writeFile(list, "# the harbour, blended\n\"" + project + "\"\n");

  const auto stopped = drive({"-n", "-s", list.string()}, [&](int pid) {
    // corvdesk has begun: its private folder stands.
    bool begun = false;
    for (int i = 0; i < 1200 && !begun; ++i) {
      for (const std::string& name : listing(dir / "tmp")) begun = begun || name.rfind("qrvdesk_", 0) == 0;
      if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(begun);
    ::kill(pid, SIGTERM);
  });
  ASSERT_FALSE(stopped.timedOut) << stopped.out;
  EXPECT_EQ(stopped.signal, SIGTERM) << stopped.out;
  EXPECT_TRUE(contains(stopped.out, "Stopped by SIGTERM while " + project + " ran: it did not finish and 1 entry left "
                                    "waiting in " + list.string() + ", to be run with it as the list\n"))
      << stopped.out;
  const std::string log = readFile(list);
  EXPECT_TRUE(contains(log, "# the harbour, blended\n\n#[1/1] Waiting:\n\"" + project + "\"\n")) << log;
  EXPECT_FALSE(fs::exists(folder / "trip0001.tif"));

  const auto again = drive({"-n", "-s", list.string()});
  ASSERT_FALSE(again.timedOut) << again.out;
  EXPECT_EQ(again.exitCode, 0) << again.out;
  const std::string done = readFile(list);
  EXPECT_EQ(states(done), (std::vector<std::string>{"Complete"})) << done;
  EXPECT_TRUE(contains(done, "# the harbour, blended\n")) << done;
  std::vector<std::string> panoramas;
  for (const std::string& name : listing(folder))
    if (name.rfind("trip000", 0) == 0 && name.size() == 12 && name.ends_with(".tif")) panoramas.push_back(name);
  EXPECT_EQ(panoramas.size(), 1u) << ::testing::PrintToString(listing(folder));
}

}  // namespace
}  // namespace corv::desk::test
