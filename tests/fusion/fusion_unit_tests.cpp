// Meldara's building blocks: options, levels, pyramids, worker bands, weights,
// grouping, names and argument splitting.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <unistd.h>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fusion/dcraw.h"
#include "fusion/fuse.h"
#include "fusion/inputs.h"
#include "fusion/lzw.h"
#include "fusion/options.h"
#include "fusion/parallel.h"
#include "fusion/pyramid.h"
#include "fusion/strips.h"
#include "fusion/tempfiles.h"
#include "fusion/tiffio.h"
#include "fusion/weights.h"
#include "fuzz/stripreader_target.h"
#include "shared/sysutil.h"
#include "test_images.h"
#include "tests/support/scoped_env.h"
#include "tests/support/run_program.h"

namespace corv::fusion {
namespace {

Settings parse(const std::vector<std::string>& args, CommandLine* cl = nullptr) {
  Settings s;
  CommandLine c = parseCommandLine(args, s);
  if (cl) *cl = c;
  return s;
}

TEST(MeldaraOptions, ValuesAndResets) {
  struct Case {
    std::vector<std::string> args;
    std::string expectedMessage;  // printed by validation ("" for none)
    std::function<void(const Settings&)> check;
  };
  const std::vector<Case> cases = {
      {{"-k", "0,4"}, "Invalid Gamma value...resetting\n", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.gamma, 2.2); }},
      {{"-k", "1,8"}, "", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.gamma, 1.8); }},
      {{"-p", "3"}, "Invalid iteration count...resetting to 2\n", [](const Settings& s) { EXPECT_EQ(s.iterations, 2); }},
      {{"-j", "0"}, "Invalid JPEG Quality...resetting\n", [](const Settings& s) { EXPECT_EQ(s.jpegQuality, 90); }},
      {{"-t", "1.5"}, "Invalid highlight constraint threshold...resetting\n",
       [](const Settings& s) { EXPECT_DOUBLE_EQ(s.preservation, 0.1); }},
      {{"--wMode2", "5"}, "Invalid laplacian combination mode 2...resetting\n",
       [](const Settings& s) { EXPECT_EQ(s.iteration[1].mode, 0); }},
      {{"--wMode1", "-1"}, "Invalid laplacian combination mode 1...resetting\n",
       [](const Settings& s) { EXPECT_EQ(s.iteration[0].mode, 1); }},
      {{"--cCo", "6"}, "Invalid exposure curve contrast value...resetting\n",
       [](const Settings& s) { EXPECT_EQ(s.contrast, 0.0); }},
      {{"--cFh", "-7"}, "Invalid exposure curve floorHighlight value...resetting\n",
       [](const Settings& s) { EXPECT_EQ(s.floorHighlight, 0.1); }},
      // Weights of 2 and 2 are divided silently right after the options.
      {{"--wExposure1", "2", "--wContrast1", "2"}, "",
       [](const Settings& s) {
         EXPECT_FLOAT_EQ(s.iteration[0].exposure, 0.5f);
         EXPECT_FLOAT_EQ(s.iteration[0].contrast, 0.5f);
         EXPECT_FLOAT_EQ(s.iteration[0].saturation, 0.0f);
       }},
      // Weights that cannot be divided go back to the defaults, with the message.
      {{"--wExposure", "0", "--wContrast", "0"}, "Invalid weights (must sum to 1 for each iteration)...resetting\n",
       [](const Settings& s) {
         EXPECT_FLOAT_EQ(s.iteration[0].contrast, 1.0f);
         EXPECT_FLOAT_EQ(s.iteration[1].exposure, 1.0f);
       }},
      {{"--wExposure2", "-1", "--wContrast2", "2"}, "Invalid weights (must sum to 1 for each iteration)...resetting\n",
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.iteration[1].exposure, 1.0f); }},
      {{"--wExposure2", "nan"}, "Invalid weights (must sum to 1 for each iteration)...resetting\n",
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.iteration[1].exposure, 1.0f); }},
      {{"--compression", "lzw"}, "", [](const Settings& s) { EXPECT_EQ(s.compression, kCompressLzw); }},
      {{"--compression", "NONE"}, "", [](const Settings& s) { EXPECT_EQ(s.compression, kCompressNone); }},
      {{"--compression", "DEFLATE", "--bigtiff"}, "",
       [](const Settings& s) {
         EXPECT_EQ(s.compression, kCompressDeflate);
         EXPECT_TRUE(s.bigTiff);
       }},
      {{"-b", "1"}, "", [](const Settings& s) { EXPECT_TRUE(s.bracketMinus && s.bracketPlus); }},
      {{"-b", "+1.5"}, "",
       [](const Settings& s) {
         EXPECT_TRUE(s.bracketPlus && !s.bracketMinus);
         EXPECT_DOUBLE_EQ(s.bracketStops, 1.5);
       }},
      {{"-b", "-2"}, "", [](const Settings& s) { EXPECT_TRUE(s.bracketMinus && !s.bracketPlus); }},
      {{"-a", "12"}, "", [](const Settings& s) { EXPECT_EQ(s.bitDepth, 0); }},
      {{"-a", "16", "-v", "-v"}, "",
       [](const Settings& s) {
         EXPECT_EQ(s.bitDepth, 16);
         EXPECT_EQ(s.verbosity, 2);
       }},
      // The noise options: point only for thresholds; any of them without -nf/-nb
      // means noise reduction at finalisation (settled by the run).
      {{"-nl", "0,2", "-nL", "0,5"}, "",
       [](const Settings& s) {
         EXPECT_DOUBLE_EQ(s.lumaThreshold, 0.0);
         EXPECT_DOUBLE_EQ(s.lumaFactor, 0.5);
         EXPECT_TRUE(s.noiseGiven);
       }},
      {{"-nb"}, "", [](const Settings& s) { EXPECT_TRUE(s.noiseFocus && s.noiseFinal && s.ycc); }},
      {{"--gConstrain", "800x600"}, "",
       [](const Settings& s) {
         EXPECT_TRUE(s.preview);
         EXPECT_EQ(s.constrainWidth, 800);
         EXPECT_EQ(s.constrainHeight, 600);
       }},
      // The levels factor keeps to 0.1 .. 10: a 0 or a word would turn the
      // picture black.
      {{"--gLevelsFactor", "abc"}, "Invalid levels adjustment factor...resetting\n",
       [](const Settings& s) {
         EXPECT_TRUE(s.levelsAdjust);
         EXPECT_DOUBLE_EQ(s.levelsFactor, 1.0);
       }},
      {{"--gLevelsFactor", "0"}, "Invalid levels adjustment factor...resetting\n",
       [](const Settings& s) { EXPECT_DOUBLE_EQ(s.levelsFactor, 1.0); }},
      {{"--gLevelsFactor", "10,5"}, "Invalid levels adjustment factor...resetting\n",
       [](const Settings& s) { EXPECT_DOUBLE_EQ(s.levelsFactor, 1.0); }},
      {{"--gLevelsFactor", "0,1"}, "", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.levelsFactor, 0.1); }},
      {{"--gLevelsFactor", "10"}, "", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.levelsFactor, 10.0); }},
      {{"--raw", "-H 0 -q 3", "-x", "/opt/dcraw"}, "",
       [](const Settings& s) {
         EXPECT_EQ(s.rawArgs, "-H 0 -q 3");
         EXPECT_EQ(s.dcrawPath, "/opt/dcraw");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Settings s = parse(c.args);
    normalizeWeights(s, false);
    testing::internal::CaptureStdout();
    validateSettings(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedMessage);
    c.check(s);
  }
}

