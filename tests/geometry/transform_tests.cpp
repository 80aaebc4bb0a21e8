// Transform stacks, rotations and radial lens distortion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/transform.h"

namespace corv::engine {
namespace {

// Sets the lens code, the size in pixels and the field of view in degrees, and leaves every other
// field at its default. The stack tests rely on those defaults being neutral: a stack built from
// such an image has one step.
ImageParams makeImage(int lensType, int width, int height, double fov) {
  ImageParams image;
  image.projection.code = lensType;
  image.width = width;
  image.height = height;
  image.fov = fov;
  return image;
}

// Image and panorama share one type, so this marks the role at the call: here the code is read as
// the panorama's projection, not as a lens.
ImageParams makePanorama(int projection, int width, int height, double fov) {
  return makeImage(projection, width, height, fov);
}

TEST(Rotation, MatricesAndAngles) {
  double m[9], inv[9], product[9];
  rotationMatrix(30, -20, 15, m, false);
  // The last argument asks for the inverse of the same three angles, so the product must be the
  // identity matrix.
  rotationMatrix(30, -20, 15, inv, true);
  matrixMultiply(m, inv, product);
  // In a flat 3 by 3 matrix the diagonal sits at indices 0, 4 and 8, those divisible by 4.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-15);

  // The image centre goes where yaw and pitch say; roll keeps it there.
  double yaw = 0, pitch = 0;
  // Yaw and pitch, in degrees, are overwritten in place; 0, 0 is the viewing direction of the
  // image centre.
  rotateAngles(yaw, pitch, m);
  EXPECT_NEAR(yaw, 30, 1e-12);
  EXPECT_NEAR(pitch, -20, 1e-12);

  // directionMatrix is the rotation without roll.
  double d[9], r[9];
  directionMatrix(40, 10, d);
  rotationMatrix(40, 10, 0, r, false);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(d[i], r[i], 1e-15);

  // Rotating and rotating back returns any direction.
  for (double y0 : {-170.0, -45.0, 0.0, 89.0, 135.0}) {
    // The pitches stay clear of 90 and -90, where yaw has no defined value and could not be
    // compared.
    for (double p0 : {-80.0, -10.0, 0.0, 60.0}) {
      double y1 = y0, p1 = p0;
      rotateAngles(y1, p1, m);
      rotateAngles(y1, p1, inv);
      // Yaws a whole turn apart are the same direction: -170 coming back as 190 differs by 360,
      // and the remainder makes that 0.
      EXPECT_NEAR(std::remainder(y1 - y0, 360.0), 0.0, 1e-9);
      EXPECT_NEAR(p1, p0, 1e-9);
    }
  }
}

TEST(Radial, NeutralCases) {
  ImageParams image = makeImage(0, 600, 400, 50);
  const Point p{123.5, -77.25};
  Point out;
  radialToSource(p, out, image);  // a = b = c = 0: d0 = 1
  // Exact comparison is possible because the scale factor is exactly 1, so no rounding enters.
  EXPECT_EQ(out.x, p.x);
  EXPECT_EQ(out.y, p.y);
  radialToPanorama(p, out, image);
  EXPECT_EQ(out.x, p.x);
  EXPECT_EQ(out.y, p.y);

  image.a = 0.01;
  image.b = -0.05;
  image.c = 0.02;
  // At the centre the radius is 0. A division by it would give NaN and fail the comparisons, so
  // the origin must map to itself even with distortion switched on.
  const Point centre{0.0, 0.0};
  radialToSource(centre, out, image);
  EXPECT_EQ(out.x, 0.0);
  radialToPanorama(centre, out, image);
  EXPECT_EQ(out.y, 0.0);

  // Cylindrical and equirectangular lenses scale only y, by |y| over half the height.
  for (int lens : {1, 2}) {
    image.projection.code = lens;
    radialToSource(p, out, image);
    EXPECT_EQ(out.x, p.x);
    // Worked through for y = -77.25: s = 77.25 / 200 = 0.38625. The coefficients sum to -0.02, so
    // the constant term is 1.02, k comes to about 1.02084 and y moves to about -78.86.
    const double s = std::fabs(p.y) / 200.0;
    const double k = ((image.a * s + image.b) * s + image.c) * s + 1.0 - (image.a + image.b + image.c);
    EXPECT_DOUBLE_EQ(out.y, p.y * k);
    // The same point is argument and result, so the call must also work when its output overwrites
    // its input.
    radialToPanorama(out, out, image);
    EXPECT_EQ(out.x, p.x);
    EXPECT_NEAR(out.y, p.y, 1e-6);
  }
}

TEST(Radial, TablesAgreeWithThePolynomial) {
  ImageParams image = makeImage(0, 900, 600, 60);
  image.a = 0.004;
  image.b = -0.012;
  image.c = 0.003;
  // Copied before the tables are built, so the reference image has none and stands for the bare
  // polynomial.
  ImageParams plain = image;
  buildRadiusTables(image);
  // Code 0 scales x and y together; the lenses that scale only y are codes 1 and 2, as tested
  // above.
  EXPECT_EQ(image.verticalOnly, 0);
  // The half diagonal of 900 by 600 is about 541 pixels, so the tables have to be of comparable
  // length to serve the corners.
  ASSERT_GT(image.radiusTable.size(), 500u);
  ASSERT_GT(image.inverseRadiusTable.size(), 500u);
  for (double x = -450; x <= 450; x += 37.5) {
    for (double y = -300; y <= 300; y += 41.0) {
      Point fromTable, fromPolynomial;
      // The step names follow the stack direction. The inverse stack runs from panorama to image,
      // so radialInverseStep pairs with radialToSource, and radialForwardStep with
      // radialToPanorama.
      radialInverseStep({x, y}, fromTable, image);
      radialToSource({x, y}, fromPolynomial, plain);
      EXPECT_NEAR(fromTable.x, fromPolynomial.x, 0.005);
      EXPECT_NEAR(fromTable.y, fromPolynomial.y, 0.005);
      radialForwardStep({x, y}, fromTable, image);
      radialToPanorama({x, y}, fromPolynomial, plain);
      EXPECT_NEAR(fromTable.x, fromPolynomial.x, 0.005);
      EXPECT_NEAR(fromTable.y, fromPolynomial.y, 0.005);
    }
  }
  // Beyond the last entry the lookup continues with the end slope.
  const double far = 10.0 * static_cast<double>(image.radiusTable.size());
  Point out;
  radialInverseStep({far, 0.0}, out, image);
  // The scale is a factor on the coordinate itself, so a point on the x axis far outside the table
  // comes out as x times the end slope.
  EXPECT_DOUBLE_EQ(out.x, far * image.radiusScale);

  // Freeing must also put both scales back to 1, the neutral factor, or an image without tables
  // would keep the old end slope.
  freeRadiusTables(image);
  EXPECT_TRUE(image.radiusTable.empty());
  EXPECT_TRUE(image.inverseRadiusTable.empty());
  EXPECT_EQ(image.radiusScale, 1.0);
  EXPECT_EQ(image.inverseRadiusScale, 1.0);
}

TEST(Radial, TablesStopWhereTheLensFoldsBack) {
  // Strong barrel distortion turns back inside the image diagonal.
  ImageParams image = makeImage(0, 400, 400, 60);
  // With a = c = 0 the mapped radius is s (1.6 - 0.6 s^2), which stops growing at s = sqrt(1.6 /
  // 1.8), about 0.943. With a unit radius of 200 pixels that is about 189, well inside the half
  // diagonal of 283.
  image.b = -0.6;
  buildRadiusTables(image);
  ASSERT_GT(image.radiusTable.size(), 2u);
  // Strictly rising entries are what makes the mapping invertible: after the fold, one mapped
  // radius would belong to two source radii.
  for (std::size_t i = 1; i < image.radiusTable.size(); ++i)
    EXPECT_GT(image.radiusTable[i], image.radiusTable[i - 1]);
  // A lens whose first step already falls has tables of one entry and slope 1.
  ImageParams odd = makeImage(0, 40, 40, 60);
  // Here a + b + c = 1, so the constant term 1 - (a + b + c) is 0 and the scale factor vanishes at
  // the centre.
  odd.c = 2.0;
  odd.a = -1.0;
  odd.b = 0.0;
  buildRadiusTables(odd);
  // A slope taken from a quotient with 0 below would be infinite or NaN and spread into every
  // point looked up past the table.
  EXPECT_TRUE(std::isfinite(odd.radiusScale));
  EXPECT_TRUE(std::isfinite(odd.inverseRadiusScale));
}

TEST(Stack, StepsAreAddedOnlyForValuesInUse) {
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams image = makeImage(0, 640, 480, 70);
  const ImageParams panorama = makePanorama(2, 2000, 1000, 360);
  TransformStack forward, inverse;
  buildForwardStack(forward, image, panorama, context);
  buildInverseStack(inverse, panorama, image, context);
  // The projection step is present even when no correction is in use, so the smallest stack has
  // one step.
  EXPECT_EQ(forward.count, 1);
  EXPECT_EQ(inverse.count, 1);

  // One value out of each group is enough to add its step: d without e brings the offset, t
  // without g brings the shear.
  image.a = 0.01;
  image.d = 4;
  image.t = 0.1;
  buildForwardStack(forward, image, panorama, context);
  buildInverseStack(inverse, panorama, image, context);
  // A fatal check, because the lines below index the steps up to 3.
  ASSERT_EQ(forward.count, 4);
  EXPECT_EQ(forward.steps[0].kind, StepKind::kShearForward);
  EXPECT_EQ(forward.steps[1].kind, StepKind::kSubtractOffset);
  EXPECT_EQ(forward.steps[2].kind, StepKind::kRadialForward);
  EXPECT_EQ(forward.steps[3].kind, StepKind::kProjectToPanorama);
  ASSERT_EQ(inverse.count, 4);
  // The inverse stack is the mirror image of the forward one: each step is undone in reverse
  // order, with the projection first and the shear last.
  EXPECT_EQ(inverse.steps[0].kind, StepKind::kProjectToImage);
  EXPECT_EQ(inverse.steps[1].kind, StepKind::kRadialInverse);
  EXPECT_EQ(inverse.steps[2].kind, StepKind::kAddOffset);
  EXPECT_EQ(inverse.steps[3].kind, StepKind::kShearInverse);

  // Offsets are in full-resolution pixels; shear uses the current size.
  image.pyramidLevel = 2;
  image.e = -8;
  buildForwardStack(forward, image, panorama, context);
  // Level 2 means halved twice, so offsets are divided by 4: d = 4 becomes 1, and e = -8 becomes
  // -2, then 2 with the sign turned.
  EXPECT_DOUBLE_EQ(forward.steps[1].pair.x, 1.0);
  EXPECT_DOUBLE_EQ(forward.steps[1].pair.y, 2.0);  // e counts downwards
  // The shear pair holds t over the width as it stands, 640, without any scaling for the pyramid
  // level.
  EXPECT_DOUBLE_EQ(forward.steps[0].pair.y, 0.1 / 640);
}

// One round trip: the tables flag selects table lookup over Newton iteration, and the tolerance
// bounds the error on each axis separately.
struct StackCase {
  const char* label;
  ImageParams image;
  ImageParams panorama;
  bool tables;
  double tolerance;  // pixels
};

std::vector<StackCase> stackCases() {
  std::vector<StackCase> cases;
  // The parameters are taken by value, so lens and the other images can go on changing after a
  // case has been added.
  auto add = [&](const char* label, ImageParams image, ImageParams panorama, bool tables, double tolerance) {
    cases.push_back({label, image, panorama, tables, tolerance});
  };
  ImageParams rect = makeImage(0, 640, 480, 70);
  rect.yaw = 35;
  rect.pitch = -12;
  rect.roll = 7;
  // Without lens correction nothing is iterated or looked up, so only rounding error has to be
  // allowed for.
  add("rectilinear plain", rect, makePanorama(2, 4000, 2000, 360), false, 1e-9);

  ImageParams lens = rect;
  lens.a = 0.01;
  lens.b = -0.03;
  lens.c = 0.015;
  lens.d = 6.5;
  lens.e = -4.25;
  // Newton stops within 1e-6 of the unit radius (240 pixels here).
  add("rectilinear lens, Newton", lens, makePanorama(2, 4000, 2000, 360), false, 240e-6);
  add("rectilinear lens, tables", lens, makePanorama(2, 4000, 2000, 360), true, 0.01);
  // The shear's inverse is of first order: it leaves (g t / (width height)) p.
  lens.g = 0.3;
  // For 640 by 480 the leftover factor is 0.3 * -0.2 / 307200, about -2e-7. At x = 320 that is
  // some 6e-5 pixels, far below the 0.01 allowed.
  lens.t = -0.2;
  add("rectilinear lens with shear", lens, makePanorama(2, 4000, 2000, 360), true, 0.01);
  add("rectilinear lens into cylindrical", lens, makePanorama(1, 3000, 1200, 200), true, 0.01);

  // A field of 220 degrees reaches 110 degrees off the axis. Turned to yaw -100, part of the view
  // also crosses the seam at -180.
  ImageParams fish = makeImage(3, 800, 800, 220);
  fish.yaw = -100;
  fish.pitch = 30;
  fish.roll = -3;
  fish.b = -0.02;
  add("fisheye beyond 90 into equirectangular", fish, makePanorama(2, 4000, 2000, 360), true, 0.01);

  ImageParams camera = rect;
  // The first three entries are the camera's rotation, the last three its offset; the cases below
  // set the offset alone.
  camera.camera[0] = 2.0;
  camera.camera[1] = -1.5;
  camera.camera[2] = 0.5;
  camera.camera[3] = 0.02;
  camera.camera[4] = -0.01;
  camera.camera[5] = 0.03;
  add("camera rotation and offset", camera, makePanorama(2, 4000, 2000, 360), false, 1e-7);

  // At 240 degrees the rim looks 120 degrees off the axis, so some directions point behind the
  // camera while an offset is in use.
  ImageParams wide = makeImage(3, 900, 900, 240);
  wide.camera[3] = 0.001;
  wide.camera[5] = 0.002;
  add("camera offset behind the camera", wide, makePanorama(2, 4000, 2000, 360), false, 1e-7);

  ImageParams pano = makeImage(2, 1200, 600, 360);
  pano.c = 0.02;
  pano.pitch = 5;
  add("equirectangular lens, vertical distortion", pano, makePanorama(4, 3000, 3000, 300), true, 0.01);

  // 640 by 480 halved twice. The tolerance follows the same Newton rule: 1e-6 of a unit radius of
  // 60 pixels. The shear copied from lens is cleared, so its first-order rest does not add to the
  // error.
  ImageParams level = lens;
  level.width = 160;
  level.height = 120;
  level.pyramidLevel = 2;
  level.g = level.t = 0.0;
  add("pyramid level 2", level, makePanorama(2, 1000, 500, 360), false, 60e-6);
  return cases;
}

TEST(Stack, ForwardThenInverseReturnsThePoint) {
  const ProjectionContext context = makeDefaultProjectionContext();
  for (StackCase& c : stackCases()) {
    // Done first, so that both stacks are made from an image that already has its tables.
    if (c.tables) buildRadiusTables(c.image);
    TransformStack forward, inverse;
    buildForwardStack(forward, c.image, c.panorama, context);
    buildInverseStack(inverse, c.panorama, c.image, context);
    int mapped = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        // Eleven positions per axis, stopping one pixel inside the edges: for a width of 640, x
        // runs from -319 to 319.
        const Point p{(i / 10.0 - 0.5) * (c.image.width - 2), (j / 10.0 - 0.5) * (c.image.height - 2)};
        Point q, back;
        // A point the forward stack cannot map is skipped; one it does map has to come back. The
        // count below keeps a case from passing by skipping: more than 100 of the 121 points must
        // map.
        if (!runTransformStack(forward, p, q)) continue;
        ++mapped;
        ASSERT_TRUE(runTransformStack(inverse, q, back)) << c.label;
        EXPECT_NEAR(back.x, p.x, c.tolerance) << c.label << " at " << p.x << "," << p.y;
        EXPECT_NEAR(back.y, p.y, c.tolerance) << c.label << " at " << p.x << "," << p.y;
      }
    }
    EXPECT_GT(mapped, 100) << c.label;
  }
}

