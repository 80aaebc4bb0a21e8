// The geometric optimizer: Levenberg-Marquardt (MINPACK lmdif, forward
// differences) over the control point distances, in passes and strategies,
// with the residuals computed on several threads.
#include "engine/optimize.h"

#include <cminpack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/fatal.h"
#include "engine/lmdif_support.h"
#include "engine/outputs.h"
#include "engine/projections.h"
#include "engine/script.h"
#include "engine/transform.h"
#include "platform/sysinfo.h"
#include "shared/memory.h"
#include "shared/sysutil.h"

namespace corv::engine {
namespace {

constexpr const char* kModuleName = "optimize";

constexpr double kUnmeasurable = 99999999.0;

// A control point found automatically can be a false match: two unrelated
// features that happen to look alike. Under plain squares one such point,
// hundreds of pixels off, outweighs the ten good points of its image pair.
// Where that pair is the only tie between two parts of the panorama (a full
// turn of images without a link across the seam), turning one part over about
// that pair costs less than leaving the false match far off, and the ring
// folds back on itself. So a run that starts with an automatic point (type 0)
// far beyond the others, more than kMismatchFactor times the median distance
// and more than kMismatchImagePixels pixels of the images, weighs the
// automatic points with the Cauchy function of that limit: distances well
// below it count as their squares, distances far beyond it only
// logarithmically. Every other run minimizes the plain sum of squares, and the
// distances the points report are always the true ones.
constexpr double kMismatchFactor = 5.0;
constexpr double kMismatchImagePixels = 5.0;
constexpr std::size_t kMismatchMinimumPoints = 5;  // fewer give no usable median


double variableScale(const OptimizerOptions& options, int index) {
  double scale = 1.0;
  switch (index) {
    case OptimizeVars::a:
    case OptimizeVars::b:
    case OptimizeVars::c: scale = options.scaleL; break;
    case OptimizeVars::v: scale = options.scaleF; break;
    case OptimizeVars::A:
    case OptimizeVars::B:
    case OptimizeVars::C: scale = options.scaleA; break;
    case OptimizeVars::D:
    case OptimizeVars::E:
    case OptimizeVars::F: scale = options.scaleD; break;
    default: break;
  }
  return scale == 0.0 ? 1.0 : scale;
}

// Brings an angle into -180..180 by whole turns.
double wrapAngle(double degrees) {
  if (!std::isfinite(degrees)) return degrees;
  if (std::fabs(degrees) > 540.0) degrees = std::fmod(degrees, 360.0);
  while (degrees > 180.0) degrees -= 360.0;
  while (degrees < -180.0) degrees += 360.0;
  return degrees;
}

// Brings an angle within 180 degrees of a reference by whole turns.
double wrapNear(double degrees, double reference) {
  if (!std::isfinite(degrees) || !std::isfinite(reference)) return degrees;
  double difference = degrees - reference;
  if (std::fabs(difference) > 540.0) degrees = reference + std::fmod(difference, 360.0);
  while (degrees - reference > 180.0) degrees -= 360.0;
  while (degrees - reference < -180.0) degrees += 360.0;
  return degrees;
}

// The narrowest and widest fields of view a lens can have while optimizing.
// The widest is what the stitcher draws for its lens kind (a rectilinear lens
// stays below 180 degrees; a cylindrical one may show more than a full turn),
// in the hundredths of a degree the script is written back with, so that the
// value written stays one the stitcher takes when it is read again. A kind
// that scales every field of view up to kUnboundedFov has no widest.
constexpr double kNarrowestFov = 0.01;
constexpr double kUnboundedFov = 36000.0;

// Whether a fit is held at the widest field of view is asked of the fit
// itself, whatever the strategy, tolerances and passes that ended the run: a
// lens whose search stepped past its widest, that ended in the last part of
// its range, or whose points stay far apart, is fitted on to the end (on the
// side: what is written back is the fit as run). The fit is held when, at its
// end, the points still pull the lens past the widest by more than they can
// tell apart (a Gauss-Newton step from there, against the spread of the
// points or at least what a point allows), or when it ends at the widest with
// the points far apart.
constexpr double kNearWidest = 0.9;           // the last tenth of the range
constexpr double kPoorFitImagePixels = 5.0;   // a root-mean-square distance beyond this is a poor fit
constexpr double kAtWidest = 0.01;            // a fit ending this close to the widest ends there
constexpr double kFinishTolerance = 1e-10;    // ftol of the run to the end
constexpr int kFinishEvaluations = 200;       // at most this many evaluations per variable, and one
constexpr double kPointPrecision = 0.5;       // image pixels: what a control point is placed to, at best
constexpr double kHeldSigmas = 3.0;           // how many standard errors past the widest count as held
constexpr double kDerivativeStep = 1e-6;      // of the slopes, relative to the value (at least 1)

double widestFov(const ProjectionContext& context, int projection) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  if (!isDirectProjection(projection) || scalesFieldOfView(context, kUnboundedFov, projection)) return kNone;
  // Hundredths of a degree: good scales, bad does not.
  std::int64_t good = 1, bad = static_cast<std::int64_t>(kUnboundedFov * 100.0);
  if (!scalesFieldOfView(context, good / 100.0, projection)) return kNone;  // nothing to keep it within
  while (bad - good > 1) {
    const std::int64_t middle = good + (bad - good) / 2;
    (scalesFieldOfView(context, middle / 100.0, projection) ? good : bad) = middle;
  }
  return good / 100.0;
}

double averageFov(const Project& project) {
  if (project.images.empty()) return 0.0;
  double sum = 0.0;
  for (const ImageParams& image : project.images) sum += image.fov;
  return sum / static_cast<double>(project.images.size());
}

int countFreeVariables(const Project& project) {
  int n = 0;
  for (const OptimizeVars& vars : project.optimizeVars)
    for (std::int32_t flag : vars.flags) n += flag == 1 ? 1 : 0;
  return n;
}

// Every value of an image that its forward stack depends on. A control point
// whose images (and line partner's images) have the same values as at the
// previous evaluation has the same distance, so it is not computed again;
// the results are the same bit for bit.
struct ImageKey {
  double values[19 + 2] = {};
  std::int32_t sizes[4] = {};

