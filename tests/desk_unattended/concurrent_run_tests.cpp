// corvdesk runs nobody watches: two "/stitch" of one project started at once
// each make a panorama of their own under a number of their own, each ends
// with a line naming it, and nothing of either is left half made beside the
// photographs; "/nodisplay" with a mistyped switch ends at once and says why.
// The real program, offscreen.
#include <thread>

#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {
namespace {

using corv::test::writeFile;

// The last line of standard output.
std::string lastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

TEST_F(DeskRunTest, TwoStitchRunsOfOneProjectAtOnceTakeTwoNumbers) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);

  // Each with a temporary folder of its own, started in the same moment.
  auto first = deskOptions(), second = deskOptions();
  fs::create_directories(dir / "tmp2");
  second.env["TMPDIR"] = (dir / "tmp2").string();
  corv::test::RunResult results[2];
  std::thread other([&] { results[1] = desk({"/nodisplay", "/stitch", project}, second); });
  results[0] = desk({"/nodisplay", "/stitch", project}, first);
  other.join();

  std::vector<std::string> made;
  for (const auto& r : results) {
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The last word names the panorama the run wrote.
    const std::string line = lastLine(r.out);
    ASSERT_EQ(line.rfind("Finished: ", 0), 0u) << r.out;
    made.push_back(line.substr(std::string("Finished: ").size()));
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{(folder / "trip0001.tif").string(), (folder / "trip0002.tif").string()}));
  for (const std::string& panorama : made) {
    corv::test::Raster8 picture;
    EXPECT_TRUE(corv::test::readTiff(panorama, picture)) << panorama;
    EXPECT_GT(picture.width, 300) << panorama;
  }
  // Each number's three layers; no blend, claim or other file half made.
  std::vector<std::string> expected = {"img_0001.jpg", "img_0002.jpg", "img_0003.jpg", "trip.cvn"};
  for (const char* n : {"0001", "0002"}) {
    expected.push_back(std::string("trip") + n + ".tif");
    for (const char* layer : {"0000", "0001", "0002"}) expected.push_back(std::string("trip") + n + layer + ".tif");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(folder), expected);
  EXPECT_TRUE(listing(dir / "tmp").empty());
  EXPECT_TRUE(listing(dir / "tmp2").empty());
}

TEST_F(DeskRunTest, NoDisplayWithAMistypedSwitchEndsAndSaysWhy) {
  const fs::path folder = dir / "shots";
  fs::create_directories(folder);
  writeFile(folder / "IMG_0001.jpg", "not read");
  writeFile(folder / "IMG_0002.jpg", "not read");
  auto options = deskOptions();
  options.workDir = folder;
  options.timeoutSeconds = 60;  // one that runs on ends the test, not the suite
  const auto r = desk({"/nodisplay", "/autocreat", "IMG_0001.jpg", "-", "IMG_0002.jpg"}, options);
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\n/autocreat is not a known switch: the actions are /autocreate, /autoalign, /stitch "
                             "and /gps, the other switches /nodisplay and /overwrite\n"))
      << r.out;
  EXPECT_EQ(lastLine(r.out),
            "Nothing to do: without a display corvdesk carries out one of the actions /autocreate, /autoalign, "
            "/stitch and /gps, and none was given");
  // Nothing was made or written.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg"}));
  EXPECT_TRUE(listing(dir / "tmp").empty());
}

}  // namespace
}  // namespace corv::desk::test
