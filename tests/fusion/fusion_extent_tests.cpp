// Brackets of unequal extent, case by case over a generated table: a gap of
// any shape, at any place relative to the pyramid's levels, changes the
// fusion only in its own neighbourhood; a bracket covering little weighs
// little; and brackets are grouped by what they show of the same places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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

// Scene radiance (linear): broad areas of every brightness (the bracket that
// shows a place in mid-tones changes from place to place) with fine texture
// (fainter out of focus).
double radiance(int x, int y, int c, double texture = 0.12) {
  return 0.21 * std::pow(2.0, 2.2 * std::sin(x / 45.0 + 0.5) * std::cos(y / 38.0)) *
         (1.0 + texture * std::sin(x * 0.9 + c) * std::cos(y * 0.7));
}

using Mask = std::function<bool(int, int)>;

// A bracket of the scene at an exposure (stops), gamma 2.2, RGBA; alpha 0
// where has(x, y) is false.
TestImage bracket(int width, int height, double stops, int bits, const Mask& has) {
  const int maxValue = bits == 8 ? 255 : 65535;
  return makeImage(width, height, 4, bits, [=](int x, int y, int c) -> std::uint16_t {
    if (c == 3) return has(x, y) ? maxValue : 0;
    const double v = std::min(1.0, radiance(x, y, c) * std::pow(2.0, stops));
    return static_cast<std::uint16_t>(std::lround(std::pow(v, 1 / 2.2) * maxValue));
  });
}

double stopsOf(int index, int count) { return count == 1 ? 0.0 : -2.0 + 4.0 * index / (count - 1); }

enum class Shape { pixel, column, row, pepper, strip, large, oneColumn };
const char* shapeName(Shape s) {
  switch (s) {
    case Shape::pixel: return "one pixel";
    case Shape::column: return "a column";
    case Shape::row: return "a row";
    case Shape::pepper: return "a pepper on a 32-pixel grid";
    case Shape::strip: return "a strip 5 pixels wide";
    case Shape::large: return "a large hole";
    default: return "a bracket covering one column";
  }
}

struct Case {
  Shape shape;
  int width, height;
  int x, y;          // where the shape lies (its first column, row or grid point)
  int brackets;      // 2, 3 or 5
  int bits;          // 8 or 16
  int holder;        // the bracket with the gap (or covering one column)
};

// The pixels the holder lacks (for oneColumn: the column it has).
Mask shapeMask(const Case& c) {
  switch (c.shape) {
    case Shape::pixel: return [c](int x, int y) { return x == c.x && y == c.y; };
    case Shape::column: return [c](int x, int) { return x == c.x; };
    case Shape::row: return [c](int, int y) { return y == c.y; };
    case Shape::pepper: return [c](int x, int y) { return x % 32 == c.x % 32 && y % 32 == c.y % 32; };
    case Shape::strip: return [c](int x, int) { return x >= c.x && x < c.x + 5; };
    case Shape::large: return [c](int x, int y) { return x >= c.x && x < c.x + 80 && y >= c.y && y < c.y + 60; };
    default: return [c](int x, int) { return x == c.x; };
  }
}

// Chebyshev distance of every pixel to the nearest pixel of the mask.
std::vector<int> distanceTo(const Mask& mask, int w, int h) {
  const int far = w + h;
  std::vector<int> d(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[static_cast<std::size_t>(y) * w + x] = mask(x, y) ? 0 : far;
  auto at = [&](int x, int y) -> int& { return d[static_cast<std::size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (const auto& [dx, dy] : {std::pair{-1, 0}, {-1, -1}, {0, -1}, {1, -1}})
        if (x + dx >= 0 && x + dx < w && y + dy >= 0) at(x, y) = std::min(at(x, y), at(x + dx, y + dy) + 1);
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x)
      for (const auto& [dx, dy] : {std::pair{1, 0}, {1, 1}, {0, 1}, {-1, 1}})
        if (x + dx >= 0 && x + dx < w && y + dy < h) at(x, y) = std::min(at(x, y), at(x + dx, y + dy) + 1);
  return d;
}

// The largest colour difference of a pixel, in 8-bit steps.
double pixelDifference(const TestImage& a, const TestImage& b, int x, int y) {
  const double step = a.bits == 8 ? 1.0 : 257.0;
  double worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(double(a.at(x, y, c)) - b.at(x, y, c)) / step);
  return worst;
}

struct Folder {
  TempDir dir;
  Folder() { fs::create_directories(dir / "tmp"); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const fs::path& program, const std::vector<std::string>& args) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = (dir / "tmp").string();
    o.env["NUMBER_OF_PROCESSORS"] = "1";
    o.env["OMP_NUM_THREADS"] = "1";  // enfuse: its threads only wait on a busy machine
    return corv::test::runProgram(program, args, o);
  }
};

