// The photometric optimizer: collects pairs of pixel colours that show the
// same scene point in two images, then runs lmdif over the images'
// photometric values in a fixed sequence of passes, with robust reshaping of
// the residuals and smoothness penalties. Its statistics and points go into
// the results block.
#include "engine/optimize_photometric.h"

#include <cminpack.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "engine/fatal.h"
#include "engine/interpolators.h"
#include "engine/lmdif_support.h"
#include "engine/numbertext.h"
#include "engine/optimize.h"
#include "engine/photometric.h"
#include "engine/qrvimage.h"
#include "engine/results.h"
#include "engine/script.h"
#include "engine/transform.h"
#include "platform/sysinfo.h"
#include "shared/console.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {

// Name handed to the worker pool when startThreads launches it.
constexpr const char* kModuleName = "optimize_photometric";
constexpr int kBilinear = 5;  // interpolator index of the bilinear sampler
// Relative reduction of the sum of squares below which lmdif stops. The two-residual strategy gets
// the tighter limit, 0.00005 against 0.001, so it keeps refining for longer.
constexpr double kFtolStrategy1 = 0.001;
constexpr double kFtolStrategy2 = 0.00005;

// Integer weights that add up to 100, so 8-bit input gives a result from 0 to 255. The division
// truncates: (200, 100, 50) gives 12450 / 100 = 124.
int brightness(int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100; }

// Assumes four bytes per pixel and rows without padding, which prepareImage arranges. Nothing is
// checked here: callers test x and y against the image size first. The casts keep the row offset
// from overflowing int on large images.
const std::uint8_t* pixelAt(const ImageParams& image, int x, int y) {
  return image.pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4;
}

// Only a flag of exactly 1 makes a variable free. Other nonzero flags are not counted here, though
// balanceExposures does treat them as members. pack and unpack use the same test, so the count
// matches the length of the packed vector.
int countFreePhotoVariables(const Project& project) {
  int n = 0;
  for (const PhotoVars& vars : project.photoVars)
    for (std::int32_t flag : vars.flags) n += flag == 1 ? 1 : 0;
  return n;
}

// Both correction chains of every image, as one evaluation uses them.
class PhotoModel {
 public:
  // Refreshes both chains of each image from its current values, so it must run before errors()
  // whenever a value has changed. The chain objects are allocated once and reused by later
  // evaluations.
  void build(Project& project) {
    const std::size_t count = project.images.size();
    while (linearising_.size() < count) {
      linearising_.push_back(std::make_unique<PhotometricChain>());
      rendering_.push_back(std::make_unique<PhotometricChain>());
    }
    for (std::size_t i = 0; i < count; ++i) {
      ImageParams& image = project.images[i];
      PhotometricChain& lin = *linearising_[i];
      PhotometricChain& ren = *rendering_[i];
      buildLinearisingChain(lin, image, false);
      buildRenderingChain(ren, image);
      // The rendering chain has to be built first, because the linearising chain takes its A and B
      // samples from it. Both directions then work from the same response tables.
      std::copy(ren.A, ren.A + kResponseSamples, lin.A);
      std::copy(ren.B, ren.B + kResponseSamples, lin.B);
      lin.hasA = lin.hasB = true;
    }
  }

  // The two directional errors of a point: side 1 predicted into side 2's
  // image, and side 2 into side 1's.
  void errors(const PhotoPoint& point, double& e12, double& e21) const {
    e12 = direction(point.first, point.second);
    e21 = direction(point.second, point.first);
  }

 private:
  // Linearises the colour of one side with its own image's chain at its own position, renders the
  // result through the other image's chain at the other position, and compares that with the
  // colour actually found there.
  double direction(const PhotoPointSide& from, const PhotoPointSide& to) const {
    const double in[4] = {static_cast<double>(from.r), static_cast<double>(from.g), static_cast<double>(from.b),
                          255.0};
    double scene[4], predicted[4];
    runChain(*linearising_[static_cast<std::size_t>(from.image)], from.x, from.y, in, scene);
    runChain(*rendering_[static_cast<std::size_t>(to.image)], to.x, to.y, scene, predicted);
    const double actual[3] = {static_cast<double>(to.r), static_cast<double>(to.g), static_cast<double>(to.b)};
    return colourDifference(predicted, actual);
  }

  // Chains are large: each lives on the heap.
  std::vector<std::unique_ptr<PhotometricChain>> linearising_;
  std::vector<std::unique_ptr<PhotometricChain>> rendering_;
};

// Everything one photometric optimization works with.
class PhotometricOptimizer {
 public:
  explicit PhotometricOptimizer(Project& project) : project_(project) {
    stopPath_ = project_.scriptPath + ".stop";
  }

  // Does nothing after the first call, so one optimizer keeps its threads through several runs. An
  // optimizer used just for computeErrors without threading never starts them.
  void startThreads() {
    if (!started_) workers_.start(project_.threadCount, kModuleName);
    started_ = true;
  }

  int runLmdif();
  int evaluate(const double* x, double* residuals, int iflag);
  void computeErrors(double* residuals, bool strategy2, bool threaded);

 private:
  void pack(std::vector<double>& x) const;
  void unpack(const double* x);
  double penalty() const;
  bool stopRequested();

  Project& project_;
  PhotoModel model_;
  RangeWorkers workers_;
  bool started_ = false;
  int variableCount_ = 0;
  // Errors before reshaping. This vector and shaped_ are members so that their storage is reused
  // from one evaluation to the next.
  std::vector<double> raw_;
  std::vector<double> shaped_;
  std::string stopPath_;
  std::int64_t lastStopTest_ = 0;
  // Stays set once a stop was seen, and runLmdif does not clear it. When one optimizer serves
  // several passes, each later pass therefore ends at its first evaluation, even if the stop file
  // has gone by then.
  bool stopped_ = false;
};

