// What Meldara's fusion produces: identical inputs, exposure brackets, focus
// stacks, thread-count independence, and the output files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_images.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace corv::fusion {
namespace {

namespace fs = std::filesystem;
using corv::test::parentExitCode;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using test::makeImage;
using test::readTiff;
using test::TestImage;
using test::writeTiff;

// Scratch area for one test: a working directory plus the folder handed to the program for
// temporary files. Members are initialised in declaration order, so dir has to stay above temp,
// whose initialiser may use it.
struct Box {
  TempDir dir;
  fs::path temp;
  // An empty tempFolder selects "tmp" inside the working directory. A caller that passes its own
  // folder must keep it alive for as long as the Box.
  explicit Box(fs::path tempFolder = {}) : temp(tempFolder.empty() ? dir / "tmp" : tempFolder) {
    fs::create_directories(temp);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The child starts in dir, so a relative argument such as "out.tif" names the same file as
  // path("out.tif"). The thread count is passed through the environment, not the command line.
  RunResult run(const std::vector<std::string>& args, const std::string& threads = "4") const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = temp.string();
    o.env["NUMBER_OF_PROCESSORS"] = threads;
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, o);
  }
  bool tempEmpty() const { return fs::is_empty(temp); }
};

// Scene radiance (linear, 0.01 .. 4): dark on the left, bright on the right, with texture.
double radiance(int x, int y, int c, int w) {
  // Exponential ramp: x = 0 gives 0.01 and x = w - 1 gives 0.01 * 400 = 4. The width must be above
  // 1, or the exponent divides by zero. The texture then scales this by 0.75 to 1.25.
  const double base = 0.01 * std::pow(400.0, static_cast<double>(x) / (w - 1));
  const double texture = 1.0 + 0.25 * std::sin(x * 0.9 + c) * std::cos(y * 0.7);
  return base * texture;
}

// A photograph of the scene at the given exposure (stops), clipped, gamma 2.2, 16 bits.
TestImage exposure(int w, int h, double stops) {
  return makeImage(w, h, 3, 16, [=](int x, int y, int c) {
    // The factor 0.25 maps radiance 4 to full scale at 0 stops. At +2 stops clipping starts at
    // radiance 1, while at -2 stops radiance 4 reaches just 0.25. Clamping before the gamma keeps
    // the result within 16 bits.
    const double v = std::min(1.0, radiance(x, y, c, w) * std::pow(2.0, stops) * 0.25);
    return static_cast<std::uint16_t>(std::pow(v, 1 / 2.2) * 65535.0);
  });
}

// Mean difference in raw sample units over columns x0 up to but not including x1. Both images need
// the same bit depth and size, and an empty column range would yield NaN.
double meanAbsDiff(const TestImage& a, const TestImage& b, int x0, int x1, int channels = 3) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < channels; ++c, ++count) sum += std::abs(double(a.at(x, y, c)) - b.at(x, y, c));
  return sum / count;
}

// Mean absolute 4-neighbour Laplacian of the green channel over columns x0..x1.
double localContrast(const TestImage& im, int x0, int x1) {
  double sum = 0;
  long count = 0;
  // The outermost rows and columns are skipped because the Laplacian reads all four neighbours.
  // Flat areas and even ramps score about zero; fine alternating detail scores high.
  for (int y = 1; y < im.height - 1; ++y)
    for (int x = std::max(1, x0); x < std::min(im.width - 1, x1); ++x, ++count)
      sum += std::abs(4.0 * im.at(x, y, 1) - im.at(x - 1, y, 1) - im.at(x + 1, y, 1) - im.at(x, y - 1, 1) -
                      im.at(x, y + 1, 1));
  return sum / count;
}

TEST(MeldaraFusion, IdenticalInputsComeBackUnchanged) {
  for (int bits : {8, 16}) {
    Box box;
    const int maxValue = bits == 8 ? 255 : 65535;
    // Samples run from 0.2 to about 0.79 of full scale, well away from both ends, so clipping
    // cannot hide a deviation.
    const TestImage in = makeImage(67, 45, 3, bits, [&](int x, int y, int c) {
      return static_cast<std::uint16_t>((0.2 + 0.6 * ((x * 7 + y * 3 + c * 11) % 50) / 50.0) * maxValue);
    });
    for (const char* n : {"a.tif", "b.tif", "c.tif"}) writeTiff(box.path(n), in);
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-p", "2"},
                                                 std::vector<std::string>{"-p", "1"}}) {
      std::vector<std::string> args = mode;
      for (const char* a : {"-o", "out.tif", "a.tif", "b.tif", "c.tif"}) args.push_back(a);
      RunResult r = box.run(args);
      ASSERT_EQ(r.exitCode, 0) << r.out;
      // Identical inputs leave the second iteration without work, which the program reports. The
      // message is expected just when two iterations are requested.
      if (mode[1] == "2") {
        EXPECT_NE(r.out.find("Iteration 2: No images remain to be fused\n"), std::string::npos);
      }
      const TestImage out = readTiff(box.path("out.tif"));
      // In 16-bit samples one 14-bit step is 65536 / 16384 = 4. With the extra 3 allowed below,
      // the limit is 7 for 16 bits and 1 for 8 bits.
      const int level = bits == 8 ? 1 : 4;  // one step of the 14-bit working values
      int worst = 0;
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(out.at(x, y, c)) - in.at(x, y, c)));
      EXPECT_LE(worst, level + (bits == 16 ? 3 : 0)) << bits << " bits, " << mode[1] << " iterations";
      EXPECT_TRUE(box.tempEmpty());
    }
  }
}

