// The picture does not depend on its size, over a seeded random table: each
// case is one photograph drawn into a small panorama and into the same
// panorama three times larger, in process through the remapper's own steps
// (the plan of the image's halvings and box, then its rows), and every pixel
// of the small panorama shows the photograph where the matching 3 x 3 block
// of the large one is lit whole, and none where that block is dark. And a
// lit pixel shows the photograph where it looks: no part of the scene is
// drawn a second time where a projection folds.
//
// The table walks every output projection, every lens type, placements
// across the seam, near a pole, on the far side, at the edge of the view and
// in ordinary places, panoramas from 1 x 1 to 300 x 300 of 60 to 720
// degrees, lenses up to their widest view, and the source halving on and
// off. A few named cases stand beside it.
//
// A failure prints the table's seed, the case's number and the case as a
// script for corvweave. CORV_PICTURE_TABLE_SEED picks another seed,
// CORV_PICTURE_TABLE_CASES the number of cases, CORV_PICTURE_TABLE_CASE one
// case of the table alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/interpolators.h"
#include "engine/names.h"
#include "engine/pixelmapper.h"
#include "engine/projections.h"
#include "engine/records.h"
#include "engine/sampling.h"
#include "engine/transform.h"
#include "engine/userprojection.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {

// The output projections: every one the engine has, the Hybrid one with three
// sets of quarters.
struct OutputKind {
  int projection;
  int hybrid[4];
};
const OutputKind kOutputKinds[] = {
    {0, {}},  {1, {}},  {2, {}},  {3, {}},  {4, {}},  {5, {}},  {6, {}},  {7, {}},  {8, {}},  {9, {}},
    {10, {}}, {11, {}}, {12, {}}, {13, {}}, {14, {}}, {15, {}}, {16, {}}, {17, {}}, {18, {}}, {19, {}},
    {20, {}}, {21, {}}, {22, {}}, {23, {}}, {24, {}}, {25, {}}, {26, {7, 2, 7, 2}}, {26, {3, 2, 3, 2}},
    {26, {1, 2, 5, 2}}, {27, {}}, {28, {}}, {29, {}},
};

// Every lens type of an i line (f) whose projection the engine draws.
std::vector<int> lensTypes() {
  std::vector<int> types = {0, 1, 2, 3, 4, 10, 11, 12, 14};
  for (int f = 20; f < 20 + kProjectionCount; ++f)
    if (isDirectProjection(projectionForLensType(f))) types.push_back(f);
  return types;
}

struct Case {
  int outputKind = 0;
  int width = 1, height = 1;  // of the small panorama
  double fov = 360;           // of the panorama
  int lensType = 0;           // i line f
  int photoWidth = 64, photoHeight = 48;
  double lensFov = 60;
  double yaw = 0, pitch = 0, roll = 0;
  bool halving = true;
  bool cropped = true;
  bool floatPath = true;
  std::string place;  // how the placement was chosen
};

constexpr int kInterpolator = 0;  // bicubic, as the scripts say below

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The case as a script for corvweave.
std::string script(const Case& c, int scale) {
  const OutputKind& kind = kOutputKinds[c.outputKind];
  std::string p = "p w" + std::to_string(c.width * scale) + " h" + std::to_string(c.height * scale) + " f" +
                  std::to_string(kind.projection) + " v" + number(c.fov);
  if (kind.projection == kProjHybrid)
    p += " p\"" + std::to_string(kind.hybrid[0]) + " " + std::to_string(kind.hybrid[1]) + " " +
         std::to_string(kind.hybrid[2]) + " " + std::to_string(kind.hybrid[3]) + "\"";
  p += c.cropped ? " n\"TIFF_m r:CROP\"" : " n\"TIFF_m\"";
  return p + "\nm i" + std::to_string(kInterpolator) + " d" + (c.halving ? "1" : "0") + "\ni w" +
         std::to_string(c.photoWidth) + " h" + std::to_string(c.photoHeight) + " f" + std::to_string(c.lensType) +
         " v" + number(c.lensFov) + " y" + number(c.yaw) + " p" + number(c.pitch) + " r" + number(c.roll) +
         " n\"photo.tif\"\n";
}

ProjectionParams outputParams(const OutputKind& kind) {
  ProjectionParams params;
  params.code = kind.projection;
  if (kind.projection == kProjHybrid) std::copy(kind.hybrid, kind.hybrid + 4, params.hybrid);
  return params;
}

