// Start positions and the lens read from control points, the check of an
// optimized result and how precisely its points place it, on projects whose
// points are made from known positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/lensfrompoints.h"
#include "desk/project/lensoperations.h"
#include "desk/project/placementprecision.h"
#include "desk/project/resultcheck.h"
#include "desk/project/startpositions.h"
#include "engine/transform.h"
#include "tests/desk_geometry/desk_fixture.h"
#include "tests/desk_geometry/photographed_project.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk {
namespace {

TEST_F(StartPositionsTest, PlacesEveryImageOfAFullTurnTwoRowsAndTurnedViews) {
  struct Case {
    const char* name;
    std::vector<View> views;
    double fov;
    double wrongShare;
  };
  std::vector<View> twoRows;
  for (int k = 0; k < 6; ++k) {
    twoRows.push_back({-62.5 + 25 * k, 15, 0});
    twoRows.push_back({-62.5 + 25 * k, -15, 0});
  }
  const Case cases[] = {
      {"full turn", fullTurn(10), 60, 0},
      {"two rows", twoRows, 50, 0},
      {"turned and tilted", {{0, 0, 0}, {30, 10, 5}, {60, -5, -8}, {85, 20, 12}}, 70, 0},
      {"full turn with false matches", fullTurn(8), 65, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, c.fov, 40, 1200, 900, c.wrongShare);
    const StartPositions placed = placeImagesFromControlPoints(*project, 1);
    EXPECT_EQ(placed.imagesPlaced, static_cast<int>(c.views.size()));
    EXPECT_LT(worstPlacement(), 0.3);
  }
}

// The points of a true pair handed to two other images: matches between
// alike details of different places, as a finder gives them on foliage or
// rows of windows (consistent among themselves, wrong for those images).
// Count points are made, the true pair's taken again as often as needed.
void plantFalsePair(cPTObject& project, int fromA, int fromB, int toA, int toB, int count) {
  const std::string a = "img" + std::to_string(fromA) + ".jpg", b = "img" + std::to_string(fromB) + ".jpg";
  std::vector<std::shared_ptr<cControlPoint>> sources;
  for (const auto& cp : project.colControlPoints)
    if (cp->Image1 == a && cp->image2 == b) sources.push_back(cp);
  ASSERT_FALSE(sources.empty());
  for (int k = 0; k < count; ++k) {
    auto copy = std::make_shared<cControlPoint>(*sources[k % sources.size()]);
    copy->Image1 = "img" + std::to_string(toA) + ".jpg";
    copy->image2 = "img" + std::to_string(toB) + ".jpg";
    project.colControlPoints.add(copy);
  }
}

int pointsBetween(const cPTObject& project, int a, int b) {
  const std::string na = "img" + std::to_string(a) + ".jpg", nb = "img" + std::to_string(b) + ".jpg";
  int n = 0;
  for (const auto& cp : project.colControlPoints)
    if ((cp->Image1 == na && cp->image2 == nb) || (cp->Image1 == nb && cp->image2 == na)) ++n;
  return n;
}

TEST_F(StartPositionsTest, FalsePairsAreRemovedAndTheImagesPlacedRight) {
  struct Case {
    const char* name;
    std::vector<View> views;
    double fov;
    int points;  // per true pair
    struct Plant {
      int fromA, fromB, toA, toB, count;
    };
    std::vector<Plant> plants;
    std::vector<std::pair<int, int>> falsePairs;
  };
  std::vector<View> sphere;
  for (const double pitch : {-45.0, 0.0, 45.0})
    for (int k = 0; k < 8; ++k) sphere.push_back({wrapDegrees(45.0 * k + (pitch == 0 ? 0 : 22.5)), pitch, 0});
  const Case cases[] = {
      // Two false pairs 216 and 72 degrees apart, each with the turn of a neighbour step.
      {"full turn, far pairs", fullTurn(10), 60, 25, {{0, 1, 0, 6, 5}, {5, 6, 5, 7, 6}}, {{0, 6}, {5, 7}}},
      // Heavier than the true pairs of image 4: the tree takes it first.
      {"false pair in the tree", fullTurn(10), 60, 6, {{0, 1, 4, 8, 14}}, {{4, 8}}},
      {"sphere, across the rows", sphere, 82, 15, {{8, 9, 0, 20, 8}}, {{0, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, c.fov, c.points, 1200, 900);
    for (const auto& plant : c.plants) plantFalsePair(*project, plant.fromA, plant.fromB, plant.toA, plant.toB, plant.count);
    const std::size_t before = project->colControlPoints.count();
    const StartPositions placed = placeImagesFromControlPoints(*project, 1);
    EXPECT_EQ(placed.imagesPlaced, static_cast<int>(c.views.size()));
    EXPECT_LT(worstPlacement(), 0.3);
    for (const auto& [a, b] : c.falsePairs) EXPECT_EQ(pointsBetween(*project, a, b), 0) << a << "-" << b;
    EXPECT_EQ(placed.falsePairs, static_cast<int>(c.falsePairs.size()));
    int planted = 0;
    for (const auto& plant : c.plants) planted += plant.count;
    // The true pairs keep their points (whole pixels stray less than a pixel).
    EXPECT_EQ(before - project->colControlPoints.count(), static_cast<std::size_t>(planted));
    EXPECT_NE(log().find("false matches"), std::string::npos);
  }
}

// Repeated textures (tiles, rows of windows): a detail of one photograph
// matched with its like a whole number of periods of yaw along, in
// photographs whose frames cannot meet. Such pairs are many, each of a few
// points, and all of them agree with one wrong layout that stacks every
// photograph within a period of the others; the true neighbours have many
// points, close the turn, and lose most of them to the first thinning before
// the start positions (the points as found are handed over).
TEST_F(StartPositionsTest, RepeatedTexturesDoNotOutweighTrueNeighbours) {
  struct Case {
    const char* name;
    std::vector<View> views;
    double fov;
    int neighbourPoints;
    std::vector<int> falseCounts;  // taken in turn for the pairs that cannot meet
    bool handFound;                // the points as found handed to the start positions
    int weakPoints = 0;            // every other neighbour pair keeps only these (0: all)
  };
  std::vector<View> shuffled;  // a turn of 9 numbered out of shooting order
  for (const int k : {0, 5, 1, 6, 2, 7, 3, 8, 4}) shuffled.push_back({wrapDegrees(40.0 * k), 0, 0});
  std::vector<View> row;
  for (int k = 0; k < 6; ++k) row.push_back({-90.0 + 36 * k, 0, 0});
  const Case cases[] = {
      {"full turn of 9", fullTurn(9), 62, 24, {6, 14, 9, 16, 11, 5, 18, 8, 13, 7}, true},
      {"full turn of 9, thinned points only", fullTurn(9), 62, 24, {6, 14, 9, 16, 11, 5, 18, 8, 13, 7}, false},
      {"full turn numbered out of order", shuffled, 62, 24, {14, 18, 9, 16, 12}, true, 9},
      {"a row of 6", row, 55, 24, {12, 15, 7, 14, 9}, true},
  };
  constexpr double kPeriod = 23;  // degrees of yaw between repeats
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, c.fov, c.neighbourPoints, 1200, 900);
    // Which repeat of the pattern a photograph faces: alike details pair the
    // same place of the pattern, so all the false pairs agree with one wrong
    // layout, every photograph within a period of yaw of the others.
    const auto repeat = [&](std::size_t k) { return std::round(c.views[k].yaw / kPeriod); };
    if (c.weakPoints > 0) {
      // Every other neighbour pair found with few points (a plain sky, a blur).
      CPCollection kept;
      std::map<std::pair<std::string, std::string>, int> seen;
      int pair = 0;
      for (const auto& cp : project->colControlPoints) {
        auto [at, fresh] = seen.emplace(std::make_pair(cp->Image1, cp->image2), 0);
        if (fresh) at->second = pair++ % 2 == 0 ? c.weakPoints : 1 << 20;
        if (at->second-- > 0) kept.add(cp);
      }
      project->colControlPoints = kept;
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::pair<int, int>> falsePairs;
    std::size_t next = 0;
    for (std::size_t i = 0; i < c.views.size(); ++i)
      for (std::size_t j = i + 1; j < c.views.size(); ++j) {
        if (pointsBetween(*project, static_cast<int>(i), static_cast<int>(j)) > 0) continue;
        const int count = c.falseCounts[next++ % c.falseCounts.size()];
        int made = 0;
        for (int tries = 0; tries < 20000 && made < count; ++tries) {
          const double yaw = c.views[i].yaw + (unit(random) - 0.5) * c.fov;
          const double pitch = (unit(random) - 0.5) * c.fov * 0.7;
          const double along = yaw + kPeriod * (repeat(j) - repeat(i));
          double x1, y1, x2, y2;
          if (!pixelOf(i, yaw, pitch, x1, y1) || !pixelOf(j, along, pitch, x2, y2)) continue;
          project->colControlPoints.add(match(i, j, x1, y1, x2, y2));
          ++made;
        }
        ASSERT_EQ(made, count) << i << "-" << j;
        falsePairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
      }
    ASSERT_GE(falsePairs.size(), 10u);
    // As Auto-Create has them: the points as found, then the first thinning.
    const CPCollection found = project->colControlPoints;
    project->thinByGeography(14);
    std::vector<int> neighbourKept;
    for (std::size_t k = 0; k + 1 < c.views.size(); ++k) {
      for (std::size_t j = k + 1; j < c.views.size(); ++j)
        if (std::fabs(wrapDegrees(c.views[j].yaw - c.views[k].yaw)) < 45)
          neighbourKept.push_back(pointsBetween(*project, static_cast<int>(k), static_cast<int>(j)));
    }
    const StartPositions placed = placeImagesFromControlPoints(*project, 1, c.handFound ? &found : nullptr);
    EXPECT_EQ(placed.imagesPlaced, static_cast<int>(c.views.size()));
    EXPECT_LT(worstPlacement(), 0.3);
    for (const auto& [a, b] : falsePairs) EXPECT_EQ(pointsBetween(*project, a, b), 0) << a << "-" << b;
    EXPECT_EQ(placed.falsePairs, static_cast<int>(falsePairs.size()));
    // Every true neighbour pair keeps its points.
    std::size_t n = 0;
    for (std::size_t k = 0; k + 1 < c.views.size(); ++k)
      for (std::size_t j = k + 1; j < c.views.size(); ++j) {
        if (std::fabs(wrapDegrees(c.views[j].yaw - c.views[k].yaw)) >= 45) continue;
        EXPECT_EQ(pointsBetween(*project, static_cast<int>(k), static_cast<int>(j)), neighbourKept[n++])
            << k << "-" << j;
      }
  }
}

// A panorama of less than a full turn is centred on the arc its photographs
// cover: a turn of ten with its second photograph missing puts the gap behind,
// a row already centred and a closed turn stay where they are.
TEST_F(StartPositionsTest, CentresAPartTurnOnTheArcItsPhotographsCover) {
  struct Case {
    const char* name;
    std::vector<double> yaws;
    double turn;  // expected, degrees
    bool bridged = false;  // the first two photographs share points across the gap
  };
  const Case cases[] = {
      {"a turn of ten, the second missing", {0, 72, 108, 144, 180, -144, -108, -72, -36}, 144},
      {"a turn of ten, the sixth missing", {0, 36, 72, 108, 144, -144, -108, -72, -36}, 0},
      {"a row centred", {-60, -20, 20, 60}, 0},
      {"a row to one side", {30, 70, 110}, -70},
      {"a closed turn", {0, 36, 72, 108, 144, 180, -144, -108, -72, -36}, 0},
      // A seam the layout could not close, not a gap: left as it is.
      {"the two beside the gap tied by points", {0, 72, 108, 144, 180, -144, -108, -72, -36}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    std::vector<View> views;
    for (const double yaw : c.yaws) views.push_back({yaw, 0, 0});
    build(views, 50, 0, 1000, 750);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) image->yaw = static_cast<float>(c.yaws[i++]);
    for (int k = 0; c.bridged && k < 6; ++k) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = "img0.jpg";
      cp->image2 = "img1.jpg";
      cp->x1 = 900 + k * 10;
      cp->y1 = cp->y2 = 100 + 100 * k;
      cp->x2 = 100 + k * 10;
      project->colControlPoints.add(cp);
    }
    const double turn = centreOnCoveredArc(*project);
    EXPECT_NEAR(std::remainder(turn - c.turn, 360.0), 0, 0.1);
    // Every photograph within the half-turn either side, the gap behind.
    double reach = 0;
    i = 0;
    for (const auto& image : project->colImageFiles) {
      EXPECT_NEAR(std::remainder(image->yaw - c.yaws[i] - turn, 360.0), 0, 1e-3) << i;
      reach = std::max(reach, std::fabs(double(image->yaw)) + 25);
      ++i;
    }
    if (c.yaws.size() < 10 && !c.bridged) {
      EXPECT_LT(reach, 180) << reach;
    }
  }
}

// Photographs stored turned against the first image (a camera held upright
// among photographs held level) see the lens across their stored height: they
// get the field of view across their own stored width for the same focal
// length; the field of view is unlinked, each frame linked to one of its
// images that is not the reference, so the optimizer refines one per frame.
TEST_F(StartPositionsTest, PhotographsStoredTurnedGetTheFieldOfViewAcrossTheirOwnWidth) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sizes;  // stored
    int reference;                           // 1-based
    std::vector<float> fov;                  // expected per image; empty: left linked
    std::vector<std::string> links;          // expected link_v per image
  };
  const float landscape = 60, portrait = static_cast<float>(2 * std::atan(std::tan(30 * kPi / 180) * 0.75) * 180 / kPi);
  const float fromPortrait = static_cast<float>(2 * std::atan(std::tan(30 * kPi / 180) / 0.75) * 180 / kPi);
  const Case cases[] = {
      {"all alike", {{800, 600}, {800, 600}, {800, 600}}, 2, {}, {}},
      {"the second turned, the reference", {{800, 600}, {600, 800}, {800, 600}, {800, 600}}, 2,
       {landscape, portrait, landscape, landscape}, {"", "", "img0.jpg", "img0.jpg"}},
      {"two turned, the reference among the others", {{800, 600}, {600, 800}, {800, 600}, {600, 800}}, 1,
       {landscape, portrait, landscape, portrait}, {"img2.jpg", "", "", "img1.jpg"}},
      {"the first turned", {{600, 800}, {800, 600}, {800, 600}}, 2, {landscape, fromPortrait, fromPortrait},
       {"", "img2.jpg", ""}},
      {"another size is not a turn", {{800, 600}, {640, 480}}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = "img" + std::to_string(k) + ".jpg";
      f->width = c.sizes[k].first;
      f->height = c.sizes[k].second;
      f->lens_FOV = landscape;
      project->addFileData(f);
    }
    project->LENS_TYPE = 0;
    project->lens_FOV = landscape;
    project->link_FOV = true;
    project->referenceImage = c.reference;
    const int turned = fitFieldOfViewToStoredFrames(*project);
    if (c.fov.empty()) {
      EXPECT_EQ(turned, 0);
      EXPECT_TRUE(project->link_FOV);
      continue;
    }
    EXPECT_FALSE(project->link_FOV);
    EXPECT_EQ(turned, static_cast<int>(std::count_if(c.sizes.begin(), c.sizes.end(),
                                                     [&](const auto& s) { return s != c.sizes.front(); })));
    std::size_t k = 0;
    for (const auto& image : project->colImageFiles) {
      EXPECT_NEAR(image->lens_FOV, c.fov[k], 0.01) << k;
      EXPECT_EQ(image->link_v, c.links[k]) << k;
      ++k;
    }
  }
  // A lens of another kind is left alone.
  project->LENS_TYPE = 3;
  project->link_FOV = true;
  EXPECT_EQ(fitFieldOfViewToStoredFrames(*project), 0);
}

