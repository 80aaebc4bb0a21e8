#include "engine/pixelmapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/canvas.h"
#include "engine/fatal.h"
#include "engine/interpolators.h"
#include "engine/outputs.h"
#include "engine/photoshop.h"
#include "engine/qrvimage.h"
#include "engine/runstate.h"
#include "engine/sampling.h"
#include "engine/tiffwriter.h"
#include "platform/sysinfo.h"
#include "shared/console.h"
#include "shared/memory.h"
#include "shared/sysutil.h"

namespace corv::engine {
namespace {

constexpr const char* kModuleName = "pixelmapper";
constexpr std::uint64_t kMemoryCeiling = 210453397504ull;  // 196 GiB
constexpr std::int32_t kMaxBatch = 64;
// The smallest width or height a halving leaves.
constexpr std::int32_t kSmallestHalvedSide = 32;

bool writesLayerTiff(std::int32_t format) { return !writesCanvas(format); }

bool isLayeredPsd(std::int32_t format) {
  return format == kFormatPsdMask || format == kFormatPsdNoMask || format == kFormatPsbMask ||
         format == kFormatPsbNoMask;
}

// The drawn area of an image in its centred plane (y upwards).
SourceBounds centredBounds(const ImageParams& image, const SourceArea& area) {
  const double sourceCentreX = planeWidth(image) * 0.5 - 0.5, sourceCentreY = planeHeight(image) * 0.5 - 0.5;
  SourceBounds bounds;
  bounds.left = area.left - sourceCentreX;
  bounds.right = area.right - sourceCentreX;
  bounds.bottom = sourceCentreY - area.bottom;
  bounds.top = sourceCentreY - area.top;
  return bounds;
}

// The smallest box holding both (an empty one holds nothing).
OutputBox unionOf(const OutputBox& a, const OutputBox& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const std::int32_t x0 = std::min(a.x0, b.x0), y0 = std::min(a.y0, b.y0);
  const std::int32_t x1 = std::max(a.x0 + a.width, b.x0 + b.width), y1 = std::max(a.y0 + a.height, b.y0 + b.height);
  return OutputBox{x0, y0, x1 - x0, y1 - y0};
}

const char* baseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// ---------------------------------------------------------------- rows

struct RowJob {
  sampling::View view;
  const RowTransform* transform = nullptr;
  const PhotometricChain* chain = nullptr;
  double panoCentreX = 0, panoCentreY = 0;
  PanoramaRow panoRow;
  double sourceCentreX = 0, sourceCentreY = 0;
  double left = 0, right = 0, top = 0, bottom = 0;  // the drawn area (drawnArea)
  double turn = 0;  // of a photograph that wraps at its seam: its width in pixels as sampled
  SourceBounds bounds;  // the same in the centred image plane
  OutputBox box;
  std::size_t rowBytes = 0;  // of one row being computed
  RowTarget target;
};

// Computes rows first .. first + count - 1 of the box into rows (rowBytes
// apart), converted to the target's sample size; coords holds a row's
// positions. True when any pixel of them shows the image (alpha above 0).
using RowsFn = bool (*)(const RowJob& job, std::int32_t first, std::int32_t count, unsigned char* rows,
                        Point* coords);

template <typename Out, bool FloatOut>
inline void correctPixel(Out* p, const PhotometricChain& chain, double x, double y) {
  double in[4], out[4];
  for (int c = 0; c < 4; ++c) {
    if constexpr (std::is_same_v<Out, std::uint16_t>) in[c] = p[c] / 257.0;
    else in[c] = static_cast<double>(p[c]);
  }
  runChain(chain, x, y, in, out);
  for (int c = 0; c < 4; ++c) {
    if constexpr (std::is_same_v<Out, float>) {
      p[c] = static_cast<float>(out[c]);
    } else {
      constexpr double scale = sizeof(Out) == 2 ? 257.0 : 1.0;
      constexpr double top = sizeof(Out) == 2 ? 65535.0 : 255.0;
      double v = out[c] * scale;
      if (!(v > 0.0)) v = 0.0;
      if (v > top) v = top;
      p[c] = static_cast<Out>(v);
    }
  }
}

// Float row to 8 or 16 bits, the same numbers as convertSamples gives with the
// float-path flag set (round to nearest, clamp), without a call per sample.
// Eight samples at a time: v x scale is exact in double and rounds to the
// same float as the float product, clamping before rounding gives what
// rounding before clamping gives, and below 2^23 adding and taking off 2^23
// rounds a float to the nearest integer (ties to even) as the double trick of
// the tail does.
using RowBytes8 = std::uint8_t __attribute__((vector_size(32)));
using RowBytes16 = std::uint16_t __attribute__((vector_size(32)));

template <typename To>
CORV_SAMPLING_INLINE void floatRowTo(unsigned char* data, std::size_t count) {
  using Vec8 = sampling::Vec8;
  using Mask8 = sampling::Mask8;
  using Int8 = sampling::Int8;
  using Lanes = std::conditional_t<sizeof(To) == 1, RowBytes8, RowBytes16>;
  constexpr double scale = sizeof(To) == 2 ? 257.0 : 1.0;
  constexpr double top = sizeof(To) == 2 ? 65535.0 : 255.0;
  constexpr double shifter = 4503599627370496.0;  // 2^52: adding and taking it off rounds to nearest
  const Vec8 scale8 = CORV_SPLAT8(static_cast<float>(scale));
  const Vec8 top8 = CORV_SPLAT8(static_cast<float>(top));
  const Vec8 shifter8 = CORV_SPLAT8(8388608.0f);  // 2^23
  std::size_t i = 0;
  // Writing behind the reading: sample i's output ends before sample i's input.
  for (; i + 8 <= count; i += 8) {
    Vec8 x;
    std::memcpy(&x, data + i * sizeof(float), sizeof x);
    x = x * scale8;
    x = reinterpret_cast<Vec8>(reinterpret_cast<Mask8>(x) & (x > Vec8{}));  // not above 0, or NaN: 0
    x = x < top8 ? x : top8;
    x = (x + shifter8) - shifter8;
    const Lanes lanes = reinterpret_cast<Lanes>(__builtin_convertvector(x, Int8));
    if constexpr (sizeof(To) == 1) {
      const auto low = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
      std::memcpy(data + i, &low, sizeof low);
    } else {
      const auto low = __builtin_shufflevector(lanes, lanes, 0, 2, 4, 6, 8, 10, 12, 14);
      std::memcpy(data + i * 2, &low, sizeof low);
    }
  }
  for (; i < count; ++i) {
    float v;
    std::memcpy(&v, data + i * sizeof(float), sizeof v);
    double x = static_cast<double>(static_cast<float>(static_cast<double>(v) * scale));
    x = (x + shifter) - shifter;  // exact for the values that survive the clamp
    if (!(x > 0.0)) x = 0.0;
    if (x > top) x = top;
    const To out = static_cast<To>(x);
    std::memcpy(data + i * sizeof(To), &out, sizeof out);
  }
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void convertRemappedRow(unsigned char* row, std::size_t samples,
                                                                          int from, int to) {
  if (from == to) return;
  if (from == 4 && floatPath() != 0 && (to == 1 || to == 2)) {
    if (to == 1) floatRowTo<std::uint8_t>(row, samples);
    else floatRowTo<std::uint16_t>(row, samples);
    return;
  }
  convertSamples(row, samples, from, to);
}

namespace {

// A position of a photograph of a full turn taken round the turn onto the
// photograph: from the outer edge of its first column to that of its last.
// A turn halved from an odd width ends inside its last column, which holds
// the seam: taps across it read the other side a fraction of a pixel off.
inline double positionInTurn(double x, double width) {
  return x - width * std::floor((x + 0.5) / width);
}

template <int N, typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE bool remapRows(const RowJob& job, std::int32_t first, std::int32_t count, unsigned char* rows,
                                    Point* coords) {
  using Out = std::conditional_t<FloatOut, float, T>;
  const OutputBox& box = job.box;
  bool shown = false;
  const double xa = box.x0 - job.panoCentreX;
  const double xb = xa + (box.width - 1);
  for (std::int32_t r = first; r < first + count; ++r) {
    unsigned char* row = rows + static_cast<std::size_t>(r - first) * job.rowBytes;
    Out* pixels = reinterpret_cast<Out*>(row);
    mapRow(*job.transform, job.panoCentreY - (box.y0 + r), xa, xb, job.panoRow, coords, &job.bounds);
    auto inside = [&](double sx, double sy) {
      return sx >= job.left && sx < job.right && sy >= job.top && sy < job.bottom;
    };
    auto inCrop = [&](std::int32_t j) {
      return inside(coords[j].x + job.sourceCentreX, job.sourceCentreY - coords[j].y);
    };
    // Only the columns from the first to the last one inside the crop box
    // are sampled and converted (a layer across the panorama's seam is
    // mostly empty); the others are cleared in the target's sample size.
    std::int32_t lo = 0, hi = box.width;
    while (lo < hi && !inCrop(lo)) ++lo;
    while (hi > lo && !inCrop(hi - 1)) --hi;
    constexpr auto sampleBytes = static_cast<std::int32_t>(sizeof(Out));
    const std::int32_t targetBytes = job.target.bytesPerSample;
    const std::size_t targetRowBytes = static_cast<std::size_t>(box.width) * 4 * targetBytes;
    if (sampleBytes == targetBytes) std::memset(row, 0, targetRowBytes);
    else std::memset(pixels + 4 * static_cast<std::size_t>(lo), 0, static_cast<std::size_t>(hi - lo) * 4 * sampleBytes);
    for (std::int32_t j = lo; j < hi; ++j) {
      double sx = coords[j].x + job.sourceCentreX;
      const double sy = job.sourceCentreY - coords[j].y;
      if (!inside(sx, sy)) continue;
      if (job.view.wrap) sx = positionInTurn(sx, job.turn);
      if (!sampling::opaqueUnder<T, C, FloatOut>(job.view, sx, sy)) continue;
      Out* p = pixels + 4 * static_cast<std::size_t>(j);
      sampling::sample<N, T, C, FloatOut>(job.view, sx, sy, p);
      if (job.chain) correctPixel<Out, FloatOut>(p, *job.chain, sx, sy);
      shown |= p[3] != Out{};
    }
    if (sampleBytes != targetBytes) {
      const std::size_t from = static_cast<std::size_t>(lo) * 4;  // samples before the sampled columns
      const std::size_t count = static_cast<std::size_t>(hi - lo) * 4;
      unsigned char* sampled = row + from * sampleBytes;
      convertRemappedRow(sampled, count, sampleBytes, targetBytes);
      std::memmove(row + from * targetBytes, sampled, count * targetBytes);
      std::memset(row, 0, from * targetBytes);
      std::memset(row + (from + count) * targetBytes, 0, targetRowBytes - (from + count) * targetBytes);
    }
  }
  return shown;
}

template <int N, typename T, int C, bool FloatOut>
__attribute__((target("avx2"))) bool remapRowsAvx2(const RowJob& job, std::int32_t first, std::int32_t count,
                                                   unsigned char* rows, Point* coords) {
  return remapRows<N, T, C, FloatOut>(job, first, count, rows, coords);
}

template <int N, typename T, int C, bool FloatOut>
bool remapRowsBaseline(const RowJob& job, std::int32_t first, std::int32_t count, unsigned char* rows,
                       Point* coords) {
  return remapRows<N, T, C, FloatOut>(job, first, count, rows, coords);
}

// Picks the build of the row loop for the sampler and sample format.
template <int N, typename T, int C, bool FloatOut>
struct RowsOp {
  static void run(RowsFn& fn) {
    fn = sampling::avx2Active() ? &remapRowsAvx2<N, T, C, FloatOut> : &remapRowsBaseline<N, T, C, FloatOut>;
  }
};

// Hands rows first .. first + count - 1 to the row writer, with the progress dots.
void writeRows(const RowJob& job, std::int32_t first, std::int32_t count, const unsigned char* rows) {
  const OutputBox& box = job.box;
  const std::int32_t dotEvery = std::max(1, (box.height - 1) / 10);
  for (std::int32_t r = first; r < first + count; ++r) {
    RowInfo info;
    info.row = r;
    info.x0 = box.x0;
    info.y0 = box.y0;
    info.width = box.width;
    info.bytesPerSample = job.target.bytesPerSample;
    info.mode = job.target.mode;
    job.target.writer(job.target.target, rows + static_cast<std::size_t>(r - first) * job.rowBytes, info);
    if (r % dotEvery == 0) {
      std::printf(".");
      std::fflush(stdout);
    }
  }
}

// A chunk holds up to kChunkRows rows, fewer when its rows would take more
// than kChunkBytes; one chunk per computing thread, and one more, may be in
// memory for each image, as long as they take at most kImageChunkBytes (but
// always two, so that writing and computing overlap).
constexpr std::int32_t kChunkRows = 8;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kImageChunkBytes = 8 * 1024 * 1024;

}  // namespace

// One image's rows in chunks: chunk c lives in slot c % slots.size() from its
// claim until its rows are written, so at most that many are in memory.
struct ImageRows {
  const RowJob* job = nullptr;
  RowsFn compute = nullptr;
  std::int32_t chunkRows = 1;
  std::int32_t chunkCount = 0;
  std::int32_t nextChunk = 0;  // the next to claim
  std::int32_t written = 0;    // chunks handed to the writer
  std::int32_t place = -1;     // position in the batch
  bool shown = false;          // a computed pixel shows the image
  struct Slot {
    unsigned char* data = nullptr;
    std::int32_t chunk = -1;
    bool done = false;
  };
  std::vector<Slot> slots;

  bool hasClaimable() const {
    return nextChunk < chunkCount && nextChunk < written + static_cast<std::int32_t>(slots.size());
  }
  std::int32_t rowsOf(std::int32_t chunk) const {
    return std::min(chunkRows, job->box.height - chunk * chunkRows);
  }
};

RowPool::RowPool(std::int32_t threads, std::int32_t images, bool inImageOrder)
    : threads_(std::max<std::int32_t>(1, threads)), imagesLeft_(images) {
  if (inImageOrder) places_.resize(static_cast<std::size_t>(std::max<std::int32_t>(images, 0)));
}

void RowPool::imageDone(std::int32_t place) {
  std::lock_guard<std::mutex> lock(mutex_);
  --imagesLeft_;
  if (place >= 0 && static_cast<std::size_t>(place) < places_.size())
    places_[static_cast<std::size_t>(place)].done = true;
  changed_.notify_all();
}

void RowPool::publish(ImageRows& rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rows.chunkCount > 0) open_.push_back(&rows);
  if (rows.place >= 0 && static_cast<std::size_t>(rows.place) < places_.size())
    places_[static_cast<std::size_t>(rows.place)].rows = &rows;
  changed_.notify_all();
}

bool RowPool::mayWrite(const ImageRows& rows) const {
  if (rows.place < 0 || static_cast<std::size_t>(rows.place) >= places_.size()) return true;
  // The panorama rows of the image's next chunk.
  const std::int32_t top = rows.job->box.y0 + rows.written * rows.chunkRows;
  const std::int32_t bottom = top + rows.rowsOf(rows.written) - 1;
  for (std::int32_t q = 0; q < rows.place; ++q) {
    const Place& earlier = places_[static_cast<std::size_t>(q)];
    if (earlier.done) continue;
    if (!earlier.rows) return false;  // where it writes is not known yet
    const OutputBox& box = earlier.rows->job->box;
    const std::int32_t first = std::max(top, box.y0);
    const std::int32_t last = std::min(bottom, box.y0 + box.height - 1);
    if (last < first) continue;  // no panorama row in common
    if (box.y0 + earlier.rows->written * earlier.rows->chunkRows <= last) return false;
  }
  return true;
}

ImageRows* RowPool::claimable(const ImageRows* preferred) const {
  if (preferred && preferred->hasClaimable()) return const_cast<ImageRows*>(preferred);
  for (ImageRows* rows : open_)
    if (rows->hasClaimable()) return rows;
  return nullptr;
}

void RowPool::compute(std::unique_lock<std::mutex>& lock, ImageRows& rows) {
  const std::int32_t chunk = rows.nextChunk++;
  if (rows.nextChunk == rows.chunkCount) open_.erase(std::find(open_.begin(), open_.end(), &rows));
  ImageRows::Slot& slot = rows.slots[static_cast<std::size_t>(chunk) % rows.slots.size()];
  slot.chunk = chunk;
  slot.done = false;
  lock.unlock();
  thread_local std::vector<Point> coords;  // kept for the thread's next chunks
  coords.resize(static_cast<std::size_t>(rows.job->box.width) + 1);
  const bool shown = rows.compute(*rows.job, chunk * rows.chunkRows, rows.rowsOf(chunk), slot.data, coords.data());
  lock.lock();
  rows.shown = rows.shown || shown;
  slot.done = true;
  changed_.notify_all();
}

void RowPool::help() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (ImageRows* rows = claimable(nullptr)) {
      compute(lock, *rows);
      continue;
    }
    if (imagesLeft_ <= 0) return;
    changed_.wait(lock);
  }
}

