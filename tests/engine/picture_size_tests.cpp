// The picture does not depend on its size: corvweave draws a script small
// and three times larger, and every pixel of the small panorama shows a
// photograph where the matching 3 x 3 block of the large one does (and none
// where that block shows nothing). Over every output projection, the lens
// types 0 to 4, photographs across the seam, near a pole and near the
// outline, and widths from one column up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::test {
namespace {

namespace fs = std::filesystem;

struct Output {
  const char* name;   // for the test's name
  const char* pLine;  // projection, view and parameters of the p line
};

// Every output projection: those that can show a full turn at v360, the
// others at a view they show.
const Output kOutputs[] = {
    {"Rectilinear", "f0 v120"},
    {"Cylindrical", "f1 v360"},
    {"Equirectangular", "f2 v360"},
    {"FisheyeFullFrame", "f3 v360"},
    {"Stereographic", "f4 v300"},
    {"Mercator", "f5 v360"},
    {"TransverseMercator", "f6 v170"},
    {"Sinusoidal", "f7 v360"},
    {"MillerCylindrical", "f8 v360"},
    {"LambertAzimuthal", "f9 v170"},
    {"Orthographic", "f10 v180"},
    {"Cassini", "f11 v170"},
    {"Unused", "f12 v360"},
    {"RectiPerspective", "f13 v300"},
    {"SqueezedRectilinear", "f14 v140"},
    {"CompressedRectilinear", "f15 v170"},
    {"TransMercRectilinear", "f16 v170"},
    {"RectiCylHybrid", "f17 v360"},
    {"CylindricalEqualArea", "f18 v360"},
    {"LambertCylindricalEqualArea", "f19 v360"},
    {"BehrmannCylindricalEqualArea", "f20 v360"},
    {"CylindricalEquidistant", "f21 v360"},
    {"MillerEquidistant1", "f22 v360"},
    {"MillerEquidistant2", "f23 v360"},
    {"MillerEquidistant3", "f24 v360"},
    {"UserDefined", "f25 v360"},
    {"HybridSinusoidalQuadrants", "f26 v360 p\"7 2 7 2\""},
    {"HybridFisheyeQuadrants", "f26 v360 p\"3 2 3 2\""},
    {"HybridCylindricalQuadrants", "f26 v360 p\"1 2 5 2\""},
    {"RectilinearWrapped", "f27 v170"},
    {"CylindricalEx", "f28 v360"},
    {"Rectilindrical", "f29 v170"},
};

void PrintTo(const Output& output, std::ostream* os) { *os << output.pLine; }

// Lens types 0 to 4 and views they take.
const char* const kLenses[] = {"f0 v60", "f1 v100", "f2 v180", "f3 v120", "f4 v90"};
// Across the seam, near the north pole, near the outline low on the far
// side, and near the edge of a narrower view.
const char* const kPlaces[] = {"y-179.5 p5 r10", "y40 p78 r-20", "y-150 p-40 r5", "y-55 p-25 r30"};

// Widths: every small one, those where faults showed, and a sample across
// the rest up to 300 that differs from projection to projection (odd and
// even alike).
std::vector<int> widthsFor(int projection) {
  std::vector<int> widths = {1, 2, 3, 4, 5, 7, 100, 200, 256};
  for (int k = 0; k < 4; ++k) widths.push_back(9 + (projection * 53 + k * 71) % 292);
  std::sort(widths.begin(), widths.end());
  widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
  return widths;
}

// A few heights: half the width mostly, some a third and some the width.
int heightFor(int width, int k) {
  switch (k % 3) {
    case 0: return std::max(1, width / 2);
    case 1: return width / 3 + 1;
    default: return width;
  }
}

// Panorama pixel (X, Y) of a layer placed by its position tags: lit where it
// lies inside the layer and is not transparent.
bool litAt(const Raster8& layer, int X, int Y) {
  const int x = X - layer.x0, y = Y - layer.y0;
  if (layer.samples.empty() || x < 0 || y < 0 || x >= layer.width || y >= layer.height) return false;
  return layer.channels != 4 || layer.at(x, y)[3] != 0;
}

class PictureSize : public ::testing::TestWithParam<Output> {
 protected:
  TempDir dir;

