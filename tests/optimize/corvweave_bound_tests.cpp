// The optimizer's field-of-view bound, end to end: a table of lens kinds with
// the range the stitcher draws for each, photographs whose true field of view
// lies inside that range, at its widest or beyond it, under every strategy,
// with the lens of each photograph free or linked to another one. Control
// points come from a known truth (seeded). A fit the optimizer writes back is
// stitched by corvweave, which must take it; a fit held at the bound fails,
// names the photograph whose lens holds it and leaves the script as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/names.h"
#include "engine/projections.h"
#include "engine/records.h"
#include "engine/transform.h"
#include "tests/optimize/synthetic_problem.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace {
using namespace corv::test;
using namespace corv::engine;
using corv::synthetic::Random;
using corv::synthetic::number;
using corv::synthetic::View;

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr int kWidth = 1600, kHeight = 1200;  // every photograph

// How a photograph that needs more than its lens kind can show is made.
enum class Beyond {
  kNone,       // the kind has no bound, or none a photograph can need (every direction is in reach)
  kScale,      // the kind reaches every direction; past its widest the scale would have to shrink further
  kDirection,  // the kind shows less than a half turn about its axis: points from back-to-back views
};

struct LensKind {
  int type;       // the i line's f
  double widest;  // the widest field of view the stitcher draws, as written back
  Beyond beyond;
  // Beyond by scale: the least factor by which the points' scale is smaller
  // than at the widest.
  double shrink = 0;
};

// Every lens kind with a bound, and two without.
const LensKind kLensKinds[] = {
    {0, 179.99, Beyond::kDirection},   // rectilinear
    {1, kUnbounded, Beyond::kNone},    // cylindrical
    {3, 360.0, Beyond::kScale, 1.1},   // full-frame fisheye
    {4, kUnbounded, Beyond::kNone},    // equirectangular
    {10, 358.37, Beyond::kScale, 1.3},  // stereographic
    {12, 179.99, Beyond::kDirection},  // transverse Mercator
    {29, 179.99, Beyond::kDirection},  // Lambert azimuthal equal area
    {30, 180.0, Beyond::kDirection},   // orthographic
    {31, 179.99, Beyond::kDirection},  // Cassini
    {33, 359.99, Beyond::kNone},       // recti perspective
    {34, 146.18, Beyond::kDirection},  // squeezed rectilinear
    {35, 179.99, Beyond::kDirection},  // compressed rectilinear
    {36, 179.99, Beyond::kDirection},  // transverse Mercator rectilinear
    {47, 179.99, Beyond::kDirection},  // rectilinear wrapped
    {49, 179.99, Beyond::kDirection},  // rectilindrical
};

// The widest field of view the stitcher draws for a lens type (an i line's f).
double widestOf(int lensType) {
  for (const LensKind& kind : kLensKinds)
    if (kind.type == lensType) return kind.widest;
  return kUnbounded;
}

struct Pose {
  double yaw = 0, pitch = 0, roll = 0;
};

// One photograph: what the script says and how its points were made.
struct Shot {
  int lensType = 0;      // the script's
  double startFov = 60;  // the script's v (when not linked)
  int linkedTo = -1;     // v=n
  bool freeFov = true;   // v in the v line
  bool freePose = false; // y, p, r in the v line
  Pose pose;             // true
  Pose start;            // the script's
  // The truth: lens kind, field of view and width of the picture the points
  // lie in (centred in the photograph).
  int truthType = 0;
  double truthFov = 60;
  double truthWidth = kWidth;
  double rowBand = 0;  // >0: points only this many pixels above and below the centre row
};

struct Row {
  std::string name;
  std::vector<Shot> shots;
  std::string xLine;
  int pointsPerPair = 40;
  std::uint64_t seed = 1;
  // Expected: written (and stitched), or refused naming `heldImage` at `bound`.
  bool written = true;
  int heldImage = 0;
  int heldThrough = -1;     // the image whose field of view heldImage takes through its link
  double writtenFov = 0;    // >0: image 0 is written with this field of view (to a hundredth)
  double bound = 0;
  std::vector<std::pair<int, int>> pairs;  // empty: every pair
};