// Bridges the C-style callback to the object that runLmdif passes as p. The sizes are ignored
// because evaluate derives the residual count from the points and the strategy, so neither may
// change during a run.
int lmdifCallback(void* p, int /*m*/, int /*n*/, const double* x, double* fvec, int iflag) {
  return static_cast<PhotometricOptimizer*>(p)->evaluate(x, fvec, iflag);
}

// Defines the order of the variable vector: image by image, then by variable index. unpack walks
// the same loops with the same test, so both must be changed together or values would land in the
// wrong variables.
void PhotometricOptimizer::pack(std::vector<double>& x) const {
  x.clear();
  for (std::size_t i = 0; i < project_.images.size() && i < project_.photoVars.size(); ++i)
    for (int k = 0; k < PhotoVars::kCount; ++k)
      if (project_.photoVars[i].flags[k] == 1) x.push_back(photometricValue(project_.images[i], k));
}

void PhotometricOptimizer::unpack(const double* x) {
  int next = 0;
  for (std::size_t i = 0; i < project_.images.size() && i < project_.photoVars.size(); ++i)
    for (int k = 0; k < PhotoVars::kCount; ++k)
      if (project_.photoVars[i].flags[k] == 1) photometricValue(project_.images[i], k) = x[next++];
  // Runs after the last value is stored, so links are resolved against the complete new set and
  // not a half-written one.
  resolveLinks(project_);
}

// Writes the errors into the points and, when residuals is not null, into that array too. Strategy
// 2 fills two slots per point, 2i and 2i+1; otherwise slot i gets the mean of both directions.
// Point 3 thus owns slots 6 and 7, or slot 3.
void PhotometricOptimizer::computeErrors(double* residuals, bool strategy2, bool threaded) {
  // Done on the calling thread before the ranges start. The workers then just read the model, and
  // each index writes its own point and its own slots, so no locking is needed.
  model_.build(project_);
  auto range = [this, residuals, strategy2](int first, int last) {
    for (int i = first; i < last; ++i) {
      PhotoPoint& point = project_.photoPoints[static_cast<std::size_t>(i)];
      double e12 = 0.0, e21 = 0.0;
      model_.errors(point, e12, e21);
      if (strategy2) {
        point.first.error = e12;
        point.second.error = e21;
        if (residuals) {
          residuals[2 * i] = e12;
          residuals[2 * i + 1] = e21;
        }
      } else {
        const double mean = (e12 + e21) / 2.0;
        point.first.error = point.second.error = mean;
        if (residuals) residuals[i] = mean;
      }
    }
  };
  const int points = project_.photoPointCount();
  if (threaded) workers_.run(points, range);
  else range(0, points);
}

// Average over the images of a smoothness cost for the vignetting and response values. evaluate
// adds it to each reshaped residual, so it acts on the fit as a whole and not on single points.
double PhotometricOptimizer::penalty() const {
  const auto& images = project_.images;
  if (images.empty()) return 0.0;
  const double weight = project_.options.weight;
  double sum = 0.0, vignette = 0.0, response = 0.0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const ImageParams& image = images[i];
    // An image with the same values as the one before it reuses the cost already held in vignette
    // or response. The first image has no predecessor and is always computed, so neither is used
    // before it is set.
    const ImageParams* previous = i > 0 ? &images[i - 1] : nullptr;
    if (!previous || previous->T != image.T || previous->U != image.U || previous->V != image.V ||
        previous->halfWidth != image.halfWidth || previous->halfHeight != image.halfHeight)
      vignette = vignettePenalty(image.T, image.U, image.V);
    if (!previous || previous->I != image.I || previous->J != image.J || previous->K != image.K ||
        previous->L != image.L || previous->M != image.M) {
      const double weights[kResponseBasisCount] = {image.I, image.J, image.K, image.L, image.M};
      response = responsePenalty(weights);
    }
    // The weight option scales the vignetting part alone. With vignette 0.01, weight 2 and
    // response 0.02 the image adds (0.02 + 0.02) * 255 = 10.2.
    sum += (vignette * weight + response) * 255.0;
  }
  return sum / static_cast<double>(images.size());
}

