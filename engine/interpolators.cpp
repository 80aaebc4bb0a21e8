/*
 * Computes filter weights, samples single pixels with them and halves whole images.
 * buildWeightTables evaluates a 1-D kernel at 25 fractions per axis, stores the normalised 2-D
 * products in process-wide tables and sets the raw pointers in sampling::detail last. The sampler
 * functions select sample type and channel count at run time and hand over to the templates of
 * engine/sampling.h; the halving functions run those templates over an image and replace its pixel
 * buffer. No lock guards the tables, so they must be built before sampling threads start and not
 * rebuilt while they run.
 */
#include "engine/interpolators.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/sampling.h"
#include "shared/memory.h"

namespace corv::engine {
namespace sampling::detail {
// These point into static vectors owned by the functions below and stay null until
// buildWeightTables or prepareConversions sets them. Whoever resizes a store has to set its
// pointer again.
const float* gWeights = nullptr;
const float* gUnit16 = nullptr;
const float* gSeparable = nullptr;
bool gAvx2 = sampling::avx2Supported();
}  // namespace sampling::detail

namespace {

std::vector<float>& weightStore() {
  static std::vector<float> store;
  return store;
}
std::vector<float>& separableStore() {
  static std::vector<float> store;
  return store;
}
int gTableTaps = 0;

constexpr float kPi = 3.14159265358979323846f;

// Distance of tap k (0-based) from the sample position at fraction f.
inline float tapDistance(int k, int n, float f) { return std::fabs(static_cast<float>(k + 1 - n / 2) - f); }

}  // namespace

// The initialiser of gAvx2 calls this before main, so the processor data is set up explicitly
// before it is queried.
bool sampling::avx2Supported() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Asking for AVX2 on a processor without it leaves the flag false, since running AVX2 code there
// would be an illegal instruction.
void sampling::useAvx2(bool on) { detail::gAvx2 = on && avx2Supported(); }

// The table is filled once, on the first call, and brings 16-bit values to the 0..255 scale: 65535
// / 257 = 255 and 257 / 257 = 1. Later calls only set the pointer again.
void sampling::prepareConversions() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = static_cast<float>(static_cast<double>(v) / 257.0);
    return t;
  }();
  detail::gUnit16 = table.data();
}

int interpolatorTaps(int index) {
  switch (index) {
    case 0: case 1: return 4;
    case 2: case 3: return 6;
    case 4: case 7: return 8;
    case 5: return 2;
    case 8: return 16;
    case 9: return 32;
    default: return 1;
  }
}

void bilinearWeights(float f, float* w) {
  w[0] = 1.0f - f;
  w[1] = f;
}

// At f = 0.5 the taps lie 1.5, 0.5, 0.5 and 1.5 away and get -0.09375, 0.59375, 0.59375 and
// -0.09375, which sum to 1.
void bicubicWeights(float f, float* w) {
  for (int k = 0; k < 4; ++k) {
    const float t = tapDistance(k, 4, f);
    if (t <= 1.0f) w[k] = ((1.25f * t - 2.25f) * t) * t + 1.0f;
    else if (t < 2.0f) w[k] = ((-0.75f * t + 3.75f) * t - 6.0f) * t + 3.0f;
    else w[k] = 0.0f;
  }
}

// Each whole pixel of distance has its own cubic, written in u, the distance past the start of
// that segment. At f = 0 the distances are 1, 0, 1 and 2 and the weights 0, 1, 0 and 0, so a
// position on a pixel centre takes that pixel alone.
void spline16Weights(float f, float* w) {
  for (int k = 0; k < 4; ++k) {
    const float t = tapDistance(k, 4, f);
    if (t < 1.0f) {
      w[k] = ((t - 9.0f / 5.0f) * t - 1.0f / 5.0f) * t + 1.0f;
    } else if (t < 2.0f) {
      const float u = t - 1.0f;
      w[k] = ((-1.0f / 3.0f * u + 4.0f / 5.0f) * u - 7.0f / 15.0f) * u;
    } else {
      w[k] = 0.0f;
    }
  }
}

void spline36Weights(float f, float* w) {
  for (int k = 0; k < 6; ++k) {
    const float t = tapDistance(k, 6, f);
    if (t < 1.0f) {
      w[k] = ((13.0f / 11.0f * t - 453.0f / 209.0f) * t - 3.0f / 209.0f) * t + 1.0f;
    } else if (t < 2.0f) {
      const float u = t - 1.0f;
      w[k] = ((-6.0f / 11.0f * u + 270.0f / 209.0f) * u - 156.0f / 209.0f) * u;
    } else if (t < 3.0f) {
      const float u = t - 2.0f;
      w[k] = ((1.0f / 11.0f * u - 45.0f / 209.0f) * u + 26.0f / 209.0f) * u;
    } else {
      w[k] = 0.0f;
    }
  }
}