void RowPool::finish(ImageRows& rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (rows.written < rows.chunkCount) {
    ImageRows::Slot& slot = rows.slots[static_cast<std::size_t>(rows.written) % rows.slots.size()];
    if (slot.chunk == rows.written && slot.done && mayWrite(rows)) {
      lock.unlock();
      writeRows(*rows.job, rows.written * rows.chunkRows, rows.rowsOf(rows.written), slot.data);
      lock.lock();
      slot.chunk = -1;
      slot.done = false;
      ++rows.written;
      changed_.notify_all();
      continue;
    }
    // Our own chunks first, then any other image's while ours are being
    // computed or wait for an earlier image.
    if (ImageRows* other = claimable(&rows)) {
      compute(lock, *other);
      continue;
    }
    changed_.wait(lock);
  }
  // The rows object goes with the caller's return: the later images no longer wait for it.
  if (rows.place >= 0 && static_cast<std::size_t>(rows.place) < places_.size()) {
    places_[static_cast<std::size_t>(rows.place)] = Place{nullptr, true};
    changed_.notify_all();
  }
}

namespace {

// ---------------------------------------------------------------- masks

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

struct IntVertex {
  std::int64_t x, y;
};

std::vector<IntVertex> integerVertices(const MaskPolygon& polygon) {
  std::vector<IntVertex> v(static_cast<std::size_t>(polygon.pointCount()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i].x = static_cast<std::int64_t>(polygon.points[2 * i]);
    v[i].y = static_cast<std::int64_t>(polygon.points[2 * i + 1]);
  }
  return v;
}

template <typename T>
void clearAlpha(unsigned char* pixel) {
  const T zero{};
  std::memcpy(pixel + 3 * sizeof(T), &zero, sizeof zero);
}

void writeEmptyLayer(const std::string& path, std::int32_t bytesPerSample, std::int32_t compression) {
  TIFF* tif = openTiffWriter(path, false, FileRole::kWork);
  ImageParams descriptor;
  descriptor.channels = 4;
  descriptor.bytesPerSample = bytesPerSample;
  descriptor.width = 1;
  descriptor.height = 1;
  setupTiffWriter(tif, descriptor, compression);
  unsigned char zero[32] = {};
  RowInfo info;
  writeTiffRow(tif, zero, info);
  closeTiffWriter(tif, path);
}

}  // namespace

