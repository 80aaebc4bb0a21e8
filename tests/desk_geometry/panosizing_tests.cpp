// Panorama sizes in every output projection: rows and tall sets of several
// spans get fields of view and pixel sizes that the projection holds, that are
// not degenerate, and whose canvas holds the photographs' visible parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/project/panogeometry.h"
#include "desk/project/panosizing.h"
#include "engine/projections.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr float kLensFOV = 50;
constexpr int kWidth = 1000, kHeight = 750;  // 20 pixels per degree

struct SetShape {
  const char* name;
  float span;                 // degrees of yaw the row at pitch 0 covers; 360: a full turn
  std::vector<float> pitches; // one row per pitch
  bool poles = false;         // a photograph straight up and one straight down
};

const SetShape kShapes[] = {
    {"row of 60 degrees", 60, {0}},
    {"row of 120 degrees", 120, {0}},
    {"row of 180 degrees", 180, {0}},
    {"row of 300 degrees", 300, {0}},
    {"full turn", 360, {0}},
    {"four rows of 60 degrees", 60, {-60, -20, 20, 60}},
    {"four rows of 180 degrees", 180, {-60, -20, 20, 60}},
    {"sphere", 360, {-60, -20, 20, 60}, true},
};

GeometryImage photograph(float yaw, float pitch) {
  GeometryImage g;
  g.values.width = kWidth;
  g.values.height = kHeight;
  g.values.lens_FOV = kLensFOV;
  g.values.yaw = yaw;
  g.values.pitch = pitch;
  return g;
}

// Rectilinear photographs 35 degrees apart (30 on a full turn).
GeometryProject photographs(int projection, const SetShape& shape) {
  GeometryProject p;
  p.lensProjection = 0;
  p.lens_FOV = kLensFOV;
  p.projection = projection;
  std::vector<float> yaws;
  if (shape.span >= 360) {
    for (int k = 0; k < 12; ++k) yaws.push_back(-165.0f + 30.0f * k);
  } else {
    const float inner = shape.span - kLensFOV;
    const int n = static_cast<int>(std::ceil(inner / 35)) + 1;
    for (int k = 0; k < n; ++k) yaws.push_back(-inner / 2 + inner * k / (n - 1));
  }
  for (float pitch : shape.pitches)
    for (float yaw : yaws) p.images.push_back(photograph(yaw, pitch));
  if (shape.poles) {
    p.images.push_back(photograph(0, 90));
    p.images.push_back(photograph(0, -90));
  }
  return p;
}

// A panorama as the engine renders it: positions in pixels from its centre.
struct Canvas {
  int projection = 0;
  std::int32_t width = 0, height = 0;
  double fov = 0;

  // The pixel position of the direction, and whether the projection shows it
  // there (the position maps back onto the direction).
  bool shows(double yaw, double pitch, double& x, double& y) const {
    double back[2] = {0, 0};
    if (yawPitchToPoint(yaw, pitch, width, fov, projection, x, y) != 0) return false;
    if (pointToYawPitch(x, y, width, fov, projection, back[0], back[1]) != 0) return false;
    const auto unit = [](double l, double f, double v[3]) {
      v[0] = std::cos(f * kDeg) * std::cos(l * kDeg);
      v[1] = std::cos(f * kDeg) * std::sin(l * kDeg);
      v[2] = std::sin(f * kDeg);
    };
    double a[3], b[3];
    unit(yaw, pitch, a);
    unit(back[0], back[1], b);
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 1e-4;
  }
};

// The direction of a pixel position of a photograph.
bool direction(const GeometryImage& image, double px, double py, double& yaw, double& pitch) {
  constexpr std::int32_t W = 3600000, H = 1800000;
  double x = 0, y = 0;
  if (remapPoint(px, py, image.values, 0, 2, 360, W, H, x, y) != 0) return false;
  yaw = (x - (W / 2.0 - 0.5)) / (W / 360.0);
  pitch = ((H / 2.0 - 0.5) - y) / (W / 360.0);
  return true;
}