ProjectionContext contextFor(const OutputKind& kind) {
  UserProjection identity;
  setIdentityUserProjection(identity);
  return makeProjectionContext(outputParams(kind), identity);
}

// The widest field of view (up to 720 degrees) a projection scales.
double widestView(const ProjectionContext& context, int projection) {
  if (scalesFieldOfView(context, 720.0, projection)) return 720.0;
  double edge = 0.0;
  bool reached = false;
  if (!fieldOfViewEdge(context, 720.0, projection, edge, reached)) return 0.0;
  // Inside the edge by a hundredth when the edge itself is not reached.
  while (edge > 0.0 && !scalesFieldOfView(context, edge, projection)) edge -= 0.01;
  return edge;
}

struct Table {
  std::vector<double> outputWidest;               // by output kind
  std::vector<std::vector<double>> lensWidest;    // by output kind, by lens type index
  std::vector<int> lenses;
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.lenses = lensTypes();
    for (const OutputKind& kind : kOutputKinds) {
      const ProjectionContext context = contextFor(kind);
      t.outputWidest.push_back(kind.projection == kProjHybrid
                                   ? 360.0
                                   : widestView(context, kind.projection));
      std::vector<double> widest;
      for (int lens : t.lenses) widest.push_back(widestView(context, projectionForLensType(lens)));
      t.lensWidest.push_back(widest);
    }
    return t;
  }();
  return t;
}

double rounded(double v) { return std::round(v * 100.0) / 100.0; }

// Case k of the table of a seed: its own generator, so one case replays alone.
Case randomCase(std::uint64_t seed, int k) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(k));
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  const Table& t = table();
  Case c;
  const int kinds = static_cast<int>(std::size(kOutputKinds));
  c.outputKind = k % kinds;  // every output projection as often as the others
  const OutputKind& kind = kOutputKinds[c.outputKind];
  const ProjectionContext context = contextFor(kind);
  const int lens = (k / kinds + pick(1000) * 7) % static_cast<int>(t.lenses.size());
  c.lensType = t.lenses[static_cast<std::size_t>(lens)];

  // The panorama: 60 to 720 degrees where the projection shows that much.
  const double widest = t.outputWidest[static_cast<std::size_t>(c.outputKind)];
  c.fov = rounded(std::min(widest, uniform(60.0, 720.0)));
  if (pick(4) == 0) c.fov = std::min(widest, 360.0);
  while (c.fov > 1.0 && !scalesFieldOfView(context, c.fov, kind.projection)) c.fov = rounded(c.fov - 0.01);
  // Sizes from 1 up to 300, small ones often.
  const auto size = [&] {
    const int choice = pick(3);
    if (choice == 0) return 1 + pick(12);
    if (choice == 1) return 1 + pick(100);
    return 1 + pick(300);
  };
  c.width = size();
  c.height = pick(3) == 0 ? size() : std::max(1, c.width / 2 + pick(3) - 1);
  // The projections inverted by a search cost tens of forward projections a
  // pixel: their panoramas stay smaller, so the table runs in seconds.
  if (kind.projection == kProjSqueezedRectilinear || kind.projection == kProjRectiCylHybrid) {
    c.width = 1 + (c.width - 1) % 120;
    c.height = 1 + (c.height - 1) % 120;
  }

  // The photograph: odd and even sizes, halved an odd number of rows at some level.
  const int photoSizes[][2] = {{400, 300}, {375, 250}, {301, 199}, {512, 384}, {600, 400}, {123, 77}, {64, 48}};
  const int s = pick(static_cast<int>(std::size(photoSizes)) + 1);
  if (s < static_cast<int>(std::size(photoSizes))) {
    c.photoWidth = photoSizes[s][0];
    c.photoHeight = photoSizes[s][1];
  } else {
    c.photoWidth = 8 + pick(600);
    c.photoHeight = 8 + pick(600);
  }
  // Up to its widest view, close to it often.
  const double lensWidest = t.lensWidest[static_cast<std::size_t>(c.outputKind)][static_cast<std::size_t>(lens)];
  const double most = std::min(lensWidest, 360.0);
  c.lensFov = pick(3) == 0 ? rounded(most - uniform(0.0, 3.0)) : rounded(uniform(10.0, most));
  const int lensProjection = projectionForLensType(c.lensType);
  while (c.lensFov > 1.0 && !scalesFieldOfView(context, c.lensFov, lensProjection)) c.lensFov = rounded(c.lensFov - 0.01);

  const double half = std::min(c.fov, 360.0) * 0.5;
  switch (pick(5)) {
    case 0:
      c.place = "seam";
      c.yaw = (pick(2) ? 180.0 : -180.0) + uniform(-8.0, 8.0);
      c.pitch = uniform(-40.0, 40.0);
      break;
    case 1:
      c.place = "pole";
      c.yaw = uniform(-180.0, 180.0);
      c.pitch = (pick(2) ? 1.0 : -1.0) * uniform(65.0, 90.0);
      break;
    case 2:
      c.place = "far side";
      c.yaw = (pick(2) ? 1.0 : -1.0) * uniform(100.0, 180.0);
      c.pitch = uniform(-60.0, 60.0);
      break;
    case 3:
      c.place = "edge of view";
      c.yaw = (pick(2) ? 1.0 : -1.0) * (half + uniform(-15.0, 10.0));
      c.pitch = uniform(-30.0, 30.0);
      break;
    default:
      c.place = "ordinary";
      c.yaw = uniform(-90.0, 90.0);
      c.pitch = uniform(-45.0, 45.0);
      break;
  }
  if (c.yaw > 180.0) c.yaw -= 360.0;
  if (c.yaw < -180.0) c.yaw += 360.0;
  c.yaw = rounded(c.yaw);
  c.pitch = rounded(c.pitch);
  c.roll = rounded(uniform(-180.0, 180.0));
  c.halving = pick(2) == 0;
  c.cropped = pick(4) != 0;
  c.floatPath = pick(2) == 0;
  return c;
}