TEST(MeldaraOptions, InputsOptionsAndSlashes) {
  CommandLine cl;
  Settings s = parse({"/o", "out.tif", "/tmp/a.tif", "-v", "b.tif", "/-info", "x.nef", "/usr/c.tif", "-l"}, &cl);
  EXPECT_EQ(s.output, "out.tif");
  EXPECT_TRUE(s.info);
  EXPECT_EQ(s.infoFile, "x.nef");
  EXPECT_EQ(cl.inputs, (std::vector<std::string>{"/tmp/a.tif", "b.tif", "/usr/c.tif"}));
  // A value option at the very end has no value: the command line is refused.
  EXPECT_FALSE(s.levelsGiven);
  EXPECT_EQ(cl.error, "The option -l needs a value, and it is the last argument");
  // An option that takes a value consumes the next argument, whatever it is.
  s = parse({"-o", "-v", "--wExposure1", "0.3", "--wExposure", "0.2"}, &cl);
  EXPECT_EQ(s.output, "-v");
  EXPECT_EQ(s.verbosity, 0);
  EXPECT_FLOAT_EQ(s.iteration[0].exposure, 0.2f);
  EXPECT_FLOAT_EQ(s.iteration[1].exposure, 0.2f);
  s = parse({"--wExposure1", "0.3"});
  EXPECT_FLOAT_EQ(s.iteration[0].exposure, 0.3f);
  EXPECT_FLOAT_EQ(s.iteration[1].exposure, 1.0f);
}

// Numbers beyond what a double holds: too large reads as infinity with its
// sign, too small as zero; the comma and blanks are taken as for any number.
TEST(MeldaraOptions, NumbersBeyondTheRangeOfADouble) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"1e309", inf}, {"-1e309", -inf}, {"+1e309", inf}, {" 1,5e309", inf}, {"1e99999999999999999999", inf},
      {"0.001e312", inf}, {std::string(400, '9'), inf}, {"1e-400", 0.0}, {"-1e-400", 0.0},
      {"123e-500", 0.0}, {"0.0001e-322", 0.0}, {"1e-310", 1e-310}, {"1.5e308", 1.5e308}, {"2,5", 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readFraction(c.text), c.value);
  }
  EXPECT_TRUE(std::signbit(readFraction("-1e-400")));
  EXPECT_EQ(readFraction("1,5e309", false), 1.0);  // a point only: the number ends at the comma
}

// An overflowing value is out of range: every fractional option resets it to
// its default with its own message, whatever its sign; one that underflows is 0.
TEST(MeldaraOptions, OverflowingNumbersAreResetWithTheOptionsMessage) {
  struct Case {
    const char* option;
    const char* message;
    std::function<double(const Settings&)> value;
  };
  const char* const weights = "Invalid weights (must sum to 1 for each iteration)...resetting\n";
  const std::vector<Case> cases = {
      {"-e", "Invalid exposure difference threshold...resetting\n", [](const Settings& s) { return s.exposureThreshold; }},
      {"-t", "Invalid highlight constraint threshold...resetting\n", [](const Settings& s) { return s.preservation; }},
      {"-k", "Invalid Gamma value...resetting\n", [](const Settings& s) { return s.gamma; }},
      {"--gLevelsBP", "Invalid levels adjustment black point...resetting\n", [](const Settings& s) { return s.levelsBlack; }},
      {"--gLevelsWP", "Invalid levels adjustment white point...resetting\n", [](const Settings& s) { return s.levelsWhite; }},
      {"--gLevelsWeight", "Invalid levels adjustment weight...resetting\n", [](const Settings& s) { return s.levelsWeight; }},
      {"--gLevelsFactor", "Invalid levels adjustment factor...resetting\n", [](const Settings& s) { return s.levelsFactor; }},
      {"--cBr", "Invalid exposure curve brightness value...resetting\n", [](const Settings& s) { return s.brightness; }},
      {"--cCo", "Invalid exposure curve contrast value...resetting\n", [](const Settings& s) { return s.contrast; }},
      {"--cSh", "Invalid exposure curve shadows value...resetting\n", [](const Settings& s) { return s.shadows; }},
      {"--cHi", "Invalid exposure curve highlights value...resetting\n", [](const Settings& s) { return s.highlights; }},
      {"--cFs", "Invalid exposure curve floorShadow value...resetting\n", [](const Settings& s) { return s.floorShadow; }},
      {"--cFh", "Invalid exposure curve floorHighlight value...resetting\n", [](const Settings& s) { return s.floorHighlight; }},
      {"-nl", "Invalid noise reduction luma threshold...resetting\n", [](const Settings& s) { return s.lumaThreshold; }},
      {"-nL", "Invalid noise reduction luma factor...resetting\n", [](const Settings& s) { return s.lumaFactor; }},
      {"-nc", "Invalid noise reduction chroma threshold...resetting\n", [](const Settings& s) { return s.chromaThreshold; }},
      {"-nC", "Invalid noise reduction chroma factor...resetting\n", [](const Settings& s) { return s.chromaFactor; }},
      {"-b", "Invalid auto-bracket value...resetting\n", [](const Settings& s) { return s.bracketStops; }},
      {"--wExposure1", weights, [](const Settings& s) { return double{s.iteration[0].exposure}; }},
      {"--wContrast2", weights, [](const Settings& s) { return double{s.iteration[1].contrast}; }},
      {"--wSaturation", weights, [](const Settings& s) { return double{s.iteration[1].saturation}; }},
  };
  const Settings defaults;
  for (const Case& c : cases) {
    // 1e39 is beyond a single-precision weight, not beyond a double.
    for (const char* text : {"1e309", "-1e309", "1e39"}) {
      if (std::string(text) == "1e39" && c.message != weights) continue;
      SCOPED_TRACE(std::string(c.option) + " " + text);
      Settings s = parse({c.option, text});
      testing::internal::CaptureStdout();
      resetNonNumbers(s);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
      EXPECT_EQ(c.value(s), c.value(defaults));
      if (std::string(c.option) == "-b") {
        EXPECT_FALSE(s.bracketMinus || s.bracketPlus);  // no copies at all
      }
      // Nothing else is found wrong afterwards.
      normalizeWeights(s, false);
      testing::internal::CaptureStdout();
      validateSettings(s);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    SCOPED_TRACE(std::string(c.option) + " 1e-400");
    Settings s = parse({c.option, "1e-400"});
    testing::internal::CaptureStdout();
    resetNonNumbers(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (c.message != weights) {
      EXPECT_EQ(c.value(s), 0.0);
    }
  }
}

// Meldara works with as many threads as the engine, at most 8: one reading of
// NUMBER_OF_PROCESSORS, where 0, a negative number or a word mean 1 and an
// empty or missing variable means the machine's processors.
TEST(MeldaraWorkers, ThreadCountReadsTheEnvironmentAsTheEngineDoes) {
  const int machine = std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, 8);
  struct Case {
    const char* value;
    int threads;
  };
  const Case cases[] = {{"0", 1}, {"-3", 1}, {"abc", 1}, {"3", 3}, {"12", 8}, {"", machine}, {nullptr, machine}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
    corv::test::ScopedEnv env("NUMBER_OF_PROCESSORS", c.value);
    EXPECT_EQ(workerThreadCount(), c.threads);
    EXPECT_EQ(workerThreadCount(), std::min(corv::processorsToUse(), 8));
  }
}

TEST(MeldaraLevels, CountsAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int width, height, levels;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, 2000, 1500, 9, ""},
      {{"-l", "20"}, 2000, 1500, 10, "Cannot use 20 levels...using 10 levels instead\n"},
      {{"-l", "-12"}, 2000, 1500, 1, "Cannot use -3 levels...using 1 levels instead\n"},
      {{"-l", "+1"}, 2000, 1500, 10, ""},
      {{"-l", "4"}, 2000, 1500, 4, ""},
      {{}, 3, 3, 1, ""},
      {{}, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    Settings s = parse(c.args);
    s.region = Rect{0, 0, c.width, c.height};
    testing::internal::CaptureStdout();
    settleLevels(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(s.levels, c.levels) << c.width << "x" << c.height;
  }
  Settings s = parse({"-u", "30", "-nv", "40", "-nw", "2", "-l", "5"});
  s.region = Rect{0, 0, 2000, 1500};
  settleLevels(s);
  EXPECT_EQ(s.exposureBlendLevels, 4);
  EXPECT_EQ(s.lumaLevels, 5);
  EXPECT_EQ(s.chromaLevels, 2);
}

// A level image with its own storage.
struct Owned {
  std::vector<std::int16_t> store;
  LevelImage image;
  Owned(int w, int h) : store(static_cast<std::size_t>(w) * h * 4 + 4), image{store.data(), w, h} {}
};

// Laplacian pyramid build then collapse, as analysis and finalisation do it.
TEST(MeldaraPyramid, BuildThenCollapseReturnsTheImage) {
  std::mt19937 rng(7);
  const int sizes[][2] = {{37, 23}, {61, 45}, {5, 3}, {1, 1}, {100, 7}, {129, 65}, {3, 97}};
  for (const auto& size : sizes) {
    for (bool wrap : {false, true}) {
      const int w = size[0], h = size[1];
      Settings s;
      s.region = Rect{0, 0, w, h};
      settleLevels(s);
      Owned original(w, h);
      std::uniform_int_distribution<int> value(0, kMaxColour);
      for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) original.store[static_cast<std::size_t>(i) * 4 + c] = static_cast<std::int16_t>(value(rng));
        original.store[static_cast<std::size_t>(i) * 4 + 3] = kOpaque;
      }
      // Build: Laplacians of every level, the last level the reduced image itself.
      std::vector<Owned> laplacians;
      Owned current = original;
      current.image.data = current.store.data();
      for (int L = 0; L < s.levels; ++L) {
        Owned half((current.image.width + 1) / 2, (current.image.height + 1) / 2);
        if (L != s.levels - 1) {
          reduce(current.image, half.image, wrap);
          expandCombine(half.image, current.image, kCombineSubtract, wrap, 3);
        }
        laplacians.push_back(current);
        laplacians.back().image.data = laplacians.back().store.data();
        current = half;
        current.image.data = current.store.data();
      }
      // Collapse from the coarsest level.
      Owned result = laplacians.back();
      result.image.data = result.store.data();
      for (int L = s.levels - 2; L >= 0; --L) {
        Owned finer = laplacians[static_cast<std::size_t>(L)];
        finer.image.data = finer.store.data();
        expandCombine(result.image, finer.image, kCombineAdd, wrap, 4);
        result = finer;
        result.image.data = result.store.data();
      }
      ASSERT_EQ(result.image.width, w);
      int worst = 0;
      for (int i = 0; i < w * h * 4; ++i)
        worst = std::max(worst, std::abs(result.store[static_cast<std::size_t>(i)] - original.store[static_cast<std::size_t>(i)]));
      EXPECT_LE(worst, 1) << w << "x" << h << " levels " << s.levels << " wrap " << wrap;
    }
  }
}

