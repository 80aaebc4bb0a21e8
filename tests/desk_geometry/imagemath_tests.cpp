// Image rectangles, the roll search, whole-pixel points and alignment by intensity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "desk/project/cAlignmentChecker.h"
#include "desk/project/cImageMath.h"
#include "desk/services/cRect.h"
#include "desk/services/vberror.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

class ImageMath : public ::testing::Test, public test::DeskFixture {};

TEST_F(ImageMath, CornersAndVerticalExtent) {
  cImageMath m;
  m.setData(10, 5, 30, 40, 20);
  EXPECT_FLOAT_EQ(m.corner(0).x, 30);
  EXPECT_FLOAT_EQ(m.corner(0).y, 15);
  EXPECT_FLOAT_EQ(m.corner(1).x, -10);
  EXPECT_FLOAT_EQ(m.corner(2).y, -5);
  EXPECT_FLOAT_EQ(m.corner(3).x, 30);
  EXPECT_FLOAT_EQ(m.getMaxY(), 15);  // the roll does not turn the corners
  EXPECT_FLOAT_EQ(m.getMinY(), -5);
  double yaw = 20, pitch = 10, roll = 0;
  ASSERT_TRUE(m.transformAngles(yaw, pitch, roll, 5, 0, 0));
  EXPECT_NEAR(yaw, 25, 1e-9);
  ASSERT_TRUE(m.TransformAnglesInverse(yaw, pitch, roll, 5, 0, 0));
  EXPECT_NEAR(yaw, 20, 1e-9);
}

// A model whose spread depends only on the accumulated roll.
struct RollModel {
  float roll = 0;
  std::function<float(float)> spreadAt;
  float best(cRollCalculator& c) {
    return c.getBestRotation([this] { return spreadAt(roll); }, [this](float r) { roll += r; });
  }
};

TEST_F(ImageMath, RollSearchFindsTheSmallestSpread) {
  cRollCalculator calc;
  RollModel m;
  m.spreadAt = [](float r) { return 10.0f + std::fabs(r - 3.3f); };
  EXPECT_NEAR(m.best(calc), 3.3f, 0.02f);
  EXPECT_NE(log().find("0: Initial VerticalSpread=13.30"), std::string::npos);
  EXPECT_NE(log().find("1: After Rotation by 1.00, Cumulative Rotation=1.00, VerticalSpread=12.30"),
            std::string::npos);

  // Spread that only grows: the first step turns back at half, and so on.
  RollModel grows;
  grows.spreadAt = [](float r) { return 10.0f + r * r; };
  const float small = grows.best(calc);
  EXPECT_LT(std::fabs(small), 0.02f);
  EXPECT_NE(log().find("Reducing rotate_amount to -0.50"), std::string::npos);
}

TEST_F(ImageMath, RollSearchGivesUpBeyondFortyFiveDegreesEitherWay) {
  cRollCalculator calc;
  RollModel right;
  right.spreadAt = [](float r) { return 100.0f + std::fabs(r - 60.0f); };
  EXPECT_EQ(right.best(calc), 0.0f);
  // The bound holds for negative rotations too.
  RollModel left;
  left.spreadAt = [](float r) { return 100.0f + std::fabs(r + 60.0f); };
  EXPECT_EQ(left.best(calc), 0.0f);
  RollModel nearLeft;
  nearLeft.spreadAt = [](float r) { return 100.0f + std::fabs(r + 20.0f); };
  EXPECT_NEAR(nearLeft.best(calc), -20.0f, 0.02f);
}

TEST_F(ImageMath, PointsDistanceTextAndSnap) {
  cPoint a, b;
  EXPECT_DOUBLE_EQ(a.init(0, 0).distanceFrom(b.init(3, 4)), 5.0);
  EXPECT_EQ(b.toString(), "(3,4)");
  // Far corners of the 32-bit range do not overflow.
  cPoint c, d;
  c.init(-2147483647, -2147483647);
  d.init(2147483647, 2147483647);
  EXPECT_NEAR(c.distanceFrom(d), 4294967294.0 * std::sqrt(2.0), 1.0);
  cRect r;
  r.init(0, 0, 100, 100);
  cPoint p;
  p.init(2, 50).snapToRectangle(r, 3);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 50);
  p.init(97, 98).snapToRectangle(r, 3);
  EXPECT_EQ(p.x, 99);
  EXPECT_EQ(p.y, 99);
  r.init(10, 10, 4, 4);  // narrower than twice the tolerance: the far edge wins
  p.init(11, 20).snapToRectangle(r, 3);
  EXPECT_EQ(p.x, 13);
  EXPECT_NE(log().find("Before snap: 11,20"), std::string::npos);
  EXPECT_NE(log().find("After snap: 13,20"), std::string::npos);
}

