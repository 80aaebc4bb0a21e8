// Grouping of brackets that do not all cover the same places, over a generated
// table: frames disjoint, empty, partly shared, strips on every side, 2 to 9
// frames of one scene at a few exposures. Frames of one exposure that share
// places (directly or through others of that exposure) are one group; frames
// of different exposures never are; an empty frame changes nothing. The
// fusion is the one of those groups, fused by hand group by group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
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

constexpr int kW = 160, kH = 120;

// The part of the picture a frame shows (empty: none); elsewhere its alpha is 0.
struct Area {
  int x = 0, y = 0, width = kW, height = kH;
  bool empty() const { return width <= 0 || height <= 0; }
  bool inside(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// Linear radiance: a smooth change of brightness across the picture (so a
// frame showing part of it, measured on that part alone, looks brighter or
// darker than it is), with fine texture.
using Radiance = std::function<double(int x, int y, int c)>;

struct Frame {
  double stops;
  Area area;
  std::string what;
};

// A frame at its exposure, gamma 2.2, RGBA.
TestImage frameImage(const Radiance& radiance, const Frame& f, int bits) {
  const int maxValue = bits == 8 ? 255 : 65535;
  return makeImage(kW, kH, 4, bits, [&](int x, int y, int c) -> std::uint16_t {
    if (c == 3) return f.area.inside(x, y) ? maxValue : 0;
    const double v = std::min(1.0, radiance(x, y, c) * std::pow(2.0, f.stops));
    return static_cast<std::uint16_t>(std::lround(std::pow(v, 1 / 2.2) * maxValue));
  });
}

struct Folder {
  TempDir dir;
  Folder() { fs::create_directories(dir / "tmp"); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = (dir / "tmp").string();
    o.env["NUMBER_OF_PROCESSORS"] = "2";
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, o);
  }
  TestImage fuse(const std::vector<std::string>& args) const {
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto at = std::find(args.begin(), args.end(), "-o");
    return readTiff(path(*(at + 1)));
  }
};

std::string frameName(std::size_t i) { return "f" + std::to_string(i) + ".tif"; }

// What a run with the default settings did.
struct Grouping {
  std::string lines;                 // the "Iteration ..." lines
  std::vector<int> groups;           // each frame's group, 0 for none
  int levels = 0;
  TestImage image;
};

Grouping fuseDefault(const Folder& f, std::size_t count) {
  std::vector<std::string> args = {"-v", "-v", "-o", "out.tif"};
  for (std::size_t i = 0; i < count; ++i) args.push_back(frameName(i));
  const RunResult r = f.run(args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  Grouping g;
  g.groups.assign(count, 0);
  std::istringstream in(r.out);
  bool listed = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Levels: ", 0) == 0) g.levels = std::stoi(line.substr(8));
    if (line.rfind("Iteration ", 0) == 0) {
      g.lines += line + "\n";
      listed = line.find(" groups") != std::string::npos;
      continue;
    }
    // After the first iteration's line, the list with each entry's group.
    if (!listed || line.rfind("  f", 0) != 0) continue;
    const std::size_t i = static_cast<std::size_t>(std::stoi(line.substr(3)));
    const std::size_t at = line.find(", group ");
    if (i < count && at != std::string::npos) g.groups[i] = std::stoi(line.substr(at + 8));
  }
  if (r.exitCode == 0) g.image = readTiff(f.path("out.tif"));
  return g;
}

// The groups as sets of frames (the numbering aside).
std::set<std::set<int>> partition(const std::vector<int>& groups) {
  std::map<int, std::set<int>> byNumber;
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i] != 0) byNumber[groups[i]].insert(static_cast<int>(i));
  std::set<std::set<int>> result;
  for (auto& [number, members] : byNumber) result.insert(members);
  return result;
}