TEST(Stack, ShearStepsUndoEachOtherToFirstOrder) {
  const PairData shear{0.004, -0.003};
  const Point p{200.0, -150.0};
  Point q, back;
  shearForward(p, q, shear);
  // The x factor carries y into x and the y factor carries x into y, both from the unchanged
  // input: q is (199.4, -150.6).
  EXPECT_DOUBLE_EQ(q.x, 200.0 + 0.004 * -150.0);
  EXPECT_DOUBLE_EQ(q.y, -150.0 - 0.003 * 200.0);
  shearInverse(q, back, shear);
  // Back from (199.4, -150.6), x becomes 199.4 + 0.6024 = 200.0024, which is 200 (1 + 0.000012).
  EXPECT_NEAR(back.x, p.x * (1 - shear.x * shear.y), 1e-12);
  EXPECT_NEAR(back.y, p.y * (1 - shear.x * shear.y), 1e-12);
}

TEST(Stack, ImageCentreLandsAtItsYawAndPitch) {
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams image = makeImage(0, 640, 480, 70);
  image.yaw = 30;
  image.pitch = -20;
  // A roll is set to show that it has no effect on where the centre lands.
  image.roll = 40;
  const ImageParams panorama = makePanorama(2, 3600, 1800, 360);  // 10 pixels per degree
  TransformStack forward;
  buildForwardStack(forward, image, panorama, context);
  Point q;
  ASSERT_TRUE(runTransformStack(forward, {0.0, 0.0}, q));
  EXPECT_NEAR(q.x, 300.0, 1e-9);
  EXPECT_NEAR(q.y, -200.0, 1e-9);
}

