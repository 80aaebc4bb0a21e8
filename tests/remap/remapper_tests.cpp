// Pieces of the remap driver: thread budget, names, masks, row mapping and
// bounding boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/interpolators.h"
#include "engine/pixelmapper.h"
#include "engine/qrvimage.h"
#include "engine/runstate.h"
#include "engine/sampling.h"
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

// Panoramas and lenses whose rows bend strongly in the source image.
struct RowCase {
  const char* name;
  int panoramaProjection, panoramaWidth, panoramaHeight;
  double panoramaFov;
  int imageProjection, imageWidth, imageHeight;
  double imageFov, yaw, pitch, roll, a, b, c;
  double d = 0, e = 0, g = 0, t = 0;  // lens shifts and shears
  double cameraA = 0, cameraD = 0;    // camera rotation A and offset D
};
const RowCase kRowCases[] = {
    {"rectilinear high up in an equirectangular panorama", 2, 720, 360, 360, 0, 200, 150, 50, 30, 50, 10, 0, 0, 0},
    {"rectilinear near the pole, 6000 wide", 2, 6000, 3000, 360, 0, 1200, 900, 60, 10, 72, 0, 0, 0, 0},
    {"distorted fisheye in a stereographic panorama", 4, 900, 900, 200, 3, 400, 400, 150, 20, -25, 5, 0.02, -0.05, 0.03},
    {"turned rectilinear in a Mercator panorama", 5, 1000, 700, 160, 0, 300, 200, 70, -15, 30, 80, 0, 0, 0},
    {"rectilinear across the panorama's seam", 2, 2000, 1000, 360, 0, 400, 300, 70, 165, 20, 0, 0, 0, 0},
};

struct RowSetup {
  ProjectionContext context = makeDefaultProjectionContext();
  ImageParams panorama, image;
  TransformStack stack;
  OutputBox box;
  explicit RowSetup(const RowCase& c) {
    setDefaultImageParams(panorama);
    panorama.width = c.panoramaWidth;
    panorama.height = c.panoramaHeight;
    panorama.fov = c.panoramaFov;
    panorama.projection.code = c.panoramaProjection;
    setDefaultImageParams(image);
    image.width = c.imageWidth;
    image.height = c.imageHeight;
    image.fov = c.imageFov;
    image.projection.code = c.imageProjection;
    image.yaw = c.yaw;
    image.pitch = c.pitch;
    image.roll = c.roll;
    image.a = c.a;
    image.b = c.b;
    image.c = c.c;
    image.d = c.d;
    image.e = c.e;
    image.g = c.g;
    image.t = c.t;
    image.camera[0] = c.cameraA;
    image.camera[3] = c.cameraD;
    image.cropRight = image.width - 1;
    image.cropBottom = image.height - 1;
    buildRadiusTables(image);
    context = makeProjectionContext(panorama.projection, UserProjection{});
    buildInverseStack(stack, panorama, image, context);
    box = panoramaBoundingBox(image, panorama, context);
  }
  ~RowSetup() {
    freeTransformStack(stack);
    freeRadiusTables(image);
  }
  double centreX() const { return panorama.width * 0.5 - 0.5; }
  double centreY() const { return panorama.height * 0.5 - 0.5; }
};