TEST(MeldaraPyramid, ReduceSizesAndTransparency) {
  Owned a(5, 5);
  for (int i = 0; i < 25; ++i) a.store[static_cast<std::size_t>(i) * 4 + 3] = kOpaque;
  // A transparent block in the corner: its reduced pixel stays all zero.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      if (x < 3 && y < 3) std::fill_n(a.image.pixel(x, y), 4, 0);
      else a.image.pixel(x, y)[0] = 1000;
  Owned b(3, 3), c(2, 2), d(1, 1);
  reduce(a.image, b.image, false);
  EXPECT_EQ(b.image.width, 3);
  reduce(b.image, c.image, false);
  EXPECT_EQ(c.image.width, 2);
  reduce(c.image, d.image, false);
  EXPECT_EQ(d.image.width, 1);
  Owned t(5, 5);
  std::fill(t.store.begin(), t.store.end(), 0);
  Owned allClear(3, 3);
  std::fill(allClear.store.begin(), allClear.store.end(), 0);
  expandCombine(allClear.image, t.image, kCombineCopy, false, 1);
  for (std::int16_t v : t.store) EXPECT_EQ(v, 0);
  EXPECT_EQ(b.image.pixel(2, 2)[0], 1000);
  // Its footprint inside the image (rows and columns 2 to 4, weights 1, 5, 8
  // each way: 196) holds the transparent pixel (2, 2) with weight 1.
  EXPECT_EQ(b.image.pixel(2, 2)[3], kOpaque * 195 / 196);
  EXPECT_EQ(b.image.pixel(2, 1)[3], kOpaque * (280 - 14) / 280);
}

// The reduce filter written out pixel by pixel, as the banded one must match.
void plainReduce(const LevelImage& src, LevelImage& dst, bool wrap) {
  const int k[5] = {1, 5, 8, 5, 1};
  for (int i = 0; i < dst.height; ++i)
    for (int j = 0; j < dst.width; ++j) {
      int s[3] = {0, 0, 0}, ws = 0, cover = 0, inside = 0;
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
          const int sr = 2 * i - 2 + r;
          int sc = 2 * j - 2 + c;
          if (sr < 0 || sr >= src.height) continue;
          if (sc < 0 || sc >= src.width) {
            if (!wrap) continue;
            sc += sc < 0 ? src.width : -src.width;
            if (sc < 0 || sc >= src.width) continue;
          }
          const std::int16_t* p = src.pixel(sc, sr);
          inside += k[r] * k[c];
          cover += k[r] * k[c] * p[3];
          if (p[3] == 0) continue;
          for (int ch = 0; ch < 3; ++ch) s[ch] += k[r] * k[c] * p[ch];
          ws += k[r] * k[c];
        }
      std::int16_t* o = dst.pixel(j, i);
      for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<std::int16_t>(ws > 0 ? s[ch] / ws : 0);
      // The share of the footprint inside the level that the image covers
      // (its alpha reduced as a mask), at least 1 where there is a value.
      o[3] = ws == 0 ? 0 : static_cast<std::int16_t>(std::max(1, cover / inside));
    }
}

