// Auto-Create on photographs that the layout puts on one spot: a bracket,
// whose exposures truly share one, is stacked and made; a turn over one
// repeated tile, which a finder's points fold onto one spot, is refused. The
// real corvdesk, cpfind, corvweave and enblend, on small photographs cut from
// generated scenes.
#include <sstream>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::runProgram;

class AutoCreateSpotsTest : public DeskRunTest {
 protected:
  // The value of a "#-<key> " line of a project file.
  static std::string projectLine(const fs::path& project, const std::string& key) {
    std::istringstream in(readFile(project));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("#-" + key + " ", 0) == 0) return line.substr(key.size() + 3);
    }
    return {};
  }

  // The TIFF files of a folder whose names start with the project's.
  std::vector<std::string> made(const fs::path& folder, const std::string& base) const {
    std::vector<std::string> out;
    for (const std::string& name : listing(folder))
      if (name.rfind(base, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tif") out.push_back(name);
    return out;
  }
};

// Two places of a row, each taken at three exposures (a stop under, as
// metered, a stop over): the exposures of each place are one stack, fused and
// blended into the panorama.
TEST_F(AutoCreateSpotsTest, ABracketedRowIsStackedAndMade) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const fs::path folder = dir / "bracket";
  const std::vector<Aim> aims = {{-20, 0}, {-20, 0}, {-20, 0}, {20, 0}, {20, 0}, {20, 0}};
  const auto photos = photographAims(dir, folder, aims, photographFieldOfView(), 36);
  const char* gains[] = {"0.5", "1", "2"};
  for (std::size_t k = 0; k < photos.size(); ++k) {
    ASSERT_EQ(runProgram("/usr/bin/convert", {photos[k], "-colorspace", "RGB", "-evaluate", "multiply", gains[k % 3],
                                              "-colorspace", "sRGB", "-quality", "92", photos[k]})
                  .exitCode,
              0);
    ASSERT_EQ(runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-FocalLength=36",
                                               "-FocalLengthIn35mmFormat=36", photos[k]})
                  .exitCode,
              0);
  }
  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path project = folder / "img_0001-img_0006.cvn";
  EXPECT_EQ(projectLine(project, "StackGroups"), "01,01,01,02,02,02");
  const auto files = made(folder, "img_0001-img_0006");
  EXPECT_NE(std::find(files.begin(), files.end(), "img_0001-img_00060001.tif"), files.end())
      << ::testing::PrintToString(files);
  EXPECT_NE(std::find(files.begin(), files.end(), "img_0001-img_00060001_stack_2.tif"), files.end())
      << ::testing::PrintToString(files);
}

// A turn of six photographs 60 degrees apart over a wall of one tile that
// repeats every 30 degrees, with a poster of its own where three of them look:
// each photograph looks like the others but for the posters, the finder ties
// them all with points that put them on one spot, and the optimizer folds the
// turn onto it with tiny distances. That is refused (exit 1) naming two
// photographs that show different things there, and nothing is made.
TEST_F(AutoCreateSpotsTest, ATurnOverOneRepeatedTileFoldedOntoOneSpotIsRefused) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const std::string tile = (dir / "tile.png").string(), wall = (dir / "wall.tif").string();
  std::vector<std::vector<std::string>> steps = {
      {"-seed", "23", "-size", "200x200", "plasma:fractal", "-blur", "0x0.7", "-colorspace", "gray", "-normalize", tile},
      {"-size", "2400x1200", "tile:" + tile, "-depth", "8", (dir / "tiled.png").string()}};
  std::vector<std::string> composite = {(dir / "tiled.png").string()};
  const int posters[][2] = {{0, 31}, {120, 47}, {-120, 59}};  // yaw, plasma seed
  for (const auto& [yaw, seed] : posters) {
    const std::string poster = (dir / ("poster" + std::to_string(seed) + ".png")).string();
    steps.push_back({"-seed", std::to_string(seed), "-size", "140x140", "plasma:red-blue", "-level", "10%,90%", poster});
    composite.insert(composite.end(), {poster, "-geometry", "+" + std::to_string(1200 + yaw * 2400 / 360 - 70) + "+530",
                                       "-composite"});
  }
  composite.insert(composite.end(), {"-depth", "8", wall});
  steps.push_back(composite);
  for (const auto& args : steps) ASSERT_EQ(runProgram("/usr/bin/convert", args).exitCode, 0);

  std::vector<Aim> aims;
  for (int k = 0; k < 6; ++k) aims.push_back({std::remainder(60.0 * k, 360.0), 0});
  const fs::path folder = dir / "tiled turn";
  // 25 mm (35 mm equivalent): 69.4 degrees across a 4:3 photograph.
  const double fov = 2 * std::atan(0.8 * std::hypot(36.0, 24.0) / 2 / 25) * 180 / M_PI;
  const auto photos = photographAims(dir, folder, aims, fov, 25, wall);
  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "are placed on one spot, but they show different things")) << r.out;
  EXPECT_EQ(made(folder, "img_0001-img_0006"), std::vector<std::string>{});
}

}  // namespace
}  // namespace corv::desk::test
