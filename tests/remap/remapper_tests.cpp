// Pieces of the remap driver: thread budget, names, masks, row mapping and
// bounding boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "engine/interpolators.h"
#include "engine/pixelmapper.h"
#include "engine/qrvimage.h"
#include "engine/runstate.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

TEST(ThreadBudget, FollowsMemoryProcessorsAndImages) {
  // 8 processors, 4 images of 6000 x 4000 RGB 8-bit, 16 GiB.
  ThreadBudget b = remapThreadBudget(16 * kGiB, 8, 6000, 4000, 3, 4, false);
  EXPECT_EQ(b.threads, 4);
  // Float path: 12 GiB / (24e6 * 16) = 33 threads possible, so it stays on.
  b = remapThreadBudget(16 * kGiB, 8, 6000, 4000, 3, 4, true);
  EXPECT_EQ(b.threads, 4);
  EXPECT_TRUE(b.floatPath);
  // 2 GiB: integer 1.5 GiB / 72 MB = 22, float 1.5 GiB / 384 MB = 4 -> integer wins, float path off.
  b = remapThreadBudget(2 * kGiB, 0, 6000, 4000, 3, 40, true);
  EXPECT_EQ(b.threads, 22);
  EXPECT_FALSE(b.floatPath);
  // Never below 1 nor above 64.
  EXPECT_EQ(remapThreadBudget(1024, 8, 6000, 4000, 3, 4, false).threads, 1);
  EXPECT_EQ(remapThreadBudget(1000 * kGiB, 0, 10, 10, 3, 500, false).threads, 64);
}

TEST(RowConversion, FastFloatRowsMatchTheGeneralConversion) {
  setFloatPath(1);
  std::vector<float> values = {-3.0f, -0.4f, 0.0f, 0.49f, 0.5f, 0.51f, 1.5f, 2.5f, 127.5f, 128.5f, 254.4999f,
                               254.5f, 254.9999f, 255.0f, 255.4f, 300.0f, std::nanf(""), 65.0039f, 99.998f};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<float>(i) * 0.1379f - 10.0f);
  for (int to : {1, 2}) {
    std::vector<float> a = values, b = values;
    convertRemappedRow(reinterpret_cast<unsigned char*>(a.data()), a.size(), 4, to);
    convertSamples(b.data(), b.size(), 4, to);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), values.size() * static_cast<std::size_t>(to)), 0) << to;
  }
  setFloatPath(0);
}

TEST(LayerNames, ExtensionOfTheNameOnlyNotOfTheFolder) {
  EXPECT_EQ(layerFileName("/out/pano.tif", 0), "/out/pano0000.tif");
  EXPECT_EQ(layerFileName("/out/pano.tif", 12), "/out/pano0012.tif");
  EXPECT_EQ(layerFileName("/my.dir/pano", 1), "/my.dir/pano0001.tif");
  EXPECT_EQ(layerFileName("C:\\my.dir\\pano", 3), "C:\\my.dir\\pano0003.tif");
}

MaskPolygon polygon(int mode, std::vector<double> points) {
  MaskPolygon p;
  p.mode = mode;
  p.points = std::move(points);
  return p;
}

// applyMasks agrees with the per-pixel test on every pixel, also for shapes
// that a row-skipping scan would miss (a small polygon in the middle).
TEST(Masks, WholeImageAgreesWithThePerPixelTest) {
  const std::vector<MaskPolygon> shapes = {
      polygon(0, {10, 10, 20, 12, 15, 25}),                  // small interior triangle
      polygon(1, {5, 5, 35, 5, 35, 30, 5, 30}),              // keep inside only
      polygon(0, {0, 0, 39, 3, 20, 15, 39, 28, 0, 31}),      // concave
      polygon(0, {12.7, 3.9, 30.2, 17.5, 7.1, 29.99}),       // fractional vertices are truncated
  };
  const int w = 40, h = 32;
  for (const MaskPolygon& shape : shapes) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w) * h * 4, 255);
    ImageParams image;
    image.width = w;
    image.height = h;
    image.channels = 4;
    image.bytesPerSample = 1;
    image.bytesPerPixel = 4;
    image.pixels = data.data();
    image.masks = {shape};
    applyMasks(image);
    int masked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool expected = (pointInMask(shape, x, y) & 1) != 0;
        const bool cleared = data[(static_cast<std::size_t>(y) * w + x) * 4 + 3] == 0;
        ASSERT_EQ(cleared, expected) << "pixel " << x << "," << y;
        masked += cleared;
      }
    EXPECT_GT(masked, 0);
    EXPECT_LT(masked, w * h);
  }
}

TEST(Masks, ModeOneKeepsTheInsideAndShortPolygonsMaskNothing) {
  const MaskPolygon keep = polygon(1, {10, 10, 30, 10, 30, 30, 10, 30});
  EXPECT_EQ(pointInMask(keep, 20, 20) & 1, 0);
  EXPECT_EQ(pointInMask(keep, 2, 2) & 1, 1);
  EXPECT_EQ(pointInMask(polygon(0, {1, 1, 5, 5}), 3, 2), 0);
}