// ---------------------------------------------------------------- threads

ThreadBudget remapThreadBudget(std::uint64_t memoryBytes, int processors, std::uint64_t largestWidth,
                               std::uint64_t largestHeight, std::uint64_t bytesPerPixel, int imageCount,
                               bool floatPathOn) {
  const std::uint64_t memory = std::min(memoryBytes, kMemoryCeiling);
  const auto budget = static_cast<std::uint64_t>(0.75 * static_cast<double>(memory));
  const std::uint64_t limit = processors < 1 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(processors);
  const std::uint64_t images = static_cast<std::uint64_t>(std::max(imageCount, 0));
  auto countFor = [&](std::uint64_t perImage) {
    const std::uint64_t byMemory = perImage == 0 ? ~std::uint64_t{0} : budget / perImage;
    return std::min({limit, byMemory, images});
  };
  const std::uint64_t integerCount = countFor(largestWidth * largestHeight * bytesPerPixel);
  const std::uint64_t floatCount = countFor(largestWidth * largestHeight * 16);
  ThreadBudget result;
  std::uint64_t count = integerCount;
  result.floatPath = floatPathOn;
  if (floatPathOn) {
    if (integerCount > floatCount) result.floatPath = false;
    else count = floatCount;
  }
  result.threads = static_cast<std::int32_t>(std::clamp<std::uint64_t>(count, 1, kMaxBatch));
  return result;
}