TEST(MeldaraPyramid, BandedReduceMatchesThePlainFilterOnAnyThreadCount) {
  std::mt19937 rng(11);
  // Sizes with odd and even sides, narrower than the kernel, and rows for several bands.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {5, 4}, {37, 70}, {64, 33}, {203, 9}}) {
    Owned src(w, h);
    for (std::size_t i = 0; i < src.store.size(); i += 4) {
      for (int c = 0; c < 3; ++c) src.store[i + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(rng() % 32767 - 16383);
      // Transparent pixels, whole ones and (as a reduced level holds them) any share of coverage.
      src.store[i + 3] = (rng() % 5) ? ((rng() % 3) ? kOpaque : static_cast<std::int16_t>(1 + rng() % kOpaque)) : 0;
    }
    for (bool wrap : {false, true}) {
      Owned expected((w + 1) / 2, (h + 1) / 2);
      plainReduce(src.image, expected.image, wrap);
      for (int threads : {1, 3, 8}) {
        Owned got((w + 1) / 2, (h + 1) / 2);
        reduce(src.image, got.image, wrap, threads);
        EXPECT_EQ(got.store, expected.store) << w << "x" << h << " wrap " << wrap << ", " << threads << " threads";
      }
    }
  }
}

// Expand and combine written out pixel by pixel, as the two-pass one must match.
void plainExpandCombine(const LevelImage& half, LevelImage& target, int mode, bool wrap) {
  const int k[5] = {1, 5, 8, 5, 1};
  const int w = target.width, h = target.height, hw = half.width;
  std::vector<std::int16_t> row(static_cast<std::size_t>(w) * 4);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      int s[3] = {0, 0, 0}, ws = 0;
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
          const int ti = i - 2 + r, tk = j - 2 + c;
          if ((ti & 1) || ti < 0 || ti >= h || (tk & 1)) continue;
          int col = tk / 2;
          if (tk < 0 || tk >= w) {
            if (!wrap) continue;
            col = tk < 0 ? tk / 2 + hw : tk / 2 - hw;
          }
          if (col < 0 || col >= hw) continue;
          const std::int16_t* p = half.pixel(col, ti / 2);
          if (p[3] == 0) continue;
          for (int ch = 0; ch < 3; ++ch) s[ch] += k[r] * k[c] * p[ch];
          ws += k[r] * k[c];
        }
      std::int16_t* e = &row[static_cast<std::size_t>(j) * 4];
      for (int ch = 0; ch < 3; ++ch) e[ch] = static_cast<std::int16_t>(ws > 0 ? s[ch] / ws : 0);
      e[3] = ws > 0 ? kOpaque : 0;
    }
    for (int j = 0; j < w; ++j) {
      std::int16_t* t = target.pixel(j, i);
      const std::int16_t* e = &row[static_cast<std::size_t>(j) * 4];
      if (mode == kCombineCopy) {
        std::copy(e, e + 4, t);
        continue;
      }
      const int sign = mode == kCombineAdd ? 1 : -1;
      for (int ch = 0; ch < 3; ++ch) t[ch] = static_cast<std::int16_t>(std::clamp(t[ch] + sign * e[ch], -32767, 32767));
      // A Laplacian keeps the level's alpha (the image's coverage).
      if (mode == kCombineAdd) t[3] = (t[3] != 0 && e[3] != 0) ? kOpaque : 0;
      else if (e[3] == 0) t[3] = 0;
    }
  }
}

TEST(MeldaraPyramid, ExpandMatchesThePlainFilterInEveryMode) {
  std::mt19937 rng(13);
  // Odd and even sides, levels narrower than the kernel, transparent holes, and
  // values that clamp when added or subtracted.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 2}, {5, 4}, {6, 9}, {37, 70}, {64, 33}, {203, 12}}) {
    Owned half((w + 1) / 2, (h + 1) / 2), start(w, h);
    for (std::size_t i = 0; i < half.store.size(); i += 4) {
      for (int c = 0; c < 3; ++c) half.store[i + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(rng() % 65535 - 32767);
      // Whole pixels, none, and (as a reduced level holds them) any share of coverage.
      half.store[i + 3] = (rng() % 4) ? ((rng() % 3) ? kOpaque : static_cast<std::int16_t>(1 + rng() % kOpaque)) : 0;
    }
    for (std::size_t i = 0; i < start.store.size(); i += 4) {
      for (int c = 0; c < 3; ++c) start.store[i + static_cast<std::size_t>(c)] = static_cast<std::int16_t>(rng() % 65535 - 32767);
      start.store[i + 3] = (rng() % 6) ? ((rng() % 3) ? kOpaque : static_cast<std::int16_t>(1 + rng() % kOpaque)) : 0;
    }
    for (int mode : {kCombineAdd, kCombineSubtract, kCombineCopy})
      for (bool wrap : {false, true}) {
        Owned expected = start;
        expected.image.data = expected.store.data();
        plainExpandCombine(half.image, expected.image, mode, wrap);
        for (int threads : {1, 8}) {
          Owned got = start;
          got.image.data = got.store.data();
          expandCombine(half.image, got.image, mode, wrap, threads);
          EXPECT_EQ(got.store, expected.store)
              << w << "x" << h << " mode " << mode << " wrap " << wrap << ", " << threads << " threads";
        }
        if (mode == kCombineSubtract) {
          // The Laplacian as level files hold it, the level left as it was.
          const RowExpander expander(half.image, w, h, wrap);
          std::vector<std::uint8_t> scratch(expander.scratchBytes());
          std::vector<std::uint16_t> file(static_cast<std::size_t>(w) * h * 4);
          Owned level = start;
          level.image.data = level.store.data();
          expander.laplacianRows(level.image, 0, h, file.data(), scratch.data());
          EXPECT_EQ(level.store, start.store);
          for (std::size_t i = 0; i < file.size(); ++i)
            ASSERT_EQ(file[i], static_cast<std::uint16_t>(expected.store[i] + (i % 4 == 3 ? 0 : 8192)))
                << w << "x" << h << " wrap " << wrap << ", value " << i;
        }
      }
  }
}

TEST(MeldaraPyramid, WrapBlendsAcrossTheBorder) {
  Owned a(16, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      std::int16_t* p = a.image.pixel(x, y);
      p[0] = p[1] = p[2] = x >= 14 ? 8000 : 0;
      p[3] = kOpaque;
    }
  Owned plain(8, 2), wrapped(8, 2);
  reduce(a.image, plain.image, false);
  reduce(a.image, wrapped.image, true);
  EXPECT_EQ(plain.image.pixel(0, 0)[0], 0);
  EXPECT_GT(wrapped.image.pixel(0, 0)[0], 0);
}

TEST(MeldaraWorkers, RowBandsAndSameResultOnAnyThreadCount) {
  int starts[9];
  ASSERT_EQ(workerBands(100, 8, starts), 8);
  EXPECT_EQ(starts[1], 12);
  EXPECT_EQ(starts[7], 84);
  EXPECT_EQ(starts[8], 100);
  EXPECT_EQ(workerBands(30, 8, starts), 1);
  EXPECT_EQ(starts[1], 30);

  std::mt19937 rng(3);
  Owned half(41, 27);
  for (auto& v : half.store) v = static_cast<std::int16_t>(rng() % 16384);
  for (int i = 0; i < 41 * 27; ++i) half.store[static_cast<std::size_t>(i) * 4 + 3] = (i % 7) ? kOpaque : 0;
  std::vector<std::int16_t> reference;
  for (int threads : {1, 2, 5, 8}) {
    Owned target(81, 53);
    for (auto& v : target.store) v = 1234;
    expandCombine(half.image, target.image, kCombineAdd, true, threads);
    if (reference.empty()) reference = target.store;
    EXPECT_EQ(target.store, reference) << threads << " threads";
  }
}