// Fuses brackets (written into the folder under their names) by exposure
// weights alone with Meldara, or with enfuse; or with the options given
// (both programs' own).
TestImage fuse(const Folder& f, const std::vector<std::string>& inputs, const std::string& out, bool enfuse,
               const std::vector<std::string>* options = nullptr, std::string* console = nullptr) {
  std::vector<std::string> args;
  if (options) args = *options;
  else if (enfuse) args = {"--exposure-weight=1", "--saturation-weight=0", "--contrast-weight=0"};
  else args = {"-p", "1", "--wMode", "0", "--wExposure", "1", "--wContrast", "0", "--wSaturation", "0"};
  args.insert(args.end(), {"-o", out});
  args.insert(args.end(), inputs.begin(), inputs.end());
  const RunResult r = f.run(enfuse ? corv::test::findOnPath("enfuse") : corv::test::programPath("Meldara"), args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  if (console) *console = r.out;
  return readTiff(f.path(out));
}

// Fusions of whole brackets, shared by the cases of a picture size, depth and
// bracket set.
class References {
 public:
  // Meldara's or enfuse's fusion of the brackets of `count` except `without` (-1: all).
  const TestImage& get(int width, int height, int count, int bits, int without, bool enfuse) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(count) + "_" +
                            std::to_string(bits) + "_" + std::to_string(without) + (enfuse ? "_enfuse" : "_meldara");
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
      if (i == without) continue;
      const std::string name = "whole" + std::to_string(i) + ".tif";
      writeTiff(folder_.path(name), bracket(width, height, stopsOf(i, count), bits, [](int, int) { return true; }));
      inputs.push_back(name);
    }
    return cache_[key] = fuse(folder_, inputs, key + ".tif", enfuse);
  }

 private:
  Folder folder_;
  std::mutex mutex_;
  std::map<std::string, TestImage> cache_;
};

References& references() {
  static References r;
  return r;
}

struct Outcome {
  int reach = 0;            // distance from the shape of the farthest pixel off by 3 steps or more
  int offAway = 0;          // pixels beyond the neighbourhood off by 3 steps or more
  double worstAway = 0;     // the largest difference there
  double enfuseExcess = -1; // mean difference of the gap's effect from enfuse's near it (steps), -1 without enfuse
  int enfuseReach = 0;
  double inHole = -1;       // inside a large hole: mean difference from the covering brackets' fusion
  double spread = 0;        // and how far the whole brackets' fusion lies from that there
  double enfuseInHole = -1; // enfuse's in-hole difference as a share of its spread, -1 without enfuse
};

// How far a shape's effect may reach. The place a gap leaves is fused from
// the other brackets, and the fusion changes over smoothly around it, as a
// mask pyramid blends: over a few pixels where the gap is a pixel or a
// pepper of them; over more where a whole line differs (most with two
// brackets, where the line keeps one bracket alone), more for a wider gap.
int neighbourhood(Shape s) {
  switch (s) {
    case Shape::pixel: case Shape::pepper: return 8;
    case Shape::strip: return 48;
    case Shape::large: return 64;
    default: return 24;
  }
}

// How far, near the shape, the gap's effect on our fusion may lie from its
// effect on enfuse's (mean over the pixels within 48 of the shape, in 8-bit
// steps): the fusions differ in detail; a gap that spread where enfuse's
// does not, or fused its place otherwise, lies far beyond.
double enfuseLimit(Shape s) {
  switch (s) {
    case Shape::strip: return 1.5;
    case Shape::large: return 3.0;
    default: return 1.0;
  }
}

// Mean differences (in 8-bit steps), well inside a hole (12 pixels or more
// from its border), of a fusion and of the whole brackets' fusion from the
// fusion of the brackets that cover the hole.
std::pair<double, double> holeDifferences(const TestImage& fused, const TestImage& whole, const TestImage& covering,
                                          const std::vector<int>& inward, double step) {
  double sum = 0, spread = 0;
  long count = 0;
  for (int y = 0; y < fused.height; ++y)
    for (int x = 0; x < fused.width; ++x) {
      if (inward[static_cast<std::size_t>(y) * fused.width + x] < 12) continue;
      for (int ch = 0; ch < 3; ++ch, ++count) {
        sum += std::abs(double(fused.at(x, y, ch)) - covering.at(x, y, ch)) / step;
        spread += std::abs(double(whole.at(x, y, ch)) - covering.at(x, y, ch)) / step;
      }
    }
  return count ? std::make_pair(sum / count, spread / count) : std::make_pair(0.0, 0.0);
}

