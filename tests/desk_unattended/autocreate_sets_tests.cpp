// Auto-Create on sets photographers shoot that go wrong in their own ways: a
// turn with one photograph missing, a turn over a repeated pattern, and a row
// with one photograph stored turned. The real corvdesk, cpfind, corvweave and
// enblend, on small photographs cut from generated scenes whose true
// directions are known.
#include <QImageReader>

#include <array>
#include <set>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::runProgram;

struct Placed {
  double yaw, pitch, roll, fov;
};

std::vector<Placed> placedImages(const fs::path& project) {
  std::vector<Placed> out;
  for (const std::string& line : projectLines(project, "o "))
    out.push_back({wordValue(line, 'y'), wordValue(line, 'p'), wordValue(line, 'r'), wordValue(line, 'v')});
  return out;
}

// The image pairs (0-based, lower first) that the project's control points join.
std::set<std::pair<int, int>> pointPairs(const fs::path& project) {
  std::set<std::pair<int, int>> out;
  for (const std::string& line : projectLines(project, "c ")) {
    const int a = static_cast<int>(wordValue(line, 'n')), b = static_cast<int>(wordValue(line, 'N'));
    out.emplace(std::min(a, b), std::max(a, b));
  }
  return out;
}

double wrap(double degrees) { return std::remainder(degrees, 360.0); }

// The field of view of a 4:3 photograph at a 35 mm equivalent focal length.
double fieldOfViewAt(double focal) {
  return 2 * std::atan(0.8 * std::hypot(36.0, 24.0) / 2 / focal) * 180 / M_PI;
}

class AutoCreateSetsTest : public DeskRunTest {};

// The scene, scale times as many pixels each way, with one poster (blurred
// noise, width x height degrees) put up at the horizon at each of the given
// yaws: a detail alike in photographs of different places.
fs::path makePosterScene(const fs::path& work, const std::string& name, const std::vector<double>& yaws, int scale,
                         double width, double height) {
  const fs::path scene = work / (name + ".tif");
  if (fs::exists(scene)) return scene;
  const double pixels = 2400.0 * scale / 360;  // a degree
  const std::string poster = (work / (name + "-poster.png")).string();
  const std::string size = std::to_string(std::lround(width * pixels)) + "x" + std::to_string(std::lround(height * pixels));
  EXPECT_EQ(runProgram("/usr/bin/convert", {"-seed", "3", "-size", size, "xc:", "+noise", "Random", "-blur",
                                            "0x" + std::to_string(scale), "-normalize", poster})
                .exitCode,
            0);
  std::vector<std::string> args = {makeScene(work).string(), "-resize", std::to_string(100 * scale) + "%", "-gravity",
                                   "center"};
  for (const double yaw : yaws) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%+ld+0", std::lround(yaw * pixels));
    args.insert(args.end(), {poster, "-geometry", offset, "-composite"});
  }
  args.insert(args.end(), {"-depth", "8", scene.string()});
  EXPECT_EQ(runProgram("/usr/bin/convert", args).exitCode, 0);
  return scene;
}

// Nine photographs of a turn of ten, 36 degrees apart, one missing: the
// panorama is centred on the arc they cover (338 degrees and some), the gap
// at its edge, and shows every photograph whole. Centred on a photograph
// beside the gap, it would leave out those beyond. With the sixth missing the
// gap lies beside the reference photograph, so that after the passes the arc
// runs through yaw 180; there a poster put up beside each side of the gap
// ties the two photographs either side of it by false matches, which do not
// make the gap a seam.
TEST_F(AutoCreateSetsTest, ATurnWithAPhotographMissingIsCentredOnTheArcItCovers) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  struct Case {
    const char* name;
    std::vector<int> yaws;
    std::vector<double> posters;
  };
  const Case cases[] = {
      {"the second missing", {0, 72, 108, 144, 180, -144, -108, -72, -36}, {}},
      {"the sixth missing, alike posters either side of the gap", {0, 36, 72, 108, 144, -144, -108, -72, -36},
       {160, -160}},
  };
  const double fov = photographFieldOfView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / ("gap" + std::to_string(&c - cases));
    std::vector<Aim> aims;
    for (const int yaw : c.yaws) aims.push_back({double(yaw), 0});
    const fs::path scene = c.posters.empty() ? fs::path() : makePosterScene(dir, "posters", c.posters, 1, 6, 16.5);
    const auto photos = photographAims(dir, folder, aims, fov, 36, scene);

    const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path project = folder / "img_0001-img_0009.cvn";
    const auto placed = placedImages(project);
    ASSERT_EQ(placed.size(), c.yaws.size());
    for (std::size_t k = 1; k < placed.size(); ++k)
      EXPECT_NEAR(wrap(placed[k].yaw - placed[0].yaw - (c.yaws[k] - c.yaws[0])), 0, 0.5) << "image " << k + 1;
    const auto pLine = projectLines(project, "p ");
    ASSERT_EQ(pLine.size(), 1u);
    const double span = wordValue(pLine.front(), 'v');
    EXPECT_GE(span, 8 * 36 + fov - 0.5) << pLine.front();
    EXPECT_LT(span, 360) << pLine.front();
    for (std::size_t k = 0; k < placed.size(); ++k)
      EXPECT_LE(std::fabs(wrap(placed[k].yaw)) + fov / 2, span / 2 + 0.5) << "image " << k + 1;
  }
}