// A full turn taken with a lens 9 % wider than the EXIF data say: the
// neighbour pairs' turns come out short, and the turn is 32 degrees open at
// the seam. The seam pair closes the loop within the error the lens spreads
// round it: it stays, and the layout is known to go round (so the passes
// refine the lens).
TEST_F(StartPositionsTest, ASeamLeftOpenByAWrongLensStays) {
  build(fullTurn(10), 56, 24, 640, 480);
  for (const auto& image : project->colImageFiles) image->lens_FOV = 51.35f;
  project->lens_FOV = 51.35f;
  const std::size_t before = project->colControlPoints.count();
  const StartPositions placed = placeImagesFromControlPoints(*project, 1);
  EXPECT_EQ(placed.imagesPlaced, 10);
  EXPECT_EQ(placed.falsePairs, 0);
  EXPECT_TRUE(placed.closesTurn);
  EXPECT_EQ(project->colControlPoints.count(), before);
}

TEST_F(StartPositionsTest, OutliersOfASoundPairsOwnTurnGo) {
  build(fullTurn(8), 65, 40, 1200, 900, 0.1);
  const std::size_t before = project->colControlPoints.count();
  const StartPositions placed = placeImagesFromControlPoints(*project, 1);
  EXPECT_LT(worstPlacement(), 0.3);
  EXPECT_EQ(placed.falsePairs, 0);
  // About a tenth of the points were made false; a few land near their true place.
  EXPECT_GT(placed.pointsRemoved, static_cast<int>(before / 20));
  EXPECT_LT(placed.pointsRemoved, static_cast<int>(before / 8));
  EXPECT_EQ(project->colControlPoints.count(), before - placed.pointsRemoved);
}

TEST_F(StartPositionsTest, AFalsePairThatIsAllThatHoldsAnImageStays) {
  // Image 3 shares points only with image 1, and those are false.
  build({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}, {200, 0, 0}}, 60, 20);
  plantFalsePair(*project, 1, 2, 0, 3, 10);
  const StartPositions placed = placeImagesFromControlPoints(*project, 1);
  EXPECT_EQ(placed.imagesPlaced, 4);
  EXPECT_EQ(placed.falsePairs, 0);
  EXPECT_EQ(pointsBetween(*project, 0, 3), 10);
}

TEST_F(StartPositionsTest, LeavesImagesWithoutEnoughPointsWhereTheyAre) {
  build({{0, 0, 0}, {40, 0, 0}, {150, 0, 0}}, 60, 30);
  auto third = project->colImageFiles.item(3);
  third->yaw = 11;
  const StartPositions placed = placeImagesFromControlPoints(*project, 1);
  EXPECT_EQ(placed.imagesPlaced, 2);
  EXPECT_EQ(placed.pairsUsed, 1);
  EXPECT_FLOAT_EQ(third->yaw, 11);
  EXPECT_NEAR(project->colImageFiles.item(2)->yaw, 40, 0.3);
}