// One function call for lmdif: stores x in the images, measures the points, reshapes the errors
// into residuals and looks for a stop request. The images keep the x of the latest call, which
// need not be the best one.
int PhotometricOptimizer::evaluate(const double* x, double* residuals, int iflag) {
  OptimizerOptions& options = project_.options;
  const std::int64_t started = platform::monotonicMillis();
  const int points = project_.photoPointCount();
  const double work = static_cast<double>(variableCount_) * points;
  // Number of evaluations between progress lines, from 1 to 10: the more work an evaluation takes,
  // the more often it reports. 20 variables and 2000 points give 200000 / 40000 = 5. The inner max
  // avoids a division by zero when there are no points.
  const int interval = static_cast<int>(std::clamp(200000.0 / std::max(work, 1.0), 1.0, 10.0));

  unpack(x);
  const bool strategy2 = options.strategyInEffect == 2;
  // Must equal the m that runLmdif gave to lmdif, since residuals has exactly that many slots.
  const int m = points * (strategy2 ? 2 : 1);
  raw_.resize(static_cast<std::size_t>(m));
  computeErrors(raw_.data(), strategy2, true);

  const double p = options.penalty ? penalty() : 0.0;

  // Statistics in point order, so they do not depend on the threads.
  double sum = 0.0;
  for (double e : raw_) sum += e;
  const double mean = m > 0 ? sum / m : 0.0;
  double squares = 0.0;
  for (double e : raw_) squares += (e - mean) * (e - mean);
  // Population standard deviation of the raw errors, recomputed at each evaluation. It is the
  // border between the quadratic and the linear part of the reshaping, so the border moves with
  // the fit.
  const double s = m > 0 ? std::sqrt(squares / m) : 0.0;

  // The reshaped error (plus the penalty) is already a squared measure: e^2
  // near the fit, growing only linearly for outliers. lmdif squares what it is
  // given, so it gets the square root: its sum of squares is then the robust
  // loss itself, not its square (which would weigh every point by e^4, the
  // largest errors most, and pull the fit towards the outliers).
  shaped_.resize(static_cast<std::size_t>(m));
  double shapedSum = 0.0;
  for (int i = 0; i < m; ++i) {
    const double e = raw_[static_cast<std::size_t>(i)];
    // Both branches give s * s at e = s, so the curve has no jump. With s = 2, an error of 1
    // becomes 1, while an error of 5 becomes 2 * 2 * 5 - 4 = 16 and not 25.
    const double shaped = (e < s ? e * e : 2.0 * s * e - s * s) + p;
    shaped_[static_cast<std::size_t>(i)] = shaped;
    residuals[i] = std::sqrt(shaped);
    shapedSum += shaped;
  }
  // The mean and deviation printed below describe the reshaped values with the penalty included,
  // so they are not comparable with the averages from photometricErrors.
  const double shapedMean = m > 0 ? shapedSum / m : 0.0;
  double shapedSquares = 0.0;
  for (double shaped : shaped_) shapedSquares += (shaped - shapedMean) * (shaped - shapedMean);
  const double shapedDeviation = m > 0 ? std::sqrt(shapedSquares / m) : 0.0;

  if (options.iterations == 0) {
    std::printf("Iteration\tMean Error\tError StDev\tPenalty\n");
    std::printf("=========\t==========\t===========\t=======\n");
  }
  if (options.iterations % interval == 0) {
    std::printf("%d\t\t%.6f\t%.6f\t%.6f\n", options.iterations, shapedMean, shapedDeviation, p);
    std::fflush(stdout);
  }
  // Counts calls of this function, not steps of the solver: the calls lmdif makes to estimate
  // derivatives are included.
  ++options.iterations;

  // The file system is asked at most once per kStopTestMillis, so short evaluations are not slowed
  // by it. A negative return value makes lmdif terminate and hand that value back as its result.
  if (stopped_ || (started - lastStopTest_ > kStopTestMillis && stopRequested())) {
    stopped_ = true;
    iflag = -1;
  }
  return iflag;
}

bool PhotometricOptimizer::stopRequested() {
  lastStopTest_ = platform::monotonicMillis();
  // The mere existence of the file is the request; its content is not read.
  return ::access(stopPath_.c_str(), F_OK) == 0;
}

// Runs lmdif once over the variables whose flag is 1, using the strategy in effect, which the
// caller must have set. Returns 0 when lmdif finished, its negative code when it was stopped, and
// -1 when there was nothing to optimize or too few points.
int PhotometricOptimizer::runLmdif() {
  OptimizerOptions& options = project_.options;
  options.iterations = 0;
  const int n = countFreePhotoVariables(project_);
  const int points = project_.photoPointCount();
  // Compared with the points and not with the residuals, so the limit is the same for both
  // strategies: 12 variables on 10 points are refused even though strategy 2 would supply 20
  // residuals.
  if (n > points) {
    std::printf("Error: Too many variables to optimize (%d), given number of data points (%d)\n", n, points);
    return -1;
  }
  if (n == 0) return -1;
  // Started after the checks above, so a refused run creates no threads.
  startThreads();
  const int strategy = options.strategyInEffect == 2 ? 2 : 1;
  const int m = points * (strategy == 2 ? 2 : 1);
  options.residualCount = m;
  variableCount_ = n;

  std::vector<double> packed;
  pack(packed);
  const std::vector<double> scales(static_cast<std::size_t>(n), 1.0);

  const double ftol = strategy == 1 ? kFtolStrategy1 : kFtolStrategy2;
  // Without a given limit the cap grows with the problem: 9 variables allow 100000 evaluations.
  const int maxfev = options.maxEvaluations > 0 ? options.maxEvaluations : (n + 1) * 10000;
  // packed is both the starting point and, on return, the solution.
  const int info = engine::runLmdif(lmdifCallback, this, m, packed, scales, ftol, maxfev);
  // Once more at the solution, so the points carry its errors; the count made
  // negative keeps this evaluation out of the report.
  if (options.iterations > 0) {
    std::vector<double> fvec(static_cast<std::size_t>(m));
    options.iterations = -options.iterations;
    evaluate(packed.data(), fvec.data(), 1);
    options.iterations = std::abs(options.iterations);
  }
  // The range test protects the index into the completion texts; a stopped run has a negative info
  // and prints no such line.
  if (info >= 0 && info <= 8)
    std::printf("Optimization completed %d iterations.\n%s (ftol=%.6g)\n", options.iterations,
                kLmdifCompletionTexts[info], ftol);
  std::fflush(stdout);
  // The last x that lmdif tried may have been a rejected step or a derivative probe, so the images
  // are set from the solution itself.
  unpack(packed.data());
  return info >= 0 ? 0 : info;
}

