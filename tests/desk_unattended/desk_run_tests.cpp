// corvdesk without anyone at the screen, run as a user (or corvdrive) runs it:
// the real program, offscreen, with a fresh configuration and no settings
// file, on photographs of a generated scene; cpfind finds the points, corvweave
// optimizes and stitches, enblend blends. Each run must end by itself, with
// exit code 0 only when the panorama was made, and say why otherwise.
#include <QImageReader>

#include <array>
#include <thread>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

const std::vector<int> kYaws = {-60, -30, 0, 30, 60};

// The panoramas of a folder: TIFF files whose names end in a 4-digit counter
// straight after the project's name (the layers carry a second counter).
std::vector<std::string> panoramas(const std::vector<std::string>& files, const std::string& projectBase) {
  std::vector<std::string> out;
  for (const std::string& f : files)
    if (f.size() == projectBase.size() + 8 && f.rfind(projectBase, 0) == 0 && f.substr(f.size() - 4) == ".tif")
      out.push_back(f);
  return out;
}

TEST_F(DeskRunTest, AutoCreateMakesTheProjectAndOneBlendedPanoramaAndASecondRunANewProject) {
  const fs::path folder = dir / "dir with blank";
  const auto photos = photograph(folder, kYaws);
  const std::vector<std::string> args = {"/nodisplay", "/autocreate", photos.front(), "-", photos.back()};

  const auto r = desk(args);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Adding: " + photos[2])) << r.out;
  // The finder's run as its window would show it: the command, its output, the end line, what was imported.
  EXPECT_TRUE(contains(r.out, "\nRunning CPFind: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nFinished: CPFind wrote ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nImported ")) << r.out;

  // The project, one blended panorama (beside the layers it was blended
  // from, which the default settings keep), nothing left in the temporary folder.
  const fs::path project = folder / "img_0001-img_0005.cvn";
  ASSERT_TRUE(fs::exists(project));
  const auto files = listing(folder);
  const auto made = panoramas(files, "img_0001-img_0005");
  ASSERT_EQ(made, std::vector<std::string>{"img_0001-img_00050001.tif"}) << ::testing::PrintToString(files);
  EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));
  QImageReader panorama(QString::fromStdString((folder / made.front()).string()));
  const QSize size = panorama.size();
  EXPECT_GT(size.width(), 3 * size.height()) << size.width() << "x" << size.height();
  EXPECT_GT(size.width(), 1500);

  // Every neighbour placed as it was photographed.
  const auto yaws = projectYaws(project);
  ASSERT_EQ(yaws.size(), kYaws.size());
  for (std::size_t k = 1; k < yaws.size(); ++k)
    EXPECT_NEAR(yaws[k] - yaws[k - 1], kYaws[k] - kYaws[k - 1], 0.2) << "images " << k << " and " << k + 1;
  EXPECT_NEAR(projectFieldOfView(project), photographFieldOfView(), 0.01);

  // Without /overwrite the next run keeps the first project and makes its own.
  const std::string first = readFile(project);
  const auto again = desk(args);
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(readFile(project), first);
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_0005_0001.cvn"));
  EXPECT_EQ(panoramas(listing(folder), "img_0001-img_0005_0001").size(), 1u);
}

// The optimizer line of a project: for each image (from 0), whether its
// yaw, pitch and roll are optimized.
std::vector<std::array<bool, 3>> optimizedPositions(const fs::path& project, std::size_t images) {
  std::vector<std::array<bool, 3>> out(images, {false, false, false});
  std::istringstream in(readFile(project));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    std::string word;
    while (words >> word) {
      const auto key = std::string("ypr").find(word[0]);
      if (key == std::string::npos || word.size() < 2) continue;
      const std::size_t image = std::stoul(word.substr(1));
      if (image < images) out[image][key] = true;
    }
  }
  return out;
}