// A row of five 960 x 720 photographs 32 degrees apart (50 degree lens)
// whose third and fourth overlap over sky: the finder ties those two by a
// few points only, and a false match may be among them (the left edge of
// the third, high up, on the middle of the fourth).
const std::vector<View> kRowOverSky = {{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {96, 0, 0}, {128, 0, 0}};
constexpr std::array<double, 4> kSkyFalseMatch = {108, 19, 447, 18};

TEST_F(StartPositionsTest, AFewPointsThatAgreeOnOneTurnPlaceWhatNoOtherPairReaches) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> trueAt;  // directions (yaw, pitch) of the true points
    bool withFalse;
    int placed;
    int kept;  // points between the third and the fourth afterwards
  };
  const Case cases[] = {
      {"one true point", {{80, 10}}, false, 3, 1},
      {"a true point and a false one", {{80, 10}}, true, 3, 2},
      {"two true points", {{74, 12}, {86, -14}}, false, 5, 2},
      {"two true points and a false one", {{74, 12}, {86, -14}}, true, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(kRowOverSky, 50, 20, 960, 720);
    std::vector<std::shared_ptr<cControlPoint>> points;
    for (const auto& [yaw, pitch] : c.trueAt) points.push_back(trueMatch(2, 3, yaw, pitch));
    if (c.withFalse) points.push_back(match(2, 3, kSkyFalseMatch[0], kSkyFalseMatch[1], kSkyFalseMatch[2], kSkyFalseMatch[3]));
    tieOnly(2, 3, points);
    project->colImageFiles.item(4)->yaw = 11;
    const StartPositions placed = placeImagesFromControlPoints(*project, 1);
    EXPECT_EQ(placed.imagesPlaced, c.placed);
    EXPECT_EQ(pointsBetween(*project, 2, 3), c.kept);
    if (c.placed == 5) {
      EXPECT_LT(worstPlacement(), 0.3);
    } else {
      EXPECT_FLOAT_EQ(project->colImageFiles.item(4)->yaw, 11);  // left where it was
    }
  }
}

// After a pass that left the third and the fourth photograph of the row a
// little off, most points between them lie beyond the distance by which the
// thinning keeps points: it leaves them enough of those that agree on one
// turn to fix it (the nearest first), and not a false match it found near.
TEST_F(StartPositionsTest, ThinningLeavesAnOverlappingPairEnoughAgreeingPointsToFixItsTurn) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> trueAt;  // yaw, pitch, optimizer distance
    bool falseNear;
    std::vector<float> kept;  // the distances of the points the pair keeps
  };
  const Case cases[] = {
      {"five agreeing, one near", {{72, 12, 0.5}, {78, -10, 6}, {82, 5, 7}, {86, -15, 8}, {76, 0, 9}}, false,
       {0.5f, 6, 7}},
      {"two agreeing, a false one near", {{74, 12, 6}, {86, -14, 7}}, true, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(kRowOverSky, 50, 20, 960, 720);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->yaw = static_cast<float>(views_[i].yaw);
      ++i;
    }
    for (const auto& cp : project->colControlPoints) cp->optimizerDistance = 0.3f;
    std::vector<std::shared_ptr<cControlPoint>> points;
    for (const auto& [yaw, pitch, distance] : c.trueAt) points.push_back(trueMatch(2, 3, yaw, pitch, float(distance)));
    if (c.falseNear)
      points.push_back(match(2, 3, kSkyFalseMatch[0], kSkyFalseMatch[1], kSkyFalseMatch[2], kSkyFalseMatch[3], 0.5f));
    tieOnly(2, 3, points);
    ASSERT_EQ(project->thinByGeographyAndACPD(8, 1.0f), 0);
    std::vector<float> kept;
    for (const auto& cp : project->colControlPoints)
      if (cp->Image1 == "img2.jpg" && cp->image2 == "img3.jpg") kept.push_back(cp->optimizerDistance);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(pointsBetween(*project, 0, 1), 8);  // the other pairs as the thinning leaves them
  }
}

TEST_F(StartPositionsTest, ReadsTheLensFromThePoints) {
  for (const double fov : {35.0, 60.0, 90.0}) {
    SCOPED_TRACE(fov);
    project = std::make_shared<cPTObject>();
    build({{0, 0, 0}, {0.45 * fov, 0, 0}, {0.9 * fov, 0, 0}, {1.35 * fov, 0, 0}}, fov, 40, 800, 600);
    const std::optional<double> found = estimateRectilinearFieldOfView(*project);
    ASSERT_TRUE(found.has_value());
    EXPECT_NEAR(*found, fov, 1.5);
  }
  // Too few points on every pair: no reading.
  project = std::make_shared<cPTObject>();
  build({{0, 0, 0}, {30, 0, 0}}, 60, 5, 800, 600);
  EXPECT_FALSE(estimateRectilinearFieldOfView(*project).has_value());
}

// A full turn of eight photographs, 60 degrees across, whose EXIF data give
// 50: one pair's matches hold, beside its true ones, as many alike details a
// few pixels off that agree among themselves under a narrower lens (as the
// finder matches a fence seen again one post along). The lens is read from
// the pairs that agree, not bent to that one, and it fits them as closely as
// a right lens fits a finder's points, well apart from the EXIF data's.
TEST_F(StartPositionsTest, OnePairOfAlikeDetailsDoesNotBendTheLensThePointsMeasure) {
  for (const int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    project = std::make_shared<cPTObject>();
    build(fullTurn(8), 60, 16, 800, 600);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> unit(0, 1);
    // Seen by the second photograph 8 % farther from its middle than they are.
    for (int k = 0; k < 14; ++k) {
      const double yaw = 22.5 + (unit(random) - 0.5) * 12, pitch = (unit(random) - 0.5) * 36;
      double x1, y1, x2, y2;
      if (!pixelOf(0, yaw, pitch, x1, y1) || !pixelOf(1, yaw, pitch, x2, y2)) continue;
      project->colControlPoints.add(match(0, 1, x1, y1, 400 + (x2 - 400) * 1.08, 300 + (y2 - 300) * 1.08));
    }
    const std::optional<MeasuredLens> lens = measureRectilinearLens(*project, 50);
    ASSERT_TRUE(lens.has_value());
    EXPECT_NEAR(lens->fov, 60, 1);
    ASSERT_TRUE(lens->fit.has_value());
    EXPECT_LE(lens->fit->measured, 1.0);
    EXPECT_GT(lens->fit->given, 2 * lens->fit->measured);
  }
}

// A row of four photographs without EXIF, 60 degrees across and 40 apart,
// over a grid that repeats: the finder ties the first and the last, which
// cannot meet, by grid crossings at the same places of both (and a few stray
// matches). The lens is still read from the true neighbours (the false pair
// fits no turn and used to leave no lens at all, the run then starting from
// 178 degrees), the row is placed right and the false pair goes; the row is no
// turn. The same points listed in another order, as the finder's threads
// list them from run to run, give the same positions.
TEST_F(StartPositionsTest, ARowOverARepeatedGridKeepsTheLensOfItsTrueNeighbours) {
  const std::vector<View> row = {{-60, 0, 0}, {-20, 0, 0}, {20, 0, 0}, {60, 0, 0}};
  build(row, 60, 16, 800, 600);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 11; ++k) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = "img0.jpg";
    cp->image2 = "img3.jpg";
    cp->x1 = static_cast<std::int32_t>(40 + unit(random) * 720);
    cp->y1 = static_cast<std::int32_t>(300 + unit(random) * 280);
    const bool crossing = k < 7;  // the same grid crossing in both, else anywhere
    cp->x2 = crossing ? cp->x1 : static_cast<std::int32_t>(unit(random) * 800);
    cp->y2 = crossing ? cp->y1 : static_cast<std::int32_t>(unit(random) * 600);
    project->colControlPoints.add(cp);
  }
  const CPCollection found = project->colControlPoints;
  project->thinByGeography(14);

  const std::optional<double> lens = estimateRectilinearFieldOfView(*project);
  ASSERT_TRUE(lens.has_value());
  EXPECT_NEAR(*lens, 60, 1.5);
  const auto placeWith = [&](const CPCollection& points, const CPCollection& asFound) {
    auto p = std::make_shared<cPTObject>();
    for (const auto& image : project->colImageFiles) {
      auto copy = std::make_shared<cFileData>(*image);
      copy->lens_FOV = static_cast<float>(*lens);
      p->addFileData(copy);
    }
    p->lens_FOV = static_cast<float>(*lens);
    p->colControlPoints = points;
    const StartPositions placed = placeImagesFromControlPoints(*p, 1, &asFound);
    EXPECT_FALSE(placed.closesTurn);
    EXPECT_EQ(placed.falsePairs, 1);
    EXPECT_EQ(pointsBetween(*p, 0, 3), 0);
    return p;
  };
  const auto placed = placeWith(project->colControlPoints, found);
  std::size_t i = 0;
  for (const auto& image : placed->colImageFiles) {
    EXPECT_NEAR(wrapDegrees(image->yaw - row[i].yaw), 0, 0.5) << "image " << i + 1;
    EXPECT_NEAR(image->pitch, 0, 0.5) << "image " << i + 1;
    ++i;
  }
  CPCollection reversed, foundReversed;
  const std::vector<std::shared_ptr<cControlPoint>> points(project->colControlPoints.begin(),
                                                           project->colControlPoints.end()),
      all(found.begin(), found.end());
  for (auto it = points.rbegin(); it != points.rend(); ++it) reversed.add(*it);
  for (auto it = all.rbegin(); it != all.rend(); ++it) foundReversed.add(*it);
  const auto again = placeWith(reversed, foundReversed);
  for (std::size_t k = 0; k < row.size(); ++k) {
    const auto& a = *placed->colImageFiles.item(static_cast<std::int32_t>(k + 1));
    const auto& b = *again->colImageFiles.item(static_cast<std::int32_t>(k + 1));
    EXPECT_EQ(a.yaw, b.yaw) << "image " << k + 1;
    EXPECT_EQ(a.pitch, b.pitch) << "image " << k + 1;
    EXPECT_EQ(a.roll, b.roll) << "image " << k + 1;
  }
}