Outcome runCase(const Case& c) {
  Folder f;
  const Mask shape = shapeMask(c);
  std::vector<std::string> inputs;
  for (int i = 0; i < c.brackets; ++i) {
    const std::string name = "b" + std::to_string(i) + ".tif";
    Mask has = [](int, int) { return true; };
    if (i == c.holder) {
      if (c.shape == Shape::oneColumn) has = shape;
      else has = [shape](int x, int y) { return !shape(x, y); };
    }
    writeTiff(f.path(name), bracket(c.width, c.height, stopsOf(i, c.brackets), c.bits, has));
    inputs.push_back(name);
  }
  // A bracket covering one column is compared with the others alone; a gap
  // with the same brackets whole.
  const int without = c.shape == Shape::oneColumn ? c.holder : -1;
  const TestImage& reference = references().get(c.width, c.height, c.brackets, c.bits, without, false);
  const TestImage out = fuse(f, inputs, "out.tif", false);
  Outcome o;
  EXPECT_EQ(out.width, c.width);
  EXPECT_EQ(out.height, c.height);
  if (out.width != c.width || out.height != c.height) return o;
  const std::vector<int> distance = distanceTo(shape, c.width, c.height);
  const int near = neighbourhood(c.shape);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const int d = distance[static_cast<std::size_t>(y) * c.width + x];
      const double diff = pixelDifference(out, reference, x, y);
      if (diff >= 3) o.reach = std::max(o.reach, d);
      if (d > near) {
        o.worstAway = std::max(o.worstAway, diff);
        if (diff >= 3) ++o.offAway;
      }
    }
  const double step = c.bits == 8 ? 1.0 : 257.0;
  const std::vector<int> inward =
      c.shape == Shape::large ? distanceTo([&](int x, int y) { return !shape(x, y); }, c.width, c.height)
                              : std::vector<int>();
  if (c.shape == Shape::large) {
    // Well inside the hole the fusion is that of the brackets that cover it.
    const TestImage& covering = references().get(c.width, c.height, c.brackets, c.bits, c.holder, false);
    std::tie(o.inHole, o.spread) = holeDifferences(out, reference, covering, inward, step);
  }
  if (!corv::test::findOnPath("enfuse").empty()) {
    const TestImage& enfuseReference = references().get(c.width, c.height, c.brackets, c.bits, without, true);
    const TestImage enfused = fuse(f, inputs, "enfuse.tif", true);
    // The gap changes our fusion as it changes enfuse's: the mean difference
    // of the two changes, near the shape.
    double sum = 0;
    long count = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int d = distance[static_cast<std::size_t>(y) * c.width + x];
        if (pixelDifference(enfused, enfuseReference, x, y) >= 3) o.enfuseReach = std::max(o.enfuseReach, d);
        if (d > 48) continue;
        for (int ch = 0; ch < 3; ++ch, ++count) {
          const double ours = (double(out.at(x, y, ch)) - reference.at(x, y, ch)) / step;
          const double theirs = (double(enfused.at(x, y, ch)) - enfuseReference.at(x, y, ch)) / step;
          sum += std::abs(ours - theirs);
        }
      }
    o.enfuseExcess = count ? sum / count : 0;
    if (c.shape == Shape::large) {
      const TestImage& covering = references().get(c.width, c.height, c.brackets, c.bits, c.holder, true);
      const auto [in, spread] = holeDifferences(enfused, enfuseReference, covering, inward, step);
      o.enfuseInHole = spread > 0 ? in / spread : 0;
    }
  }
  return o;
}

std::string describe(const Case& c) {
  return std::string(shapeName(c.shape)) + " at " + std::to_string(c.x) + "," + std::to_string(c.y) + " of " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + ", bracket " + std::to_string(c.holder + 1) +
         " of " + std::to_string(c.brackets) + ", " + std::to_string(c.bits) + " bits";
}

void check(const Case& c) {
  SCOPED_TRACE(describe(c));
  const Outcome o = runCase(c);
  std::printf("%s: reach %d (enfuse %d), %d pixels beyond %d off (worst %.1f), from enfuse's change %.2f",
              describe(c).c_str(), o.reach, o.enfuseReach, o.offAway, neighbourhood(c.shape), o.worstAway,
              o.enfuseExcess);
  if (o.inHole >= 0)
    std::printf(", in the hole %.2f (whole brackets %.2f; enfuse's share %.2f)", o.inHole, o.spread, o.enfuseInHole);
  std::printf("\n");
  // Beyond its neighbourhood a gap changes nothing a viewer could see.
  EXPECT_EQ(o.offAway, 0) << "worst " << o.worstAway << ", reach " << o.reach;
  // It changes the fusion as it changes enfuse's.
  if (o.enfuseExcess >= 0) {
    EXPECT_LT(o.enfuseExcess, enfuseLimit(c.shape));
  }
  // A large hole is fused from the brackets that cover it, as far as the
  // smooth change-over from its border leaves it (as far as enfuse's).
  if (o.inHole >= 0) {
    EXPECT_LT(o.inHole, (o.enfuseInHole >= 0 ? o.enfuseInHole + 0.1 : 0.75) * o.spread + 0.5);
  }
}

// The cases seen in use: three brackets -2/0/+2 EV of 320 x 240, 8 bits, the
// middle one with the gap.
std::vector<Case> namedCases() {
  auto named = [](Shape s, int x, int y) { return Case{s, 320, 240, x, y, 3, 8, 1}; };
  return {named(Shape::pixel, 160, 96),  named(Shape::pixel, 161, 97),  named(Shape::column, 160, 0),
          named(Shape::column, 161, 0),  named(Shape::pepper, 0, 0),    named(Shape::pepper, 1, 1),
          named(Shape::oneColumn, 160, 0)};
}

// The generated table: every shape at every alignment 0 to 63 in x and in y
// (the place relative to the grid of every level), with 2, 3 or 5 brackets,
// 8 or 16 bits, any bracket holding the gap.
constexpr int kShards = 4;
std::vector<Case> generatedCases(int shard) {
  std::mt19937 rng(9501);
  const Shape shapes[] = {Shape::pixel, Shape::column, Shape::row, Shape::pepper, Shape::strip, Shape::large,
                          Shape::oneColumn};
  std::vector<int> xs(128), ys(128);
  for (int i = 0; i < 128; ++i) xs[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)] = i % 64;
  std::shuffle(xs.begin(), xs.end(), rng);
  std::shuffle(ys.begin(), ys.end(), rng);
  std::vector<Case> cases;
  for (int i = 0; i < 128; ++i) {
    Case c;
    c.shape = shapes[i % 7];
    c.width = 192;
    c.height = 144;
    c.brackets = std::array<int, 3>{2, 3, 5}[rng() % 3];
    c.bits = rng() % 2 ? 16 : 8;
    c.holder = static_cast<int>(rng() % static_cast<unsigned>(c.brackets));
    const int ax = xs[static_cast<std::size_t>(i)], ay = ys[static_cast<std::size_t>(i)];
    // Offsets of 64 keep every alignment a whole pyramid's grid apart.
    c.x = (c.shape == Shape::large ? 0 : 64) + ax;
    c.y = (c.shape == Shape::large ? 0 : 32) + ay;
    if (c.shape == Shape::large) c.y = std::min(c.y, c.height - 61);
    if (i % kShards == shard) cases.push_back(c);
  }
  return cases;
}