// One image prepared for sampling: 8-bit RGBA, masked, halved, radius tables.
void prepareImage(ImageParams& image, int halvings) {
  readImage(image);
  // Counts samples, not bytes, and so stays valid for the conversion below whatever the sample
  // size is.
  const std::size_t samples = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                              static_cast<std::size_t>(std::max(image.channels, 0));
  if (image.bytesPerSample != 1) {
    convertSamples(image.pixels, samples, image.bytesPerSample, 1);
    image.bytesPerSample = 1;
    image.bytesPerPixel = image.channels;
  }
  // Four channels are required from here on: pixelAt steps by four bytes and opaqueNearest reads
  // the fourth as alpha. Three channels gain an alpha channel, and a count other than 3 or 4 ends
  // the program.
  if (image.channels == 3) {
    if (addAlphaChannel(image, true) != 0)
      CORV_FATAL(kExitGeneric, "Cannot add alpha channel to image: %s", image.fileName.c_str());
  } else if (image.channels != 4) {
    std::printf("Cannot add alpha channel to image with %d channels\n", image.channels);
    CORV_FATAL(kExitGeneric, "Cannot add alpha channel to image: %s", image.fileName.c_str());
  }
  // Masks are applied at the size the image was read in, before halving. The radius tables come
  // last, so they are built for the image as it will be sampled.
  if (!image.masks.empty()) applyMasks(image);
  halveImage(image, interpolatorTaps(kBilinear), halvings);
  buildRadiusTables(image);
}

// Counterpart of prepareImage: gives back the pixel buffer and the radius tables it set up. The
// pointer is cleared so that the record does not keep the address of freed memory.
void releaseImage(ImageParams& image) {
  freeAligned(image.pixels);
  image.pixels = nullptr;
  freeRadiusTables(image);
}

// Left and top belong to the crop, right and bottom do not.
bool insideCrop(const ImageParams& image, double x, double y) {
  return x >= image.cropLeft && x < image.cropRight && y >= image.cropTop && y < image.cropBottom;
}

// Tests the single pixel nearest to the position, so 10.6 looks at column 11. Alpha from 250
// upwards counts as opaque; a position that rounds to a pixel beyond the image does not.
bool opaqueNearest(const ImageParams& image, double x, double y) {
  const int col = static_cast<int>(x + 0.5), row = static_cast<int>(y + 0.5);
  if (col < 0 || row < 0 || col >= image.width || row >= image.height) return false;
  return pixelAt(image, col, row)[3] > 249;
}

}  // namespace

// ---------------------------------------------------------------- helpers

int photoGroupOf(int index) {
  // The result indexes the per-group flags of a pass. The default takes in the response weights,
  // and any variable added without a case of its own would join that group as well.
  switch (index) {
    case PhotoVars::X: return kGroupExposure;
    case PhotoVars::Y:
    case PhotoVars::Z: return kGroupWhiteBalance;
    case PhotoVars::T:
    case PhotoVars::U:
    case PhotoVars::V: return kGroupVignetting;
    case PhotoVars::P:
    case PhotoVars::Q: return kGroupCentre;
    default: return kGroupResponse;
  }
}


// Sum of relative channel differences with weights that add up to 100, so colours without negative
// values give 0 to 100. A red of 110 against 90 with equal green and blue gives 30 * 20 / 200 = 3.
// Swapping the arguments does not change the result.
double colourDifference(const double predicted[3], const double actual[3]) {
  static constexpr double kWeights[3] = {30.0, 40.0, 30.0};  // R, G, B
  double error = 0.0;
  for (int c = 0; c < 3; ++c) {
    double sum = predicted[c] + actual[c];
    // Both terms 0 or less, or a prediction so far below 0 that the sum is
    // not positive: the difference itself is the measure.
    if (!(sum > 0.0)) sum = 1.0;
    error += kWeights[c] * std::fabs(predicted[c] - actual[c]) / sum;
  }
  return error;
}

// Compares the two sampled colours as they are, without any chain, so it stays the same while the
// optimizer changes the images.
double unadjustedError(const PhotoPoint& point) {
  const double first[3] = {static_cast<double>(point.first.r), static_cast<double>(point.first.g),
                           static_cast<double>(point.first.b)};
  const double second[3] = {static_cast<double>(point.second.r), static_cast<double>(point.second.g),
                            static_cast<double>(point.second.b)};
  return colourDifference(first, second);
}

// Boxes that merely touch count as overlapping and give a width or height of 0; samplePair then
// finds no position to sample. On false, overlap is left as it was.
bool overlapBox(const OutputBox& a, const OutputBox& b, OutputBox& overlap) {
  const std::int32_t aRight = a.x0 + a.width, aBottom = a.y0 + a.height;
  const std::int32_t bRight = b.x0 + b.width, bBottom = b.y0 + b.height;
  if (a.x0 > bRight || b.x0 > aRight || a.y0 > bBottom || b.y0 > aBottom) return false;
  overlap.x0 = std::max(a.x0, b.x0);
  overlap.y0 = std::max(a.y0, b.y0);
  overlap.width = std::min(aRight, bRight) - overlap.x0;
  overlap.height = std::min(aBottom, bBottom) - overlap.y0;
  return true;
}