// Which pixels of a panorama show the photograph (alpha above 0).
struct Lit {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  bool at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] != 0; }
};

void captureRow(void* target, const void* row, const RowInfo& info) {
  Lit& lit = *static_cast<Lit*>(target);
  const auto* samples = static_cast<const unsigned char*>(row);
  const int y = info.y0 + info.row;
  for (int j = 0; j < info.width; ++j) {
    const unsigned char* alpha = samples + (static_cast<std::size_t>(j) * 4 + 3) * info.bytesPerSample;
    bool shown = false;
    for (int b = 0; b < info.bytesPerSample; ++b) shown |= alpha[b] != 0;
    if (shown) lit.pixels[static_cast<std::size_t>(y) * lit.width + info.x0 + j] = 1;
  }
}

// The script of the case at scale 1 or 3.
Project projectFor(const Case& c, int scale) {
  Project project;
  setDefaultProject(project);
  OutputSpec& output = project.output;
  output.width = c.width * scale;
  output.height = c.height * scale;
  output.fov = c.fov;
  output.projection = outputParams(kOutputKinds[c.outputKind]);
  output.interpolator = kInterpolator;
  output.halving = c.halving ? 1 : 0;
  output.cropped = c.cropped ? 1 : 0;
  output.bytesPerSample = 1;
  setIdentityUserProjection(project.userProjection);
  return project;
}

// The photograph's record as reading its header leaves it: RGB, 8 bits, the
// crop box the whole photograph.
ImageParams photoFor(const Case& c) {
  ImageParams image;
  setDefaultImageParams(image);
  image.width = c.photoWidth;
  image.height = c.photoHeight;
  image.channels = 3;
  image.bytesPerSample = 1;
  image.bytesPerPixel = 3;
  image.fov = c.lensFov;
  image.projection.code = projectionForLensType(c.lensType);
  image.yaw = c.yaw;
  image.pitch = c.pitch;
  image.roll = c.roll;
  image.cropLeft = 0;
  image.cropRight = image.width - 1;
  image.cropTop = 0;
  image.cropBottom = image.height - 1;
  return image;
}

