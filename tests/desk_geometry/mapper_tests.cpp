// The desk side of the projection library, and the projection mapper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/services/vberror.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

class Wrappers : public ::testing::Test, public test::DeskFixture {};

TEST_F(Wrappers, RemapCoordGivesDirectionsInHundredthsOfADegree) {
  PanoImageValues image;
  image.width = 1001;
  image.height = 801;
  image.lens_FOV = 50;
  image.yaw = 12.34f;
  image.pitch = -5.67f;
  std::int32_t x = 0, y = 0;
  ASSERT_EQ(remapCoord(500, 400, image, 0, 2, 360, 36000, 18000, false, x, y), 0);
  EXPECT_NEAR(x / 100.0 - 180, 12.34, 0.011);
  EXPECT_NEAR(90 - y / 100.0, -5.67, 0.011);
  // And back into the image.
  std::int32_t ix = 0, iy = 0;
  // With the flag set, panorama coordinates go in and image pixels come out. The tolerance of one
  // pixel covers the whole-number rounding of x and y above.
  ASSERT_EQ(remapCoord(x, y, image, 0, 2, 360, 36000, 18000, true, ix, iy), 0);
  EXPECT_NEAR(ix, 500, 1);
  EXPECT_NEAR(iy, 400, 1);
  // A point the panorama cannot show gives the library's failure, outputs as returned.
  image.yaw = 180;
  // The image now looks straight backwards, while the rectilinear panorama spans only 100 degrees
  // in front.
  EXPECT_NE(remapCoord(500, 400, image, 0, 0, 100, 1000, 1000, false, x, y), 0);
}

TEST_F(Wrappers, RoundingHalvesToEvenAndHalfAngles) {
  // Equirectangular, 360 pixels for 360 degrees: one pixel per degree.
  const struct { float yaw; std::int32_t x; } cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-3.5f, -4}, {1.49f, 1}};
  // Rounding half up would turn 2.5 into 3, so the pair 2.5 and 3.5 tells the two rules apart. The
  // outputs start at 99, so a call that reports success without writing them fails here.
  for (const auto& c : cases) {
    std::int32_t x = 99, y = 99;
    ASSERT_EQ(yawPitchToPixelsAPI(c.yaw, 0, 360, 360, 2, x, y), 0);
    EXPECT_EQ(x, c.x) << c.yaw;
    EXPECT_EQ(y, 0);
  }
  // These coordinates count from the panorama's centre, and a positive y means a positive pitch,
  // whereas remapCoord counts from the top left corner with rows going down.
  float yaw = 0, pitch = 0;
  ASSERT_EQ(pixelsToYawPitchAPI(10, 20, 360, 360, 2, yaw, pitch), 0);
  EXPECT_FLOAT_EQ(yaw, 10);
  EXPECT_FLOAT_EQ(pitch, 20);
  float maxYaw = 0, maxPitch = 0;
  maxAnglesForProjection(2, maxYaw, maxPitch);
  EXPECT_FLOAT_EQ(maxYaw, 180);
  EXPECT_FLOAT_EQ(maxPitch, 90);
  EXPECT_NEAR(maxPitchAtYaw(0, 60), 90, 1e-4);
  EXPECT_NEAR(maxYawAtPitch(0, 60), 90, 1e-4);
}

TEST_F(Wrappers, TransformAnglesInverseUndoesForward) {
  double yaw = 33, pitch = -12, roll = 7;
  ASSERT_TRUE(transformAnglesAPI(yaw, pitch, roll, 10, 20, -5, false));
  // The angles are changed in place. This check makes sure the forward call really moved them;
  // otherwise two calls that do nothing would pass the round trip.
  EXPECT_GT(std::abs(pitch + 12), 1);
  ASSERT_TRUE(transformAnglesAPI(yaw, pitch, roll, 10, 20, -5, true));
  EXPECT_NEAR(yaw, 33, 1e-9);
  EXPECT_NEAR(pitch, -12, 1e-9);
  EXPECT_NEAR(roll, 7, 1e-9);
}