ImageParams imageOf(int lensType, double fov, double width, double height, const Pose& pose) {
  ImageParams image;
  image.width = static_cast<int>(std::lround(width));
  image.height = static_cast<int>(std::lround(height));
  image.fov = fov;
  image.yaw = pose.yaw;
  image.pitch = pose.pitch;
  image.roll = pose.roll;
  image.projection.code = projectionForLensType(lensType);
  image.lensType = lensType;
  return image;
}

// The control points of a row: pixels of one photograph taken to a direction
// and into the other through the true lenses; a point is kept only when both
// ends are inside the photographs and the way back gives the same direction.
std::vector<ControlPoint> makePoints(const Row& row) {
  const ProjectionContext context = makeDefaultProjectionContext();
  const ImageParams panorama = corv::synthetic::spherePanorama();
  const double scale = projectionScale(context, panorama.width, panorama.fov, kProjEquirectangular);
  const std::size_t count = row.shots.size();
  std::vector<ImageParams> truths;
  for (const Shot& s : row.shots) {
    const double height = s.truthWidth * kHeight / kWidth;
    truths.push_back(imageOf(s.truthType, s.truthFov, s.truthWidth, height, s.pose));
  }
  std::vector<TransformStack> forward(count), inverse(count);
  for (std::size_t i = 0; i < count; ++i) {
    buildForwardStack(forward[i], truths[i], panorama, context);
    buildInverseStack(inverse[i], panorama, truths[i], context);
  }
  const auto direction = [&](std::size_t i, Point centred, double& yaw, double& pitch) {
    Point pano;
    return runTransformStack(forward[i], centred, pano) &&
           projectInverse(context, yaw, pitch, pano.x, pano.y, scale, kProjEquirectangular) == kProjectionOk;
  };
  const auto inside = [](Point centred) {
    return std::fabs(centred.x) <= kWidth * 0.5 - 2.0 && std::fabs(centred.y) <= kHeight * 0.5 - 2.0;
  };
  std::vector<std::pair<int, int>> pairs = row.pairs;
  if (pairs.empty())
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = i + 1; j < count; ++j) pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));

  Random random(row.seed);
  std::vector<ControlPoint> points;
  for (const auto& [i, j] : pairs) {
    const Shot& from = row.shots[static_cast<std::size_t>(i)];
    const int wanted = row.pointsPerPair;
    int placed = 0;
    for (int tries = 0; placed < wanted && tries < wanted * 4000; ++tries) {
      const double halfWidth = from.truthWidth * 0.5 - 2.0;
      const double halfHeight = from.rowBand > 0 ? from.rowBand : from.truthWidth * kHeight / kWidth * 0.5 - 2.0;
      const Point a{(random.uniform() * 2.0 - 1.0) * halfWidth, (random.uniform() * 2.0 - 1.0) * halfHeight};
      double yaw = 0, pitch = 0;
      if (!inside(a) || !direction(static_cast<std::size_t>(i), a, yaw, pitch)) continue;
      Point pano, b;
      if (projectForward(context, yaw, pitch, pano.x, pano.y, scale, kProjEquirectangular) != kProjectionOk) continue;
      if (!runTransformStack(inverse[static_cast<std::size_t>(j)], pano, b) || !inside(b)) continue;
      double backYaw = 0, backPitch = 0;
      if (!direction(static_cast<std::size_t>(j), b, backYaw, backPitch)) continue;
      const View one{yaw, pitch, 0}, two{backYaw, backPitch, 0};
      if (corv::synthetic::axisAngle(one, two) > 1e-6) continue;
      ControlPoint point;
      point.n = i;
      point.N = j;
      point.x = a.x + kWidth * 0.5 - 0.5;
      point.y = kHeight * 0.5 - 0.5 - a.y;
      point.X = b.x + kWidth * 0.5 - 0.5;
      point.Y = kHeight * 0.5 - 0.5 - b.y;
      points.push_back(point);
      ++placed;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    freeTransformStack(forward[i]);
    freeTransformStack(inverse[i]);
  }
  return points;
}