// Fourteen portrait photographs round a full turn, 25.7 degrees apart, with
// two alike posters put up side by side between the eighth and the tenth
// photograph, each seen by one of them (and both by the ninth): cpfind pairs
// the eighth and the tenth, 51 degrees apart, whose frames cannot overlap, by
// points that put them only 9 degrees off their neighbours' say. Those points
// are dropped and the photographs placed again before the result is judged:
// the turn is made right, and no control point is kept between photographs
// that cannot overlap.
TEST_F(AutoCreateSetsTest, AFullTurnOfPortraitsKeepsNoPointsBetweenPhotographsThatCannotOverlap) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  constexpr int kCount = 14, kWidth = 480, kHeight = 720;
  // 28 mm (35 mm equivalent) across the frame of the photograph's shape with
  // the 35 mm diagonal, as the EXIF data give it.
  const double fov = 2 * std::atan(0.5 * std::hypot(36.0, 24.0) * kWidth / std::hypot(kWidth, kHeight) / 28) * 180 / M_PI;
  std::vector<Aim> aims;
  for (int k = 0; k < kCount; ++k) aims.push_back({wrap(-90 + 360.0 * k / kCount), 0});
  const fs::path scene = makePosterScene(dir, "side by side", {111, 119.7}, 2, 3, 16.5);
  const fs::path folder = dir / "portraits";
  const auto photos = photographAims(dir, folder, aims, fov, 28, scene, kWidth, kHeight, 4800);

  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path project = folder / "img_0001-img_0014.cvn";
  const auto placed = placedImages(project);
  ASSERT_EQ(placed.size(), aims.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::size_t next = (k + 1) % placed.size();
    EXPECT_NEAR(wrap(placed[next].yaw - placed[k].yaw), 360.0 / kCount, 0.5) << "images " << k + 1 << " and " << next + 1;
    EXPECT_NEAR(placed[k].pitch, 0, 0.5) << "image " << k + 1;
  }
  for (const auto& [a, b] : pointPairs(project))
    EXPECT_LT(std::fabs(wrap(aims[b].yaw - aims[a].yaw)), fov) << "points between images " << a + 1 << " and " << b + 1;
  const auto pLine = projectLines(project, "p ");
  ASSERT_EQ(pLine.size(), 1u);
  EXPECT_EQ(wordValue(pLine.front(), 'v'), 360) << pLine.front();
}

// A scene of one tile repeated every 24 degrees over a faint picture, with
// one distinctive sign put up three times (turned and scaled): cpfind pairs
// the tiles of photographs that cannot meet, many pairs of a few points each,
// some pairs holding more points than true neighbours do after thinning.
fs::path makePatternScene(const fs::path& work) {
  const fs::path scene = work / "pattern.tif";
  if (fs::exists(scene)) return scene;
  const std::string faint = makeScene(work).string();
  const std::string tile = (work / "tile.png").string(), tiled = (work / "tiled.png").string();
  const std::string sign = (work / "sign.png").string(), sign2 = (work / "sign2.png").string(),
                    sign3 = (work / "sign3.png").string();
  const std::vector<std::vector<std::string>> steps = {
      {"-seed", "23", "-size", "160x160", "plasma:fractal", "-blur", "0x0.7", "-colorspace", "gray", "-normalize", tile},
      {"-size", "2400x1200", "tile:" + tile, tiled},
      {"-size", "120x120", "xc:white", "-fill", "black", "-draw", "circle 60,60 60,8", "-fill", "white", "-draw",
       "polygon 60,20 90,90 30,90", "-fill", "red", "-draw", "rectangle 50,50 70,70", sign},
      {sign, "-rotate", "25", "-resize", "70%", sign2},
      {sign, "-rotate", "-40", "-resize", "130%", sign3},
      {faint, tiled, "-compose", "blend", "-define", "compose:args=45", "-composite", "-compose", "over", sign,
       "-geometry", "+1240+540", "-composite", sign2, "-geometry", "+2050+560", "-composite", sign3, "-geometry",
       "+420+520", "-composite", "-depth", "8", scene.string()},
  };
  for (const auto& args : steps) EXPECT_EQ(runProgram("/usr/bin/convert", args).exitCode, 0);
  return scene;
}