TEST(Stack, CameraOffsetBehindTheCameraKeepsTheDirection) {
  // A vanishing offset changes nothing, also for directions the offset step
  // has to fold (yaw 120 comes back as yaw 120 with its own pitch).
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams fish = makeImage(3, 1000, 1000, 300);
  // Not zero, so the offset step takes part, yet too small to move a point measurably.
  fish.camera[3] = 1e-12;
  ImageParams plain = fish;
  plain.camera[3] = 0.0;
  const ImageParams panorama = makePanorama(2, 3600, 1800, 360);
  TransformStack withOffset, without;
  buildForwardStack(withOffset, fish, panorama, context);
  buildForwardStack(without, plain, panorama, context);
  const double scale = projectionScale(context, 1000, 300, 3);
  // All four yaws lie more than 90 degrees off the axis but inside the 150 that a 300 degree
  // fisheye covers.
  for (double yawDeg : {100.0, 120.0, 145.0, -130.0}) {
    for (double pitchDeg : {-25.3, 0.0, 10.7}) {
      double x = 0, y = 0;
      // projectForward reports success as 0; it turns the wanted direction into the fisheye pixel
      // from which both stacks start.
      ASSERT_EQ(projectForward(context, yawDeg, pitchDeg, x, y, scale, 3), 0);
      Point a, b;
      ASSERT_TRUE(runTransformStack(withOffset, {x, y}, a));
      ASSERT_TRUE(runTransformStack(without, {x, y}, b));
      EXPECT_NEAR(a.x, b.x, 1e-6) << yawDeg << "," << pitchDeg;
      EXPECT_NEAR(a.y, b.y, 1e-6) << yawDeg << "," << pitchDeg;
      // Checked against the expected position too, since both stacks could agree on a wrong one:
      // yaw 120 belongs at x = 1200.
      EXPECT_NEAR(b.x, yawDeg * 10.0, 1e-6);
      EXPECT_NEAR(b.y, pitchDeg * 10.0, 1e-6);
    }
  }
}