TEST(MeldaraExtent, NamedCases) {
  for (const Case& c : namedCases()) check(c);
}

class MeldaraExtentTable : public ::testing::TestWithParam<int> {};

TEST_P(MeldaraExtentTable, GapsOfEveryShapeAtEveryAlignment) {
  for (const Case& c : generatedCases(GetParam())) check(c);
}

INSTANTIATE_TEST_SUITE_P(Shards, MeldaraExtentTable, ::testing::Range(0, kShards));

// ---- A moving edge ------------------------------------------------------------

struct EdgeSweep {
  int brackets, bits, holder;
  bool vertical;  // the edge is a column (else a row)
};

void PrintTo(const EdgeSweep& e, std::ostream* os) {
  *os << "bracket " << e.holder + 1 << " of " << e.brackets << ", " << e.bits << " bits, "
      << (e.vertical ? "column" : "row");
}

class MeldaraMovingEdge : public ::testing::TestWithParam<EdgeSweep> {};

// One bracket ends at an edge that moves a pixel at a time across every
// alignment 0 to 63 relative to the levels' grids: the fusion moves with it
// in even steps, each felt only near the edge.
TEST_P(MeldaraMovingEdge, TheFusionMovesEvenlyWithTheEdge) {
  const EdgeSweep e = GetParam();
  constexpr int kWidth = 192, kHeight = 144;
  Folder f;
  std::vector<std::string> inputs;
  for (int i = 0; i < e.brackets; ++i) {
    inputs.push_back("b" + std::to_string(i) + ".tif");
    if (i != e.holder)
      writeTiff(f.path(inputs.back()), bracket(kWidth, kHeight, stopsOf(i, e.brackets), e.bits, [](int, int) { return true; }));
  }
  const int first = e.vertical ? 64 : 40;
  std::vector<TestImage> outputs;
  for (int edge = first; edge <= first + 64; ++edge) {
    writeTiff(f.path(inputs[static_cast<std::size_t>(e.holder)]),
              bracket(kWidth, kHeight, stopsOf(e.holder, e.brackets), e.bits,
                      [&](int x, int y) { return (e.vertical ? x : y) < edge; }));
    outputs.push_back(fuse(f, inputs, "out.tif", false));
  }
  // Each step's mean change, and its largest change of a pixel beyond 8 and
  // beyond 24 pixels from the edge.
  std::vector<double> means, near, far;
  for (std::size_t k = 1; k < outputs.size(); ++k) {
    const int edge = first + static_cast<int>(k);
    double sum = 0, worstNear = 0, worstFar = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const double d = pixelDifference(outputs[k], outputs[k - 1], x, y);
        const int distance = std::abs((e.vertical ? x : y) - edge);
        sum += d;
        if (distance > 8) worstNear = std::max(worstNear, d);
        if (distance > 24) worstFar = std::max(worstFar, d);
      }
    means.push_back(sum / (kWidth * kHeight));
    near.push_back(worstNear);
    far.push_back(worstFar);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double meanMedian = median(means), nearMedian = median(near);
  for (std::size_t k = 0; k < means.size(); ++k) {
    SCOPED_TRACE("edge at " + std::to_string(first + static_cast<int>(k) + 1));
    // No step larger than the others where the edge meets a level's grid.
    EXPECT_LT(means[k], 2 * meanMedian + 0.01);
    EXPECT_LT(near[k], 2 * nearMedian + 1.0);
    // A step of the edge is not felt far from it.
    EXPECT_LT(far[k], 3.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sweeps, MeldaraMovingEdge,
                         ::testing::Values(EdgeSweep{3, 8, 1, true}, EdgeSweep{2, 16, 0, false},
                                           EdgeSweep{5, 8, 3, false}),
                         [](const ::testing::TestParamInfo<EdgeSweep>& info) {
                           const EdgeSweep& e = info.param;
                           return "Bracket" + std::to_string(e.holder + 1) + "Of" + std::to_string(e.brackets) + "_" +
                                  std::to_string(e.bits) + "Bits_" + (e.vertical ? "Column" : "Row");
                         });

// ---- Brackets of equal extent -------------------------------------------------

// Brackets that all cover the whole picture fuse alike whether they carry no
// alpha, a full one, or (16 bits) any alpha that is not 0: where every
// bracket covers a place whole, nothing about coverage enters the fusion.
TEST(MeldaraExtent, WholeBracketsFuseAlikeWithAnyAlpha) {
  std::mt19937 rng(9502);
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"-p", "1", "--wMode", "0", "--wExposure", "1", "--wContrast", "0", "--wSaturation", "0"},
      {"-c", "--wSaturation2", "0.3"},
      {"-p", "1", "--wMode", "1", "--wContrast", "1", "--wExposure", "0", "--wSaturation", "0"},
      {"--wMode2", "2", "-u", "2"},
      {"-c", "-nb", "-nl", "0.2", "-nc", "0.1", "-nv", "2"},
  };
  for (int k = 0; k < 12; ++k) {
    const int width = 40 + static_cast<int>(rng() % 161), height = 30 + static_cast<int>(rng() % 121);
    const int count = 2 + static_cast<int>(rng() % 4);
    const int bits = rng() % 2 ? 16 : 8;
    const std::vector<std::string>& options = optionSets[static_cast<std::size_t>(k) % optionSets.size()];
    std::vector<double> stops;
    for (int i = 0; i < count; ++i) stops.push_back(std::round((rng() % 9 - 4.0) / 2.0 * 10) / 10);
    std::string label = std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(bits) + " bits,";
    for (double v : stops) label += " " + std::to_string(v).substr(0, 4);
    for (const std::string& o : options) label += " " + o;
    SCOPED_TRACE(label);
    Folder f;
    std::vector<TestImage> results;
    // No alpha, a full alpha, and (16 bits) alpha values that are not 0.
    for (int variant = 0; variant < (bits == 16 ? 3 : 2); ++variant) {
      std::vector<std::string> args = options;
      const std::string out = "out" + std::to_string(variant) + ".tif";
      args.insert(args.end(), {"-o", out});
      for (int i = 0; i < count; ++i) {
        const TestImage whole = bracket(width, height, stops[static_cast<std::size_t>(i)], bits, [](int, int) { return true; });
        TestImage im = makeImage(width, height, variant == 0 ? 3 : 4, bits, [&](int x, int y, int c) -> std::uint16_t {
          if (c < 3) return whole.at(x, y, c);
          return variant == 1 ? (bits == 8 ? 255 : 65535) : static_cast<std::uint16_t>(1 + (x * 977 + y * 131) % 65535);
        });
        const std::string name = "v" + std::to_string(variant) + "_" + std::to_string(i) + ".tif";
        writeTiff(f.path(name), im);
        args.push_back(name);
      }
      const RunResult r = f.run(corv::test::programPath("Meldara"), args);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      results.push_back(readTiff(f.path(out)));
    }
    for (std::size_t v = 1; v < results.size(); ++v) {
      EXPECT_EQ(results[v].width, results[0].width);
      EXPECT_TRUE(results[v].values == results[0].values) << "variant " << v;
    }
  }
}

