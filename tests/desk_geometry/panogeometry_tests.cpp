// Whole-panorama geometry: the size a set of images needs, the image nearest
// a direction, levelling a tilted set, the roll search, equalising.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desk/project/cImageMath.h"
#include "desk/project/cPTObject.h"
#include "desk/project/panogeometry.h"
#include "desk/project/startpositions.h"
#include "desk/services/conversions.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

constexpr double kDeg = 0.017453292519943295;

GeometryImage makeImage(float yaw, float pitch, float roll, float fov = 50, int w = 1000, int h = 750) {
  GeometryImage g;
  g.values.width = w;
  g.values.height = h;
  g.values.lens_FOV = fov;
  g.values.yaw = yaw;
  g.values.pitch = pitch;
  g.values.roll = roll;
  g.name = "img_" + std::to_string(static_cast<int>(yaw)) + "_" + std::to_string(static_cast<int>(pitch));
  return g;
}

GeometryProject rectilinearProject(int projection, float fov = 50) {
  GeometryProject p;
  p.lensProjection = 0;
  p.lens_FOV = fov;
  p.link_FOV = true;
  p.projection = projection;
  return p;
}

class PanoGeometry : public ::testing::Test, public test::DeskFixture {};

TEST_F(PanoGeometry, FullSphereIs360By180) {
  GeometryProject p = rectilinearProject(2, 60);
  for (float pitch : {-60.0f, 0.0f, 60.0f})
    for (int k = 0; k < 8; ++k) p.images.push_back(makeImage(-180.0f + 45.0f * k, pitch, 0, 60, 1200, 900));
  p.images.push_back(makeImage(0, 90, 0, 60, 1200, 900));
  p.images.push_back(makeImage(0, -90, 0, 60, 1200, 900));
  float fov = 0, fovU = 0, vfovU = 0;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_FLOAT_EQ(fov, 360);
  EXPECT_FLOAT_EQ(fovU, 360);
  EXPECT_FLOAT_EQ(vfovU, 180);
  EXPECT_EQ(w, 7200);  // 360 degrees at 1200 pixels per 60
  EXPECT_EQ(h, 3600);

  // Cylindrical output cannot show the poles, and towards them it stretches
  // without bound: the height stops where the cylinder has stretched the scene
  // four times on average (tan v = 4 v), not at 179 degrees (7200 x 262618).
  p.projection = 1;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_EQ(w, 7200);
  double low = 0.1, high = 1.5;
  for (int i = 0; i < 60; ++i) (std::tan((low + high) / 2) < 4 * (low + high) / 2 ? low : high) = (low + high) / 2;
  const double scale = 7200 / (2 * 3.141592653589793);
  EXPECT_NEAR(vfovU, 2 * low / kDeg, 0.05);
  EXPECT_NEAR(h, 2 * scale * std::tan(low), 4);
  // Mercator stretches less: its 179-degree limit stays.
  p.projection = 5;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_FLOAT_EQ(fov, 360);
  EXPECT_NEAR(h, 2 * vbCLng(scale * std::asinh(std::tan(89.5 * kDeg))), 2);

  // The padding factors: a margin on partial angles, and a factor on the pixels.
  settings().autoSizePaddingFactor2 = 0.5f;
  p.projection = 2;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_EQ(w, 3600);
  EXPECT_EQ(h, 1800);
}

TEST_F(PanoGeometry, PartialRowGetsThePredictedSize) {
  // Three rectilinear images, 50 degrees wide, at yaw -40, 0, 40.
  GeometryProject p = rectilinearProject(2);
  for (float yaw : {-40.0f, 0.0f, 40.0f}) p.images.push_back(makeImage(yaw, 0, 0));
  // The grid's far edge x = 1000 lies half a pixel beyond the last pixel centre.
  const double scale = 500 / std::tan(25 * kDeg);
  const double halfYaw = 40 + std::atan(500.5 / scale) / kDeg;
  const double halfPitch = std::atan(375.5 / scale) / kDeg;  // bottom edge row 750
  float fov = 0, fovU = 0, vfovU = 0;
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_NEAR(fovU, 2 * halfYaw, 0.03);
  EXPECT_NEAR(vfovU, 2 * halfPitch, 0.03);
  const double width = 2 * halfYaw * 1000 / 50;
  EXPECT_NEAR(w, width, 2);
  EXPECT_NEAR(h, 2 * (halfPitch * w / fov), 2);

  // A margin of 10 % widens both angles before the pixels are computed.
  settings().autoSizePaddingFactor = 1.1f;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_NEAR(fov, fovU * 1.1f, 1e-3);
  EXPECT_NEAR(w, width * 1.1, 3);

  // A rectilinear output of the same set: the central row and column of the
  // output projection decide, within its 179 degree limit.
  settings().autoSizePaddingFactor = 1.0f;
  p.projection = 0;
  ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_NEAR(fov, 2 * halfYaw, 0.03);
  EXPECT_GT(h, 0);
  EXPECT_LT(vfovU, 179);
}