std::string scriptOf(const Row& row, const std::vector<ControlPoint>& points) {
  std::string s = "p f2 w3600 h1800 v360 n\"TIFF_m\"\nm i0\n";
  if (!row.xLine.empty()) s += row.xLine + "\n";
  s += "\n";
  for (std::size_t i = 0; i < row.shots.size(); ++i) {
    const Shot& shot = row.shots[i];
    s += "i w" + std::to_string(kWidth) + " h" + std::to_string(kHeight) + " f" + std::to_string(shot.lensType);
    s += shot.linkedTo >= 0 ? " v=" + std::to_string(shot.linkedTo) : " v" + number(shot.startFov);
    s += " y" + number(shot.start.yaw) + " p" + number(shot.start.pitch) + " r" + number(shot.start.roll) +
         " n\"img" + std::to_string(i) + ".tif\"\n";
  }
  s += "\n";
  for (std::size_t i = 0; i < row.shots.size(); ++i) {
    const Shot& shot = row.shots[i];
    std::string line = "v";
    if (shot.freeFov && shot.linkedTo < 0) line += " v" + std::to_string(i);
    if (shot.freePose) line += " y" + std::to_string(i) + " p" + std::to_string(i) + " r" + std::to_string(i);
    if (line.size() > 1) s += line + "\n";
  }
  s += "v\n\n";
  for (const ControlPoint& p : points)
    s += "c n" + std::to_string(p.n) + " N" + std::to_string(p.N) + " x" + number(p.x) + " y" + number(p.y) +
         " X" + number(p.X) + " Y" + number(p.Y) + " t0\n";
  return s + "\n";
}

// The o lines written back, as i lines of a stitch of the same photographs.
std::string stitchScriptOf(const std::string& optimized, std::size_t images) {
  std::string s = "p f2 w360 h180 v360 n\"TIFF\"\n\n";
  std::size_t found = 0;
  for (std::size_t at = optimized.find("\no w"); at != std::string::npos; at = optimized.find("\no w", at + 1)) {
    const std::size_t end = optimized.find_first_of("\r\n", at + 1);
    const std::string line = optimized.substr(at + 1, end - at - 1);
    std::string keep = "i";
    for (const char key : {'w', 'h', 'f', 'y', 'p', 'r', 'v'}) {
      const std::size_t k = line.find(std::string(" ") + key);
      if (k == std::string::npos) return {};
      keep += line.substr(k, line.find(' ', k + 1) - k);
    }
    s += keep + " n\"img" + std::to_string(found++) + ".tif\"\n";
  }
  return found == images ? s : std::string();
}

double writtenFov(const std::string& optimized, int image) {
  const std::string head = "# Image No " + std::to_string(image) + ":";
  const std::size_t at = optimized.find(head);
  if (at == std::string::npos) return -1;
  const std::size_t v = optimized.find(" v", optimized.find("\no w", at));
  return std::strtod(optimized.c_str() + v + 2, nullptr);
}