TEST(MeldaraPyramid, LaplacianFileKeepsEveryValue) {
  corv::test::TempDir dir;
  Owned lap(4, 1);
  const std::int16_t values[4][4] = {{-9000, 0, 9000, kOpaque}, {-32767, 32767, -1, kOpaque},
                                     {24575, -8192, 8191, 0}, {1, 2, 3, kOpaque}};
  for (int x = 0; x < 4; ++x) std::copy(values[x], values[x] + 4, lap.image.pixel(x, 0));
  const std::string path = (dir / "l.tif").string();
  Rect at{0, 0, 4, 1};
  ASSERT_TRUE(writeTiffImage(path, lap.image.data, 4, 1, 8, &at, kCompressLzw, false, TiffWriter::kAdd8192));
  test::TestImage back = test::readTiff(path);
  EXPECT_EQ(back.at(0, 0, 0), static_cast<std::uint16_t>(-808));  // -9000 + 8192 as a 16-bit pattern
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(back.at(x, 0, c) - 8192u)), values[x][c]);
}

TEST(MeldaraTiffWriter, StripsOnAnyThreadCountMakeTheSameFile) {
  corv::test::TempDir dir;
  std::mt19937 rng(5);
  const int w = 53, h = 300;  // ten strips, the last one short
  Owned image(w, h);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h * 4; ++i)
    image.store[i] = static_cast<std::int16_t>(i % 4 == 3 ? kOpaque : static_cast<int>(rng() % 2000) - 1000);
  Rect at{0, 0, w, h};
  std::string reference;
  for (int compression : {kCompressLzw, kCompressDeflate, kCompressNone}) {
    reference.clear();
    for (int threads : {1, 2, 8}) {
      setWriterThreads(threads);
      const std::string path = (dir / ("t" + std::to_string(threads) + ".tif")).string();
      std::filesystem::remove(path);  // the writer makes new files only
      ASSERT_TRUE(writeTiffImage(path, image.image.data, w, h, 8, &at, compression, false, TiffWriter::kAdd8192));
      const std::string bytes = corv::test::readFile(path);
      if (reference.empty()) {
        reference = bytes;
        test::TestImage back = test::readTiff(path);
        for (int y = 0; y < h; y += 37)
          for (int x = 0; x < w; x += 5)
            EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(back.at(x, y, 0) - 8192u)),
                      image.image.pixel(x, y)[0]);
      }
      EXPECT_TRUE(bytes == reference) << compression << ", " << threads << " threads";
    }
    // The writer keeps its buffers from file to file: a wider image in between
    // leaves nothing in the next file.
    Owned wide(3 * w, 40);
    for (std::size_t i = 0; i < wide.store.size(); ++i) wide.store[i] = static_cast<std::int16_t>(rng() % 30000);
    Rect wideAt{0, 0, 3 * w, 40};
    for (int threads : {8, 1}) {
      setWriterThreads(threads);
      std::filesystem::remove(dir / "wide.tif");
      ASSERT_TRUE(writeTiffImage((dir / "wide.tif").string(), wide.image.data, 3 * w, 40, 8, &wideAt, compression,
                                 false));
      const std::string path = (dir / "again.tif").string();
      std::filesystem::remove(path);
      ASSERT_TRUE(writeTiffImage(path, image.image.data, w, h, 8, &at, compression, false, TiffWriter::kAdd8192));
      EXPECT_TRUE(corv::test::readFile(path) == reference) << compression << ", after a wider file";
    }
  }
  setWriterThreads(1);
}

// A new TIFF for the codec tests (mode "w8", "wl", "wb"): grey, RGB or RGB
// with alpha, strips of rowsPerStrip rows, the horizontal predictor when asked.
TIFF* createTiff(const std::string& path, const char* mode, int width, int height, int bits, int samples,
                 int rowsPerStrip, int compression, bool predictor) {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  if (!tif) return nullptr;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  return tif;
}

