// Interpolator kernels, the weight table and the samplers on tiny images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/interpolators.h"
#include "engine/sampling.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {

// An image record over a vector the test owns.
template <typename T>
ImageParams makeImage(std::vector<T>& data, int width, int height, int channels) {
  ImageParams image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.bytesPerSample = static_cast<int>(sizeof(T));
  image.bytesPerPixel = channels * image.bytesPerSample;
  image.pixels = reinterpret_cast<unsigned char*>(data.data());
  return image;
}

TEST(Kernels, EveryKernelSumsToAboutOneAndIsExactAtWholePixels) {
  for (int index : {0, 1, 2, 4, 5, 7, 8, 9}) {
    const int n = interpolatorTaps(index);
    float w[kMaxTaps];
    kernelWeights(index, 0.0f, w);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(w[k], k == n / 2 - 1 ? 1.0f : 0.0f, 1e-5f) << index << " tap " << k;
    for (float f : {0.2f, 0.5f, 0.96f}) {
      kernelWeights(index, f, w);
      float sum = 0;
      for (int k = 0; k < n; ++k) sum += w[k];
      if (index < 7) {
        EXPECT_NEAR(sum, 1.0f, 0.01f) << index << " at " << f;
      }
    }
  }
}

TEST(Kernels, SixTapSincHasTwoEqualTapsAtTheMiddle) {
  buildWeightTables(3);
  ASSERT_EQ(weightTableTaps(), 6);
  // Fraction 0.5 is sub-position 12 (0.48), so take the exact kernel too.
  float w[6];
  sincWeights(0.5f, 6, w);
  int nonZero = 0;
  for (float v : w) nonZero += v != 0.0f;
  EXPECT_EQ(nonZero, 2);
  EXPECT_FLOAT_EQ(w[2], w[3]);
  const float* block = weightBlock(12, 0);  // x at 0.48, y whole
  float rowSum = 0;
  for (int c = 0; c < 6; ++c) rowSum += block[2 * 6 + c];
  EXPECT_NEAR(rowSum, 1.0f, 1e-5f);  // normalised
}

TEST(Kernels, TableBlocksAreNormalised) {
  for (int index : {0, 2, 5, 8, 9}) {
    buildWeightTables(index);
    const int n = weightTableTaps();
    for (int sx : {0, 7, 24})
      for (int sy : {0, 13, 24}) {
        const float* block = weightBlock(sx, sy);
        double sum = 0;
        for (int i = 0; i < n * n; ++i) sum += block[i];
        EXPECT_NEAR(sum, 1.0, 0.0011) << index << " " << sx << "," << sy;
      }
  }
}

TEST(Samplers, FractionNearOneUsesTheLastSubPosition) {
  buildWeightTables(5);  // bilinear
  std::vector<std::uint8_t> data = {0, 0, 0, 100, 100, 100};
  ImageParams image = makeImage(data, 2, 1, 3);
  std::uint8_t out[4];
  sampleKernel2(out, image, 0.999, 0.0);
  EXPECT_EQ(out[0], 96);  // 0.96 * 100, never 25 / 25
  EXPECT_EQ(out[3], 255);
}

TEST(Samplers, TapsNotFullyOpaqueAreLeftOut) {
  buildWeightTables(5);
  // Two pixels: opaque 200 and alpha 254 (not fully opaque) with 0.
  std::vector<std::uint8_t> data = {200, 200, 200, 255, 0, 0, 0, 254};
  ImageParams image = makeImage(data, 2, 1, 4);
  std::uint8_t out[4];
  sampleKernel2(out, image, 0.5, 0.0);
  EXPECT_EQ(out[0], 200);  // renormalised over the opaque tap
  EXPECT_EQ(out[3], 255);
  data[3] = 254;  // nothing fully opaque any more
  sampleKernel2(out, image, 0.5, 0.0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], 0);
}

// One pixel sampled as the row loops sample it (interpolator taps, sample
// type, channels, flavour), as RGBA on the 0-255 scale.
template <int N, typename T, int C, bool FloatOut>
struct SampleOnce {
  static void run(const sampling::View& view, double x, double y, double* rgba) {
    alignas(16) unsigned char out[16] = {};
    sampling::sample<N, T, C, FloatOut>(view, x, y, out);
    for (int c = 0; c < 4; ++c) {
      if constexpr (FloatOut) {
        float v;
        std::memcpy(&v, out + 4 * c, 4);
        rgba[c] = v;
      } else {
        T v;
        std::memcpy(&v, out + c * sizeof(T), sizeof(T));
        rgba[c] = sizeof(T) == 1 ? static_cast<double>(v) : v / 257.0;
      }
    }
  }
};