// ---- Alignment by intensity -----------------------------------------------------

std::vector<std::int32_t> texture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(0, 765);
  std::vector<std::int32_t> out(static_cast<std::size_t>(w) * h);
  for (auto& s : out) s = v(rng);
  return out;
}

// The picture moved by (dx, dy): right(x, y) = left(x - dx, y - dy).
std::vector<std::int32_t> shifted(const std::vector<std::int32_t>& src, int w, int h, int dx, int dy) {
  std::vector<std::int32_t> out(src.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (sx >= 0 && sy >= 0 && sx < w && sy < h) out[static_cast<std::size_t>(y) * w + x] = src[static_cast<std::size_t>(sy) * w + sx];
    }
  return out;
}

class Alignment : public ::testing::Test, public test::DeskFixture {};

TEST_F(Alignment, ShiftedPairMovesThePointOntoItsTruePosition) {
  const int w = 80, h = 60;
  const auto left = texture(w, h, 7);
  const struct { int dx, dy; } shifts[] = {{3, 0}, {-2, 4}, {0, 0}, {7, -7}, {-5, -1}};
  for (const auto& s : shifts) {
    cAlignmentChecker checker;
    checker.setSrcPicture(std::make_shared<ArrayIntensitySource>(w, h, left),
                          std::make_shared<ArrayIntensitySource>(w, h, shifted(left, w, h, s.dx, s.dy)));
    // The right point placed at the left point's coordinates.
    EXPECT_EQ(checker.autoAlignCPPosition(40, 30, 40, 30), 0);
    EXPECT_EQ(checker.x_shift(), s.dx) << s.dx << "," << s.dy;
    EXPECT_EQ(checker.y_shift(), s.dy) << s.dx << "," << s.dy;
    EXPECT_EQ(checker.getItensityDiff(0), 0);
    EXPECT_GT(checker.getItensityDiff(1), 0);
    EXPECT_LE(checker.getItensityDiff(1), checker.getItensityDiff(2));
    EXPECT_EQ(checker.getItensityDiff(225), -1);
    EXPECT_EQ(checker.getItensityDiff(-1), -1);
  }
  EXPECT_FALSE(pointer->history.empty());
  EXPECT_FALSE(pointer->waitCursor);
  EXPECT_NE(log().find("Right Image shift needed produce lowest intensity diff = 3,0"), std::string::npos);
  EXPECT_NE(log().find("Lowest intensity diff = 0"), std::string::npos);
}

TEST_F(Alignment, NearTheEdgeAndRadiusZero) {
  const int w = 60, h = 40;
  const auto left = texture(w, h, 11);
  cAlignmentChecker checker;
  checker.setSrcPicture(std::make_shared<ArrayIntensitySource>(w, h, left),
                        std::make_shared<ArrayIntensitySource>(w, h, shifted(left, w, h, 2, 1)));
  // The right point 2 pixels from the top edge: pairs above it are skipped.
  ASSERT_EQ(checker.autoAlignCPPosition(30, 1, 32, 2), 0);
  EXPECT_EQ(checker.x_shift(), 0);
  EXPECT_EQ(checker.y_shift(), 0);
  EXPECT_NE(log().find("Ignoring point close to edge"), std::string::npos);
  EXPECT_NE(log().find("Viewer2: 2--->"), std::string::npos);
  EXPECT_NE(log().find("Viewer1: -13---> -1 ,"), std::string::npos);

  checker.setSearchRadius(0);
  ASSERT_EQ(checker.autoAlignCPPosition(30, 20, 30, 20), 0);
  EXPECT_EQ(checker.x_shift(), 0);
  EXPECT_EQ(checker.y_shift(), 0);
  EXPECT_EQ(checker.getItensityDiff(1), -1);

  // A point far outside both pictures has no pairs at all: an error for the caller.
  checker.setSearchRadius(2);
  EXPECT_THROW(checker.autoAlignCPPosition(-100, -100, -100, -100), VbError);
}

}  // namespace
}  // namespace corv::desk