std::string show(const std::set<std::set<int>>& p) {
  std::string s = "{";
  for (const auto& g : p) {
    s += " {";
    for (int i : g) s += " " + std::to_string(i + 1);
    s += " }";
  }
  return s + " }";
}

// The fusion of the frames grouped as `groups` (numbered as the run numbered
// them), made by hand: each group fused alone with the first iteration's
// settings, then the group results and the ungrouped frames with the second's.
TestImage fuseByHand(const Folder& f, const std::vector<int>& groups, int levels) {
  const std::string l = std::to_string(levels);
  std::vector<std::string> last = {"-p", "1", "-l", l, "-o", "byhand.tif"};
  const int count = groups.empty() ? 0 : *std::max_element(groups.begin(), groups.end());
  for (int g = 1; g <= count; ++g) {
    const std::string result = "group" + std::to_string(g) + ".tif";
    std::vector<std::string> args = {"-p", "1", "--wMode", "1", "--wExposure", "0", "--wContrast", "1",
                                     "--wSaturation", "0", "-l", l, "-o", result};
    for (std::size_t i = 0; i < groups.size(); ++i)
      if (groups[i] == g) args.push_back(frameName(i));
    f.fuse(args);
    last.push_back(result);
  }
  // One group of every frame is the result itself.
  if (count == 1 && std::count(groups.begin(), groups.end(), 0) == 0) return readTiff(f.path("group1.tif"));
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i] == 0) last.push_back(frameName(i));
  return f.fuse(last);
}

// ---- The generated table ------------------------------------------------------

struct GroupCase {
  int bits;
  double direction;  // of the scene's change of brightness, radians
  std::vector<Frame> frames;
};

Radiance sceneOf(double direction) {
  const double dx = std::cos(direction), dy = std::sin(direction);
  return [=](int x, int y, int c) {
    // Across the picture from -1 to 1 along the direction: 3 stops.
    const double t = std::clamp(((x + 0.5) / kW - 0.5) * 2 * dx + ((y + 0.5) / kH - 0.5) * 2 * dy, -1.0, 1.0);
    return 0.07 * std::pow(2.0, 1.5 * t) * (1.0 + 0.15 * std::sin(x * 0.9 + c) * std::cos(y * 0.7));
  };
}

// Areas of the kinds a frame can have: the whole picture, none, a strip along
// one side, a rectangle anywhere.
Area randomArea(std::mt19937& rng, std::string& what) {
  auto uniform = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  const unsigned kind = rng() % 10;
  if (kind < 3) {
    what = "whole";
    return Area{};
  }
  if (kind == 3) {
    what = "empty";
    return Area{0, 0, 0, 0};
  }
  if (kind < 7) {
    const int side = uniform(0, 3);
    const double share = uniform(15, 60) / 100.0;
    const int w = static_cast<int>(kW * share), h = static_cast<int>(kH * share);
    static const char* names[] = {"left", "right", "top", "bottom"};
    what = std::string(names[side]) + " " + std::to_string(static_cast<int>(share * 100)) + "%";
    switch (side) {
      case 0: return Area{0, 0, w, kH};
      case 1: return Area{kW - w, 0, w, kH};
      case 2: return Area{0, 0, kW, h};
      default: return Area{0, kH - h, kW, h};
    }
  }
  const int w = uniform(24, kW - 24), h = uniform(24, kH - 24);
  const Area a{uniform(0, kW - w), uniform(0, kH - h), w, h};
  what = "rect " + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
         std::to_string(a.y);
  return a;
}

// Two areas share places (by 8 pixels or more both ways), or lie apart (by
// 24 pixels or more, so that no place of the level exposures are measured at
// holds both); -1 for what lies between.
int shares(const Area& a, const Area& b) {
  if (a.empty() || b.empty()) return 0;
  const int ox = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int oy = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (ox >= 8 && oy >= 8) return 1;
  if (ox <= -24 || oy <= -24) return 0;
  return -1;
}