TEST_F(StartPositionsTest, TellsAFullTurnFromAPartialOne) {
  build(fullTurn(10), 60, 10);
  placeImagesFromControlPoints(*project, 1);
  EXPECT_TRUE(imagesCloseAFullTurn(*project));
  // A row of four photographs 40 degrees apart does not.
  project = std::make_shared<cPTObject>();
  build({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}, {120, 0, 0}}, 60, 10);
  placeImagesFromControlPoints(*project, 1);
  EXPECT_FALSE(imagesCloseAFullTurn(*project));
}

// The whole set turned by one rotation (a tilt of the panorama), as the
// optimizer leaves it when the image it holds fixed is not level.
void turnAll(cPTObject& project, double yaw, double pitch, double roll) {
  double g[9];
  engine::rotationMatrix(yaw, pitch, roll, g, false);
  for (const auto& image : project.colImageFiles) {
    double r[9], turned[9], undo[9], rest[9];
    engine::rotationMatrix(image->yaw, image->pitch, image->roll, r, false);
    engine::matrixMultiply(g, r, turned);
    const double y = std::atan2(-turned[3], turned[0]) * 180 / kPi;
    const double p = std::asin(std::clamp(turned[6], -1.0, 1.0)) * 180 / kPi;
    engine::rotationMatrix(y, p, 0, undo, true);
    engine::matrixMultiply(undo, turned, rest);
    image->yaw = static_cast<float>(y);
    image->pitch = static_cast<float>(p);
    image->roll = static_cast<float>(std::atan2(rest[7], rest[4]) * 180 / kPi);
  }
}

TEST_F(StartPositionsTest, LevelsTwoRowsAndLeavesWhatCannotTell) {
  // Two rows turned as a whole by a roll of 3 and a pitch of 2 degrees.
  std::vector<View> twoRows;
  for (int k = 0; k < 6; ++k)
    for (const double pitch : {15.0, -15.0}) twoRows.push_back({-62.5 + 25 * k, pitch, 0});
  build(twoRows, 50, 0);
  std::size_t i = 0;
  for (const auto& image : project->colImageFiles) {
    image->yaw = static_cast<float>(twoRows[i].yaw);
    image->pitch = static_cast<float>(twoRows[i].pitch);
    ++i;
  }
  turnAll(*project, 0, 2, 3);
  EXPECT_GT(std::fabs(project->colImageFiles.item(12)->pitch - 15), 1.0);  // tilted indeed
  EXPECT_NEAR(levelByHorizontalAxes(*project), std::hypot(2.0, 3.0), 0.2);
  i = 0;
  for (const auto& image : project->colImageFiles) {
    EXPECT_NEAR(image->pitch, twoRows[i].pitch, 0.05) << i;
    EXPECT_NEAR(image->roll, 0, 0.05) << i;
    ++i;
  }
  // One photograph alone tells nothing of the up.
  project = std::make_shared<cPTObject>();
  build({{10, 5, 4}}, 50, 0);
  EXPECT_EQ(levelByHorizontalAxes(*project), 0);
}

// Levelling on sets whose true orientations are known, turned as a whole:
// afterwards every photograph must stand where it was taken (up to a turn
// about the vertical, which levelling leaves free).
TEST_F(StartPositionsTest, LevelsSpheresAndUprightPhotographs) {
  struct Case {
    const char* name;
    std::vector<View> views;
    int orientation;  // EXIF orientation of every photograph
    View tilt;
  };
  std::vector<View> sphere;
  for (const double pitch : {-45.0, 0.0, 45.0})
    for (int k = 0; k < 8; ++k) sphere.push_back({wrapDegrees(45.0 * k), pitch, 0});
  std::vector<View> withPoles = sphere;
  withPoles.push_back({0, 90, 0});
  withPoles.push_back({0, -90, 0});
  // Handheld at the poles: the photographer turned about the view.
  withPoles.push_back({37, 88, 25});
  withPoles.push_back({-70, -87, -40});
  std::vector<View> upright, upright8;
  for (int k = 0; k < 6; ++k) {
    upright.push_back({-75.0 + 30 * k, 0, 90});
    upright8.push_back({-75.0 + 30 * k, 0, -90});
  }
  const Case cases[] = {
      {"sphere turned 47 degrees (the reference at pitch 45 held level)", sphere, 1, {0, -45, 16.3}},
      {"sphere with zenith and nadir, turned 47 degrees", withPoles, 1, {10, -45, 16.3}},
      {"sphere turned 120 degrees", sphere, 1, {0, 60, 110}},
      {"upright row (orientation 6), level", upright, 6, {0, 0, 0}},
      {"upright row (orientation 6), tilted", upright, 6, {0, 4, -3}},
      {"upright row (orientation 8), tilted", upright8, 8, {0, -3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, 60, 0);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->orientation = c.orientation;
      image->yaw = static_cast<float>(c.views[i].yaw);
      image->pitch = static_cast<float>(c.views[i].pitch);
      image->roll = static_cast<float>(c.views[i].roll);
      ++i;
    }
    turnAll(*project, c.tilt.yaw, c.tilt.pitch, c.tilt.roll);
    levelByHorizontalAxes(*project);
    // Undo the free turn about the vertical by the first photograph's yaw.
    const double yawShift = wrapDegrees(c.views[0].yaw - project->colImageFiles.item(1)->yaw);
    turnAll(*project, yawShift, 0, 0);
    i = 0;
    for (const auto& image : project->colImageFiles) {
      if (std::fabs(c.views[i].pitch) < 80) {  // at the poles yaw and roll are one
        EXPECT_NEAR(wrapDegrees(image->yaw - c.views[i].yaw), 0, 0.05) << i;
        EXPECT_NEAR(wrapDegrees(image->roll - c.views[i].roll), 0, 0.05) << i;
      }
      EXPECT_NEAR(image->pitch, c.views[i].pitch, 0.05) << i;
      ++i;
    }
  }
}

// A row in which one photograph lies on its side against the others: stored
// turned, without the EXIF orientation that would show it level (its
// horizontal axis stands upright). Levelling takes its other axis and tilts
// nothing; the photograph keeps its quarter turn.
TEST_F(StartPositionsTest, LevelsARowWithAPhotographLyingOnItsSide) {
  for (const double tilt : {0.0, 4.0}) {
    SCOPED_TRACE(tilt);
    std::vector<View> row;
    for (int k = 0; k < 5; ++k) row.push_back({-60.0 + 30 * k, 0, k == 4 ? 90.0 : 0.0});
    project = std::make_shared<cPTObject>();
    build(row, 50, 0);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->yaw = static_cast<float>(row[i].yaw);
      image->roll = static_cast<float>(row[i].roll);
      ++i;
    }
    turnAll(*project, 0, tilt, -tilt / 2);
    levelByHorizontalAxes(*project);
    i = 0;
    for (const auto& image : project->colImageFiles) {
      EXPECT_NEAR(image->pitch, 0, 0.05) << i;
      EXPECT_NEAR(wrapDegrees(image->roll - row[i].roll), 0, 0.05) << i;
      ++i;
    }
  }
}

// A turn's points without the pair of the first and the last photograph, and
// with only `count` of those between the third and the fourth.
void hangOn(cPTObject& p, int count) {
  CPCollection kept;
  int between = 0;
  for (const auto& cp : p.colControlPoints) {
    if (cp->Image1 == "img0.jpg" && cp->image2 == "img5.jpg") continue;
    if (cp->Image1 == "img2.jpg" && cp->image2 == "img3.jpg" && ++between > count) continue;
    kept.add(cp);
  }
  p.colControlPoints = kept;
}