// libtiff's LZW strip of bytes (rows of `width` pixels of `samples` 8-bit
// samples, with the horizontal predictor when asked), as a file holds it.
std::vector<std::uint8_t> libtiffLzwStrip(const std::string& path, const std::vector<std::uint8_t>& bytes, int width,
                                          int samples, bool predictor) {
  const int rows = static_cast<int>(bytes.size() / (static_cast<std::size_t>(width) * samples));
  TIFF* tif = createTiff(path, "w8", width, rows, 8, samples, rows, COMPRESSION_LZW, predictor);
  std::vector<std::uint8_t> copy(bytes);
  EXPECT_GE(TIFFWriteEncodedStrip(tif, 0, copy.data(), static_cast<tmsize_t>(copy.size())), 0);
  TIFFClose(tif);
  tif = TIFFOpen(path.c_str(), "r");
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, 0)));
  EXPECT_EQ(TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

// The LZW strips Meldara writes are libtiff's byte for byte, over a seeded
// table of contents (noise that never compresses, runs, repeating patterns,
// images of 16-bit samples, content that turns to noise half way so the
// ratio check clears the table) and lengths around the table's and the ratio
// check's limits and the encoder's rounds of eight bytes, up to one past the
// length where the ratio is measured another way; our reader takes every
// strip back as it was, and refuses a strip cut short, of another length or
// damaged.
TEST(MeldaraLzw, StripsAreLibtiffsByteForByte) {
  corv::test::TempDir dir;
  std::mt19937 rng(104);
  auto content = [&](int kind, std::size_t size) {
    std::vector<std::uint8_t> v(size);
    std::uniform_int_distribution<int> byte(0, 255);
    const int period = 1 + static_cast<int>(rng() % 700);
    for (std::size_t i = 0; i < size; ++i) {
      switch (kind) {
        case 0: v[i] = static_cast<std::uint8_t>(byte(rng)); break;
        case 1: v[i] = static_cast<std::uint8_t>((i / (1 + rng() % 50)) % 3 == 0 ? 7 : 200); break;
        case 2: v[i] = static_cast<std::uint8_t>((i % static_cast<std::size_t>(period)) * 37); break;
        case 3: {  // 16-bit samples: a smooth image with a little noise, plus 8192
          const int value = 8192 + static_cast<int>(400 * std::sin(static_cast<double>(i / 8) / 300.0)) + byte(rng) % 9;
          v[i] = static_cast<std::uint8_t>(i % 2 == 0 ? value & 0xff : value >> 8);
          break;
        }
        case 4: v[i] = i < size / 2 ? static_cast<std::uint8_t>(i % 5) : static_cast<std::uint8_t>(byte(rng)); break;
        default: v[i] = 0; break;
      }
    }
    return v;
  };
  std::vector<std::size_t> sizes = {1, 2, 3, 8, 9, 10, 16, 17, 255, 256, 257, 1000, 9999, 10000, 10001, 20000, 65536, 100003};
  for (int k = 0; k < 12; ++k) sizes.push_back(1 + rng() % 2000000);
  sizes.push_back(0x800000 + 4096);  // beyond 0x7fffff input bytes without a clear
  LzwEncoder encoder;
  int cases = 0;
  for (const std::size_t size : sizes)
    for (int kind = 0; kind < 6; ++kind) {
      if (size > 0x7fffff && kind != 5 && kind != 2) continue;
      const std::vector<std::uint8_t> data = content(kind, size);
      std::vector<std::uint8_t> ours(LzwEncoder::bound(size));
      ours.resize(encoder.encode(data.data(), size, ours.data()));
      const std::string path = (dir / "strip.tif").string();
      const std::vector<std::uint8_t> theirs = libtiffLzwStrip(path, data, static_cast<int>(size), 1, false);
      ++cases;
      ASSERT_TRUE(ours == theirs) << "content " << kind << ", " << size << " bytes: " << ours.size() << " against "
                                  << theirs.size();
      // Our reader takes it back, and refuses it cut short or for another length.
      std::vector<std::uint8_t> back(size);
      EXPECT_TRUE(lzwDecode(ours.data(), ours.size(), back.data(), size));
      EXPECT_TRUE(back == data) << "content " << kind << ", " << size << " bytes";
      EXPECT_FALSE(lzwDecode(ours.data(), ours.size() - 1 - rng() % std::min<std::size_t>(ours.size() - 1, 8),
                             back.data(), size));
      std::vector<std::uint8_t> longer(size + 1);
      EXPECT_FALSE(lzwDecode(ours.data(), ours.size(), longer.data(), size + 1));
      if (size > 1) {
        EXPECT_FALSE(lzwDecode(ours.data(), ours.size(), back.data(), size - 1));
      }
    }
  // 8-bit RGBA rows with the horizontal predictor, as 8-bit outputs are written.
  for (int k = 0; k < 6; ++k) {
    const int width = 1 + static_cast<int>(rng() % 900), rows = 1 + static_cast<int>(rng() % 40);
    std::vector<std::uint8_t> data = content(static_cast<int>(k % 5), static_cast<std::size_t>(width) * rows * 4);
    const std::vector<std::uint8_t> theirs = libtiffLzwStrip((dir / "rgba.tif").string(), data, width, 4, true);
    differenceRows8(data.data(), width, rows, 4);
    std::vector<std::uint8_t> ours(LzwEncoder::bound(data.size()));
    ours.resize(encoder.encode(data.data(), data.size(), ours.data()));
    ++cases;
    EXPECT_TRUE(ours == theirs) << width << " x " << rows;
  }
  // Damaged strips: whatever the codes say, nothing is written past the
  // strip (a flip may still leave a stream of the right length).
  int refused = 0;
  for (int k = 0; k < 2000; ++k) {
    std::vector<std::uint8_t> data = content(static_cast<int>(k % 5), 1 + rng() % 3000);
    std::vector<std::uint8_t> code(LzwEncoder::bound(data.size()));
    code.resize(encoder.encode(data.data(), data.size(), code.data()));
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) code[rng() % code.size()] ^= 1u << (rng() % 8);
    std::vector<std::uint8_t> back(data.size() + 64, 0xA5);
    if (!lzwDecode(code.data(), code.size(), back.data(), data.size())) ++refused;
    EXPECT_TRUE(std::all_of(back.begin() + static_cast<long>(data.size()), back.end(), [](std::uint8_t b) { return b == 0xA5; }));
  }
  EXPECT_GT(refused, 1000);
  std::printf("%d strips compared\n", cases);
}

// Strips read through our reader come out as libtiff reads them, whatever
// the layout: 8 and 16 bits, 1, 3 or 4 samples, with and without the
// horizontal predictor, either byte order, LZW and the other compressions,
// a short last strip.
TEST(MeldaraLzw, StripsReadAsLibtiffReadsThem) {
  corv::test::TempDir dir;
  std::mt19937 rng(10404);
  int strips = 0;
  for (int k = 0; k < 48; ++k) {
    const int bits = k % 2 ? 16 : 8, samples = std::array<int, 3>{1, 3, 4}[static_cast<std::size_t>(k / 2 % 3)];
    const bool predictor = k / 6 % 2 == 1, bigEndian = k / 12 % 2 == 1;
    const int compression = k / 24 == 0 ? COMPRESSION_LZW
                                        : std::array<int, 3>{COMPRESSION_ADOBE_DEFLATE, COMPRESSION_NONE,
                                                             COMPRESSION_PACKBITS}[rng() % 3];
    const int width = 1 + static_cast<int>(rng() % 300), height = 1 + static_cast<int>(rng() % 90),
              rowsPerStrip = 1 + static_cast<int>(rng() % 40);
    const std::string path = (dir / ("s" + std::to_string(k) + ".tif")).string();
    TIFF* tif = createTiff(path, bigEndian ? "wb" : "wl", width, height, bits, samples, rowsPerStrip, compression,
                           predictor && compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS);
    ASSERT_NE(tif, nullptr);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * samples * bits / 8;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
      // Smooth rows with noise, and runs: strings of every length.
      for (std::size_t i = 0; i < rowBytes; ++i)
        row[i] = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : (i / 3 + static_cast<std::size_t>(y)) * 7);
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 0);
    }
    TIFFClose(tif);
    TIFF* a = TIFFOpen(path.c_str(), "r");
    TIFF* b = TIFFOpen(path.c_str(), "r");
    std::vector<unsigned char> raw;
    for (std::uint32_t strip = 0; strip < TIFFNumberOfStrips(a); ++strip, ++strips) {
      const int rows = std::min(rowsPerStrip, height - static_cast<int>(strip) * rowsPerStrip);
      const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
      std::vector<std::uint8_t> ours(bytes), theirs(bytes);
      ASSERT_TRUE(readStrip(a, strip, ours.data(), bytes, raw)) << path << " strip " << strip;
      ASSERT_EQ(TIFFReadEncodedStrip(b, strip, theirs.data(), static_cast<tmsize_t>(bytes)), static_cast<tmsize_t>(bytes));
      ASSERT_TRUE(ours == theirs) << bits << " bits, " << samples << " samples, predictor " << predictor
                                  << (bigEndian ? ", big-endian" : "") << ", compression " << compression << ", strip "
                                  << strip;
      // Our reader takes every LZW strip.
      if (compression == COMPRESSION_LZW) {
        EXPECT_TRUE(lzwDecode(raw.data(), static_cast<std::size_t>(TIFFGetStrileByteCount(a, strip)), ours.data(), bytes));
      }
    }
    TIFFClose(a);
    TIFFClose(b);
  }
  std::printf("%d strips read\n", strips);
}