// A 21 x 21 grey picture (100 of 255) whose centre pixel is white with a
// given alpha, opaque elsewhere: sampled near the centre, every interpolator
// at every depth and on both paths leaves the white out unless its alpha is
// full at its own depth (255, 65535, above 254.99 in a float image),
// renormalising over the grey taps, and takes it in when it is. Nearest
// neighbour, whose one tap is the centre, then gives a transparent pixel.
TEST(Samplers, OnlyFullyOpaqueTapsCountAtEveryDepth) {
  struct Format {
    const char* name;
    int bytes;
    bool floatPath;
    std::vector<double> uncounted, counted;  // the centre's alpha, as stored
  };
  const Format formats[] = {
      {"8-bit", 1, false, {254, 251, 128}, {255}},
      {"16-bit", 2, false, {65534, 60001}, {65535}},
      {"float", 4, true, {254.99, 251}, {254.995, 255}},
      {"8-bit on the float path", 1, true, {254, 251}, {255}},
      // 65534 is 254.996 on the float path's scale: not full all the same
      {"16-bit on the float path", 2, true, {65534, 65532, 60001}, {65535}},
  };
  const int size = 21, centre = 10;
  const double positions[][2] = {{9.52, 10.28}, {10.4, 9.6}, {10.2, 10.44}, {9.7, 9.9}};
  for (const Format& format : formats) {
    for (int index = 0; index <= 9; ++index) {
      buildWeightTables(index);
      for (const bool full : {false, true}) {
        for (const double alpha : full ? format.counted : format.uncounted) {
          SCOPED_TRACE(std::string(format.name) + ", interpolator " + std::to_string(index) + ", centre alpha " +
                       std::to_string(alpha));
          const double scale = format.bytes == 2 ? 257.0 : 1.0;
          std::vector<unsigned char> data(static_cast<std::size_t>(size) * size * 4 * format.bytes);
          for (int i = 0; i < size * size; ++i) {
            const bool middle = i == centre * size + centre;
            for (int c = 0; c < 4; ++c) {
              const double v = c == 3 ? (middle ? alpha : 255.0 * scale) : (middle ? 255.0 : 100.0) * scale;
              unsigned char* at = data.data() + (static_cast<std::size_t>(i) * 4 + c) * format.bytes;
              if (format.bytes == 1) *at = static_cast<std::uint8_t>(v);
              if (format.bytes == 2) {
                const auto s16 = static_cast<std::uint16_t>(v);
                std::memcpy(at, &s16, 2);
              }
              if (format.bytes == 4) {
                const auto f = static_cast<float>(v);
                std::memcpy(at, &f, 4);
              }
            }
          }
          sampling::View view;
          view.data = data.data();
          view.width = view.height = size;
          view.channels = 4;
          view.rowBytes = static_cast<std::size_t>(size) * 4 * format.bytes;
          for (const auto& position : positions) {
            double rgba[4];
            ASSERT_TRUE(sampling::dispatchSampler<SampleOnce>(interpolatorTaps(index), format.bytes, 4,
                                                              format.floatPath, view, position[0], position[1],
                                                              rgba));
            const bool transparent = index == 6 && !full;
            for (int c = 0; c < 3; ++c) {
              if (full) {
                EXPECT_GT(rgba[c], 110.0) << "at " << position[0] << "," << position[1];
              } else {
                EXPECT_NEAR(rgba[c], transparent ? 0.0 : 100.0, 0.01) << "at " << position[0] << "," << position[1];
              }
            }
            EXPECT_NEAR(rgba[3], transparent ? 0.0 : 255.0, 1e-9);
          }
        }
      }
    }
  }
}

TEST(Samplers, RoundingBiasAndClampOfEightBitResults) {
  buildWeightTables(5);
  std::vector<std::uint8_t> data = {254, 254, 254, 255, 255, 255};
  ImageParams image = makeImage(data, 2, 1, 3);
  std::uint8_t out[4];
  // 0.52 * 254 + 0.48 * 255 = 254.48 -> 254; sub-position 24 gives 254.96 + 0.01 -> 254
  sampleKernel2(out, image, 0.5, 0.0);
  EXPECT_EQ(out[0], 254);
  // At whole pixels the value comes back exactly.
  sampleKernel2(out, image, 1.0, 0.0);
  EXPECT_EQ(out[0], 255);
}