// ---- Grouping --------------------------------------------------------------

enum class Side { left, right, top, bottom };
const char* sideName(Side s) {
  switch (s) {
    case Side::left: return "left";
    case Side::right: return "right";
    case Side::top: return "top";
    default: return "bottom";
  }
}

struct Area {
  int x, y, width, height;
  bool inside(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// A scene in two zones along one axis: the 40 % at `side` and the rest, one
// of them bright and the other dark (at 0 EV), with fine texture. A focus
// stack's frames show the texture sharp in one half (along the same axis)
// and faint in the other.
struct GroupScene {
  static constexpr int kW = 160, kH = 120;
  Side side;
  bool brightCut;  // the 40 % at the side is the bright zone
  // Distance along the axis from the side, 0 .. 1.
  double along(int x, int y) const {
    switch (side) {
      case Side::left: return (x + 0.5) / kW;
      case Side::right: return 1.0 - (x + 0.5) / kW;
      case Side::top: return (y + 0.5) / kH;
      default: return 1.0 - (y + 0.5) / kH;
    }
  }
  // sharpHalf: 0 the half at the side, 1 the other, -1 sharp everywhere.
  double radiance(int x, int y, int c, int sharpHalf) const {
    const double t = along(x, y);
    const double beyond = 1.0 / (1.0 + std::exp(-(t - 0.4) * 60.0));  // 0 in the 40 %, 1 beyond it
    // Dark zones as dark as make a frame measured on its own area alone meet
    // the neighbouring exposure measured on the whole picture.
    const double bright = 0.65, dark = brightCut ? 0.076 : 0.04;
    const double base = brightCut ? bright + (dark - bright) * beyond : dark + (bright - dark) * beyond;
    const bool sharp = sharpHalf < 0 || (sharpHalf == 0) == (t < 0.5);
    return base * (1.0 + (sharp ? 0.3 : 0.03) * std::sin(x * 1.3 + c) * std::cos(y * 1.1));
  }
  // What a frame narrower on that side keeps: all but the 40 % at the side.
  Area kept() const {
    const int cw = kW * 2 / 5, ch = kH * 2 / 5;
    switch (side) {
      case Side::left: return {cw, 0, kW - cw, kH};
      case Side::right: return {0, 0, kW - cw, kH};
      case Side::top: return {0, ch, kW, kH - ch};
      default: return {0, 0, kW, kH - ch};
    }
  }
  // A frame of the area at an exposure, 16 bits, placed by its position tags.
  TestImage frame(const Area& a, double stops, int sharpHalf) const {
    TestImage im = makeImage(a.width, a.height, 3, 16, [&](int x, int y, int c) -> std::uint16_t {
      const double v = std::min(1.0, radiance(x + a.x, y + a.y, c, sharpHalf) * std::pow(2.0, stops));
      return static_cast<std::uint16_t>(std::lround(std::pow(v, 1 / 2.2) * 65535));
    });
    im.position = std::make_pair(a.x, a.y);
    return im;
  }
};

// The lines that tell how the frames were grouped.
std::string groupingLines(const std::string& out) {
  std::string lines;
  std::size_t at = 0;
  while ((at = out.find("Iteration ", at)) != std::string::npos) {
    const std::size_t end = out.find('\n', at);
    lines += out.substr(at, end - at) + "\n";
    at = end;
  }
  return lines;
}

struct Grouped {
  std::string lines;
  TestImage image;
};

// Fuses the frames with the default settings (two iterations).
Grouped fuseDefault(const GroupScene& scene, const std::vector<double>& stops, const std::vector<int>& sharpHalves,
                    int narrower) {
  Folder f;
  std::vector<std::string> args = {"-o", "out.tif"};
  const Area whole{0, 0, GroupScene::kW, GroupScene::kH};
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const std::string name = "frame" + std::to_string(i) + ".tif";
    const Area area = static_cast<int>(i) == narrower ? scene.kept() : whole;
    writeTiff(f.path(name), scene.frame(area, stops[i], sharpHalves[i]));
    args.push_back(name);
  }
  const RunResult r = f.run(corv::test::programPath("Meldara"), args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return {groupingLines(r.out), readTiff(f.path("out.tif"))};
}

// Frames of one scene, one of them narrower than the others on one side
// (where the scene is brighter, or darker, than elsewhere), are grouped as
// the same frames whole are: a focus stack of one exposure fuses as a focus
// stack, and brackets of different exposures are not taken for one.
TEST(MeldaraExtent, GroupsFramesByThePlacesTheyShare) {
  struct Set {
    const char* name;
    std::vector<double> stops;
    std::vector<int> sharpHalves;
    // How far the fusion may lie from that of the whole frames where all
    // show the scene (share of full scale): a focus stack fuses there as if
    // whole; brackets also take over the smooth change-over at the edge.
    double within;
  };
  const std::vector<Set> sets = {{"a focus stack of two frames", {0.0, 0.0}, {0, 1}, 0.004},
                                 {"brackets -2/0/+2 EV", {-2.0, 0.0, 2.0}, {-1, -1, -1}, 0.02}};
  for (const Set& set : sets)
    for (const Side side : {Side::left, Side::right, Side::top, Side::bottom})
      for (const bool brightCut : {true, false}) {
        const GroupScene scene{side, brightCut};
        const Grouped whole = fuseDefault(scene, set.stops, set.sharpHalves, -1);
        for (int narrower = 0; narrower < static_cast<int>(set.stops.size()); ++narrower) {
          SCOPED_TRACE(std::string(set.name) + ", frame " + std::to_string(narrower + 1) + " narrower on the " +
                       sideName(side) + " where the scene is " + (brightCut ? "bright" : "dark"));
          const Grouped got = fuseDefault(scene, set.stops, set.sharpHalves, narrower);
          EXPECT_EQ(got.lines, whole.lines);
          // Where every frame shows the scene, the fusion is the one of the
          // whole frames.
          const Area kept = scene.kept();
          const double full = 65535.0;
          double sum = 0;
          long count = 0;
          for (int y = 0; y < GroupScene::kH; ++y)
            for (int x = 0; x < GroupScene::kW; ++x)
              if (kept.inside(x, y))
                for (int c = 0; c < 3; ++c, ++count)
                  sum += std::abs(double(got.image.at(x, y, c)) - whole.image.at(x, y, c)) / full;
          EXPECT_LT(sum / count, set.within);
        }
      }
}

// ---- Every combination mode, with grouping and without ------------------------

// A way of combining and its weights, as Meldara's options (for both
// iterations) and enfuse's of the same weights.
struct Weighting {
  const char* name;
  std::vector<std::string> meldara, enfuse;
};

const std::vector<Weighting>& weightings() {
  static const std::vector<Weighting> table = {
      {"Average",
       {"--wMode", "0", "--wExposure", "1", "--wContrast", "0", "--wSaturation", "0"},
       {"--exposure-weight=1", "--saturation-weight=0", "--contrast-weight=0"}},
      {"Maximum",
       {"--wMode", "1", "--wExposure", "0", "--wContrast", "1", "--wSaturation", "0"},
       {"--exposure-weight=0", "--saturation-weight=0", "--contrast-weight=1"}},
      {"Hybrid",
       {"--wMode", "2", "--wExposure", "0.5", "--wContrast", "0.5", "--wSaturation", "0", "-u", "1"},
       {"--exposure-weight=0.5", "--saturation-weight=0", "--contrast-weight=0.5"}},
  };
  return table;
}

enum class Gap { checker, pepper, hole, blob, extent };
const char* gapName(Gap g) {
  switch (g) {
    case Gap::checker: return "a patch of 2x2 checker holes";
    case Gap::pepper: return "a patch of pepper holes";
    case Gap::hole: return "a hole";
    case Gap::blob: return "holes of random rectangles";
    default: return "a frame covering part of the picture";
  }
}

struct ModeCase {
  int weighting;  // index into weightings()
  bool grouping;  // -p 2 with frames of one exposure (a focus stack each), or -p 1 with brackets
  int frames;     // 2 .. 9
  int bits;
  int holder;
  Gap gap;
  Area area;      // where the gap lies (the covered part for an extent)
  unsigned seed;  // of the pepper and the blob
};

constexpr int kModeWidth = 192, kModeHeight = 144;

// The frames of a case: with grouping, pairs of one exposure focused on the
// left and on the right half (the last one alone when the count is odd);
// without, brackets from -2 to +2 EV in focus everywhere.
double frameStops(const ModeCase& c, int i) {
  if (!c.grouping) return stopsOf(i, c.frames);
  const int exposures = (c.frames + 1) / 2;
  return stopsOf(i / 2, exposures);
}
int frameFocus(const ModeCase& c, int i) { return c.grouping ? i % 2 : -1; }

TestImage modeFrame(const ModeCase& c, int i, const Mask& has) {
  const double stops = frameStops(c, i);
  const int focus = frameFocus(c, i);
  const int maxValue = c.bits == 8 ? 255 : 65535;
  return makeImage(kModeWidth, kModeHeight, 4, c.bits, [=](int x, int y, int ch) -> std::uint16_t {
    if (ch == 3) return has(x, y) ? maxValue : 0;
    const bool sharp = focus < 0 || (x < kModeWidth / 2) == (focus == 0);
    const double v = std::min(1.0, radiance(x, y, ch, sharp ? 0.12 : 0.015) * std::pow(2.0, stops));
    return static_cast<std::uint16_t>(std::lround(std::pow(v, 1 / 2.2) * maxValue));
  });
}

// The pixels the holder lacks.
Mask gapMask(const ModeCase& c) {
  const Area a = c.area;
  const unsigned seed = c.seed;
  auto hash = [seed](int x, int y) {
    unsigned h = seed ^ (static_cast<unsigned>(x) * 73856093u) ^ (static_cast<unsigned>(y) * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
  };
  switch (c.gap) {
    case Gap::checker: return [a](int x, int y) { return a.inside(x, y) && ((x / 2 + y / 2) % 2 == 0); };
    case Gap::pepper: return [a, hash](int x, int y) { return a.inside(x, y) && hash(x, y) % 100 < 20; };
    case Gap::hole: return [a](int x, int y) { return a.inside(x, y); };
    case Gap::blob: {
      std::mt19937 rng(seed);
      std::vector<Area> parts;
      for (int k = 0; k < 3; ++k) {
        const int w = 3 + static_cast<int>(rng() % 20), h = 3 + static_cast<int>(rng() % 20);
        parts.push_back({a.x + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, a.width - w))),
                         a.y + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, a.height - h))), w, h});
      }
      return [parts](int x, int y) {
        for (const Area& p : parts)
          if (p.inside(x, y)) return true;
        return false;
      };
    }
    default: return [a](int x, int y) { return !a.inside(x, y); };
  }
}