// Draws the case at scale 1 or 3 as the remapper draws an image.
Lit render(const Case& c, int scale) {
  const Project project = projectFor(c, scale);
  const OutputSpec& output = project.output;
  const ProjectionContext context = makeProjectionContext(output.projection, project.userProjection);
  ImageParams image = photoFor(c);

  Lit lit;
  lit.width = output.width;
  lit.height = output.height;
  lit.pixels.assign(static_cast<std::size_t>(lit.width) * lit.height, 0);

  ImageParams panorama;
  buildPanoramaRecord(project, panorama);
  TransformStack stack;
  const OutputBox box = planImage(output, panorama, image, context, stack);
  if (box.width > 0 && box.height > 0) {
    // The pixels, as reading the photograph gives them: a pattern, opaque.
    image.width = c.photoWidth;
    image.height = c.photoHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    auto* pixels = static_cast<unsigned char*>(allocAligned(rowBytes * image.height));
    for (std::size_t i = 0; i < rowBytes; ++i) pixels[i] = static_cast<unsigned char>(40 + (i * 7) % 200);
    for (int y = 1; y < image.height; ++y) std::memcpy(pixels + y * rowBytes, pixels, rowBytes);
    image.pixels = pixels;
    RowTarget target;
    target.writer = captureRow;
    target.target = &lit;
    target.bytesPerSample = 1;
    remapImageRows(stack, nullptr, panorama, box, image, kInterpolator, c.floatPath, target);
  }
  freeTransformStack(stack);
  freeRadiusTables(image);
  return lit;
}

struct Verdict {
  long missing = 0, extra = 0;
  long stray = 0;     // lit where the photograph does not look (strayPixels)
  std::string where;  // the first few pixels
};

Verdict compare(const Lit& small, const Lit& large) {
  Verdict v;
  for (int Y = 0; Y < small.height; ++Y)
    for (int X = 0; X < small.width; ++X) {
      int lit = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) lit += large.at(3 * X + dx, 3 * Y + dy) ? 1 : 0;
      const bool shown = small.at(X, Y);
      const bool wrong = (lit == 9 && !shown) || (lit == 0 && shown);
      if (!wrong) continue;
      (lit == 9 ? v.missing : v.extra) += 1;
      if (v.missing + v.extra <= 4)
        v.where += " (" + std::to_string(X) + ", " + std::to_string(Y) + ")" + (lit == 9 ? " empty" : " lit");
    }
  return v;
}

// A lit pixel shows the photograph where it looks: the photograph's point
// under it (exactly, at full size) looks back along the pixel's direction. A
// projection that folds would draw part of the scene a second time, mirrored,
// under directions it does not look along. Directions are read through the
// engine's own stacks into a sphere whose plane is yaw and pitch in degrees.
constexpr double kStrayLooks = 2500.0;  // pixels looked at, about

long strayPixels(const Case& c, const Lit& lit, std::string& where) {
  const Project project = projectFor(c, 1);
  const ProjectionContext context = makeProjectionContext(project.output.projection, project.userProjection);
  ImageParams panorama;
  buildPanoramaRecord(project, panorama);
  const ImageParams sphere = directionSphere();
  ImageParams image = photoFor(c);
  buildRadiusTables(image);
  TransformStack toPhoto, toSphere, back;
  buildInverseStack(toPhoto, panorama, image, context);
  buildInverseStack(toSphere, panorama, sphere, context);
  buildForwardStack(back, image, sphere, context);
  const auto unit = [](const Point& degrees) {
    const double l = degrees.x * kDegToRad, f = degrees.y * kDegToRad;
    return std::array<double, 3>{std::cos(f) * std::cos(l), std::cos(f) * std::sin(l), std::sin(f)};
  };
  // A part drawn twice is no thinner than a few pixels: on a large panorama
  // every few rows and columns are looked at.
  const long shown = std::count(lit.pixels.begin(), lit.pixels.end(), 1);
  const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(shown) / kStrayLooks)));
  long stray = 0;
  for (int Y = 0; Y < lit.height; Y += step)
    for (int X = 0; X < lit.width; X += step) {
      if (!lit.at(X, Y)) continue;
      const Point at{X - (lit.width * 0.5 - 0.5), (lit.height * 0.5 - 0.5) - Y};
      Point direction, photo, seen;
      if (!runTransformStack(toSphere, at, direction)) continue;
      // A position must exist (it was drawn); its direction must be the pixel's.
      bool wrong = !runTransformStack(toPhoto, at, photo) || !runTransformStack(back, photo, seen);
      if (!wrong) {
        const auto a = unit(direction), b = unit(seen);
        const double apart = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
        wrong = apart > 0.01;  // radians: a mirrored part lies far off, beyond any rounding
      }
      if (!wrong) continue;
      if (stray++ < 4) where += " (" + std::to_string(X) + ", " + std::to_string(Y) + ") stray";
    }
  freeTransformStack(toPhoto);
  freeTransformStack(toSphere);
  freeTransformStack(back);
  freeRadiusTables(image);
  return stray;
}

