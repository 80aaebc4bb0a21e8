// corvweave end to end: a tap that is not fully opaque lends nothing of its
// colour to its neighbours, on the float path and on the integer one ("-c").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::test {
namespace {

namespace fs = std::filesystem;

// A 21 x 21 grey picture (100 of 255) with one white pixel in the middle of
// alpha 254 (or 65534), rendered half a pixel off its grid: the grey around
// the white pixel stays grey (nearest neighbour leaves the white pixel's
// place transparent). With the white pixel fully opaque its colour spreads,
// which shows that the picture is sampled across it.
TEST(TapOpacity, AWhitePixelOfAlphaJustBelowFullLendsNothingToItsNeighbours) {
  struct Case {
    const char* what;
    int bits;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"8-bit, float path", 8, {}},
      {"8-bit, integer samplers", 8, {"-c"}},
      {"16-bit, float path", 16, {}},
      {"16-bit, integer samplers", 16, {"-c"}},
  };
  TempDir dir;
  RunOptions run;
  run.workDir = dir.path();
  run.env["TMPDIR"] = dir.path().string();
  run.unsetEnv = {"TMP", "TEMP"};
  constexpr int kSize = 21, kCentre = 10;
  for (const Case& c : cases) {
    for (const bool opaque : {false, true}) {
      const std::string picture = "picture" + std::to_string(c.bits) + (opaque ? "opaque.tif" : ".tif");
      // One step below full at the picture's depth: 254, or 65534 (which the
      // float path's 0-255 scale makes 254.996).
      const double fullAlpha = c.bits == 8 ? 255.0 : 65535.0;
      auto value = [&](int x, int channel) {
        const bool middle = x == kCentre;
        if (channel == 3) return middle && !opaque ? (fullAlpha - 1.0) / fullAlpha : 1.0;
        return middle ? 1.0 : 100.0 / 255.0;
      };
      if (c.bits == 8) {
        ASSERT_TRUE(writeTiff8(dir / picture, kSize, kSize, 4, [&](int y, std::uint8_t* row) {
          for (int x = 0; x < kSize; ++x)
            for (int ch = 0; ch < 4; ++ch)
              row[x * 4 + ch] = static_cast<std::uint8_t>(255.0 * (y == kCentre ? value(x, ch) : value(-1, ch)) + 0.5);
        }));
      } else {
        ASSERT_TRUE(writeTiff16(dir / picture, kSize, kSize, 4, [&](int y, std::uint16_t* row) {
          for (int x = 0; x < kSize; ++x)
            for (int ch = 0; ch < 4; ++ch)
              row[x * 4 + ch] =
                  static_cast<std::uint16_t>(65535.0 * (y == kCentre ? value(x, ch) : value(-1, ch)) + 0.5);
        }));
      }
      for (const char* interpolator : {"i0", "i6", "i8"}) {  // bicubic, nearest neighbour, Sinc256
        SCOPED_TRACE(std::string(c.what) + ", " + interpolator + (opaque ? ", the white pixel opaque" : ""));
        // One pixel is about a degree: yaw and pitch move the picture by about
        // half a pixel across and down.
        writeFile(dir / "s.txt", std::string("p f0 w21 h21 v20 n\"TIFF_m\"\nm ") + interpolator +
                                     "\ni w21 h21 f0 v20 y0.45 p-0.4 r0 n\"" + picture + "\"\n");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "out", "s.txt"});
        const RunResult r = runProgram(programPath("corvweave"), args, run);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The brightest colour drawn around the white pixel, on the 0-255
        // scale; every pixel drawn is fully opaque.
        double brightest = 0;
        int opaquePixels = 0, between = 0;
        auto look = [&](const auto& layer, double full) {
          for (int y = kCentre - 2; y <= kCentre + 2; ++y)
            for (int x = kCentre - 2; x <= kCentre + 2; ++x) {
              const auto* p = layer.at(x - layer.x0, y - layer.y0);
              if (p[3] == 0) continue;
              if (p[3] == full) ++opaquePixels;
              else ++between;
              for (int ch = 0; ch < 3; ++ch) brightest = std::max(brightest, p[ch] * 255.0 / full);
            }
        };
        if (c.bits == 8) {
          Raster8 layer;
          ASSERT_TRUE(readTiff(dir / "out0000.tif", layer, {.minChannels = 4, .maxChannels = 4}));
          look(layer, 255.0);
        } else {
          Raster16 layer;
          ASSERT_TRUE(readTiff(dir / "out0000.tif", layer, {.minChannels = 4, .maxChannels = 4}));
          look(layer, 65535.0);
        }
        EXPECT_GE(opaquePixels, 20);
        EXPECT_EQ(between, 0);
        if (opaque) {
          EXPECT_GT(brightest, 140.0);
        } else {
          EXPECT_LE(brightest, 100.5);
        }
      }
    }
  }
}