TEST(Stack, HybridPanoramaChoosesTheSubProjectionByQuadrant) {
  ProjectionParams params;
  params.code = kProjHybrid;
  // The slots are quadrants: 0 for x and y not negative, 1 for negative x, 2 for both negative, 3
  // for negative y. A zero coordinate counts as positive.
  params.hybrid[0] = 2;
  params.hybrid[1] = 1;
  params.hybrid[2] = 5;
  params.hybrid[3] = 0;
  UserProjection user;
  const ProjectionContext context = makeProjectionContext(params, user);
  const ImageParams image = makeImage(3, 800, 800, 180);
  const ImageParams panorama = makePanorama(kProjHybrid, 2000, 1000, 120);
  TransformStack inverse;
  buildInverseStack(inverse, panorama, image, context);
  // The four parts share one scale, the smallest of theirs.
  const double expectedScale = std::min({projectionScale(context, 2000, 120, 2), projectionScale(context, 2000, 120, 1),
                                         projectionScale(context, 2000, 120, 5), projectionScale(context, 2000, 120, 0)});
  EXPECT_DOUBLE_EQ(inverse.projection.panoramaScale, expectedScale);

  const struct { Point p; int sub; } cases[] = {
      {{0.0, 0.0}, 2},     {{0.0, 150.0}, 2},  {{120.0, 0.0}, 2},  {{-1.0, 0.0}, 1},
      {{-50.0, 80.0}, 1},  {{-50.0, -80.0}, 5}, {{0.0, -10.0}, 0}, {{70.0, -10.0}, 0},
  };
  for (const auto& c : cases) {
    // A copy that differs in the projection code alone and keeps the shared scale. Both calls then
    // do the same arithmetic, which is why the results are compared exactly.
    ProjectionStepData direct = inverse.projection;
    direct.panoramaProjection = c.sub;
    Point viaHybrid, viaSub;
    projectToImage(c.p, viaHybrid, inverse.projection);
    projectToImage(c.p, viaSub, direct);
    EXPECT_EQ(viaHybrid.x, viaSub.x) << c.p.x << "," << c.p.y;
    EXPECT_EQ(viaHybrid.y, viaSub.y) << c.p.x << "," << c.p.y;
  }
}