// The project's reference image and its optimizer line agree: the reference
// alone keeps its position.
void expectReferenceHeldFixed(const fs::path& project, std::size_t images) {
  std::istringstream in(readFile(project));
  std::string line;
  int reference = 0;
  while (std::getline(in, line))
    if (line.rfind("#-ReferenceImage ", 0) == 0) reference = std::stoi(line.substr(17));
  ASSERT_GE(reference, 1);
  const auto optimized = optimizedPositions(project, images);
  for (std::size_t k = 0; k < images; ++k) {
    const bool held = static_cast<int>(k) + 1 == reference;
    EXPECT_EQ(optimized[k], (std::array<bool, 3>{!held, !held, !held})) << "image " << k + 1 << " reference "
                                                                         << reference;
  }
}

// A full turn of ten photographs 36 degrees apart, with the control points a
// finder gives now and then: one false match between its two middle
// photographs (the left edge of one on the right edge of the other), and two
// false pairs between photographs that share no view (alike details of
// different places: the points of a true neighbour pair handed to images 216
// and 72 degrees apart). The ring must still go round, make a panorama of the
// whole turn, and keep none of the false points. With no pair found across
// the seam as well, the ring is an open chain that only the lens closes: that
// is refused, naming the two photographs that close the turn.
TEST_F(DeskRunTest, AutoCreateOfAFullTurnGoesRoundDespiteAFalseMatch) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  std::vector<int> yaws;
  for (int k = 0; k < 10; ++k) yaws.push_back(-180 + 36 * k);
  const fs::path folder = dir / "ring";
  const auto photos = photograph(folder, yaws);

  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  const auto finder = [&](bool seam) {
    writeFile(bin / "cpfind",
              std::string("#!/bin/sh\n"
                          "out=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                          "/usr/bin/cpfind \"$@\" || exit $?\n") +
                  (seam ? "" : "grep -v '^c n0 N9 ' \"$out\" > \"$out.open\" && mv \"$out.open\" \"$out\"\n") +
                  "echo 'c n4 N5 x20 y240 X620 Y240 t0' >> \"$out\"\n"
                  "grep '^c n0 N1 ' \"$out\" | head -6 | sed 's/ N1 / N6 /' > \"$out.false\"\n"
                  "grep '^c n5 N6 ' \"$out\" | head -6 | sed 's/ N6 / N7 /' >> \"$out.false\"\n"
                  "[ $(wc -l < \"$out.false\") -ge 10 ] || exit 3\n"
                  "cat \"$out.false\" >> \"$out\"\n");
    fs::permissions(bin / "cpfind", fs::perms::owner_all);
  };
  auto options = deskOptions();
  options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  const fs::path project = folder / "img_0001-img_0010.cvn";

  finder(false);
  const auto open = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()}, options);
  ASSERT_FALSE(open.timedOut);
  EXPECT_EQ(open.exitCode, 1) << open.out << open.err;
  EXPECT_TRUE(contains(open.out, "which close the turn, share no control points")) << open.out;
  EXPECT_TRUE(contains(open.out, "(img_0001.jpg)") && contains(open.out, "(img_0010.jpg)")) << open.out;
  fs::remove(project);  // saved as it stopped

  finder(true);
  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()}, options);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto placed = projectYaws(project);
  ASSERT_EQ(placed.size(), yaws.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::size_t next = (k + 1) % placed.size();
    const double step = std::remainder(placed[next] - placed[k], 360.0);
    EXPECT_NEAR(step, 36.0, 0.2) << "images " << k + 1 << " and " << next + 1;
  }
  // The false match was thinned out once it showed its distance, the false
  // pairs as soon as the start positions showed them.
  const std::string text = readFile(project);
  EXPECT_FALSE(contains(text, "c n4 N5 x20 y240 X620 Y240")) << text;
  EXPECT_FALSE(contains(text, "c n0 N6 ")) << text;
  EXPECT_FALSE(contains(text, "c n5 N7 ")) << text;
  // The whole turn, joined: 360 degrees.
  std::istringstream lines(text);
  std::string pLine;
  while (std::getline(lines, pLine) && pLine.rfind("p ", 0) != 0) {
  }
  EXPECT_TRUE(contains(pLine, " v360 ")) << pLine;
  expectReferenceHeldFixed(project, yaws.size());
}

