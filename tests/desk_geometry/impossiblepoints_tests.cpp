// The control points removed after an optimization as false matches: those
// between photographs whose frames cannot overlap where they are placed, and
// lone points far beyond all the others; and those that stay because the
// positions, not the points, may be what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

class ImpossiblePointsTest : public ::testing::Test, public test::DeskFixture {
 public:
  // A full turn of level photographs, count of them evenly apart, each pair
  // of neighbours tied by `perPair` points that fit to within a pixel.
  void turn(int count, float fov, int width, int height, int perPair = 5) {
    project = std::make_shared<cPTObject>();
    project->lens_FOV = fov;
    for (int k = 0; k < count; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = "img" + std::to_string(k) + ".jpg";
      f->width = width;
      f->height = height;
      f->lens_FOV = fov;
      f->yaw = static_cast<float>(std::remainder(360.0 * k / count, 360.0));
      project->addFileData(f);
    }
    for (int k = 0; k < count; ++k)
      for (int n = 0; n < perPair; ++n) add(k, (k + 1) % count, 0.2f + 0.15f * n);
  }

  // A point between images a and b (0-based) that lies `distance` pixels off.
  void add(int a, int b, float distance) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = "img" + std::to_string(a) + ".jpg";
    cp->image2 = "img" + std::to_string(b) + ".jpg";
    cp->x1 = 100 + static_cast<std::int32_t>(project->colControlPoints.count());
    cp->y1 = cp->x2 = cp->y2 = 200;
    cp->optimizerDistance = distance;
    project->colControlPoints.add(cp);
  }

  // The points of images a and b (0-based, neighbours) cut down to the given distances.
  void cutPair(int a, int b, const std::vector<float>& distances) {
    CPCollection kept;
    for (const auto& cp : project->colControlPoints)
      if (!(cp->Image1 == "img" + std::to_string(a) + ".jpg" && cp->image2 == "img" + std::to_string(b) + ".jpg"))
        kept.add(cp);
    project->colControlPoints = kept;
    for (const float d : distances) add(a, b, d);
  }

  // How many points each pair (0-based, lower first) holds.
  std::map<std::pair<int, int>, int> pairs() const {
    std::map<std::pair<int, int>, int> out;
    for (const auto& cp : project->colControlPoints) {
      const int a = std::stoi(cp->Image1.substr(3)), b = std::stoi(cp->image2.substr(3));
      ++out[{std::min(a, b), std::max(a, b)}];
    }
    return out;
  }

  std::shared_ptr<cPTObject> project;
};

TEST_F(ImpossiblePointsTest, FalseMatchesGoAndWhatMayBeTheLayoutsFaultStays) {
  struct Case {
    const char* name;
    std::function<void(ImpossiblePointsTest&)> spoil;
    std::map<std::pair<int, int>, int> removed;  // per pair
  };
  const Case cases[] = {
      // Fourteen portrait photographs round a full turn; images 8 and 10, 51
      // degrees apart, hold four points hundreds of pixels off.
      {"a handful between frames that cannot overlap",
       [](ImpossiblePointsTest& t) {
         for (const float d : {425.0f, 700.0f, 980.0f, 1353.0f}) t.add(7, 9, d);
       },
       {{{7, 9}, 4}}},
      // ... even when the optimizer found them close (its own fit of the
      // frames' neighbours leaves them nowhere to be).
      {"between frames that cannot overlap, whatever their distance",
       [](ImpossiblePointsTest& t) {
         t.add(2, 4, 3);
         t.add(2, 4, 0.5f);
       },
       {{{2, 4}, 2}}},
      {"a lone point far off in a sound pair",
       [](ImpossiblePointsTest& t) { t.add(3, 4, 250); },
       {{{3, 4}, 1}}},
      // A seam that does not close: most of the pair's points lie far off.
      {"a pair most of whose points lie far off",
       [](ImpossiblePointsTest& t) {
         for (const auto& cp : t.project->colControlPoints)
           if (cp->Image1 == "img5.jpg" && cp->image2 == "img6.jpg" && cp->optimizerDistance > 0.4f)
             cp->optimizerDistance = 300;
       },
       {}},
      // Far points everywhere: the positions are wrong, not a few points.
      {"far points in many pairs",
       [](ImpossiblePointsTest& t) {
         for (int k = 0; k < 14; ++k) t.add(k, (k + 1) % 14, 400);
       },
       {}},
      // A pair of a point or two tells nothing of its own positions: the
      // project's other points place its photographs, and a point of it far
      // beyond all of theirs is a false match (of two, the "majority" is
      // one point either way).
      {"a pair of two, one of them far off",
       [](ImpossiblePointsTest& t) { t.cutPair(5, 6, {0.4f, 69}); },
       {{{5, 6}, 1}}},
      {"a pair of one, far off", [](ImpossiblePointsTest& t) { t.cutPair(9, 10, {1400}); }, {{{9, 10}, 1}}},
      {"a pair of two, both far off", [](ImpossiblePointsTest& t) { t.cutPair(2, 3, {1100, 1900}); }, {{{2, 3}, 2}}},
      // ... while a pair of three, two of them far off, is a seam that does not close.
      {"a pair of three, two of them far off", [](ImpossiblePointsTest& t) { t.cutPair(2, 3, {0.5f, 300, 320}); }, {}},
      // An image whose only points lie with a frame it cannot overlap (the
      // start positions did not reach it): for the result check to judge.
      {"the points that alone tie an image",
       [](ImpossiblePointsTest& t) {
         auto f = std::make_shared<cFileData>();
         f->name = "img14.jpg";
         f->width = 1200;
         f->height = 1800;
         f->lens_FOV = 46.4f;
         f->yaw = 90;
         t.project->addFileData(f);
         for (int n = 0; n < 3; ++n) t.add(0, 14, 600);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    turn(14, 46.4f, 1200, 1800);
    c.spoil(*this);
    const auto before = pairs();
    int expected = 0;
    for (const auto& [pair, n] : c.removed) expected += n;
    EXPECT_EQ(project->removeOutliersOfOptimizedLayout(), expected);
    auto after = pairs();
    for (const auto& [pair, n] : before) {
      const auto gone = c.removed.find(pair);
      EXPECT_EQ(after[pair], n - (gone == c.removed.end() ? 0 : gone->second))
          << "images " << pair.first + 1 << " and " << pair.second + 1;
    }
  }
}

// A photograph folded onto its neighbour's spot overlaps it there, and the
// next one too (a wide lens): the points of both pairs, all far off, stay for
// the result check to refuse the layout.
TEST_F(ImpossiblePointsTest, AFoldKeepsItsPoints) {
  turn(10, 80, 1200, 900);
  project->colImageFiles.item(5)->yaw = project->colImageFiles.item(4)->yaw;
  for (const auto& cp : project->colControlPoints)
    if ((cp->Image1 == "img4.jpg" && cp->image2 == "img5.jpg") ||
        (cp->Image1 == "img5.jpg" && cp->image2 == "img6.jpg"))
      cp->optimizerDistance = 700;
  const auto before = pairs();
  EXPECT_EQ(project->removeOutliersOfOptimizedLayout(), 0);
  EXPECT_EQ(pairs(), before);
}

}  // namespace
}  // namespace corv::desk