  static ImageKey of(const ImageParams& image) {
    ImageKey key;
    key.values[0] = image.yaw;
    key.values[1] = image.pitch;
    key.values[2] = image.roll;
    key.values[3] = image.fov;
    const double lens[7] = {image.a, image.b, image.c, image.d, image.e, image.g, image.t};
    std::copy(lens, lens + 7, key.values + 4);
    std::copy(image.camera, image.camera + 8, key.values + 11);
    key.sizes[0] = image.width;
    key.sizes[1] = image.height;
    key.sizes[2] = image.projection.code;
    key.sizes[3] = image.pyramidLevel;
    return key;
  }
  bool operator==(const ImageKey& other) const {
    for (int i = 0; i < 21; ++i)
      if (!(values[i] == other.values[i])) return false;  // NaN never matches
    return std::equal(sizes, sizes + 4, other.sizes);
  }
};

struct Statistics {
  double minimum = 0.0;
  double maximum = 0.0;
  double sumDistance = 0.0;
  double sumSquares = 0.0;
};

// One point's place in the panorama: the reference-panorama position, its
// angles, and (for lines) the position in the output projection.
struct Located {
  Point position;
  double yaw = 0.0;
  double pitch = 0.0;
  bool valid = false;
};

// Everything one optimizeGeometry call works with.
class GeometryOptimizer {
 public:
  explicit GeometryOptimizer(Project& project) : project_(project) {}

  int run();

  // The lmdif residual function.
  int evaluate(const double* x, double* residuals, int iflag);

 private:
  int runStrategy(int strategy);
  void pack(std::vector<double>& x, std::vector<double>& scales) const;
  void unpack(const double* x);
  void prepareEvaluation();
  void computeRange(int first, int last, double* residuals);
  void computeAll(double* residuals);
  void distanceOfPoint(int index, double& distance, double& first, double& second) const;
  void distanceOnLine(int index, double& distance, double& first, double& second) const;
  Located locate(int image, double x, double y) const;
  void locatePair(const ControlPoint& point, Located& one, Located& two) const;
  bool stopRequested();
  void validateInputs() const;
  void measurePoints();
  double mismatchLimit(const double* x, int strategy);
  double imagePixel() const;
  void findFovBounds();
  void checkFovBounds();
  void residualsAt(const std::vector<double>& x, std::vector<double>& residuals);