// Mean absolute deviation of the brightness in the 3x3 neighbourhood, divided by its mean: lower
// is flatter. Eight pixels of 100 and one of 190 have mean 110 and give about 17.8 / 110 = 0.16.
// Neighbours beyond the edge are left out, and an all-black patch gives 0.
double pointFlatness(const ImageParams& image, double x, double y) {
  const int col = static_cast<int>(std::lround(x)), row = static_cast<int>(std::lround(y));
  int values[9];
  int count = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int cx = col + dx, cy = row + dy;
      if (cx < 0 || cy < 0 || cx >= image.width || cy >= image.height) continue;
      const std::uint8_t* p = pixelAt(image, cx, cy);
      values[count++] = brightness(p[0], p[1], p[2]);
    }
  if (count == 0) return 0.0;
  double mean = 0.0;
  for (int k = 0; k < count; ++k) mean += values[k];
  mean /= count;
  if (!(mean > 0.0)) return 0.0;
  double deviation = 0.0;
  for (int k = 0; k < count; ++k) deviation += std::fabs(values[k] - mean);
  return deviation / count / mean;
}

int selectRegionPoints(const std::vector<PhotoPoint>& candidates, int cells, int analysed, double scale,
                       std::vector<PhotoPoint>& out) {
  const std::size_t total = candidates.size();
  if (total == 0 || cells < 1) return 0;  // e.g. a fully saturated overlap
  int appended = 0;
  std::vector<double> flatness;
  for (int region = 0; region < cells; ++region) {
    flatness.clear();
    for (const PhotoPoint& point : candidates)
      if (point.region == region) flatness.push_back(point.flatness);
    const auto k = static_cast<long long>(flatness.size());
    if (k == 0) continue;
    // Each occupied region keeps a minimum, so that sparse parts of the overlap stay represented.
    // The division is an integer one: 4 cells give 1 + 6 = 7 points, 25 cells give 1. These
    // minimums can lift the total above analysed.
    const double least = static_cast<double>(std::min<long long>(k, 1 + 24 / cells));
    // The region's proportional part of the wanted total: 200 of 1000 candidates with 100 wanted
    // give 20.
    const double share = static_cast<double>(k) * analysed / static_cast<double>(total);
    const long long keep = std::min<long long>(k, static_cast<long long>(std::max(least, share)));
    if (keep <= 0) continue;
    if (k >= 2) std::sort(flatness.begin(), flatness.end());
    // Flatness of the last point that still fits, so the flattest keep points are at or below it.
    const double threshold = flatness[static_cast<std::size_t>(keep - 1)];
    long long taken = 0;
    // A second walk in the original order, not the sorted one, so the output keeps the sampling
    // order. When several points share the threshold value, the count in taken ends the selection
    // at keep.
    for (const PhotoPoint& point : candidates) {
      if (taken >= keep) break;
      if (point.region != region || point.flatness > threshold) continue;
      PhotoPoint kept = point;
      // Only the copy is scaled, from the halved image the point was sampled in back to full-size
      // coordinates.
      kept.first.x *= scale;
      kept.first.y *= scale;
      kept.second.x *= scale;
      kept.second.y *= scale;
      try {
        out.push_back(kept);
      } catch (const std::bad_alloc&) {
        CORV_FATAL(kExitGeneric, "Not enough memory to analyze images");
      }
      ++taken;
      ++appended;
    }
  }
  return appended;
}

// ---------------------------------------------------------------- sampling