  RunResult weave(const std::string& script, const std::string& name) {
    writeFile(dir / (name + ".txt"), script);
    RunOptions options;
    options.workDir = dir.path();
    options.env["TMPDIR"] = dir.path().string();
    options.unsetEnv = {"TMP", "TEMP"};
    return runProgram(programPath("corvweave"), {"-t", "1", "-o", (dir / name).string(), (dir / (name + ".txt")).string()},
                      options);
  }
};

TEST_P(PictureSize, ASmallPanoramaLightsWhatOneThreeTimesLargerLights) {
  const Output& output = GetParam();
  int projection = 0;
  while (std::string(kOutputs[projection].name) != output.name) ++projection;
  const fs::path photo = dir / "photo.tif";
  ASSERT_TRUE(writeTiff8(photo, 64, 48, 3, [](int y, std::uint8_t* row) {
    for (int x = 0; x < 64; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(40 + 3 * x);
      row[3 * x + 1] = static_cast<std::uint8_t>(40 + 4 * y);
      row[3 * x + 2] = static_cast<std::uint8_t>(90 + (x ^ y));
    }
  }));
  std::string iLines;
  int images = 0;
  for (const char* lens : kLenses)
    for (const char* place : kPlaces) {
      iLines += std::string("i w64 h48 ") + lens + " " + place + " n\"" + photo.string() + "\"\n";
      ++images;
    }

  struct Job {
    int width, height;
    std::string name;
    RunResult small, large;
  };
  std::vector<Job> jobs;
  const std::vector<int> widths = widthsFor(projection);
  for (std::size_t k = 0; k < widths.size(); ++k)
    jobs.push_back({widths[k], heightFor(widths[k], static_cast<int>(k) + projection), "w" + std::to_string(widths[k]),
                    {}, {}});
  const auto script = [&](const Job& job, int scale) {
    return "p " + std::string(output.pLine) + " w" + std::to_string(job.width * scale) + " h" +
           std::to_string(job.height * scale) + " n\"TIFF_m r:CROP\"\nm i0\n" + iLines;
  };
  std::vector<std::future<void>> workers;
  std::size_t next = 0;
  std::mutex claim;
  for (int t = 0; t < 3; ++t)
    workers.push_back(std::async(std::launch::async, [&] {
      for (;;) {
        Job* job;
        {
          std::lock_guard<std::mutex> lock(claim);
          if (next == jobs.size()) return;
          job = &jobs[next++];
        }
        job->small = weave(script(*job, 1), job->name + "s");
        job->large = weave(script(*job, 3), job->name + "l");
      }
    }));
  for (auto& worker : workers) worker.get();

  for (const Job& job : jobs) {
    const int W = job.width, H = job.height;
    SCOPED_TRACE(std::string(output.pLine) + " at " + std::to_string(W) + " x " + std::to_string(H));
    ASSERT_EQ(job.large.exitCode, 0) << job.large.out;
    long missing = 0, extra = 0, blocksLit = 0;
    std::string where;
    for (int i = 0; i < images; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d.tif", i);
      Raster8 small, large;
      const fs::path smallPath = dir / (job.name + "s" + number), largePath = dir / (job.name + "l" + number);
      if (fs::exists(largePath)) {
        ASSERT_TRUE(readTiff(largePath, large, {.minChannels = 3, .maxChannels = 4})) << largePath;
      }
      if (fs::exists(smallPath)) {
        ASSERT_TRUE(readTiff(smallPath, small, {.minChannels = 3, .maxChannels = 4})) << smallPath;
      }
      long layerMissing = 0, layerExtra = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          int lit = 0;
          for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) lit += litAt(large, 3 * X + dx, 3 * Y + dy) ? 1 : 0;
          const bool shown = litAt(small, X, Y);
          if (lit == 9) ++blocksLit;
          if (lit == 9 && !shown) ++layerMissing;
          if (lit == 0 && shown) ++layerExtra;
        }
      if (layerMissing + layerExtra > 0)
        where += " image " + std::to_string(i) + ": " + std::to_string(layerMissing) + " left empty, " +
                 std::to_string(layerExtra) + " lit wrongly;";
      missing += layerMissing;
      extra += layerExtra;
    }
    if (job.small.exitCode != 0) {
      // Only a panorama that shows no photograph anywhere may fail.
      EXPECT_EQ(blocksLit, 0) << job.small.out;
      EXPECT_NE(job.small.out.find("No image shows in the panorama"), std::string::npos) << job.small.out;
      continue;
    }
    EXPECT_EQ(missing, 0) << where;
    EXPECT_EQ(extra, 0) << where;
  }
}