std::int32_t computeRemapThreads(Project& project) {
  std::uint64_t width = 0, height = 0;
  for (const ImageParams& image : project.images) {
    width = std::max<std::uint64_t>(width, static_cast<std::uint32_t>(image.width));
    height = std::max<std::uint64_t>(height, static_cast<std::uint32_t>(image.height));
  }
  const std::uint64_t bytesPerPixel =
      project.images.empty() ? 0 : static_cast<std::uint32_t>(project.images.front().bytesPerPixel);
  const ThreadBudget budget =
      remapThreadBudget(platform::physicalMemoryBytes(), processorsToUse(), width, height, bytesPerPixel,
                        project.imageCount(), floatPath() != 0);
  if (!budget.floatPath) setFloatPath(0);
  project.threadCount = budget.threads;
  return budget.threads;
}

int remapThreadStart(RemapJob& job) { return remapImage(job); }

void buildPanoramaRecord(const Project& project, ImageParams& panorama) {
  setDefaultImageParams(panorama);
  panorama.width = project.output.width;
  panorama.height = project.output.height;
  panorama.fov = project.output.fov;
  panorama.projection = project.output.projection;
}

std::string layerFileName(const std::string& outputName, int index) {
  std::string base = outputName;
  const std::size_t dot = base.rfind('.');
  const std::size_t slash = base.find_last_of("\\/");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%.4d.tif", index);
  return base + suffix;
}

OutputBox planImage(const OutputSpec& output, const ImageParams& panorama, ImageParams& image,
                    const ProjectionContext& context, TransformStack& stack) {
  image.pyramidLevel = 0;
  const std::int32_t sourceWidth = image.width, sourceHeight = image.height;
  image.fullWidth = sourceWidth;
  image.fullHeight = sourceHeight;
  const auto toLevel = [&](std::int32_t level) {
    image.pyramidLevel = level;
    image.width = halvedSize(sourceWidth, level);
    image.height = halvedSize(sourceHeight, level);
  };
  if (output.halving != 0) {
    double c = localPixelScale(context, image, 0.0, 0.0);
    const double d = localPixelScale(context, panorama, image.yaw, image.pitch);
    // A halving leaves at least kSmallestHalvedSide pixels each way: an
    // image that covers a few panorama pixels keeps enough of its own for
    // its crop box not to eat into them.
    std::int32_t level = 0;
    while (c > 0.0 && d > 0.0 && c > 2.0 * d && (sourceWidth >> level) / 2 >= kSmallestHalvedSide &&
           (sourceHeight >> level) / 2 >= kSmallestHalvedSide) {
      c *= 0.5;
      ++level;
    }
    toLevel(level);
  }
  const CropBox crop = cropBoxOf(image);

  buildRadiusTables(image);
  buildInverseStack(stack, panorama, image, context);

  // The part of the panorama that shows the image: the box of cropped
  // outputs, and where the halvings are checked.
  const bool halved = image.pyramidLevel > 0;
  OutputBox seen;
  if (output.cropped || halved)
    seen = holdVisiblePart(unionOf(panoramaBoundingBox(image, panorama, context),
                                   repeatedBoundingBox(image, panorama, context)),
                           stack, panorama, image, crop);
  if (halved && seen.width > 0 && seen.height > 0) {
    // The panorama's resolution at the image's centre may be far coarser
    // than where the image is seen (close to a projection's limit): fewer
    // halvings where it is finer.
    const std::int32_t level = std::min(image.pyramidLevel, finestSeenLevel(stack, panorama, image, crop, seen));
    if (level < image.pyramidLevel) {
      freeTransformStack(stack);
      freeRadiusTables(image);
      toLevel(level);
      buildRadiusTables(image);
      buildInverseStack(stack, panorama, image, context);
      seen = holdVisiblePart(seen, stack, panorama, image, crop);
    }
  }
  if (!output.cropped) return OutputBox{0, 0, output.width, output.height};
  return seen;
}

int remapImage(RemapJob& job) {
  Project& project = *job.project;
  ImageParams& image = project.images[static_cast<std::size_t>(job.image)];
  const OutputSpec& output = project.output;
  const ProjectionContext& context = *job.context;

  ImageParams panorama;
  buildPanoramaRecord(project, panorama);
  TransformStack stack;
  const OutputBox box = planImage(output, panorama, image, context, stack);
  if (output.cropped) {
    if (box.width <= 0 || box.height <= 0) {
      // Said only where the p line asked for cropped output: a single
      // picture is written whole all the same (the image adds nothing to it,
      // and a picture that no image reaches fails with its own message).
      if (!writesCanvas(output.format) || output.cropAsked != 0)
        printLine("Warning: %s is outside boundary of panorama...ignoring image\nTo avoid this message disable "
                  "cropped image processing",
                  image.fileName.c_str());
      if (isLayeredPsd(output.format)) {
        // The layered document still needs a (transparent) layer for it.
        image.outputPath = newWorkFile(project.outputName, "tif");
        image.boxX0 = image.boxY0 = image.boxWidth = image.boxHeight = 0;
        writeEmptyLayer(image.outputPath, std::max(output.bytesPerSample, 1), output.compression);
      }
      freeTransformStack(stack);
      freeRadiusTables(image);
      return -1;
    }
  }

  if (output.format == kFormatTiffMulti) image.outputPath = layerFileName(project.outputName, job.image);
  else if (isLayeredPsd(output.format)) image.outputPath = newWorkFile(project.outputName, "tif");
  else image.outputPath = "NA";
  image.boxX0 = box.x0;
  image.boxY0 = box.y0;
  image.boxWidth = box.width;
  image.boxHeight = box.height;

  ImageParams descriptor;
  descriptor.channels = 4;
  descriptor.bytesPerSample = writesCanvas(output.format) ? project.canvas.bytesPerSample : output.bytesPerSample;
  descriptor.bytesPerPixel = 4 * descriptor.bytesPerSample;
  descriptor.width = box.width;
  descriptor.height = box.height;
  descriptor.boxX0 = box.x0;
  descriptor.boxY0 = box.y0;
  descriptor.projection = output.projection;

  RowTarget target;
  target.bytesPerSample = descriptor.bytesPerSample;
  target.mode = output.mode;
  TIFF* tif = nullptr;
  if (writesLayerTiff(output.format)) {
    tif = openTiffWriter(image.outputPath, tiffNeedsBigTiff(box.width, box.height, 4, descriptor.bytesPerSample),
                         output.format == kFormatTiffMulti ? FileRole::kLayer : FileRole::kWork);
    setupTiffWriter(tif, descriptor, output.compression);
    target.writer = writeTiffRow;
    target.target = tif;
  } else {
    target.writer = writeCanvasRow;
    target.target = &project.canvas;
  }

  auto chain = std::make_unique<PhotometricChain>();
  buildLinearisingChain(*chain, image, true);
  appendForwardResponse(*chain);
  const PhotometricChain* useChain = chain->count > 2 ? chain.get() : nullptr;

  remapImageRows(stack, useChain, panorama, box, image, output.interpolator, floatPath() != 0, target, job.pool,
                 job.place, &job.shown);

  if (tif) closeTiffWriter(tif, image.outputPath);
  freeTransformStack(stack);
  freeRadiusTables(image);
  return 0;
}

