// Levelling measured on a real stitch: a ring of photographs of a scene with a
// level horizon (bright sky over a grey ground) is given tilted positions, as a
// poor optimization would leave them; corvweave stitches the set before and
// after levelling, and the horizon row of the stitched panorama is measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desk/project/panogeometry.h"
#include "corvanta/corvanta.h"
#include "tests/desk_geometry/desk_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240;
constexpr double kFov = 50;

// The scene as seen by an image at the true orientation.
bool writeView(const fs::path& path, double yaw) {
  corvanta::ImageRecord image{};
  image.width = kW;
  image.height = kH;
  image.fov = kFov;
  image.position[0] = yaw;
  corvanta::ImageRecord sphere{};
  sphere.width = 3600;
  sphere.height = 1800;
  sphere.fov = 360;
  sphere.projection = 2;
  return corv::test::writeTiff8(path, kW, kH, 3, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < kW; ++x) {
      corvanta::PointRecord in{static_cast<double>(x), static_cast<double>(y)}, out{};
      corvanta::remap(&image, &sphere, &in, &out);
      const std::uint8_t v = out.y < 899.5 ? 250 : 100;
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
    }
  }, {.rowsPerStrip = 1});
}

// The largest distance of the sky-to-ground edge from the equator over the
// columns that show both (first samples).
double horizonError(const corv::test::Raster8& g, int& columns) {
  double worst = 0;
  columns = 0;
  for (int x = 0; x < g.width; ++x) {
    int edge = -1;
    for (int y = 1; y < g.height; ++y) {
      const int above = g.at(x, y - 1)[0], below = g.at(x, y)[0];
      if (above > 200 && below > 50 && below < 150) {
        edge = y;
        break;
      }
    }
    if (edge < 0) continue;
    ++columns;
    worst = std::max(worst, std::fabs(edge - g.height / 2.0));
  }
  return worst;
}

std::string number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

double stitchAndMeasure(const fs::path& dir, const GeometryProject& p, const std::string& tag, int& columns) {
  std::string script = "p f2 w1800 h900 v360 n\"TIFF\"\nm i0\n";
  for (std::size_t i = 0; i < p.images.size(); ++i) {
    const PanoImageValues& v = p.images[i].values;
    script += "i w" + std::to_string(kW) + " h" + std::to_string(kH) + " f0 v" + number(kFov) + " y" + number(v.yaw) +
              " p" + number(v.pitch) + " r" + number(v.roll) + " n\"" + (dir / p.images[i].name).string() + "\"\n";
  }
  const fs::path scriptPath = dir / (tag + ".txt");
  corv::test::writeFile(scriptPath, script);
  corv::test::RunOptions options;
  options.workDir = dir;
  options.timeoutSeconds = 120;
  const auto run = corv::test::runProgram(corv::test::programPath("corvweave"),
                                          {"-o", (dir / tag).string(), scriptPath.string()}, options);
  corv::test::Raster8 g;
  EXPECT_TRUE(corv::test::readTiff(dir / tag, g, {.minChannels = 3, .maxSide = 10000}))
      << run.out << run.err;  // "-o" names the file itself
  return horizonError(g, columns);
}

class LevelOnAStitch : public ::testing::Test, public test::DeskFixture {};

TEST_F(LevelOnAStitch, LevellingStraightensTheStitchedHorizon) {
  corv::test::TempDir dir;
  GeometryProject p;
  p.lensProjection = 0;
  p.lens_FOV = static_cast<float>(kFov);
  p.projection = 2;
  for (int k = -4; k <= 4; ++k) {
    GeometryImage g;
    g.values.width = kW;
    g.values.height = kH;
    g.values.lens_FOV = static_cast<float>(kFov);
    g.values.yaw = 20.0f * k;
    g.name = "view" + std::to_string(k + 4) + ".tif";
    ASSERT_TRUE(writeView(dir / g.name, g.values.yaw));
    p.images.push_back(g);
  }
  numericalTransform(p, 0, 7, 0);  // the whole set tilted
  int columns = 0;
  const double tilted = stitchAndMeasure(dir.path(), p, "tilted", columns);
  EXPECT_GT(columns, 700);
  EXPECT_GT(tilted, 25);  // 7 degrees at 5 pixels per degree

  float pitchChange = 0;
  ASSERT_EQ(levelHorizon(p, pitchChange), 0);
  numericalTransform(p, 0, pitchChange, 0);
  const double level = stitchAndMeasure(dir.path(), p, "level", columns);
  EXPECT_GT(columns, 700);
  EXPECT_LE(level, 3);  // within the levelling threshold of half a degree
}

}  // namespace
}  // namespace corv::desk
