// Agreement with Panorama Tools' PTmender, run as a black box: a small 16-bit
// image whose pixels hold their own coordinates is remapped by PTmender with
// bilinear interpolation (which reproduces a linear ramp exactly), and the
// source position found in every output pixel is compared with what our
// inverse transform stack computes for that pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transform.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::engine {
namespace {

namespace fs = std::filesystem;

constexpr int kSourceWidth = 96;
constexpr int kSourceHeight = 64;
constexpr double kEncoding = 600.0;  // sample value per source pixel

// PTMENDER names another PTmender than the one on PATH.
fs::path findPTmender() {
  if (const char* env = std::getenv("PTMENDER")) return env;
  return test::findOnPath("PTmender");
}

// RGB, 16 bits: R and G hold (x + 1) and (y + 1) times kEncoding, B is full.
bool writeCoordinateImage(const fs::path& path) {
  return test::writeTiff16(path, kSourceWidth, kSourceHeight, 3, [](int y, std::uint16_t* row) {
    for (int x = 0; x < kSourceWidth; ++x) {
      row[x * 3] = static_cast<std::uint16_t>((x + 1) * kEncoding);
      row[x * 3 + 1] = static_cast<std::uint16_t>((y + 1) * kEncoding);
      row[x * 3 + 2] = 65535;
    }
  }, {.rowsPerStrip = 1});
}

std::string format(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

struct Lens {
  double a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, t = 0;
};

struct Case {
  const char* label;
  int ourLens;        // lens type of ours
  int theirLens;      // i-line f of PTmender
  double imageFov;
  int ourProjection;  // panorama projection of ours
  int theirProjection;
  int panoWidth, panoHeight;
  double panoFov;
  double yaw, pitch, roll;
  Lens lens;
};

struct Comparison {
  int compared = 0;
  double largest = 0.0;
};

Comparison compare(const fs::path& ptmender, const Case& c, bool tables) {
  Comparison result;
  test::TempDir dir;
  const fs::path source = dir / "source.tif";
  EXPECT_TRUE(writeCoordinateImage(source));
  std::string script = "p f" + std::to_string(c.theirProjection) + " w" + std::to_string(c.panoWidth) + " h" +
                       std::to_string(c.panoHeight) + " v" + format(c.panoFov) + " n\"TIFF\"\n";
  script += "m g1 i5\n";
  script += "i w" + std::to_string(kSourceWidth) + " h" + std::to_string(kSourceHeight) + " f" +
            std::to_string(c.theirLens) + " v" + format(c.imageFov) + " y" + format(c.yaw) + " p" + format(c.pitch) +
            " r" + format(c.roll) + " a" + format(c.lens.a) + " b" + format(c.lens.b) + " c" + format(c.lens.c) +
            " d" + format(c.lens.d) + " e" + format(c.lens.e) + " g" + format(c.lens.g) + " t" + format(c.lens.t) +
            " n\"" + source.string() + "\"\n";
  test::writeFile(dir / "script.txt", script);
  test::RunOptions options;
  options.workDir = dir.path();
  options.timeoutSeconds = 60;
  const test::RunResult run = test::runProgram(ptmender, {"-o", (dir / "out").string(), (dir / "script.txt").string()},
                                               options);
  fs::path output = dir / "out.tif";
  if (!fs::exists(output)) output = dir / "out0000.tif";
  test::Raster16 raster;
  if (!test::readTiff(output, raster, {.minChannels = 3, .maxSide = 10000})) {
    ADD_FAILURE() << c.label << ": PTmender wrote no readable output\n" << run.out << run.err;
    return result;
  }
  EXPECT_EQ(raster.width, c.panoWidth);
  EXPECT_EQ(raster.height, c.panoHeight);

  ImageParams image;
  image.projection.code = c.ourLens;
  image.width = kSourceWidth;
  image.height = kSourceHeight;
  image.fov = c.imageFov;
  image.yaw = c.yaw;
  image.pitch = c.pitch;
  image.roll = c.roll;
  image.a = c.lens.a;
  image.b = c.lens.b;
  image.c = c.lens.c;
  image.d = c.lens.d;
  image.e = c.lens.e;
  image.g = c.lens.g;
  image.t = c.lens.t;
  if (tables) buildRadiusTables(image);
  ImageParams panorama;
  panorama.projection.code = c.ourProjection;
  panorama.width = c.panoWidth;
  panorama.height = c.panoHeight;
  panorama.fov = c.panoFov;
  const ProjectionContext context = makeDefaultProjectionContext();
  TransformStack inverse;
  buildInverseStack(inverse, panorama, image, context);

  const double panoCx = c.panoWidth * 0.5 - 0.5, panoCy = c.panoHeight * 0.5 - 0.5;
  const double imageCx = kSourceWidth * 0.5 - 0.5, imageCy = kSourceHeight * 0.5 - 0.5;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const std::uint16_t* px = &raster.samples[(static_cast<std::size_t>(y) * raster.width + x) * raster.channels];
      if (px[2] != 65535) continue;  // not covered, or blended with the outside
      if (raster.channels > 3 && px[3] == 0) continue;
      const double sx = px[0] / kEncoding - 1.0, sy = px[1] / kEncoding - 1.0;
      Point out;
      if (!runTransformStack(inverse, {x - panoCx, panoCy - y}, out)) {
        ADD_FAILURE() << c.label << ": no position for panorama pixel " << x << "," << y;
        continue;
      }
      const double ox = out.x + imageCx, oy = imageCy - out.y;
      // Only where bilinear interpolation had four real neighbours (at the
      // edges PTmender blends with the opposite edge).
      if (ox < 1.0 || oy < 1.0 || ox > kSourceWidth - 2.0 || oy > kSourceHeight - 2.0) continue;
      const double diff = std::max(std::fabs(ox - sx), std::fabs(oy - sy));
      if (diff > result.largest) result.largest = diff;
      ++result.compared;
    }
  }
  return result;
}