int remapImageRows(const TransformStack& stack, const PhotometricChain* chain, const ImageParams& panorama,
                   const OutputBox& box, ImageParams& image, int interpolator, bool floatOut, const RowTarget& target,
                   RowPool* pool, std::int32_t place, bool* shown) {
  if (shown) *shown = false;
  if (!image.pixels) readImage(image);

  if (!image.masks.empty()) {
    if (image.channels < 4 && addAlphaChannel(image, true) != 0)
      std::printf("Cannot create image mask without alpha channel\n");
    else
      applyMasks(image);
  }

  if (floatOut && image.channels < 4 && image.channels != 3) {
    std::printf("Cannot add alpha channel to image with %d channels\n", image.channels);
    std::printf("Cannot process image without alpha channel\n");
    freeAligned(image.pixels);
    image.pixels = nullptr;
    return -1;
  }

  const int taps = interpolatorTaps(interpolator);
  const CropBox crop = cropBoxOf(image);
  halveImageAs(image, taps, image.pyramidLevel, floatOut, wrapsAtSeam(image, crop));
  const SourceArea area = drawnArea(image, crop);

  const bool sampledAsFloat = floatOut || image.bytesPerSample == 4;
  const std::int32_t rowSample = sampledAsFloat ? 4 : image.bytesPerSample;
  const std::size_t width = static_cast<std::size_t>(std::max(box.width, 0));
  const std::size_t bufferBytes = static_cast<std::size_t>(std::max(rowSample, target.bytesPerSample)) * width * 4;

  RowJob job;
  job.view.data = image.pixels;
  job.view.width = image.width;
  job.view.height = image.height;
  job.view.channels = image.channels;
  job.view.rowBytes = static_cast<std::size_t>(image.width) * image.channels * image.bytesPerSample;
  job.view.wrap = area.wrap;
  job.chain = chain;
  job.panoCentreX = panorama.width * 0.5 - 0.5;
  job.panoCentreY = panorama.height * 0.5 - 0.5;
  job.panoRow = panoramaRow(panorama);
  job.sourceCentreX = planeWidth(image) * 0.5 - 0.5;
  job.sourceCentreY = planeHeight(image) * 0.5 - 0.5;
  job.turn = planeWidth(image);
  job.left = area.left;
  job.right = area.right;
  job.top = area.top;
  job.bottom = area.bottom;
  job.bounds = centredBounds(image, area);
  job.box = box;
  const double xa = box.x0 - job.panoCentreX;
  const RowSpanColumns columns = rowSpanColumns(xa, xa + (box.width - 1), job.panoRow);
  const RowTransform transform(stack, columns.first, columns.count);
  job.transform = &transform;
  job.rowBytes = bufferBytes;
  job.target = target;

  int result = 0;
  ImageRows rows;
  rows.job = &job;
  rows.place = pool ? place : -1;
  if (width == 0 || box.height <= 0) {
    // Nothing to remap.
  } else if (!sampling::dispatchSampler<RowsOp>(taps, image.bytesPerSample, image.channels, floatOut,
                                                rows.compute)) {
    std::printf("Cannot process image with %d channels of %d bytes\n", image.channels, image.bytesPerSample);
    result = -1;
  } else {
    RowPool alone(1, 0);
    RowPool& shared = pool ? *pool : alone;
    rows.chunkRows = static_cast<std::int32_t>(std::clamp<std::size_t>(kChunkBytes / bufferBytes, 1, kChunkRows));
    rows.chunkCount = (box.height + rows.chunkRows - 1) / rows.chunkRows;
    const std::size_t slotBytes = bufferBytes * static_cast<std::size_t>(rows.chunkRows) + 64;
    const auto affordable = static_cast<std::int32_t>(std::min<std::size_t>(kImageChunkBytes / slotBytes, kMaxBatch));
    rows.slots.resize(
        static_cast<std::size_t>(std::min(rows.chunkCount, std::clamp(affordable, 2, shared.threads() + 1))));
    for (ImageRows::Slot& slot : rows.slots) slot.data = static_cast<unsigned char*>(allocAligned(slotBytes));
    shared.publish(rows);
    shared.finish(rows);
    for (ImageRows::Slot& slot : rows.slots) freeAligned(slot.data);
    if (shown) *shown = rows.shown;
  }
  freeAligned(image.pixels);
  image.pixels = nullptr;
  return result;
}

// ---------------------------------------------------------------- geometry