TEST(MeldaraFusion, BracketsTakeEachRegionFromItsWellExposedFrame) {
  Box box;
  const int w = 160, h = 48;
  const TestImage dark = exposure(w, h, -2), mid = exposure(w, h, 0), light = exposure(w, h, 2);
  writeTiff(box.path("m2.tif"), dark);
  writeTiff(box.path("p0.tif"), mid);
  writeTiff(box.path("p2.tif"), light);
  // Exposure is the sole nonzero weight, so contrast and saturation cannot influence which frame
  // wins.
  RunResult r = box.run({"-p", "1", "--wMode", "0", "--wExposure", "1", "--wContrast", "0", "--wSaturation", "0",
                         "-o", "fused.tif", "m2.tif", "p0.tif", "p2.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const TestImage out = readTiff(box.path("fused.tif"));
  // The comparisons below use raw sample values, so the output must have the same depth as the
  // 16-bit inputs.
  ASSERT_EQ(out.bits, 16);
  // Shadows (left fifth): the brightest frame is well exposed there.
  const double shadowsLight = meanAbsDiff(out, light, 0, w / 5), shadowsDark = meanAbsDiff(out, dark, 0, w / 5);
  EXPECT_LT(shadowsLight, shadowsDark / 2) << shadowsLight << " vs " << shadowsDark;
  // Highlights (right fifth): the light frame is clipped there, the dark one is not.
  const double highLight = meanAbsDiff(out, light, w - w / 5, w), highDark = meanAbsDiff(out, dark, w - w / 5, w);
  EXPECT_LT(highDark, highLight / 2) << highDark << " vs " << highLight;
  // Nothing of the result is clipped where the dark frame has detail.
  int clipped = 0;
  // 65532 is 16383 * 4, the top 14-bit step on the 16-bit scale. The region holds 32 * 48 = 1536
  // green samples, and fewer than 76 of them, about 5%, may reach it.
  for (int y = 0; y < h; ++y)
    for (int x = w - w / 5; x < w; ++x) clipped += out.at(x, y, 1) >= 65532;
  EXPECT_LT(clipped, (w / 5) * h / 20);
}

TEST(MeldaraFusion, FocusStackKeepsBothHalvesSharp) {
  Box box;
  const int w = 96, h = 64;
  // Checkerboard of 2x2 pixel cells: green alternates between 218 and 38, red and blue between
  // about 200 and 56.
  const TestImage sharp = makeImage(w, h, 3, 8, [](int x, int y, int c) {
    return static_cast<std::uint16_t>(128 + 90 * ((((x / 2) + (y / 2)) % 2) ? 1 : -1) * (c == 1 ? 1 : 0.8));
  });
  // Blurs the chosen half and copies the other half from the sharp image, so each pixel is sharp
  // in exactly one of the two inputs.
  auto blurHalf = [&](bool left) {
    return makeImage(w, h, 3, 8, [&, left](int x, int y, int c) {
      if ((x < w / 2) != left) return sharp.at(x, y, c);
      int sum = 0, n = 0;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          // Clamping repeats edge pixels, so the mean always covers 49 samples, even in a corner.
          const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
          sum += sharp.at(xx, yy, c);
          ++n;
        }
      return static_cast<std::uint16_t>(sum / n);
    });
  };
  const TestImage a = blurHalf(true), b = blurHalf(false);
  writeTiff(box.path("a.tif"), a);
  writeTiff(box.path("b.tif"), b);
  RunResult r = box.run({"-p", "1", "--wMode", "1", "--wExposure", "0", "--wContrast", "1", "--wSaturation", "0",
                         "-o", "stack.tif", "a.tif", "b.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const TestImage out = readTiff(box.path("stack.tif"));
  // Keeps the measured columns, 6 to 41 and 54 to 89, clear of the image sides and of the seam at
  // column 48.
  const int margin = 6;
  for (auto [x0, x1] : {std::pair{margin, w / 2 - margin}, std::pair{w / 2 + margin, w - margin}}) {
    const double fused = localContrast(out, x0, x1), original = localContrast(sharp, x0, x1);
    // The lower score belongs to whichever input is blurred in this half, so the loop need not
    // know which one that is.
    const double blurred = std::min(localContrast(a, x0, x1), localContrast(b, x0, x1));
    EXPECT_GT(fused, 0.8 * original) << x0;
    EXPECT_GT(fused, 3 * blurred) << x0;
  }
}

TEST(MeldaraFusion, OutputIsTheSameOnAnyNumberOfThreads) {
  Box box;
  const int w = 90, h = 70;
  writeTiff(box.path("a.tif"), exposure(w, h, -1));
  writeTiff(box.path("b.tif"), exposure(w, h, 0));
  writeTiff(box.path("c.tif"), exposure(w, h, 1.7));
  std::string reference;
  for (const char* threads : {"1", "2", "8"}) {
    RunResult r = box.run({"-c", "-nl", "0.1", "-o", "out.tif", "a.tif", "b.tif", "c.tif"}, threads);
    // Each run writes the same file name; stopping on failure prevents output left by an earlier
    // run from being compared as if it were new.
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string bytes = readFile(box.path("out.tif"));
    // The single-thread run supplies the reference, and later runs must match it byte for byte,
    // headers included.
    if (reference.empty()) reference = bytes;
    EXPECT_TRUE(bytes == reference) << threads << " threads";
  }
}

TEST(MeldaraOutput, FormatsAndReplacement) {
  // A second file system for the temporary folder, when there is one, so the
  // single-group result has to be copied into place.
  const fs::path shm = "/dev/shm";
  // Declared before box so that it is destroyed after it. It stays null without /dev/shm, and the
  // empty tempFolder then makes Box use its own folder.
  std::unique_ptr<TempDir> shmDir;
  fs::path tempFolder;
  if (fs::exists(shm)) {
    // The override has to be in force while the TempDir is constructed, and it ends with this
    // block.
    corv::test::ScopedEnv tmpdir("TMPDIR", shm.c_str());
    shmDir = std::make_unique<TempDir>();
    tempFolder = shmDir->path();
  }
  Box box(tempFolder);
  const TestImage in = exposure(40, 36, 0);
  writeTiff(box.path("a.tif"), in);
  writeTiff(box.path("b.tif"), in);
  // The output name is already taken by a file that is not a TIFF, so reading a width of 40
  // afterwards proves it was replaced.
  corv::test::writeFile(box.path("out.tif"), "old output");
  RunResult r = box.run({"-o", "out.tif", "a.tif", "b.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Iteration 2: No images remain to be fused\n"), std::string::npos);
  EXPECT_EQ(readTiff(box.path("out.tif")).width, 40);
  EXPECT_TRUE(box.tempEmpty());

  struct Case {
    std::vector<std::string> args;
    std::string magic;  // first bytes of the output
    int bits;           // 0: a JPEG
  };
  // The TIFF signatures contain a zero byte, so they need the explicit length 4; a plain literal
  // would end before it. A bits value of -1 marks a run that must fail.
  const std::vector<Case> cases = {
      {{"-a", "8", "-o", "o8.tif"}, std::string("II*\0", 4), 8},
      {{"--bigtiff", "-o", "big.tif"}, std::string("II+\0", 4), 16},
      {{"-o", "photo.jpg"}, "\xFF\xD8", 0},
      {{"-j", "50", "-o", "/dev/null/x.JPEG"}, "", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.tif");
    r = box.run(args);
    // Relies on each case listing its output name last.
    const std::string name = c.args.back();
    if (c.bits < 0) {
      // /dev/null is not a directory, so no file can be created beneath it, whatever the user's
      // permissions.
      EXPECT_NE(r.exitCode, 0);
      // The fused TIFF stays in the run's folder; the JPEG is what cannot be created.
      EXPECT_NE(r.out.find("Cannot open /dev/null/x.JPEG\n"), std::string::npos) << r.out;
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(box.path(name)).substr(0, c.magic.size()), c.magic) << name;
    if (c.bits > 0) {
      EXPECT_EQ(readTiff(box.path(name)).bits, c.bits);
    }
    // No partially written file may remain beside the finished output.
    for (const auto& e : fs::directory_iterator(box.dir.path()))
      EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
  // Checked after the failing case as well, so an unsuccessful run must also empty its temporary
  // folder.
  EXPECT_TRUE(box.tempEmpty());
}

}  // namespace
}  // namespace corv::fusion
