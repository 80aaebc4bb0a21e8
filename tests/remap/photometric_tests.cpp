// The response curves, the correction chains and the penalties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/photometric.h"

namespace corv::engine {
namespace {

TEST(ResponseCurves, PassThroughTheKnownRowsAndKeepTheirShape) {
  const double* f0 = kResponseCurves[0];
  struct Row {
    int index;
    double value;
  };
  for (const Row& row : {Row{0, 0.0}, Row{1, 0.004888}, Row{32, 0.060982}, Row{64, 0.112436}, Row{128, 0.250603},
                         Row{192, 0.473778}, Row{254, 0.977327}, Row{255, 1.0}})
    EXPECT_DOUBLE_EQ(f0[row.index], row.value) << row.index;
  for (int i = 0; i < 255; ++i) EXPECT_GE(f0[i + 1], f0[i]) << i;

  const double middle[5] = {-0.036297, -0.02037, 0.013115, 0.035957, 0.014398};
  for (int k = 1; k <= 5; ++k) {
    const double* h = kResponseCurves[k];
    EXPECT_EQ(h[0], 0.0);
    EXPECT_EQ(h[255], 0.0);
    EXPECT_DOUBLE_EQ(h[128], middle[k - 1]);
    for (int i = 0; i < 256; ++i) EXPECT_LT(std::fabs(h[i]), 0.12);
    // Smooth: the second differences stay tiny against the curve's size. h1
    // carries the default curve's straight start against f0's bend at its
    // first given row, so its first sample is left out.
    for (int i = k == 1 ? 2 : 1; i < 255; ++i)
      EXPECT_LT(std::fabs(h[i + 1] - 2 * h[i] + h[i - 1]), 1e-4) << k << " at " << i;
  }
  for (int i = 33; i < 254; ++i)
    EXPECT_LT(std::fabs(f0[i + 1] - 2 * f0[i] + f0[i - 1]), 2e-3) << "f0 at " << i;
}

TEST(ResponseCurves, DefaultCurveRisesAndItsInverseUndoesIt) {
  const double zero[5] = {};
  double A[256], B[256];
  responseTable(zero, A);
  EXPECT_DOUBLE_EQ(A[0], 0.0);
  EXPECT_NEAR(A[255], 255.0, 1e-9);
  for (int i = 0; i < 255; ++i) EXPECT_GT(A[i + 1], A[i]);
  EXPECT_EQ(responsePenalty(zero), 0.0);
  inverseTable(A, B);
  for (double v : {0.0, 3.5, 35.0, 100.25, 254.0}) EXPECT_NEAR(lookupTable(A, lookupTable(B, v)), v, 0.05) << v;
  // Pixel to scene and back: the inverse table's straight pieces cost little.
  double worst = 0.0;
  for (int q = 0; q <= 4 * 255; ++q) {
    const double pixel = q / 4.0;
    const double error = std::fabs(lookupTable(B, lookupTable(A, pixel)) - pixel);
    worst = std::max(worst, error);
    if (pixel >= 64.0) {
      EXPECT_LT(error, 0.1) << pixel;
    }
  }
  EXPECT_LT(worst, 0.65);
}

// Photographs are sRGB-encoded: one stop less light moves a pixel value v to
// sRGB(sRGB^-1(v) / 2). The default curve must read that as (nearly) one
// exposure step at every tone; a curve with a flat stretch reads a stop there
// as a fraction of one and pulls the photometric optimizer's exposure down.
TEST(ResponseCurves, DefaultCurveReadsOneStopAlikeAcrossTheTones) {
  const double zero[5] = {};
  double A[256];
  responseTable(zero, A);
  auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto encode = [](double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; };
  double lowest = 1e9, highest = -1e9, lowestBright = 1e9;
  for (int pixel = 16; pixel <= 255; ++pixel) {
    const double darker = 255.0 * encode(decode(pixel / 255.0) / 2.0);
    const double stops = std::log2(lookupTable(A, pixel) / lookupTable(A, darker));
    lowest = std::min(lowest, stops);
    highest = std::max(highest, stops);
    if (pixel >= 128) lowestBright = std::min(lowestBright, stops);
  }
  EXPECT_GT(lowest, 0.75);
  EXPECT_LT(highest, 1.3);
  EXPECT_GT(lowestBright, 1.24);
}

TEST(Chains, UncorrectedImageHoldsOnlyTheResponseAndRoundTrips) {
  ImageParams image;
  image.width = 200;
  image.height = 100;
  PhotometricChain linear, render;
  buildLinearisingChain(linear, image, true);
  EXPECT_EQ(linear.count, 1);
  buildRenderingChain(render, image);
  EXPECT_EQ(render.count, 1);
  const double in[4] = {12.0, 128.0, 240.0, 77.0};
  double scene[4], back[4];
  runChain(linear, 5, 5, in, scene);
  runChain(render, 5, 5, scene, back);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], in[c], 0.15);
  EXPECT_EQ(back[3], 77.0);