// Yaw, pitch and roll of every image line of a project file, in order.
std::vector<std::array<double, 3>> projectOrientations(const fs::path& project) {
  std::vector<std::array<double, 3>> out;
  std::istringstream in(readFile(project));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("o ", 0) != 0) continue;
    std::array<double, 3> ypr{};
    std::array<bool, 3> seen{};
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const auto key = std::string("ypr").find(word[0]);
      if (word.size() < 2 || key == std::string::npos || seen[key]) continue;
      try {
        ypr[key] = std::stod(word.substr(1));
        seen[key] = true;
      } catch (...) {
      }
    }
    out.push_back(ypr);
  }
  return out;
}

// Seven photographs 32 degrees apart (50 degree lens) without EXIF data, the
// fifth and the sixth overlapping over sky: the finder's answer, replayed by a
// stand-in, ties every other pair of neighbours by a dozen true points and
// those two by a few true ones and one false. The photographs beyond are
// placed by those that agree, never by the false one, whether three agree or
// only two (whose angle apart is the one check of them the pair has).
TEST_F(DeskRunTest, AutoCreatePlacesPhotographsTiedByAFewPointsByThoseThatAgree) {
  std::vector<Aim> aims;
  for (int k = 0; k < 7; ++k) aims.push_back({-96.0 + 32 * k, 0});
  const fs::path folder = dir / "over sky";
  const auto photos = photographAims(dir, folder, aims, 50, 0);

  // Where a direction (yaw, pitch) lies in photograph k, 640 x 480.
  const double focal = 320 / std::tan(25 * M_PI / 180);
  const auto pixel = [&](int k, double yaw, double pitch, double& x, double& y) {
    const double d = M_PI / 180, turn = (yaw - aims[k].yaw) * d;
    const double ahead = std::cos(pitch * d) * std::cos(turn);
    x = 320 + focal * std::cos(pitch * d) * std::sin(turn) / ahead;
    y = 240 - focal * std::sin(pitch * d) / ahead;
    return x >= 0 && x < 640 && y >= 0 && y < 480;
  };
  // The stand-in finder writes the answer where it is asked to.
  const fs::path finder = dir / "finder";
  writeFile(finder, "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\ncp '" +
                        (dir / "answer.pto").string() + "' \"$out\"\n");
  fs::permissions(finder, fs::perms::owner_all);
  fs::create_directories(dir / "config" / "Corvanta");
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini",
            "[Plugins]\r\nautopanoSoftware=1\r\nCPFindLocation=" + finder.string() + "\r\n");

  for (const int agreeing : {3, 2}) {
    SCOPED_TRACE(std::to_string(agreeing) + " true points between the fifth and the sixth");
    std::ostringstream answer;
    answer << "p f2 w3000 h1500 v360 n\"TIFF_m c:LZW r:CROP\"\nm i0\n";
    for (const std::string& photo : photos) answer << "i w640 h480 f0 v50 r0 p0 y0 n\"" << photo << "\"\n";
    const auto point = [&](int k, double yaw, double pitch) {
      double x1, y1, x2, y2;
      ASSERT_TRUE(pixel(k, yaw, pitch, x1, y1) && pixel(k + 1, yaw, pitch, x2, y2)) << k << " " << yaw << "," << pitch;
      answer << "c n" << k << " N" << k + 1 << " x" << std::lround(x1) << " y" << std::lround(y1) << " X"
             << std::lround(x2) << " Y" << std::lround(y2) << " t0\n";
    };
    for (int k = 0; k + 1 < 7; ++k) {
      if (k == 4) continue;
      for (const double pitch : {-16.0, -5.0, 5.0, 16.0})
        for (const double along : {0.05, 0.35, 0.65, 0.95}) point(k, aims[k].yaw + 7 + 18 * along, pitch);
    }
    point(4, 52, -12);
    point(4, 44, -14);
    if (agreeing > 2) point(4, 49, 3);
    answer << "c n4 N5 x72 y13 X298 Y12 t0\n";  // the left edge of the fifth, high up, on the middle of the sixth
    writeFile(dir / "answer.pto", answer.str());
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() != ".jpg") fs::remove_all(entry.path());

    const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path project = folder / "img_0001-img_0007.cvn";
    const auto placed = projectOrientations(project);
    ASSERT_EQ(placed.size(), aims.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
      EXPECT_NEAR(placed[k][1], 0, 0.5) << "image " << k + 1;
      EXPECT_NEAR(std::remainder(placed[k][2], 360.0), 0, 0.5) << "image " << k + 1;
      if (k > 0) {
        EXPECT_NEAR(std::remainder(placed[k][0] - placed[k - 1][0], 360.0), 32, 0.5) << "image " << k + 1;
      }
    }
    const std::string text = readFile(project);
    EXPECT_FALSE(contains(text, "c n4 N5 x72 y13 ")) << text;
    std::istringstream lines(text);
    int between = 0;
    for (std::string line; std::getline(lines, line);) between += line.rfind("c n4 N5 ", 0) == 0;
    EXPECT_EQ(between, agreeing) << text;
  }
}