std::string describe(const ModeCase& c) {
  char text[256];
  std::snprintf(text, sizeof text, "%s, %s, %d frames, %d bits, frame %d with %s at %d,%d %dx%d (seed %u)",
                weightings()[static_cast<std::size_t>(c.weighting)].name, c.grouping ? "grouping" : "no grouping",
                c.frames, c.bits, c.holder + 1, gapName(c.gap), c.area.x, c.area.y, c.area.width, c.area.height,
                c.seed);
  return text;
}

// The gap's effect on a fusion, against the fusion of the same frames whole,
// as a blotch: the change averaged over 9 x 9 pixels (Maximum mode picks one
// frame per pixel, and a place where two frames weigh alike may pick the
// other one anywhere; a blotch is a change of the place as a whole).
struct Effect {
  int reach = -1;       // farthest place changed by a step or more, from the gap's area
  double beyond = 0;    // the largest change beyond the area (8-bit steps)
  double within = 0;    // the mean change within the area
};

struct ModeOutcome {
  Effect ours, enfuse;
};

Effect effect(const TestImage& got, const TestImage& whole, const std::vector<int>& distance) {
  constexpr int kRadius = 4;
  const int w = kModeWidth, h = kModeHeight;
  std::vector<double> d(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d[static_cast<std::size_t>(y) * w + x] = pixelDifference(got, whole, x, y);
  Effect e;
  e.reach = 0;
  double sum = 0;
  long count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double local = 0;
      int n = 0;
      for (int v = std::max(0, y - kRadius); v <= std::min(h - 1, y + kRadius); ++v)
        for (int u = std::max(0, x - kRadius); u <= std::min(w - 1, x + kRadius); ++u, ++n)
          local += d[static_cast<std::size_t>(v) * w + u];
      local /= n;
      const int from = distance[static_cast<std::size_t>(y) * w + x];
      if (local >= 1.0) e.reach = std::max(e.reach, from);
      if (from > 0) {
        e.beyond = std::max(e.beyond, local);
      } else {
        sum += d[static_cast<std::size_t>(y) * w + x];
        ++count;
      }
    }
  e.within = count ? sum / count : 0;
  return e;
}