TEST_F(Wrappers, YawPitchTransformSetsTheImagePosition) {
  PanoImageValues image;
  image.width = 800;
  image.height = 600;
  image.lens_FOV = 70;
  image.roll = 10;
  // Finds the yaw and pitch at which image pixel (600, 150) falls on panorama pixel (400, 300).
  // The roll of 10 degrees ties the two angles together, so they cannot be found one axis at a
  // time. The remapCoord call below checks the result independently.
  ASSERT_EQ(yawPitchTransform(600, 150, 400, 300, image, 0, 0, 70, 800, 600), 0);
  std::int32_t x = 0, y = 0;
  ASSERT_EQ(remapCoord(600, 150, image, 0, 0, 70, 800, 600, false, x, y), 0);
  EXPECT_NEAR(x, 400, 1);
  EXPECT_NEAR(y, 300, 1);
  // A failure leaves the image where it was.
  PanoImageValues before = image;
  EXPECT_NE(yawPitchTransform(600, 150, 400, 300, image, 0, 31, 70, 800, 600), 0);
  EXPECT_EQ(image.yaw, before.yaw);
}

TEST_F(Wrappers, FormulasReachTheLibraryUpperCaseWithoutBlanks) {
  char field[16];
  // The field is zeroed before the copy so that the string comparison finds a terminator whatever
  // the copy itself writes.
  std::memset(field, 0, sizeof field);
  copyFormulaText("pit ch\t* 2", field, sizeof field);
  // Only spaces are dropped: the tab stays in the text.
  EXPECT_STREQ(field, "PITCH\t*2");
  std::memset(field, 0, sizeof field);
  EXPECT_THROW(copyFormulaText("   ", field, sizeof field), VbError);
  // Sixteen characters would fill the field and leave no room for the terminating zero, so fifteen
  // is the longest formula accepted.
  EXPECT_THROW(copyFormulaText(std::string(16, 'A'), field, sizeof field), VbError);
  EXPECT_NO_THROW(copyFormulaText(std::string(15, 'A'), field, sizeof field));

  // Forward and inverse formulas are set separately and must be kept as each other's inverse by
  // hand. They take effect only through applyProjectionSettings.
  settings().projectionUserDefinedXPos = "y a w";
  settings().projectionUserDefinedYPos = "pitch * 2";
  settings().projectionUserDefinedYaw = "xpos";
  settings().projectionUserDefinedPitch = "ypos / 2";
  applyProjectionSettings();
  std::int32_t x = 0, y = 0;
  ASSERT_EQ(yawPitchToPixelsAPI(10, 20, 3600, 360, 25, x, y), 0);
  // At 10 pixels per degree yaw 10 gives 100, and pitch 20, doubled to 40 by the formula, gives
  // 400. The inverse takes 400 back to 40 and halves it to 20.
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 400);
  float yaw = 0, pitch = 0;
  ASSERT_EQ(pixelsToYawPitchAPI(100, 400, 3600, 360, 25, yaw, pitch), 0);
  EXPECT_NEAR(pitch, 20, 1e-4);

  // An empty formula fails before the library is called: the old ones stay.
  settings().projectionUserDefinedYPos = " ";
  // This valid change is the probe for a partial update: it must not reach the library when the
  // formula next to it is rejected.
  settings().projectionRectiPerspectiveYawFactor = 80.0 / 90.0;
  EXPECT_THROW(applyProjectionSettings(), VbError);
  ASSERT_EQ(yawPitchToPixelsAPI(10, 20, 3600, 360, 25, x, y), 0);
  EXPECT_EQ(y, 400);
  float maxYaw = 0, maxPitch = 0;
  maxAnglesForProjection(13, maxYaw, maxPitch);
  EXPECT_NEAR(maxYaw, 180, 1e-4);  // the extra parameters were not passed either
}

TEST_F(Wrappers, PointText) {
  EXPECT_EQ(formatPointText({1.5, -2}), "(1.5,-2)");
  EXPECT_EQ(formatPointText({0.1, 1e20}), "(0.1,1E+20)");
}

class Mapper : public ::testing::Test, public test::DeskFixture {};