// A real full turn: ten photographs 36 degrees apart with the pair across the
// seam, taken with a lens 2 % wider than the EXIF focal lengths say (rounded
// focal lengths do that). With the lens fixed at the EXIF value the turn cannot
// close and one seam takes several degrees; the run must refine the lens.
TEST_F(DeskRunTest, AutoCreateClosesAFullTurnTakenWithALensTheExifDataGetSlightlyWrong) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  std::vector<Aim> aims;
  for (int k = 0; k < 10; ++k) aims.push_back({-180.0 + 36 * k, 0});
  const double fov = photographFieldOfView() * 1.02;
  const fs::path folder = dir / "turn";
  const auto photos = photographAims(dir, folder, aims, fov, 36);

  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path project = folder / "img_0001-img_0010.cvn";
  const auto placed = projectOrientations(project);
  ASSERT_EQ(placed.size(), aims.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const std::size_t next = (k + 1) % placed.size();
    EXPECT_NEAR(std::remainder(placed[next][0] - placed[k][0], 360.0), 36.0, 0.5)
        << "images " << k + 1 << " and " << next + 1;
  }
  EXPECT_NEAR(projectFieldOfView(project), fov, 0.5);
}

// Two rows, five photographs each, tilted 15 degrees up and down: the
// panorama comes out level (every photograph at its own pitch, none rolled).
TEST_F(DeskRunTest, AutoCreateLevelsTwoRows) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  std::vector<Aim> aims;
  for (int k = 0; k < 5; ++k)
    for (const double pitch : {15.0, -15.0}) aims.push_back({-50.0 + 25 * k, pitch});
  const fs::path folder = dir / "rows";
  const auto photos = photographAims(dir, folder, aims, photographFieldOfView(), 36);

  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto placed = projectOrientations(folder / "img_0001-img_0010.cvn");
  ASSERT_EQ(placed.size(), aims.size());
  for (std::size_t k = 0; k < placed.size(); ++k) {
    EXPECT_NEAR(placed[k][1], aims[k].pitch, 1.0) << "image " << k + 1;
    EXPECT_NEAR(std::remainder(placed[k][2], 360.0), 0.0, 1.0) << "image " << k + 1;
    EXPECT_NEAR(std::remainder(placed[k][0] - placed[0][0], 360.0), aims[k].yaw - aims[0].yaw, 1.0)
        << "image " << k + 1;
  }
}