// Exposures a stop or more apart (the threshold is a third of a stop), so
// frames of different exposures are told apart wherever they are compared.
GroupCase randomCase(std::mt19937& rng) {
  GroupCase c;
  c.bits = rng() % 2 ? 16 : 8;
  c.direction = (rng() % 360) * 3.14159265358979 / 180;
  const int count = 2 + static_cast<int>(rng() % 8);
  std::vector<double> levels = {-2.0, -1.0, 0.0, 1.0, 2.0};
  std::shuffle(levels.begin(), levels.end(), rng);
  levels.resize(1 + rng() % std::min<std::size_t>(4, static_cast<std::size_t>(count)));
  while (static_cast<int>(c.frames.size()) < count) {
    Frame f;
    f.stops = levels[rng() % levels.size()];
    f.area = randomArea(rng, f.what);
    bool clear = true;
    for (const Frame& other : c.frames) clear = clear && shares(f.area, other.area) >= 0;
    if (clear) c.frames.push_back(f);
  }
  return c;
}

// The groups the frames should form: frames of one exposure joined by shared
// places, one group per such set of two or more.
std::set<std::set<int>> truth(const GroupCase& c) {
  const int n = static_cast<int>(c.frames.size());
  std::vector<int> component(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) component[static_cast<std::size_t>(i)] = i;
  std::function<int(int)> root = [&](int i) {
    return component[static_cast<std::size_t>(i)] == i ? i : root(component[static_cast<std::size_t>(i)]);
  };
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (c.frames[static_cast<std::size_t>(i)].stops == c.frames[static_cast<std::size_t>(j)].stops &&
          shares(c.frames[static_cast<std::size_t>(i)].area, c.frames[static_cast<std::size_t>(j)].area) == 1)
        component[static_cast<std::size_t>(root(j))] = root(i);
  std::map<int, std::set<int>> sets;
  for (int i = 0; i < n; ++i) sets[root(i)].insert(i);
  std::set<std::set<int>> result;
  for (auto& [r, members] : sets)
    if (members.size() >= 2) result.insert(members);
  return result;
}

std::string describe(const GroupCase& c) {
  std::string s = std::to_string(c.bits) + " bits, brighter towards " +
                  std::to_string(static_cast<int>(std::lround(c.direction * 180 / 3.14159265358979))) + " degrees:";
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    char stops[16];
    std::snprintf(stops, sizeof stops, "%+.0f", c.frames[i].stops);
    s += " " + std::to_string(i + 1) + ") " + stops + " EV " + c.frames[i].what + ";";
  }
  return s;
}

void checkCase(const GroupCase& c) {
  SCOPED_TRACE(describe(c));
  Folder f;
  const Radiance scene = sceneOf(c.direction);
  for (std::size_t i = 0; i < c.frames.size(); ++i)
    writeTiff(f.path(frameName(i)), frameImage(scene, c.frames[i], c.bits));
  const Grouping got = fuseDefault(f, c.frames.size());
  const std::set<std::set<int>> expected = truth(c), grouped = partition(got.groups);
  std::printf("%s -> %s\n", describe(c).c_str(), show(grouped).c_str());
  EXPECT_EQ(show(grouped), show(expected)) << got.lines;
  if (got.image.values.empty() || grouped != expected) return;
  // The fusion is the one of these groups.
  const TestImage byHand = fuseByHand(f, got.groups, got.levels);
  EXPECT_TRUE(got.image.values == byHand.values) << "the fusion differs from the groups' fusion by hand";
}

constexpr int kShards = 4, kCases = 64;

class MeldaraGroupingTable : public ::testing::TestWithParam<int> {};