namespace {

// Inclusive pixel rectangle of the panorama.
struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
  void add(std::int32_t x, std::int32_t y) {
    if (empty()) {
      *this = PixelRect{x, y, x, y};
      return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
};

// The source pixels the output box is found from: every pixel of the first
// and the last row, every tenth pixel of every tenth row, and the first and
// the last pixel of the others.
template <typename Visit>
void forEachBoxSample(std::int32_t w, std::int32_t h, Visit&& visit) {
  if (w <= 0 || h <= 0) return;
  const auto walkRow = [&](std::int32_t y, std::int32_t step) {
    step = std::max(step, 1);
    for (std::int32_t x = 0;; x += step) {
      if (x > w - 1) x = w - 1;
      visit(x, y);
      if (x >= w - 1) break;
    }
  };
  for (std::int32_t y = 0; y < h; ++y) {
    if (y == 0 || y == h - 1) walkRow(y, 1);
    else if (y % 10 == 0) walkRow(y, std::min(w - 1, 10));
    else walkRow(y, std::max(w - 1, 10));
  }
}

}  // namespace

OutputBox panoramaBoundingBox(const ImageParams& image, const ImageParams& panorama, const ProjectionContext& context) {
  TransformStack forward;
  buildForwardStack(forward, image, panorama, context);
  const std::int32_t w = image.width, h = image.height;
  const double W = panorama.width, H = panorama.height;
  const double imageCentreX = planeWidth(image) * 0.5 - 0.5, imageCentreY = planeHeight(image) * 0.5 - 0.5;
  const double panoCentreX = W * 0.5 - 0.5, panoCentreY = H * 0.5 - 0.5;
  double maxX = -9999999, maxY = -9999999, minX = 9999999, minY = 9999999;
  struct Remembered {
    std::int32_t x = 0, y = 0;
    bool set = false;
  } minXPoint, maxXPoint, maxYPoint, minYPoint;

  auto visit = [&](std::int32_t x, std::int32_t y, bool remember) {
    Point p;
    if (!runTransformStack(forward, Point{x - imageCentreX, imageCentreY - y}, p)) return;
    const double X = p.x + panoCentreX, Y = panoCentreY - p.y;
    if (!(X >= 0 && X < W && Y >= 0 && Y < H)) return;
    if (X > maxX) {
      maxX = static_cast<std::int32_t>(X + 0.5);
      if (remember) maxXPoint = {x, y, true};
    }
    if (X < minX) {
      minX = static_cast<std::int32_t>(X);
      if (remember) minXPoint = {x, y, true};
    }
    if (Y > maxY) {
      maxY = static_cast<std::int32_t>(Y + 0.5);
      if (remember) maxYPoint = {x, y, true};
    }
    if (Y < minY) {
      minY = static_cast<std::int32_t>(Y);
      if (remember) minYPoint = {x, y, true};
    }
  };
  forEachBoxSample(w, h, [&](std::int32_t x, std::int32_t y) { visit(x, y, true); });
  if (maxX <= 0 || maxY <= 0) return OutputBox{};

  for (const Remembered* point : {&minXPoint, &maxXPoint, &maxYPoint, &minYPoint}) {
    if (!point->set) continue;
    for (std::int32_t y = std::max(0, point->y - 10); y <= std::min(h - 1, point->y + 10); ++y)
      for (std::int32_t x = std::max(0, point->x - 10); x <= std::min(w - 1, point->x + 10); ++x) visit(x, y, false);
  }

  OutputBox box;
  const auto iMinX = static_cast<std::int32_t>(minX), iMinY = static_cast<std::int32_t>(minY);
  const auto iMaxX = static_cast<std::int32_t>(maxX), iMaxY = static_cast<std::int32_t>(maxY);
  box.x0 = std::max(iMinX - 1, 0);
  box.y0 = std::max(iMinY - 1, 0);
  box.width = std::min(iMaxX - iMinX + 2, panorama.width - box.x0);
  box.height = std::min(iMaxY - iMinY + 2, panorama.height - box.y0);
  return box;
}

ImageParams directionSphere() {
  ImageParams sphere;
  setDefaultImageParams(sphere);
  sphere.width = 360;
  sphere.height = 180;
  sphere.fov = 360.0;
  sphere.projection.code = kProjEquirectangular;
  return sphere;
}

OutputBox repeatedBoundingBox(const ImageParams& image, const ImageParams& panorama,
                              const ProjectionContext& context) {
  const int projection = panorama.projection.code;
  if (!(panorama.fov > 360.0) || !isDirectProjection(projection) || panorama.width <= 0 || panorama.height <= 0)
    return OutputBox{};
  // Past that many turns the whole panorama is the box (a wider search,
  // never a pixel lost): following every turn of every sample would take
  // as long as the view is wide, and a view of 1e11 degrees never ends.
  constexpr double kMostTurnsFollowed = 64.0;
  if ((panorama.fov * 0.5 + 180.0) / 360.0 > kMostTurnsFollowed)
    return OutputBox{0, 0, panorama.width, panorama.height};
  // The samples' directions.
  TransformStack forward;
  buildForwardStack(forward, image, directionSphere(), context);
  const double scale = projectionScale(context, panorama.width, panorama.fov, projection);
  const double halfView = panorama.fov * 0.5;
  const double imageCentreX = planeWidth(image) * 0.5 - 0.5, imageCentreY = planeHeight(image) * 0.5 - 0.5;
  const double panoCentreX = panorama.width * 0.5 - 0.5, panoCentreY = panorama.height * 0.5 - 0.5;
  PixelRect found;
  forEachBoxSample(image.width, image.height, [&](std::int32_t x, std::int32_t y) {
    Point direction;
    if (!runTransformStack(forward, Point{x - imageCentreX, imageCentreY - y}, direction)) return;
    for (double turn = 360.0; turn - 180.0 < halfView; turn += 360.0)
      for (const double yaw : {direction.x + turn, direction.x - turn}) {
        if (!(std::fabs(yaw) <= halfView)) continue;
        double px = 0.0, py = 0.0;
        if (projectForward(context, yaw, direction.y, px, py, scale, projection) != kProjectionOk) continue;
        const double X = px + panoCentreX, Y = panoCentreY - py;
        if (!(X >= 0 && X < panorama.width && Y >= 0 && Y < panorama.height)) continue;
        found.add(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y));
      }
  });
  if (found.empty()) return OutputBox{};
  return OutputBox{found.x0, found.y0, found.x1 - found.x0 + 1, found.y1 - found.y0 + 1};
}

CropBox cropBoxOf(const ImageParams& image) {
  return CropBox{image.cropLeft, image.cropRight, image.cropTop, image.cropBottom};
}

bool wrapsAtSeam(const ImageParams& image, const CropBox& crop) {
  switch (image.projection.code) {
    // Cylindrical, equirectangular, Mercator, Miller, the unused one (as
    // equirectangular), the cylindrical equal-area and equidistant ones and
    // Cylindrical Ex: x is the yaw times a constant.
    case 1: case 2: case 5: case 8: case 12: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 28:
      break;
    default:
      return false;  // columns not spread evenly over the yaw, or an outline without straight sides
  }
  // A field of view written as 360 in a script, to a thousandth of a degree.
  constexpr double kFullTurnSlack = 0.001;
  return std::fabs(image.fov - 360.0) < kFullTurnSlack && crop.left <= 0 && crop.right >= unhalvedWidth(image) - 1;
}

SourceArea drawnArea(const ImageParams& image, const CropBox& crop) {
  // A side of the crop box on the image's own edge reaches half a pixel out,
  // to the edge of the pixel there; one inside the image cuts it where it says.
  const std::int32_t width = unhalvedWidth(image), height = unhalvedHeight(image);
  SourceArea area;
  area.left = crop.left <= 0 ? -0.5 : crop.left;
  area.right = crop.right >= width - 1 ? width - 0.5 : crop.right;
  area.top = crop.top <= 0 ? -0.5 : crop.top;
  area.bottom = crop.bottom >= height - 1 ? height - 0.5 : crop.bottom;
  // Into the pixels of the pyramid level: a halved pixel k covers the full
  // pixels 2k and 2k + 1, so an outer edge e lies at (e + 0.5) / 2 - 0.5.
  if (image.pyramidLevel > 0 && image.fullWidth > 0 && image.fullHeight > 0) {
    const double scale = 1.0 / static_cast<double>(std::int64_t{1} << image.pyramidLevel);
    for (double* side : {&area.left, &area.right, &area.top, &area.bottom}) *side = (*side + 0.5) * scale - 0.5;
  }
  area.wrap = wrapsAtSeam(image, crop);
  if (area.wrap) {
    area.left = -std::numeric_limits<double>::infinity();
    area.right = std::numeric_limits<double>::infinity();
  }
  return area;
}

namespace {

// Which panorama pixels show an image: rows mapped through the inverse stack
// as the remapper maps them, positions tested against the crop box as the
// remapper tests them (with a hair of slack, so that no pixel the remapper
// draws is missed for a rounding difference).
class VisiblePixels {
 public:
  VisiblePixels(const TransformStack& inverse, const ImageParams& panorama, const ImageParams& image,
                const CropBox& crop)
      : panoCentreX_(panorama.width * 0.5 - 0.5),
        panoCentreY_(panorama.height * 0.5 - 0.5),
        panoRow_(panoramaRow(panorama)),
        columns_(rowSpanColumns(-panoCentreX_, panorama.width - 1 - panoCentreX_, panoRow_)),
        transform_(inverse, columns_.first, columns_.count),
        bounds_(centredBounds(image, drawnArea(image, crop))),
        coords_(static_cast<std::size_t>(std::max(panorama.width, 1))) {}