struct Geometry {
  ProjectionContext context = makeDefaultProjectionContext();
  ImageParams panorama;
  ImageParams image;
  Geometry(double yaw, double pitch, double roll) {
    setDefaultImageParams(panorama);
    panorama.width = 720;
    panorama.height = 360;
    panorama.fov = 360;
    panorama.projection.code = kProjEquirectangular;
    setDefaultImageParams(image);
    image.width = 200;
    image.height = 150;
    image.fov = 50;
    image.projection.code = kProjRectilinear;
    image.yaw = yaw;
    image.pitch = pitch;
    image.roll = roll;
    image.cropRight = image.width - 1;
    image.cropBottom = image.height - 1;
    buildRadiusTables(image);
  }
};

TEST(RowMapping, InterpolatedColumnsStayWithinHalfAPixelOfTheExactOnes) {
  Geometry g(30, 50, 10);  // high pitch: strongly curved rows
  TransformStack stack;
  buildInverseStack(stack, g.panorama, g.image, g.context);
  const int width = 700;
  std::vector<Point> row(width);
  for (double y : {150.0, 120.0, 60.0}) {
    const double xa = -340.5;
    mapRow(stack, y, xa, xa + width - 1, row.data());
    for (int k = 0; k < width; ++k) {
      Point exact;
      if (!runTransformStack(stack, Point{xa + k, y}, exact)) continue;
      if (std::fabs(exact.x) > 1000 || std::fabs(row[k].x) > 1000) continue;
      EXPECT_NEAR(row[k].x, exact.x, 0.51) << k;
      EXPECT_NEAR(row[k].y, exact.y, 0.51) << k;
    }
  }
  // A span of one column is taken exactly.
  Point single[2];
  mapRow(stack, 10.0, 5.5, 5.5, single);
  Point exact;
  runTransformStack(stack, Point{5.5, 10.0}, exact);
  EXPECT_EQ(single[0].x, exact.x);
}

TEST(BoundingBox, CoversTheImageFootprintWithAMargin) {
  Geometry g(0, 0, 0);
  const OutputBox box = panoramaBoundingBox(g.image, g.panorama, g.context);
  // 50 degrees wide at 2 pixels per degree, centred at column 359.5.
  EXPECT_NEAR(box.x0, 359.5 - 50, 2);
  EXPECT_NEAR(box.width, 102, 3);
  EXPECT_GT(box.height, 70);
  EXPECT_LT(box.height, 90);

  Geometry nowhere(0, 0, 0);
  nowhere.panorama.fov = 40;  // a narrow panorama ...
  nowhere.panorama.width = 80;
  nowhere.panorama.height = 40;
  nowhere.image.yaw = 170;    // ... and an image behind it
  const OutputBox none = panoramaBoundingBox(nowhere.image, nowhere.panorama, nowhere.context);
  EXPECT_EQ(none.width, 0);
}

// Rows handed to a writer: the image reappears where its footprint is.
struct Captured {
  std::vector<std::vector<std::uint8_t>> rows;
};
void captureRow(void* target, const void* pixels, const RowInfo& info) {
  auto* c = static_cast<Captured*>(target);
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  c->rows.emplace_back(p, p + static_cast<std::size_t>(info.width) * 4 * info.bytesPerSample);
}

TEST(RemapRows, FlatImageComesOutFlatWithAlphaWhereItLies) {
  for (bool floatOut : {false, true}) {
    setFloatPath(floatOut ? 1 : 0);  // float rows round to the nearest level then
    Geometry g(0, 0, 0);
    buildWeightTables(0);
    auto* data = static_cast<std::uint8_t*>(allocAligned(200 * 150 * 3));
    for (int i = 0; i < 200 * 150 * 3; ++i) data[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 200 : 60);
    g.image.pixels = data;
    g.image.channels = 3;
    g.image.bytesPerSample = 1;
    g.image.bytesPerPixel = 3;
    TransformStack stack;
    buildInverseStack(stack, g.panorama, g.image, g.context);
    const OutputBox box = panoramaBoundingBox(g.image, g.panorama, g.context);
    Captured captured;
    RowTarget target{captureRow, &captured, 1, 0};
    ASSERT_EQ(remapImageRows(stack, nullptr, g.panorama, box, g.image, 0, floatOut, target), 0);
    EXPECT_EQ(g.image.pixels, nullptr);  // released
    ASSERT_EQ(static_cast<int>(captured.rows.size()), box.height);
    const auto& middle = captured.rows[static_cast<std::size_t>(box.height / 2)];
    int opaque = 0;
    for (int j = 0; j < box.width; ++j) {
      if (middle[j * 4 + 3] == 0) continue;
      ++opaque;
      EXPECT_EQ(middle[j * 4 + 3], 255);
      EXPECT_NEAR(middle[j * 4], 200, 1);
      EXPECT_NEAR(middle[j * 4 + 1], 60, 1);
    }
    EXPECT_GT(opaque, box.width - 8);
    EXPECT_EQ(captured.rows.front()[0 + 3], 0);  // the margin stays transparent
  }
}

}  // namespace
}  // namespace corv::engine
