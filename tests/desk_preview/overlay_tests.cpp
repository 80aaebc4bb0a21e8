// The geometry tables of the preview's overlays: grid roll from a drag, the
// centre lines, colours, the control point under the pointer, the
// field-of-view frame, status texts and scroll bars.
#include <gtest/gtest.h>

#include <cmath>

#include "desk/preview/previewoverlays.h"
#include "desk/project/cControlPoint.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {
namespace {

double degrees(double radians) { return radians * 180.0 / 3.14159265358979; }

// The angle of a segment from the horizontal, 0..180 degrees, y upwards.
double slope(const Segment& s) {
  double a = degrees(std::atan2(-(s.y2 - s.y1), s.x2 - s.x1));
  if (a < 0) a += 180;
  return a;
}

// Distance from (x, y) to the infinite line through the segment.
double distanceToLine(const Segment& s, double x, double y) {
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  return std::fabs(dy * (x - s.x1) - dx * (y - s.y1)) / std::hypot(dx, dy);
}

TEST(PreviewOverlays, GridRollFromARightDrag) {
  struct Case {
    int x, y;
    float roll;
  };
  const int cx = 400, cy = 200;
  const Case cases[] = {
      {400, 300, 0},   // straight down
      {400, 100, 0},   // straight up
      {500, 200, 90},  // to the right
      {300, 200, 90},  // to the left: the same line
      {500, 100, 45},  // up and right
      {500, 300, -45},
      {-3, 300, 90},   // a pointer outside the canvas counts as angle 0
  };
  for (const Case& c : cases)
    EXPECT_NEAR(gridRollFromTheta(dragAngle(c.x, c.y, cx, cy)), c.roll, 1e-4) << c.x << "," << c.y;
  EXPECT_NEAR(gridRollFromTheta(dragAngle(500, 300, -1, -1)), 90.0f, 1e-4) << "no centre point";
  EXPECT_NEAR(degrees(thetaFromGridRoll(30)), -60.0, 1e-9);
  EXPECT_NEAR(gridRollFromTheta(thetaFromGridRoll(-30)), -30.0f, 1e-4);
}

TEST(PreviewOverlays, CentreLinesFollowTheRoll) {
  Segment blue, red;
  previewCentreLines(300, 150, 800, 400, 30, blue, red);
  EXPECT_NEAR(slope(blue), 60.0, 0.5);
  EXPECT_NEAR(std::fabs(slope(red) - slope(blue)), 90.0, 0.5);
  EXPECT_LT(distanceToLine(blue, 300, 150), 1.0);
  EXPECT_LT(distanceToLine(red, 300, 150), 1.0);

  for (const float roll : {0.0f, 90.0f, -90.0f}) {
    previewCentreLines(300, 150, 800, 400, roll, blue, red);
    EXPECT_EQ(blue, (Segment{300, 0, 300, 400})) << roll;
    EXPECT_EQ(red, (Segment{0, 150, 800, 150})) << roll;
  }
  // An unset centre is the canvas centre.
  previewCentreLines(-1, 0, 800, 400, 0, blue, red);
  EXPECT_EQ(blue, (Segment{400, 0, 400, 400}));
  EXPECT_EQ(red, (Segment{0, 200, 800, 200}));
  // Near 90 degrees the blue line spans the width, nearly level.
  previewCentreLines(400, 200, 800, 400, 85, blue, red);
  EXPECT_EQ(blue.x1, 0);
  EXPECT_EQ(blue.x2, 800);
  EXPECT_NEAR(slope(blue), 5.0, 0.5);
  EXPECT_EQ(red.y1, 0);
  EXPECT_EQ(red.y2, 400);
}

TEST(PreviewOverlays, ControlPointColoursByDistance) {
  struct Case {
    float distance;
    RgbColor colour;
  };
  const Case cases[] = {
      {-1, {0, 0, 255}}, {0.5f, {0, 0, 255}},   {1, {0, 0, 255}},    {2, {0, 128, 128}},
      {3, {0, 255, 0}},  {4, {128, 255, 0}},    {5, {255, 255, 0}},  {6, {255, 128, 0}},
      {7, {255, 0, 0}},  {7.5f, {255, 0, 0}},   {100, {255, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(controlPointColour(c.distance), c.colour) << c.distance;
  EXPECT_EQ(imageColour(12), (RgbColor{255, 50, 50}));
  EXPECT_EQ(imageColour(13), (RgbColor{10, 180, 10}));
  EXPECT_EQ(imageColour(14), (RgbColor{50, 50, 255}));
  EXPECT_EQ(colorFromValue(15658734), (RgbColor{238, 238, 238}));
  EXPECT_EQ(colorValue(RgbColor{0, 128, 255}), 16744448);
}

class HitIndexTest : public DeskTest {};

TEST_F(HitIndexTest, PointsAreFoundWithinThreePixels) {
  PreviewHitIndex index;
  auto point = std::make_shared<cControlPoint>();
  index.add(point, 100, 60);
  EXPECT_EQ(point->projected_x, 100);
  EXPECT_EQ(tagText(point->tag), std::to_string(hitGroupKey(100, 60)));
  struct Case {
    int dx, dy;
    bool found;
  };
  const Case cases[] = {{0, 0, true}, {3, 0, true}, {-3, 3, true}, {0, -3, true}, {4, 0, false},
                        {5, 0, false}, {0, 5, false}, {3, 4, false}};
  for (const Case& c : cases)
    EXPECT_EQ(index.find(100 + c.dx, 60 + c.dy) != nullptr, c.found) << c.dx << "," << c.dy;
}

// A point just across a group border is still found: (16, 0) lies in group 0,
// the pointer at (18, 0) in group 1.
TEST_F(HitIndexTest, APointNearAGroupBorderIsFound) {
  ASSERT_NE(hitGroupKey(16, 0), hitGroupKey(18, 0));
  PreviewHitIndex index;
  auto point = std::make_shared<cControlPoint>();
  index.add(point, 16, 0);
  EXPECT_EQ(index.find(18, 0), point);
  EXPECT_EQ(index.find(13, 0), point);
}

TEST_F(HitIndexTest, BoxTakesThePointsOnItsBounds) {
  PreviewHitIndex index;
  std::vector<std::shared_ptr<cControlPoint>> points;
  const std::pair<int, int> at[] = {{10, 10}, {50, 40}, {51, 40}, {30, 9}};
  for (const auto& [x, y] : at) {
    points.push_back(std::make_shared<cControlPoint>());
    index.add(points.back(), x, y);
  }
  const auto inside = index.inBox(50, 40, 10, 10);  // corners in either order
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_EQ(index.size(), 4u);
}

class FrameTest : public DeskTest {};

TEST_F(FrameTest, FieldOfViewFrameHiddenWhenItEnclosesTheView) {
  // A rectilinear view of 90 degrees on an 800 x 400 canvas.
  const auto inside = fieldOfViewFrame(60, 30, 0, 90, 800, 400);
  ASSERT_TRUE(inside.has_value());
  const Segment top = (*inside)[0], left = (*inside)[2], right = (*inside)[3], bottom = (*inside)[1];
  EXPECT_NEAR(right.x1, 400 + 400 * std::tan(30 * 3.14159265 / 180), 1.5);
  EXPECT_EQ(left.x1, 800 - right.x1 - 1);
  EXPECT_LT(top.y1, 200);
  EXPECT_GT(bottom.y1, 200);
  EXPECT_FALSE(fieldOfViewFrame(120, 100, 0, 90, 800, 400).has_value());
  // Wider than the view but not taller: shown.
  EXPECT_TRUE(fieldOfViewFrame(120, 20, 0, 90, 800, 400).has_value());
}

TEST(PreviewOverlays, StatusTexts) {
  EXPECT_EQ(xyPanelText(12, 7), "X,Y: 12,7");
  EXPECT_EQ(yprPanelText(true, 12.25f, -3.04f), "Yaw,Pitch: 12.3,-3.0");
  EXPECT_EQ(yprPanelText(false, 0, 0), "Yaw,Pitch: undefined");
  EXPECT_EQ(sizePanelText(800, 400), "Size: 800x400");
  EXPECT_EQ(controlPointPanelText(1, 3, 2.345f, 0), "Images: 1,3  Dist: 2.3");
  EXPECT_EQ(controlPointPanelText(2, 3, -1, 1), "Images: 2,3  Dist: NA  (vert)");
  EXPECT_EQ(controlPointPanelText(2, 3, 0.5f, 2), "Images: 2,3  Dist: 0.5  (horz)");
  EXPECT_EQ(controlPointPanelText(2, 3, 1, 4), "Images: 2,3  Dist: 1.0   (t4");
  EXPECT_EQ(controlPointPanelText(0, 3, 1, 0), "CP: ???");
}

TEST(PreviewOverlays, ScrollBarsAndLayout) {
  const ScrollBarSetup s = scrollBarSetup(2000, 400);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.maximum, 1600);
  EXPECT_EQ(s.largeChange, 533);
  EXPECT_EQ(s.smallChange, 21);
  EXPECT_EQ(s.centred, 800);
  EXPECT_FALSE(scrollBarSetup(400, 400).enabled);

  PreviewLayoutInput in;
  in.formWidth = 1000;
  in.formHeight = 700;
  in.statusBarHeight = 20;
  in.okWidth = in.cancelWidth = 80;
  in.okHeight = 30;
  in.adjustmentsWidth = 300;
  in.adjustmentsHeight = 60;
  in.instructionsHeight = 16;
  in.controlsWidth = 220;
  in.controlsHeight = 500;
  in.scrollBarThickness = 15;
  const PreviewLayout l = previewLayout(in);
  EXPECT_EQ(l.ok.left + l.ok.width, 990);
  EXPECT_EQ(l.ok.top + l.ok.height, 670);
  EXPECT_EQ(l.cancel.left + l.cancel.width, l.ok.left - 10);
  EXPECT_EQ(l.controls.left, 1000 - 10 - 220);
  EXPECT_EQ(l.vScroll.left + 15 + 10, l.controls.left);
  EXPECT_EQ(l.container.left + l.container.width, l.vScroll.left);
  EXPECT_EQ(l.container.top + l.container.height, l.hScroll.top);
  EXPECT_EQ(l.hScroll.top + 15 + 10, l.instructions.top);
  EXPECT_EQ(l.instructions.top + 16 + 10, l.adjustments.top);
  EXPECT_EQ(l.miscPanelWidth, 1000 - 480);
  // A window too small for its controls gives an empty container, never a negative one.
  in.formWidth = 100;
  in.formHeight = 80;
  const PreviewLayout small = previewLayout(in);
  EXPECT_GE(small.container.width, 0);
  EXPECT_GE(small.container.height, 0);
  EXPECT_EQ(boundedCanvasSide(-5), 1);
  EXPECT_EQ(boundedCanvasSide(1LL << 40), kMaximumCanvasSide);
}

}  // namespace
}  // namespace corv::desk::test