void samplePair(Project& project, int i, ImageParams& imageI, int j, ImageParams& imageJ,
                const ImageParams& panorama, const OutputBox& overlap, const ProjectionContext& context,
                PairCounters& counters) {
  const OptimizerOptions& options = project.options;
  // The regions form a square grid, so the option is rounded down to a square: 30 gives side 5 and
  // 25 cells.
  const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(std::max(options.regions, 1)))));
  const int cells = side * side;
  const int collect = std::max(options.pointsCollected, 16);
  const int analysed = std::max(options.pointsAnalysed, 16);

  const double outputResolution = panorama.width / panorama.fov;
  // Source pixels per panorama pixel, averaged over both images. A panorama with 10 pixels per
  // degree and two images with 40 give q = 4. A zero field of view would make it infinite or
  // undefined; q = 0 then turns off the step limit below.
  double q = ((imageI.width / imageI.fov + imageJ.width / imageJ.fov) / 2.0) / outputResolution;
  if (!std::isfinite(q) || !(q > 0.0)) q = 0.0;
  const double root = std::sqrt(static_cast<double>(collect));
  // Spreads about collect positions evenly over the overlap: 499 pixels wide with 100 points
  // wanted gives 500 / 10 = 50. The tiny lower bound keeps the step positive so that the loops
  // advance.
  double sx = std::max((overlap.width + 1) / root, 0.000001);
  double sy = std::max((overlap.height + 1) / root, 0.000001);
  if (q > 0.0) {
    // Steps never get shorter than about one source pixel, which would sample the same pixels
    // again. With q = 4 the shortest step is 0.25 panorama pixels.
    if (sx * q < 1.0) sx = 1.0 / q;
    if (sy * q < 1.0) sy = 1.0 / q;
  }

  TransformStack stackI, stackJ;
  buildInverseStack(stackI, panorama, imageI, context);
  buildInverseStack(stackJ, panorama, imageJ, context);
  const double panoCentreX = panorama.width * 0.5 - 0.5, panoCentreY = panorama.height * 0.5 - 0.5;
  // Maps a centred panorama position with y pointing up to pixel coordinates of the source image
  // with y pointing down. For a width of 1000, out.x = 0 becomes 499.5. A failed or non-finite
  // mapping returns false and drops the position.
  auto toSource = [](const TransformStack& stack, const ImageParams& image, const Point& p, double& x, double& y) {
    Point out;
    if (!runTransformStack(stack, p, out)) return false;
    x = out.x + (image.width * 0.5 - 0.5);
    y = (image.height * 0.5 - 0.5) - out.y;
    return std::isfinite(x) && std::isfinite(y);
  };

  std::vector<PhotoPoint> candidates;
  const double top = overlap.y0, left = overlap.x0;
  const double bottom = top + overlap.height, right = left + overlap.width;
  int accepted = 0;
  for (double Y = top; Y < bottom && accepted < collect; Y += sy) {
    for (double X = left; X < right && accepted < collect; X += sx) {
      const Point p{X - panoCentreX, panoCentreY - Y};
      double xi, yi, xj, yj;
      // Positions rejected by this test or the next two, for mapping, crop or transparency, enter
      // neither the accepted count nor the bright and dark counters.
      if (!toSource(stackI, imageI, p, xi, yi) || !toSource(stackJ, imageJ, p, xj, yj)) continue;
      if (!insideCrop(imageI, xi, yi) || !insideCrop(imageJ, xj, yj)) continue;
      if (!opaqueNearest(imageI, xi, yi) || !opaqueNearest(imageJ, xj, yj)) continue;
      std::uint8_t ci[4], cj[4];
      sampleKernel2(ci, imageI, xi, yi);
      sampleKernel2(cj, imageJ, xj, yj);
      const int bi = brightness(ci[0], ci[1], ci[2]), bj = brightness(cj[0], cj[1], cj[2]);
      const int lower = options.lowerValid, upper = options.upperValid;
      // Both limits are exclusive and both sides must pass, since a clipped colour in either image
      // says nothing about the true exposure ratio.
      if (bi > lower && bj > lower && bi < upper && bj < upper) {
        PhotoPoint point;
        point.first.image = i;
        point.first.x = xi;
        point.first.y = yi;
        point.first.r = ci[0];
        point.first.g = ci[1];
        point.first.b = ci[2];
        point.first.flatness = pointFlatness(imageI, xi, yi);
        point.second.image = j;
        point.second.x = xj;
        point.second.y = yj;
        point.second.r = cj[0];
        point.second.g = cj[1];
        point.second.b = cj[2];
        point.second.flatness = pointFlatness(imageJ, xj, yj);
        // Either side being uneven spoils the point: 0.3 and 0.4 combine to 0.5.
        point.flatness = std::sqrt(point.first.flatness * point.first.flatness +
                                   point.second.flatness * point.second.flatness);
        // Grid row from the relative position: 45 pixels down an overlap of 100 with side 5 gives
        // 225 / 100 = 2. The clamp below holds rounding at the edges inside the grid.
        const int row = overlap.height > 0 ? static_cast<int>((Y - top) * side / overlap.height) : 0;
        const int column = overlap.width > 0 ? static_cast<int>((X - left) * side / overlap.width) : 0;
        point.region = std::clamp(row, 0, side - 1) * side + std::clamp(column, 0, side - 1);
        try {
          candidates.push_back(point);
        } catch (const std::bad_alloc&) {
          CORV_FATAL(kExitGeneric, "Not enough memory to analyze images");
        }
        ++accepted;
      } else if (bi > lower && bj > lower) {
        ++counters.tooBright;
      } else {
        // Also takes a pair that is too dark on one side and too bright on the other, as the
        // bright counter requires both sides to be above the lower limit.
        ++counters.tooDark;
      }
    }
  }
  freeTransformStack(stackI);
  freeTransformStack(stackJ);

  // Each halving doubles the factor, so two halvings give 4.
  const double scale = std::ldexp(1.0, std::max(options.downsample, 0));
  // Appends behind the points already in the project, leaving imported ones in place.
  counters.added = selectRegionPoints(candidates, cells, analysed, scale, project.photoPoints);
}

void collectPhotoPoints(Project& project) {
  ImageParams panorama;
  buildPanoramaRecord(project, panorama);
  const ProjectionContext context = makeProjectionContext(project.output.projection, project.userProjection);
  buildWeightTables(kBilinear);
  readAllImageInfo(project);

  const int count = project.imageCount();
  std::vector<OutputBox> boxes(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    // Works on a copy, so the tables built for the bounding box belong to the copy and are freed
    // with it, while the project's record stays untouched.
    ImageParams image = project.images[static_cast<std::size_t>(k)];
    image.pixels = nullptr;
    buildRadiusTables(image);
    boxes[static_cast<std::size_t>(k)] = panoramaBoundingBox(image, panorama, context);
    freeRadiusTables(image);
  }

  // Imported points per pair (either order).
  const std::size_t imported = project.photoPoints.size();
  auto importedFor = [&](int a, int b) {
    int n = 0;
    // Looks at just the points present before sampling began; samplePair appends behind them.
    // Indexing, unlike a stored iterator, stays valid while the vector grows.
    for (std::size_t k = 0; k < imported; ++k) {
      const PhotoPoint& point = project.photoPoints[k];
      if ((point.first.image == a && point.second.image == b) || (point.first.image == b && point.second.image == a))
        ++n;
    }
    return n;
  };

  const int halvings = std::max(project.options.downsample, 0);
  const int collect = std::max(project.options.pointsCollected, 16);
  // Images are prepared on first use. Each lives in its own allocation, so the references returned
  // by load stay valid until that image is released.
  std::vector<std::unique_ptr<ImageParams>> loaded(static_cast<std::size_t>(count));
  auto load = [&](int k) -> ImageParams& {
    auto& slot = loaded[static_cast<std::size_t>(k)];
    if (!slot) {
      slot = std::make_unique<ImageParams>(project.images[static_cast<std::size_t>(k)]);
      slot->pixels = nullptr;
      prepareImage(*slot, halvings);
    }
    return *slot;
  };
  auto release = [&](int k) {
    auto& slot = loaded[static_cast<std::size_t>(k)];
    if (!slot) return;
    releaseImage(*slot);
    slot.reset();
  };

  for (int i = 0; i + 1 < count; ++i) {
    // j runs downwards so that the neighbour i + 1 comes last and stays loaded as the next i. With
    // four images the order is 0-3, 0-2, 0-1, then 1-3 and 1-2, and no more than two images are in
    // memory at once.
    for (int j = count - 1; j > i; --j) {
      OutputBox overlap;
      const OutputBox& a = boxes[static_cast<std::size_t>(i)];
      const OutputBox& b = boxes[static_cast<std::size_t>(j)];
      if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) continue;
      if (!overlapBox(a, b, overlap)) continue;
      const int known = importedFor(i, j);
      // One imported point is enough to keep the pair from being sampled, and its pixels are then
      // not loaded for this pair.
      if (known > 0) {
        printLine("Imported %d data points for images %d and %d.  Overlap region: size=%dx%d", known, i, j,
                  overlap.width, overlap.height);
        continue;
      }
      ImageParams& imageI = load(i);
      ImageParams& imageJ = load(j);
      PairCounters counters;
      samplePair(project, i, imageI, j, imageJ, panorama, overlap, context, counters);
      // Both percentages are relative to the number of points asked for, not to the number of
      // positions tried.
      printLine("Images %d and %d. Overlap = %dx%d. Data Points = %d. +/- = %0.0f%%/%0.0f%%. ", i, j, overlap.width,
                overlap.height, counters.added, 100.0 * counters.tooBright / collect,
                100.0 * counters.tooDark / collect);
      if (j != i + 1) release(j);
    }
    release(i);
  }
  // The last image was kept as a neighbour and never becomes i, so it is released here.
  for (int k = 0; k < count; ++k) release(k);
}