// Photographs without EXIF data, half of each overlapping the next: the lens
// is read from the control points.
TEST_F(DeskRunTest, AutoCreateFindsTheLensOfPhotographsWithoutExif) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const std::vector<Aim> aims = {{-60, 0}, {-30, 0}, {0, 0}, {30, 0}, {60, 0}};
  const fs::path folder = dir / "no exif";
  const auto photos = photographAims(dir, folder, aims, 60, 0);

  const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});

  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const fs::path project = folder / "img_0001-img_0005.cvn";
  EXPECT_NEAR(projectFieldOfView(project), 60, 3);
  const auto placed = projectOrientations(project);
  ASSERT_EQ(placed.size(), aims.size());
  for (std::size_t k = 1; k < placed.size(); ++k)
    EXPECT_NEAR(placed[k][0] - placed[k - 1][0], 30, 0.5) << "images " << k << " and " << k + 1;
}

// Photographs held upright: each is stored on its side, as a camera stores
// them, with the EXIF orientation that turns it for display (6: a quarter
// turn clockwise, 8: counter-clockwise). The finder must find their points
// and the panorama must show them as they are shown.
TEST_F(DeskRunTest, AutoCreateOfUprightPhotographs) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  for (const int orientation : {6, 8}) {
    SCOPED_TRACE(orientation);
    const fs::path folder = dir / ("upright " + std::to_string(orientation));
    const std::vector<int> yaws = {-60, -30, 0, 30, 60};
    const auto photos = photograph(folder, yaws);
    for (const std::string& photo : photos) {
      // Stored turned back: a quarter turn the other way.
      ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {photo, "-rotate", orientation == 6 ? "-90" : "90",
                                                             "-quality", "92", photo})
                    .exitCode,
                0);
      ASSERT_EQ(corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-n",
                                                              "-Orientation=" + std::to_string(orientation),
                                                              "-FocalLength=36", "-FocalLengthIn35mmFormat=36", photo})
                    .exitCode,
                0);
    }
    const auto r = desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()});
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const fs::path project = folder / "img_0001-img_0005.cvn";
    const auto placed = projectOrientations(project);
    ASSERT_EQ(placed.size(), yaws.size());
    // Shown upright: every photograph turned by its orientation, level.
    const double roll = orientation == 6 ? 90 : -90;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      EXPECT_NEAR(std::remainder(placed[k][2] - roll, 360.0), 0, 1.0) << "image " << k + 1;
      EXPECT_NEAR(placed[k][1], 0, 1.0) << "image " << k + 1;
      if (k > 0)
        EXPECT_NEAR(std::remainder(placed[k][0] - placed[k - 1][0], 360.0), yaws[k] - yaws[k - 1], 0.3)
            << "images " << k << " and " << k + 1;
    }
    // The panorama is wider than high, as the scene photographed.
    const auto made = panoramas(listing(folder), "img_0001-img_0005");
    ASSERT_EQ(made.size(), 1u);
    const QSize size = QImageReader(QString::fromStdString((folder / made.front()).string())).size();
    EXPECT_GT(size.width(), 2 * size.height()) << size.width() << "x" << size.height();
  }
}

// Scans of a flat picture side by side are related by a shift, not a turn of
// one camera: no panorama can be made of them, and the run must say so
// instead of making one of a few dozen pixels.
TEST_F(DeskRunTest, AutoCreateOfPhotographsRelatedByAShiftEndsWithExitCodeOne) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const fs::path folder = dir / "scans";
  fs::create_directories(folder);
  const fs::path art = dir / "art.png";
  ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {"-seed", "5", "-size", "1600x600", "plasma:fractal", "-blur",
                                                         "0x1", art.string()})
                .exitCode,
            0);
  std::vector<std::string> scans;
  for (int k = 0; k < 4; ++k) {
    const std::string name = (folder / ("scan_000" + std::to_string(k + 1) + ".jpg")).string();
    ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {art.string(), "-crop", "600x450+" + std::to_string(330 * k) +
                                                                                   "+75", "+repage", name})
                  .exitCode,
              0);
    scans.push_back(name);
  }
  const auto r = desk({"/nodisplay", "/autocreate", scans.front(), "-", scans.back()});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Autocreate stopped: ")) << r.out;
  EXPECT_TRUE(panoramas(listing(folder), "scan_0001-scan_0004").empty()) << ::testing::PrintToString(listing(folder));
}