// Damaged LZW strips of every layout our reader takes (8 and 16 bits, 1, 3
// or 4 samples, with and without the horizontal predictor, odd widths, one
// strip of a few bytes to 90 kB, and big-endian files, which libtiff reads):
// seeded cuts, bit flips, bytes replaced, cut out, repeated or appended, and
// a stream that opens without a clear code or as an old-style one. Each is
// read as libtiff reads it (the same bytes) or refused where libtiff refuses
// it, and nothing is written past the strip. Strips the file cannot hold
// (counts or offsets past its end, up to a terabyte) are refused before they
// are read.
TEST(MeldaraLzw, DamagedStripsReadAsLibtiffReadsThemOrNotAtAll) {
  corv::test::TempDir dir;
  std::mt19937 rng(10405);
  const TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
  const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
  const std::string path = (dir / "damaged.tif").string();
  int cases = 0, read = 0, refused = 0, ourDecoder = 0;
  for (int k = 0; k < 32; ++k) {
    fuzz::StripLayout layout;
    layout.bits = k % 2 ? 16 : 8;
    layout.samples = std::array<int, 3>{1, 3, 4}[static_cast<std::size_t>(k / 2 % 3)];
    layout.predictor = k / 6 % 2 == 1;
    layout.bigEndian = k % 8 == 7;
    layout.width = 1 + static_cast<int>(rng() % (k < 16 ? 300 : 20));
    layout.rows = 1 + static_cast<int>(rng() % (k < 16 ? 40 : 3));
    const std::size_t bytes = layout.bytes();
    // A valid strip: smooth rows with noise and runs.
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
      image[i] = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : (i / 5 + i / (bytes / layout.rows + 1)) * 3);
    ASSERT_TRUE(fuzz::writeStripFile(path, layout, image.data(), bytes, false));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint8_t> valid(static_cast<std::size_t>(TIFFGetStrileByteCount(tif, 0)));
    ASSERT_EQ(TIFFReadRawStrip(tif, 0, valid.data(), static_cast<tmsize_t>(valid.size())),
              static_cast<tmsize_t>(valid.size()));
    TIFFClose(tif);
    for (int damage = 0; damage < 48; ++damage, ++cases) {
      std::vector<std::uint8_t> strip = valid;
      const auto at = [&](std::size_t n) { return n == 0 ? 0 : rng() % n; };
      switch (damage % 8) {
        case 0: strip.resize(1 + at(strip.size() - 1)); break;
        case 1:
          for (int f = 1 + static_cast<int>(rng() % 4); f > 0; --f) strip[at(strip.size())] ^= 1u << (rng() % 8);
          break;
        case 2:
          for (int f = 1 + static_cast<int>(rng() % 3); f > 0; --f) strip[at(strip.size())] = static_cast<std::uint8_t>(rng());
          break;
        case 3: {  // cut, then a flip near the new end
          strip.resize(1 + at(strip.size()));
          strip[strip.size() - 1 - at(std::min<std::size_t>(strip.size(), 4))] ^= 1u << (rng() % 8);
          break;
        }
        case 4: {  // a piece cut out
          const std::size_t from = at(strip.size()), length = 1 + at(std::min<std::size_t>(strip.size() - from, 40));
          strip.erase(strip.begin() + static_cast<long>(from),
                      strip.begin() + static_cast<long>(std::min(strip.size(), from + length)));
          break;
        }
        case 5: {  // a piece repeated
          const std::size_t from = at(strip.size()), length = 1 + at(std::min<std::size_t>(strip.size() - from, 40));
          const std::vector<std::uint8_t> piece(strip.begin() + static_cast<long>(from),
                                                strip.begin() + static_cast<long>(std::min(strip.size(), from + length)));
          strip.insert(strip.begin() + static_cast<long>(from), piece.begin(), piece.end());
          break;
        }
        case 6:  // bytes after the end code
          for (int n = 1 + static_cast<int>(rng() % 20); n > 0; --n) strip.push_back(static_cast<std::uint8_t>(rng()));
          break;
        default:  // no clear code first: its bits replaced, or the two bytes of an old-style stream
          if (damage % 16 == 7) {
            strip[0] = static_cast<std::uint8_t>(rng() & 0x7f);
          } else {
            strip[0] = 0;
            if (strip.size() > 1) strip[1] |= 1;
          }
          break;
      }
      ASSERT_TRUE(fuzz::writeStripFile(path, layout, strip.data(), strip.size(), true));
      const fuzz::StripReading r = fuzz::readStripBothWays(path, layout);
      const std::string what = std::to_string(layout.bits) + " bits, " + std::to_string(layout.samples) + " samples, " +
                               std::to_string(layout.width) + " x " + std::to_string(layout.rows) +
                               (layout.predictor ? ", predictor" : "") + (layout.bigEndian ? ", big-endian" : "") +
                               ", damage " + std::to_string(damage);
      EXPECT_EQ(r.ours, r.libtiff) << what;
      EXPECT_TRUE(r.same || !r.ours) << what;
      EXPECT_TRUE(r.inside) << what;
      r.ours ? ++read : ++refused;
      // Where our own reader takes a damaged stream, libtiff reads it too
      // (to the same bytes, as readStrip gave them).
      std::vector<std::uint8_t> decoded(bytes + 64, 0xA5);
      if (!layout.bigEndian && lzwDecode(strip.data(), strip.size(), decoded.data(), bytes)) {
        ++ourDecoder;
        EXPECT_TRUE(r.libtiff) << what;
      }
      EXPECT_TRUE(std::all_of(decoded.begin() + static_cast<long>(bytes), decoded.end(),
                              [](std::uint8_t v) { return v == 0xA5; }))
          << what;
    }
    // A strip the file cannot hold: its count or offset past the end.
    const std::string file = corv::test::readFile(path);
    const test::StripTable table = test::readStripTable(file);
    ASSERT_EQ(table.counts.size(), 1u);
    for (const auto& [offset, count] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {table.offsets[0], file.size()},
             {table.offsets[0], 0xffffffffu},
             {file.size() + 7, table.counts[0]},
             {file.size() + 4096, 1}}) {
      const std::string broken = test::withStripTable(file, {{offset}, {count}});
      corv::test::writeFile(path, broken);
      TIFF* a = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(a, nullptr);
      std::vector<std::uint8_t> ours(bytes);
      std::vector<unsigned char> raw;
      EXPECT_FALSE(readStrip(a, 0, ours.data(), bytes, raw)) << offset << " + " << count << " in " << broken.size();
      EXPECT_LE(raw.size(), broken.size());
      TIFFClose(a);
      ++cases;
    }
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  // The table reaches both outcomes, and our own reader takes damaged streams too.
  EXPECT_GT(read, 50);
  EXPECT_GT(refused, 500);
  EXPECT_GT(ourDecoder, 50);
  std::printf("%d damaged strips: %d read, %d refused; %d taken by our own reader\n", cases, read, refused, ourDecoder);
}

TEST(MeldaraWeights, CurveAndMaps) {
  Settings s;
  Tables t;
  buildTables(s, t);
  EXPECT_EQ(t.weight[8192], 65535);
  EXPECT_EQ(t.weight[0], 1184);
  EXPECT_EQ(t.weight[16383], 1184);
  EXPECT_EQ(t.weight[4096], 37384);
  EXPECT_EQ(t.weight[20000], 65535);
  EXPECT_EQ(t.gamma[16383], 16383);
  EXPECT_EQ(t.gamma[30000], 16383);

  Settings bright;
  bright.brightness = 1;
  Tables tb;
  buildTables(bright, tb);
  EXPECT_GT(tb.weight[12000], t.weight[12000]);
  EXPECT_LT(tb.weight[4000], t.weight[4000]);

  Owned px(3, 1);
  const std::int16_t pixels[3][4] = {{5000, 5000, 5000, kOpaque}, {16384, 16500, 20000, kOpaque}, {8000, 4000, 2000, kOpaque}};
  for (int x = 0; x < 3; ++x) std::copy(pixels[x], pixels[x] + 4, px.image.pixel(x, 0));
  std::uint16_t out[3];
  contrastWeightRow(s, px.image.data, 3, out);
  EXPECT_EQ(out[0], 20000);
  EXPECT_EQ(out[1], 65535);
  std::vector<std::int16_t> scratch;
  saturationWeightRow(s, px.image.data, 3, out, scratch);
  EXPECT_EQ(out[0], 1);  // grey pixels have weight 1, never 0
  EXPECT_EQ(out[2], (8000 - 2000) * 65535 / 10000);
  exposureWeightRow(s, t, px.image.data, 3, out);
  EXPECT_EQ(out[0], t.weight[5000]);
  EXPECT_EQ(out[2], t.weight[(30 * 8000 + 59 * 4000 + 11 * 2000) / 100]);
}

