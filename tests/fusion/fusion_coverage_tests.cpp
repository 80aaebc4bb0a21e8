// Brackets that do not all cover the whole picture (a narrower frame, a frame
// with transparent parts, as panorama layers and aligned handheld brackets
// are): a place is fused from the brackets that cover it, as if the others
// were not there, and everywhere else as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_images.h"
#include "tests/support/run_program.h"

namespace corv::fusion {
namespace {

namespace fs = std::filesystem;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using test::makeImage;
using test::readTiff;
using test::TestImage;
using test::writeTiff;

constexpr int kWidth = 360, kHeight = 240;

// Scene radiance (linear): highlights on the left, shadows on the right (so
// the bright frame is the one that counts there), a vertical gradient and
// fine texture, and a strongly blue disc whose colour would spread into any
// place fused from a frame that has no pixels there.
double radiance(int x, int y, int c) {
  double v = 0.03 * std::pow(60.0, double(kWidth - 1 - x) / (kWidth - 1)) * (0.6 + 0.8 * double(y) / (kHeight - 1));
  v *= 1.0 + 0.3 * std::sin(x * 0.37 + 2.0 * c) * std::cos(y * 0.29);
  const double dx = x - 0.62 * kWidth, dy = y - 0.45 * kHeight;
  if (dx * dx + dy * dy < 30.0 * 30.0) v = c == 2 ? 0.9 : 0.02;
  return v;
}

// A frame of the scene at an exposure (stops), gamma 2.2, with an alpha
// channel when asked (0 where has(x, y) is false).
TestImage frame(double stops, int bits, int width, bool alpha, const std::function<bool(int, int)>& has) {
  const int maxValue = bits == 8 ? 255 : 65535;
  return makeImage(width, kHeight, alpha ? 4 : 3, bits, [=](int x, int y, int c) -> std::uint16_t {
    if (c == 3) return has(x, y) ? maxValue : 0;
    const double v = std::min(1.0, radiance(x, y, c) * std::pow(2.0, stops));
    return static_cast<std::uint16_t>(std::lround(std::pow(v, 1 / 2.2) * maxValue));
  });
}

struct Hole {
  int x0, y0, x1, y1;  // the place one frame does not cover
  bool inside(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct Case {
  const char* name;
  int bits;
  int frame;     // 0 dark, 1 middle, 2 bright: the frame with the hole
  Hole hole;
  bool narrower; // the frame ends where the hole begins (no alpha)
};

// Mean absolute difference of the colours over the pixels where pick(x, y),
// as a share of full scale.
double difference(const TestImage& a, const TestImage& b, const std::function<bool(int, int)>& pick) {
  const double full = a.bits == 8 ? 255.0 : 65535.0;
  double sum = 0;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (pick(x, y))
        for (int c = 0; c < 3; ++c, ++count) sum += std::abs(double(a.at(x, y, c)) - b.at(x, y, c));
  return count ? sum / count / full : 0.0;
}

struct Folder {
  TempDir dir;
  Folder() { fs::create_directories(dir / "tmp"); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::string& program, const std::vector<std::string>& args) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = (dir / "tmp").string();
    o.env["NUMBER_OF_PROCESSORS"] = "4";
    o.env["OMP_NUM_THREADS"] = "1";  // enfuse: its threads only wait on a busy machine
    return corv::test::runProgram(program, args, o);
  }
  // Meldara with exposure weights only, as enfuse's exposure weight alone.
  TestImage meldara(const std::vector<std::string>& inputs, const std::string& out,
                    const std::vector<std::string>& options = {"-p", "1", "--wMode1", "0", "--wExposure1", "1",
                                                               "--wContrast1", "0", "--wSaturation1", "0"}) const {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult r = run(corv::test::programPath("Meldara").string(), args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return readTiff(path(out));
  }
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"bright frame narrower", 16, 2, {kWidth - kWidth / 6, 0, kWidth, kHeight}, true},
      {"bright frame transparent at its right edge", 8, 2, {kWidth - kWidth / 6, 0, kWidth, kHeight}, false},
      {"middle frame transparent in the middle", 16, 1, {kWidth / 3, kHeight / 4, kWidth / 3 + 80, kHeight / 4 + 110},
       false},
      {"middle frame transparent in the middle", 8, 1, {kWidth / 3, kHeight / 4, kWidth / 3 + 80, kHeight / 4 + 110},
       false},
      {"dark frame transparent along its top", 8, 0, {0, 0, kWidth, kHeight / 5}, false},
      {"dark frame transparent at its left edge", 16, 0, {0, 0, kWidth / 5, kHeight}, false},
  };
  return table;
}

// In the place a frame does not cover, the fusion is that of the frames that
// do (within what the smooth change-over across the hole's border brings);
// away from the hole it is the fusion of all frames.
TEST(MeldaraCoverage, APlaceOneFrameDoesNotCoverIsFusedFromTheFramesThatDo) {
  const double stops[3] = {-2.5, 0.0, 2.5};
  {
    for (const Case& c : cases()) {
      const int bits = c.bits;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits");
      Folder f;
      const auto everywhere = [](int, int) { return true; };
      std::vector<std::string> partial, full, covering;
      for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i) + ".tif";
        writeTiff(f.path("full_" + name), frame(stops[i], bits, kWidth, false, everywhere));
        full.push_back("full_" + name);
        if (i != c.frame) covering.push_back("full_" + name);
        if (i != c.frame) {
          partial.push_back("full_" + name);
        } else if (c.narrower) {
          writeTiff(f.path(name), frame(stops[i], bits, c.hole.x0, false, everywhere));
          partial.push_back(name);
        } else {
          const Hole hole = c.hole;
          writeTiff(f.path(name), frame(stops[i], bits, kWidth, true, [hole](int x, int y) { return !hole.inside(x, y); }));
          partial.push_back(name);
        }
      }
      const TestImage out = f.meldara(partial, "out.tif");
      const TestImage alone = f.meldara(covering, "covering.tif");
      // The fusion of the whole frames is the same for every case of a depth.
      static std::map<int, TestImage> allOf;
      if (!allOf.count(bits)) allOf[bits] = f.meldara(full, "all.tif");
      const TestImage& all = allOf[bits];
      ASSERT_EQ(out.width, kWidth);
      ASSERT_EQ(out.height, kHeight);
      ASSERT_EQ(out.samples, 4);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_NE(out.at(x, y, 3), 0) << x << "," << y;
      const Hole hole = c.hole;
      // Well inside the hole: its border is where the fusion changes over
      // smoothly from all frames to the covering ones (over some 30 pixels
      // each way, as a mask pyramid blends; enfuse's lies as far from the
      // covering frames' fusion there).
      constexpr int kChangeOver = 16;
      const Hole inner{hole.x0 > 0 ? hole.x0 + kChangeOver : 0, hole.y0 > 0 ? hole.y0 + kChangeOver : 0,
                       hole.x1 < kWidth ? hole.x1 - kChangeOver : kWidth,
                       hole.y1 < kHeight ? hole.y1 - kChangeOver : kHeight};
      const double inHole = difference(out, alone, [&](int x, int y) { return inner.inside(x, y); });
      // The same place fused with the frame whole: how far the two fusions lie apart there.
      const double spread = difference(all, alone, [&](int x, int y) { return inner.inside(x, y); });
      const double holeSpread = difference(all, alone, [&](int x, int y) { return hole.inside(x, y); });
      constexpr int kMargin = 40;
      const Hole wide{hole.x0 - kMargin, hole.y0 - kMargin, hole.x1 + kMargin, hole.y1 + kMargin};
      const double away = difference(out, all, [&](int x, int y) { return !wide.inside(x, y); });
      // enfuse, with the same weights, fuses the same frames alike: as close
      // in the hole as elsewhere.
      double enfuseHole = -1, enfuseAway = -1;
      if (const fs::path enfuse = corv::test::findOnPath("enfuse"); !enfuse.empty()) {
        std::vector<std::string> args = {"--exposure-weight=1", "--saturation-weight=0", "--contrast-weight=0",
                                         "-o", "enfuse.tif"};
        args.insert(args.end(), partial.begin(), partial.end());
        const RunResult r = f.run(enfuse.string(), args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const TestImage reference = readTiff(f.path("enfuse.tif"));
        ASSERT_EQ(reference.width, kWidth);
        enfuseHole = difference(out, reference, [&](int x, int y) { return hole.inside(x, y); });
        enfuseAway = difference(out, reference, [&](int x, int y) { return !wide.inside(x, y); });
      }
      std::printf("%s, %d bits: hole %.4f (all frames vs covering %.4f), away %.4f, enfuse hole %.4f away %.4f\n",
                  c.name, bits, inHole, spread, away, enfuseHole, enfuseAway);
      // Far nearer the covering frames' fusion than the whole frames' is (the
      // rest is the smooth change-over at the hole's border).
      EXPECT_LT(inHole, 0.25 * spread);
      EXPECT_LT(away, 0.01);
      // At an edge (a narrower frame, a layer's border) and inside a frame
      // alike, enfuse fuses the place as we do.
      if (enfuseHole >= 0) {
        EXPECT_LT(enfuseHole, 0.25 * holeSpread);
      }
    }
  }
}

}  // namespace
}  // namespace corv::fusion