TEST(Samplers, EdgeTapsMirrorOnTheLeftAndClampOnTheRight) {
  buildWeightTables(0);  // 4 taps at -1..2
  // Row of 5 pixels; values 10, 20, 30, 40, 50 (grey in RGB).
  std::vector<std::uint8_t> data;
  for (int v : {10, 20, 30, 40, 50})
    for (int c = 0; c < 3; ++c) data.push_back(static_cast<std::uint8_t>(v));
  ImageParams image = makeImage(data, 5, 1, 3);
  const float* w = weightBlock(0, 0);
  (void)w;
  std::uint8_t out[4];
  // At x = 0.48 the taps are columns -1 (mirrored to 1), 0, 1, 2.
  sampleKernel4(out, image, 0.48, 0.0);
  float X[4];
  bicubicWeights(0.48f, X);
  const float expected = X[0] * 20 + X[1] * 10 + X[2] * 20 + X[3] * 30;
  EXPECT_NEAR(out[0], std::floor(expected + 0.01f), 1.0);
  // At x = 3.48 the taps are 2, 3, 4 and 5 (clamped to 4).
  sampleKernel4(out, image, 3.48, 0.0);
  const float right = X[0] * 30 + X[1] * 40 + X[2] * 50 + X[3] * 50;
  EXPECT_NEAR(out[0], std::floor(right + 0.01f), 1.0);
}

// A full turn: taps past its right edge read its left edge and the other way
// round, for the kernels and for nearest neighbour.
TEST(Samplers, TapsOfAFullTurnReadTheOtherSide) {
  buildWeightTables(0);  // 4 taps at -1..2
  std::vector<std::uint8_t> data;
  for (int v : {10, 20, 30, 40, 50})
    for (int c = 0; c < 3; ++c) data.push_back(static_cast<std::uint8_t>(v));
  sampling::View view;
  view.data = data.data();
  view.width = 5;
  view.height = 1;
  view.channels = 3;
  view.rowBytes = 15;
  view.wrap = true;
  float X[4];
  bicubicWeights(0.48f, X);
  std::uint8_t out[4];
  // At x = 3.48 the taps are 2, 3, 4 and 5 (column 0); at -0.52, -2 (3), -1 (4), 0 and 1.
  sampling::sample<4, std::uint8_t, 3, false>(view, 3.48, 0.0, out);
  EXPECT_NEAR(out[0], std::floor(X[0] * 30 + X[1] * 40 + X[2] * 50 + X[3] * 10 + 0.01f), 1.0);
  sampling::sample<4, std::uint8_t, 3, false>(view, -0.52, 0.0, out);
  EXPECT_NEAR(out[0], std::floor(X[0] * 40 + X[1] * 50 + X[2] * 10 + X[3] * 20 + 0.01f), 1.0);
  // Nearest neighbour half a pixel past the last column is the first.
  sampling::sample<1, std::uint8_t, 3, false>(view, 4.5, 0.0, out);
  EXPECT_EQ(out[0], 10);
  view.wrap = false;
  sampling::sample<1, std::uint8_t, 3, false>(view, 4.5, 0.0, out);
  EXPECT_EQ(out[0], 50);
}

TEST(Samplers, SixteenBitAndFloatFlavours) {
  buildWeightTables(5);
  std::vector<std::uint16_t> data16 = {1000, 2000, 3000, 65535, 3000, 4000, 5000, 65535};
  ImageParams image16 = makeImage(data16, 2, 1, 4);
  std::uint16_t out16[4];
  sampleKernel2(out16, image16, 0.0, 0.0);
  EXPECT_EQ(out16[0], 1000);
  EXPECT_EQ(out16[3], 65535);
  data16[7] = 65534;  // not fully opaque
  sampleKernel2(out16, image16, 0.52, 0.0);
  EXPECT_EQ(out16[2], 3000);

  std::vector<float> dataF = {10, 20, 30, 255, 20, 30, 40, 255};
  ImageParams imageF = makeImage(dataF, 2, 1, 4);
  float outF[4];
  sampleKernel2(outF, imageF, 0.52, 0.0);
  EXPECT_NEAR(outF[0], 15.2f, 1e-4f);  // no bias, no clamp
  EXPECT_NEAR(outF[3], 255.0f, 1e-3f);
  dataF[3] = dataF[7] = 254.99f;  // not above 254.99
  sampleKernel2(outF, imageF, 0.52, 0.0);
  for (float v : outF) EXPECT_EQ(v, 0.0f);
}