  // Without tables the model is evaluated directly: same values at the samples.
  PhotometricChain model;
  buildLinearisingChain(model, image, false);
  double direct[4];
  runChain(model, 5, 5, in, direct);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(direct[c], scene[c], 1e-9);
}

TEST(Chains, WhiteBalanceExposureAndVignetting) {
  ImageParams image;
  image.width = 200;
  image.height = 100;
  image.Z = 1.0;
  PhotometricChain linear, render;
  buildLinearisingChain(linear, image, true);
  buildRenderingChain(render, image);
  ASSERT_EQ(linear.count, 2);
  const double grey[4] = {100, 100, 100, 255};
  double a[4], b[4];
  runChain(linear, 0, 0, grey, a);
  EXPECT_NEAR(a[0], 2.0 * a[1], 1e-9);  // red doubled on the way to the scene
  EXPECT_NEAR(a[2], a[1], 1e-9);
  const double scene[4] = {50, 50, 50, 255};
  runChain(render, 0, 0, scene, b);
  EXPECT_LT(b[0], b[1]);  // and halved on the way back

  ImageParams vignetted;
  vignetted.width = 200;
  vignetted.height = 100;
  vignetted.V = 1.0;
  PhotometricChain v;
  buildLinearisingChain(v, vignetted, true);
  EXPECT_EQ(vignetted.halfWidth, 100);
  EXPECT_NEAR(vignettingGain(v.vignetting, 0, 0), 2.0, 1e-12);      // corner
  EXPECT_NEAR(vignettingGain(v.vignetting, 100, 50), 1.0, 1e-12);    // centre

  ImageParams exposed;
  exposed.width = exposed.height = 10;
  exposed.X = 1.0;
  buildLinearisingChain(linear, exposed, true);
  appendForwardResponse(linear);
  EXPECT_EQ(linear.count, 3);  // response, exposure, back to pixels
  runChain(linear, 0, 0, grey, a);
  EXPECT_GT(a[1], 100.0);
}

TEST(Penalties, FallingCurvesArePenalised) {
  EXPECT_EQ(vignettePenalty(0, 0, 0.5), 0.0);
  EXPECT_GT(vignettePenalty(0, 0, -0.5), 0.0);
  const double bad[5] = {20.0, 0, 0, 0, 0};
  EXPECT_GT(responsePenalty(bad), 0.0);
}

TEST(Tables, LookupExtendsTheEndLines) {
  double t[256];
  for (int i = 0; i < 256; ++i) t[i] = 2.0 * i;
  EXPECT_DOUBLE_EQ(lookupTable(t, -1.0), -2.0);
  EXPECT_DOUBLE_EQ(lookupTable(t, 10.25), 20.5);
  EXPECT_DOUBLE_EQ(lookupTable(t, 255.5), 510.0);
  EXPECT_DOUBLE_EQ(lookupTable(t, 257.0), 514.0);
  // Far beyond the table (past the 32-bit integer range) the end lines go on.
  EXPECT_DOUBLE_EQ(lookupTable(t, 3.0e9), 6.0e9);
  EXPECT_DOUBLE_EQ(lookupTable(t, -3.0e9), -6.0e9);
  EXPECT_DOUBLE_EQ(lookupTable(t, 1e300), 2e300);
  EXPECT_EQ(lookupTable(t, HUGE_VAL), HUGE_VAL);
  EXPECT_EQ(lookupTable(t, -HUGE_VAL), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(lookupTable(t, std::nan(""))));
}

}  // namespace
}  // namespace corv::engine