TEST_F(StartPositionsTest, ResultCheckNamesWhatCannotBeTrusted) {
  build(fullTurn(6), 70, 20, 1200, 900);
  project->LENS_TYPE = 0;
  project->lens_FOV = 70;
  project->avgControlPointDist_LastOptimized = 1.5f;
  project->maxControlPointDist_LastOptimized = 6;
  project->full_width = 8000;
  project->full_height = 2000;
  EXPECT_FALSE(incredibleOptimizerResult(*project).found());

  using Groups = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::function<void(cPTObject&)> spoil;
    ResultCheck expected;
    double figure = 0;  // the distance (pixels) or the lens's field of view (degrees) it names, when given
    Groups groups = {};
  };
  const Case cases[] = {
      {"scattered", [](cPTObject& p) { p.avgControlPointDist_LastOptimized = 43; }, ResultCheck::PointsFarOnAverage,
       43},
      {"one far point", [](cPTObject& p) { p.maxControlPointDist_LastOptimized = 400; }, ResultCheck::PointFar, 400},
      // Within the limit of a scattered result, but many times what points
      // on a lens that fits give: 3 pixels on photographs of 1500 across the
      // diagonal; 2.9 is a finder's poor day.
      {"a lens that does not fit", [](cPTObject& p) { p.avgControlPointDist_LastOptimized = 5.3f; },
       ResultCheck::LensMisfitsPoints, 5.3},
      {"a lens that only just does not fit", [](cPTObject& p) { p.avgControlPointDist_LastOptimized = 3.1f; },
       ResultCheck::LensMisfitsPoints, 3.1},
      {"a finder's poor day", [](cPTObject& p) { p.avgControlPointDist_LastOptimized = 2.9f; }, ResultCheck::Passed},
      {"a fisheye lens, judged by its own limits", [](cPTObject& p) {
         p.LENS_TYPE = 3;
         p.avgControlPointDist_LastOptimized = 5.3f;
       }, ResultCheck::Passed},
      {"one seam open",
       [](cPTObject& p) {
         for (const auto& cp : p.colControlPoints) {
           cp->optimizerDistance = 0.5f;
           if (cp->Image1 == "img2.jpg" && cp->image2 == "img3.jpg") cp->optimizerDistance = 90;
         }
       },
       ResultCheck::PairFar, 90},
      {"impossible lens", [](cPTObject& p) { p.lens_FOV = 185; }, ResultCheck::ImpossibleRectilinearLens, 185},
      {"one image's own lens impossible, the lens unlinked",
       [](cPTObject& p) {
         p.link_FOV = false;
         p.colImageFiles.item(3)->lens_FOV = 0.5f;
       },
       ResultCheck::LensNarrowerThanAnyCamera, 0.5},
      {"lens of photographs shifted, not turned", [](cPTObject& p) { p.lens_FOV = 0.02f; },
       ResultCheck::LensNarrowerThanAnyCamera, 0.02},
      {"giant canvas", [](cPTObject& p) { p.full_height = 37029; }, ResultCheck::CanvasTooLarge},
      {"two groups",
       [](cPTObject& p) {
         // Only the pairs 1-2 and 4-5 keep their points.
         CPCollection kept;
         for (const auto& cp : p.colControlPoints)
           if ((cp->Image1 == "img0.jpg" && cp->image2 == "img1.jpg") ||
               (cp->Image1 == "img3.jpg" && cp->image2 == "img4.jpg"))
             kept.add(cp);
         p.colControlPoints = kept;
       },
       ResultCheck::SeparateGroups, 0, Groups{{"img0.jpg", "img1.jpg"}, {"img3.jpg", "img4.jpg"}}},
      // The turn without the seam 6-1, the third and the fourth photograph
      // tied by one point, or by two.
      {"a group hanging on one point", [](cPTObject& p) { hangOn(p, 1); }, ResultCheck::SeparateGroups, 0,
       Groups{{"img0.jpg", "img1.jpg", "img2.jpg"}, {"img3.jpg", "img4.jpg", "img5.jpg"}}},
      {"a group hanging on two agreeing points", [](cPTObject& p) { hangOn(p, 2); }, ResultCheck::Passed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<cPTObject> copy = project->clone();
    c.spoil(*copy);
    const ResultVerdict verdict = incredibleOptimizerResult(*copy);
    EXPECT_EQ(verdict.check, c.expected) << describe(verdict);
    if (c.expected == ResultCheck::ImpossibleRectilinearLens || c.expected == ResultCheck::LensNarrowerThanAnyCamera) {
      EXPECT_NEAR(verdict.fieldOfView, c.figure, 1e-6);
    } else if (c.figure > 0) {
      EXPECT_NEAR(verdict.distance, c.figure, 1e-5);
      EXPECT_GT(verdict.distance, verdict.allowed);
    }
    EXPECT_EQ(verdict.groups, c.groups);
    if (c.expected == ResultCheck::PairFar) {
      EXPECT_EQ(verdict.first.number, 3);
      EXPECT_EQ(verdict.second.number, 4);
    }
  }
}

// The distances the optimizer gives the points of a right layout, as its
// results file sets them: each point's own, their average and their largest.
void setDistances(cPTObject& p, const std::function<float(std::size_t)>& distance) {
  double sum = 0, largest = 0;
  std::size_t k = 0;
  for (const auto& cp : p.colControlPoints) {
    cp->optimizerDistance = distance(k++);
    sum += cp->optimizerDistance;
    largest = std::max(largest, double(cp->optimizerDistance));
  }
  p.avgControlPointDist_LastOptimized = static_cast<float>(sum / static_cast<double>(k));
  p.maxControlPointDist_LastOptimized = static_cast<float>(largest);
}

// A right layout whose points lie a pixel or less off, with false matches
// among them (seeded at random: far ones, 1000 to 1900 pixels off, and near
// ones a few dozen pixels off; some of them in pairs cut down to two points,
// one true and one false), is credible: the checks judge the true points. As
// many false ones as a tenth of the points and more, or a pair whose points
// all lie off, is not.
TEST_F(StartPositionsTest, ResultCheckJudgesTheTruePointsNotAFewFalseOnes) {
  build(fullTurn(6), 70, 20, 1200, 900);
  project->LENS_TYPE = 0;
  project->lens_FOV = 70;
  project->full_width = 8000;
  project->full_height = 2000;
  std::mt19937 random(98);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 60; ++trial) {
    const int falseCount = std::vector<int>{1, 3, 10}[trial % 3];
    const bool pairsOfTwo = trial % 2 == 1;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(falseCount) + " false" +
                 (pairsOfTwo ? ", in pairs of two" : ""));
    std::shared_ptr<cPTObject> copy = project->clone();
    if (pairsOfTwo) {
      // One pair cut down to a true point and a false one.
      const int a = static_cast<int>(unit(random) * 6);
      const std::string first = "img" + std::to_string(a) + ".jpg", second = "img" + std::to_string((a + 1) % 6) + ".jpg";
      CPCollection kept;
      int left = 0;
      for (const auto& cp : copy->colControlPoints) {
        const bool inPair = (cp->Image1 == first && cp->image2 == second) || (cp->Image1 == second && cp->image2 == first);
        if (inPair && ++left > 2) continue;
        kept.add(cp);
      }
      copy->colControlPoints = kept;
    }
    // Which points are false: drawn without repeats.
    std::vector<std::size_t> order(copy->colControlPoints.count());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    std::set<std::size_t> falseOnes(order.begin(), order.begin() + falseCount);
    std::vector<float> distances;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const bool near = unit(random) < 0.3;
      distances.push_back(static_cast<float>(falseOnes.count(k) ? (near ? 30 + 70 * unit(random) : 1000 + 900 * unit(random))
                                                                : 0.1 + 1.1 * unit(random)));
    }
    setDistances(*copy, [&](std::size_t k) { return distances[k]; });
    EXPECT_FALSE(incredibleOptimizerResult(*copy).found()) << copy->avgControlPointDist_LastOptimized;
  }
  // A tenth of the points and more far off: the layout is what is wrong.
  std::shared_ptr<cPTObject> scattered = project->clone();
  setDistances(*scattered, [&](std::size_t k) { return k % 8 == 0 ? 1400.0f : 0.5f; });
  const ResultVerdict onAverage = incredibleOptimizerResult(*scattered);
  EXPECT_EQ(onAverage.check, ResultCheck::PointsFarOnAverage) << describe(onAverage);
  EXPECT_EQ(onAverage.falseMatchesLeftOut, 0u);
  // A pair all of whose points lie off: a seam that does not close.
  std::shared_ptr<cPTObject> seam = project->clone();
  for (const auto& cp : seam->colControlPoints)
    cp->optimizerDistance = cp->Image1 == "img2.jpg" && cp->image2 == "img3.jpg" ? 12.0f : 0.5f;
  setDistances(*seam, [&](std::size_t k) { return seam->colControlPoints.item(k + 1)->optimizerDistance; });
  const ResultVerdict open = incredibleOptimizerResult(*seam);
  EXPECT_EQ(open.check, ResultCheck::PairFar) << describe(open);
  EXPECT_EQ(open.first.number, 3);
  EXPECT_EQ(open.second.number, 4);
  EXPECT_NEAR(open.distance, 12, 1e-9);
}