std::string fixed2(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

struct Outcome {
  std::string failure;  // empty when the row held
};

// Optimizes the row's script; a fit written back is stitched.
std::string runRow(const Row& row, const std::filesystem::path& photographs) {
  const std::vector<ControlPoint> points = makePoints(row);
  const std::size_t pairCount = row.pairs.empty() ? row.shots.size() * (row.shots.size() - 1) / 2 : row.pairs.size();
  if (points.size() < pairCount * static_cast<std::size_t>(row.pointsPerPair) * 3 / 4)
    return "only " + std::to_string(points.size()) + " control points could be placed";
  TempDir dir;
  const std::string script = scriptOf(row, points);
  writeFile(dir / "script.txt", script);
  const RunResult r = weave({"-t", "1", "script.txt"}, dir);
  const std::string text = readFile(dir / "script.txt");
  const std::string tail = "\n--- run ---\n" + r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0);
  if (!row.written) {
    const auto image = [](int i) { return "image " + std::to_string(i) + " (img" + std::to_string(i) + ".tif)"; };
    const std::string refusal =
        "Cannot optimize: the fit of " + image(row.heldImage) +
        (row.heldThrough >= 0 ? ", its field of view linked to " + image(row.heldThrough) + "," : std::string()) +
        " needs a field of view (v) beyond " + fixed2(row.bound) + " degrees (held there, its control points stay up to ";
    if (r.exitCode != parentExitCode(-1))
      return "expected a refusal (exit 255), got exit " + std::to_string(r.exitCode) + tail;
    if (r.out.find(refusal) == std::string::npos) return "expected the refusal \"" + refusal + "...\"" + tail;
    if (r.out.find("Writing optimized data") != std::string::npos) return "results written" + tail;
    if (text != script) return "the script was changed";
    return {};
  }
  if (r.exitCode != 0) return "expected a fit written back, got exit " + std::to_string(r.exitCode) + tail;
  if (text == script) return "nothing written back" + tail;
  for (std::size_t i = 0; i < row.shots.size(); ++i) {
    const double fov = writtenFov(text, static_cast<int>(i));
    const double widest = widestOf(row.shots[i].lensType);
    if (!(fov > 0.0) || fov > widest)
      return "image " + std::to_string(i) + " written with v" + fixed2(fov) + ", beyond " + fixed2(widest) + tail;
  }
  if (row.writtenFov > 0 && std::fabs(writtenFov(text, 0) - row.writtenFov) > 0.011)
    return "image 0 written with v" + fixed2(writtenFov(text, 0)) + ", not v" + fixed2(row.writtenFov) + tail;
  const std::string stitch = stitchScriptOf(text, row.shots.size());
  if (stitch.empty()) return "the o lines cannot be read back";
  for (std::size_t i = 0; i < row.shots.size(); ++i) {
    const std::string name = "img" + std::to_string(i) + ".tif";
    std::filesystem::create_symlink(photographs / name, dir / name);
  }
  writeFile(dir / "stitch.txt", stitch);
  const RunResult s = weave({"-t", "1", "-o", "pano.tif", "stitch.txt"}, dir);
  if (s.exitCode != 0)
    return "the stitcher refused the fit written back (exit " + std::to_string(s.exitCode) + ")\n" + stitch + s.out;
  Raster8 panorama;
  if (!readTiff(dir / "pano.tif", panorama)) return "the stitch wrote no panorama\n" + s.out;
  if (std::all_of(panorama.samples.begin(), panorama.samples.end(), [](std::uint8_t v) { return v == 0; }))
    return "the stitched panorama is empty\n" + stitch;
  return {};
}

// Runs every row, several at a time (a refusal ends three seconds after its
// message), and reports each row that did not hold.
void runTable(const std::vector<Row>& rows) {
  // The photographs of every row: a gradient each, told apart by their blue.
  TempDir photographs;
  for (int i = 0; i < 3; ++i) {
    const bool made = writeTiff8(photographs / ("img" + std::to_string(i) + ".tif"), kWidth, kHeight, 3,
                                 [i](int y, std::uint8_t* samples) {
                                   for (int x = 0; x < kWidth; ++x) {
                                     samples[3 * x] = static_cast<std::uint8_t>(x * 255 / kWidth);
                                     samples[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kHeight);
                                     samples[3 * x + 2] = static_cast<std::uint8_t>(60 + 60 * i);
                                   }
                                 });
    ASSERT_TRUE(made);
  }
  std::vector<std::string> failures(rows.size());
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() * 2, 4u, 16u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t k = next++; k < rows.size(); k = next++) failures[k] = runRow(rows[k], photographs.path());
    });
  for (std::thread& thread : pool) thread.join();
  int failed = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (failures[k].empty()) continue;
    ++failed;
    ADD_FAILURE() << rows[k].name << ": " << failures[k];
  }
  std::printf("%zu rows, %d did not hold\n", rows.size(), failed);
}

const char* strategyLine(int strategy) { return strategy == 0 ? "s0" : strategy == 1 ? "s1" : "s2"; }

// The options of the x line that change the search, drawn for each row.
// Metric 0 measures on the flat reference panorama, cut at its seam: only
// for photographs narrower than a half turn, whose points stay off it.
std::string searchOptions(Random& random, int strategy, bool narrow) {
  std::string x = std::string("x ") + strategyLine(strategy);
  const double draw = random.uniform();
  if (draw < 0.15) x += " a3";
  else if (draw < 0.25) x += " a2";
  else if (draw < 0.3) x += " a5";
  if (random.uniform() < 0.3 && narrow) x += " m0";
  const double tolerance = random.uniform();
  if (tolerance < 0.2) x += " x0.5";
  else if (tolerance < 0.4) x += " x0.0001 y0.0001";
  if (random.uniform() < 0.15) x += " i400";
  const double scale = random.uniform();  // of the field of view in the search's steps
  if (scale < 0.1) x += " F1";
  else if (scale < 0.2) x += " F100";
  return x;
}