// stdout muted while the remapper prints its progress, restored after.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      std::fclose(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

int environmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

struct Failure {
  int index;
  Case c;
  Verdict verdict;
};

// Runs the cases on a few threads; the failures in case order.
std::vector<Failure> runCases(const std::vector<Case>& cases) {
  buildWeightTables(kInterpolator);
  sampling::prepareConversions();
  std::vector<Failure> failures;
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  {
    QuietStdout quiet;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < cases.size();) {
          const Lit small = render(cases[i], 1);
          Verdict v = compare(small, render(cases[i], 3));
          v.stray = strayPixels(cases[i], small, v.where);
          if (v.missing + v.extra + v.stray == 0) continue;
          std::lock_guard<std::mutex> lock(mutex);
          failures.push_back({static_cast<int>(i), cases[i], v});
        }
      });
    for (std::thread& worker : workers) worker.join();
  }
  std::sort(failures.begin(), failures.end(), [](const Failure& a, const Failure& b) { return a.index < b.index; });
  return failures;
}

std::string describe(const Failure& f) {
  return "case " + std::to_string(f.index) + " (" + f.c.place + "): " + std::to_string(f.verdict.missing) +
         " pixels empty whose block is lit 3x larger, " + std::to_string(f.verdict.extra) +
         " lit whose block is dark, " + std::to_string(f.verdict.stray) +
         " lit where the photograph does not look; first:" + f.verdict.where + "\n" +
         (f.c.floatPath ? "corvweave" : "corvweave -c") + " -o small with the script\n" + script(f.c, 1);
}

TEST(PictureTable, ASmallPanoramaLightsWhatOneThreeTimesLargerLightsOverARandomTable) {
  const std::uint64_t seed = static_cast<std::uint64_t>(environmentNumber("CORV_PICTURE_TABLE_SEED", 96));
  const int count = environmentNumber("CORV_PICTURE_TABLE_CASES", 3000);
  const int only = environmentNumber("CORV_PICTURE_TABLE_CASE", -1);
  std::vector<Case> cases;
  for (int k = 0; k < count; ++k)
    if (only < 0 || k == only) cases.push_back(randomCase(seed, k));
  std::vector<Failure> failures = runCases(cases);
  // The indices of the table, not of the list run.
  if (only >= 0)
    for (Failure& f : failures) f.index = only;
  std::string report;
  for (std::size_t i = 0; i < failures.size() && i < 12; ++i) report += describe(failures[i]) + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases.size() << " cases fail with seed " << seed
                                << " (CORV_PICTURE_TABLE_SEED=" << seed
                                << ", CORV_PICTURE_TABLE_CASE=n replays case n):\n"
                                << report;
}