ModeOutcome runModeCase(const ModeCase& c) {
  Folder f;
  const Weighting& w = weightings()[static_cast<std::size_t>(c.weighting)];
  std::vector<std::string> meldara = {"-p", c.grouping ? "2" : "1"};
  meldara.insert(meldara.end(), w.meldara.begin(), w.meldara.end());
  const Mask gap = gapMask(c);
  std::vector<std::string> inputs, wholeInputs;
  for (int i = 0; i < c.frames; ++i) {
    inputs.push_back("f" + std::to_string(i) + ".tif");
    wholeInputs.push_back("w" + std::to_string(i) + ".tif");
    writeTiff(f.path(wholeInputs.back()), modeFrame(c, i, [](int, int) { return true; }));
    if (i == c.holder) writeTiff(f.path(inputs.back()), modeFrame(c, i, [gap](int x, int y) { return !gap(x, y); }));
    else fs::copy_file(f.path(wholeInputs.back()), f.path(inputs.back()));
  }
  ModeOutcome o;
  std::string console;
  const TestImage out = fuse(f, inputs, "out.tif", false, &meldara, &console);
  const TestImage whole = fuse(f, wholeInputs, "whole.tif", false, &meldara);
  // The focus stacks are fused as groups first.
  if (c.grouping) {
    EXPECT_NE(console.find(" groups\n"), std::string::npos) << console;
  }
  EXPECT_EQ(out.width, kModeWidth);
  EXPECT_EQ(whole.width, kModeWidth);
  if (out.width != kModeWidth || whole.width != kModeWidth) return o;
  // Distances from the gap's area: the patch, the hole, the part a frame
  // does not cover.
  const Area a = c.area;
  const bool extent = c.gap == Gap::extent;
  const std::vector<int> distance =
      distanceTo([a, extent](int x, int y) { return a.inside(x, y) != extent; }, kModeWidth, kModeHeight);
  o.ours = effect(out, whole, distance);
  if (!corv::test::findOnPath("enfuse").empty()) {
    const TestImage enfused = fuse(f, inputs, "enfuse.tif", true, &w.enfuse);
    const TestImage enfuseWhole = fuse(f, wholeInputs, "enfuse_whole.tif", true, &w.enfuse);
    if (enfused.width == kModeWidth && enfuseWhole.width == kModeWidth) o.enfuse = effect(enfused, enfuseWhole, distance);
  }
  return o;
}