TEST(PTmender, SourcePositionsAgree) {
  const fs::path ptmender = findPTmender();
  if (ptmender.empty()) GTEST_SKIP() << "PTmender is not installed";
  TIFFSetWarningHandler(nullptr);  // PTmender's alpha channel is not declared as such
  const Lens none;
  const Lens radial{0.012, -0.035, 0.018, 0, 0, 0, 0};
  const Lens full{0.012, -0.035, 0.018, 3.5, -2.25, 1.5, -1.25};
  const Case cases[] = {
      {"rectilinear -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, none},
      {"rectilinear abc -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, radial},
      {"rectilinear d -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, {0, 0, 0, 3.5, 0, 0, 0}},
      {"rectilinear e -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, {0, 0, 0, 0, -2.25, 0, 0}},
      {"rectilinear g -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, {0, 0, 0, 0, 0, 1.5, 0}},
      {"rectilinear t -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, {0, 0, 0, 0, 0, 0, -1.25}},
      {"rectilinear abcdegt -> equirectangular", 0, 0, 60, 2, 2, 360, 180, 360, 12, -7, 5, full},
      {"cylindrical abcdegt -> equirectangular", 1, 1, 100, 2, 2, 360, 180, 360, -20, 4, -3, full},
      {"equirectangular abcdegt -> equirectangular", 2, 4, 120, 2, 2, 360, 180, 360, 30, 10, 2, full},
      {"fisheye abcdegt -> equirectangular", 3, 3, 150, 2, 2, 360, 180, 360, 40, -15, 6, full},
      {"orthographic abc -> equirectangular", 10, 8, 150, 2, 2, 360, 180, 360, 10, 5, 0, radial},
      {"stereographic abc -> equirectangular", 4, 10, 150, 2, 2, 360, 180, 360, 10, 5, 0, radial},
      {"equisolid abc -> equirectangular", 9, 21, 120, 2, 2, 360, 180, 360, 10, 5, 0, radial},
      {"rectilinear abcdegt -> rectilinear", 0, 0, 60, 0, 0, 200, 160, 90, 12, -7, 5, full},
      {"rectilinear abcdegt -> cylindrical", 0, 0, 60, 1, 1, 300, 160, 180, 12, -7, 5, full},
      {"rectilinear abcdegt -> fisheye", 0, 0, 60, 3, 3, 240, 240, 180, 12, -7, 5, full},
      {"rectilinear abcdegt -> stereographic", 0, 0, 60, 4, 4, 240, 240, 180, 12, -7, 5, full},
      {"rectilinear abcdegt -> mercator", 0, 0, 60, 5, 5, 300, 200, 180, 12, -7, 5, full},
      {"rectilinear abcdegt -> transverse mercator", 0, 0, 60, 6, 6, 240, 240, 150, 12, -7, 5, full},
      {"rectilinear abcdegt -> sinusoidal", 0, 0, 60, 7, 7, 360, 180, 360, 12, -7, 5, full},
      {"rectilinear abcdegt -> lambert cylindrical", 0, 0, 60, 19, 8, 360, 180, 360, 12, -7, 5, full},
      {"rectilinear abcdegt -> lambert azimuthal", 0, 0, 60, 9, 9, 240, 240, 150, 12, -7, 5, full},
      {"rectilinear abcdegt -> orthographic", 0, 0, 60, 10, 14, 240, 240, 150, 12, -7, 5, full},
      {"rectilinear abcdegt -> equisolid", 0, 0, 60, 9, 15, 240, 240, 150, 12, -7, 5, full},
  };
  // The radial polynomial itself (as the optimizer uses it) must agree to
  // 0.01 pixel; the remapper's radius tables interpolate linearly between
  // whole radii, which on an image this small (unit radius 32 pixels) costs up
  // to about 0.02 pixel where the lens bends most.
  for (const Case& c : cases) {
    const Comparison exact = compare(ptmender, c, false);
    const Comparison tabled = compare(ptmender, c, true);
    std::printf("%-45s %6d pixels, largest difference %.5f px (with radius tables %.5f px)\n", c.label,
                exact.compared, exact.largest, tabled.largest);
    EXPECT_GT(exact.compared, 1000) << c.label;
    EXPECT_LT(exact.largest, 0.01) << c.label;
    EXPECT_LT(tabled.largest, 0.025) << c.label;
  }
}

}  // namespace
}  // namespace corv::engine