enum class Where { kInside, kAt, kBeyond };
const char* whereName(Where where) {
  return where == Where::kInside ? "inside" : where == Where::kAt ? "at its widest" : "beyond";
}

// The field of view below `fov` at which a photograph of this lens kind has
// `factor` times the scale (pixels per unit of its projection) it has at `fov`.
double fovOfScale(int lensType, double fov, double factor) {
  const ProjectionContext context = makeDefaultProjectionContext();
  const int projection = projectionForLensType(lensType);
  const double wanted = projectionScale(context, kWidth, fov, projection) * factor;
  double narrow = 0.01, wide = fov;
  for (int i = 0; i < 100; ++i) {
    const double middle = 0.5 * (narrow + wide);
    (projectionScale(context, kWidth, middle, projection) > wanted ? narrow : wide) = middle;
  }
  return narrow;
}

// Two photographs of one lens kind, the lens free in each or the second one
// linked to the first, with a true field of view inside, at or beyond what
// the kind can show.
bool buildRow(const LensKind& kind, Where where, int strategy, bool linked, std::uint64_t seed, Row& row) {
  Random random(seed);
  row.seed = seed;
  row.bound = kind.widest;
  const double range = std::isinf(kind.widest) ? 360.0 : kind.widest;
  Shot one, two;
  one.lensType = two.lensType = kind.type;
  one.truthType = two.truthType = kind.type;
  bool pastFullTurn = false;
  if (where == Where::kBeyond && kind.beyond == Beyond::kNone) {
    if (!std::isinf(kind.widest)) return false;
    // A kind without a bound: a field of view past a full turn is inside.
    where = Where::kInside;
    pastFullTurn = true;
  }
  double truth = pastFullTurn              ? 360.0 + 120.0 * random.uniform()
                 : where == Where::kInside ? range * (0.35 + 0.5 * random.uniform())
                                           : range;
  if (where == Where::kBeyond && kind.beyond == Beyond::kScale) {
    // Made at the widest, in a picture smaller than the photograph: the fit
    // needs a scale no field of view within the range gives.
    const double shrink = kind.shrink * (1.0 + 0.3 * random.uniform());
    one.truthWidth = two.truthWidth = kWidth / shrink;
    truth = kind.widest;
  }
  if (where == Where::kBeyond && kind.beyond == Beyond::kDirection) {
    // Back to back, points along the horizon: each lies at least a quarter
    // turn from one of the two axes, farther than the kind shows.
    one.truthType = two.truthType = 4;
    truth = 250.0 + 40.0 * random.uniform();
    one.rowBand = two.rowBand = 40.0;
    one.pose = {0, 0, 0};
    two.pose = {180, 0, 0};
    one.start = one.pose;
    two.start = two.pose;
    one.freePose = two.freePose = false;
  } else {
    const double gap = std::min(0.4 * std::min(truth, 300.0), 110.0);
    one.pose = {0, 0, 0};
    two.pose = {gap * (0.8 + 0.4 * random.uniform()), 6.0 * (random.uniform() - 0.5), 4.0 * (random.uniform() - 0.5)};
    one.start = one.pose;
    two.start = {two.pose.yaw + 2.0 * (random.uniform() - 0.5), two.pose.pitch + random.uniform() - 0.5,
                 two.pose.roll + random.uniform() - 0.5};
    two.freePose = true;
    if (where == Where::kBeyond) {
      // Placed as they were taken, only the lenses free: nothing but the
      // field of view can answer the points.
      two.start = two.pose;
      two.freePose = false;
    }
  }
  one.truthFov = two.truthFov = truth;
  row.xLine = searchOptions(random, strategy, truth <= 180.0);
  // Inside and at the widest, a start whose focal length is a few percent
  // longer than the truth's, as a camera's lens data gives one; beyond, a
  // start well inside.
  const double start = where == Where::kBeyond ? range * (0.8 + 0.1 * random.uniform())
                       : where == Where::kAt ? fovOfScale(kind.type, truth, 1.0 + 0.03 * random.uniform())
                                             : fovOfScale(kind.type, truth, 1.02 + 0.06 * random.uniform());
  one.startFov = two.startFov = start;
  if (linked) two.linkedTo = 0;
  row.shots = {one, two};
  row.written = where != Where::kBeyond;
  row.heldImage = 0;
  char name[160];
  std::snprintf(name, sizeof name, "f%d (widest %s) true v%s %s, %s, %s", kind.type, fixed2(kind.widest).c_str(),
                fixed2(truth).c_str(), whereName(where), row.xLine.c_str(), linked ? "linked" : "each its own");
  row.name = name;
  return true;
}