// Without bounds every column is within a twentieth of a pixel of its exact
// position; with the image's bounds the columns on the image still are, and
// the others stay off it.
TEST(RowMapping, ColumnsStayWithinATwentiethOfAPixelOfTheExactPositions) {
  for (const RowCase& c : kRowCases) {
    RowSetup setup(c);
    ASSERT_GT(setup.box.width, 10) << c.name;
    SourceBounds bounds;
    bounds.left = -setup.image.width * 0.5;
    bounds.right = setup.image.width * 0.5;
    bounds.bottom = -setup.image.height * 0.5;
    bounds.top = setup.image.height * 0.5;
    // How far a position lies off the image (0 on it).
    auto off = [&](const Point& p) {
      return std::max({bounds.left - p.x, p.x - bounds.right, bounds.bottom - p.y, p.y - bounds.top, 0.0});
    };
    auto inside = [&](const Point& p) { return off(p) == 0.0; };
    std::vector<Point> row(static_cast<std::size_t>(setup.box.width)), bounded(row.size());
    double worst = 0, worstBounded = 0;
    long compared = 0, onImage = 0;
    for (int r = 0; r < setup.box.height; r += 7) {
      const double y = setup.centreY() - (setup.box.y0 + r);
      const double xa = setup.box.x0 - setup.centreX();
      mapRow(setup.stack, y, xa, xa + setup.box.width - 1, panoramaRow(setup.panorama), row.data());
      mapRow(setup.stack, y, xa, xa + setup.box.width - 1, panoramaRow(setup.panorama), bounded.data(),
             &bounds);
      for (int k = 0; k < setup.box.width; ++k) {
        Point exact;
        if (!runTransformStack(setup.stack, Point{xa + k, y}, exact)) {
          EXPECT_FALSE(inside(bounded[k])) << c.name << " row " << r << " column " << k;
          continue;
        }
        if (inside(exact)) {
          ++onImage;
          worstBounded = std::max({worstBounded, std::fabs(bounded[k].x - exact.x), std::fabs(bounded[k].y - exact.y)});
        } else if (off(exact) > 0.05) {
          EXPECT_FALSE(inside(bounded[k])) << c.name << " row " << r << " column " << k;
        }
        // Without bounds: every position on or near the source image.
        if (std::fabs(exact.x) > setup.image.width || std::fabs(exact.y) > setup.image.height) continue;
        worst = std::max({worst, std::fabs(row[k].x - exact.x), std::fabs(row[k].y - exact.y)});
        ++compared;
      }
    }
    EXPECT_GT(onImage, 1000) << c.name;
    EXPECT_LE(worst, 0.05) << c.name;
    EXPECT_LE(worstBounded, 0.05) << c.name;
    std::printf("%s: %ld columns, largest distance %.4f px (with bounds %.4f px over %ld on the image)\n", c.name,
                compared, worst, worstBounded, onImage);
  }
}

// A cropped layer maps only its box, a full-canvas one the whole row: the
// same panorama column must get the very same source position in both.
TEST(RowMapping, AColumnGetsTheSamePositionWhateverPartOfTheRowIsMapped) {
  for (const RowCase& c : kRowCases) {
    RowSetup setup(c);
    const int width = setup.panorama.width;
    std::vector<Point> full(static_cast<std::size_t>(width)), part(static_cast<std::size_t>(width));
    for (int r : {setup.box.y0 + 1, setup.box.y0 + setup.box.height / 2, setup.box.y0 + setup.box.height - 2}) {
      const double y = setup.centreY() - r;
      mapRow(setup.stack, y, -setup.centreX(), width - 1 - setup.centreX(), panoramaRow(setup.panorama), full.data());
      for (int first : {0, 1, 127, 128, 129, setup.box.x0, setup.box.x0 + 37, width - 2}) {
        for (int count : {1, 2, 50, 129, 300, setup.box.width}) {
          const int last = std::min(first + count - 1, width - 1);
          mapRow(setup.stack, y, first - setup.centreX(), last - setup.centreX(), panoramaRow(setup.panorama), part.data());
          for (int k = 0; first + k <= last; ++k) {
            ASSERT_EQ(part[k].x, full[first + k].x) << c.name << " row " << r << " from " << first << " column " << first + k;
            ASSERT_EQ(part[k].y, full[first + k].y) << c.name << " row " << r << " from " << first << " column " << first + k;
          }
        }
      }
    }
  }
}