// A full turn is 360 degrees however few and wide its photographs are: the
// sample of an image nearest yaw 180 can be an edge wrapped to the other side.
TEST_F(PanoGeometry, FullTurnsOfFewWidePhotographsAre360) {
  struct Case {
    const char* name;
    int count;
    float fov;
    int width, height;
    int used;  // the first images of the turn put in the panorama
    bool fullTurn;
  };
  const Case cases[] = {
      {"six at 100 degrees, 60 apart", 6, 100, 2100, 1400, 6, true},
      {"twelve portrait at 41 degrees, 30 apart", 12, 41, 1500, 2000, 12, true},
      {"ten at 60 degrees, 36 apart", 10, 60, 2000, 1500, 10, true},
      {"five of the six: 300 degrees and a gap", 6, 100, 2100, 1400, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryProject p = rectilinearProject(2, c.fov);
    const float step = 360.0f / c.count;
    for (int k = 0; k < c.used; ++k)
      p.images.push_back(makeImage(-180 + step / 2 + step * k, 0, 0, c.fov, c.width, c.height));
    const YawCoverage coverage = yawCoverage(p);
    EXPECT_EQ(coverage.fullTurn, c.fullTurn);
    float fov = 0, fovU = 0, vfovU = 0;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
    if (c.fullTurn) {
      EXPECT_FLOAT_EQ(fov, 360);
      EXPECT_EQ(w, vbCLng(360.0 * c.width / c.fov));
    } else {
      // The gap behind stays out; the images reach past yaw 180 on one side.
      EXPECT_LT(fov, 360);
      EXPECT_GT(coverage.reach, 180);
    }
  }
}

// Less than a full turn: the arc the images cover runs from the far side of
// the widest gap they leave round to its near side, wherever yaw 180 falls.
TEST_F(PanoGeometry, TheArcImagesCoverAndItsMiddle) {
  struct Case {
    const char* name;
    std::vector<float> yaws;
    float fov;
    float arc, middle;
  };
  const Case cases[] = {
      {"nine of a turn of ten, the second missing", {0, 72, 108, 144, 180, -144, -108, -72, -36}, 50, 338, -144},
      {"a row from -100 to 100", {-100, -60, -20, 20, 60, 100}, 50, 250, 0},
      {"a row across yaw 180", {130, 170, -170}, 50, 110, 160},
      {"two gaps: the wider one behind", {0, 40, 80, -100, -140}, 50, 270, -30},
      {"wide images on either side of yaw 180", {170, -150}, 60, 100, -170},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryProject p = rectilinearProject(2, c.fov);
    // The images are 1000 pixels across: the fov is their yaw span at pitch 0.
    for (const float yaw : c.yaws) p.images.push_back(makeImage(yaw, 0, 0, c.fov));
    const YawCoverage coverage = yawCoverage(p);
    EXPECT_FALSE(coverage.fullTurn);
    EXPECT_NEAR(coverage.arc, c.arc, 0.1);
    EXPECT_NEAR(std::remainder(coverage.arcMiddle - c.middle, 360.0f), 0, 0.1);
    EXPECT_GE(coverage.arcMiddle, -180);
    EXPECT_LT(coverage.arcMiddle, 180);
  }
}

// A turn of ten 36 degrees apart with one photograph missing: wherever the
// gap falls, across yaw 180 too, the arc covers the nine photographs and its
// middle lies opposite the gap.
TEST_F(PanoGeometry, TheArcOfATurnWithAGapAnywhere) {
  // fov 50 on 1000 x 750 at pitch 0: each image spans its 50 degrees of yaw,
  // the arc 8 steps of 36 plus one image.
  for (const float gap : {18.0f, -18.0f, 90.0f, 162.0f, 180.0f, -162.0f, -126.0f, 0.0f, 5.0f}) {
    SCOPED_TRACE("gap at " + std::to_string(gap));
    GeometryProject p = rectilinearProject(2, 50);
    for (int k = 1; k < 10; ++k) p.images.push_back(makeImage(std::remainder(gap + 36.0f * k, 360.0f), 0, 0, 50));
    const YawCoverage coverage = yawCoverage(p);
    EXPECT_FALSE(coverage.fullTurn);
    EXPECT_NEAR(coverage.arc, 8 * 36 + 50, 0.1);
    EXPECT_NEAR(std::remainder(coverage.arcMiddle - (gap + 180), 360.0f), 0, 0.1);
    EXPECT_GE(coverage.arcMiddle, -180);
    EXPECT_LT(coverage.arcMiddle, 180);
  }
}

// Centred on that arc, the gap lies behind at yaw 180 and every photograph
// within the half turn either side, wherever the gap fell.
TEST_F(PanoGeometry, APartTurnIsCentredWhereverItsGapFalls) {
  for (const float gap : {18.0f, -18.0f, 90.0f, 162.0f, 180.0f, -162.0f, 0.0f}) {
    SCOPED_TRACE("gap at " + std::to_string(gap));
    cPTObject project;
    project.lens_FOV = 50;
    for (int k = 1; k < 10; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = "img" + std::to_string(k) + ".jpg";
      f->width = 1000;
      f->height = 750;
      f->lens_FOV = 50;
      f->yaw = std::remainder(gap + 36.0f * k, 360.0f);
      project.addFileData(f);
    }
    const double turn = centreOnCoveredArc(project);
    EXPECT_NEAR(std::remainder(turn + gap + 180, 360.0), 0, 0.1);
    for (const auto& image : project.colImageFiles) EXPECT_LT(std::fabs(image->yaw) + 25, 180) << image->name;
    const YawCoverage coverage = yawCoverage(geometryOf(project));
    EXPECT_NEAR(coverage.arcMiddle, 0, 0.1);
    EXPECT_LT(coverage.reach, 180);
  }
}

// Two photographs where they are placed show something in common or not: the
// frames' own edges decide (a level rectilinear frame covers just its field of
// view in yaw from top to bottom), each frame grown by the margin.
TEST_F(PanoGeometry, FramesOverlapWhereTheyArePlaced) {
  struct Frame {
    float yaw, pitch, roll;
  };
  struct Case {
    const char* name;
    Frame a, b;
    float fov;
    int width, height;
    bool overlap;
  };
  const Case cases[] = {
      {"portrait 46.4, second neighbours 51.4 apart", {0, 0, 0}, {51.43f, 0, 0}, 46.4f, 1200, 1800, false},
      {"portrait 46.4, neighbours 25.7 apart", {0, 0, 0}, {25.71f, 0, 0}, 46.4f, 1200, 1800, true},
      {"portrait 46.4, 45 apart: a sliver in common", {0, 0, 0}, {45, 0, 0}, 46.4f, 1200, 1800, true},
      {"landscape 50, 72 apart across a gap", {-18, 0, 0}, {54, 0, 0}, 50, 1000, 750, false},
      {"landscape 50, 48 apart", {0, 0, 0}, {48, 0, 0}, 50, 1000, 750, true},
      {"across yaw 180, 20 apart", {170, 0, 0}, {-170, 0, 0}, 50, 1000, 750, true},
      {"across yaw 180, 70 apart", {150, 0, 0}, {-140, 0, 0}, 50, 1000, 750, false},
      {"rows: pitch 0 and 45", {0, 0, 0}, {0, 45, 0}, 60, 1200, 900, true},
      {"rows: pitch 0 and 60, 50 degrees", {0, 0, 0}, {0, 60, 0}, 50, 1000, 750, false},
      {"turned on its side, 40 apart", {0, 0, 90}, {40, 0, 0}, 50, 1000, 750, true},
      {"turned on its side, 48 apart", {0, 0, 90}, {48, 0, 0}, 50, 1000, 750, false},
      {"on one spot", {10, 0, 0}, {10, 0, 0}, 50, 1000, 750, true},
      {"opposite", {0, 0, 0}, {180, 0, 0}, 50, 1000, 750, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryProject p = rectilinearProject(2, c.fov);
    p.images.push_back(makeImage(c.a.yaw, c.a.pitch, c.a.roll, c.fov, c.width, c.height));
    p.images.push_back(makeImage(c.b.yaw, c.b.pitch, c.b.roll, c.fov, c.width, c.height));
    EXPECT_EQ(framesOverlap(p, 0, 1, 0.02), c.overlap);
    EXPECT_EQ(framesOverlap(p, 1, 0, 0.02), c.overlap);
  }
  // A narrow frame well inside a wide one (no border of the wide one within it).
  GeometryProject p = rectilinearProject(2, 60);
  p.images.push_back(makeImage(0, 0, 0, 60, 1200, 900));
  p.images.push_back(makeImage(5, 3, 0, 8, 1200, 900));
  EXPECT_TRUE(framesOverlap(p, 0, 1, 0.02));
  EXPECT_TRUE(framesOverlap(p, 1, 0, 0.02));
  // Unknown positions tell nothing.
  EXPECT_TRUE(framesOverlap(p, 0, 5, 0.02));
}

TEST_F(PanoGeometry, NoStitchableImageGivesFalse) {
  GeometryProject p = rectilinearProject(2);
  float fov = -1, fovU = -1, vfovU = -1;
  std::int32_t w = -1, h = -1;
  EXPECT_FALSE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_EQ(w, -1);
  p.images.push_back(makeImage(0, 0, 0));
  p.images.back().useWhenStitching = false;
  EXPECT_FALSE(determinePanoDimensions(p, fov, fovU, vfovU, w, h));
  EXPECT_EQ(h, -1);
}

TEST_F(PanoGeometry, ClosestImage) {
  GeometryProject p = rectilinearProject(2);
  for (float yaw : {0.0f, 90.0f, -90.0f, 179.0f}) p.images.push_back(makeImage(yaw, 0, 0));
  EXPECT_EQ(getImageClosestToPanoPosition(p, 85, 5), 2);
  EXPECT_EQ(getImageClosestToPanoPosition(p, -80, 0), 3);
  EXPECT_EQ(getImageClosestToPanoPosition(p, 3, -2), 1);
  EXPECT_EQ(getImageClosestToPanoPosition(p, 170, 0), 4);
  // Yaw differences are not wrapped: -179 is far from 179 (and from -90 by 89).
  EXPECT_EQ(getImageClosestToPanoPosition(p, -179, 0), 3);
  // Everything more than 100 degrees away: 1. Far directions do not overflow.
  GeometryProject far = rectilinearProject(2);
  for (float yaw : {120.0f, 150.0f}) far.images.push_back(makeImage(yaw, 0, 0));
  EXPECT_EQ(getImageClosestToPanoPosition(far, -10, 0), 1);
  EXPECT_EQ(getImageClosestToPanoPosition(far, -1000, 1000), 1);
  EXPECT_EQ(log().find("getImageClosestToPanoPosition error"), std::string::npos);
}

// A level ring of images from yaw -80 to 80, then the whole panorama tilted by
// the given pitch.
GeometryProject tiltedRing(float tilt) {
  GeometryProject p = rectilinearProject(2);
  for (int k = -4; k <= 4; ++k) p.images.push_back(makeImage(20.0f * k, 0, 0));
  numericalTransform(p, 0, tilt, 0);
  return p;
}

// How far the true horizon (the centre row of each image) strays from the
// panorama's equator, in a 3600 x 1800 equirectangular panorama.
double horizonDeviation(const GeometryProject& p) {
  double worst = 0;
  for (const GeometryImage& g : p.images) {
    for (int x : {0, 250, 500, 750, 999}) {
      std::int32_t px = 0, py = 0;
      EXPECT_EQ(remapCoord(x, 375, g.values, 0, 2, 360, 3600, 1800, false, px, py), 0);
      worst = std::max(worst, std::fabs(py - 900.0));
    }
  }
  return worst;
}

TEST_F(PanoGeometry, LevellingATiltedSetMakesTheHorizonLevel) {
  GeometryProject p = tiltedRing(8);
  EXPECT_GT(horizonDeviation(p), 60);
  float left = 0, leftRoll = 0, right = 0, rightRoll = 0;
  getExtremeYawAndRoll(p, left, leftRoll, right, rightRoll);
  EXPECT_GT(std::fabs(rightRoll - leftRoll), 10);

  float pitchChange = 0;
  const GeometryProject before = p;
  ASSERT_EQ(levelHorizon(p, pitchChange), 0);
  EXPECT_EQ(p.images[0].values.pitch, before.images[0].values.pitch);  // the project itself is unchanged
  EXPECT_NEAR(pitchChange, -8, 0.3);
  numericalTransform(p, 0, pitchChange, 0);
  EXPECT_LT(horizonDeviation(p), 5);  // half a degree, the levelling threshold
  EXPECT_NE(log().find("Optimal pitch change: "), std::string::npos);
  EXPECT_NE(log().find("Attempting to level horizon by reducing roll difference to less than 0.5"),
            std::string::npos);

  // Already level: -20.
  EXPECT_EQ(levelHorizon(p, pitchChange), -20);
  EXPECT_EQ(pitchChange, 0);
  // Images that do not spread left to right: -10.
  GeometryProject narrow = rectilinearProject(2);
  narrow.images.push_back(makeImage(0, 0, 3));
  narrow.images.push_back(makeImage(20, 0, -3));
  EXPECT_EQ(levelHorizon(narrow, pitchChange), -10);
  EXPECT_EQ(pitchChange, 0);
  EXPECT_NE(log().find("Cannot level horizon...images are not sufficiently distributed"), std::string::npos);
  // Without linked FOV the threshold comes from 50 degrees: a roll spread of 0.4 is level.
  GeometryProject unlinked = rectilinearProject(2, 80);
  unlinked.link_FOV = false;
  unlinked.images.push_back(makeImage(0, 0, 0));
  unlinked.images.push_back(makeImage(25, 0, 0.4f));
  EXPECT_EQ(levelHorizon(unlinked, pitchChange), -20);
}

TEST_F(PanoGeometry, RollSearchOnARolledSet) {
  // A level ring rolled as a whole by 5 degrees spreads vertically; the search
  // finds the roll that takes it back.
  GeometryProject p = rectilinearProject(2);
  for (int k = -4; k <= 4; ++k) p.images.push_back(makeImage(20.0f * k, 0, 0));
  float maxP = 0, minP = 0;
  const float levelSpread = getExtremePitch(p, maxP, minP);
  numericalTransform(p, 0, 0, 5);
  EXPECT_GT(getExtremePitch(p, maxP, minP), levelSpread + 5);
  cRollCalculator calc;
  GeometryProject copy = p;
  const float roll = calc.getBestRotation([&] { return getExtremePitch(copy, maxP, minP); },
                                          [&](float r) { numericalTransform(copy, 0, 0, r); });
  EXPECT_NEAR(roll, -5, 0.05);
  numericalTransform(p, 0, 0, roll);
  EXPECT_NEAR(getExtremePitch(p, maxP, minP), levelSpread, 0.1);
}

TEST_F(PanoGeometry, EqualiseAndRotate) {
  GeometryProject p = rectilinearProject(2);
  for (float yaw : {-10.0f, 30.0f, 50.0f}) p.images.push_back(makeImage(yaw, 5, 0));
  EXPECT_FLOAT_EQ(equalizeParams(p, 0), -20);
  EXPECT_FLOAT_EQ(p.images[0].values.yaw, -30);
  EXPECT_FLOAT_EQ(p.images[2].values.yaw, 30);
  EXPECT_NE(log().find("Yaw (max,min) = 50,-10  yAdj = -20"), std::string::npos);
  EXPECT_FLOAT_EQ(equalizeParams(p, 1), -5);
  EXPECT_FLOAT_EQ(p.images[1].values.pitch, 0);
  p.images[0].values.lens_d = 4;
  p.images[1].values.lens_d = -2;
  EXPECT_FLOAT_EQ(equalizeParams(p, 25), -1);
  EXPECT_FLOAT_EQ(p.images[2].values.lens_d, -1);
  const GeometryProject before = p;
  EXPECT_FLOAT_EQ(equalizeParams(p, 5), 0);
  EXPECT_EQ(p.images[1].values.yaw, before.images[1].values.yaw);
  numericalTransform(p, 0, 0, 0);
  EXPECT_NEAR(p.images[1].values.yaw, before.images[1].values.yaw, 1e-5);
  EXPECT_NE(log().find("Project Rotation: Yaw=0.00 Pitch=0.00 Roll=0.00"), std::string::npos);
}

}  // namespace
}  // namespace corv::desk