// ---------------------------------------------------------------- passes

int selectPassVariables(const Project& copy, Project& project, const int flags[kGroupCount]) {
  // Starts again from the untouched flags, because the loop below clears some of them. Without
  // this, a group switched off in one pass would stay off in all later ones.
  project.photoVars = copy.photoVars;
  int free = 0;
  for (PhotoVars& vars : project.photoVars) {
    for (int k = 0; k < PhotoVars::kCount; ++k) {
      if (flags[photoGroupOf(k)] == 0) vars.flags[k] = 0;
      free += vars.flags[k] == 1 ? 1 : 0;
    }
  }
  return free;
}

// Uses an optimizer of its own, so neither threads nor a seen stop request carry over from or to
// other runs.
int runPhotometricLmdif(Project& project) {
  PhotometricOptimizer optimizer(project);
  return optimizer.runLmdif();
}

// Shifts exposure and both white balance values so that their mean over the participating images
// is 0. Values of 1, 2 and 3 become -1, 0 and 1, which keeps the differences between images. The
// anchor option counts from 1; 0 or a number beyond the images does nothing.
void balanceExposures(Project& project) {
  const int anchor = project.options.anchorImage - 1;
  const int count = project.imageCount();
  if (anchor < 0 || anchor >= count) return;
  static constexpr int kIndex[3] = {PhotoVars::X, PhotoVars::Y, PhotoVars::Z};
  double means[3] = {0.0, 0.0, 0.0};
  int members[3] = {0, 0, 0};
  // The anchor takes part whatever its flags; another image does so if its flag is nonzero. During
  // the passes these are the flags of the current pass, so a group that is switched off leaves the
  // anchor alone in the set.
  auto inSet = [&](int image, int index) {
    if (image == anchor) return true;
    return static_cast<std::size_t>(image) < project.photoVars.size() &&
           project.photoVars[static_cast<std::size_t>(image)].flags[index] != 0;
  };
  for (int v = 0; v < 3; ++v) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
      if (!inSet(i, kIndex[v])) continue;
      sum += photometricValue(project.images[static_cast<std::size_t>(i)], kIndex[v]);
      ++members[v];
    }
    means[v] = sum / members[v];  // the anchor is always a member
  }
  if (means[0] == 0.0 && means[1] == 0.0 && means[2] == 0.0) return;
  printLine("Balancing exposures by %.2f stops, wb by %.2f,%.2f stops", means[0], means[1], means[2]);
  for (int v = 0; v < 3; ++v) {
    // With the anchor as the sole member the mean is its own value, and subtracting it would set
    // the anchor to 0 without moving the others.
    if (members[v] <= 1) continue;
    for (int i = 0; i < count; ++i)
      if (inSet(i, kIndex[v])) photometricValue(project.images[static_cast<std::size_t>(i)], kIndex[v]) -= means[v];
  }
}

void photometricErrors(Project& project, double& unadjusted, double& corrected) {
  PhotometricOptimizer optimizer(project);
  // No residual array and no threads: the errors are wanted in the points alone. The average below
  // is the same for both strategies, since it takes the mean of the two sides in either case.
  optimizer.computeErrors(nullptr, project.options.strategyInEffect == 2, false);
  const int points = project.photoPointCount();
  double sumUnadjusted = 0.0, sumCorrected = 0.0;
  for (const PhotoPoint& point : project.photoPoints) {
    sumUnadjusted += unadjustedError(point);
    sumCorrected += (point.first.error + point.second.error) / 2.0;
  }
  unadjusted = points > 0 ? sumUnadjusted / points : 0.0;
  corrected = points > 0 ? sumCorrected / points : 0.0;
}