// The drawn area reaches the outer edge of the pixels on the image's edges
// (a crop side inside the image cuts where it says), and a full turn of a
// lens whose columns are spread evenly over the yaw has no left or right side.
TEST(DrawnArea, ReachesTheImagesOuterEdgeAndWrapsAFullTurn) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int lens;  // projection code of the lens
    double fov;
    CropBox crop;
    SourceArea area;
  };
  const Case cases[] = {
      {"rectilinear, whole", 0, 60, {0, 99, 0, 49}, {-0.5, 99.5, -0.5, 49.5, false}},
      {"rectilinear, cropped inside", 0, 60, {10, 90, 5, 40}, {10, 90, 5, 40, false}},
      {"equirectangular full turn", 2, 360, {0, 99, 0, 49}, {-kNone, kNone, -0.5, 49.5, true}},
      {"cylindrical full turn, top cropped", 1, 360, {0, 99, 3, 49}, {-kNone, kNone, 3, 49.5, true}},
      {"cylindrical equal area full turn", 18, 360, {0, 99, 0, 49}, {-kNone, kNone, -0.5, 49.5, true}},
      {"equirectangular full turn, a side cropped", 2, 360, {0, 90, 0, 49}, {-0.5, 90, -0.5, 49.5, false}},
      {"equirectangular 359.9 degrees", 2, 359.9, {0, 99, 0, 49}, {-0.5, 99.5, -0.5, 49.5, false}},
      {"fisheye 360 degrees", 3, 360, {0, 99, 0, 49}, {-0.5, 99.5, -0.5, 49.5, false}},
      {"sinusoidal full turn", 7, 360, {0, 99, 0, 49}, {-0.5, 99.5, -0.5, 49.5, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageParams image;
    image.width = 100;
    image.height = 50;
    image.projection.code = c.lens;
    image.fov = c.fov;
    const SourceArea area = drawnArea(image, c.crop);
    EXPECT_EQ(area.left, c.area.left);
    EXPECT_EQ(area.right, c.area.right);
    EXPECT_EQ(area.top, c.area.top);
    EXPECT_EQ(area.bottom, c.area.bottom);
    EXPECT_EQ(area.wrap, c.area.wrap);
    EXPECT_EQ(wrapsAtSeam(image, c.crop), c.area.wrap);
  }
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

// The box of a cropped layer holds every panorama pixel whose mapped position
// lies in the image's drawn area (as the rows are mapped when remapping): the
// forward samples alone miss most of an image close to a projection's limit,
// where one source pixel spreads over many panorama pixels. Also when they
// find nothing at all, and with the crop box of a halved image.
TEST(BoundingBox, HoldsEveryPixelThatShowsTheImage) {
  const RowCase nearTheLimit[] = {
      {"rectilinear panorama of 179.9 degrees, image at its side", 0, 600, 400, 179.9, 0, 300, 225, 60, 80, 0, 0, 0, 0, 0},
      {"rectilinear panorama of 179.98 degrees, turned image", 0, 600, 400, 179.98, 0, 300, 225, 60, -75, 10, 30, 0, 0, 0},
      {"stereographic panorama of 358.3 degrees, image behind", 4, 600, 400, 358.3, 0, 300, 225, 60, 170, 0, 0, 0, 0, 0},
      {"image behind a rectilinear panorama", 0, 300, 200, 90, 0, 300, 225, 60, 180, 0, 0, 0, 0, 0},
  };
  std::vector<RowCase> cases(std::begin(kRowCases), std::end(kRowCases));
  cases.insert(cases.end(), std::begin(nearTheLimit), std::end(nearTheLimit));
  for (const RowCase& c : cases) {
    RowSetup setup(c);
    // The image as two halvings leave it: its plane a quarter of the whole
    // photograph's, which may end inside its last pixel, drawn up to the
    // outer edge of the photograph.
    ImageParams halved = setup.image;
    halved.pyramidLevel = 2;
    halved.fullWidth = setup.image.width;
    halved.fullHeight = setup.image.height;
    halved.width = halvedSize(setup.image.width, 2);
    halved.height = halvedSize(setup.image.height, 2);
    buildRadiusTables(halved);
    const CropBox crop = cropBoxOf(setup.image);
    TransformStack stack;
    buildInverseStack(stack, setup.panorama, halved, setup.context);
    const int W = setup.panorama.width, H = setup.panorama.height;
    const double sourceCentreX = planeWidth(halved) * 0.5 - 0.5, sourceCentreY = planeHeight(halved) * 0.5 - 0.5;
    const SourceArea area = drawnArea(halved, crop);
    EXPECT_EQ(area.right, setup.image.width / 4.0 - 0.5) << c.name;
    EXPECT_EQ(area.bottom, setup.image.height / 4.0 - 0.5) << c.name;
    // Every pixel of the panorama, as the remapper looks at it.
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    std::vector<Point> row(static_cast<std::size_t>(W));
    for (int y = 0; y < H; ++y) {
      mapRow(stack, setup.centreY() - y, -setup.centreX(), W - 1 - setup.centreX(), panoramaRow(setup.panorama), row.data());
      for (int x = 0; x < W; ++x) {
        const double sx = row[x].x + sourceCentreX, sy = sourceCentreY - row[x].y;
        if (!(sx >= area.left && sx < area.right && sy >= area.top && sy < area.bottom)) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    const bool seen = x1 >= 0;
    // Nothing found from the image's side: what reaches the panorama's edge is found there.
    const bool reachesEdge = seen && (x0 == 0 || y0 == 0 || x1 == W - 1 || y1 == H - 1);
    std::vector<OutputBox> starts = {panoramaBoundingBox(halved, setup.panorama, setup.context)};
    if (reachesEdge || !seen) starts.push_back(OutputBox{});
    for (const OutputBox& start : starts) {
      const OutputBox box = holdVisiblePart(start, stack, setup.panorama, halved, crop);
      if (!seen) {
        EXPECT_EQ(box.width * box.height, 0) << c.name;
        continue;
      }
      EXPECT_LE(box.x0, x0) << c.name;
      EXPECT_LE(box.y0, y0) << c.name;
      EXPECT_GE(box.x0 + box.width - 1, x1) << c.name;
      EXPECT_GE(box.y0 + box.height - 1, y1) << c.name;
      // Not much more than that: the forward box's margin.
      EXPECT_GE(box.x0, x0 - 3) << c.name;
      EXPECT_GE(box.y0, y0 - 3) << c.name;
      EXPECT_LE(box.x0 + box.width - 1, x1 + 3) << c.name;
      EXPECT_LE(box.y0 + box.height - 1, y1 + 3) << c.name;
    }
    freeTransformStack(stack);
  }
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

// A source of the given sample format whose pixels all differ, with the
// alphas the samplers must tell apart (just at and just above the pixel
// test's threshold, just below full, transparent, opaque), exactly as large
// as its pixels (no slack after the last row for a wide read to run into).
unsigned char* patternedSource(int width, int height, int bytes, int channels) {
  const std::size_t samples = static_cast<std::size_t>(width) * height * channels;
  auto* data = static_cast<unsigned char*>(allocAligned(samples * bytes));
  const double alphas8[] = {255, 255, 254, 0, 250, 251, 252, 255};
  const double alphas16[] = {65535, 65535, 60000, 60001, 65534, 64251, 0, 65535};
  const double alphasF[] = {255, 255, 250, 250.5, 0, 254.995, 254.99, 255};
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    const std::size_t pixel = i / channels;
    double v = (state >> 8) % 256;
    if (channels == 4 && i % 4 == 3 && pixel % 7 < 2)
      v = bytes == 1 ? alphas8[pixel % 8] : bytes == 2 ? alphas16[pixel % 8] : alphasF[pixel % 8];
    else if (channels == 4 && i % 4 == 3)
      v = bytes == 2 ? 65535 : 255;
    else if (bytes == 2)
      v = (state >> 8) % 65536;
    else if (bytes == 4)
      v += ((state >> 4) % 1000) / 1000.0;
    if (bytes == 1) data[i] = static_cast<std::uint8_t>(v);
    if (bytes == 2) {
      const auto s16 = static_cast<std::uint16_t>(v);
      std::memcpy(data + 2 * i, &s16, 2);
    }
    if (bytes == 4) {
      const auto f = static_cast<float>(v);
      std::memcpy(data + 4 * i, &f, 4);
    }
  }
  return data;
}

// Rows shared out among the threads of a batch: two images remapped at once
// by their own threads and three helpers reach their writers row by row in
// order, with the very rows each image gives when its thread works alone.
TEST(RowPool, RowsComeOutInOrderAndAsFromOneThread) {
  buildWeightTables(2);
  setFloatPath(1);
  struct Capture {
    std::vector<std::int32_t> order;
    std::vector<std::uint8_t> bytes;
  };
  static constexpr RowWriter capture = [](void* target, const void* pixels, const RowInfo& info) {
    auto* c = static_cast<Capture*>(target);
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    c->order.push_back(info.row);
    c->bytes.insert(c->bytes.end(), p, p + static_cast<std::size_t>(info.width) * 4 * info.bytesPerSample);
  };
  struct Image {
    Geometry g;
    TransformStack stack;
    OutputBox box;
    Capture captured;
    Image(double yaw, double pitch, double roll, int channels) : g(yaw, pitch, roll) {
      g.panorama.width = 2160;  // six pixels a degree: a few hundred rows in chunks
      g.panorama.height = 1080;
      g.image.channels = channels;
      g.image.bytesPerSample = 1;
      g.image.bytesPerPixel = channels;
    }
    // Ready to remap again (remapImageRows releases the pixels).
    void prepare() {
      g.image.pixels = patternedSource(g.image.width, g.image.height, 1, g.image.channels);
      buildInverseStack(stack, g.panorama, g.image, g.context);
      box = panoramaBoundingBox(g.image, g.panorama, g.context);
      captured = Capture{};
    }
    int remap(RowPool* pool) {
      RowTarget target{capture, &captured, 1, 0};
      return remapImageRows(stack, nullptr, g.panorama, box, g.image, 2, true, target, pool);
    }
  };
  Image images[2] = {Image(-30, 20, 15, 3), Image(60, -10, 0, 4)};
  std::vector<std::uint8_t> alone[2];
  for (int i = 0; i < 2; ++i) {
    images[i].prepare();
    ASSERT_EQ(images[i].remap(nullptr), 0);
    ASSERT_GT(images[i].box.height, 150);
    alone[i] = images[i].captured.bytes;
  }
  for (int round = 0; round < 10; ++round) {
    RowPool pool(5, 2);
    int results[2] = {-1, -1};
    for (Image& image : images) image.prepare();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&, i] {
        results[i] = images[i].remap(&pool);
        pool.imageDone();
        pool.help();
      });
    for (int k = 0; k < 3; ++k) threads.emplace_back([&] { pool.help(); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(results[i], 0);
      const Capture& c = images[i].captured;
      ASSERT_EQ(static_cast<int>(c.order.size()), images[i].box.height) << "image " << i << ", round " << round;
      for (int r = 0; r < images[i].box.height; ++r) ASSERT_EQ(c.order[static_cast<std::size_t>(r)], r);
      EXPECT_TRUE(c.bytes == alone[i]) << "image " << i << ", round " << round;
    }
  }
  for (Image& image : images) freeRadiusTables(image.g.image);
  setFloatPath(0);
}

// Images that share one target (the canvas) reach it in image order: every
// panorama row gets the rows of the batch's images in the order of the
// images, however the threads run; the rows themselves are unchanged.
TEST(RowPool, ASharedTargetGetsEachPanoramaRowInImageOrder) {
  buildWeightTables(2);
  setFloatPath(1);
  struct Shared {
    std::mutex mutex;
    std::vector<std::pair<int, int>> writes;  // image, panorama row
  };
  struct Writer {
    int image;
    Shared* shared;
  };
  static constexpr RowWriter record = [](void* target, const void*, const RowInfo& info) {
    auto* w = static_cast<Writer*>(target);
    std::lock_guard<std::mutex> lock(w->shared->mutex);
    w->shared->writes.emplace_back(w->image, info.y0 + info.row);
  };
  // Overlapping views at different heights.
  struct View {
    Geometry g;
    TransformStack stack;
    OutputBox box;
    View(double yaw, double pitch, double roll) : g(yaw, pitch, roll) {
      g.panorama.width = 2160;
      g.panorama.height = 1080;
      g.image.channels = 3;
      g.image.bytesPerSample = 1;
      g.image.bytesPerPixel = 3;
    }
  };
  std::vector<std::unique_ptr<View>> views;
  views.push_back(std::make_unique<View>(0, 0, 10));
  views.push_back(std::make_unique<View>(15, 8, 0));
  views.push_back(std::make_unique<View>(-10, -6, -20));
  for (int round = 0; round < 10; ++round) {
    Shared shared;
    std::vector<Writer> writers;
    for (std::size_t i = 0; i < views.size(); ++i) writers.push_back({static_cast<int>(i), &shared});
    const auto count = static_cast<std::int32_t>(views.size());
    RowPool pool(5, count, true);
    std::vector<std::thread> threads;
    for (std::int32_t i = 0; i < count; ++i) {
      View& v = *views[static_cast<std::size_t>(i)];
      v.g.image.pixels = patternedSource(v.g.image.width, v.g.image.height, 1, 3);
      buildInverseStack(v.stack, v.g.panorama, v.g.image, v.g.context);
      v.box = panoramaBoundingBox(v.g.image, v.g.panorama, v.g.context);
      threads.emplace_back([&, i] {
        View& mine = *views[static_cast<std::size_t>(i)];
        RowTarget target{record, &writers[static_cast<std::size_t>(i)], 1, 0};
        EXPECT_EQ(remapImageRows(mine.stack, nullptr, mine.g.panorama, mine.box, mine.g.image, 2, true, target, &pool, i),
                  0);
        pool.imageDone(i);
        pool.help();
      });
    }
    for (int k = 0; k < 2; ++k) threads.emplace_back([&] { pool.help(); });
    for (std::thread& thread : threads) thread.join();
    std::map<int, int> lastImageOfRow;
    std::size_t total = 0;
    for (const auto& [image, row] : shared.writes) {
      auto [it, added] = lastImageOfRow.emplace(row, image);
      if (!added) {
        ASSERT_GT(image, it->second) << "panorama row " << row << ", round " << round;
        it->second = image;
      }
      ++total;
    }
    std::size_t expected = 0;
    for (const auto& v : views) expected += static_cast<std::size_t>(v->box.height);
    EXPECT_EQ(total, expected);
  }
  for (auto& v : views) freeRadiusTables(v->g.image);
  setFloatPath(0);
}

// Rows are sampled and converted only between the first and the last column
// on the image; what reaches the writer is what converting the whole sampled
// row gives, for every change of sample size, also across the panorama's seam
// where a layer is mostly empty.
TEST(RemapRows, RowsReachTheTargetSampleSizeAsWholeRowsConvert) {
  struct Case {
    int sourceBytes;
    bool floatOut;
    int targetBytes;
  };
  const Case cases[] = {{1, false, 2}, {2, false, 1}, {1, true, 1}, {2, true, 2}, {4, false, 1}, {4, false, 2}};
  buildWeightTables(1);
  for (const Case& c : cases) {
    for (double yaw : {20.0, 178.0}) {
      setFloatPath(c.floatOut ? 1 : 0);
      const int sampled = c.floatOut || c.sourceBytes == 4 ? 4 : c.sourceBytes;
      std::vector<std::uint8_t> rows[2];
      for (int direct = 0; direct < 2; ++direct) {
        Geometry g(yaw, 10, 5);
        g.image.channels = 4;
        g.image.bytesPerSample = c.sourceBytes;
        g.image.bytesPerPixel = 4 * c.sourceBytes;
        g.image.pixels = patternedSource(g.image.width, g.image.height, c.sourceBytes, 4);
        TransformStack stack;
        buildInverseStack(stack, g.panorama, g.image, g.context);
        const OutputBox box = panoramaBoundingBox(g.image, g.panorama, g.context);
        Captured captured;
        RowTarget target{captureRow, &captured, direct ? c.targetBytes : sampled, 0};
        ASSERT_EQ(remapImageRows(stack, nullptr, g.panorama, box, g.image, 1, c.floatOut, target), 0);
        freeRadiusTables(g.image);
        if (yaw > 90) {
          EXPECT_EQ(box.width, g.panorama.width);  // across the seam
        }
        for (auto& row : captured.rows) {
          if (!direct) {
            const std::size_t samples = row.size() / static_cast<std::size_t>(sampled);
            row.resize(samples * static_cast<std::size_t>(std::max(sampled, c.targetBytes)));
            convertRemappedRow(row.data(), samples, sampled, c.targetBytes);
            row.resize(samples * static_cast<std::size_t>(c.targetBytes));
          }
          rows[direct].insert(rows[direct].end(), row.begin(), row.end());
        }
      }
      const std::string label = std::to_string(c.sourceBytes) + " bytes" + (c.floatOut ? " on the float path" : "") +
                                " to " + std::to_string(c.targetBytes) + ", yaw " + std::to_string(yaw);
      ASSERT_FALSE(rows[0].empty()) << label;
      EXPECT_NE(std::count(rows[0].begin(), rows[0].end(), 0), static_cast<long>(rows[0].size())) << label;
      EXPECT_TRUE(rows[0] == rows[1]) << label;
    }
  }
  setFloatPath(0);
}

// The row-prepared stack gives what the stack gives, column by column: the
// same positions (the rectilinear shortcut within a billionth of a pixel of
// them) and the same columns without a position, for panoramas it tabulates
// and for those it runs step by step, inside its columns and beyond them.
TEST(RowTransform, GivesTheStacksPositions) {
  const RowCase cases[] = {
      {"rectilinear, equirectangular", 2, 900, 450, 360, 0, 300, 200, 70, 40, 30, 10, 0, 0, 0},
      {"rectilinear with lens terms, cylindrical", 1, 900, 450, 300, 0, 300, 200, 80, -20, 10, -5, 0.01, -0.02, 0.01,
       5, -3, 2, 1},
      {"rectilinear with camera offset, Mercator", 5, 900, 450, 300, 0, 300, 200, 60, 10, -20, 3, 0, 0, 0, 0, 0, 0, 0,
       0, 0.1},
      {"rectilinear with camera rotation, equirectangular", 2, 900, 450, 360, 0, 300, 200, 60, 10, 5, 0, 0, 0, 0, 0, 0,
       0, 0, 8, 0},
      {"fisheye, Miller", 8, 900, 450, 300, 3, 300, 200, 150, 120, -40, 20, 0.02, -0.05, 0.03},
      {"equirectangular lens, cylindrical equal area (rows beyond it)", 18, 900, 450, 360, 2, 300, 200, 120, -60, 0, 0,
       0, 0, 0},
      {"stereographic lens, cylindrical equidistant", 22, 900, 450, 360, 4, 300, 200, 160, 170, 50, 0, 0, 0, 0},
      {"rectilinear, stereographic panorama (step by step)", 4, 900, 450, 200, 0, 300, 200, 70, 20, 20, 0, 0, 0, 0},
  };
  for (const RowCase& c : cases) {
    RowSetup setup(c);
    const int width = setup.panorama.width;
    // The table covers the panorama's middle half; the other columns run step by step.
    const RowTransform transform(setup.stack, -225.5, 451);
    EXPECT_EQ(transform.tabulated(), c.panoramaProjection != 4) << c.name;
    long mapped = 0, unmapped = 0;
    for (int r = 0; r < setup.panorama.height; r += 3) {
      const double y = setup.centreY() - r;
      const RowTransform::Row row = transform.row(y);
      for (int k = 0; k < width; ++k) {
        const double x = k - setup.centreX();
        Point expected, got;
        const bool expectedOk = runTransformStack(setup.stack, Point{x, y}, expected);
        ASSERT_EQ(transform.at(row, x, got), expectedOk) << c.name << " row " << r << " column " << k;
        if (!expectedOk) {
          ++unmapped;
          EXPECT_EQ(got.x, kNoPosition) << c.name;
          continue;
        }
        ++mapped;
        const double scale = std::max({1.0, std::fabs(expected.x), std::fabs(expected.y)});
        ASSERT_NEAR(got.x, expected.x, 1e-9 * scale) << c.name << " row " << r << " column " << k;
        ASSERT_NEAR(got.y, expected.y, 1e-9 * scale) << c.name << " row " << r << " column " << k;
      }
    }
    EXPECT_GT(mapped, 10000) << c.name;
    if (c.imageProjection == 0) {
      EXPECT_GT(unmapped, 1000) << c.name;  // directions behind the lens
    }
  }
}

// The row loops (and the halving) exist as an AVX2 build and a baseline
// build; for every interpolator, sample format and flavour both give the same
// bits, edges and transparent taps included.
TEST(RemapRows, AvxAndBaselineBuildsGiveTheSameBits) {
  if (!sampling::avx2Supported()) GTEST_SKIP() << "the processor has no AVX2";
  struct Format {
    int bytes, channels;
  };
  const Format formats[] = {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {4, 4}};
  for (int interpolator = 0; interpolator <= 9; ++interpolator) {
    buildWeightTables(interpolator);
    for (const Format& format : formats)
      for (bool floatOut : {false, true}) {
        std::vector<std::uint8_t> rows[2];
        for (int avx = 0; avx < 2; ++avx) {
          sampling::useAvx2(avx == 1);
          setFloatPath(floatOut ? 1 : 0);
          Geometry g(-12, 20, 25);  // turned: rows cross the source slantwise
          g.image.width = 61;       // odd sizes: pairs of taps end at the last sample
          g.image.height = 47;
          g.image.cropRight = 60;
          g.image.cropBottom = 46;
          freeRadiusTables(g.image);
          buildRadiusTables(g.image);
          g.image.pyramidLevel = interpolator % 4 == 1 ? 1 : 0;  // halving too
          g.image.channels = format.channels;
          g.image.bytesPerSample = format.bytes;
          g.image.bytesPerPixel = format.bytes * format.channels;
          g.image.pixels = patternedSource(g.image.width, g.image.height, format.bytes, format.channels);
          TransformStack stack;
          buildInverseStack(stack, g.panorama, g.image, g.context);
          OutputBox box = panoramaBoundingBox(g.image, g.panorama, g.context);
          Captured captured;
          const int rowBytes = floatOut || format.bytes == 4 ? 4 : format.bytes;
          RowTarget target{captureRow, &captured, rowBytes, 0};
          ASSERT_EQ(remapImageRows(stack, nullptr, g.panorama, box, g.image, interpolator, floatOut, target), 0);
          freeTransformStack(stack);
          freeRadiusTables(g.image);
          for (const auto& row : captured.rows) rows[avx].insert(rows[avx].end(), row.begin(), row.end());
        }
        const std::string label = "interpolator " + std::to_string(interpolator) + ", " +
                                  std::to_string(format.bytes) + " bytes x " + std::to_string(format.channels) +
                                  (floatOut ? ", float path" : "");
        ASSERT_FALSE(rows[0].empty()) << label;
        EXPECT_NE(std::count(rows[0].begin(), rows[0].end(), 0), static_cast<long>(rows[0].size())) << label;
        EXPECT_TRUE(rows[0] == rows[1]) << label;
      }
  }
  sampling::useAvx2(true);
  setFloatPath(0);
}

}  // namespace
}  // namespace corv::engine