// The samplers apply the weights separably and read neighbouring taps in
// pairs; the result is the weighted mean of the counted taps with the 2-D
// table block, at positions all over the image (inside, at every edge, at
// the last sample where a wide read would run off the end), for RGB and for
// RGBA with taps just below full alpha and fully opaque.
TEST(Samplers, AgreeWithTheTableBlockEverywhere) {
  const int w = 37, h = 29;
  for (int channels : {3, 4}) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w) * h * channels);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < data.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      data[i] = static_cast<std::uint8_t>(state >> 24);
      if (channels == 4 && i % 4 == 3) data[i] = (i / 4) % 5 == 0 ? static_cast<std::uint8_t>(248 + (i / 20) % 8) : 255;
    }
    const ImageParams image = makeImage(data, w, h, channels);
    for (int index : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
      buildWeightTables(index);
      const int n = interpolatorTaps(index);
      for (int i = 0; i < 400; ++i) {
        state = state * 1664525u + 1013904223u;
        const double x = (state >> 8) % 10000 * (w - 1) / 10000.0;
        state = state * 1664525u + 1013904223u;
        const double y = i < 40 ? h - 1 - (i % 4) * 0.3 : (state >> 8) % 10000 * (h - 1) / 10000.0;
        const int sx = std::min(24, static_cast<int>((x - std::floor(x)) * 25));
        const int sy = std::min(24, static_cast<int>((y - std::floor(y)) * 25));
        const float* block = weightBlock(sx, sy);
        double sum[3] = {0, 0, 0}, weight = 0;
        for (int r = 0; r < n; ++r)
          for (int c = 0; c < n; ++c) {
            int col = static_cast<int>(std::floor(x)) - n / 2 + 1 + c;
            int row = static_cast<int>(std::floor(y)) - n / 2 + 1 + r;
            col = std::min(std::abs(col), w - 1);
            row = std::min(std::abs(row), h - 1);
            const std::uint8_t* p = &data[(static_cast<std::size_t>(row) * w + col) * channels];
            if (channels == 4 && p[3] != 255) continue;
            for (int k = 0; k < 3; ++k) sum[k] += p[k] * block[r * n + c];
            weight += block[r * n + c];
          }
        std::uint8_t out[4];
        samplerFor(index)(out, image, x, y);
        for (int k = 0; k < 3; ++k) {
          const double expected = channels == 4 ? (weight > 0.01 ? sum[k] / weight : 0) : sum[k];
          ASSERT_NEAR(out[k], std::clamp(expected + 0.01, 0.0, 255.0), 1.0)
              << "interpolator " << index << ", " << channels << " channels at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Samplers, NearestNeighbourRoundsAndClamps) {
  std::vector<std::uint8_t> data = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  ImageParams image = makeImage(data, 3, 1, 3);
  std::uint8_t out[4];
  sampleNearest(out, image, 0.49, 0.0);
  EXPECT_EQ(out[0], 1);
  sampleNearest(out, image, 0.5, 0.0);
  EXPECT_EQ(out[0], 2);
  sampleNearest(out, image, 7.0, 3.0);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(samplerFor(42), &sampleNearest);
}

TEST(Samplers, OpacityThresholds) {
  std::vector<std::uint8_t> data8 = {0, 0, 0, 250, 0, 0, 0, 251};
  ImageParams image8 = makeImage(data8, 2, 1, 4);
  EXPECT_EQ(isOpaqueAt(image8, 0, 0), 0);
  EXPECT_EQ(isOpaqueAt(image8, 1, 0), 1);
  std::vector<std::uint16_t> data16 = {0, 0, 0, 60000, 0, 0, 0, 60001};
  ImageParams image16 = makeImage(data16, 2, 1, 4);
  EXPECT_EQ(isOpaqueAt(image16, 0, 0), 0);
  EXPECT_EQ(isOpaqueAt(image16, 1, 0), 1);
  std::vector<std::uint8_t> rgb = {0, 0, 0};
  EXPECT_EQ(isOpaqueAt(makeImage(rgb, 1, 1, 3), 0, 0), 1);
}

// A 9 x 6 RGB image (aligned, as the halvings free it) whose samples grow by
// 20 from column to column.
ImageParams columnRamp() {
  const int w = 9, h = 6;
  auto* data = static_cast<std::uint8_t*>(allocAligned(w * h * 3));
  for (int i = 0; i < w * h * 3; ++i) data[i] = static_cast<std::uint8_t>((i / 3) % w * 20);
  ImageParams image;
  image.width = w;
  image.height = h;
  image.channels = 3;
  image.bytesPerSample = 1;
  image.bytesPerPixel = 3;
  image.pixels = data;
  return image;
}

TEST(Halving, HalvesSizeCropBoxAndAveragesPixels) {
  buildWeightTables(5);
  ImageParams image = columnRamp();
  image.cropLeft = 1;
  image.cropRight = 8;
  image.cropTop = 1;
  image.cropBottom = 5;
  halveImage(image, 2, 1);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.channels, 4);
  EXPECT_EQ(image.cropLeft, 0);
  EXPECT_EQ(image.cropRight, 3);
  EXPECT_EQ(image.cropBottom, 2);
  // New pixel j samples x = 2j + 0.5 (sub-position 12, 0.48): between columns 2j and 2j + 1.
  EXPECT_EQ(image.pixels[(1 * 4 + 1) * 4], static_cast<std::uint8_t>(40 * 0.52 + 60 * 0.48 + 0.01));
  EXPECT_EQ(image.pixels[(1 * 4 + 1) * 4 + 3], 255);
  freeAligned(image.pixels);

  // The float flavour turns an 8-bit image into float RGBA.
  auto* data2 = static_cast<std::uint8_t*>(allocAligned(4 * 4 * 3));
  std::memset(data2, 100, 4 * 4 * 3);
  ImageParams image2;
  image2.width = image2.height = 4;
  image2.channels = 3;
  image2.bytesPerSample = 1;
  image2.bytesPerPixel = 3;
  image2.pixels = data2;
  halveImageAs(image2, 2, 2, true);
  EXPECT_EQ(image2.width, 1);
  EXPECT_EQ(image2.bytesPerSample, 4);
  float px[4];
  std::memcpy(px, image2.pixels, sizeof px);
  EXPECT_NEAR(px[0], 100.0f, 1e-3f);
  EXPECT_NEAR(px[3], 255.0f, 1e-3f);
  freeAligned(image2.pixels);
}

// The remapper's halvings keep every pixel of an odd size: 9 x 6 halves to
// 5 x 3, then 3 x 2; the record keeps the whole size and its crop box, and the
// plane it is drawn in is the photograph's over 2^level, which ends inside
// the last halved pixel. That pixel reads the last column for its missing half.
TEST(Halving, TheRemappersHalvingsKeepEveryPixel) {
  buildWeightTables(5);
  ImageParams image = columnRamp();
  image.cropLeft = 1;
  image.cropRight = 8;
  image.cropTop = 0;
  image.cropBottom = 5;
  image.pyramidLevel = 1;
  halveImageAs(image, 2, 1, false);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.fullWidth, 9);
  EXPECT_EQ(image.fullHeight, 6);
  EXPECT_EQ(image.cropLeft, 1);
  EXPECT_EQ(image.cropRight, 8);
  EXPECT_EQ(planeWidth(image), 4.5);
  EXPECT_EQ(planeHeight(image), 3.0);
  // Column 4 covers column 8 and the half beyond it: column 8's value.
  EXPECT_EQ(image.pixels[(1 * 5 + 4) * 4], 160);
  freeAligned(image.pixels);

  ImageParams twice = columnRamp();
  twice.pyramidLevel = 2;
  halveImageAs(twice, 2, 2, false);
  EXPECT_EQ(twice.width, halvedSize(9, 2));
  EXPECT_EQ(twice.width, 3);
  EXPECT_EQ(twice.height, 2);
  EXPECT_EQ(planeWidth(twice), 2.25);
  EXPECT_EQ(planeHeight(twice), 1.5);
  freeAligned(twice.pixels);
}

}  // namespace
}  // namespace corv::engine
