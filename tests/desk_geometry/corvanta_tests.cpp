// The projection library: its mapping agrees with the engine's transform
// stacks for the same script lines, maps back onto its start, and answers the
// angle and limit questions consistently with its own mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/projections.h"
#include "engine/records.h"
#include "engine/script.h"
#include "engine/transform.h"
#include "corvanta/corvanta.h"

namespace corv::corvanta {
namespace {

namespace eng = corv::engine;

// Carries the projection parameters parsed from a p line into the library's record, so both sides
// run on the same numbers. The record starts zeroed. The three single-value projections take their
// only value from index 0, while hybrid takes four quadrant codes. Passing a default-built
// ProjectionParams gives the engine's defaults in the library's form, which later tests use as a
// starting point.
ExtraProjectionParams extraFrom(const eng::ProjectionParams& p) {
  ExtraProjectionParams e{};
  for (int i = 0; i < 4; ++i) e.squeezedRectilinear[i] = p.squeezedRectilinear[i];
  for (int i = 0; i < 2; ++i) {
    e.compressedRectilinear[i] = p.compressedRectilinear[i];
    e.rectilindrical[i] = p.rectilindrical[i];
    e.rectiPerspective[i] = p.rectiPerspective[i];
    e.rectiCylindrical[i] = p.rectiCylHybrid[i];
  }
  e.cylEqualAreaLatitude = p.cylEqualArea[0];
  e.cylEquidistantLatitude = p.cylEquidistant[0];
  e.cylExFactor = p.cylEx[0];
  for (int i = 0; i < 4; ++i) e.hybrid[i] = p.hybrid[i];
  return e;
}

// The library holds orientation and lens values in plain arrays, so order is the contract here:
// position is yaw, pitch, roll, and the eight camera values keep the engine's order.
ImageRecord imageRecordFrom(const eng::ImageParams& i) {
  ImageRecord r{};
  r.width = i.width;
  r.height = i.height;
  r.fov = i.fov;
  r.position[0] = i.yaw;
  r.position[1] = i.pitch;
  r.position[2] = i.roll;
  for (int k = 0; k < 8; ++k) r.camera[k] = i.camera[k];
  r.projection = i.projection.code;
  // Slots 0 to 2 take a, b, c, slots 3 and 4 take d and e, and slots 5 and 6 take the shear pair g
  // and t. The round-trip test fills the same seven slots by hand and relies on this order.
  const double lens[7] = {i.a, i.b, i.c, i.d, i.e, i.g, i.t};
  for (int k = 0; k < 7; ++k) r.distortion[k] = lens[k];
  return r;
}

// Position, camera and distortion stay zero, so the panorama looks straight ahead without lens
// correction. Its record has room for the projection code only; the parameters that go with the
// code must reach the library through setExtraProjectionParams.
ImageRecord panoramaRecordFrom(const eng::OutputSpec& o) {
  ImageRecord r{};
  r.width = o.width;
  r.height = o.height;
  r.fov = o.fov;
  r.projection = o.projection.code;
  return r;
}

// The library keeps extra parameters and user formulas between calls, outside the records.
// Resetting on both sides of a test stops hybrid quadrants or formulas set by one test from
// changing the results of the next, whatever order they run in.
class Library : public ::testing::Test {
 protected:
  void SetUp() override { resetProjectionSettings(); }
  void TearDown() override { resetProjectionSettings(); }
};

// The text after the line's leading letter: p describes the panorama and i the image. The letters
// themselves are added only in the trace message.
struct ScriptCase {
  const char* p;
  const char* i;
};

// The same p and i lines through the engine's stacks and through the library,
// point by point, in the library's top-left pixels.
TEST_F(Library, MappingAgreesWithTheEngineForTheSameScript) {
  // The quoted p values belong to the projection named by f, so "1 2 0 5" with f26 gives the four
  // hybrid quadrants. The two hybrid images are 60 degrees wide but centred only 20 to 25 degrees
  // off the middle, so each one crosses quadrant borders.
  const ScriptCase cases[] = {
      {"f2 w3600 h1800 v360", "w1200 h800 f0 v60 y20 p10 r5"},
      {"f2 w3600 h1800 v360", "w1200 h800 f0 v60 y-130 p-40 r15 a0.01 b-0.02 c0.005 d12 e-7 g3 t-2"},
      {"f1 w3000 h1200 v200", "w800 h1200 f3 v150 y30 p5 r90 b-0.01"},
      {"f0 w2000 h1500 v100", "w1000 w1000 h1000 f4 v120 y-10 p8 r-3"},
      {"f5 w3000 h2000 v300", "w640 h480 f2 v90 y60 p-20 r0"},
      {"f13 w3000 h1500 v200 p\"1.8 1.1\"", "w640 h480 f0 v70 y40 p20 r2"},
      {"f15 w3000 h1500 v170 p\"1.4 1.2\"", "w640 h480 f0 v70 y-40 p-15 r-2"},
      {"f29 w3000 h1500 v200 p\"0.5 1\"", "w640 h480 f0 v70 y70 p10 r0"},
      // A view the squeezed rectilinear projection shows with these values (up to 135.22 degrees).
      {"f14 w3000 h1500 v130 p\"30 1.1 30 1.2\"", "w640 h480 f0 v50 y45 p35 r0"},
      {"f17 w3000 h1500 v200 p\"30 60\"", "w640 h480 f0 v50 y55 p10 r0"},
      {"f26 w3000 h1500 v200 p\"1 2 0 5\"", "w640 h480 f0 v60 y20 p15 r10"},
      {"f26 w3000 h1500 v200 p\"1 2 0 5\"", "w640 h480 f0 v60 y-25 p-20 r-10"},
      {"f2 w3600 h1800 v360", "w800 h600 f0 v60 y10 p5 r0 A4 B-3 C2"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(std::string("p ") + c.p + " / i " + c.i);
    eng::OutputSpec output;
    ASSERT_TRUE(eng::parsePLine(c.p, output));
    eng::ImageParams image;
    // Defaults go in before parsing, so the line is read on top of a complete set of image values.
    eng::setDefaultImageParams(image);
    eng::OptimizeVars vars;
    eng::PhotoVars photo;
    ASSERT_TRUE(eng::parseImageLine(c.i, image, vars, photo, 1));
    // The stacks take the panorama as ImageParams too, so the four values that describe it are
    // copied over from the parsed output line.
    eng::ImageParams pano;
    pano.width = output.width;
    pano.height = output.height;
    pano.fov = output.fov;
    pano.projection.code = output.projection.code;
    // Formulas that pass coordinates straight through. No case selects projection 25, the
    // user-defined one, so they only complete the context.
    eng::UserProjection identity;
    identity.xposFormula = "YAW";
    identity.yposFormula = "PITCH";
    identity.yawFormula = "XPOS";
    identity.pitchFormula = "YPOS";
    const eng::ProjectionContext context = eng::makeProjectionContext(output.projection, identity);
    eng::TransformStack fwd, inv;
    eng::buildForwardStack(fwd, image, pano, context);
    // The argument order turns round with the direction: the forward stack goes from image to
    // pano, the inverse one from pano to image. Both share one context.
    eng::buildInverseStack(inv, pano, image, context);

    const ExtraProjectionParams extra = extraFrom(output.projection);
    // Must come before the remap calls of this case. The setting persists, so each pass of the
    // loop replaces the values left by the previous case.
    ASSERT_EQ(setExtraProjectionParams(&extra), kOk);
    const ImageRecord ir = imageRecordFrom(image);
    const ImageRecord pr = panoramaRecordFrom(output);

    // Counts the points both sides could map. Without it a case in which both refuse everything
    // would pass without comparing a single coordinate.
    int compared = 0;
    for (int gy = 0; gy <= 8; ++gy) {
      for (int gx = 0; gx <= 8; ++gx) {
        // Image pixels, forward.
        const double x = gx * (image.width - 1) / 8.0 + 0.3, y = gy * (image.height - 1) / 8.0 + 0.6;
        // The engine counts from the image centre with y upwards, the library from the top-left
        // pixel with y downwards. For a width of 1200 the centre is 599.5, so the first sample, x
        // = 0.3, becomes -599.2. The added fractions also keep the middle sample off the exact
        // centre: 599.8 becomes 0.3.
        eng::Point centred{x - (image.width * 0.5 - 0.5), (image.height * 0.5 - 0.5) - y}, e;
        PointRecord in{x, y}, out{-1, -1};
        const bool engineOk = eng::runTransformStack(fwd, centred, e);
        const bool libraryOk = remap(&ir, &pr, &in, &out) == kOk;
        // Refusals have to match as well as coordinates: a point that only one side can map is a
        // failure. Where both refuse, there is nothing to compare and the point is not counted.
        ASSERT_EQ(engineOk, libraryOk) << x << "," << y;
        if (engineOk) {
          // The engine's centred result is moved to top-left pixels with the panorama's size,
          // because the forward mapping ends there; the y axis flips again.
          EXPECT_NEAR(out.x, e.x + (pano.width * 0.5 - 0.5), 1e-6);
          EXPECT_NEAR(out.y, (pano.height * 0.5 - 0.5) - e.y, 1e-6);
          ++compared;
        }
        // Panorama pixels, inverse.
        const double px = gx * (pano.width - 1) / 8.0 + 0.25, py = gy * (pano.height - 1) / 8.0 + 0.75;
        // The same conversion with the sizes exchanged: the panorama's size centres the input and
        // the image's size brings the result back.
        eng::Point pc{px - (pano.width * 0.5 - 0.5), (pano.height * 0.5 - 0.5) - py}, ei;
        PointRecord pin{px, py}, pout{-1, -1};
        const bool engineInv = eng::runTransformStack(inv, pc, ei);
        const bool libraryInv = remap_inv(&ir, &pr, &pin, &pout) == kOk;
        ASSERT_EQ(engineInv, libraryInv) << px << "," << py;
        if (engineInv) {
          EXPECT_NEAR(pout.x, ei.x + (image.width * 0.5 - 0.5), 1e-6);
          EXPECT_NEAR(pout.y, (image.height * 0.5 - 0.5) - ei.y, 1e-6);
          ++compared;
        }
      }
    }
    // The grid has 9 x 9 = 81 points, and each direction adds at most one count per point. More
    // than 81 is therefore possible only if both the forward and the inverse mapping contributed.
    EXPECT_GT(compared, 81);
  }
}

TEST_F(Library, RemapThenRemapInvReturnsTheStart) {
  // Each row states how closely its start must be recovered, in image pixels. Rows with only
  // orientation and projection mostly ask for 1e-6; those with lens polynomial values, and the one
  // with projection 17, allow 1e-3.
  struct Case {
    int lens, projection;
    double fov, panoFov, yaw, pitch, roll;
    double lensValues[7];
    double tolerance;
  } cases[] = {
      {0, 2, 60, 360, 20, 10, 5, {0, 0, 0, 0, 0, 0, 0}, 1e-6},
      {0, 1, 60, 300, -100, -30, 12, {0, 0, 0, 0, 0, 0, 0}, 1e-6},
      {3, 2, 150, 360, 45, 60, -8, {0, 0, 0, 0, 0, 0, 0}, 1e-6},
      {0, 0, 50, 120, 15, -10, 3, {0.01, -0.02, 0.005, 0, 0, 0, 0}, 1e-3},
      {0, 2, 70, 360, 170, 5, 0, {0, -0.01, 0, 10, -6, 0, 0}, 1e-3},
      // Shear is undone to first order only, as the engine's stitcher does.
      {0, 2, 70, 360, 170, 5, 0, {0, -0.01, 0, 10, -6, 4, -3}, 0.02},
      {2, 4, 90, 200, -30, 20, 0, {0, 0, 0, 0, 0, 0, 0}, 1e-6},
      {0, 17, 60, 200, 55, 10, 0, {0, 0, 0, 0, 0, 0, 0}, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lens " + std::to_string(c.lens) + " projection " + std::to_string(c.projection));
    ImageRecord image{};
    image.width = 900;
    image.height = 600;
    image.fov = c.fov;
    image.position[0] = c.yaw;
    image.position[1] = c.pitch;
    image.position[2] = c.roll;
    image.projection = c.lens;
    for (int k = 0; k < 7; ++k) image.distortion[k] = c.lensValues[k];
    ImageRecord pano{};
    pano.width = 4000;
    pano.height = 2000;
    pano.fov = c.panoFov;
    pano.projection = c.projection;
    // The sixteen combinations include all four corner pixels and, at 449.5 and 299.5, the exact
    // centre of a 900 x 600 image. Corners matter most, since lens correction and roll act
    // strongest far from the centre.
    for (double y : {0.0, 123.4, 299.5, 599.0}) {
      for (double x : {0.0, 250.25, 449.5, 899.0}) {
        PointRecord in{x, y}, there{}, back{};
        ASSERT_EQ(remap(&image, &pano, &in, &there), kOk) << x << "," << y;
        ASSERT_EQ(remap_inv(&image, &pano, &there, &back), kOk);
        EXPECT_NEAR(back.x, x, c.tolerance);
        EXPECT_NEAR(back.y, y, c.tolerance);
      }
    }
  }
}

TEST_F(Library, PixelConventionsOfTheDirectCalls) {
  // Equirectangular, 3600 wide for 360 degrees: 10 pixels per degree, centre
  // origin, y upwards; (0, h/2) is the upper edge.
  const std::int32_t width = 3600, projection = 2;
  const double fov = 360;
  double yaw = 30, pitch = 90, x = 0, y = 0;
  ASSERT_EQ(yawPitchToPixels(&width, &fov, &projection, &yaw, &pitch, &x, &y), kOk);
  EXPECT_NEAR(x, 300.0, 1e-9);
  EXPECT_NEAR(y, 900.0, 1e-9);
  double ay = 0, ap = 0;
  ASSERT_EQ(pixelsToYawPitch(&width, &fov, &projection, &x, &y, &ay, &ap), kOk);
  EXPECT_NEAR(ay, 30.0, 1e-9);
  EXPECT_NEAR(ap, 90.0, 1e-9);

  // The top-left calls: an image centred at (yaw 12.34, pitch -5.67) lands in a
  // 36000 x 18000 sphere at 100 pixels per degree.
  ImageRecord image{};
  image.width = 1001;
  image.height = 801;
  image.fov = 50;
  image.position[0] = 12.34;
  image.position[1] = -5.67;
  ImageRecord pano{};
  pano.width = 36000;
  pano.height = 18000;
  pano.fov = 360;
  pano.projection = 2;
  // With odd sizes the centre falls on a whole pixel: (1001 - 1) / 2 = 500 and (801 - 1) / 2 =
  // 400. This pixel looks exactly along the image's yaw and pitch.
  PointRecord centre{500, 400}, out{};
  ASSERT_EQ(remap(&image, &pano, &centre, &out), kOk);
  // Pixel coordinates name pixel centres, so half a pixel is added to measure from the panorama's
  // edge. Yaw 12.34 gives 17999.5 + 1234 = 19233.5, and with the half 19234, which is 192.34
  // degrees at 100 pixels each.
  EXPECT_NEAR(out.x + 0.5, (12.34 + 180) * 100, 1e-6);
  EXPECT_NEAR(out.y + 0.5, (90 + 5.67) * 100, 1e-6);
}

TEST_F(Library, HybridDispatchAndRefusal) {
  ExtraProjectionParams extra = extraFrom(eng::ProjectionParams{});
  // One projection code per quadrant, in the order right-up, left-up, left-down, right-down,
  // matching the directions tried below.
  const std::int32_t quadrants[4] = {1, 2, 0, 5};
  for (int i = 0; i < 4; ++i) extra.hybrid[i] = quadrants[i];
  ASSERT_EQ(setExtraProjectionParams(&extra), kOk);
  const std::int32_t width = 2000, hybrid = 26;
  const double fov = 150;
  // Beyond what its rectilinear quadrant can reach, the Hybrid has no scale.
  {
    const double wide = 200, yaw = 1, pitch = 1;
    double x = 0, y = 0;
    EXPECT_NE(yawPitchToPixels(&width, &wide, &hybrid, &yaw, &pitch, &x, &y), kOk);
  }
  // Each quadrant of directions uses its own projection, all at one scale.
  const double dirs[4][2] = {{30, 20}, {-30, 20}, {-30, -20}, {30, -20}};
  double hx[4], hy[4];
  for (int q = 0; q < 4; ++q) {
    ASSERT_EQ(yawPitchToPixels(&width, &fov, &hybrid, &dirs[q][0], &dirs[q][1], &hx[q], &hy[q]), kOk);
    double yaw = 0, pitch = 0;
    ASSERT_EQ(pixelsToYawPitch(&width, &fov, &hybrid, &hx[q], &hy[q], &yaw, &pitch), kOk);
    EXPECT_NEAR(yaw, dirs[q][0], 1e-6);
    EXPECT_NEAR(pitch, dirs[q][1], 1e-6);
  }
  // At one shared scale the cylindrical height grows with tan(pitch) and the equirectangular
  // height with the pitch in radians. At 20 degrees that is 0.36397 / 0.34907, so the right-up
  // point lies about 1.043 times as high as the left-up one.
  EXPECT_NEAR(hy[0], std::tan(20 * corv::kDegToRad) / (20 * corv::kDegToRad) * hy[1], 1e-6);  // cylindrical vs linear
  // Both upper projections place x in proportion to yaw, so yaws of 30 and -30 must mirror each
  // other.
  EXPECT_NEAR(hx[0], -hx[1], 1e-9);

  // The same directions through remap into a Hybrid panorama agree.
  ImageRecord image{};
  // Pixel 50 is the exact centre of 101, so setting the image's yaw and pitch to a direction makes
  // the centre pixel look along it. The remap result can then be compared with the direct call.
  image.width = 101;
  image.height = 101;
  image.fov = 10;
  image.projection = 0;
  ImageRecord pano{};
  pano.width = width;
  pano.height = 1000;
  pano.fov = fov;
  pano.projection = hybrid;
  for (int q = 0; q < 4; ++q) {
    image.position[0] = dirs[q][0];
    image.position[1] = dirs[q][1];
    PointRecord c{50, 50}, out{};
    ASSERT_EQ(remap(&image, &pano, &c, &out), kOk);
    EXPECT_NEAR(out.x - (pano.width * 0.5 - 0.5), hx[q], 1e-6);
    EXPECT_NEAR((pano.height * 0.5 - 0.5) - out.y, hy[q], 1e-6);
  }

  // A quadrant that names Hybrid again is refused; every Hybrid call fails
  // (and nothing recurses) until valid quadrants come.
  extra.hybrid[2] = 26;
  // A refused set does not leave the earlier valid quadrants in force, unlike a refused user
  // formula, which keeps the previous ones.
  EXPECT_NE(setExtraProjectionParams(&extra), kOk);
  double x = 0, y = 0, my = 0, mp = 0;
  EXPECT_NE(yawPitchToPixels(&width, &fov, &hybrid, &dirs[0][0], &dirs[0][1], &x, &y), kOk);
  EXPECT_NE(getMaxAnglesForProjection(26, &my, &mp), kOk);
  PointRecord c{50, 50}, out{};
  EXPECT_NE(remap(&image, &pano, &c, &out), kOk);
  // This call returns an angle instead of a status, so its failure shows as a limit of 0.
  EXPECT_EQ(getMaxPitchAtYawEx(26, 0), 0.0);
  extra.hybrid[2] = 0;
  EXPECT_EQ(setExtraProjectionParams(&extra), kOk);
  EXPECT_EQ(yawPitchToPixels(&width, &fov, &hybrid, &dirs[0][0], &dirs[0][1], &x, &y), kOk);
}

TEST_F(Library, TransformAnglesTurnsAndUndoes) {
  // A yaw turn adds to the yaw; a pitch turn of an image looking ahead adds to its pitch.
  double yaw = 10, pitch = 5, roll = 2;
  // The three angles are changed in place. The next three arguments are the turn in yaw, pitch and
  // roll, and the last selects the direction: 0 applies the turn, 1 undoes it.
  ASSERT_EQ(transformAngles(&yaw, &pitch, &roll, 25, 0, 0, 0), kOk);
  EXPECT_NEAR(yaw, 35, 1e-9);
  EXPECT_NEAR(pitch, 5, 1e-9);
  EXPECT_NEAR(roll, 2, 1e-9);
  yaw = 0, pitch = 5, roll = 0;
  ASSERT_EQ(transformAngles(&yaw, &pitch, &roll, 0, 7, 0, 0), kOk);
  EXPECT_NEAR(pitch, 12, 1e-9);
  // The whole panorama turned: every image's pixels move with the rotation,
  // and the inverse call undoes it.
  const double start[][3] = {{10, 5, 2}, {-120, 40, -30}, {170, -70, 90}, {0, 0, 0}};
  for (const auto& s : start) {
    double y = s[0], p = s[1], r = s[2];
    ASSERT_EQ(transformAngles(&y, &p, &r, 12, -8, 4, 0), kOk);
    // Matrices are compared because different angle triples can describe the same rotation. The
    // panorama's turn d is the left factor, so it acts on top of the image's own orientation m1.
    double m1[9], m2[9], d[9], expected[9];
    eng::rotationMatrix(s[0], s[1], s[2], m1, false);
    eng::rotationMatrix(12, -8, 4, d, false);
    eng::matrixMultiply(d, m1, expected);
    eng::rotationMatrix(y, p, r, m2, false);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m2[k], expected[k], 1e-12);
    ASSERT_EQ(transformAngles(&y, &p, &r, 12, -8, 4, 1), kOk);
    // After the undo the angles themselves must return, in the same range: a start yaw of 170 has
    // to come back as 170, not as -190.
    EXPECT_NEAR(y, s[0], 1e-9);
    EXPECT_NEAR(p, s[1], 1e-9);
    EXPECT_NEAR(r, s[2], 1e-9);
  }
}

TEST_F(Library, MaximumAnglesFollowWhatTheProjectionShows) {
  struct Case {
    int projection;
    double yaw, pitch, tolerance;
  } cases[] = {
      {2, 180, 90, 0},  {0, 90, 90, 1e-6}, {1, 180, 90, 1e-6}, {4, 179.2, 90, 0.1},
      {13, 180, 90, 1e-6},  // yaw factor 2 by default
  };
  for (const Case& c : cases) {
    // Starting at -1 makes an output that was never written fail the comparison.
    double yaw = -1, pitch = -1;
    ASSERT_EQ(getMaxAnglesForProjection(c.projection, &yaw, &pitch), kOk) << c.projection;
    EXPECT_NEAR(yaw, c.yaw, c.tolerance) << c.projection;
    EXPECT_NEAR(pitch, c.pitch, c.tolerance) << c.projection;
    // The tolerance is one-sided for yaw: the reported limit may fall slightly short of the
    // expected one but must not exceed it.
    EXPECT_LE(yaw, c.yaw + 1e-9);
  }
  // Parameters change the limits: recti perspective yaw factor 80/90.
  ExtraProjectionParams extra = extraFrom(eng::ProjectionParams{});
  extra.rectiPerspective[0] = 80.0 / 90.0;
  // The yaw limit follows the factor times 90 degrees: the default 2 gives 180, and 80/90 gives
  // 80.
  setExtraProjectionParams(&extra);
  double yaw = 0, pitch = 0;
  ASSERT_EQ(getMaxAnglesForProjection(13, &yaw, &pitch), kOk);
  EXPECT_NEAR(yaw, 80, 1e-6);
  // At a yaw, the rectilinear pitch limit stays below 90; out of range gives 0.
  EXPECT_NEAR(getMaxPitchAtYawEx(0, 60), 90, 1e-6);
  EXPECT_EQ(getMaxPitchAtYawEx(0, 95), 0.0);
  EXPECT_NEAR(getMaxYawAtPitchEx(2, 30), 180, 0);
  EXPECT_NEAR(getMaxYawAtPitchEx(0, 30), 90, 1e-6);
}

TEST_F(Library, YawPitchTransformBringsThePointOntoTheReference) {
  // The centre picker: a panorama of the image's own size, field of view and
  // projection; the clicked point must land on the image centre.
  for (double roll : {0.0, 20.0, -90.0}) {
    for (const PointRecord click : {PointRecord{100, 80}, PointRecord{700, 500}, PointRecord{400, 300}}) {
      ImageRecord image{};
      image.width = 800;
      image.height = 600;
      image.fov = 70;
      image.projection = 0;
      // Copied before the image gets its orientation, so the panorama keeps facing straight ahead
      // while the image is turned.
      ImageRecord pano = image;
      const PointRecord reference{400, 300};
      double yaw = 0, pitch = 0;
      // Roll is an input here and only yaw and pitch are solved for. All three then go into the
      // image record, because the solution holds only together with the roll it was found for.
      ASSERT_EQ(getYawPitchTransform(&image, &pano, &click, &reference, &roll, &yaw, &pitch), kOk);
      image.position[0] = yaw;
      image.position[1] = pitch;
      image.position[2] = roll;
      PointRecord out{};
      ASSERT_EQ(remap(&image, &pano, &click, &out), kOk);
      EXPECT_NEAR(out.x, reference.x, 1e-6) << roll;
      EXPECT_NEAR(out.y, reference.y, 1e-6) << roll;
    }
  }
}

TEST_F(Library, UserDefinedFormulasAndCameraFolding) {
  UserProjectionRecord user{};
  // The formulas come in pairs that must undo each other: xpos and ypos map angles to positions,
  // yaw and pitch map back. Doubling in ypos is therefore matched by halving in pitch.
  std::strcpy(user.xpos, "YAW");
  std::strcpy(user.ypos, "PITCH*2");
  std::strcpy(user.yaw, "XPOS");
  std::strcpy(user.pitch, "YPOS/2");
  ASSERT_EQ(setUserDefinedProjection(&user), kOk);
  const std::int32_t width = 3600, p25 = 25;
  const double fov = 360, yaw = 10, pitch = 20;
  double x = 0, y = 0;
  ASSERT_EQ(yawPitchToPixels(&width, &fov, &p25, &yaw, &pitch, &x, &y), kOk);
  // 3600 pixels over 360 degrees give 10 per unit, so yaw 10 lands at 100 and pitch 20, doubled to
  // 40 by the formula, at 400.
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 400, 1e-9);
  // An empty formula is refused and the previous ones stay.
  UserProjectionRecord empty{};
  EXPECT_NE(setUserDefinedProjection(&empty), kOk);
  ASSERT_EQ(yawPitchToPixels(&width, &fov, &p25, &yaw, &pitch, &x, &y), kOk);
  EXPECT_NEAR(y, 400, 1e-9);

  // Folding the camera rotation into the orientation maps alike.
  ImageRecord image{};
  image.width = 600;
  image.height = 400;
  image.fov = 60;
  image.position[0] = 30;
  image.position[1] = 10;
  image.position[2] = 5;
  image.camera[0] = 4;
  image.camera[1] = -3;
  image.camera[2] = 2;
  ImageRecord folded{};
  ASSERT_EQ(getImageDataAfterCameraTransform(&image, &folded), kOk);
  EXPECT_EQ(folded.camera[0], 0.0);
  ImageRecord pano{};
  pano.width = 3600;
  pano.height = 1800;
  pano.fov = 360;
  pano.projection = 2;
  // A wrong roll would hardly move the pixel near the centre, so points at the corner and the edge
  // are needed to show it.
  for (const PointRecord p : {PointRecord{0, 0}, PointRecord{300, 200}, PointRecord{599, 100}}) {
    PointRecord a{}, b{};
    ASSERT_EQ(remap(&image, &pano, &p, &a), kOk);
    ASSERT_EQ(remap(&folded, &pano, &p, &b), kOk);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
  }
  image.camera[3] = 0.1;  // a moving camera cannot be folded
  EXPECT_NE(getImageDataAfterCameraTransform(&image, &folded), kOk);
}

TEST_F(Library, BadRecordsFailWithoutWriting) {
  ImageRecord image{};
  image.width = 100;
  image.height = 100;
  image.fov = 50;
  ImageRecord pano = image;
  // The -7 values are markers: they must survive each failing call, which shows that a failure
  // leaves the output record untouched.
  PointRecord in{10, 10}, out{-7, -7};
  pano.projection = 31;
  EXPECT_NE(remap(&image, &pano, &in, &out), kOk);
  pano.projection = 0;
  image.width = 0;
  EXPECT_NE(remap(&image, &pano, &in, &out), kOk);
  EXPECT_NE(remap(nullptr, &pano, &in, &out), kOk);
  EXPECT_EQ(out.x, -7);
  // A direction behind a rectilinear panorama has no pixel.
  image.width = 100;
  // The width is valid again, so the refusal now comes from the direction alone: the image faces
  // backwards while the panorama looks ahead.
  image.position[0] = 180;
  EXPECT_NE(remap(&image, &pano, &in, &out), kOk);
  EXPECT_EQ(out.y, -7);
}

}  // namespace
}  // namespace corv::corvanta