TEST_F(Mapper, ConstrainFieldOfViewByProjection) {
  cProjectionMapper m;
  // Both fields are changed in place and are only ever cut down: 178 for projection 3 comes back
  // as it was. Projections 2 and 12 keep even values beyond a full sphere.
  const struct { int projection; float fov, vfov, wantFov, wantVfov; } cases[] = {
      {0, 200, 150, 179, 150},  {1, 360, 200, 360, 179}, {2, 400, 300, 400, 300}, {3, 178, 190, 178, 179},
      {28, 300, 185, 300, 179}, {12, 999, 999, 999, 999}, {4, 360, 180, 360, 180},
  };
  for (const auto& c : cases) {
    float fov = c.fov, vfov = c.vfov;
    m.constrainFOVForProjection(c.projection, fov, vfov);
    EXPECT_FLOAT_EQ(fov, c.wantFov) << c.projection;
    EXPECT_FLOAT_EQ(vfov, c.wantVfov) << c.projection;
  }
  // A library-limited projection whose half-angles are 80 and 60: limits 159, 119.
  settings().projectionRectilindricalYawFactor = (90.0 / 80.0) * (90.0 / 80.0);
  // The factor goes in squared: the root of 2.25 is 1.5, 90 / 1.5 is a half-angle of 60, and twice
  // that less one degree is the limit of 119.
  settings().projectionRectilindricalPitchFactor = (90.0 / 60.0) * (90.0 / 60.0);
  applyProjectionSettings();
  float fov = 300, vfov = 300;
  m.constrainFOVForProjection(29, fov, vfov);
  EXPECT_NEAR(fov, 159, 1e-3);
  EXPECT_NEAR(vfov, 119, 1e-3);
  fov = 100, vfov = 50;
  m.constrainFOVForProjection(29, fov, vfov);
  EXPECT_FLOAT_EQ(fov, 100);
  EXPECT_FLOAT_EQ(vfov, 50);
  // Hybrid: the smallest limits of its quadrants (rectilinear among them).
  settings().projectionHybridQuadrant1 = 1;
  settings().projectionHybridQuadrant2 = 0;
  settings().projectionHybridQuadrant3 = 2;
  settings().projectionHybridQuadrant4 = 2;
  fov = 360, vfov = 180;
  // The quadrants were not passed to the library first, so this limit has to come from the
  // settings as they stand.
  m.constrainFOVForProjection(26, fov, vfov);
  EXPECT_NEAR(fov, 179, 1e-3);
  EXPECT_NEAR(vfov, 179, 1e-3);
  // A quadrant that names Hybrid is refused: nothing changes, nothing recurses.
  settings().projectionHybridQuadrant3 = 26;
  fov = 360, vfov = 180;
  // Quadrant 2 is still rectilinear and would cut both fields to 179. Getting 360 by 180 back
  // shows that one bad quadrant cancels the whole call.
  m.constrainFOVForProjection(26, fov, vfov);
  EXPECT_FLOAT_EQ(fov, 360);
  EXPECT_FLOAT_EQ(vfov, 180);
  EXPECT_NE(log().find("hybrid quadrant cannot be Hybrid"), std::string::npos);
}

TEST_F(Mapper, VerticalFieldAndHeight) {
  cProjectionMapper m;
  // The projection set here governs the calls that follow until the next setProjection.
  m.setProjection(2);
  EXPECT_EQ(m.imageHeightFromVFov(360, 180, 3600), 1800);
  EXPECT_FLOAT_EQ(m.VFovFromFov(360, 3600, 1800), 180);
  EXPECT_FLOAT_EQ(m.VFovFromFov(90, 1000, 500), 45);
  m.setProjection(1);  // cylindrical: tan
  // The cylinder's radius is 3600 / (2 pi), about 573 pixels, and half the height is 450, so the
  // tangent is pi / 4 and the field about 76.3 degrees. A linear scale would give 90.
  EXPECT_NEAR(m.VFovFromFov(360, 3600, 900), 2 * std::atan(3.14159265358979 / 4) * 57.29577951308232, 1e-4);
  // The pole cannot be shown in a rectilinear panorama: proportional fallback, logged.
  m.setProjection(0);
  EXPECT_EQ(m.imageHeightFromVFov(90, 180, 1000), 2000);
  EXPECT_NE(log().find("imageHeightFromVFov: invalid result.  fov=90, vfov=180, imgWidth=1000"), std::string::npos);
  m.setProjection(31);
  // The proportional answer would be 45, so this projection does not take that fallback.
  EXPECT_FLOAT_EQ(m.VFovFromFov(90, 1000, 500), 179);
}