TEST(CorvweaveOptimizeBound, EveryLensKindInsideAtAndBeyondItsWidest) {
  std::vector<Row> rows;
  std::uint64_t seed = 96;
  for (const LensKind& kind : kLensKinds)
    for (Where where : {Where::kInside, Where::kAt, Where::kBeyond})
      for (int strategy : {0, 1, 2})
        for (bool linked : {false, true}) {
          Row row;
          if (where == Where::kAt && std::isinf(kind.widest)) continue;
          if (buildRow(kind, where, strategy, linked, ++seed, row)) rows.push_back(row);
        }
  runTable(rows);
}

// Three photographs: 0 and 2 of the lens kind whose field of view is
// optimized, 1 of a narrower kind linked to photograph 0 (v=0). Whatever the
// first kind can show, the fit holds every photograph to its own kind: past
// what the narrower kind shows (only photographs 0 and 2 share points then,
// photograph 1 is placed as it was taken), the fit is held by photograph 1.
TEST(CorvweaveOptimizeBound, APhotographLinkedToAnotherIsHeldToItsOwnLens) {
  struct Pair {
    int optimized, linked;
  };
  const Pair pairs[] = {{3, 0}, {1, 30}, {3, 34}, {4, 29}, {10, 12}};
  std::vector<Row> rows;
  std::uint64_t seed = 960;
  for (const Pair& pair : pairs)
    for (Where where : {Where::kInside, Where::kAt, Where::kBeyond})
      for (int strategy : {0, 1, 2}) {
        Random random(++seed);
        Row row;
        row.seed = seed;
        const double narrower = widestOf(pair.linked);
        const double truth = where == Where::kInside ? narrower * (0.4 + 0.45 * random.uniform())
                             : where == Where::kAt   ? narrower
                                                     : std::min(narrower * (1.15 + 0.25 * random.uniform()), 350.0);
        row.xLine = searchOptions(random, strategy, truth <= 180.0);
        const double gap = std::min(0.35 * truth, 100.0);
        for (int k = 0; k < 3; ++k) {
          Shot shot;
          shot.lensType = k == 1 ? pair.linked : pair.optimized;
          shot.truthType = k == 1 ? pair.linked : pair.optimized;
          shot.truthFov = truth;
          shot.pose = {gap * k, 4.0 * (random.uniform() - 0.5), 4.0 * (random.uniform() - 0.5)};
          shot.start = k == 0 ? shot.pose
                              : Pose{shot.pose.yaw + 2.0 * (random.uniform() - 0.5),
                                     shot.pose.pitch + random.uniform() - 0.5, shot.pose.roll + random.uniform() - 0.5};
          shot.freePose = k == 2 || (k == 1 && where != Where::kBeyond);
          shot.linkedTo = k == 0 ? -1 : 0;
          shot.startFov = where == Where::kBeyond
                              ? narrower * (0.8 + 0.1 * random.uniform())
                              : fovOfScale(pair.optimized, truth, 1.0 + 0.04 * random.uniform());
          row.shots.push_back(shot);
        }
        if (where == Where::kBeyond) row.pairs = {{0, 2}};
        row.written = where != Where::kBeyond;
        row.bound = narrower;
        row.heldImage = 1;
        row.heldThrough = 0;
        char name[160];
        std::snprintf(name, sizeof name, "f%d optimized, f%d (widest %s) linked, true v%s %s, %s", pair.optimized,
                      pair.linked, fixed2(narrower).c_str(), fixed2(truth).c_str(), whereName(where),
                      row.xLine.c_str());
        row.name = name;
        rows.push_back(row);
      }
  runTable(rows);
}

// A row of two photographs of one lens kind, bound by the widest field of
// view that kind shows.
Row pairRow(const char* name, int lensType, const std::string& xLine) {
  Row row;
  row.name = name;
  row.xLine = xLine;
  Shot one, two;
  one.lensType = two.lensType = lensType;
  one.truthType = two.truthType = lensType;
  row.shots = {one, two};
  row.bound = widestOf(lensType);
  return row;
}