// A full turn of nine photographs 40 degrees apart over that scene: the
// true neighbours (many points, a ring that closes) win over the alike tiles
// (a few points each between photographs that cannot meet). The turn goes
// round, and no control point is kept between photographs that cannot meet.
TEST_F(AutoCreateSetsTest, AFullTurnOverARepeatedPatternKeepsItsTrueNeighbours) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const fs::path scene = makePatternScene(dir);
  std::vector<Aim> aims;
  for (int k = 0; k < 9; ++k) aims.push_back({wrap(40.0 * k), 0});
  const fs::path folder = dir / "pattern";
  const auto photos = photographAims(dir, folder, aims, fieldOfViewAt(29), 29, scene);

  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path project = folder / "img_0001-img_0009.cvn";
  const auto placed = placedImages(project);
  ASSERT_EQ(placed.size(), aims.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::size_t next = (k + 1) % placed.size();
    EXPECT_NEAR(wrap(placed[next].yaw - placed[k].yaw), 40, 0.5) << "images " << k + 1 << " and " << next + 1;
    EXPECT_NEAR(placed[k].pitch, 0, 0.5) << "image " << k + 1;
  }
  for (const auto& [a, b] : pointPairs(project))
    EXPECT_LT(std::fabs(wrap(aims[b].yaw - aims[a].yaw)), 45) << "points between images " << a + 1 << " and " << b + 1;
  const auto pLine = projectLines(project, "p ");
  ASSERT_EQ(pLine.size(), 1u);
  EXPECT_EQ(wordValue(pLine.front(), 'v'), 360) << pLine.front();
}

// A row of four photographs, one of them stored turned (portrait pixels) with
// the EXIF orientation that shows it level, as a camera that sensed it was
// held upright stores it: it is placed as it is shown, with the lens across
// its stored width, among the others: the second turned one way, or the
// first (whose lens the EXIF data are read for) the other.
TEST_F(AutoCreateSetsTest, APhotographStoredTurnedAmongOthersIsPlacedAsShown) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  struct Case {
    const char* name;
    std::size_t turned;  // 0-based
    int orientation;
  };
  const Case cases[] = {{"the second, orientation 6", 1, 6}, {"the first, orientation 8", 0, 8}};
  const std::vector<int> yaws = {-45, -15, 15, 45};
  const double fov = photographFieldOfView();
  const double across = 2 * std::atan(std::tan(fov * M_PI / 360) * 0.75) * 180 / M_PI;  // the shown height
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / ("turned " + std::to_string(c.orientation));
    const auto photos = photograph(folder, yaws);
    // Stored turned back: a quarter turn the other way, and the tag that shows it.
    ASSERT_EQ(runProgram("/usr/bin/convert", {photos[c.turned], "-rotate", c.orientation == 6 ? "-90" : "90",
                                              "-quality", "92", photos[c.turned]})
                  .exitCode,
              0);
    ASSERT_EQ(runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-n",
                                               "-Orientation=" + std::to_string(c.orientation), photos[c.turned]})
                  .exitCode,
              0);
    const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path project = folder / "img_0001-img_0004.cvn";
    const auto placed = placedImages(project);
    ASSERT_EQ(placed.size(), yaws.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
      const bool turned = k == c.turned;
      const double roll = turned ? (c.orientation == 6 ? 90 : -90) : 0;
      EXPECT_NEAR(wrap(placed[k].roll - roll), 0, 0.5) << "image " << k + 1;
      EXPECT_NEAR(placed[k].pitch, 0, 0.5) << "image " << k + 1;
      EXPECT_NEAR(placed[k].fov, turned ? across : fov, 0.5) << "image " << k + 1;
      if (k == 0) continue;
      EXPECT_NEAR(wrap(placed[k].yaw - placed[k - 1].yaw), 30, 0.3) << "images " << k << " and " << k + 1;
    }
    // The panorama is a row: wider than high, as the scene photographed.
    std::string made;
    for (const auto& name : listing(folder))
      if (name.size() == std::string("img_0001-img_00040000.tif").size() && name.rfind("img_0001-img_0004", 0) == 0 &&
          name.substr(name.size() - 4) == ".tif")
        made = name;
    ASSERT_FALSE(made.empty()) << ::testing::PrintToString(listing(folder));
    const QSize size = QImageReader(QString::fromStdString((folder / made).string())).size();
    EXPECT_GT(size.width(), 2 * size.height()) << size.width() << "x" << size.height();
  }
}

}  // namespace
}  // namespace corv::desk::test