// At f = 0.25 the distances are 3.25, 2.25, 1.25, 0.25, 0.75, 1.75, 2.75 and 3.75, so each of the
// four segments serves two taps.
void spline64Weights(float f, float* w) {
  for (int k = 0; k < 8; ++k) {
    const float t = tapDistance(k, 8, f);
    if (t < 1.0f) {
      w[k] = ((49.0f / 41.0f * t - 6387.0f / 2911.0f) * t - 3.0f / 2911.0f) * t + 1.0f;
    } else if (t < 2.0f) {
      const float u = t - 1.0f;
      w[k] = ((-24.0f / 41.0f * u + 4032.0f / 2911.0f) * u - 2328.0f / 2911.0f) * u;
    } else if (t < 3.0f) {
      const float u = t - 2.0f;
      w[k] = ((6.0f / 41.0f * u - 1008.0f / 2911.0f) * u + 582.0f / 2911.0f) * u;
    } else if (t < 4.0f) {
      const float u = t - 3.0f;
      w[k] = ((-1.0f / 41.0f * u + 168.0f / 2911.0f) * u - 97.0f / 2911.0f) * u;
    } else {
      w[k] = 0.0f;
    }
  }
}

void sincWeights(float f, int n, float* w) {
  const int h = n / 2;
  const float hf = static_cast<float>(h);
  for (int i = 0; i < n; ++i) {
    const int k = i + 1 - h;  // offset from the left neighbour
    // The distance is in radians. Its sign varies (k = 0 gives -pi * f), but sin(d) / d is even,
    // so the weight does not depend on it.
    const float d = k >= 0 ? kPi * (static_cast<float>(k) - f) : kPi * (static_cast<float>(-k) + f);
    // Reached for k = 0 at f = 0, where the formula would be 0 / 0; the limit of the sinc there is
    // 1.
    if (d == 0.0f) {
      w[i] = 1.0f;
    } else if (d <= -hf || d >= hf) {
      w[i] = 0.0f;
    } else {
      const float dh = d / hf;
      w[i] = std::sin(dh) / dh * (std::sin(d) / d);
    }
  }
}

void kernelWeights(int index, float f, float* w) {
  switch (index) {
    case 0: bicubicWeights(f, w); break;
    case 1: spline16Weights(f, w); break;
    case 2: spline36Weights(f, w); break;
    case 3: sincWeights(f, 6, w); break;
    case 4: spline64Weights(f, w); break;
    case 5: bilinearWeights(f, w); break;
    case 7: sincWeights(f, 8, w); break;
    case 8: sincWeights(f, 16, w); break;
    case 9: sincWeights(f, 32, w); break;
    default: break;
  }
}

void buildWeightTables(int index) {
  sampling::prepareConversions();
  const int n = interpolatorTaps(index);
  // Nearest neighbour leaves here with the conversion table ready; a weight table built earlier
  // stays in force, along with its tap count.
  if (index < 0 || index > 9 || n < 2) return;
  std::vector<float>& store = weightStore();
  const std::size_t block = static_cast<std::size_t>(n) * n;
  // One block for each of the 625 sub-positions: 32 taps need 1024 floats a block, 640000 in all.
  // The assignment may move the storage, so pointers taken from weightBlock earlier must not be
  // kept across a rebuild.
  store.assign(block * kSubPositions * kSubPositions, 0.0f);
  std::vector<float>& separable = separableStore();
  const std::size_t separableBlock = sampling::separableBlockFloats(n);
  separable.assign(separableBlock * kSubPositions * kSubPositions, 0.0f);
  float X[kMaxTaps], Y[kMaxTaps];
  for (int sy = 0; sy < kSubPositions; ++sy) {
    kernelWeights(index, static_cast<float>(sy * 0.04), Y);
    for (int sx = 0; sx < kSubPositions; ++sx) {
      kernelWeights(index, static_cast<float>(sx * 0.04), X);
      // sx is the slow index, so sub-position (1, 2) is block 27. weightBlock and the separable
      // table use the same order and have to change with it.
      float* out = store.data() + static_cast<std::size_t>(kSubPositions * sx + sy) * block;
      float sum = 0.0f;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          out[r * n + c] = X[c] * Y[r];
          sum += out[r * n + c];
        }
      float scale = 1.0f;
      // Weights that do not sum to 1 would brighten or darken even areas. Sums within 0.001 of 1
      // are left as computed.
      if (std::fabs(sum - 1.0f) > 0.001f) {
        scale = 1.0f / sum;
        for (std::size_t i = 0; i < block; ++i) out[i] *= scale;
      }
      float* split = separable.data() + static_cast<std::size_t>(kSubPositions * sx + sy) * separableBlock;
      // Column weight c is repeated in the four floats from 4 * c on, so c = 3 fills 12 to 15. The
      // n row weights follow from 4 * n.
      for (int c = 0; c < n; ++c)
        for (int lane = 0; lane < 4; ++lane) split[8 * (c / 2) + 4 * (c % 2) + lane] = X[c];
      // Only the row weights carry the scale: a row weight times a column weight then equals the
      // normalised 2-D entry, while scaling both would apply it twice.
      for (int r = 0; r < n; ++r) split[4 * n + r] = Y[r] * scale;
    }
  }
  gTableTaps = n;
  sampling::detail::gWeights = store.data();
  sampling::detail::gSeparable = separable.data();
}