// Back to back, points along the horizon, taken with a wide equirectangular
// lens: only the field of view is free.
void backToBack(Row& row, double truth) {
  for (Shot& shot : row.shots) {
    shot.truthType = 4;
    shot.truthFov = truth;
    shot.rowBand = 40.0;
    shot.startFov = row.bound * 0.8;
  }
  row.shots[1].pose = row.shots[1].start = {180, 0, 0};
  row.shots[1].linkedTo = 0;
  row.written = false;
}

// Made at the widest in a picture smaller than the photograph: the fit needs
// `needs` degrees of a lens that scales linearly with the field of view.
void needsScale(Row& row, double needs, double gap) {
  for (Shot& shot : row.shots) {
    shot.truthFov = row.bound;
    shot.truthWidth = kWidth * row.bound / needs;
    shot.startFov = row.bound * 0.85;
  }
  row.shots[1].pose = {gap, 3, 1};
  row.shots[1].start = {gap + 1, 2.5, 0.5};
  row.shots[1].freePose = true;
  row.shots[1].linkedTo = 0;
  row.written = false;
}

TEST(CorvweaveOptimizeBound, PairsWhoseFitNeedsAtOrBeyondTheWidestLens) {
  std::vector<Row> rows;

  // A fit held at the widest under strategy 1, which stops early (ftol 0.05):
  // written back a hair inside the limit with the points far apart.
  Row rectilinear = pairRow("rectilinear pair that needs more than a half turn, x s1", 0, "x s1");
  backToBack(rectilinear, 250);
  rows.push_back(rectilinear);
  for (double needs : {400.0, 500.0}) {
    const std::string name = "fisheye pair that needs " + fixed2(needs) + " degrees, x s1";
    Row fisheye = pairRow(name.c_str(), 3, "x s1");
    needsScale(fisheye, needs, 60);
    rows.push_back(fisheye);
  }
  for (int lens : {29, 30}) {
    const std::string name = "f" + std::to_string(lens) + " pair back to back, x s1";
    Row row = pairRow(name.c_str(), lens, "x s1");
    backToBack(row, 250);
    rows.push_back(row);
  }

  // A link carries no value past a lens's widest: two fisheye photographs
  // of 200 degrees, their field of view optimized, and a rectilinear one
  // linked to the first.
  Row linked = pairRow("fisheye optimized, rectilinear linked to it (v=0), true v200", 3, "");
  linked.shots.push_back(linked.shots[0]);
  for (Shot& shot : linked.shots) {
    shot.truthFov = 200;
    shot.startFov = 170;
    shot.linkedTo = 0;
  }
  linked.shots[0].linkedTo = -1;
  linked.shots[1].lensType = 0;
  linked.shots[1].truthType = 0;
  linked.shots[1].truthFov = 120;
  linked.shots[1].pose = linked.shots[1].start = {-90, 0, 0};
  linked.shots[2].pose = {80, 2, 1};
  linked.shots[2].start = {81, 1.5, 0.5};
  linked.shots[2].freePose = true;
  linked.pairs = {{0, 2}};
  linked.written = false;
  linked.heldImage = 1;
  linked.heldThrough = 0;
  linked.bound = 179.99;
  rows.push_back(linked);

  // The limit is inclusive: a fit at it is written (with image 1 linked to
  // image 0, placed a quarter turn from it and free).
  const auto atTheLimit = [](const char* name, int lens, double truth, double start) {
    Row row = pairRow(name, lens, "");
    for (Shot& shot : row.shots) {
      shot.truthFov = truth;
      shot.startFov = start;
    }
    row.shots[1].pose = {90, 3, 1};
    row.shots[1].start = {91, 2.5, 0.5};
    row.shots[1].freePose = true;
    row.shots[1].linkedTo = 0;
    row.writtenFov = truth;
    return row;
  };
  rows.push_back(atTheLimit("fisheye of exactly a full turn", 3, 360, 350));
  rows.push_back(atTheLimit("rectilinear of 179.985 degrees", 0, 179.985, 160));
  runTable(rows);
}

}  // namespace