TEST(Stack, UnmappablePointsGiveTheMarker) {
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams image = makeImage(0, 640, 480, 70);
  // These values put radial, offset and shear steps after the projection. The marker has to come
  // out unchanged, so a failed projection must end the run before they alter it.
  image.a = 0.01;
  image.d = 3;
  image.g = 2;
  const ImageParams panorama = makePanorama(2, 3600, 1800, 360);
  TransformStack inverse;
  buildInverseStack(inverse, panorama, image, context);
  Point out;
  // Straight behind the rectilinear image.
  EXPECT_FALSE(runTransformStack(inverse, {1800.0 - 1.0, 0.0}, out));
  // At 10 pixels per degree x = 1799 is yaw 179.9, a direction no flat image can show.
  EXPECT_EQ(out.x, kNoPosition);
  EXPECT_EQ(out.y, kNoPosition);

  // A lens type without functions: reported once when the stack is built.
  ImageParams hybridLens = image;
  hybridLens.projection.code = kProjHybrid;
  testing::internal::CaptureStdout();
  buildInverseStack(inverse, panorama, hybridLens, context);
  const std::string said = testing::internal::GetCapturedStdout();
  // Comparing the whole captured text also proves that the message is printed once and nothing
  // else is.
  EXPECT_EQ(said, "Unsupported Projection: 26\n");
  // The stack stays usable after the message, but even the centre point fails.
  EXPECT_FALSE(runTransformStack(inverse, {0.0, 0.0}, out));
  EXPECT_EQ(out.x, kNoPosition);
}

}  // namespace
}  // namespace corv::engine
