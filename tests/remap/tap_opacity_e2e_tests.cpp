// corvweave end to end: a tap that is not fully opaque lends nothing of its
// colour to its neighbours, on the float path and on the integer one ("-c").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

}  // namespace
}  // namespace corv::test