// An image whose points the run removed is named with the reason its points
// did not fit: no turn of a camera with the lens taken holds them (a lens
// that does not fit), or they hold one that the other photographs' points
// contradict; not as an image the finder found nothing for.
TEST_F(StartPositionsTest, NamesWhyTheFinderPointsOfAnImageWereRemoved) {
  build(fullTurn(6), 70, 20, 1200, 900);
  const CPCollection found = project->colControlPoints;
  EXPECT_FALSE(pointsRemovedFromImages(*project, found, {}).found());
  // The lens taken: the right one, or one far narrower than the photographs'.
  const ResultVerdict rightLens = pointsRemovedFromImages(*project, found, {5});
  EXPECT_EQ(rightLens.check, ResultCheck::RemovedPointsContradictLayout);
  EXPECT_EQ(rightLens.images, std::vector<std::int32_t>{5});
  EXPECT_EQ(rightLens.outOf, 40u);
  EXPECT_GE(2 * rightLens.count, rightLens.outOf);
  EXPECT_TRUE(rightLens.lens.rectilinear);
  EXPECT_EQ(rightLens.lens.fieldOfView, 70);
  EXPECT_EQ(describe(rightLens),
            "the finder found 40 control points for image numbers: 5, and none of them fit the layout: they contradict "
            "where the other photographs' points place the photographs, so they were removed: the lens taken (a "
            "rectilinear lens of 70.0 degrees across) does not fit the photographs, or they are false matches");
  project->lens_FOV = 35;
  for (const auto& image : project->colImageFiles) image->lens_FOV = 35;
  const ResultVerdict wrongLens = pointsRemovedFromImages(*project, found, {2, 5});
  EXPECT_EQ(wrongLens.check, ResultCheck::RemovedPointsMisfitLens);
  EXPECT_EQ(wrongLens.images, (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(wrongLens.outOf, 80u);
  EXPECT_LT(2 * wrongLens.count, wrongLens.outOf);
  EXPECT_EQ(wrongLens.lens.fieldOfView, 35);
  EXPECT_EQ(describe(wrongLens),
            "the finder found 80 control points for image numbers: 2 5, and none of them fit the layout: no turn of a "
            "camera with the lens taken (a rectilinear lens of 35.0 degrees across) holds them, so they were removed: "
            "the lens does not fit the photographs");
}

// A layout is held by the finder's points when the photographs it makes
// overlap widely share points, and a full turn is tied round by neighbours
// that share points. The photographs at their true places, the points made
// for every pair that shares a view, then some pairs' points taken away.
TEST_F(StartPositionsTest, LayoutCheckRefusesNeighboursOrAClosingPairWithoutPoints) {
  const auto without = [](std::vector<std::pair<int, int>> pairs) {
    return [pairs](cPTObject& p) {
      CPCollection kept;
      for (const auto& cp : p.colControlPoints) {
        bool drop = false;
        for (const auto& [a, b] : pairs)
          drop = drop || (cp->Image1 == "img" + std::to_string(a) + ".jpg" &&
                          cp->image2 == "img" + std::to_string(b) + ".jpg");
        if (!drop) kept.add(cp);
      }
      p.colControlPoints = kept;
    };
  };
  std::vector<View> twoRows = fullTurn(6, 20), lower = fullTurn(6, -20);
  twoRows.insert(twoRows.end(), lower.begin(), lower.end());
  // Two rows of five 50 degrees apart through a 60 degree lens: some 265
  // degrees, whatever size the panorama was given before the layout was
  // turned onto the arc they cover.
  std::vector<View> twoRowsPart;
  for (const double pitch : {15.0, -15.0})
    for (int k = 0; k < 5; ++k) twoRowsPart.push_back({-100.0 + 50 * k, pitch, 0});
  struct Case {
    const char* name;
    std::vector<View> views;
    double fov;
    float panoramaFov;
    std::function<void(cPTObject&)> spoil;
    ResultCheck expected;
    std::int32_t first = 0, second = 0;  // the photographs it names, when given
  };
  const Case cases[] = {
      {"a full turn tied all round", fullTurn(6), 70, 360, [](cPTObject&) {}, ResultCheck::Passed},
      {"a full turn without its closing pair", fullTurn(6), 70, 360, without({{0, 5}}),
       ResultCheck::TurnNotHeldByPoints, 1, 6},
      {"a full turn open between the third and the fourth", fullTurn(6), 70, 360, without({{2, 3}}),
       ResultCheck::TurnNotHeldByPoints, 4, 3},
      {"a full turn whose only seam left is one lone point", fullTurn(6), 70, 360,
       [without](cPTObject& p) {
         without({{0, 5}})(p);
         CPCollection kept;
         int left = 0;
         for (const auto& cp : p.colControlPoints)
           if (!(cp->Image1 == "img2.jpg" && cp->image2 == "img3.jpg" && ++left > 1)) kept.add(cp);
         p.colControlPoints = kept;
       },
       ResultCheck::TurnNotHeldByPoints},
      {"two rows, the upper one open, the lower one closed", twoRows, 70, 360, without({{0, 5}}),
       ResultCheck::Passed},
      {"two rows, the lower one closed only through the upper one's neighbours", twoRows, 70, 360,
       without({{0, 5}, {6, 11}}), ResultCheck::Passed},
      {"two rows, both open, no pair across the seam", twoRows, 70, 360, without({{0, 5}, {6, 11}, {0, 11}, {5, 6}}),
       ResultCheck::TurnNotHeldByPoints},
      {"a row of four, a chain", {{-60, 0, 0}, {-20, 0, 0}, {20, 0, 0}, {60, 0, 0}}, 70, 190, [](cPTObject&) {},
       ResultCheck::Passed},
      {"two rows that do not go round, sized as a full turn before", twoRowsPart, 60, 360, [](cPTObject&) {},
       ResultCheck::Passed},
      {"a row whose first two overlap by more than half without points",
       {{-60, 0, 0}, {-40, 0, 0}, {20, 0, 0}, {60, 0, 0}}, 70, 190, without({{0, 1}}),
       ResultCheck::OverlapWithoutPoints, 1, 2},
      {"a row whose neighbours overlap by less than half, one pair without points",
       {{-60, 0, 0}, {-20, 0, 0}, {20, 0, 0}, {60, 0, 0}}, 70, 190, without({{0, 1}}), ResultCheck::Passed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, c.fov, 20, 1200, 900);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->yaw = static_cast<float>(c.views[i].yaw);
      image->pitch = static_cast<float>(c.views[i].pitch);
      image->roll = static_cast<float>(c.views[i++].roll);
    }
    project->LENS_TYPE = 0;
    project->full_FOV = c.panoramaFov;
    c.spoil(*project);
    const ResultVerdict verdict = layoutNotHeldByPoints(*project, project->colControlPoints);
    EXPECT_EQ(verdict.check, c.expected) << describe(verdict);
    if (c.first > 0) {
      EXPECT_EQ(verdict.first.number, c.first);
      EXPECT_EQ(verdict.first.name, "img" + std::to_string(c.first - 1) + ".jpg");
      EXPECT_EQ(verdict.second.number, c.second);
      EXPECT_EQ(verdict.second.name, "img" + std::to_string(c.second - 1) + ".jpg");
    }
    if (c.expected == ResultCheck::OverlapWithoutPoints) {
      EXPECT_GE(verdict.overlap, 0.5);
    }
  }
}

// The finder's matches of every pair weighed against the layout: a pair of
// matches that agree on one turn, spread over the overlap it gives,
// contradicts a layout that puts them apart (a photograph turned off its
// place by a degree or more, a repeated pattern matched half a turn round),
// never one that holds them; scattered false matches, and alike details
// bunched on a small part of the overlap (a poster put up twice), contradict
// nothing, and those the project keeps go as false matches unless they alone
// tie an image. Each case on a full turn of eight through a 62 degree lens,
// the spoiled photograph drawn from a seed.
TEST_F(StartPositionsTest, WeighsEveryFinderPairAgainstTheLayout) {
  enum class Spoil { None, Turned, Rolled, RepeatedPattern, PosterTwice, ScatteredFalsePair, FewTrueMatches };
  struct Case {
    Spoil spoil;
    double degrees;  // how far the spoiled photograph is turned off its place
    bool contradicted;
  };
  const Case table[] = {
      {Spoil::None, 0, false},        {Spoil::Turned, 0.1, false},         {Spoil::Turned, 1, true},
      {Spoil::Turned, 2.1, true},     {Spoil::Turned, 61, true},           {Spoil::Rolled, 2, true},
      {Spoil::Rolled, 0.1, false},    {Spoil::RepeatedPattern, 0, true},   {Spoil::PosterTwice, 0, false},
      {Spoil::ScatteredFalsePair, 0, false}, {Spoil::FewTrueMatches, 0, false},
  };
  for (int seed = 1; seed <= 3; ++seed)
    for (const Case& c : table) {
      std::mt19937 random(static_cast<unsigned>(seed * 100 + static_cast<int>(c.spoil)));
      const std::vector<View> views = fullTurn(8);
      const std::size_t spoiled = std::uniform_int_distribution<std::size_t>(1, views.size() - 1)(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(static_cast<int>(c.spoil)) + ", " +
                   std::to_string(c.degrees) + " degrees, photograph " + std::to_string(spoiled + 1));
      project = std::make_shared<cPTObject>();
      build(views, 62, 20, 1200, 900);
      std::size_t i = 0;
      for (const auto& image : project->colImageFiles) {
        image->yaw = static_cast<float>(views[i].yaw);
        image->pitch = static_cast<float>(views[i].pitch);
        image->roll = static_cast<float>(views[i++].roll);
      }
      const auto image = project->fileDataForIndex(static_cast<std::int16_t>(spoiled + 1));
      if (c.spoil == Spoil::Turned) image->yaw = static_cast<float>(wrapDegrees(image->yaw + c.degrees));
      if (c.spoil == Spoil::Rolled) image->roll = static_cast<float>(c.degrees);
      // The pair spoiled: photographs 1 and 5 (half a turn apart, sharing no
      // view), or the neighbours 1 and 2.
      std::vector<std::shared_ptr<cControlPoint>> pair;
      std::uniform_real_distribution<double> unit(0, 1);
      // Alike details half a turn round: a pattern repeated all over, or a
      // poster put up twice (8 degrees across).
      if (c.spoil == Spoil::RepeatedPattern || c.spoil == Spoil::PosterTwice) {
        const double across = c.spoil == Spoil::RepeatedPattern ? 50 : 8;
        for (int k = 0; k < 40 && pair.size() < 12; ++k) {
          double x1, y1, x2, y2;
          const double yaw = (unit(random) - 0.5) * across, pitch = (unit(random) - 0.5) * across * 0.7;
          if (pixelOf(0, yaw, pitch, x1, y1) && pixelOf(4, yaw + 180, pitch, x2, y2))
            pair.push_back(match(0, 4, x1, y1, x2, y2));
        }
      }
      if (c.spoil == Spoil::ScatteredFalsePair)
        for (int k = 0; k < 6; ++k)
          pair.push_back(match(0, 4, unit(random) * 1200, unit(random) * 900, unit(random) * 1200, unit(random) * 900));
      if (c.spoil == Spoil::FewTrueMatches)
        for (const double yaw : {20.0, 26.0, 23.0}) pair.push_back(trueMatch(0, 1, yaw, unit(random) * 10 - 5));
      if (!pair.empty()) tieOnly(0, c.spoil == Spoil::FewTrueMatches ? 1 : 4, pair);

      const std::vector<PairWeighed> weighed = weighFinderPairs(*project, project->colControlPoints);
      std::set<std::pair<int, int>> contradicted, held, broken;
      for (const PairWeighed& w : weighed) {
        if (layoutContradicts(w)) contradicted.emplace(w.first, w.second);
        if (layoutHolds(w)) held.emplace(w.first, w.second);
        if (layoutContradictsWeakPair(w)) broken.emplace(w.first, w.second);
        EXPECT_FALSE(layoutContradicts(w) && layoutHolds(w));
        EXPECT_FALSE(layoutContradictsWeakPair(w) && (layoutContradicts(w) || layoutHolds(w)));
        EXPECT_LE(w.inliers, w.found);
      }
      // A pair too weak to tell a turn is broken where the layout puts its
      // agreeing matches half a turn apart (the poster), not where it holds
      // a few true matches.
      if (c.spoil == Spoil::PosterTwice) EXPECT_EQ(broken, (std::set<std::pair<int, int>>{{1, 5}}));
      if (c.spoil == Spoil::None || c.spoil == Spoil::FewTrueMatches) EXPECT_TRUE(broken.empty());
      if (!c.contradicted) {
        EXPECT_TRUE(contradicted.empty()) << contradicted.begin()->first << "-" << contradicted.begin()->second;
      } else if (c.spoil == Spoil::RepeatedPattern) {
        EXPECT_EQ(contradicted, (std::set<std::pair<int, int>>{{1, 5}}));
      } else {
        // Every contradicted pair holds the turned photograph, and its
        // neighbours' pairs are among them.
        const int n = static_cast<int>(spoiled) + 1;
        for (const auto& [a, b] : contradicted) EXPECT_TRUE(a == n || b == n) << a << "-" << b;
        EXPECT_TRUE(contradicted.count({n - 1, n}) || contradicted.count({n, n % 8 + 1}));
      }
      // The neighbours' pairs the layout leaves alone are held.
      for (int a = 1; a <= 8; ++a) {
        const int b = a % 8 + 1;
        const std::pair<int, int> neighbours{std::min(a, b), std::max(a, b)};
        if (!contradicted.count(neighbours) && !(c.spoil == Spoil::FewTrueMatches && neighbours == std::pair{1, 2})) {
          EXPECT_TRUE(held.count(neighbours)) << a << "-" << b;
        }
      }
      // What the project keeps of pairs too few to judge themselves: the
      // scattered false matches go, a few true matches stay.
      const CPCollection doomed = matchesToLeaveOut(*project, weighed);
      if (c.spoil == Spoil::ScatteredFalsePair || c.spoil == Spoil::PosterTwice) {
        EXPECT_GE(doomed.count(), 4u);
      }
      if (c.spoil == Spoil::FewTrueMatches || c.spoil == Spoil::None) {
        EXPECT_EQ(doomed.count(), 0u);
      }
    }
}

// Neighbours whose finder's matches are true ones and, nearly as many, alike
// details a dozen pixels off (a fence seen again one post along), on a full
// turn of eight placed where they were taken: the pair is weighed by its true
// matches, which the layout holds, and the project keeps them; the alike
// details go. Drawn from seeds, the pair's share of alike details 40 to 45 %.
TEST_F(StartPositionsTest, ThePreciseMatchesOfAPairStayWhenAlikeDetailsGo) {
  for (const int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> unit(0, 1);
    const std::vector<View> views = fullTurn(8);
    project = std::make_shared<cPTObject>();
    build(views, 62, 20, 1200, 900);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->yaw = static_cast<float>(views[i].yaw);
      image->pitch = static_cast<float>(views[i++].pitch);
    }
    std::vector<std::shared_ptr<cControlPoint>> pair;
    std::set<std::pair<int, int>> alike;  // where they are in the first photograph
    const double shiftX = 10 + unit(random) * 4, shiftY = unit(random) * 4 - 2;
    while (pair.size() < 18) {
      const double yaw = 22.5 + (unit(random) - 0.5) * 16, pitch = (unit(random) - 0.5) * 40;
      double x1, y1, x2, y2;
      if (!pixelOf(0, yaw, pitch, x1, y1) || !pixelOf(1, yaw, pitch, x2, y2)) continue;
      const bool isAlike = pair.size() < (seed == 1 ? 8u : 7u);
      if (isAlike && (x2 + shiftX >= 1200 || y2 + shiftY < 0 || y2 + shiftY >= 900)) continue;
      pair.push_back(isAlike ? match(0, 1, x1, y1, x2 + shiftX, y2 + shiftY) : match(0, 1, x1, y1, x2, y2));
      if (isAlike) alike.emplace(pair.back()->x1, pair.back()->y1);
    }
    tieOnly(0, 1, pair);
    const std::vector<PairWeighed> weighed = weighFinderPairs(*project, project->colControlPoints);
    for (const PairWeighed& w : weighed) {
      if (w.first != 1 || w.second != 2) continue;
      EXPECT_TRUE(w.narrowed);
      EXPECT_EQ(w.inliers, static_cast<int>(pair.size() - alike.size()));
      EXPECT_TRUE(layoutHolds(w));
      EXPECT_FALSE(layoutContradicts(w));
    }
    const CPCollection doomed = matchesToLeaveOut(*project, weighed);
    std::set<std::pair<int, int>> gone;
    for (const auto& cp : doomed) gone.emplace(cp->x1, cp->y1);
    EXPECT_EQ(gone, alike);
  }
}