// Scripts met by hand, drawn by the program itself from a photograph on
// disk: a 400 x 300 photograph halved three times (300 rows: 150, 75, 37, an
// odd halving) into small panoramas, and a squeezed rectilinear lens close to
// its widest view. Every 3 x 3 block lit whole in the larger picture is lit in
// the smaller one, and no block dark there.
TEST(PictureSizeNamed, HalvedAndNearTheWidestViewTheSmallPictureLightsWhatTheLargeOneLights) {
  struct Named {
    const char* pLine;
    const char* iLine;
    int width, height;
  };
  const Named cases[] = {
      {"f8 v360", "f40 v200 y162 p0 r5", 79, 74},
      {"f1 v720", "f22 v170 y162 p0 r5", 150, 300},
      {"f2 v360", "f34 v146 y30 p20 r10", 600, 300},
  };
  TempDir dir;
  const fs::path photo = dir / "photo.tif";
  ASSERT_TRUE(writeTiff8(photo, 400, 300, 3, [](int y, std::uint8_t* row) {
    for (int x = 0; x < 400; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x);
      row[3 * x + 1] = static_cast<std::uint8_t>(y);
      row[3 * x + 2] = static_cast<std::uint8_t>(90 + (x ^ y) % 100);
    }
  }));
  for (const Named& c : cases) {
    const std::string script = std::string("p ") + c.pLine + " n\"TIFF_m r:CROP\"\nm i0\ni w400 h300 " + c.iLine +
                               " n\"" + photo.string() + "\"\n";
    SCOPED_TRACE(script + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
    Raster8 layers[2];
    for (int k = 0; k < 2; ++k) {
      const int scale = k == 0 ? 1 : 3;
      const std::string name = k == 0 ? "small" : "large";
      writeFile(dir / (name + ".txt"), "p w" + std::to_string(c.width * scale) + " h" +
                                           std::to_string(c.height * scale) + " " + script);
      RunOptions options;
      options.workDir = dir.path();
      options.env["TMPDIR"] = dir.path().string();
      options.unsetEnv = {"TMP", "TEMP"};
      const RunResult run = runProgram(programPath("corvweave"),
                                       {"-t", "1", "-o", (dir / name).string(), (dir / (name + ".txt")).string()},
                                       options);
      ASSERT_EQ(run.exitCode, 0) << run.out;
      ASSERT_TRUE(readTiff(dir / (name + "0000.tif"), layers[k], {.minChannels = 3, .maxChannels = 4}));
    }
    long missing = 0, extra = 0;
    for (int Y = 0; Y < c.height; ++Y)
      for (int X = 0; X < c.width; ++X) {
        int lit = 0;
        for (int dy = 0; dy < 3; ++dy)
          for (int dx = 0; dx < 3; ++dx) lit += litAt(layers[1], 3 * X + dx, 3 * Y + dy) ? 1 : 0;
        const bool shown = litAt(layers[0], X, Y);
        missing += lit == 9 && !shown ? 1 : 0;
        extra += lit == 0 && shown ? 1 : 0;
      }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(extra, 0);
  }
}

// A panorama of any number of turns is drawn and the run ends: a one-row
// cylinder whose view is 1e11 degrees (a value typed into the preview) shows
// the photograph in each column whose centre looks into it, a turn or a
// billion turns round.
TEST(PictureSizeNamed, APanoramaOfCountlessTurnsIsDrawnAndTheRunEnds) {
  TempDir dir;
  const fs::path photo = dir / "photo.tif";
  ASSERT_TRUE(writeTiff8(photo, 120, 80, 3, [](int, std::uint8_t* row) { std::memset(row, 200, 120 * 3); }));
  constexpr int kWidth = 480;
  for (const double fov : {1e11, 1e6, 23401.0}) {
    const std::string fovText = std::to_string(fov);
    SCOPED_TRACE(fovText);
    writeFile(dir / "many.txt", "p w" + std::to_string(kWidth) + " h1 f1 v" + fovText +
                                    " n\"TIFF_m r:CROP\"\nm i0\ni w120 h80 f0 v100 n\"" + photo.string() + "\"\n");
    RunOptions options;
    options.workDir = dir.path();
    options.env["TMPDIR"] = dir.path().string();
    options.unsetEnv = {"TMP", "TEMP"};
    options.timeoutSeconds = 60;
    const RunResult run =
        runProgram(programPath("corvweave"), {"-t", "1", "-o", (dir / "many").string(), (dir / "many.txt").string()}, options);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    Raster8 layer;
    ASSERT_TRUE(readTiff(dir / "many0000.tif", layer, {.minChannels = 3, .maxChannels = 4}));
    int lit = 0, wrong = 0;
    for (int X = 0; X < kWidth; ++X) {
      // The yaw the column's centre looks at, folded into one turn; columns
      // within a degree of the photograph's edge are not judged.
      const double yaw = std::remainder((X - (kWidth * 0.5 - 0.5)) * fov / kWidth, 360.0);
      const bool shown = litAt(layer, X, 0);
      lit += shown ? 1 : 0;
      if (std::fabs(std::fabs(yaw) - 50.0) > 1.0) wrong += shown != (std::fabs(yaw) < 50.0) ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOutputProjection, PictureSize, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<Output>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv::test