int weightTableTaps() { return gTableTaps; }

// Valid only after a table has been built, with sx and sy in 0..24; there is no range check.
const float* weightBlock(int sx, int sy) {
  return sampling::detail::gWeights + static_cast<std::size_t>(kSubPositions * sx + sy) * gTableTaps * gTableTaps;
}

namespace {

// The view borrows the pixels and takes rows as packed without padding: 100 RGB pixels of 16 bits
// make 600 bytes a row.
sampling::View viewOf(const ImageParams& image) {
  sampling::View v;
  v.data = image.pixels;
  v.width = image.width;
  v.height = image.height;
  v.channels = image.channels;
  v.rowBytes = static_cast<std::size_t>(image.width) * image.channels * image.bytesPerSample;
  return v;
}

// Samples in the image's own format: integer arithmetic for 8 and 16 bits,
// float arithmetic for float images.
template <int N>
void sampleNative(void* out, const ImageParams& image, double x, double y) {
  // A channel count other than 4 is read as 3, and a sample size other than 1, 2 or 4 bytes leaves
  // out unwritten.
  const sampling::View v = viewOf(image);
  const bool rgba = image.channels == 4;
  switch (image.bytesPerSample) {
    case 1:
      if (rgba) sampling::sample<N, std::uint8_t, 4, false>(v, x, y, out);
      else sampling::sample<N, std::uint8_t, 3, false>(v, x, y, out);
      break;
    case 2:
      if (rgba) sampling::sample<N, std::uint16_t, 4, false>(v, x, y, out);
      else sampling::sample<N, std::uint16_t, 3, false>(v, x, y, out);
      break;
    case 4:
      if (rgba) sampling::sample<N, float, 4, true>(v, x, y, out);
      else sampling::sample<N, float, 3, true>(v, x, y, out);
      break;
    default:
      break;
  }
}

}  // namespace

void sampleKernel2(void* out, const ImageParams& image, double x, double y) { sampleNative<2>(out, image, x, y); }
void sampleKernel4(void* out, const ImageParams& image, double x, double y) { sampleNative<4>(out, image, x, y); }
void sampleKernel6(void* out, const ImageParams& image, double x, double y) { sampleNative<6>(out, image, x, y); }
void sampleKernel8(void* out, const ImageParams& image, double x, double y) { sampleNative<8>(out, image, x, y); }
void sampleKernel16(void* out, const ImageParams& image, double x, double y) { sampleNative<16>(out, image, x, y); }
void sampleKernel32(void* out, const ImageParams& image, double x, double y) { sampleNative<32>(out, image, x, y); }
void sampleNearest(void* out, const ImageParams& image, double x, double y) { sampleNative<1>(out, image, x, y); }

// Only the tap count decides: indices 0 and 1 both get sampleKernel4 and differ just in the
// weights buildWeightTables stored for them.
Sampler samplerFor(int index) {
  switch (interpolatorTaps(index)) {
    case 2: return sampleKernel2;
    case 4: return sampleKernel4;
    case 6: return sampleKernel6;
    case 8: return sampleKernel8;
    case 16: return sampleKernel16;
    case 32: return sampleKernel32;
    default: return sampleNearest;
  }
}

int isOpaqueAt(const ImageParams& image, int x, int y) {
  if (image.channels != 4) return 1;
  const sampling::View v = viewOf(image);
  switch (image.bytesPerSample) {
    case 1: return sampling::opaqueAt<std::uint8_t, 4, false>(v, x, y) ? 1 : 0;
    case 2: return sampling::opaqueAt<std::uint16_t, 4, false>(v, x, y) ? 1 : 0;
    case 4: return sampling::opaqueAt<float, 4, true>(v, x, y) ? 1 : 0;
    default:
      std::printf("Warning: Cannot determine alpha channel value\n");
      return 1;
  }
}