// The stitcher's projections with the parameters the desk gives it.
engine::ProjectionContext stitcherProjections() {
  const cSettings& s = settings();
  engine::ProjectionParams p;
  p.squeezedRectilinear[0] = s.projectionSqueezedRectilinearHorizStart;
  p.squeezedRectilinear[1] = s.projectionSqueezedRectilinearHorizAmount;
  p.squeezedRectilinear[2] = s.projectionSqueezedRectilinearVertStart;
  p.squeezedRectilinear[3] = s.projectionSqueezedRectilinearVertAmount;
  p.compressedRectilinear[0] = s.projectionCompressedRectilinearYawFactor;
  p.compressedRectilinear[1] = s.projectionCompressedRectilinearPitchFactor;
  p.rectilindrical[0] = s.projectionRectilindricalYawFactor;
  p.rectilindrical[1] = s.projectionRectilindricalPitchFactor;
  p.rectiPerspective[0] = s.projectionRectiPerspectiveYawFactor;
  p.rectiPerspective[1] = s.projectionRectiPerspectivePitchFactor;
  p.rectiCylHybrid[0] = s.projectionRectiCylindricalTransitionStart;
  p.rectiCylHybrid[1] = s.projectionRectiCylindricalTransitionEnd;
  p.cylEqualArea[0] = s.projectionCylindricalEqualAreaStandardLatitude;
  p.cylEquidistant[0] = s.projectionCylindricalEquidistantStandardLatitude;
  p.cylEx[0] = s.projectionCylindricalExFactor;
  p.hybrid[0] = s.projectionHybridQuadrant1;
  p.hybrid[1] = s.projectionHybridQuadrant2;
  p.hybrid[2] = s.projectionHybridQuadrant3;
  p.hybrid[3] = s.projectionHybridQuadrant4;
  engine::UserProjection user;
  user.xposFormula = s.projectionUserDefinedXPos;
  user.yposFormula = s.projectionUserDefinedYPos;
  user.yawFormula = s.projectionUserDefinedYaw;
  user.pitchFormula = s.projectionUserDefinedPitch;
  return engine::makeProjectionContext(p, user);
}

class PanoSizing : public ::testing::Test, public test::DeskFixture {
 protected:
  PanoSizing() { applyProjectionSettings(); }
};

TEST_F(PanoSizing, EveryProjectionGetsAUsableSizeForRowsAndTallSets) {
  const engine::ProjectionContext stitcher = stitcherProjections();
  for (int projection = 0; projection < 30; ++projection) {
    float shownFOV = 360, shownVFOV = 180, usableFOV = 360, usableVFOV = 180;
    limitFOVToProjection(projection, shownFOV, shownVFOV);
    limitFOVToUsable(projection, usableFOV, usableVFOV);
    for (const SetShape& shape : kShapes) {
      SCOPED_TRACE("projection " + std::to_string(projection) + ", " + shape.name);
      const GeometryProject p = photographs(projection, shape);
      float fov = 0, FU = 0, VU = 0;
      std::int32_t W = 0, H = 0;
      ASSERT_TRUE(determinePanoDimensions(p, fov, FU, VU, W, H));

      // Finite, and no field of view the projection cannot hold.
      ASSERT_TRUE(std::isfinite(fov) && std::isfinite(FU) && std::isfinite(VU));
      EXPECT_GT(FU, 0);
      EXPECT_GT(VU, 0);
      EXPECT_LE(FU, fov + 1e-3f);
      EXPECT_LE(fov, shownFOV + 1e-3f);
      EXPECT_LE(VU, shownVFOV + 1e-3f);
      // The stitcher scales it (it refuses a field of view past the
      // projection's edge, where nothing or the scene twice would be drawn).
      EXPECT_TRUE(engine::scalesFieldOfView(stitcher, fov, projection)) << fov;
      const Canvas canvas{projection, W, H, fov};
      // Its edges show their own directions and lie on the canvas's sides (a
      // Hybrid panorama is scaled by its narrowest half, so one side may fall
      // short of its edge).
      double x = 0, y = 0, xLeft = 0;
      EXPECT_TRUE(canvas.shows(fov / 2 - 0.05, 0, x, y)) << "the right edge";
      EXPECT_TRUE(canvas.shows(-fov / 2 + 0.05, 0, xLeft, y)) << "the left edge";
      EXPECT_NEAR(std::max(x, -xLeft), W / 2.0, 0.01 * W);
      EXPECT_LE(std::min(x, -xLeft), W / 2.0 + 0.01 * W);

      // Not degenerate: a sensible pixel size; the viewer's picture of the
      // autosized fields (its container 1000 x 700) of a sensible size; the
      // photograph at the centre not squeezed into a few pixels.
      EXPECT_GE(W, 500);
      EXPECT_GE(H, 300);
      float F = FU, V = VU;
      cProjectionMapper mapper;
      mapper.setProjection(projection);
      mapper.constrainFOVForProjection(projection, F, V);
      double pw = 1000, ph = mapper.imageHeightFromVFov(F, V, 1000);
      if (ph > 700) {
        pw = pw * 700 / ph;
        ph = 700;
      }
      EXPECT_GE(pw, 100) << "viewer picture " << pw << " x " << ph;
      EXPECT_GE(ph, 60) << "viewer picture " << pw << " x " << ph;
      double left = 0, right = 0;
      ASSERT_TRUE(canvas.shows(-kLensFOV / 2, 0, left, y));
      ASSERT_TRUE(canvas.shows(kLensFOV / 2, 0, right, y));
      EXPECT_GE(right - left, kWidth / 8.0) << "the centre photograph's width on the canvas";

      // The canvas holds the photographs' visible parts: every point of their
      // borders and centre lines that the projection shows on the canvas's
      // columns lies inside, unless the projection stretches it more than
      // three times the height of its pitch on the centre column, or the
      // vertical field is at the projection's limit. And little more: the
      // parts reach near the top or bottom (photographs that cover a pole
      // reach it inside), and a row reaches near the sides (the width of a
      // tall set is its span in degrees, which the azimuthal projections draw
      // narrower at high pitches).
      const bool verticalAtLimit = VU >= usableVFOV - 0.1f;
      double widest = 0, highest = 0;
      int outside = 0;
      for (const GeometryImage& image : p.images) {
        constexpr int kSteps = 48;
        for (int k = 0; k <= kSteps; ++k) {
          const double u = -0.5 + kWidth * k / double(kSteps), v = -0.5 + kHeight * k / double(kSteps);
          const double cx = kWidth / 2.0 - 0.5, cy = kHeight / 2.0 - 0.5;
          const double points[6][2] = {{u, -0.5}, {u, kHeight - 0.5}, {-0.5, v}, {kWidth - 0.5, v}, {u, cy}, {cx, v}};
          for (const auto& point : points) {
            double yaw = 0, pitch = 0;
            if (!direction(image, point[0], point[1], yaw, pitch) || !canvas.shows(yaw, pitch, x, y)) continue;
            if (std::fabs(x) > W / 2.0) continue;
            widest = std::max(widest, std::fabs(x));
            highest = std::max(highest, std::fabs(y));
            double ignored = 0, central = 0;
            const bool ordinary =
                canvas.shows(0, pitch, ignored, central) && std::fabs(y) <= 3 * std::fabs(central) + 1;
            if (ordinary && !verticalAtLimit && std::fabs(y) > H / 2.0 + 1) ++outside;
          }
        }
      }
      EXPECT_EQ(outside, 0) << "border points above or below a canvas of " << W << " x " << H;
      if (shape.pitches.size() == 1) EXPECT_GE(widest, 0.85 * W / 2) << "canvas wider than the photographs";
      if (!shape.poles) EXPECT_GE(highest, 0.85 * H / 2) << "canvas taller than the photographs";
    }
  }
}