TEST(MeldaraGrouping, AnchorRule) {
  struct Case {
    std::vector<double> exposures;  // as measured (x 64 of the printed value)
    std::vector<int> groups;
    int count;
  };
  const std::vector<Case> cases = {
      {{100, 102, 104, 300, 310}, {1, 1, 1, 2, 2}, 2},
      {{100, 120, 130, 140}, {1, 1, 1, 0}, 1},
      {{100, 100, 100}, {1, 1, 1}, 1},
      {{100, 200, 400}, {0, 0, 0}, 0},
      {{400, 100, 200}, {0, 0, 0}, 0},
      // Unordered frames: brightness order decides, not list order.
      {{310, 100, 300, 104}, {2, 1, 2, 1}, 2},
      // A dark single frame before a group.
      {{100, 200, 210}, {0, 1, 1}, 1},
      {{0, 0, 50}, {1, 1, 0}, 1},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    Settings s;
    ImageList list(c.exposures.size());
    for (double e : c.exposures) {
      Entry entry;
      entry.exposure = e * 64;
      list.append(entry);
    }
    EXPECT_EQ(formGroups(s, list), c.count);
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list[i].group, c.groups[static_cast<std::size_t>(i)]) << "entry " << i;
  }
  // Equal exposures with a threshold of 0 are never similar: the walk still ends.
  Settings zero;
  zero.exposureThreshold = 0;
  ImageList same(3);
  for (int i = 0; i < 3; ++i) {
    Entry e;
    e.exposure = 5000;
    same.append(e);
  }
  EXPECT_EQ(formGroups(zero, same), 0);
}

TEST(MeldaraNames, TemporaryAndOutputNames) {
  EXPECT_EQ(pathChecksum("a.tif"), 471);
  TempFiles files;
  EXPECT_EQ(files.name(files.stem("a.tif"), 3, "l"), "a03_l_471.tif");
  EXPECT_EQ(files.name(files.stem("/x/y/photo.2.tif"), -15, "exp").substr(0, 15), "photo.2-15_exp_");
  // Every owner has names of its own: one file name in two folders of equal
  // checksum (the first keeps the plain name), the same path given twice, and
  // names that would meet through the level field: "img" at level 100 and
  // "img1" at level 0, "img" at -10 and "img-" at 10, of equal checksums.
  ASSERT_EQ(pathChecksum("d12/img.tif"), pathChecksum("d21/img.tif"));
  ASSERT_EQ(pathChecksum("ev+2/img.tif"), pathChecksum("ev-0/img.tif"));
  ASSERT_EQ(pathChecksum("img1.tif"), pathChecksum("A\xBF/img.tif"));
  ASSERT_EQ(pathChecksum("img-.tif"), pathChecksum("\xFD/img.tif"));
  const TempStem d12 = files.stem("d12/img.tif");
  EXPECT_EQ(files.name(d12, 0, "l"), "img00_l_" + std::to_string(pathChecksum("d12/img.tif")) + ".tif");
  const TempStem d21 = files.stem("d21/img.tif"), again = files.stem("d12/img.tif");
  const TempStem ev2 = files.stem("ev+2/img.tif"), ev0 = files.stem("ev-0/img.tif");
  std::vector<std::string> names;
  for (const TempStem* stem : {&d12, &d21, &again, &ev2, &ev0})
    for (int level : {0, 1, -10}) names.push_back(files.name(*stem, level, "exp"));
  const TempStem img1 = files.stem("img1.tif"), imgA = files.stem("A\xBF/img.tif");
  names.push_back(files.name(img1, 0, "exp"));
  names.push_back(files.name(imgA, 100, "exp"));
  const TempStem imgDash = files.stem("img-.tif"), imgFD = files.stem("\xFD/img.tif");
  names.push_back(files.name(imgDash, 10, "exp"));
  names.push_back(files.name(imgFD, -10, "exp"));
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end());
  EXPECT_TRUE(twice == names.end()) << *twice;
  EXPECT_EQ(baseName("C:\\pics\\IMG_1.JPG"), "IMG_1");
  Settings s;
  s.levels = 7;
  ImageList list(2);
  Entry a, b;
  a.path = "/p/first.tif";
  b.path = "second.jpg";
  list.append(a);
  list.append(b);
  EXPECT_EQ(defaultOutputName(s, list), "first-second_fused_l7_e100_c0_s0_br00_co00_sh00_hi00_fs01_fh01.tif");
}

TEST(MeldaraNames, AFormatIsToldByTheLastSuffixOfTheFileName) {
  const std::vector<std::pair<std::string, NamedFormat>> cases = {
      {"photo.jpg", NamedFormat::jpeg},         {"photo.JPG", NamedFormat::jpeg},
      {"photo.Jpg", NamedFormat::jpeg},         {"photo.jpeg", NamedFormat::jpeg},
      {"photo.JpEg", NamedFormat::jpeg},        {"/a/b.tif/photo.jpg", NamedFormat::jpeg},
      {"photo.tif", NamedFormat::tiff},         {"photo.TIFF", NamedFormat::tiff},
      {"photo.Tif", NamedFormat::tiff},         {"photo.tiff", NamedFormat::tiff},
      {"photo.jpg.tif", NamedFormat::tiff},     {"C:\\shots.jpg\\photo.TIF", NamedFormat::tiff},
      {"shots.jpg/photo", NamedFormat::other},  {"shots.jpg/photo.cr2", NamedFormat::other},
      {"C:\\shots.jpg\\photo", NamedFormat::other}, {"photo.jpg.nef", NamedFormat::other},
      {"photo.jpgx", NamedFormat::other},       {"photo.tif ", NamedFormat::other},
      {"photo", NamedFormat::other},            {"photo.", NamedFormat::other},
      {"jpg", NamedFormat::other},              {"", NamedFormat::other},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(formatByName(name), format) << name;
  EXPECT_TRUE(namesJpeg("out.Jpg"));
  EXPECT_FALSE(namesJpeg("shots.jpg/out.tif"));
}

TEST(MeldaraDcraw, ArgumentSplitting) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"-H 2 -w", {"-H", "2", "-w"}},
      {"  -o 1   -q 3 ", {"-o", "1", "-q", "3"}},
      {"-p \"my profile.icc\"", {"-p", "my profile.icc"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"\"\"", {""}},
      {"C:\\dir\\x", {"C:\\dir\\x"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(splitArguments(text), expected) << text;
}

}  // namespace
}  // namespace corv::fusion
