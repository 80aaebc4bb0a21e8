// The centre picker's computations and the projection dialog's model.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "desk/preview/cCenterPicker.h"
#include "desk/preview/cProjectionConfig.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {
namespace {

// The picker starts as a full-scale 400 x 300 picture with a 60-degree field of view and
// orientation 1, so its centre is (200, 150). The default settings are installed before anything
// else, and the projection dialog tests below read and change the same settings through s().
class PickerTest : public DeskTest {
 protected:
  PickerTest() {
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    picker.filename = "/photos/ref image.jpg";
    picker.lensType = 0;
    picker.imageNumber = 3;
    picker.fov = 60;
    picker.orientation = 1;
    picker.setPictureSize(400, 300);
  }
  cSettings& s() { return *app_.settings; }
  cCenterPicker picker;
};

// The starting angles of 30 and 10 are there to be overwritten: a press derives yaw and pitch
// afresh from the pixel. The third argument of leftPress is the Ctrl state, and false also resets
// the roll.
TEST_F(PickerTest, ClickAtTheCentreWithoutRollGivesYawAndPitchZero) {
  picker.yaw = 30;
  picker.pitch = 10;
  picker.leftPress(200, 150, false);
  EXPECT_NEAR(picker.yaw, 0.0f, 0.2f);
  EXPECT_NEAR(picker.pitch, 0.0f, 0.2f);
  EXPECT_EQ(picker.roll, 0.0f);
}

// A round trip: leftPress turns a pixel into angles, place() turns the angles back into a pixel.
// One pixel of rounding is allowed each way.
TEST_F(PickerTest, PickedPointComesBackFromItsAngles) {
  struct Case {
    int orientation, width, height, x, y;
  };
  // Orientation 6 lies on its side, so its displayed width and height are swapped to 300 x 400;
  // orientation 3 keeps 400 x 300.
  const Case cases[] = {{1, 400, 300, 320, 70}, {1, 400, 300, 60, 250}, {6, 300, 400, 80, 300}, {3, 400, 300, 50, 40}};
  for (const Case& c : cases) {
    picker.orientation = static_cast<std::int16_t>(c.orientation);
    picker.setPictureSize(c.width, c.height);
    picker.leftPress(c.x, c.y, false);
    // None of the points is near the centre, so angles close to zero would mean that the press had
    // computed nothing.
    EXPECT_GT(std::fabs(picker.yaw) + std::fabs(picker.pitch), 1.0f);
    picker.place();
    EXPECT_NEAR(picker.referenceX(), c.x, 1) << c.orientation;
    EXPECT_NEAR(picker.referenceY(), c.y, 1) << c.orientation;
  }
  // Orientation 6: the picture shows upright; its centre is still yaw 0, pitch 0.
  picker.orientation = 6;
  picker.setPictureSize(300, 400);
  picker.leftPress(150, 200, false);
  // Without Ctrl the roll returns to the value that belongs to the orientation, which is 90 for
  // orientation 6 and 0 for orientation 1.
  EXPECT_EQ(picker.roll, 90.0f);
  EXPECT_NEAR(picker.yaw, 0.0f, 0.2f);
  EXPECT_NEAR(picker.pitch, 0.0f, 0.2f);
}

// The line runs from the picked point to the pointer, and the roll is its tilt from the vertical.
// Right of the point gives -90 here, the opposite sign to the preview's grid roll.
TEST_F(PickerTest, RollFromTheDraggedLine) {
  picker.leftPress(200, 150, false);
  picker.rightDrag(200, 260);
  EXPECT_NEAR(picker.roll, 0.0f, 1e-4);
  picker.rightDrag(320, 150);
  EXPECT_NEAR(picker.roll, -90.0f, 1e-4);
  picker.rightDrag(300, 50);  // up and to the right
  EXPECT_NEAR(picker.roll, -45.0f, 1e-3);
  picker.rightRelease(100, 50);
  EXPECT_NEAR(picker.roll, 45.0f, 1e-3);
  // From (200, 150) to (100, 50) is -135 degrees with y downwards. A line has no direction, so
  // theta is brought to the equivalent 45 by adding 180.
  EXPECT_NEAR(picker.theta() * 180 / 3.14159265358979, -135.0 + 180.0, 1e-3);
  // Ctrl keeps the roll when a new point is picked.
  picker.leftPress(100, 100, true);
  EXPECT_NEAR(picker.roll, 45.0f, 1e-3);
  picker.leftPress(100, 100, false);
  EXPECT_EQ(picker.roll, 0.0f);
  Segment blue, red;
  picker.lines(blue, red);
  EXPECT_EQ(blue, (Segment{100, 0, 100, 300}));
  EXPECT_EQ(red, (Segment{0, 100, 400, 100}));
}

// The reference point lies on the picture shown: its last pixel is on it, a
// press one pixel beyond (at any scale) changes nothing.
TEST_F(PickerTest, APressBesideThePictureLeavesThePointAndTheAngles) {
  // The second round runs at a quarter scale, where the picture is 100 x 75. The reference point
  // is held in displayed pixels, so the limits are w - 1 and h - 1 at either scale.
  for (const int zoomOuts : {0, 2}) {
    SCOPED_TRACE(zoomOuts);
    for (int k = 0; k < zoomOuts; ++k) picker.zoomOut();
    const int w = picker.displayWidth(), h = picker.displayHeight();
    picker.leftPress(w - 1, h - 1, false);
    EXPECT_EQ(picker.referenceX(), w - 1);
    EXPECT_EQ(picker.referenceY(), h - 1);
    const float yaw = picker.yaw, pitch = picker.pitch;
    // An accepted press without Ctrl would set the roll to 0, so a roll still at 12 shows that the
    // press was ignored altogether.
    picker.roll = 12;
    for (const auto& [x, y] : {std::pair{w, 10}, std::pair{10, h}, std::pair{-1, 10}, std::pair{10, -1}}) {
      picker.leftPress(x, y, false);
      EXPECT_EQ(picker.referenceX(), w - 1) << x << "," << y;
      EXPECT_EQ(picker.referenceY(), h - 1) << x << "," << y;
      EXPECT_EQ(picker.yaw, yaw);
      EXPECT_EQ(picker.pitch, pitch);
      EXPECT_EQ(picker.roll, 12.0f);
    }
    // Two steps undo the second round's zooming out; after the first round they have no effect,
    // because the scale stops at 1.
    picker.zoomIn();
    picker.zoomIn();
  }
}

// The answers are used in order: No leaves the centre unselected, Yes selects it. A roll of -45 is
// still accepted without a question, which is why the count stays at two message boxes.
TEST_F(PickerTest, OkAsksAboutASteepHorizon) {
  picker.roll = 60;
  dialogs->answers = {vb::No, vb::Yes};
  EXPECT_FALSE(picker.okClicked());
  EXPECT_FALSE(picker.centerSelected);
  EXPECT_EQ(dialogs->calls.back().text,
            "The red line should be parallel with the horizon.  Are you sure that your selection is correct?");
  EXPECT_TRUE(picker.okClicked());
  EXPECT_TRUE(picker.centerSelected);
  picker.centerSelected = false;
  picker.roll = -45;
  EXPECT_TRUE(picker.okClicked());
  EXPECT_EQ(dialogs->count("messageBox"), 2u);
}

// Each step halves or doubles the scale, between 1/64 and 1. Eight steps out would reach 1/256 but
// stop at 1/64, and nine steps in stop at 1 after six.
TEST_F(PickerTest, DisplayScaleSteps) {
  for (int k = 0; k < 3; ++k) picker.zoomOut();
  EXPECT_DOUBLE_EQ(picker.scale(), 0.125);
  EXPECT_EQ(picker.displayWidth(), 50);
  for (int k = 0; k < 5; ++k) picker.zoomOut();
  EXPECT_DOUBLE_EQ(picker.scale(), 1.0 / 64);
  for (int k = 0; k < 9; ++k) picker.zoomIn();
  EXPECT_DOUBLE_EQ(picker.scale(), 1.0);
  picker.zoomOut();
  picker.leftPress(100, 75, false);  // the centre of the half-size picture
  EXPECT_NEAR(picker.yaw, 0.0f, 0.3f);
  EXPECT_EQ(picker.caption(), "Reference Point Picker: ref image.jpg [50%] (Image #3)");
  // The caption converts displayed pixels to those of the full picture: (10, 21) at 50% reads
  // 20,42. The status text does the same with the press at (100, 75).
  EXPECT_EQ(picker.caption(true, 10, 21), "Reference Point Picker: ref image.jpg [50%] (Image #3) -- X,Y: 20,42");
  EXPECT_NE(picker.statusText().find("\r\nReference Point (X,Y) = (200, 150)   FOV=60.00   Yaw="), std::string::npos);
}

// With no field of view there is no way from angles to pixels, so place() reports the error and
// leaves the earlier point as it was.
TEST_F(PickerTest, WithoutFieldOfViewThePointStays) {
  picker.leftPress(120, 90, false);
  picker.fov = 0;
  picker.place();
  EXPECT_EQ(dialogs->calls.back().text, "Error -- cannot compute parameters because FOV is not set");
  EXPECT_EQ(picker.referenceX(), 120);
  EXPECT_EQ(picker.referenceY(), 90);
}

class ProjectionConfigTest : public PickerTest {};

// Several projections share a page: 18, 21 and 28 open page 4, 15 and 29 open page 5. Page 5 is
// also where 22, 0 and the invalid -1 end up.
TEST_F(ProjectionConfigTest, PagesForProjections) {
  const std::pair<int, int> cases[] = {{14, 0}, {17, 1}, {26, 2}, {25, 3}, {18, 4}, {21, 4}, {28, 4},
                                       {15, 5}, {29, 5}, {13, 6}, {22, 5}, {0, 5}, {-1, 5}};
  for (const auto& [projection, page] : cases)
    EXPECT_EQ(cProjectionConfig::pageForProjection(projection), page) << projection;
  EXPECT_EQ(cProjectionConfig(22).page, 5);
}

// Sliders hold whole numbers and each has its own scale: 250 is stored as 2.5 for slider 10, 15 as
// 1.5 for slider 2, and 60 as 60 for slider 5.
TEST_F(ProjectionConfigTest, SlidersStoreTheirValuesOverTheirScales) {
  cProjectionConfig config(13);
  EXPECT_EQ(config.values.sliders[10], 200);  // the default 2.0
  config.values.sliders[10] = 250;
  EXPECT_EQ(config.sliderText(10), "2.5");
  config.values.sliders[5] = 60;
  config.values.sliders[6] = 30;
  config.values.sliders[2] = 15;
  config.storeToSettings();
  EXPECT_DOUBLE_EQ(s().projectionRectiPerspectiveYawFactor, 2.5);
  EXPECT_DOUBLE_EQ(s().projectionRectiCylindricalTransitionStart, 60);
  // Slider 6 was set to 30, below the start of 60; storing raises the end to the start, so the
  // transition never runs backwards.
  EXPECT_DOUBLE_EQ(s().projectionRectiCylindricalTransitionEnd, 60);
  EXPECT_DOUBLE_EQ(s().projectionSqueezedRectilinearHorizAmount, 1.5);

  const ProjectionPreset& miller1 = projectionPresets()[1];
  ASSERT_STREQ(miller1.caption, "Miller 1");
  config.applyPreset(miller1);
  EXPECT_EQ(config.values.sliders[4], 31);
  EXPECT_EQ(config.sliderText(4), "31");
  // Nothing reaches the settings before OK.
  EXPECT_DOUBLE_EQ(s().projectionCylindricalEquidistantStandardLatitude, 45);
}

// Every slider, at either end of its range, gives projection parameters the
// stitcher can draw a panorama with: a slider never reaches a value (a
// standard latitude of 90) that leaves the panorama no width.
TEST_F(ProjectionConfigTest, EveryEndOfEverySliderCanBeDrawn) {
  // The projection each slider shapes.
  const int projectionOf[15] = {14, 14, 14, 14, 21, 17, 17, 18, 15, 15, 13, 13, 28, 29, 29};
  // projectionOf is indexed by slider, so a slider added to or moved in this table needs the same
  // change there.
  const auto& sliders = projectionSliders();
  for (std::size_t k = 0; k < sliders.size(); ++k) {
    for (const int end : {sliders[k].minimum, sliders[k].maximum}) {
      SCOPED_TRACE(std::string(sliders[k].setting) + " at " + std::to_string(end));
      // The defaults must be restored before the dialog model is built, since it loads its sliders
      // from the settings. That way only one slider at a time is away from its default.
      s().setDefaults();
      cProjectionConfig config(projectionOf[k]);
      config.values.sliders[k] = end;
      // panoramaFovScales takes no slider values, so the slider has to be stored to have an effect
      // on it.
      config.storeToSettings();
      for (const double fov : {1.0, 10.0, 60.0})
        EXPECT_TRUE(panoramaFovScales(projectionOf[k], fov)) << fov << " degrees";
    }
  }
  // A standard latitude of 90 itself is one the stitcher cannot draw.
  for (const int projection : {18, 21}) {
    s().setDefaults();
    s().projectionCylindricalEqualAreaStandardLatitude = 90;
    s().projectionCylindricalEquidistantStandardLatitude = 90;
    EXPECT_FALSE(panoramaFovScales(projection, 60)) << projection;
  }
}

// A yaw factor of 9.0 would put the slider at 900, so it is held at its maximum of 500. Quadrant
// values that cannot be used, 26 and 12, become 2 and not the quadrant's own default, while the
// two valid ones are kept.
TEST_F(ProjectionConfigTest, LoadingClampsAndFallsBack) {
  s().projectionRectiPerspectiveYawFactor = 9.0;
  s().projectionHybridQuadrant3 = 26;
  s().projectionHybridQuadrant4 = 12;
  cProjectionConfig config(26);
  EXPECT_EQ(config.values.sliders[10], 500);
  EXPECT_EQ(config.values.quadrants, (std::array<std::int32_t, 4>{1, 0, 2, 2}));
  EXPECT_EQ(config.values.formulas[0], "YAW");
}

// No storeToSettings call is needed: the reset writes the settings and reloads the dialog's
// values. Its argument is not a page number, as 6 resets the quadrants of projection 26, whose
// page is 2.
TEST_F(ProjectionConfigTest, ResetDefaultsChangesTheSettingsAtOnce) {
  s().projectionHybridQuadrant1 = 3;
  s().projectionHybridQuadrant2 = 3;
  cProjectionConfig config(26);
  config.resetDefaults(6);
  EXPECT_EQ(s().projectionHybridQuadrant1, 1);
  EXPECT_EQ(s().projectionHybridQuadrant2, 0);
  EXPECT_EQ(s().projectionHybridQuadrant3, 0);
  EXPECT_EQ(s().projectionHybridQuadrant4, 1);
  EXPECT_EQ(config.values.quadrants, (std::array<std::int32_t, 4>{1, 0, 0, 1}));
  s().projectionRectilindricalYawFactor = 0.5;
  s().projectionCompressedRectilinearYawFactor = 1.9;
  config.resetDefaults(7);
  EXPECT_DOUBLE_EQ(s().projectionRectilindricalYawFactor, 0);
  EXPECT_DOUBLE_EQ(s().projectionCompressedRectilinearYawFactor, 1.3);
}

TEST_F(ProjectionConfigTest, SeamMarksShowWhereTheQuadrantsDoNotMeet) {
  cProjectionConfig config(26);
  EXPECT_EQ(config.seamCompatibility(), (std::array<bool, 4>{true, true, true, true}));
  // Equirectangular below right: level with the cylindrical quadrant above it,
  // but not continuous with the rectilinear one to its left.
  config.values.quadrants[3] = 2;
  // Quadrants count anticlockwise from the upper right, so index 3 is below right, with index 0
  // above it and index 2 to its left. Mark 2 is the seam between indices 2 and 3, the only one
  // broken; mark 3, the seam back to index 0, still holds.
  EXPECT_EQ(config.seamCompatibility(), (std::array<bool, 4>{true, true, false, true}));
  EXPECT_EQ(s().projectionHybridQuadrant4, 1) << "the settings change only while the marks are computed";
}

TEST_F(ProjectionConfigTest, MaximumFieldOfViewLabels) {
  cProjectionConfig config(29);
  config.values.sliders[13] = 0;  // cylindrical along the yaw axis
  const std::string cylindrical = config.maximumFovLabel(29);
  // Finding the text at position 0 makes this a prefix check, which fixes the horizontal limit at
  // 360 and leaves the vertical number open.
  EXPECT_EQ(cylindrical.rfind("Maximum FOV: Horizontal=360, Vertical=", 0), 0u) << cylindrical;
  config.values.sliders[13] = 100;  // rectilinear along it
  const std::string rectilinear = config.maximumFovLabel(29);
  EXPECT_EQ(rectilinear.rfind("Maximum FOV: Horizontal=", 0), 0u) << rectilinear;
  EXPECT_NE(rectilinear, cylindrical) << "the slider counts before OK";
  EXPECT_DOUBLE_EQ(s().projectionRectilindricalYawFactor, 0.0) << "and the setting is put back";
}

}  // namespace
}  // namespace corv::desk::test