namespace {

// Position 2j + 0.5 lies midway between source pixels 2j and 2j + 1, so the new pixel is centred
// on the pair it replaces. Output pixels have four channels even for RGB input.
template <int N, typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE void halveRows(const sampling::View& view, unsigned char* out, std::int32_t nw, std::int32_t nh) {
  constexpr std::size_t outPixel = 4 * (FloatOut ? sizeof(float) : sizeof(T));
  for (std::int32_t i = 0; i < nh; ++i) {
    unsigned char* row = out + static_cast<std::size_t>(i) * nw * outPixel;
    for (std::int32_t j = 0; j < nw; ++j)
      sampling::sample<N, T, C, FloatOut>(view, 2.0 * j + 0.5, 2.0 * i + 0.5, row + j * outPixel);
  }
}

// The same loop as the baseline, compiled for AVX2 where it is inlined here. Call it only behind
// the avx2Active test in HalveOp.
template <int N, typename T, int C, bool FloatOut>
__attribute__((target("avx2"))) void halveRowsAvx2(const sampling::View& view, unsigned char* out, std::int32_t nw,
                                                   std::int32_t nh) {
  halveRows<N, T, C, FloatOut>(view, out, nw, nh);
}

template <int N, typename T, int C, bool FloatOut>
void halveRowsBaseline(const sampling::View& view, unsigned char* out, std::int32_t nw, std::int32_t nh) {
  halveRows<N, T, C, FloatOut>(view, out, nw, nh);
}

template <int N, typename T, int C, bool FloatOut>
struct HalveOp {
  static void run(const sampling::View& view, unsigned char* out, std::int32_t nw, std::int32_t nh) {
    if (sampling::avx2Active()) halveRowsAvx2<N, T, C, FloatOut>(view, out, nw, nh);
    else halveRowsBaseline<N, T, C, FloatOut>(view, out, nw, nh);
  }
};

}  // namespace

namespace {

// One halving into nw x nh pixels: new pixel (j, i) sampled at (2j + 0.5,
// 2i + 0.5), RGBA in the image's sample format (float with floatOut).
void halveOnce(ImageParams& image, int taps, bool floatOut, bool wrap, std::int32_t nw, std::int32_t nh) {
  std::printf("-");
  const bool asFloat = floatOut || image.bytesPerSample == 4;
  const std::size_t outSample = asFloat ? sizeof(float) : static_cast<std::size_t>(image.bytesPerSample);
  // Widening nw first keeps the byte count of large images from overflowing 32 bits.
  auto* out = static_cast<unsigned char*>(allocAligned(static_cast<std::size_t>(nw) * nh * 4 * outSample + 16));
  sampling::View view = viewOf(image);
  view.wrap = wrap;
  sampling::dispatchSampler<HalveOp>(taps, image.bytesPerSample, image.channels, floatOut, view, out, nw, nh);
  // The view still reads the old buffer during sampling, so it is freed only afterwards. The
  // record owns the new one from here on.
  freeAligned(image.pixels);
  image.pixels = out;
  image.width = nw;
  image.height = nh;
  // Size, channels and sample size must change together with the buffer, because viewOf derives
  // the row length of the next halving from them.
  image.channels = 4;
  image.bytesPerSample = static_cast<std::int32_t>(outSample);
  image.bytesPerPixel = static_cast<std::int32_t>(4 * outSample);
  image.halfWidth = nw / 2;
  image.halfHeight = nh / 2;
}

}  // namespace

void halveImageAs(ImageParams& image, int taps, int n, bool floatOut, bool wrap) {
  if (n <= 0) return;
  // Taken once, before the loop changes the size; a second call would record the already halved
  // size as the full one.
  image.fullWidth = image.width;
  image.fullHeight = image.height;
  for (int k = 0; k < n; ++k)
    halveOnce(image, taps, floatOut, wrap, halvedSize(image.width, 1), halvedSize(image.height, 1));
}

void halveImage(ImageParams& image, int taps, int n) {
  for (int k = 0; k < n; ++k) {
    // An odd last column or row is dropped: a width of 7 becomes 3.
    const std::int32_t nw = image.width / 2, nh = image.height / 2;
    halveOnce(image, taps, false, false, nw, nh);
    image.cropTop /= 2;
    image.cropLeft /= 2;
    // Halving alone can point past the reduced image: with height 5 and cropBottom 4 the result is
    // 2, but the last of the 2 new rows is 1.
    image.cropBottom = std::min(image.cropBottom / 2, nh - 1);
    image.cropRight = std::min(image.cropRight / 2, nw - 1);
  }
}

}  // namespace corv::engine