void checkMode(const ModeCase& c) {
  SCOPED_TRACE(describe(c));
  const ModeOutcome o = runModeCase(c);
  std::printf("%s: reach %d, beyond %.1f, within %.2f (enfuse %d, %.1f, %.2f)\n", describe(c).c_str(), o.ours.reach,
              o.ours.beyond, o.ours.within, o.enfuse.reach, o.enfuse.beyond, o.enfuse.within);
  // Beyond the gap the fusion changes no more than enfuse's with the same
  // weights (by half, or 4.5 steps). Without enfuse, only a gap inside the
  // picture is judged: a frame that ends changes the fusion over a wide
  // change-over in every program.
  if (o.enfuse.reach >= 0) {
    EXPECT_LE(o.ours.beyond, std::max(4.5, 1.5 * o.enfuse.beyond)) << "enfuse " << o.enfuse.beyond;
  } else if (c.gap != Gap::extent) {
    EXPECT_LE(o.ours.beyond, 10.0);
  }
}

std::vector<ModeCase> modeCases(int shard, int shards) {
  std::mt19937 rng(10403);
  std::vector<ModeCase> cases;
  const Gap gaps[] = {Gap::checker, Gap::pepper, Gap::hole, Gap::blob, Gap::extent};
  for (int k = 0; k < 60; ++k) {
    ModeCase c;
    c.weighting = k % 3;
    c.grouping = (k / 3) % 2 == 1;
    c.frames = 2 + static_cast<int>(rng() % 8);
    c.bits = rng() % 2 ? 16 : 8;
    c.holder = static_cast<int>(rng() % static_cast<unsigned>(c.frames));
    c.gap = gaps[(k / 6) % 5];
    c.seed = static_cast<unsigned>(rng());
    if (c.gap == Gap::extent) {
      const int w = 96 + static_cast<int>(rng() % 64), h = 72 + static_cast<int>(rng() % 48);
      c.area = {static_cast<int>(rng() % static_cast<unsigned>(kModeWidth - w + 1)),
                static_cast<int>(rng() % static_cast<unsigned>(kModeHeight - h + 1)), w, h};
    } else {
      const int w = 16 + static_cast<int>(rng() % 49), h = 16 + static_cast<int>(rng() % 49);
      c.area = {24 + static_cast<int>(rng() % static_cast<unsigned>(kModeWidth - 48 - w)),
                24 + static_cast<int>(rng() % static_cast<unsigned>(kModeHeight - 48 - h)), w, h};
    }
    if (k % shards == shard) cases.push_back(c);
  }
  return cases;
}

// Seen in use: in Maximum mode (contrast weights alone) on brackets of -2, 0
// and +2 EV, a patch of 2 x 2 checker holes in the brightest or the middle
// bracket.
TEST(MeldaraModes, CheckerHolesInMaximumMode) {
  for (int holder : {2, 1})
    for (int size : {32, 48, 64}) checkMode(ModeCase{1, false, 3, 8, holder, Gap::checker, Area{72, 40, size, size}, 1});
}

constexpr int kModeShards = 4;
class MeldaraModeTable : public ::testing::TestWithParam<int> {};

// Gaps of random shape, place and size, and frames covering part of the
// picture, in any frame of 2 to 9, 8 or 16 bits, in every combination mode,
// as brackets and as focus stacks of one exposure each (grouped in a first
// iteration).
TEST_P(MeldaraModeTable, AGapChangesTheFusionNoFartherInAnyMode) {
  for (const ModeCase& c : modeCases(GetParam(), kModeShards)) checkMode(c);
}

INSTANTIATE_TEST_SUITE_P(Shards, MeldaraModeTable, ::testing::Range(0, kModeShards));

}  // namespace
}  // namespace corv::fusion