  // The pixels of `area` that show the image, as their bounding rectangle.
  PixelRect within(const PixelRect& area) {
    PixelRect hits;
    if (area.empty()) return hits;
    const double xa = area.x0 - panoCentreX_, xb = area.x1 - panoCentreX_;
    constexpr double kSlack = 1e-6;
    for (std::int32_t y = area.y0; y <= area.y1; ++y) {
      mapRow(transform_, panoCentreY_ - y, xa, xb, panoRow_, coords_.data(), &bounds_);
      for (std::int32_t j = 0; j <= area.x1 - area.x0; ++j) {
        const Point& p = coords_[static_cast<std::size_t>(j)];
        if (p.x >= bounds_.left - kSlack && p.x < bounds_.right + kSlack && p.y <= bounds_.top + kSlack &&
            p.y > bounds_.bottom - kSlack)
          hits.add(area.x0 + j, y);
      }
    }
    return hits;
  }

 private:
  double panoCentreX_, panoCentreY_;
  PanoramaRow panoRow_;
  RowSpanColumns columns_;
  RowTransform transform_;
  SourceBounds bounds_;
  std::vector<Point> coords_;
};

}  // namespace

std::int32_t finestSeenLevel(const TransformStack& inverse, const ImageParams& panorama, const ImageParams& image,
                             const CropBox& crop, const OutputBox& seen) {
  const double panoCentreX = panorama.width * 0.5 - 0.5, panoCentreY = panorama.height * 0.5 - 0.5;
  const double sourceCentreX = planeWidth(image) * 0.5 - 0.5, sourceCentreY = planeHeight(image) * 0.5 - 0.5;
  const SourceArea area = drawnArea(image, crop);
  const auto source = [&](double X, double Y, Point& p) {
    if (!runTransformStack(inverse, Point{X - panoCentreX, panoCentreY - Y}, p)) return false;
    p = Point{p.x + sourceCentreX, sourceCentreY - p.y};
    return std::isfinite(p.x) && std::isfinite(p.y);
  };
  // A step of one panorama pixel from (X, Y) along (dx, dy), or back where
  // the step forward has no position: source pixels moved.
  const auto step = [&](double X, double Y, const Point& at, double dx, double dy) {
    Point q;
    if (source(X + dx, Y + dy, q) || source(X - dx, Y - dy, q)) return std::hypot(q.x - at.x, q.y - at.y);
    return -1.0;
  };
  double finest = -1.0;  // the fewest source pixels per panorama pixel seen
  constexpr std::int32_t kGrid = 32;
  for (std::int32_t j = 0; j <= kGrid; ++j) {
    const double Y = seen.y0 + std::floor(static_cast<double>(seen.height - 1) * j / kGrid + 0.5);
    for (std::int32_t i = 0; i <= kGrid; ++i) {
      const double X = seen.x0 + std::floor(static_cast<double>(seen.width - 1) * i / kGrid + 0.5);
      Point at;
      if (!source(X, Y, at)) continue;
      if (!(at.x >= area.left && at.x < area.right && at.y >= area.top && at.y < area.bottom)) continue;
      const double across = step(X, Y, at, 1.0, 0.0), down = step(X, Y, at, 0.0, 1.0);
      if (across < 0.0 || down < 0.0) continue;
      // The larger step, as the image's and the panorama's scales are compared
      // (a panorama stretched one way only, as near a pole, changes nothing).
      const double spread = std::max(across, down);
      if (finest < 0.0 || spread < finest) finest = spread;
    }
  }
  if (finest < 0.0) return image.pyramidLevel;
  // Halved pixels seen at most two panorama pixels wide.
  finest *= std::ldexp(1.0, image.pyramidLevel);
  std::int32_t level = 0;
  while (level < image.pyramidLevel && std::ldexp(1.0, level + 1) <= 2.0 * finest) ++level;
  return level;
}

OutputBox holdVisiblePart(OutputBox box, const TransformStack& inverse, const ImageParams& panorama,
                          const ImageParams& image, const CropBox& crop) {
  const std::int32_t W = panorama.width, H = panorama.height;
  if (W <= 0 || H <= 0 || image.width <= 0 || image.height <= 0) return OutputBox{};
  VisiblePixels visible(inverse, panorama, image, crop);
  PixelRect r;
  if (box.width > 0 && box.height > 0) {
    r = PixelRect{std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x0 + box.width, W) - 1,
                  std::min(box.y0 + box.height, H) - 1};
  }
  // A part of the image that the samples missed and that does not touch
  // what they found reaches the panorama's edge: one that leaves the picture
  // over an edge and comes back in elsewhere (past a pole, across the seam),
  // or one seen between the samples. So the edges are looked at.
  for (const PixelRect& edge : {PixelRect{0, 0, W - 1, 0}, PixelRect{0, H - 1, W - 1, H - 1},
                                PixelRect{0, 0, 0, H - 1}, PixelRect{W - 1, 0, W - 1, H - 1}}) {
    const PixelRect hits = visible.within(edge);
    if (hits.empty()) continue;
    r.add(hits.x0, hits.y0);
    r.add(hits.x1, hits.y1);
  }
  if (r.empty()) return OutputBox{};

  // Each side moves out while the strip just beyond it shows the image; the
  // strip doubles while it does, so a long way out costs a few strips. Once
  // no side moves, the ring around the box is clear and the image's visible
  // part (connected where it leaves the box) lies inside. A sliver thinner
  // than a pixel (an edge seen at a slant, near a pole) lights pixel centres
  // a few columns or rows apart, so a side stops only when a wider strip
  // beyond it is clear too; and its strip reaches that far past the box's
  // corners, where such a sliver leaves it diagonally.
  constexpr std::int32_t kWidestStrip = 64;
  constexpr std::int32_t kGapStrip = 8;
  for (bool grew = true; grew;) {
    grew = false;
    for (int side = 0; side < 4; ++side) {
      for (std::int32_t strip = 1;;) {
        PixelRect area = r;
        if (side < 2) {
          area.x0 = std::max(0, r.x0 - kGapStrip);
          area.x1 = std::min(W - 1, r.x1 + kGapStrip);
        } else {
          area.y0 = std::max(0, r.y0 - kGapStrip);
          area.y1 = std::min(H - 1, r.y1 + kGapStrip);
        }
        switch (side) {
          case 0: area.y1 = r.y0 - 1; area.y0 = std::max(0, r.y0 - strip); break;
          case 1: area.y0 = r.y1 + 1; area.y1 = std::min(H - 1, r.y1 + strip); break;
          case 2: area.x1 = r.x0 - 1; area.x0 = std::max(0, r.x0 - strip); break;
          default: area.x0 = r.x1 + 1; area.x1 = std::min(W - 1, r.x1 + strip); break;
        }
        const PixelRect hits = visible.within(area);
        if (hits.empty()) {
          if (strip >= kGapStrip) break;
          strip = kGapStrip;
          continue;
        }
        r.add(hits.x0, hits.y0);
        r.add(hits.x1, hits.y1);
        grew = true;
        strip = std::min(2 * strip, kWidestStrip);
      }
    }
  }
  return OutputBox{r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1};
}