// Two runs started at once on the photographs of one folder take two names:
// each makes its own project and its own panorama.
TEST_F(DeskRunTest, TwoAutoCreateRunsAtOnceInOneFolderNeverShareANameOrAFile) {
  const fs::path folder = dir / "together";
  const auto photos = photograph(folder, {-30, 0, 30});
  const std::vector<std::string> args = {"/nodisplay", "/autocreate", photos.front(), "-", photos.back()};
  corv::test::RunResult results[2];
  std::thread second([&] { results[1] = desk(args); });
  results[0] = desk(args);
  second.join();
  for (const auto& r : results) {
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  const auto files = listing(folder);
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_0003.cvn")) << ::testing::PrintToString(files);
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_0003_0001.cvn")) << ::testing::PrintToString(files);
  EXPECT_EQ(panoramas(files, "img_0001-img_0003").size(), 1u) << ::testing::PrintToString(files);
  EXPECT_EQ(panoramas(files, "img_0001-img_0003_0001").size(), 1u) << ::testing::PrintToString(files);
  for (const std::string& f : files) EXPECT_EQ(f.find("_blended"), std::string::npos) << f;
  for (const char* name : {"img_0001-img_0003.cvn", "img_0001-img_0003_0001.cvn"})
    expectReferenceHeldFixed(folder / name, photos.size());
}

struct FailureCase {
  const char* name;
  std::vector<int> yaws;
  int photosGiven;      // 1: only the first photograph; else the range first - last
  const char* path;     // "" the usual PATH; "no cpfind"; "failing enblend"; "blackening enblend"
  const char* reason;   // what standard output must say
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DeskRunFailure : public DeskRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeskRunFailure, EndsWithExitCodeOneAndSaysWhy) {
  const FailureCase& c = GetParam();
  const fs::path folder = dir / "my photos";
  const auto photos = photograph(folder, c.yaws);
  auto options = deskOptions();
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  if (std::string(c.path) == "no cpfind") {
    // Everything else Auto-Create needs is there.
    fs::create_symlink("/usr/bin/enblend", bin / "enblend");
    options.env["PATH"] = bin.string();
  } else if (std::string(c.path) == "failing enblend") {
    writeFile(bin / "enblend", "#!/bin/sh\necho 'enblend: out of luck' >&2\nexit 1\n");
    fs::permissions(bin / "enblend", fs::perms::owner_all);
    options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  } else if (std::string(c.path) == "blackening enblend") {
    // Blends, then loses the picture and says nothing.
    writeFile(bin / "enblend", "#!/bin/sh\n/usr/bin/enblend \"$@\" || exit\nwhile [ $# -gt 0 ]; do\n"
                               "  [ \"$1\" = -o ] && convert \"$2\" -fill black -colorize 100 \"$2\"\n  shift\ndone\n");
    fs::permissions(bin / "enblend", fs::perms::owner_all);
    options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  }
  std::vector<std::string> args = {"/nodisplay", "/autocreate", photos.front()};
  if (c.photosGiven > 1) args.insert(args.end(), {"-", photos.back()});

  const auto r = desk(args, options);
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, c.reason)) << r.out;
  EXPECT_TRUE(panoramas(listing(folder), "img_0001-img_" + std::string(c.yaws.size() == 5 ? "0005" : "0003")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeskRunFailure,
    ::testing::Values(
        FailureCase{"one_image", {-30, 0, 30}, 1, "", "If only one file is specified, it must be a Corvanta project file"},
        FailureCase{"no_overlap", {-120, 0, 120}, 3, "", "Couldn't find any control points...cannot Autocreate these images"},
        FailureCase{"no_finder", {-30, 0, 30}, 3, "no cpfind", "CPFind does not appear to be installed/configured correctly."},
        FailureCase{"failing_stage", {-30, 0, 30}, 3, "failing enblend", "A stage of the processing batch file failed; see "},
        FailureCase{"blackened_blend", {-30, 0, 30}, 3, "blackening enblend",
                    "The blended image is black or empty where the photographs hold image"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST_F(DeskRunTest, StitchAndGpsOfAProjectAndProjectsThatCannotBeRead) {
  const fs::path folder = dir / "trip";
  const auto photos = photograph(folder, {-30, 0, 30},
                                 {"-DateTimeOriginal=2024:06:01 12:30:00", "-GPSLatitude=47.3769", "-GPSLatitudeRef=N",
                                  "-GPSLongitude=8.5417", "-GPSLongitudeRef=E", "-GPSAltitude=408", "-GPSAltitudeRef=0"});
  ASSERT_EQ(desk({"/nodisplay", "/autocreate", photos.front(), "-", photos.back()}).exitCode, 0);
  const fs::path project = folder / "img_0001-img_0003.cvn";
  const fs::path panorama = folder / "img_0001-img_00030001.tif";
  ASSERT_TRUE(fs::exists(panorama));

  // "/stitch" waits for the batch file: the panorama is there when it ends
  // (under the next free name: the layers of the first one are still there).
  fs::remove(panorama);
  const auto stitched = desk({"/nodisplay", "/stitch", project.string()});
  EXPECT_EQ(stitched.exitCode, 0) << stitched.out;
  EXPECT_EQ(panoramas(listing(folder), "img_0001-img_0003"), std::vector<std::string>{"img_0001-img_00030002.tif"});
  EXPECT_TRUE(listing(dir / "tmp").empty());

  // "/gps" stores the first photograph's position in a project that has none.
  std::string text = readFile(project);
  for (const char* key : {"Latitude", "Longitude", "Altitude"}) {
    const std::string line = "#-ImageGPS" + std::string(key) + " ";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at, text.find('\r', at) - at, line + "0");
  }
  writeFile(project, text);
  ASSERT_EQ(projectValue(project, "ImageGPSLatitude"), "0");
  const auto gps = desk({"/gps", project.string()});
  EXPECT_EQ(gps.exitCode, 0) << gps.out;
  EXPECT_NEAR(std::stod(projectValue(project, "ImageGPSLatitude")), 47.3769, 1e-4);
  EXPECT_NEAR(std::stod(projectValue(project, "ImageGPSLongitude")), 8.5417, 1e-4);
  EXPECT_NEAR(std::stod(projectValue(project, "ImageGPSAltitude")), 408, 0.5);

  // A project that is missing, or a file that holds no project: exit code 1,
  // nothing written, the file left as it was.
  const fs::path notes = folder / "notes.cvn";
  writeFile(notes, "shopping list\r\n");
  const auto before = listing(folder);
  for (const char* action : {"/gps", "/stitch", "/autocreate"})
    for (const fs::path& p : {folder / "missing.cvn", notes}) {
      const auto r = desk({"/nodisplay", action, p.string()});
      EXPECT_EQ(r.exitCode, 1) << action << " " << p << r.out;
      EXPECT_TRUE(contains(r.out, "Could not read a project from " + p.string())) << r.out;
    }
  EXPECT_EQ(listing(folder), before);
  EXPECT_EQ(readFile(notes), "shopping list\r\n");
}

}  // namespace
}  // namespace corv::desk::test