// Cases met by hand or found by the table, each the smallest sign of a fault
// it once showed. Sizes are those of the small panorama and the photograph.
struct NamedCase {
  const char* what;
  int width, height, projection;
  double fov;
  int hybrid[4];
  int photoWidth, photoHeight, lensType;
  double lensFov, yaw, pitch, roll;
  bool halving, floatPath;
};
const NamedCase kNamedCases[] = {
    {"300 rows halved three times, 150, 75, 37: the last halving odd", 79, 74, 8, 360, {}, 400, 300, 40, 200, 162,
     0, 5, true, true},
    {"the same photograph halved into a cylinder of two turns", 150, 300, 1, 720, {}, 400, 300, 22, 170, 162, 0, 5,
     true, true},
    {"squeezed rectilinear lens 0.18 degrees inside its widest view", 600, 300, 2, 360, {}, 400, 300, 34, 146, 30, 20,
     10, true, true},
    {"squeezed rectilinear lens near its widest view, low on the far side", 600, 300, 2, 360, {}, 400, 300, 34, 146,
     -100, -70, 30, true, false},
    {"squeezed rectilinear lens: the scene behind it is not drawn again", 34, 17, 2, 690.59, {}, 512, 384, 34, 48.28,
     -86.76, 27.69, -19.79, false, false},
    {"a panorama of nearly two turns shows the photograph a turn further", 15, 75, 22, 690.09, {}, 400, 300, 43, 98.14,
     61.13, -10.41, 85.27, true, false},
    {"the same, a Mercator lens on the far side", 11, 6, 12, 668.12, {}, 357, 510, 25, 60.81, 115.13, 20.25, 80.12,
     true, false},
    {"wrapped rectilinear lens: the scene behind it is not drawn again", 50, 26, 26, 360, {7, 2, 7, 2}, 400, 300, 47,
     66.84, 27.97, 41.68, -45.54, true, true},
    {"a row that swings back onto the photograph past its span's middle", 299, 149, 4, 358.37, {}, 64, 48, 27, 225.79,
     -42.52, 13.13, -131.93, true, false},
    {"a sliver leaving the part seen diagonally", 10, 6, 29, 179.99, {}, 64, 48, 43, 12.84, -84.8, -26.26, -111.08,
     true, true},
    {"transverse Mercator lens near its widest view across the seam", 10, 5, 10, 180, {}, 64, 48, 12, 177.18, 172.23,
     11.36, 115.63, true, false},
};

TEST(PictureTable, NamedCases) {
  std::vector<Case> cases;
  for (const NamedCase& n : kNamedCases) {
    Case c;
    c.outputKind = -1;
    for (std::size_t k = 0; k < std::size(kOutputKinds); ++k)
      if (kOutputKinds[k].projection == n.projection &&
          (n.projection != kProjHybrid || std::equal(n.hybrid, n.hybrid + 4, kOutputKinds[k].hybrid)))
        c.outputKind = static_cast<int>(k);
    ASSERT_GE(c.outputKind, 0) << n.what;
    c.width = n.width;
    c.height = n.height;
    c.fov = n.fov;
    c.photoWidth = n.photoWidth;
    c.photoHeight = n.photoHeight;
    c.lensType = n.lensType;
    c.lensFov = n.lensFov;
    c.yaw = n.yaw;
    c.pitch = n.pitch;
    c.roll = n.roll;
    c.halving = n.halving;
    c.floatPath = n.floatPath;
    c.place = n.what;
    cases.push_back(c);
  }
  const std::vector<Failure> failures = runCases(cases);
  std::string report;
  for (const Failure& f : failures) report += describe(f) + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

// A squeezed rectilinear panorama close to its widest view, all of whose
// pixels look at a photograph of the whole sphere: each one that has a
// direction shows it (the inverse of the projection is found by a search,
// which once gave up near the widest yaw).
TEST(PictureTable, ASqueezedRectilinearPanoramaNearItsWidestViewShowsEveryDirection) {
  Case c;
  c.outputKind = 14;
  ASSERT_EQ(kOutputKinds[c.outputKind].projection, kProjSqueezedRectilinear);
  c.width = c.height = 600;
  c.fov = 146.17;
  c.lensType = 4;  // equirectangular
  c.lensFov = 360;
  c.photoWidth = 360;
  c.photoHeight = 180;
  c.cropped = false;
  buildWeightTables(kInterpolator);
  sampling::prepareConversions();
  Lit lit;
  {
    QuietStdout quiet;
    lit = render(c, 1);
  }
  const ProjectionContext context = contextFor(kOutputKinds[c.outputKind]);
  const double scale = projectionScale(context, c.width, c.fov, kProjSqueezedRectilinear);
  long directions = 0, dark = 0;
  std::string first;
  for (int Y = 0; Y < c.height; ++Y)
    for (int X = 0; X < c.width; ++X) {
      double yaw = 0, pitch = 0;
      if (projectInverse(context, yaw, pitch, X - (c.width * 0.5 - 0.5), (c.height * 0.5 - 0.5) - Y, scale,
                         kProjSqueezedRectilinear) != kProjectionOk)
        continue;
      ++directions;
      if (lit.at(X, Y)) continue;
      if (dark++ == 0) first = "(" + std::to_string(X) + ", " + std::to_string(Y) + ")";
    }
  EXPECT_EQ(directions, static_cast<long>(c.width) * c.height);
  EXPECT_EQ(dark, 0) << "first at " << first;
}

}  // namespace
}  // namespace corv::engine