// The false matches of a pair too few to judge itself stay when they alone
// tie a photograph to the others (the result check judges it then), and go
// when a few true matches beside them tie it.
TEST_F(StartPositionsTest, FalseMatchesThatAloneTieAPhotographStay) {
  build({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, 62, 20, 1200, 900);
  std::size_t i = 0;
  for (const auto& image : project->colImageFiles) image->yaw = static_cast<float>(40 * i++);
  const std::vector<std::shared_ptr<cControlPoint>> falseMatches = {match(1, 2, 1100, 400, 100, 100),
                                                                      match(1, 2, 1000, 600, 300, 800)};
  tieOnly(1, 2, falseMatches);
  tieOnly(0, 2, {});
  EXPECT_EQ(matchesToLeaveOut(*project, weighFinderPairs(*project, project->colControlPoints)).count(), 0u);
  std::vector<std::shared_ptr<cControlPoint>> withTrue = falseMatches;
  for (const double pitch : {-8.0, 0.0, 8.0}) withTrue.push_back(trueMatch(1, 2, 60, pitch));
  tieOnly(1, 2, withTrue);
  const CPCollection doomed = matchesToLeaveOut(*project, weighFinderPairs(*project, project->colControlPoints));
  ASSERT_EQ(doomed.count(), 2u);
  for (const auto& cp : doomed) EXPECT_TRUE(cp == falseMatches[0] || cp == falseMatches[1]);
}

// Matches bunched on a small part of the overlap their turn gives (a poster
// seen half a turn round) place no photograph that other pairs place, and
// go; a pair given as trusted places its photographs before every other and
// keeps its points, whatever the others say.
TEST_F(StartPositionsTest, BunchedMatchesPlaceNothingAndTrustedPairsPlaceFirst) {
  const std::vector<View> views = fullTurn(8);
  const auto names = [](std::size_t i, std::size_t j) {
    return ImageNames{"img" + std::to_string(i) + ".jpg", "img" + std::to_string(j) + ".jpg"};
  };
  const auto pointsOf = [&](std::size_t i, std::size_t j) {
    CPCollection out;
    for (const auto& cp : project->colControlPoints)
      if (cp->Image1 == names(i, j).first && cp->image2 == names(i, j).second) out.add(cp);
    return out;
  };
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> unit(0, 1);
    // A poster 6 degrees across seen by the first photograph and the fifth,
    // 25 matches that agree on the turn that puts the two on one spot.
    project = std::make_shared<cPTObject>();
    build(views, 62, 20, 1200, 900);
    std::vector<std::shared_ptr<cControlPoint>> poster;
    const double at = (unit(random) - 0.5) * 30;
    while (poster.size() < 25) {
      double x1, y1, x2, y2;
      const double yaw = at + (unit(random) - 0.5) * 6, pitch = (unit(random) - 0.5) * 6;
      if (pixelOf(0, yaw, pitch, x1, y1) && pixelOf(4, yaw + 180, pitch, x2, y2))
        poster.push_back(match(0, 4, x1, y1, x2, y2));
    }
    tieOnly(0, 4, poster);
    EXPECT_LT(overlapSpread(*project, pointsOf(0, 4)), kLeastOverlapSpread);
    EXPECT_GE(overlapSpread(*project, pointsOf(0, 1)), kLeastOverlapSpread);
    EXPECT_GE(overlapSpread(*project, pointsOf(3, 4)), kLeastOverlapSpread);
    const CPCollection found = project->colControlPoints;
    placeImagesFromControlPoints(*project, 1, &found);
    EXPECT_LT(worstPlacement(), 0.5);
    EXPECT_EQ(pointsOf(0, 4).count(), 0u);

    // The neighbours' pair holding 8 matches of a turn 60 degrees off, and
    // trusted: it places the second photograph, and its points stay.
    project = std::make_shared<cPTObject>();
    build(views, 62, 20, 1200, 900);
    std::vector<std::shared_ptr<cControlPoint>> turned;
    while (turned.size() < 8) {
      double x1, y1, x2, y2;
      const double yaw = -5 + (unit(random) - 0.5) * 30, pitch = (unit(random) - 0.5) * 30;
      if (pixelOf(0, yaw, pitch, x1, y1) && pixelOf(1, yaw + 60, pitch, x2, y2))
        turned.push_back(match(0, 1, x1, y1, x2, y2));
    }
    tieOnly(0, 1, turned);
    const CPCollection all = project->colControlPoints;
    const std::set<ImageNames> trust{names(0, 1)};
    placeImagesFromControlPoints(*project, 1, &all, &trust);
    EXPECT_EQ(pointsOf(0, 1).count(), 8u);
    EXPECT_NEAR(wrapDegrees(project->fileDataForIndex(2)->yaw - views[1].yaw), -60, 0.5);
  }
}

