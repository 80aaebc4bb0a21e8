/*
 * Checks the arithmetic behind the control point editor's pointer moves and picture handling:
 * glide paths, unit and wheel conversions, bitmap sizes and estimates of a point's place in the
 * other picture. The first two tests call functions with literal numbers and share no state. The
 * last one needs the project fixture, because a failed estimate is reported through its recorded
 * dialogs.
 */
#include <gtest/gtest.h>

#include "desk/cpeditor/cpestimate.h"
#include "desk/services/picturehelpers.h"
#include "tests/desk_project/project_fixture.h"

namespace corv::desk::test {
namespace {

TEST(PointerGlide, ShortDistancesJumpAndLongOnesStopEveryTenth) {
  EXPECT_EQ(glidePath({10, 10}, {14, 10}), (std::vector<PointI>{{14, 10}}));
  const auto path = glidePath({0, 0}, {200, 0});
  ASSERT_EQ(path.size(), 12u);  // 11 stops 20 apart, then the target
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(path[static_cast<std::size_t>(i)], (PointI{20 * i, 0}));
  EXPECT_EQ(path.back(), (PointI{200, 0}));
  // The way is (-60, -80), so each tenth adds (-6, -8) and stop 5 is (100 - 30, 100 - 40).
  const auto diagonal = glidePath({100, 100}, {40, 20});  // 100 pixels
  EXPECT_EQ(diagonal.front(), (PointI{100, 100}));
  EXPECT_EQ(diagonal[5], (PointI{70, 60}));
  EXPECT_EQ(diagonal.back(), (PointI{40, 20}));
  EXPECT_DOUBLE_EQ(Linear(10, 20, 0.25), 12.5);
  EXPECT_DOUBLE_EQ(DistBetPts(0, 0, 3, 4), 5);
}

TEST(PictureUnits, HimetricWheelAndCopyDepths) {
  // 2540 himetric units make one inch, so the result equals the dpi; half an inch at 120 dpi gives
  // 60.
  EXPECT_EQ(himetricToPixels(2540, 96), 96);
  EXPECT_EQ(himetricToPixels(1270, 120), 60);
  EXPECT_EQ(himetricToPixels(2540, 0), 0);
  // A notch towards the user; a tilt to the right (reported to the left-negative x).
  EXPECT_EQ(wheelReportFromAngleDelta(0, -120), (WheelReport{-120, false}));
  EXPECT_EQ(wheelReportFromAngleDelta(-120, 0), (WheelReport{120, true}));
  EXPECT_EQ(wheelReportFromAngleDelta(0, 0), std::nullopt);
  for (int depth : {0, 1, 4, 8, 16, 24, 32}) EXPECT_TRUE(isValidCopyDepth(depth)) << depth;
  for (int depth : {2, 12, 15, 64, -1}) EXPECT_FALSE(isValidCopyDepth(depth)) << depth;
  // Rows are padded to four bytes: 3 pixels of 3 bytes take 9, padded to 12.
  EXPECT_EQ(dibImageSize(3, 2, 24), 2 * 12);
  EXPECT_EQ(dibImageSize(1, 1, 1), 4);
}

class Estimates : public ProjectTest {};

TEST_F(Estimates, PositionsFromOneOrTwoPointsAndTheMirror) {
  cControlPoint a, b;
  a.Image1 = b.Image1 = "L";
  a.image2 = b.image2 = "R";
  a.x1 = 1000, a.y1 = 700, a.x2 = 300, a.y2 = 650;
  b.x1 = 1400, b.y1 = 1100, b.x2 = 700, b.y2 = 1050;
  // Going from L to R, point a shifts by (-700, -50); starting from R the shift is reversed.
  EXPECT_EQ(positionFromOneControlPoint(a, 1400, 750, "L"), (PointI{700, 700}));
  EXPECT_EQ(positionFromOneControlPoint(a, 700, 700, "R"), (PointI{1400, 750}));
  // Two points with the same shift: the estimate keeps that shift.
  EXPECT_EQ(positionFromTwoControlPoints(1200, 900, "L", a, b), (PointI{500, 850}));
  EXPECT_EQ(positionFromTwoControlPoints(500, 850, "R", a, b), (PointI{1200, 900}));
  std::int32_t x = 10, y = 0;
  rotateOffset(x, y, 90);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);
  // Mirrored across, then scaled to half: (2000 - 1800) / 2 = 100 and 300 / 2 = 150. Without the
  // flag, y is mirrored instead: 1500 - 1350.
  EXPECT_EQ(mirroredPosition(1800, 300, 2000, 1500, 1000, 750, true), (PointI{100, 150}));
  EXPECT_EQ(mirroredPosition(1800, 1350, 2000, 1500, 2000, 1500, false), (PointI{1800, 150}));

  CPCollection pair;
  EXPECT_TRUE(pointsNearInClickedImage(pair, 0, 0, "L").empty());
  auto far = std::make_shared<cControlPoint>(b);
  auto line = std::make_shared<cControlPoint>(a);
  line->alignmentCode = 1;
  pair.add(line);
  EXPECT_EQ(pointsNearInClickedImage(pair, 0, 0, "L").count(), 1u);  // the only point, whatever its code
  pair.add(far);
  auto nearest = std::make_shared<cControlPoint>(a);
  pair.add(nearest);
  const CPCollection near = pointsNearInClickedImage(pair, 1000, 690, "L");
  ASSERT_EQ(near.count(), 2u);  // code 0 only, nearest first
  EXPECT_EQ(near.item(1)->x1, 1000);
  EXPECT_EQ(near.item(2)->x1, 1400);
  // An empty collection gives no estimate, only the message.
  positionFromCloseControlPoints(CPCollection{}, 5, 5, "L");
  EXPECT_EQ(dialogs->calls.back().text, "getPositionFromCloseCPs: Incorrect number of control points");
}

}  // namespace
}  // namespace corv::desk::test