int optimizePhotometry(Project& project) {
  OptimizerOptions& options = project.options;
  removeStaleStopFile(project.scriptPath + ".stop");

  // Keeps the requested flags, because each pass overwrites those in project. Both flag lists are
  // brought to one entry per image, so the restored list is never shorter than the images.
  Project original;
  copyProject(project, original);
  if (project.photoVars.size() < project.images.size()) project.photoVars.resize(project.images.size());
  if (original.photoVars.size() < original.images.size()) original.photoVars.resize(original.images.size());

  collectPhotoPoints(project);
  readAllImageInfo(project);

  options.strategyInEffect = 1;
  photometricErrors(project, options.errorUnadjusted, options.errorBefore);

  options.iterations = 0;
  // The penalty applies during the passes and is switched off again after the last one.
  options.penalty = 1;
  // A single optimizer for all passes: its threads are started once, and a stop seen in one pass
  // also ends those that follow.
  PhotometricOptimizer optimizer(project);
  int result = 0;
  for (int pass = 0; pass < 9; ++pass) {
    const int free = selectPassVariables(original, project, kPhotometricPasses[pass]);
    // A pass whose groups have nothing free is skipped; if that holds for all of them, the result
    // stays 0.
    if (free <= 0) continue;
    std::printf("\n\t\t\t=== Pass %d (%d params) ===\n", pass, free);
    std::fflush(stdout);
    auto run = [&](int strategy) {
      options.strategyInEffect = strategy;
      result = optimizer.runLmdif();
    };
    // The early passes use strategy 1. The last one follows the strategy option: 1 or 2 runs that
    // strategy alone, and another value runs 1, 2 and 1 in turn, each starting from the previous
    // solution. The result kept is that of the latest run.
    if (pass < 8 || options.strategy == 1) {
      run(1);
    } else if (options.strategy == 2) {
      run(2);
    } else {
      run(1);
      run(2);
      run(1);
    }
    if (options.anchorImage > 0) balanceExposures(project);
  }
  options.penalty = 0;
  // Puts the requested flags back, so that the statistics count all optimized variables and not
  // just those of the last pass.
  project.photoVars = original.photoVars;

  // Measures the final state with the same function as before the passes, which makes the averages
  // comparable. It also leaves the final errors in the points for the point data.
  photometricErrors(project, options.errorUnadjusted, options.errorAfter);
  std::fflush(stdout);
  return result;
}

// ---------------------------------------------------------------- results block

void appendPhotometricStatistics(const Project& project, std::string& block) {
  text::Line line{block};
  const OptimizerOptions& options = project.options;
  line.text("# Number of photometric variables optimized: ").integer(countFreePhotoVariables(project)).text("\n");
  line.text("# Mean error stats (unadjusted, before optimization, after optimization) = (");
  line.fixed(options.errorUnadjusted, 2).text(", ").fixed(options.errorBefore, 2).text(", ");
  line.fixed(options.errorAfter, 2).text(")\n");
  // Guards the division. A mean error of 4 before and 1 after is reported as 75.0%.
  if (options.errorBefore > 0.0)
    line.text("# Optimizer reduced average error by ")
        .fixed((1.0 - options.errorAfter / options.errorBefore) * 100.0, 1)
        .text("%\n");
  if (options.errorUnadjusted != 0.0)
    line.text("# Photometric correction reduces average error by ")
        .fixed((1.0 - options.errorAfter / options.errorUnadjusted) * 100.0, 1)
        .text("%\n");
  double stops = 0.0;
  if (!project.images.empty()) {
    const ImageParams& image = project.images.front();
    const double hw = image.halfWidth, hh = image.halfHeight;
    const double norm = hh * hh + hw * hw;
    if (norm > 0.0) {
      // Square of the largest distance from the shifted centre, relative to the half diagonal.
      // With P and Q at 0 it is 1 whatever the image size.
      const double a = (std::fabs(image.Q) + 1.0) * hh, b = (std::fabs(image.P) + 1.0) * hw;
      const double q = (a * a + b * b) / norm;
      // Polynomial in the squared radius, evaluated at that farthest corner of the first image.
      // With q = 1, V = -0.5 and U = T = 0 the gain is 0.5, reported as -1.00 stops. A gain of 0
      // or less has no logarithm and leaves the value at 0.
      const double gain = 1.0 + image.V * q + image.U * q * q + image.T * q * q * q;
      if (gain > 0.0) stops = std::log2(gain);
    }
  }
  line.text("# Vignetting of ").fixed(stops, 2).text(" stops detected\n");
}

// Writes one line per point, in stored order, with lower-case letters for the first side and
// capitals for the second. The errors come from the points themselves, so photometricErrors must
// have run after the last change to the images.
void appendPhotometricPointData(const Project& project, std::string& block) {
  text::Line line{block};
  line.text("\n\n=== Photometric Point Data (count=").integer(project.photoPointCount()).text(") ===\n\n");
  for (const PhotoPoint& point : project.photoPoints) {
    const double u = unadjustedError(point);
    line.text("z n").integer(point.first.image).text(" N").integer(point.second.image);
    line.text(" x").fixed(point.first.x, 4).text(" y").fixed(point.first.y, 4);
    line.text(" X").fixed(point.second.x, 4).text(" Y").fixed(point.second.y, 4);
    line.text(" r").integer(point.first.r).text(" g").integer(point.first.g).text(" b").integer(point.first.b);
    line.text(" R").integer(point.second.r).text(" G").integer(point.second.g).text(" B").integer(point.second.b);
    line.text(" e").fixed((point.first.error + point.second.error) / 2.0, 4).text(" u").fixed(u * u, 4).text("\n");
  }
}

}  // namespace corv::engine