// ---------------------------------------------------------------- masks

int pointInMask(const MaskPolygon& polygon, int x, int y) {
  const std::int32_t n = polygon.pointCount();
  if (n < 3) return 0;
  const std::vector<IntVertex> v = integerVertices(polygon);
  int count = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const IntVertex& a = v[static_cast<std::size_t>(i == 0 ? n - 1 : i - 1)];
    const IntVertex& b = v[static_cast<std::size_t>(i)];
    if ((a.x < x) == (b.x < x)) continue;
    const IntVertex& l = a.x < b.x ? a : b;
    const IntVertex& r = a.x < b.x ? b : a;
    if ((r.x - l.x) * (y - l.y) < (r.y - l.y) * (x - l.x)) ++count;
  }
  return count + (polygon.mode == 1 ? 1 : 0);
}

void applyMasks(ImageParams& image) {
  if (image.channels != 4) {
    std::printf("Error: Cannot apply mask to image without alpha channel\n");
    return;
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(image.bytesPerPixel);
  std::vector<std::int64_t> thresholds;
  for (const MaskPolygon& polygon : image.masks) {
    const std::int32_t n = polygon.pointCount();
    if (n < 3) continue;
    const std::vector<IntVertex> v = integerVertices(polygon);
    thresholds.reserve(static_cast<std::size_t>(n));
    for (std::int32_t x = 0; x < image.width; ++x) {
      // Rows y with y < threshold lie on the counted side of a crossing edge,
      // exactly as the per-pixel test decides.
      thresholds.clear();
      for (std::int32_t i = 0; i < n; ++i) {
        const IntVertex& a = v[static_cast<std::size_t>(i == 0 ? n - 1 : i - 1)];
        const IntVertex& b = v[static_cast<std::size_t>(i)];
        if ((a.x < x) == (b.x < x)) continue;
        const IntVertex& l = a.x < b.x ? a : b;
        const IntVertex& r = a.x < b.x ? b : a;
        thresholds.push_back(l.y + ceilDiv((r.y - l.y) * (x - l.x), r.x - l.x));
      }
      std::sort(thresholds.begin(), thresholds.end());
      std::size_t passed = 0;  // thresholds at or below the row
      const int base = polygon.mode == 1 ? 1 : 0;
      for (std::int32_t y = 0; y < image.height; ++y) {
        while (passed < thresholds.size() && thresholds[passed] <= y) ++passed;
        const int count = static_cast<int>(thresholds.size() - passed) + base;
        if ((count & 1) == 0) continue;
        unsigned char* pixel = image.pixels + (static_cast<std::size_t>(y) * image.width + x) * pixelBytes;
        switch (image.bytesPerSample) {
          case 1: clearAlpha<std::uint8_t>(pixel); break;
          case 2: clearAlpha<std::uint16_t>(pixel); break;
          case 4: clearAlpha<float>(pixel); break;
          default: break;
        }
      }
    }
  }
}

// ---------------------------------------------------------------- driver

int remapAll(Project& project) {
  OutputSpec& output = project.output;
  sampling::prepareConversions();
  if (output.interpolator >= 0 && output.interpolator <= 9) buildWeightTables(output.interpolator);
  const ProjectionContext context = makeProjectionContext(output.projection, project.userProjection);

  const std::int32_t largest = readAllImageInfo(project);
  if (project.threadCount == 0) computeRemapThreads(project);
  checkOutputFits(project, largest);
  const std::int32_t batch = std::clamp(project.threadCount, 1, kMaxBatch);
  printLine("Simultaneous processing threads: %d %s\n", project.threadCount, floatPath() ? "(Using SSE)" : "");

  if (output.bytesPerSample == 0) output.bytesPerSample = largest;

  if (writesCanvas(output.format)) {
    CanvasFile& canvas = project.canvas;
    canvas.path = newTemporaryFile(project.outputName, "qrv");
    canvas.width = output.width;
    canvas.height = output.height;
    canvas.channels = 4;
    canvas.bytesPerSample =
        (output.format == kFormatJpeg || output.bytesPerSample == 1 || largest == 1) ? 1 : largest;
    createCanvas(canvas);
  }

  const std::int32_t count = project.imageCount();
  std::int32_t shown = 0;  // images that show in the panorama
  for (std::int32_t first = 0; first < count; first += batch) {
    const std::int32_t end = std::min(count, first + batch);
    std::vector<RemapJob> jobs(static_cast<std::size_t>(end - first));
    // The batch's threads: one per image, and as many helpers as the thread
    // count leaves; all of them compute rows of any image of the batch.
    // On the canvas, where the later image wins an overlap, rows are merged in
    // image order, so the output is the same for every run and thread count.
    RowPool pool(batch, end - first, writesCanvas(output.format));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(batch));
    for (std::int32_t i = first; i < end; ++i) {
      const ImageParams& image = project.images[static_cast<std::size_t>(i)];
      std::printf("[%d/%d] Remapping %s (%d:%d)\n", i + 1, count, baseNameOf(image.fileName), image.channels,
                  image.bytesPerSample * 8);
      std::fflush(stdout);
      RemapJob& job = jobs[static_cast<std::size_t>(i - first)];
      job.project = &project;
      job.image = i;
      job.context = &context;
      job.pool = &pool;
      job.place = i - first;
      try {
        threads.emplace_back([&job, &pool] {
          remapThreadStart(job);
          pool.imageDone(job.place);
          pool.help();
        });
      } catch (const std::system_error& error) {
        std::printf("Could not create thread...error: %d", error.code().value());
        fatalError(kModuleName, 1822, kExitCanvas, "Thread error for image %d", i);
      }
    }
    for (std::int32_t k = end - first; k < batch; ++k) {
      try {
        threads.emplace_back([&pool] { pool.help(); });
      } catch (const std::system_error&) {
        break;  // a helper only speeds the batch up; the image threads do its rows anyway
      }
    }
    for (std::thread& thread : threads) thread.join();
    std::printf("\n");
    for (const RemapJob& job : jobs) shown += job.shown ? 1 : 0;
  }
  // A picture without any of its images is no result: nothing is written
  // (the layers written so far are given up with the run).
  if (shown == 0)
    CORV_FATAL(kExitGeneric, "No image shows in the panorama: each lies outside its boundary or is transparent "
                             "there...no output written");

  if (isLayeredPsd(output.format)) {
    writeLayeredPsd(project);
    for (const ImageParams& image : project.images)
      if (!image.outputPath.empty() && image.outputPath != "NA") removeWorkFile(image.outputPath);
  } else if (output.format == kFormatTiff || output.format == kFormatJpeg) {
    flattenCanvas(project.canvas, project);
  } else if (output.format == kFormatPsd || output.format == kFormatPsb) {
    writeSinglePsd(project, project.canvas);
  }
  if (writesCanvas(output.format)) closeCanvas(project.canvas);
  commitOutputFiles();
  return 0;
}

}  // namespace corv::engine