TEST_F(StartPositionsTest, CanvasCheckRefusesAPanoramaThatLeavesOutPartOfThePhotographs) {
  struct Case {
    const char* name;
    std::vector<View> views;
    float fullFov;
    int width, height;
    ResultCheck expected;
    double reach = 0;  // how far the photographs reach from the centre (degrees), when they are cut
  };
  std::vector<View> wide;  // six photographs of 70 degrees, 60 apart, centred on yaw 0
  for (int k = 0; k < 6; ++k) wide.push_back({-150.0 + 60 * k, 0, 0});
  const std::vector<View> row = {{-40, 0, 0}, {0, 0, 0}, {40, 0, 0}};
  const Case cases[] = {
      {"full turn at 360", wide, 360, 7200, 3600, ResultCheck::Passed},
      {"full turn cut to 320", wide, 320, 6400, 3200, ResultCheck::FullTurnCut},
      {"row whole", row, 152, 2600, 900, ResultCheck::Passed},
      {"row cut", row, 120, 2000, 900, ResultCheck::PhotographsCut, 75},
      {"a few dozen pixels", row, 152, 102, 34, ResultCheck::CanvasTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project = std::make_shared<cPTObject>();
    build(c.views, 70, 0, 1200, 900);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) image->yaw = static_cast<float>(c.views[i++].yaw);
    project->projection = 2;
    project->full_FOV = c.fullFov;
    project->full_width = c.width;
    project->full_height = c.height;
    const ResultVerdict verdict = incredibleCanvas(*project);
    EXPECT_EQ(verdict.check, c.expected) << describe(verdict);
    if (c.expected == ResultCheck::FullTurnCut || c.expected == ResultCheck::PhotographsCut) {
      EXPECT_EQ(verdict.fieldOfView, c.fullFov);
    }
    if (c.expected == ResultCheck::PhotographsCut) {
      EXPECT_NEAR(verdict.reach, c.reach, 0.05);
    }
    if (c.expected == ResultCheck::CanvasTooSmall) {
      EXPECT_EQ(verdict.width, c.width);
      EXPECT_EQ(verdict.height, c.height);
    }
  }
}



// A wall of one repeated tile: smooth grey noise repeating every 22.5
// degrees of yaw, with a poster of its own (noise of another grain) at yaw 0,
// 90, 180 and -90.
double latticeNoise(double u, double v, int period, int seed) {
  const auto at = [&](int i, int j) {
    std::uint32_t h = static_cast<std::uint32_t>((i % period + period) % period) * 374761393u +
                      static_cast<std::uint32_t>(j) * 668265263u + static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
  };
  const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
  const double fu = u - i, fv = v - j, su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
  return (at(i, j) * (1 - su) + at(i + 1, j) * su) * (1 - sv) + (at(i, j + 1) * (1 - su) + at(i + 1, j + 1) * su) * sv;
}

double tiledWall(double yaw, double pitch) {
  for (const double poster : {0.0, 90.0, 180.0, -90.0})
    if (std::fabs(wrapDegrees(yaw - poster)) < 9 && std::fabs(pitch) < 9)
      return 0.2 + 0.6 * latticeNoise((yaw - poster) / 1.2, pitch / 1.2, 1 << 20, 17 + static_cast<int>(poster));
  const double u = (yaw + 360) / 2.5, v = pitch / 2.5;  // nine cells a repeat
  return 0.15 + 0.5 * latticeNoise(u, v, 9, 3) + 0.25 * latticeNoise(2 * u, 2 * v, 18, 4);
}

// Writes a photograph of the wall (an RGB TIFF) taken at the yaw through a
// rectilinear lens, exposed with the gain (brightness in linear light, then
// the display curve, clipped), blurred over its left half when asked (a
// focus stack's frame focused elsewhere).
void photographWall(const std::filesystem::path& path, int width, int height, double fov, double yaw, double gain,
                    bool blurLeft = false) {
  double r[9];
  engine::rotationMatrix(yaw, 0, 0, r, false);
  const double focal = width / 2.0 / std::tan(fov * kPi / 360);
  std::vector<double> grey(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double c[3] = {focal, -(x - width / 2.0 + 0.5), -(y - height / 2.0 + 0.5)};
      const double d[3] = {r[0] * c[0] + r[1] * c[1] + r[2] * c[2], r[3] * c[0] + r[4] * c[1] + r[5] * c[2],
                           r[6] * c[0] + r[7] * c[1] + r[8] * c[2]};
      const double l = std::atan2(-d[1], d[0]) * 180 / kPi,
                   f = std::atan2(d[2], std::hypot(d[0], d[1])) * 180 / kPi;
      grey[static_cast<std::size_t>(y) * width + x] = tiledWall(l, f);
    }
  if (blurLeft) {
    const std::vector<double> sharp = grey;
    constexpr int kRadius = 3;
    for (int y = kRadius; y < height - kRadius; ++y)
      for (int x = kRadius; x < width / 2; ++x) {
        double sum = 0;
        for (int dy = -kRadius; dy <= kRadius; ++dy)
          for (int dx = -kRadius; dx <= kRadius; ++dx) sum += sharp[static_cast<std::size_t>(y + dy) * width + x + dx];
        grey[static_cast<std::size_t>(y) * width + x] = sum / ((2 * kRadius + 1) * (2 * kRadius + 1));
      }
  }
  ASSERT_TRUE(corv::test::writeTiff8(path, width, height, 3, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      const double shown = std::pow(std::min(1.0, gain * grey[static_cast<std::size_t>(y) * width + x]), 1 / 2.2);
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<std::uint8_t>(std::lround(255 * shown));
    }
  }));
}

// Photographs the optimizer put on one spot must show the same thing there.
// A full turn of twelve photographs 30 degrees apart over the tiled wall,
// folded onto three spots as a finder's points on the repeats allow (tiny
// distances): two photographs on one spot show different posters. Placed
// right, no two share a spot; a bracket (three exposures, one of them burnt
// out in the bright parts) and a focus stack share one and agree; photographs
// that cannot be read are not judged.
TEST_F(StartPositionsTest, ResultCheckRefusesPhotographsOfDifferentPlacesOnOneSpot) {
  constexpr int kWidth = 320, kHeight = 213;
  constexpr double kFov = 50.7;
  corv::test::TempDir temp;
  const auto shoot = [&](const std::string& name, double yaw, double gain, bool blurLeft = false) {
    const std::filesystem::path path = temp / name;
    if (!std::filesystem::exists(path)) photographWall(path, kWidth, kHeight, kFov, yaw, gain, blurLeft);
    return path.string();
  };
  struct Photo {
    std::string name;
    double yaw;  // where the project places it
  };
  std::vector<Photo> folded, right;
  for (int k = 0; k < 12; ++k) {
    const std::string name = shoot("turn" + std::to_string(k + 1) + ".tif", wrapDegrees(30.0 * k), 1);
    folded.push_back({name, k % 3 == 0 ? 7.5 : k % 3 == 1 ? -7.5 : 0});
    right.push_back({name, wrapDegrees(30.0 * k)});
  }
  const std::vector<Photo> bracket = {{shoot("dark.tif", 90, 0.3), 90}, {shoot("mid.tif", 90, 1), 90},
                                      {shoot("bright.tif", 90, 1.5), 90}};
  const std::vector<Photo> focus = {{shoot("near.tif", 45, 1), 45}, {shoot("far.tif", 45, 1, true), 45}};
  const std::vector<Photo> unread = {{(temp / "missing1.tif").string(), 0}, {(temp / "missing2.tif").string(), 0}};
  struct Case {
    const char* name;
    std::vector<Photo> photos;
    bool differ;  // two photographs on one spot show different things: the first and the fourth
  };
  const Case cases[] = {
      {"a turn folded onto three spots", folded, true},
      {"the turn placed right", right, false},
      {"a bracket", bracket, false},
      {"a focus stack", focus, false},
      {"photographs that cannot be read", unread, false},
  };
  // A project of the photographs where they are placed.
  const auto place = [&](const std::vector<Photo>& photos) {
    project = std::make_shared<cPTObject>();
    for (const Photo& photo : photos) {
      auto f = std::make_shared<cFileData>();
      f->name = photo.name;
      f->width = kWidth;
      f->height = kHeight;
      f->lens_FOV = static_cast<float>(kFov);
      f->yaw = static_cast<float>(photo.yaw);
      project->addFileData(f);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.photos);
    project->LENS_TYPE = 0;
    project->lens_FOV = static_cast<float>(kFov);
    const ResultVerdict verdict = photographsOnOneSpotDisagree(*project);
    EXPECT_EQ(verdict.found(), c.differ) << describe(verdict);
    if (c.differ) {
      EXPECT_EQ(verdict.check, ResultCheck::OneSpotShowsDifferentThings);
      EXPECT_EQ(verdict.first.number, 1);
      EXPECT_EQ(verdict.first.name, "turn1.tif");
      EXPECT_EQ(verdict.second.number, 4);
      EXPECT_EQ(verdict.second.name, "turn4.tif");
      EXPECT_GT(verdict.count, 0u);
      EXPECT_LE(verdict.count, verdict.outOf);
    }
  }
  // The whole check: the fold's tiny distances do not hide it (each pair
  // tied by two points: one ties nothing).
  place(folded);
  const auto tie = [&](const Photo& a, const Photo& b) {
    for (const int at : {100, 150}) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = a.name;
      cp->image2 = b.name;
      cp->x1 = cp->x2 = at;
      cp->y1 = cp->y2 = 100;
      cp->optimizerDistance = 0.04f;
      project->colControlPoints.add(cp);
    }
  };
  for (int k = 0; k + 3 < 12; ++k) tie(folded[k], folded[k + 3]);
  for (int k = 0; k + 1 < 3; ++k) tie(folded[k], folded[k + 1]);
  project->LENS_TYPE = 0;
  project->lens_FOV = static_cast<float>(kFov);
  project->avgControlPointDist_LastOptimized = 0.04f;
  project->maxControlPointDist_LastOptimized = 0.1f;
  project->full_width = 900;
  project->full_height = 600;
  const ResultVerdict whole = incredibleOptimizerResult(*project);
  EXPECT_EQ(whole.check, ResultCheck::OneSpotShowsDifferentThings) << describe(whole);
}

}  // namespace
}  // namespace corv::desk