  Project& project_;
  std::vector<int> partner_;          // numbered lines: the point each one is paired with, or -1
  std::vector<TransformStack> stacks_;
  ProjectionContext context_;
  ImageParams reference_;              // the equirectangular reference panorama
  double scale_ = 1.0;                 // pixels per radian of the reference panorama
  double fovFactor_ = 1.0;
  double mismatchLimit_ = 0.0;         // the Cauchy scale of the automatic points, 0: plain squares
  int outputProjection_ = kProjEquirectangular;
  int variableCount_ = 0;
  int strategy_ = 1;
  std::vector<double> singleResiduals_;
  std::vector<double> raw_;             // per point: distance and components before the FOV factor
  // Per image whose field of view is a variable: the widest it may take, the
  // narrowest widest of it and of every image linked to it, and the image
  // whose lens sets it; infinite and -1 for the others.
  std::vector<double> boundFov_;
  std::vector<int> boundBy_;
  std::vector<std::uint8_t> steppedBeyond_;  // per image: the search went past boundFov_
  bool quiet_ = false;                  // no progress table (the fit run to the end)
  std::vector<ImageKey> keys_;          // the image values the raw distances belong to
  std::vector<std::uint8_t> changed_;   // per image: differs from keys_
  bool keysValid_ = false;
  std::string stopPath_;
  std::int64_t lastStopTest_ = 0;
  bool stopped_ = false;
  bool evaluated_ = false;
  RangeWorkers workers_;
};

int lmdifCallback(void* p, int /*m*/, int /*n*/, const double* x, double* fvec, int iflag) {
  return static_cast<GeometryOptimizer*>(p)->evaluate(x, fvec, iflag);
}

void GeometryOptimizer::validateInputs() const {
  const OutputSpec& output = project_.output;
  if (output.width <= 0 || !(output.fov > 0.0) || !std::isfinite(output.fov))
    CORV_FATAL(kExitParse,
               "Cannot optimize: the p line gives no usable output width and field of view (w%d v%g)",
               output.width, output.fov);
  for (const ControlPoint& point : project_.controlPoints) {
    for (int index : {point.n, point.N}) {
      if (index < 0 || index >= project_.imageCount())
        CORV_FATAL(kExitGeneric, "Invalid control point number: %d", index);
      const ImageParams& image = project_.images[static_cast<std::size_t>(index)];
      if (image.width <= 0 || image.height <= 0 || !(image.fov > 0.0))
        CORV_FATAL(kExitParse, "Cannot optimize: image %d has no usable width, height and field of view (w%d h%d v%g)",
                   index, image.width, image.height, image.fov);
    }
  }
}

int GeometryOptimizer::run() {
  OptimizerOptions& options = project_.options;
  stopPath_ = project_.scriptPath + ".stop";
  removeStaleStopFile(stopPath_);

  options.iterations = 0;
  options.fovBefore = averageFov(project_);
  options.fovAfter = options.fovBefore;

  const bool swapped = project_.output.projection.code == kProjRectilinear;
  if (swapped) {
    project_.output.projection.code = kProjRectilinearWrapped;
    if (project_.output.fov >= 180.0) {
      std::printf("WARNING: Output FOV (%.1f) incompatible with rectilinear projection\n", project_.output.fov);
      std::printf("Use an alternate projection (e.g. equirectangular) when stitching\n\n");
    }
  }
  validateInputs();

  outputProjection_ = project_.output.projection.code;
  context_ = makeProjectionContext(project_.output.projection, project_.userProjection);
  reference_ = ImageParams{};
  reference_.width = project_.output.width;
  reference_.height = project_.output.height;
  reference_.fov = project_.output.fov;
  reference_.projection.code = kProjEquirectangular;
  scale_ = projectionScale(context_, reference_.width, reference_.fov, kProjEquirectangular);
  stacks_.assign(project_.images.size(), TransformStack{});
  findFovBounds();

  // Numbered lines: each point is paired with the first other point of its type.
  const int pointCount = project_.controlPointCount();
  partner_.assign(static_cast<std::size_t>(pointCount), -1);
  std::unordered_map<int, std::pair<int, int>> firstTwo;
  for (int i = 0; i < pointCount; ++i) {
    const int type = project_.controlPoints[static_cast<std::size_t>(i)].type;
    if (type <= 2) continue;
    auto [it, inserted] = firstTwo.try_emplace(type, i, -1);
    if (!inserted && it->second.second < 0) it->second.second = i;
  }
  for (int i = 0; i < pointCount; ++i) {
    const int type = project_.controlPoints[static_cast<std::size_t>(i)].type;
    if (type <= 2) continue;
    const auto& pair = firstTwo[type];
    partner_[static_cast<std::size_t>(i)] = pair.first == i ? pair.second : pair.first;
  }

  workers_.start(project_.threadCount, kModuleName);
  Project original;
  copyProject(project_, original);
  const int passes = std::max(1, options.passes);
  int result = 0;
  for (int pass = 1; pass <= passes; ++pass) {
    const int remaining = passes - pass;
    if (remaining <= 3) {
      for (std::size_t i = 0; i < project_.optimizeVars.size(); ++i) {
        OptimizeVars vars = original.optimizeVars[i];
        for (int k = 0; k < OptimizeVars::kCount; ++k) {
          if (vars.flags[k] != 1) continue;  // links stay links
          const bool camera = k >= OptimizeVars::A;
          bool keep = true;
          if (remaining == 3) keep = k == OptimizeVars::y || camera;
          else if (remaining == 2) keep = k == OptimizeVars::y || k == OptimizeVars::p || camera;
          else if (remaining == 1) keep = k != OptimizeVars::v;
          if (!keep) vars.flags[k] = 0;
        }
        project_.optimizeVars[i] = vars;
      }
    }
    if (passes > 1) std::printf("\n\t\t\t\t=== Pass %d/%d ===\n\n", pass, passes);
    if (remaining > 0) {
      result = runStrategy(1);
    } else if (options.strategy == 1 || options.strategy == 2) {
      result = runStrategy(options.strategy);
    } else {
      result = runStrategy(1);
      result = runStrategy(2);
    }
  }

  // Without a single evaluation the control points would report zero
  // distances, as if they fitted perfectly: measure the values as they stand.
  if (!evaluated_ && pointCount > 0) measurePoints();
  checkFovBounds();
  options.fovAfter = averageFov(project_);
  for (TransformStack& stack : stacks_) freeTransformStack(stack);
  if (swapped) project_.output.projection.code = kProjRectilinear;
  std::fflush(stdout);
  return result;
}

void GeometryOptimizer::pack(std::vector<double>& x, std::vector<double>& scales) const {
  x.clear();
  scales.clear();
  for (std::size_t i = 0; i < project_.images.size(); ++i) {
    ImageParams& image = project_.images[i];
    for (int k = 0; k < OptimizeVars::kCount; ++k) {
      if (project_.optimizeVars[i].flags[k] != 1) continue;
      x.push_back(geometricValue(image, k));
      scales.push_back(variableScale(project_.options, k));
    }
  }
}

void GeometryOptimizer::unpack(const double* x) {
  int next = 0;
  for (std::size_t i = 0; i < project_.images.size(); ++i) {
    ImageParams& image = project_.images[i];
    for (int k = 0; k < OptimizeVars::kCount; ++k)
      if (project_.optimizeVars[i].flags[k] == 1) geometricValue(image, k) = x[next++];
    // A field of view beyond what a lens taking it can show makes no
    // picture. The search may step there; the lens is then taken as far
    // inside as the step went beyond (mirrored at the limit), so the search
    // still sees which way the points pull and comes back where the best
    // value lies inside. Whether a fit that ends at the limit is held there
    // is decided at its end.
    if (project_.optimizeVars[i].flags[OptimizeVars::v] == 1 && i < boundFov_.size()) {
      if (image.fov > boundFov_[i]) {
        steppedBeyond_[i] = 1;
        image.fov = boundFov_[i] - (image.fov - boundFov_[i]);
      }
      if (!(image.fov >= kNarrowestFov)) image.fov = kNarrowestFov;
    }
    image.yaw = wrapAngle(image.yaw);
    image.pitch = wrapAngle(image.pitch);
    image.roll = wrapAngle(image.roll);
  }
  resolveLinks(project_);
}

int GeometryOptimizer::runStrategy(int strategy) {
  OptimizerOptions& options = project_.options;
  options.strategyInEffect = strategy;
  strategy_ = strategy;
  const int n = countFreeVariables(project_);
  const int points = project_.controlPointCount();
  if (n > points) {
    std::printf("Error: Too many variables to optimize (%d), given number of control points (%d)\n", n, points);
    return -1;
  }
  if (n == 0) {
    std::printf("Strategy %d skipped: no variables to optimize\n", strategy);
    return -1;
  }
  const int m = points * (strategy == 2 ? 2 : 1);
  options.residualCount = m;
  variableCount_ = n;

  std::vector<double> packed, scales;
  pack(packed, scales);
  mismatchLimit_ = 0.0;
  mismatchLimit_ = mismatchLimit(packed.data(), strategy);

  const double ftol = std::min(strategy == 1 ? options.toleranceX : options.toleranceY, 1.0);
  const int maxfev = options.maxEvaluations > 0 ? options.maxEvaluations : (n + 1) * 10000;
  const int info = runLmdif(lmdifCallback, this, m, packed, scales, ftol, maxfev);
  if (info >= 0 && info <= 8)
    std::printf("Strategy %d complete after %d iterations:\n%s (ftol=%.6g)\n", strategy, options.iterations,
                kLmdifCompletionTexts[info], ftol);
  std::fflush(stdout);
  unpack(packed.data());
  return info >= 0 ? 0 : info;
}

void GeometryOptimizer::prepareEvaluation() {
  const double current = averageFov(project_);
  project_.options.fovAfter = current;
  double factor = project_.options.fovBefore / current;
  if (current > 180.0) factor *= current / 180.0;
  if (current < 0.0) factor = 9999999.0;
  fovFactor_ = factor;
  for (std::size_t i = 0; i < project_.images.size(); ++i)
    buildForwardStack(stacks_[i], project_.images[i], reference_, context_);
}

// The distances of the points at the values as they stand, outside a run.
void GeometryOptimizer::measurePoints() {
  prepareEvaluation();
  singleResiduals_.assign(static_cast<std::size_t>(project_.controlPointCount()) * 2, 0.0);
  computeAll(singleResiduals_.data());
}

int GeometryOptimizer::evaluate(const double* x, double* residuals, int iflag) {
  OptimizerOptions& options = project_.options;
  const std::int64_t started = platform::monotonicMillis();
  const double work = static_cast<double>(variableCount_) * project_.controlPointCount();
  const int interval = static_cast<int>(std::clamp(200000.0 / std::max(work, 1.0), 1.0, 10.0));

  unpack(x);
  prepareEvaluation();
  computeAll(residuals);

  // The statistics, summed in point order so they do not depend on the threads.
  const int points = project_.controlPointCount();
  Statistics stats;
  stats.minimum = 0.0;
  for (int i = 0; i < points; ++i) {
    const double d = std::fabs(project_.controlPoints[static_cast<std::size_t>(i)].distance);
    if (i == 0 || d < stats.minimum) stats.minimum = d;
    if (i == 0 || d > stats.maximum) stats.maximum = d;
    stats.sumDistance += d;
  }
  for (int i = 0; i < options.residualCount; ++i) stats.sumSquares += residuals[i] * residuals[i];

  // The evaluations of a fit run to the end are not the run's: no table line.
  if (!quiet_) {
    if (options.iterations == 0) {
      std::printf("Iteration\tMinDist\t\tAvgDist\t\tMaxDist\t\tSumSqrs\n");
      std::printf("=========\t=======\t\t=======\t\t=======\t\t=======\n");
    }
    if (options.iterations % interval == 0) {
      std::printf("%d. %d\t\t%.6f\t%.6f\t%.6f\t%.6g\n", strategy_, options.iterations, stats.minimum,
                  points > 0 ? stats.sumDistance / points : 0.0, stats.maximum, stats.sumSquares);
      std::fflush(stdout);
    }
  }
  ++options.iterations;

  if (stopped_ || (started - lastStopTest_ > kStopTestMillis && stopRequested())) {
    stopped_ = true;
    iflag = -1;
  }
  return iflag;
}

// Measures the points at the run's starting values; gives the Cauchy scale
// when an automatic point lies beyond it, else 0.
double GeometryOptimizer::mismatchLimit(const double* x, int strategy) {
  unpack(x);
  measurePoints();
  const int points = project_.controlPointCount();

  std::vector<double> distances;
  int farthest = -1;
  for (int i = 0; i < points; ++i) {
    const ControlPoint& point = project_.controlPoints[static_cast<std::size_t>(i)];
    const double d = std::fabs(point.distance);
    if (point.type != 0 || !(raw_[static_cast<std::size_t>(i) * 3] < kUnmeasurable)) continue;
    distances.push_back(d);
    if (farthest < 0 || d > std::fabs(project_.controlPoints[static_cast<std::size_t>(farthest)].distance))
      farthest = i;
  }
  if (distances.size() < kMismatchMinimumPoints) return 0.0;
  const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
  std::nth_element(distances.begin(), middle, distances.end());
  const double median = *middle;

  const double pixel = imagePixel();
  if (pixel == 0.0) return 0.0;
  const double limit = std::max(kMismatchFactor * median, kMismatchImagePixels * pixel);
  const ControlPoint& worst = project_.controlPoints[static_cast<std::size_t>(farthest)];
  if (!(std::fabs(worst.distance) > limit)) return 0.0;
  int beyond = 0;
  for (const double d : distances) beyond += d > limit ? 1 : 0;
  std::printf("Strategy %d: %d control point(s) lie farther off than %.2f (%g times the median distance), the "
              "farthest control point %d (images %d and %d) %.2f: possible false matches, they weigh in less\n",
              strategy, beyond, limit, kMismatchFactor, farthest, worst.n, worst.N, std::fabs(worst.distance));
  return limit;
}

// One pixel of the images at their centre, in the units of the distances at
// the values as they stand; 0 without an image to tell.
double GeometryOptimizer::imagePixel() const {
  double pixel = 0.0;
  int counted = 0;
  for (const ImageParams& image : project_.images) {
    if (image.width <= 0 || !(image.fov > 0.0)) continue;
    pixel += image.fov * kDegToRad / image.width;
    ++counted;
  }
  if (counted == 0) return 0.0;
  return pixel / counted * scale_ * fovFactor_;
}

// The image a field of view is taken from through its links (v=n), followed
// to the end of a chain; the image itself when it is not linked.
int linkedFovSource(const Project& project, int image) {
  const int count = project.imageCount();
  int source = image;
  for (int step = 0; step < count; ++step) {
    if (static_cast<std::size_t>(source) >= project.optimizeVars.size()) break;
    const int target = project.optimizeVars[static_cast<std::size_t>(source)].flags[OptimizeVars::v] - 2;
    if (target < 0 || target >= count || target == source) break;
    source = target;
  }
  return source;
}

void GeometryOptimizer::findFovBounds() {
  const std::size_t count = project_.images.size();
  std::vector<double> widest;  // per image: the widest field of view of its lens kind
  for (const ImageParams& image : project_.images) widest.push_back(widestFov(context_, image.projection.code));
  boundFov_.assign(count, std::numeric_limits<double>::infinity());
  boundBy_.assign(count, -1);
  steppedBeyond_.assign(count, 0);
  const auto optimized = [&](std::size_t i) {
    return i < project_.optimizeVars.size() && project_.optimizeVars[i].flags[OptimizeVars::v] == 1;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (!optimized(i)) continue;
    boundFov_[i] = widest[i];
    boundBy_[i] = static_cast<int>(i);
  }
  // Every photograph that takes an optimized value through a link is held
  // to its own lens's range as well.
  for (std::size_t j = 0; j < count; ++j) {
    const auto source = static_cast<std::size_t>(linkedFovSource(project_, static_cast<int>(j)));
    if (source == j || !optimized(source) || !(widest[j] < boundFov_[source])) continue;
    boundFov_[source] = widest[j];
    boundBy_[source] = static_cast<int>(j);
  }
}

// The residuals at the packed values x (no table line, no stop test).
void GeometryOptimizer::residualsAt(const std::vector<double>& x, std::vector<double>& residuals) {
  unpack(x.data());
  prepareEvaluation();
  computeAll(residuals.data());
}

// The Gauss-Newton step of the residuals r (m) with the Jacobian J (m x n,
// column by column): the step that minimizes |r + J step|, and, for the
// variables whose `wanted` entry is not negative, the diagonal of the inverse
// of J'J (the variances of the values per unit variance of the residuals).
// Variables without any effect stay where they are. False when the system
// cannot be solved.
bool solveNormalEquations(const std::vector<double>& jacobian, const std::vector<double>& residuals, int m, int n,
                          const std::vector<int>& wanted, std::vector<double>& step,
                          std::vector<double>& inverseDiagonal) {
  const auto un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(m);
  std::vector<double> normal(un * un, 0.0), gradient(un, 0.0);
  for (std::size_t a = 0; a < un; ++a) {
    const double* ca = &jacobian[a * um];
    for (std::size_t b = 0; b <= a; ++b) {
      const double* cb = &jacobian[b * um];
      double sum = 0.0;
      for (std::size_t i = 0; i < um; ++i) sum += ca[i] * cb[i];
      normal[a * un + b] = normal[b * un + a] = sum;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < um; ++i) sum += ca[i] * residuals[i];
    gradient[a] = sum;
  }
  // Cholesky factor of J'J with a trace of damping, more while it is not
  // positive definite (values the points cannot tell apart, such as a yaw
  // that turns every image alike).
  std::vector<double> factor(un * un);
  bool factored = false;
  for (double damping = 1e-12; !factored && damping < 1.0; damping *= 100.0) {
    factor = normal;
    for (std::size_t a = 0; a < un; ++a) {
      double& d = factor[a * un + a];
      d = d > 0.0 ? d * (1.0 + damping) : 1.0;
    }
    factored = true;
    for (std::size_t a = 0; a < un && factored; ++a) {
      for (std::size_t b = 0; b <= a; ++b) {
        double sum = factor[a * un + b];
        for (std::size_t k = 0; k < b; ++k) sum -= factor[a * un + k] * factor[b * un + k];
        if (a == b) {
          if (!(sum > 0.0)) {
            factored = false;
            break;
          }
          factor[a * un + a] = std::sqrt(sum);
        } else {
          factor[a * un + b] = sum / factor[b * un + b];
        }
      }
    }
  }
  if (!factored) return false;
  const auto solve = [&](std::vector<double> v) {
    for (std::size_t a = 0; a < un; ++a) {
      for (std::size_t k = 0; k < a; ++k) v[a] -= factor[a * un + k] * v[k];
      v[a] /= factor[a * un + a];
    }
    for (std::size_t a = un; a-- > 0;) {
      for (std::size_t k = a + 1; k < un; ++k) v[a] -= factor[k * un + a] * v[k];
      v[a] /= factor[a * un + a];
    }
    return v;
  };
  step = solve(gradient);
  for (double& value : step) value = -value;
  inverseDiagonal.assign(un, 0.0);
  for (std::size_t a = 0; a < un; ++a) {
    if (wanted[a] < 0) continue;
    std::vector<double> unit(un, 0.0);
    unit[a] = 1.0;
    inverseDiagonal[a] = solve(std::move(unit))[a];
  }
  return true;
}

// A fit that ends with a lens held at the widest field of view it may take
// has not found the lens: its best value lies beyond, where no stitch can
// draw it. One that shrinks a lens to the narrowest has not found it either.
// Nothing of such a fit is written back. The fit as run is kept otherwise.
void GeometryOptimizer::checkFovBounds() {
  const std::size_t count = project_.images.size();
  const int points = project_.controlPointCount();
  const int n = countFreeVariables(project_);
  if (!evaluated_ || n == 0 || n > points) return;

  const auto atNarrowest = [](double fov) { return fov <= kNarrowestFov + kAtWidest; };
  const auto farOff = [this, points]() {
    double squares = 0.0;
    for (const ControlPoint& point : project_.controlPoints) squares += point.distance * point.distance;
    return std::sqrt(squares / points) > kPoorFitImagePixels * imagePixel();
  };
  const auto worstDistance = [this]() {
    double worst = 0.0;
    for (const ControlPoint& point : project_.controlPoints) worst = std::max(worst, std::fabs(point.distance));
    return worst;
  };
  const auto failNarrowest = [this](int image, double worst) {
    CORV_FATAL(kExitGeneric,
               "Cannot optimize: the fit of %s needs a field of view (v) below %.2f degrees, the narrowest it may "
               "take (held there, its control points stay up to %.2f pixels apart)",
               scriptImageName(project_.images[static_cast<std::size_t>(image)], static_cast<std::size_t>(image)).c_str(),
               kNarrowestFov, worst);
  };

  // The fits worth running to the end; a lens the fit shrank to nothing.
  const bool poorFit = farOff();
  std::vector<int> roots;
  int narrowest = -1;
  for (std::size_t i = 0; i < count; ++i) {
    if (project_.optimizeVars[i].flags[OptimizeVars::v] != 1) continue;
    const double fov = project_.images[i].fov;
    if (narrowest < 0 && atNarrowest(fov)) narrowest = static_cast<int>(i);
    if (std::isfinite(boundFov_[i]) && (steppedBeyond_[i] || fov >= kNearWidest * boundFov_[i] || poorFit))
      roots.push_back(static_cast<int>(i));
  }
  const double narrowestWorst = worstDistance();
  if (roots.empty()) {
    if (narrowest >= 0) failNarrowest(narrowest, narrowestWorst);
    return;
  }

  const std::vector<ImageParams> images = project_.images;
  const std::vector<ControlPoint> results = project_.controlPoints;
  const OptimizerOptions options = project_.options;
  const double fovFactor = fovFactor_;
  quiet_ = true;

  // The fit run to the end, with the strategy of the run's last fit. A stop
  // asked for ends it at once: what the fit reached is judged.
  const int m = points * (strategy_ == 2 ? 2 : 1);
  project_.options.residualCount = m;
  variableCount_ = n;
  std::vector<double> x, scales;
  pack(x, scales);
  if (!stopped_) runLmdif(lmdifCallback, this, m, x, scales, kFinishTolerance, (n + 1) * kFinishEvaluations);
  unpack(x.data());
  pack(x, scales);  // the values as the lenses take them (mirrored inside)

  // Where the points would take the values, the fields of view free to go
  // past their widest: one Gauss-Newton step from the end of the fit, its
  // slopes taken inward at a field of view.
  std::vector<int> slot(static_cast<std::size_t>(n), -1);  // variable -> image whose v it is
  for (std::size_t i = 0, next = 0; i < count; ++i)
    for (int k = 0; k < OptimizeVars::kCount; ++k)
      if (project_.optimizeVars[i].flags[k] == 1) slot[next++] = k == OptimizeVars::v ? static_cast<int>(i) : -1;
  const auto um = static_cast<std::size_t>(m), un = static_cast<std::size_t>(n);
  std::vector<double> residuals(um), moved(um), jacobian(um * un, 0.0);
  residualsAt(x, residuals);
  for (std::size_t j = 0; j < un; ++j) {
    std::vector<double> at = x;
    double h = kDerivativeStep * std::max(std::fabs(at[j]), 1.0);
    if (slot[j] >= 0) h = -std::min(h, 0.5 * (at[j] - kNarrowestFov));
    if (!(h != 0.0)) continue;  // a lens at the narrowest: judged below
    at[j] += h;
    residualsAt(at, moved);
    for (std::size_t i = 0; i < um; ++i) jacobian[j * um + i] = (moved[i] - residuals[i]) / h;
  }
  residualsAt(x, residuals);
  const double worst = worstDistance();
  const bool far = farOff();
  double sum = 0.0;
  for (const double r : residuals) sum += r * r;
  const double precision = kPointPrecision * imagePixel();
  // The spread of a point the points show, at least what any point allows.
  const double variance = std::max(m > n ? sum / (m - n) : 0.0, precision * precision);
  std::vector<double> step, inverseDiagonal;
  if (!solveNormalEquations(jacobian, residuals, m, n, slot, step, inverseDiagonal)) {
    // No slope to go by: the fit as it ends.
    step.assign(un, 0.0);
    inverseDiagonal.assign(un, std::numeric_limits<double>::infinity());
  }
  for (std::size_t j = 0; j < un; ++j) {
    const int root = slot[j];
    if (root < 0 || std::find(roots.begin(), roots.end(), root) == roots.end()) continue;
    // Held: the points still pull the fit past the widest by more than they
    // can tell apart, or the fit ends at (or would go past) the widest with
    // the points far apart.
    const double bound = boundFov_[static_cast<std::size_t>(root)];
    const double past = x[j] + step[j] - bound;
    const bool pulled = step[j] > 0.0 && past > kHeldSigmas * std::sqrt(variance * inverseDiagonal[j]);
    if (!(pulled || (far && (bound - x[j] <= kAtWidest || past > 0.0)))) continue;
    const int by = boundBy_[static_cast<std::size_t>(root)];
    const ImageParams& lens = project_.images[static_cast<std::size_t>(by)];
    std::string who = scriptImageName(lens, static_cast<std::size_t>(by));
    if (by != root)
      who += ", its field of view linked to " +
             scriptImageName(project_.images[static_cast<std::size_t>(root)], static_cast<std::size_t>(root)) + ",";
    CORV_FATAL(kExitGeneric,
               "Cannot optimize: the fit of %s needs a field of view (v) beyond %.2f degrees (held there, its "
               "control points stay up to %.2f pixels apart); %s",
               who.c_str(), bound, worst,
               fieldOfViewLimit(context_, bound + 1.0, lens.projection.code, "image").c_str());
  }
  // Not held at the widest, but shrunk to the narrowest, as run or run to the end.
  if (narrowest >= 0) failNarrowest(narrowest, narrowestWorst);
  for (std::size_t j = 0; j < un; ++j)
    if (slot[j] >= 0 && atNarrowest(x[j])) failNarrowest(slot[j], worst);

  quiet_ = false;
  project_.images = images;
  project_.controlPoints = results;
  project_.options = options;
  fovFactor_ = fovFactor;
  keysValid_ = false;
}

bool GeometryOptimizer::stopRequested() {
  lastStopTest_ = platform::monotonicMillis();
  return ::access(stopPath_.c_str(), F_OK) == 0;
}

void GeometryOptimizer::computeAll(double* residuals) {
  evaluated_ = true;
  const std::size_t images = project_.images.size();
  const std::size_t points = project_.controlPoints.size();
  if (raw_.size() != points * 3) raw_.assign(points * 3, 0.0);
  keys_.resize(images);
  changed_.resize(images);
  for (std::size_t i = 0; i < images; ++i) {
    const ImageKey key = ImageKey::of(project_.images[i]);
    changed_[i] = !keysValid_ || !(key == keys_[i]);
    keys_[i] = key;
  }
  workers_.run(static_cast<int>(points),
               [this, residuals](int first, int last) { computeRange(first, last, residuals); });
  keysValid_ = true;
}

void GeometryOptimizer::computeRange(int first, int last, double* residuals) {
  const bool split = strategy_ == 2;
  for (int i = first; i < last; ++i) {
    ControlPoint& point = project_.controlPoints[static_cast<std::size_t>(i)];
    double* raw = &raw_[static_cast<std::size_t>(i) * 3];
    bool stale = changed_[static_cast<std::size_t>(point.n)] || changed_[static_cast<std::size_t>(point.N)];
    const int other = point.type > 2 ? partner_[static_cast<std::size_t>(i)] : -1;
    if (other >= 0) {
      const ControlPoint& partner = project_.controlPoints[static_cast<std::size_t>(other)];
      stale = stale || changed_[static_cast<std::size_t>(partner.n)] || changed_[static_cast<std::size_t>(partner.N)];
    }
    if (stale) {
      if (point.type > 2)
        distanceOnLine(i, raw[0], raw[1], raw[2]);
      else
        distanceOfPoint(i, raw[0], raw[1], raw[2]);
    }
    point.distance = raw[0] * fovFactor_;
    point.distanceX = raw[1] * fovFactor_;
    point.distanceY = raw[2] * fovFactor_;
    // The Cauchy weight: the squared residual becomes c^2 ln(1 + d^2 / c^2).
    double weight = 1.0;
    const double d = std::fabs(point.distance);
    if (mismatchLimit_ > 0.0 && point.type == 0 && d > 0.0 && raw[0] < kUnmeasurable) {
      const double ratio = d / mismatchLimit_;
      weight = mismatchLimit_ * std::sqrt(std::log1p(ratio * ratio)) / d;
    }
    if (split) {
      residuals[2 * i] = std::fabs(point.distanceX) * weight;
      residuals[2 * i + 1] = std::fabs(point.distanceY) * weight;
    } else {
      residuals[i] = d * weight;
    }
  }
}

Located GeometryOptimizer::locate(int index, double x, double y) const {
  const ImageParams& image = project_.images[static_cast<std::size_t>(index)];
  Located result;
  const Point centred{x - (image.width * 0.5 - 0.5), image.height * 0.5 - 0.5 - y};
  if (!runTransformStack(stacks_[static_cast<std::size_t>(index)], centred, result.position)) return result;
  if (projectInverse(context_, result.yaw, result.pitch, result.position.x, result.position.y, scale_,
                     kProjEquirectangular) != kProjectionOk)
    return result;
  result.valid = true;
  return result;
}

// Both sides of a point through the stacks; the angles are brought together
// and, for lines, the positions re-projected into the output projection.
void GeometryOptimizer::locatePair(const ControlPoint& point, Located& one, Located& two) const {
  one = locate(point.n, point.x, point.y);
  two = locate(point.N, point.X, point.Y);
  if (!one.valid || !two.valid) return;
  if (project_.options.metric == 1 && point.type == 0) return;
  one.yaw = wrapNear(one.yaw, two.yaw);
  one.pitch = wrapNear(one.pitch, two.pitch);
  if (point.type > 0) {
    for (Located* side : {&one, &two}) {
      if (projectForward(context_, side->yaw, side->pitch, side->position.x, side->position.y, scale_,
                         outputProjection_) != kProjectionOk)
        side->valid = false;
    }
  }
}

void GeometryOptimizer::distanceOfPoint(int index, double& distance, double& first, double& second) const {
  const ControlPoint& point = project_.controlPoints[static_cast<std::size_t>(index)];
  Located one, two;
  locatePair(point, one, two);
  if (!one.valid || !two.valid) {
    distance = first = second = kUnmeasurable;
    return;
  }
  bool across = false;
  if (outputProjection_ == kProjRectilinear || outputProjection_ == kProjRectilinearWrapped) {
    across = (std::fabs(one.yaw) <= 90.0 && std::fabs(two.yaw) >= 90.0) ||
             (std::fabs(one.pitch) <= 90.0 && std::fabs(two.pitch) >= 90.0);
  }
  if (point.type == 1 || point.type == 2) {
    if (across) {
      distance = first = second = 0.0;
      return;
    }
    first = point.type == 1 ? one.position.x - two.position.x : one.position.y - two.position.y;
    distance = first;
    second = 0.0;
    return;
  }
  if (project_.options.metric == 0 && !across) {
    first = one.position.x - two.position.x;
    second = one.position.y - two.position.y;
    distance = std::sqrt(first * first + second * second);
    return;
  }
  const double p1 = one.pitch * kDegToRad, p2 = two.pitch * kDegToRad;
  const double halfYaw = (one.yaw - two.yaw) * kDegToRad * 0.5;
  const double sinHalfPitch = std::sin((p1 - p2) * 0.5);
  const double sinHalfYaw = std::sin(halfYaw);
  const double h = sinHalfPitch * sinHalfPitch + std::fabs(std::cos(p1) * std::cos(p2)) * sinHalfYaw * sinHalfYaw;
  const double cosMean = std::cos((p1 + p2) * 0.5);
  const double w = cosMean * cosMean * sinHalfYaw * sinHalfYaw;
  const double v = std::fabs(sinHalfPitch);
  distance = h > 1.0 ? kUnmeasurable : 2.0 * std::asin(std::sqrt(h)) * scale_;
  first = w > 1.0 ? kUnmeasurable : 2.0 * std::asin(std::sqrt(w)) * scale_;
  second = v > 1.0 ? kUnmeasurable : 2.0 * std::asin(v) * scale_;
}

void GeometryOptimizer::distanceOnLine(int index, double& distance, double& first, double& second) const {
  distance = first = second = 0.0;
  const int other = partner_[static_cast<std::size_t>(index)];
  if (other < 0) return;  // a line of one point: its two positions always lie on a line
  Located q[4];
  locatePair(project_.controlPoints[static_cast<std::size_t>(index)], q[0], q[1]);
  locatePair(project_.controlPoints[static_cast<std::size_t>(other)], q[2], q[3]);
  for (const Located& position : q) {
    if (!position.valid) {
      distance = first = second = kUnmeasurable;
      return;
    }
  }
  static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  int farA = 0, farB = 1;
  double farthest = -1.0;
  for (const auto& pair : kPairs) {
    const double dx = q[pair[0]].position.x - q[pair[1]].position.x;
    const double dy = q[pair[0]].position.y - q[pair[1]].position.y;
    const double length = dx * dx + dy * dy;
    if (length > farthest) {
      farthest = length;
      farA = pair[0];
      farB = pair[1];
    }
  }
  const double length = std::sqrt(farthest);
  if (!(length > 0.0)) return;  // every position coincides: nothing to measure
  const Point a = q[farA].position, b = q[farB].position;
  double components[2] = {0.0, 0.0};
  int next = 0;
  for (int k = 0; k < 4; ++k) {
    if (k == farA || k == farB) continue;
    const Point& p = q[k].position;
    components[next++] = std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length;
  }
  first = components[0];
  second = components[1];
  distance = std::sqrt(first * first + second * second);
}

}  // namespace

void removeStaleStopFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  // Written since this process was created (before its program was loaded,
  // which can take a while on a busy machine): meant for this run.
  std::chrono::system_clock::time_point created;
  if (platform::processStartTime(created)) {
    const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (written >= created) return;
  }
  ::unlink(path.c_str());
}

int optimizerThreadCount(int commandLineThreads) {
  if (commandLineThreads > 0) return commandLineThreads;
  return processorsToUse();
}

int optimizeGeometry(Project& project) {
  GeometryOptimizer optimizer(project);
  return optimizer.run();
}

}  // namespace corv::engine