// Where the photographs fit the projection, the sizes are what they were:
// the photographs' own resolution across their span and their own height.
TEST_F(PanoSizing, RowsInProjectionsThatShowThemWholeKeepTheirSize) {
  const SetShape row{"row of 180 degrees", 180, {0}};
  for (int projection : {1, 2, 5, 7, 8, 12, 18, 19, 20, 21, 22, 23, 24, 28}) {
    SCOPED_TRACE("projection " + std::to_string(projection));
    const GeometryProject p = photographs(projection, row);
    float fov = 0, FU = 0, VU = 0;
    std::int32_t W = 0, H = 0;
    ASSERT_TRUE(determinePanoDimensions(p, fov, FU, VU, W, H));
    const double halfPitch = std::atan(375.5 / (500 / std::tan(25 * kDeg))) / kDeg;
    EXPECT_NEAR(FU, 180, 0.05);
    EXPECT_NEAR(VU, 2 * halfPitch, 0.05);
    EXPECT_EQ(W, vbCLng(static_cast<double>(fov) * kWidth / kLensFOV));
    cProjectionMapper mapper;
    mapper.setProjection(projection);
    EXPECT_EQ(H, mapper.imageHeightFromVFov(fov, VU, W));
  }
}

// A 180-degree row shown in Squeezed Rectilinear is sized by what the
// projection shows: as wide as its reach, a few dozen degrees high, and
// pixels in proportion (corners beyond the reach count for nothing).
TEST_F(PanoSizing, SqueezedRectilinearOfAHalfTurn) {
  GeometryProject p = photographs(14, kShapes[2]);
  float fov = 0, FU = 0, VU = 0;
  std::int32_t W = 0, H = 0;
  ASSERT_TRUE(determinePanoDimensions(p, fov, FU, VU, W, H));
  float maxYaw = 0, maxPitch = 0;
  maxAnglesForProjection(14, maxYaw, maxPitch);
  EXPECT_NEAR(FU, 2 * maxYaw - 1, 0.01) << "as wide as the projection shows";
  EXPECT_GT(VU, 60);
  EXPECT_LT(VU, 130);
  EXPECT_EQ(W, vbCLng(static_cast<double>(fov) * kWidth / kLensFOV));
  EXPECT_GT(H, W / 3);
  EXPECT_LT(H, W);
}

// A set that lies wholly beyond what the projection shows around the centre
// has no size in it.
TEST_F(PanoSizing, NothingOnTheCanvasGivesNoSize) {
  GeometryProject p;
  p.lensProjection = 0;
  p.projection = 0;
  p.images.push_back(photograph(150, 0));
  p.images.push_back(photograph(-170, 0));
  float fov = 0, FU = 0, VU = 0;
  std::int32_t W = 0, H = 0;
  EXPECT_FALSE(determinePanoDimensions(p, fov, FU, VU, W, H));
  EXPECT_NE(log().find("determinePanoDimensions: no image lies on a panorama of"), std::string::npos);
}

}  // namespace
}  // namespace corv::desk
