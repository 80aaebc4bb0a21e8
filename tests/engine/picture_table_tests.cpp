// The picture does not depend on its size, over a seeded random table: each
// case is one photograph drawn into a small panorama and into the same
// panorama three times larger, in process through the remapper's own steps
// (the plan of the image's halvings and box, then its rows), and every pixel
// of the small panorama shows the photograph where the matching 3 x 3 block
// of the large one is lit whole, and none where that block is dark.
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

// The case as a script for corvweave (run with -c when the float path is off).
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
         " n\"photo.tif\"\n" + (c.floatPath ? "" : "(corvweave -c)\n");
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

// Draws the case at scale 1 or 3 as the remapper draws an image.
Lit render(const Case& c, int scale) {
  const OutputKind& kind = kOutputKinds[c.outputKind];
  Project project;
  setDefaultProject(project);
  OutputSpec& output = project.output;
  output.width = c.width * scale;
  output.height = c.height * scale;
  output.fov = c.fov;
  output.projection = outputParams(kind);
  output.interpolator = kInterpolator;
  output.halving = c.halving ? 1 : 0;
  output.cropped = c.cropped ? 1 : 0;
  output.bytesPerSample = 1;
  setIdentityUserProjection(project.userProjection);
  const ProjectionContext context = makeProjectionContext(output.projection, project.userProjection);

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
  // The crop box as reading the header leaves it: the whole photograph.
  image.cropLeft = 0;
  image.cropRight = image.width - 1;
  image.cropTop = 0;
  image.cropBottom = image.height - 1;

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
    const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
    auto* pixels = static_cast<unsigned char*>(allocAligned(bytes));
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<unsigned char>(40 + (i * 7) % 200);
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
          const Verdict v = compare(render(cases[i], 1), render(cases[i], 3));
          if (v.missing + v.extra == 0) continue;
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
         " lit whose block is dark; first:" + f.verdict.where + "\n" + script(f.c, 1);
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

// Cases met by hand: halvings that leave an odd number of rows, and the
// squeezed rectilinear lens close to its widest view.
TEST(PictureTable, NamedCases) {
  const auto kindOf = [](int projection) {
    for (std::size_t k = 0; k < std::size(kOutputKinds); ++k)
      if (kOutputKinds[k].projection == projection) return static_cast<int>(k);
    return 0;
  };
  const auto named = [&](int w, int h, int projection, double fov, int pw, int ph, int lens, double lensFov,
                         double yaw, double pitch, double roll) {
    Case c;
    c.outputKind = kindOf(projection);
    c.width = w;
    c.height = h;
    c.fov = fov;
    c.photoWidth = pw;
    c.photoHeight = ph;
    c.lensType = lens;
    c.lensFov = lensFov;
    c.yaw = yaw;
    c.pitch = pitch;
    c.roll = roll;
    c.place = "named";
    return c;
  };
  const std::vector<Case> cases = {
      // 300 rows halved three times: 150, 75, 37 (an odd halving).
      named(79, 74, 8, 360, 400, 300, 40, 200, 162, 0, 5),
      named(150, 300, 1, 720, 400, 300, 22, 170, 162, 0, 5),
      // Squeezed rectilinear lens 0.18 degrees inside its widest view.
      named(600, 300, 2, 360, 400, 300, 34, 146, 30, 20, 10),
      named(600, 300, 2, 360, 400, 300, 34, 146, -100, -70, 30),
  };
  std::vector<Case> withoutFloat = cases;
  for (Case& c : withoutFloat) c.floatPath = false;
  std::vector<Case> all = cases;
  all.insert(all.end(), withoutFloat.begin(), withoutFloat.end());
  const std::vector<Failure> failures = runCases(all);
  std::string report;
  for (const Failure& f : failures) report += describe(f) + "\n";
  EXPECT_TRUE(failures.empty()) << report;
}

}  // namespace
}  // namespace corv::engine