TEST_F(Mapper, ProjectionAttributesAndReferenceImageAngles) {
  cProjectionMapper m;
  bool h = true, v = true;
  m.getProjectionAttributes(0, h, v);
  EXPECT_TRUE(h && v);
  m.getProjectionAttributes(1, h, v);
  EXPECT_TRUE(!h && v);
  m.getProjectionAttributes(3, h, v);
  EXPECT_TRUE(!h && !v);
  // No row frees yaw and pitch together, and with neither kind of line nothing is freed. In
  // projections 0 and 1 a single vl frees roll alone, and a second one adds pitch.
  const struct { int projection, hl, vl; bool yaw, pitch, roll; } cases[] = {
      {0, 1, 1, false, true, true}, {0, 2, 0, true, false, true},  {0, 0, 2, false, true, true},
      {0, 0, 1, false, false, true}, {1, 0, 1, false, false, true}, {1, 0, 2, false, true, true},
      {3, 1, 0, false, true, true}, {3, 0, 1, true, false, true},  {1, 1, 0, false, true, true},
      {0, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    // All three start as true, so a flag that the call leaves unwritten shows up in the rows that
    // expect false.
    bool y = true, p = true, r = true;
    m.canOptimizeReferenceImage(c.projection, c.hl, c.vl, y, p, r);
    EXPECT_EQ(y, c.yaw) << c.projection << " " << c.hl << " " << c.vl;
    EXPECT_EQ(p, c.pitch) << c.projection << " " << c.hl << " " << c.vl;
    EXPECT_EQ(r, c.roll) << c.projection << " " << c.hl << " " << c.vl;
  }
}

TEST_F(Mapper, HybridContinuityPerHalfAxis) {
  cProjectionMapper m;
  // Cylindrical above, equirectangular below: the vertical half-axes are
  // continuous (same projection left and right), the horizontal ones are not
  // (tan against linear heights).
  settings().projectionHybridQuadrant1 = 1;
  settings().projectionHybridQuadrant2 = 1;
  settings().projectionHybridQuadrant3 = 2;
  settings().projectionHybridQuadrant4 = 2;
  // The continuity check asks the library, so changed quadrants must be applied before each round
  // of checks.
  applyProjectionSettings();
  EXPECT_TRUE(m.isHybridCompatible(1));
  EXPECT_TRUE(m.isHybridCompatible(3));
  EXPECT_TRUE(m.isHybridCompatible(2));  // at pitch +-0.01 both give nearly 0
  // Left cylindrical, right equirectangular: the vertical half-axes break.
  settings().projectionHybridQuadrant1 = 2;
  settings().projectionHybridQuadrant4 = 2;
  settings().projectionHybridQuadrant2 = 1;
  settings().projectionHybridQuadrant3 = 1;
  applyProjectionSettings();
  EXPECT_FALSE(m.isHybridCompatible(1));
  EXPECT_FALSE(m.isHybridCompatible(3));
  EXPECT_TRUE(m.isHybridCompatible(4));
  // A Hybrid quadrant is refused by the library: no axis is continuous.
  settings().projectionHybridQuadrant2 = 26;
  applyProjectionSettings();
  // Quadrants 1 and 4 are both still equirectangular, and this axis was continuous a moment ago;
  // the Hybrid in quadrant 2 alone makes it fail.
  EXPECT_FALSE(m.isHybridCompatible(4));
  EXPECT_FALSE(m.isHybridCompatible(7));
  // The failure comes back as false with a log entry, not as an exception.
  EXPECT_NE(log().find("isHybridCompatible error 5"), std::string::npos);
}

}  // namespace
}  // namespace corv::desk