// A photograph with transparent shapes drawn onto its own geometry (and 13
// times larger) keeps its transparency exactly where it is, with every
// interpolator: the transparency under a position is that of the pixel the
// position falls in (pixel centres on integers), the pixel nearest neighbour
// reads. Drawn at its own size, the colours stay what they are.
TEST(TapOpacity, APhotographOntoItsOwnGeometryKeepsItsTransparency) {
  struct Geometry {
    const char* what;
    int width, height;  // of the photograph
    std::string pLine, iLine;  // the i line up to the name
    int scale;          // panorama pixels per photograph pixel
    std::function<bool(int x, int y)> transparent;
  };
  const Geometry geometries[] = {
      {"rectilinear, a square and a disc", 160, 120, "p f0 w160 h120 v60", "i w160 h120 f0 v60 y0 p0 r0", 1,
       [](int x, int y) {
         return (x >= 50 && x < 90 && y >= 30 && y < 70) || (x - 120) * (x - 120) + (y - 80) * (y - 80) < 150;
       }},
      {"full turn, bands across the seam and in the middle", 121, 61, "p f2 w121 h61 v360",
       "i w121 h61 f4 v360 y0 p0 r0", 1, [](int x, int y) { return x < 3 || x >= 118 || (x >= 50 && x < 53 && y > 10); }},
      {"fisheye, a square", 100, 80, "p f3 w100 h80 v150", "i w100 h80 f3 v150 y0 p0 r0", 1,
       [](int x, int y) { return x >= 30 && x < 50 && y >= 20 && y < 45; }},
      {"rectilinear, 13 times larger", 20, 16, "p f0 w260 h208 v50", "i w20 h16 f0 v50 y0 p0 r0", 13,
       [](int x, int y) { return (x >= 5 && x < 11 && y >= 4 && y < 9) || (x == 15 && y == 11); }},
  };
  struct Depth {
    const char* what;
    int bits;
    std::vector<std::string> options;
  };
  const Depth depths[] = {{"8-bit", 8, {}}, {"8-bit, integer samplers", 8, {"-c"}}, {"16-bit", 16, {}}};
  TempDir dir;
  RunOptions run;
  run.workDir = dir.path();
  run.env["TMPDIR"] = dir.path().string();
  run.unsetEnv = {"TMP", "TEMP"};
  for (const Geometry& g : geometries) {
    // Smooth colours; alpha 0 or full.
    const auto sample = [&](int x, int y, int channel) {
      if (channel == 3) return g.transparent(x, y) ? 0.0 : 1.0;
      return 0.5 + 0.3 * std::sin(x / 9.0 + channel) * std::cos(y / 7.0 - channel);
    };
    const std::string photo8 = std::string("photo") + std::to_string(&g - geometries) + "_8.tif";
    const std::string photo16 = std::string("photo") + std::to_string(&g - geometries) + "_16.tif";
    ASSERT_TRUE(writeTiff8(dir / photo8, g.width, g.height, 4, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < g.width; ++x)
        for (int ch = 0; ch < 4; ++ch) row[x * 4 + ch] = static_cast<std::uint8_t>(255.0 * sample(x, y, ch) + 0.5);
    }));
    ASSERT_TRUE(writeTiff16(dir / photo16, g.width, g.height, 4, [&](int y, std::uint16_t* row) {
      for (int x = 0; x < g.width; ++x)
        for (int ch = 0; ch < 4; ++ch) row[x * 4 + ch] = static_cast<std::uint16_t>(65535.0 * sample(x, y, ch) + 0.5);
    }));
    const int W = g.width * g.scale, H = g.height * g.scale;
    for (const Depth& depth : depths) {
      for (int interpolator = 0; interpolator <= 9; ++interpolator) {
        SCOPED_TRACE(std::string(g.what) + ", " + depth.what + ", interpolator " + std::to_string(interpolator));
        writeFile(dir / "s.txt", g.pLine + " n\"TIFF_m\"\nm i" + std::to_string(interpolator) + "\n" + g.iLine + " n\"" +
                                     (depth.bits == 8 ? photo8 : photo16) + "\"\n");
        std::vector<std::string> args = depth.options;
        args.insert(args.end(), {"-o", "out", "s.txt"});
        const RunResult r = runProgram(programPath("corvweave"), args, run);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        long wrongAlpha = 0, transparent = 0;
        double worstColour = 0;
        const auto look = [&](const auto& layer, double full) {
          ASSERT_EQ(layer.width, W);
          ASSERT_EQ(layer.height, H);
          for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
              const int x = X / g.scale, y = Y / g.scale;
              const auto* p = layer.at(X, Y);
              const double expected = sample(x, y, 3) * full;
              if (p[3] != expected) ++wrongAlpha;
              if (expected == 0) ++transparent;
              if (expected == 0 || g.scale != 1) continue;
              for (int ch = 0; ch < 3; ++ch)
                worstColour = std::max(worstColour, std::fabs(p[ch] * 255.0 / full - 255.0 * sample(x, y, ch)));
            }
        };
        if (depth.bits == 8) {
          Raster8 layer;
          ASSERT_TRUE(readTiff(dir / "out0000.tif", layer, {.minChannels = 4, .maxChannels = 4}));
          look(layer, 255.0);
        } else {
          Raster16 layer;
          ASSERT_TRUE(readTiff(dir / "out0000.tif", layer, {.minChannels = 4, .maxChannels = 4}));
          look(layer, 65535.0);
        }
        EXPECT_EQ(wrongAlpha, 0) << "of " << W * H << " pixels, " << transparent << " transparent";
        EXPECT_GT(transparent, 0);
        EXPECT_LE(worstColour, 2.0);
      }
    }
  }
}

}  // namespace
}  // namespace corv::test
