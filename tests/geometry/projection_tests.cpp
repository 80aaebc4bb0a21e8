// The thirty projections: round trips over their domains, their failures and
// the values they are known to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/projections.h"

namespace corv::engine {
namespace {

constexpr double kPi = 3.141592653589793;

// Difference of two yaw angles, ignoring whole turns.
double yawDifference(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// Angle between a direction and the optical axis, whose cosine is cos(yaw) * cos(pitch). Yaw 180
// at pitch 0 gives 180, and yaw 90 gives 90 at any pitch.
double offAxisDegrees(double yaw, double pitch) {
  return std::acos(std::cos(yaw * kDegToRad) * std::cos(pitch * kDegToRad)) * kRadToDeg;
}

// One projection with the part of the sphere on which its inverse has to return the direction. The
// limits are in degrees to either side of the centre; the two functions change the default
// parameters and the identity formulas.
struct RoundTripCase {
  const char* label;
  int projection;
  double yawLimit;
  double pitchLimit;
  double maxOffAxis;  // 0: no limit
  std::function<void(ProjectionParams&)> setParams;
  std::function<void(UserProjection&)> setUser;
};

std::string describe(const RoundTripCase& c) { return std::string(c.label) + " (" + std::to_string(c.projection) + ")"; }

// Projections 14 and 17 are left to the tests of numerical inverses below. A limit of 89 stops
// short of an edge or pole that cannot make the round trip, as for rectilinear, where the tangent
// grows without bound at 90. Where other parameters change the domain, the projection appears
// again with limits of its own.
std::vector<RoundTripCase> roundTripCases() {
  const auto none = [](ProjectionParams&) {};
  const auto identity = [](UserProjection&) {};
  std::vector<RoundTripCase> cases = {
      {"rectilinear", 0, 89, 89, 0, none, identity},
      {"cylindrical", 1, 180, 89, 0, none, identity},
      {"equirectangular", 2, 180, 90, 0, none, identity},
      {"fisheye beyond 90", 3, 180, 89, 175, none, identity},
      {"stereographic beyond 90", 4, 180, 89, 175, none, identity},
      {"mercator", 5, 180, 89, 0, none, identity},
      {"transverse mercator", 6, 89, 89, 0, none, identity},
      {"sinusoidal", 7, 180, 89, 0, none, identity},
      {"miller", 8, 180, 90, 0, none, identity},
      {"lambert azimuthal", 9, 180, 89, 89, none, identity},
      {"orthographic", 10, 180, 89, 89, none, identity},
      {"cassini", 11, 89, 89, 0, none, identity},
      {"unused", 12, 180, 90, 0, none, identity},
      {"recti perspective", 13, 170, 89, 0, none, identity},
      {"recti perspective P=3 Q=0.5", 13, 170, 89, 0,
       [](ProjectionParams& p) { p.rectiPerspective[0] = 3.0; p.rectiPerspective[1] = 0.5; }, identity},
      {"compressed rectilinear", 15, 89, 89, 0, none, identity},
      {"trans merc rectilinear", 16, 89, 89, 0, none, identity},
      {"cylindrical equal area", 18, 180, 89, 0, none, identity},
      {"cylindrical equal area 10", 18, 180, 89, 0, [](ProjectionParams& p) { p.cylEqualArea[0] = 10.0; }, identity},
      {"lambert cylindrical", 19, 180, 89, 0, none, identity},
      {"behrmann", 20, 180, 89, 0, none, identity},
      {"cylindrical equidistant", 21, 180, 90, 0, none, identity},
      {"miller equidistant 1", 22, 180, 90, 0, none, identity},
      {"miller equidistant 2", 23, 180, 90, 0, none, identity},
      {"miller equidistant 3", 24, 180, 90, 0, none, identity},
      {"user defined identity", 25, 180, 90, 0, none, identity},
      {"user defined lambert", 25, 180, 89, 0, none,
       [](UserProjection& u) {
         // The formulas work in radians. Each inverse undoes its forward partner: the yaw is
         // divided by the cosine it was multiplied by, and the ASIN removes both the factor and
         // the SIN.
         u.xposFormula = "YAW*COS(PI/6)";
         u.yposFormula = "SIN(PITCH)/COS(PI/6)";
         u.yawFormula = "XPOS/COS(PI/6)";
         u.pitchFormula = "ASIN(YPOS*COS(PI/6))";
       }},
      {"rectilinear wrapped", 27, 89, 89, 0, none, identity},
      {"cylindrical ex K=0", 28, 180, 90, 0, none, identity},
      {"cylindrical ex K=0.5", 28, 180, 89, 0, [](ProjectionParams& p) { p.cylEx[0] = 0.5; }, identity},
      {"cylindrical ex K=-0.5", 28, 180, 89, 0, [](ProjectionParams& p) { p.cylEx[0] = -0.5; }, identity},
      {"cylindrical ex K=2", 28, 180, 63, 0, [](ProjectionParams& p) { p.cylEx[0] = 2.0; }, identity},
      {"rectilindrical", 29, 89, 89, 0, none, identity},
      {"rectilindrical K1=0.5 K2=-1", 29, 120, 89, 0,
       [](ProjectionParams& p) { p.rectilindrical[0] = 0.5; p.rectilindrical[1] = -1.0; }, identity},
      {"rectilindrical K1=0", 29, 180, 60, 0, [](ProjectionParams& p) { p.rectilindrical[0] = 0.0; }, identity},
  };
  return cases;
}

// Formulas that make the plane's coordinates the angles themselves, in radians. Cases for other
// projections pass them too, since a context is built from parameters and formulas together.
UserProjection identityUser() {
  UserProjection user;
  user.xposFormula = "YAW";
  user.yposFormula = "PITCH";
  user.yawFormula = "XPOS";
  user.pitchFormula = "YPOS";
  return user;
}

// The case's parameters and user-defined formulas.
ProjectionContext contextOf(const RoundTripCase& c) {
  ProjectionParams params;
  // Starts from the defaults, and the formulas below from the identity, so a case sets only what
  // differs.
  c.setParams(params);
  UserProjection user = identityUser();
  c.setUser(user);
  return makeProjectionContext(params, user);
}

// Grid of directions inside a case's domain.
template <typename F>
void forEachDirection(const RoundTripCase& c, F&& visit) {
  // A grid of 25 by 25 directions that includes the centre and, at steps of -12 and 12, the limits
  // themselves.
  for (int i = -12; i <= 12; ++i) {
    for (int j = -12; j <= 12; ++j) {
      const double yaw = c.yawLimit * i / 12.0;
      const double pitch = c.pitchLimit * j / 12.0;
      // For projections with a circular domain this drops the corners, where yaw and pitch are
      // both within their limits but the direction lies too far from the axis.
      if (c.maxOffAxis > 0 && offAxisDegrees(yaw, pitch) > c.maxOffAxis) continue;
      visit(yaw, pitch);
    }
  }
}

TEST(Projections, ClosedFormRoundTripsReturnTheDirection) {
  for (const RoundTripCase& c : roundTripCases()) {
    const ProjectionContext context = contextOf(c);
    // The second scale shows that the inverse divides by the same factor the forward projection
    // multiplied by.
    for (const double scale : {1.0, 1234.5}) {
      int visited = 0;
      forEachDirection(c, [&](double yaw, double pitch) {
        double x = 0, y = 0, yaw2 = 0, pitch2 = 0;
        // Inside the lambda a failed ASSERT leaves this direction only; the grid goes on, and the
        // direction is not counted as visited.
        ASSERT_EQ(projectForward(context, yaw, pitch, x, y, scale, c.projection), 0)
            << describe(c) << " yaw " << yaw << " pitch " << pitch;
        ASSERT_EQ(projectInverse(context, yaw2, pitch2, x, y, scale, c.projection), 0)
            << describe(c) << " yaw " << yaw << " pitch " << pitch;
        EXPECT_NEAR(pitch2, pitch, 1e-9) << describe(c) << " yaw " << yaw << " pitch " << pitch;
        if (std::fabs(pitch) < 90.0) {  // the yaw of a pole is arbitrary
          // Compared without whole turns, as -180 and 180 are the same direction.
          EXPECT_LT(yawDifference(yaw2, yaw), 1e-9) << describe(c) << " yaw " << yaw << " pitch " << pitch;
        }
        ++visited;
      });
      // Keeps a case from passing because its limits left almost nothing of the 625 directions.
      EXPECT_GT(visited, 100) << describe(c);
    }
  }
}

// Covers the two projections whose inverse is a search, on a regular grid that ends at yaw 60,
// short of the default squeezed rectilinear's widest yaw of 73.09. Away from that edge the search
// has to come within 1e-9 degrees.
TEST(Projections, NumericalInversesReturnTheDirection) {
  struct Case {
    int projection;
    std::function<void(ProjectionParams&)> setParams;
  };
  const Case cases[] = {
      {14, [](ProjectionParams&) {}},
      {14, [](ProjectionParams& p) { p.squeezedRectilinear[1] = 2.0; p.squeezedRectilinear[3] = 0.5; }},
      {17, [](ProjectionParams&) {}},
      {17, [](ProjectionParams& p) { p.rectiCylHybrid[0] = 20.0; p.rectiCylHybrid[1] = 30.0; }},
  };
  for (const Case& c : cases) {
    ProjectionParams params;
    c.setParams(params);
    const ProjectionContext context = makeProjectionContext(params, identityUser());
    const double scale = 800.0;
    for (int i = -8; i <= 8; ++i) {
      for (int j = -8; j <= 8; ++j) {
        const double yaw = 60.0 * i / 8.0, pitch = 80.0 * j / 8.0;
        double x = 0, y = 0, yaw2 = 0, pitch2 = 0;
        ASSERT_EQ(projectForward(context, yaw, pitch, x, y, scale, c.projection), 0);
        ASSERT_EQ(projectInverse(context, yaw2, pitch2, x, y, scale, c.projection), 0)
            << c.projection << " yaw " << yaw << " pitch " << pitch;
        EXPECT_NEAR(yaw2, yaw, 1e-9) << c.projection << " yaw " << yaw << " pitch " << pitch;
        EXPECT_NEAR(pitch2, pitch, 1e-9) << c.projection << " yaw " << yaw << " pitch " << pitch;
      }
    }
  }
}

// The projections inverted by a search, over a seeded random table of
// directions up to their widest yaw (close to it often) and their poles, with
// their own and other parameters: every direction the forward projection
// takes to the plane is found again from its point, and it is the same
// direction (each point of the plane has one).
TEST(Projections, NumericalInversesFindEveryDirectionUpToTheWidestView) {
  struct Case {
    const char* label;
    int projection;
    std::function<void(ProjectionParams&)> setParams;
  };
  const Case cases[] = {
      {"squeezed rectilinear", 14, [](ProjectionParams&) {}},
      {"squeezed rectilinear B=2 D=0.5", 14,
       [](ProjectionParams& p) { p.squeezedRectilinear[1] = 2.0; p.squeezedRectilinear[3] = 0.5; }},
      {"squeezed rectilinear A=10 B=0.5 C=20", 14,
       [](ProjectionParams& p) {
         p.squeezedRectilinear[0] = 10.0;
         p.squeezedRectilinear[1] = 0.5;
         p.squeezedRectilinear[2] = 20.0;
       }},
      {"squeezed rectilinear A=60 B=3", 14,
       [](ProjectionParams& p) { p.squeezedRectilinear[0] = 60.0; p.squeezedRectilinear[1] = 3.0; }},
      {"squeezed rectilinear without squeeze", 14, [](ProjectionParams& p) { p.squeezedRectilinear[1] = 0.0; }},
      {"recti-cylindrical hybrid", 17, [](ProjectionParams&) {}},
      {"recti-cylindrical hybrid A=20 B=30", 17,
       [](ProjectionParams& p) { p.rectiCylHybrid[0] = 20.0; p.rectiCylHybrid[1] = 30.0; }},
      {"recti-cylindrical hybrid A=5 B=80", 17,
       [](ProjectionParams& p) { p.rectiCylHybrid[0] = 5.0; p.rectiCylHybrid[1] = 80.0; }},
  };
  // The seed is fixed, so a failure can be repeated. One generator serves the whole table, so
  // adding or moving a case changes the directions drawn for those after it.
  std::mt19937_64 random(120);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProjectionParams params;
    c.setParams(params);
    const ProjectionContext context = makeProjectionContext(params, identityUser());
    // Starts with two turns. If the projection scales even that, there is no edge to look for;
    // otherwise fieldOfViewEdge puts the edge here. By default projection 14 ends near 146.18
    // degrees and hybrid 17 has no edge.
    double widest = 720.0;
    bool reached = false;
    if (!scalesFieldOfView(context, widest, c.projection))
      ASSERT_TRUE(fieldOfViewEdge(context, widest, c.projection, widest, reached));
    // Half the field of view lies on either side, and a direction needs no yaw beyond 180.
    const double yawLimit = std::min(widest * 0.5, 180.0);
    int checked = 0, failed = 0, elsewhere = 0;
    std::string first;
    for (int k = 0; k < 4000; ++k) {
      // Odd and even k take opposite sides. Of each four, the first two spread over the whole
      // range and the last two lie within 0.05 degrees of the limit, so both sides get both kinds.
      const double side = k % 2 ? 1.0 : -1.0;
      double yaw = side * (k % 4 < 2 ? yawLimit * uniform(0.0, 1.0) : yawLimit - uniform(0.0, 0.05));
      double pitch = uniform(-89.99, 89.99);
      // Every seventh direction is moved to within a degree of a pole, keeping the sign of its
      // pitch.
      if (k % 7 == 0) pitch = (pitch < 0 ? -1.0 : 1.0) * uniform(89.0, 89.99);
      double x = 0, y = 0;
      const double scale = 1000.0;
      // Directions the forward projection refuses have no point to invert. The count checked below
      // makes sure that these stay few.
      if (projectForward(context, yaw, pitch, x, y, scale, c.projection) != 0) continue;
      ++checked;
      double yaw2 = 0, pitch2 = 0, x2 = 0, y2 = 0;
      const std::string where = "yaw " + std::to_string(yaw) + " pitch " + std::to_string(pitch);
      if (projectInverse(context, yaw2, pitch2, x, y, scale, c.projection) != 0) {
        // Failures are counted and the first one is described, so a broken search gives one
        // message instead of thousands.
        if (failed++ == 0) first = "no direction for " + where;
        continue;
      }
      ASSERT_EQ(projectForward(context, yaw2, pitch2, x2, y2, scale, c.projection), 0) << where;
      // Within a quarter pixel, the search's promise (close to the widest yaw,
      // where x hardly moves, that is a few hundredths of a degree); and no
      // other direction that lands there too.
      EXPECT_LT(std::fabs(x2 - x) + std::fabs(y2 - y), 0.25) << where;
      // The distance above compares points; this compares directions. A result over 0.1 degrees
      // away that still lands on the point means that two directions share it.
      if (std::fabs(yaw2 - yaw) > 0.1 || std::fabs(pitch2 - pitch) > 0.1) {
        // A description of a direction that was not found takes precedence if it came first.
        if (elsewhere++ == 0 && first.empty())
          first = where + " came back as yaw " + std::to_string(yaw2) + " pitch " + std::to_string(pitch2);
      }
    }
    // At least three quarters of the 4000 draws have to be projected, or the zero counts below
    // would prove little.
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(failed, 0) << first;
    EXPECT_EQ(elsewhere, 0) << first;
  }
}

struct FailureCase {
  int projection;
  double yaw;
  double pitch;
};

// A refused direction has to give a nonzero result and the marker in both coordinates. The table
// holds edges themselves, such as yaw 90 for rectilinear, and directions well beyond them.
TEST(Projections, DirectionsOutsideTheDomainGiveTheMarker) {
  const FailureCase cases[] = {
      {0, 90, 0},     {0, 0, -90},     {0, 135, 10},   {1, 10, 90},    {4, 180, 0},     {5, 0, 90},
      {6, 90, 0},     {6, 0, 90},      {9, 120, 0},    {9, -120, 0},   {9, 0, 90},      {9, 170, 80},
      {10, 120, 0},   {10, -120, 0},   {10, 180, 10},  {10, 10, 100},  {11, 90, 0},     {13, 180, 0},
      {13, 0, 90},    {15, -90, 0},    {16, 0, 90},    {18, 0, 90},    {19, 0, -90},    {27, 0, 90},
      {28, 0, 90},    {29, 90, 0},     {29, 0, 90},
      // Squeezed rectilinear past its widest yaw (73.09 degrees): the plane's x
      // falls back there, and directions behind it would land on the picture.
      {14, 73.1, 0},  {14, -80, 20},   {14, 135, 10},  {14, 180, 0},   {14, -170, -40},
  };
  ProjectionParams params;
  // With the default K of 0 projection 28 is equirectangular and reaches its poles; K = 0.5 makes
  // pitch 90 a failure.
  params.cylEx[0] = 0.5;
  const ProjectionContext context = makeProjectionContext(params, identityUser());
  for (const FailureCase& c : cases) {
    // Start values other than the marker, so that outputs left untouched would fail the checks.
    double x = 1, y = 1;
    EXPECT_NE(projectForward(context, c.yaw, c.pitch, x, y, 100.0, c.projection), 0)
        << c.projection << " yaw " << c.yaw << " pitch " << c.pitch;
    EXPECT_EQ(x, kNoPosition) << c.projection;
    EXPECT_EQ(y, kNoPosition) << c.projection;
  }
}

// A point on the plane at scale 1 that has no direction, with the parameters that make it so.
struct InverseFailureCase {
  int projection;
  double x;
  double y;
  std::function<void(ProjectionParams&)> setParams;
};

// The inverse counterpart: the result is nonzero and both angles get the marker.
TEST(Projections, PointsOutsideTheDomainGiveTheMarker) {
  const auto none = [](ProjectionParams&) {};
  const InverseFailureCase cases[] = {
      {9, 1.0, 1.0, none},                          // beyond the equal-area circle
      {10, 0.8, 0.8, none},                         // beyond the orthographic disk
      {18, 0.0, 1.5, none},                         // |c y| > 1
      {18, 0.0, 0.5, [](ProjectionParams& p) { p.cylEqualArea[0] = 90.0; }},  // cos S = 0
      {21, 0.5, 0.5, [](ProjectionParams& p) { p.cylEquidistant[0] = 90.0; }},
      {29, 0.0, 1.5, [](ProjectionParams& p) { p.rectilindrical[1] = -1.0; }},  // K2 < 0, |q| > 1
  };
  for (const InverseFailureCase& c : cases) {
    ProjectionParams params;
    c.setParams(params);
    const ProjectionContext context = makeProjectionContext(params, identityUser());
    double yaw = 1, pitch = 1;
    const double scale = 10.0;
    // The table's points are multiplied by the scale, so (0.8, 0.8) goes in as (8, 8). Its
    // distance from the centre is 1.13 in units of the scale, outside the orthographic disk of
    // radius 1.
    EXPECT_NE(projectInverse(context, yaw, pitch, c.x * scale, c.y * scale, scale, c.projection), 0) << c.projection;
    EXPECT_EQ(yaw, kNoPosition) << c.projection;
    EXPECT_EQ(pitch, kNoPosition) << c.projection;
  }
}

// The projections whose yaw is the plane's x, scaled or bent: a panorama wider
// than a turn shows the scene again past half a turn, as Hugin's does.
bool repeatsPastHalfATurn(int projection) {
  // The user-defined 25 belongs here because the formulas used in these tests give a yaw
  // proportional to XPOS. For projections not listed, a yaw beyond 180 counts as an error.
  switch (projection) {
    case 1: case 2: case 5: case 8: case 12: case 13: case 18: case 19: case 20: case 21: case 22: case 23:
    case 24: case 25: case 28: case 29:
      return true;
    default:
      return false;
  }
}

// A point of the plane has one direction or none. Where the inverse gives one,
// the forward projection takes it back to the point; past a pole, outside an
// outline or a circle, the inverse gives none (its formula would come round
// and show part of the sphere a second time). The plane is scanned half as far
// again beyond each case's directions.
TEST(Projections, EveryPointGivenADirectionProjectsBackToItself) {
  for (const RoundTripCase& c : roundTripCases()) {
    const ProjectionContext context = contextOf(c);
    // The size of the case's picture at scale 1, taken from its own grid of directions, so the
    // scan below fits projections of very different extent.
    double extentX = 0, extentY = 0;
    forEachDirection(c, [&](double yaw, double pitch) {
      double x = 0, y = 0;
      if (projectForward(context, yaw, pitch, x, y, 1.0, c.projection) != 0) return;
      extentX = std::max(extentX, std::fabs(x));
      extentY = std::max(extentY, std::fabs(y));
    });
    int mapped = 0;
    constexpr int kSteps = 60;
    for (int i = -kSteps; i <= kSteps; ++i) {
      for (int j = -kSteps; j <= kSteps; ++j) {
        // Reaches 1.5 times the extent to each side. For equirectangular that is x = 1.5 * pi or
        // yaw 270, a legitimate repeat; its y goes past the poles, where the inverse has to
        // refuse.
        const double x = 1.5 * extentX * i / kSteps, y = 1.5 * extentY * j / kSteps;
        double yaw = 0, pitch = 0;
        // No direction is a valid answer anywhere on the plane, so such points are skipped, and
        // the count after the scan guards against an inverse that refuses too much.
        if (projectInverse(context, yaw, pitch, x, y, 1.0, c.projection) != 0) continue;
        ++mapped;
        const std::string where = describe(c) + " at " + std::to_string(x) + ", " + std::to_string(y) + ": yaw " +
                                  std::to_string(yaw) + " pitch " + std::to_string(pitch);
        // The small margin is for rounding at the poles and at half a turn.
        ASSERT_LE(std::fabs(pitch), 90.0 + 1e-6) << where;
        if (!repeatsPastHalfATurn(c.projection)) ASSERT_LE(std::fabs(yaw), 180.0 + 1e-6) << where;
        double x2 = 0, y2 = 0;
        ASSERT_EQ(projectForward(context, yaw, pitch, x2, y2, 1.0, c.projection), 0) << where;
        // The tolerance grows with the coordinate: about 1e-6 near the centre and 1.01e-4 at x =
        // 100, since projections that stretch towards their edge give large values.
        ASSERT_NEAR(x2, x, 1e-6 * (1 + std::fabs(x))) << where;
        ASSERT_NEAR(y2, y, 1e-6 * (1 + std::fabs(y))) << where;
      }
    }
    // More than 3600 of the 121 * 121 = 14641 points need a direction.
    EXPECT_GT(mapped, kSteps * kSteps) << describe(c);
  }
}

TEST(Projections, KnownValues) {
  const ProjectionContext context = makeDefaultProjectionContext();
  double x = 0, y = 0, yaw = 0, pitch = 0;

  // The tangent of 45 degrees is 1.
  ASSERT_EQ(projectForward(context, 45, 0, x, y, 1.0, 0), 0);
  EXPECT_NEAR(x, 1.0, 1e-15);
  EXPECT_EQ(y, 0.0);

  // Equirectangular coordinates at scale 1 are the angles in radians, and the pole is part of the
  // domain.
  ASSERT_EQ(projectForward(context, 180, 90, x, y, 1.0, 2), 0);
  EXPECT_DOUBLE_EQ(x, kPi);
  EXPECT_DOUBLE_EQ(y, kPi / 2);

  // On the axis the fisheye's off-axis angle is 0, and the centre has to come out as exactly 0.
  ASSERT_EQ(projectForward(context, 0, 0, x, y, 7.0, 3), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);

  // Scale multiplies the forward and divides the inverse.
  ASSERT_EQ(projectForward(context, 45, 0, x, y, 250.0, 0), 0);
  EXPECT_NEAR(x, 250.0, 1e-12);
  ASSERT_EQ(projectInverse(context, yaw, pitch, 250.0, 0.0, 250.0, 0), 0);
  EXPECT_NEAR(yaw, 45.0, 1e-12);

  // A fisheye point 150 degrees off axis comes back on its own side.
  ASSERT_EQ(projectInverse(context, yaw, pitch, -150.0 * kDegToRad, 0.0, 1.0, 3), 0);
  EXPECT_NEAR(yaw, -150.0, 1e-9);
  // Stereographic distance is twice the tangent of half the off-axis angle, so a direction 130
  // degrees out lies at 2 * tan(65 degrees).
  ASSERT_EQ(projectInverse(context, yaw, pitch, 2.0 * std::tan(65.0 * kDegToRad), 0.0, 1.0, 4), 0);
  EXPECT_NEAR(yaw, 130.0, 1e-9);
}

// Projections 19, 20, 22, 23 and 24 are the general equal-area 18 or equidistant 21 with a fixed
// parallel. Each has to agree with the general one when that is given the same parallel as a
// parameter.
TEST(Projections, FixedParallelsAndTheirSlots) {
  const ProjectionContext defaults = makeDefaultProjectionContext();
  // A copy to compare bytewise at the end: using a fixed parallel must not leave it in the slot
  // the general projection reads.
  const ProjectionParams before = defaults.params;
  const struct { int fixed; int general; double parallel; bool equalArea; } cases[] = {
      {19, 18, 0.0, true}, {20, 18, 30.0, true}, {22, 21, 37.5, false}, {23, 21, 43.0, false}, {24, 21, 50.466666, false}};
  for (const auto& c : cases) {
    ProjectionParams p;
    // Equal-area and equidistant keep their parallel in separate parameters, so the slot follows
    // the general projection.
    if (c.equalArea) p.cylEqualArea[0] = c.parallel; else p.cylEquidistant[0] = c.parallel;
    const ProjectionContext general = makeProjectionContext(p, identityUser());
    for (double yaw : {-170.0, -20.0, 75.0}) {
      for (double pitch : {-60.0, 0.0, 33.0}) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        ASSERT_EQ(projectForward(defaults, yaw, pitch, x1, y1, 100.0, c.fixed), 0);
        ASSERT_EQ(projectForward(general, yaw, pitch, x2, y2, 100.0, c.general), 0);
        EXPECT_DOUBLE_EQ(x1, x2) << c.fixed;
        EXPECT_DOUBLE_EQ(y1, y2) << c.fixed;
      }
    }
  }
  // Nothing was written into the parameters.
  EXPECT_EQ(std::memcmp(&before, &defaults.params, sizeof before), 0);
}

TEST(Projections, SpecialParameterCases) {
  const ProjectionContext defaults = makeDefaultProjectionContext();
  double x = 0, y = 0, yaw = 0, pitch = 0;

  // Recti perspective inverse on x = 0.
  ASSERT_EQ(projectInverse(defaults, yaw, pitch, 0.0, 0.3, 1.0, 13), 0);
  EXPECT_EQ(yaw, 0.0);
  // With x = 0 and the default P of 2, the pitch is the arctangent of 2 * 0.3 = 0.6, about 30.96
  // degrees.
  EXPECT_NEAR(pitch, std::atan(2.0 * 0.3) * kRadToDeg, 1e-12);

  // Cylindrical Ex with K = 0 is equirectangular (the default K is 0).
  for (double v : {-170.0, -30.0, 0.0, 45.0, 90.0}) {
    double ex = 0, ey = 0;
    // Half of v as the pitch keeps it within the poles: -170 is tested with -85.
    ASSERT_EQ(projectForward(defaults, v, v / 2, x, y, 3.0, 28), 0);
    ASSERT_EQ(projectForward(defaults, v, v / 2, ex, ey, 3.0, 2), 0);
    // Compared exactly: K = 0 has to give the same numbers, not just close ones.
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
  }

  // Squeezed rectilinear with all parameters 0 inverts like rectilinear,
  // within a quarter pixel.
  ProjectionParams zero;
  // Clears the exponent too, which takes the squeeze away.
  for (double& v : zero.squeezedRectilinear) v = 0.0;
  const ProjectionContext squeezed = makeProjectionContext(zero, identityUser());
  const double scale = 500.0;
  for (double px : {-400.0, -33.0, 0.0, 120.0, 700.0}) {
    for (double py : {-300.0, 0.0, 51.0, 450.0}) {
      double ryaw = 0, rpitch = 0, sx = 0, sy = 0, rx = 0, ry = 0;
      ASSERT_EQ(projectInverse(squeezed, yaw, pitch, px, py, scale, 14), 0) << px << "," << py;
      ASSERT_EQ(projectInverse(defaults, ryaw, rpitch, px, py, scale, 0), 0);
      // Both directions are projected again with plain rectilinear, so the difference is measured
      // in pixels, the unit of the search's quarter-pixel promise.
      projectForward(defaults, yaw, pitch, sx, sy, scale, 0);
      projectForward(defaults, ryaw, rpitch, rx, ry, scale, 0);
      EXPECT_LT(std::fabs(sx - rx) + std::fabs(sy - ry), 0.25) << px << "," << py;
    }
  }

  // Rectilinear Wrapped folds directions behind the camera.
  double wx = 0, wy = 0;
  // The direction opposite to yaw 150, pitch 20 is yaw -30, pitch -20. Both lie on one line
  // through the camera, so they share a point on a rectilinear plane.
  ASSERT_EQ(projectForward(defaults, 150.0, 20.0, wx, wy, 1.0, 27), 0);
  ASSERT_EQ(projectForward(defaults, -30.0, -20.0, x, y, 1.0, 0), 0);
  EXPECT_DOUBLE_EQ(wx, x);
  EXPECT_DOUBLE_EQ(wy, y);
  EXPECT_NE(projectForward(defaults, 1e300, 0.0, x, y, 1.0, 27), 0);  // no endless folding
}

TEST(Projections, UnsupportedNumbersAreReportedAndWriteNothing) {
  const ProjectionContext context = makeDefaultProjectionContext();
  // The hybrid 26 has a field of view, tested below, but no point projection of its own; 30 and -1
  // lie outside the numbering.
  for (int projection : {26, 30, -1}) {
    // Unlike a direction outside the domain, an unsupported number must not write the marker, so
    // these values have to survive both calls.
    double x = 5, y = 6;
    testing::internal::CaptureStdout();
    EXPECT_NE(projectForward(context, 10, 10, x, y, 1.0, projection), 0);
    EXPECT_NE(projectInverse(context, x, y, 10, 10, 1.0, projection), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "Unsupported Projection: " + std::to_string(projection) + "\n";
    // One line from the forward call and the same line from the inverse.
    EXPECT_EQ(out, line + line);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
  }
}

// A faulty formula does not stop the context from being built; it shows when a point needs it. The
// forward formulas therefore still work here although the yaw formula has a syntax error.
TEST(Projections, UserDefinedFormulasThatFailGiveTheMarker) {
  UserProjection user = identityUser();
  user.xposFormula = "LN(YAW)";   // domain error for yaw <= 0
  user.yawFormula = "XPOS+";      // syntax error
  const ProjectionContext context = makeProjectionContext(ProjectionParams{}, user);
  double x = 0, y = 0;
  EXPECT_NE(projectForward(context, -10, 0, x, y, 1.0, 25), 0);
  EXPECT_EQ(x, kNoPosition);
  EXPECT_EQ(projectForward(context, 10, 0, x, y, 1.0, 25), 0);
  // The logarithm is taken of the angle in radians, which shows the unit formulas receive.
  EXPECT_NEAR(x, std::log(10 * kDegToRad), 1e-15);
  // Here x and y receive the yaw and pitch, and the sound pitch formula does not save the result.
  EXPECT_NE(projectInverse(context, x, y, 0.1, 0.1, 1.0, 25), 0);
  EXPECT_EQ(x, kNoPosition);
}

TEST(Projections, ScaleAndLocalPixelScale) {
  const ProjectionContext context = makeDefaultProjectionContext();
  // The scale is half the width over the plane's x at half the field of view: 1800 / pi here, and
  // 500 / tan(45 degrees) = 500 on the next line.
  EXPECT_DOUBLE_EQ(projectionScale(context, 3600, 360, 2), 1800.0 / kPi);
  EXPECT_NEAR(projectionScale(context, 1000, 90, 0), 500.0, 1e-9);
  // The hybrid as a whole gets a neutral scale of 1.
  EXPECT_EQ(projectionScale(context, 1000, 90, kProjHybrid), 1.0);

  ImageParams record;
  record.width = 3600;
  record.fov = 360;
  record.projection.code = 2;
  // 3600 pixels over 360 degrees make 10 pixels a degree, the same wherever it is measured on this
  // projection's horizon.
  EXPECT_NEAR(localPixelScale(context, record, 30, 10), 10.0, 1e-9);
  EXPECT_NEAR(localPixelScale(context, record, 0, 0), 10.0, 1e-9);  // 0 moves to +1
  record.projection.code = 0;
  record.width = 1000;
  record.fov = 90;
  // Rectilinear grows away from the centre: at yaw 40 a degree spans more pixels.
  EXPECT_GT(localPixelScale(context, record, 40, 0), localPixelScale(context, record, 0, 0));
  record.projection.code = kProjHybrid;
  // The hybrid has no local scale, which is reported as -1.
  EXPECT_EQ(localPixelScale(context, record, 0, 0), -1.0);
}


// The field of view a projection can give a scale for: up to the edge of its
// domain, and no farther than where its horizon turns back.
struct FovLimitCase {
  const char* label;
  int projection;
  std::function<void(ProjectionParams&)> setParams;
  double inside;   // a field of view it scales
  double outside;  // one it does not (0: it scales any field of view)
  double edge;     // what fieldOfViewEdge reports for outside (0: nothing)
  bool reached;    // the edge itself is scaled
};

// Widest field of view of a squeezed rectilinear horizon with yaw limit A and
// exponent 1: where yaw * cos(yaw - A) stops growing.
double squeezedEdge(double a) {
  // Halves an interval around the zero of the derivative cos(t - A) - t * sin(t - A). At t = A it
  // is 1, at A + 90 degrees it is -t, so the maximum lies between them.
  double lo = a * kDegToRad, hi = (a + 90.0) * kDegToRad;
  const double shift = a * kDegToRad;
  // 200 halvings go far beyond the precision of a double, so no stopping test is needed.
  for (int i = 0; i < 200; ++i) {
    const double t = 0.5 * (lo + hi);
    (std::cos(t - shift) - t * std::sin(t - shift) > 0.0 ? lo : hi) = t;
  }
  // Doubled because the field of view covers both sides: for A = 35 the yaw of 73.09 gives about
  // 146.18.
  return 2.0 * lo * kRadToDeg;
}

// For each projection, checks a field of view it can scale, one it cannot, and the edge reported
// between them. Views far past the edge are included because a horizon that turns back gives a
// plausible width again, which must not be taken for a scale.
TEST(Projections, FieldsOfViewEachProjectionCanScale) {
  const auto none = [](ProjectionParams&) {};
  // The expected edge for projection 14 with its default parameters.
  const double squeezed = squeezedEdge(35.0);
  // The recti perspective rows show how an edge moves with a parameter: it is 180 * P, so 360 for
  // P = 2, 90 for P = 0.5, and nothing at all for P = 0. Rows where reached is true include the
  // edge itself, such as the fisheye at 360.
  const FovLimitCase cases[] = {
      {"rectilinear", 0, none, 179.99, 180, 180, false},
      {"cylindrical", 1, none, 720, 0, 0, false},
      {"equirectangular", 2, none, 720, 0, 0, false},
      {"fisheye: the whole sphere", 3, none, 360, 360.5, 360, true},
      {"fisheye past two turns comes round to the front", 3, none, 360, 800, 360, true},
      {"stereographic", 4, none, 358.37, 358.39, 358.38, false},
      {"stereographic past a turn", 4, none, 358.37, 800, 358.38, false},
      {"mercator", 5, none, 720, 0, 0, false},
      {"transverse mercator", 6, none, 179.99, 180, 180, false},
      {"sinusoidal", 7, none, 720, 0, 0, false},
      {"miller", 8, none, 720, 0, 0, false},
      {"lambert azimuthal", 9, none, 179.99, 180, 180, false},
      {"lambert azimuthal past a turn", 9, none, 179.99, 800, 180, false},
      {"orthographic: the hemisphere", 10, none, 180, 180.01, 180, true},
      {"orthographic past a turn", 10, none, 180, 800, 180, true},
      {"cassini", 11, none, 179.99, 180, 180, false},
      {"unused", 12, none, 720, 0, 0, false},
      {"recti perspective P=2", 13, none, 359.99, 360, 360, false},
      {"recti perspective P=0.5", 13, [](ProjectionParams& p) { p.rectiPerspective[0] = 0.5; }, 89.99, 90, 90, false},
      {"recti perspective P=0", 13, [](ProjectionParams& p) { p.rectiPerspective[0] = 0.0; }, 0, 10, 0, false},
      {"squeezed rectilinear: its widest point", 14, none, squeezed - 0.01, squeezed + 0.01, squeezed, true},
      {"squeezed rectilinear: where the horizon comes back to the centre", 14, none, squeezed - 0.01, 250, squeezed,
       true},
      {"squeezed rectilinear without squeeze", 14, [](ProjectionParams& p) { p.squeezedRectilinear[1] = 0.0; },
       179.99, 180, 180, false},
      {"compressed rectilinear", 15, none, 179.99, 180, 180, false},
      {"trans merc rectilinear", 16, none, 179.99, 180, 180, false},
      {"recti-cylindrical hybrid", 17, none, 720, 0, 0, false},
      {"recti-cylindrical hybrid that jumps back at A", 17,
       [](ProjectionParams& p) { p.rectiCylHybrid[0] = 60.0; p.rectiCylHybrid[1] = 50.0; }, 120, 121, 120, true},
      {"cylindrical equal area", 18, none, 720, 0, 0, false},
      {"cylindrical equal area at parallel 90", 18, [](ProjectionParams& p) { p.cylEqualArea[0] = 90.0; }, 0, 10, 0,
       false},
      {"lambert cylindrical", 19, none, 720, 0, 0, false},
      {"behrmann", 20, none, 720, 0, 0, false},
      {"cylindrical equidistant", 21, none, 720, 0, 0, false},
      {"cylindrical equidistant at parallel 90", 21, [](ProjectionParams& p) { p.cylEquidistant[0] = 90.0; }, 0, 10,
       0, false},
      {"miller equidistant 1", 22, none, 720, 0, 0, false},
      {"miller equidistant 2", 23, none, 720, 0, 0, false},
      {"miller equidistant 3", 24, none, 720, 0, 0, false},
      {"hybrid of cylindrical parts", 26, none, 720, 0, 0, false},
      {"hybrid with a rectilinear part", 26, [](ProjectionParams& p) { p.hybrid[2] = 0; }, 179.99, 180, 0, false},
      {"hybrid with a part the engine does not have", 26, [](ProjectionParams& p) { p.hybrid[3] = 31; }, 0, 90, 0,
       false},
      {"rectilinear wrapped", 27, none, 179.99, 180, 180, false},
      {"rectilinear wrapped folded back to the front", 27, none, 179.99, 400, 180, false},
      {"cylindrical ex K=0", 28, none, 720, 0, 0, false},
      {"cylindrical ex K=0.5", 28, [](ProjectionParams& p) { p.cylEx[0] = 0.5; }, 720, 0, 0, false},
      {"rectilindrical", 29, none, 179.99, 180, 180, false},
      {"rectilindrical K1=0.25", 29, [](ProjectionParams& p) { p.rectilindrical[0] = 0.25; }, 359.99, 360, 360,
       false},
  };
  // Records which projections have a row, so that a newly added one fails the check at the end
  // until it gets a case.
  bool covered[kProjectionCount] = {};
  for (const FovLimitCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " (" + std::to_string(c.projection) + ")");
    covered[c.projection] = true;
    ProjectionParams params;
    c.setParams(params);
    const ProjectionContext context = makeProjectionContext(params, identityUser());
    // An inside of 0 marks a projection that can scale no field of view with these parameters.
    if (c.inside > 0) EXPECT_TRUE(scalesFieldOfView(context, c.inside, c.projection));
    if (c.outside == 0) {
      // A hundred turns stand for any field of view; such a projection has no edge to check.
      EXPECT_TRUE(scalesFieldOfView(context, 36000, c.projection));
      continue;
    }
    EXPECT_FALSE(scalesFieldOfView(context, c.outside, c.projection));
    double edge = -1;
    // Starts as the opposite of the expected answer, so that an output left unwritten fails.
    bool reached = !c.reached;
    EXPECT_EQ(fieldOfViewEdge(context, c.outside, c.projection, edge, reached), c.edge > 0);
    if (c.edge > 0) {
      // Slightly more than half a hundredth of a degree, which suits expected edges given to two
      // decimals, such as 358.38.
      EXPECT_NEAR(edge, c.edge, 0.0051);
      EXPECT_EQ(reached, c.reached);
      // The two functions have to agree: the reported edge can be scaled exactly when it is said
      // to be reached.
      EXPECT_EQ(scalesFieldOfView(context, edge, c.projection), reached);
    }
  }

  // The user-defined projection: any formula with a width at half the field
  // of view, also a mirrored one; none without.
  covered[kProjUserDefined] = true;
  // Only the x formula matters for a horizontal field of view, so the other three stay the
  // identity.
  const auto user = [](const char* xpos) {
    UserProjection u = identityUser();
    u.xposFormula = xpos;
    return makeProjectionContext(ProjectionParams{}, u);
  };
  EXPECT_TRUE(scalesFieldOfView(user("YAW"), 720, kProjUserDefined));
  // The mirrored formula gives a negative x at half the field of view, which still counts as a
  // width.
  EXPECT_TRUE(scalesFieldOfView(user("-YAW"), 720, kProjUserDefined));
  // A width of 0 gives no scale.
  EXPECT_FALSE(scalesFieldOfView(user("YAW*0"), 90, kProjUserDefined));
  // Half of 200 degrees is 100, so PI/2-YAW is negative and the logarithm fails.
  EXPECT_FALSE(scalesFieldOfView(user("LN(PI/2-YAW)"), 200, kProjUserDefined));
  double edge = 0;
  bool reached = false;
  EXPECT_FALSE(fieldOfViewEdge(user("YAW*0"), 90, kProjUserDefined, edge, reached));

  for (int p = 0; p < kProjectionCount; ++p) EXPECT_TRUE(covered[p]) << "projection " << p;
  // Fields of view that are no number or not above 0 have no scale.
  const ProjectionContext context = makeDefaultProjectionContext();
  // NaN compares false with every number, so a test for values of 0 or less would not stop it;
  // infinity is above 0 and has to be refused as well.
  for (double fov : {0.0, -10.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(scalesFieldOfView(context, fov, 2)) << fov;
}

}  // namespace
}  // namespace corv::engine