TEST_P(MeldaraGroupingTable, FramesOfOneExposureThatSharePlacesAreOneGroup) {
  std::mt19937 rng(10401);
  for (int k = 0; k < kCases; ++k) {
    const GroupCase c = randomCase(rng);
    if (k % kShards == GetParam()) checkCase(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, MeldaraGroupingTable, ::testing::Range(0, kShards));

// ---- Four brackets, and a fifth that is empty or a bottom strip ----------------

// The top 60 % of the scene is darker than the rest by two stops: measured on
// its own area, a frame covering only the top looks as dark as one a stop
// and more below it that covers the whole picture.
double splitScene(int x, int y, int c) {
  const double below = 1.0 / (1.0 + std::exp(-(y - 0.6 * kH) / 2.0));
  const double base = 0.1 + (0.425 - 0.1) * below;
  return base * (1.0 + 0.15 * std::sin(x * 0.9 + c) * std::cos(y * 0.7));
}

// Frames at -2.5, +1.1, -1.3 (the top 60 % only) and +2.3 EV are four
// exposures; a fifth frame that shows nothing, or only a strip at the bottom
// (which the top frame does not reach), changes none of that.
TEST(MeldaraGrouping, AnEmptyOrBottomStripFrameChangesNoGroup) {
  const Area whole{}, top{0, 0, kW, kH * 6 / 10}, bottom{0, kH * 8 / 10, kW, kH - kH * 8 / 10};
  const std::vector<Frame> four = {{-2.5, whole, "whole"}, {1.1, whole, "whole"}, {-1.3, top, "top 60%"},
                                   {2.3, whole, "whole"}};
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    Folder f;
    for (std::size_t i = 0; i < four.size(); ++i)
      writeTiff(f.path(frameName(i)), frameImage(splitScene, four[i], bits));
    const Grouping alone = fuseDefault(f, four.size());
    ASSERT_EQ(alone.lines, "Iteration 1: No similar exposures found\nIteration 2: 4 images remain to be fused\n");
    for (const Frame& fifth : {Frame{0.0, Area{0, 0, 0, 0}, "empty"}, Frame{0.0, bottom, "bottom 20%"},
                               Frame{-2.5, bottom, "bottom 20% at -2.5 EV"}}) {
      SCOPED_TRACE("a fifth frame " + fifth.what);
      writeTiff(f.path(frameName(4)), frameImage(splitScene, fifth, bits));
      const Grouping five = fuseDefault(f, 5);
      const bool sameAsFirst = fifth.stops == -2.5;
      // A strip of the darkest exposure is one group with the darkest frame.
      EXPECT_EQ(five.lines, sameAsFirst ? "Iteration 1: 5 images remain to be fused in 1 groups\n"
                                          "Iteration 2: 4 images remain to be fused\n"
                                        : "Iteration 1: No similar exposures found\n"
                                          "Iteration 2: 5 images remain to be fused\n");
      EXPECT_EQ(show(partition(five.groups)), sameAsFirst ? "{ { 1 5 } }" : "{ }");
      if (five.image.values.empty()) continue;
      if (fifth.area.empty()) {
        // Nothing to fuse from it: the fusion of the four.
        EXPECT_TRUE(five.image.values == alone.image.values);
        continue;
      }
      EXPECT_TRUE(five.image.values == fuseByHand(f, five.groups, five.levels).values);
      // The strip changes the fusion near itself only: above it, by no more
      // than the smooth change-over of a level's neighbourhood.
      double sum = 0;
      long count = 0;
      const double step = bits == 8 ? 1.0 : 257.0;
      for (int y = 0; y < top.height; ++y)
        for (int x = 0; x < kW; ++x)
          for (int ch = 0; ch < 3; ++ch, ++count)
            sum += std::abs(double(five.image.at(x, y, ch)) - alone.image.at(x, y, ch)) / step;
      std::printf("%d bits, a fifth frame %s: mean difference from the four's fusion over the top 60 %%: %.2f\n",
                  bits, fifth.what.c_str(), sum / count);
      EXPECT_LT(sum / count, 1.0) << "mean difference over the top 60 %, in 8-bit steps";
    }
  }
}

}  // namespace
}  // namespace corv::fusion
