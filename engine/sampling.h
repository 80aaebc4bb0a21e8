// The sampler core, inlined into the remapper's row loops and the halving
// loop: one template per tap count, source sample type and channel count, so
// no pixel costs a call through a pointer.
//
// Two arithmetic flavours exist:
// - integer (FloatOut false): samples keep their 8- or 16-bit scale; a
//   4-channel tap counts only when it is fully opaque (alpha 255, or 65535 in
//   16 bits); the result gets + 0.01, is clamped and truncated back to the
//   sample type;
// - float (FloatOut true): every tap is taken as the 32-bit float RGBA pixel
//   (0-255 scale) that the float path converts the image into (8-bit values
//   as they are, 16-bit divided by 257, 3-channel images opaque), and the
//   float RGBA result is the weighted mean of the counted taps. Converting
//   tap by tap gives the same numbers as converting the whole image first,
//   without its 16 bytes per pixel. Which taps count is judged on the
//   samples as read, as on the integer path (float images: alpha above
//   254.99).
// Either way the weights of the taps that count are renormalised, so a tap
// that is even slightly transparent (a feathered mask edge) lends nothing of
// its colour, and a pixel made from counted taps is fully opaque. Nearest
// neighbour's one tap counts by the same rule. The test of the pixel the
// position falls in (opaqueUnder) is a looser one: a pixel of alpha 252 is
// drawn, from its fully opaque neighbours only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/interpolators.h"

namespace corv::engine::sampling {

using Vec4 = float __attribute__((vector_size(16)));

// The pixels a sampler reads: rows top to bottom, samples interleaved.
struct View {
  const unsigned char* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::size_t rowBytes = 0;
  // A photograph of a full turn: taps past its right edge read its left edge
  // and the other way round. Otherwise taps left of it mirror and taps right
  // of it read its last column.
  bool wrap = false;
};

// Column c of a view of width w, for a tap outside the view.
inline int edgeColumn(int c, int width, bool wrap) {
  if (wrap) {
    c %= width;
    return c < 0 ? c + width : c;
  }
  if (c < 0) c = -c;
  return c >= width ? width - 1 : c;
}

namespace detail {
extern const float* gWeights;  // the table built by buildWeightTables
extern const float* gUnit16;   // 16-bit sample -> float on the 0-255 scale
// The same weights for applying separably, per sub-position pair: the column
// weights as pairs (X[2k] four times, X[2k + 1] four times), then the row
// weights with the block's normalisation folded in.
extern const float* gSeparable;
extern bool gAvx2;  // the AVX2 build of the loops runs
}  // namespace detail

constexpr std::size_t separableBlockFloats(int taps) { return 5 * static_cast<std::size_t>(taps); }

// Whether the row and halving loops take their AVX2 build (when the processor
// has it); off, they take the baseline build, which gives the same bits.
inline bool avx2Active() { return detail::gAvx2; }
bool avx2Supported();
// Chooses the build: on only takes effect where the processor supports AVX2.
void useAvx2(bool on);

// Makes sure the 16-bit conversion table exists (before threads start).
void prepareConversions();

template <typename T>
inline constexpr float kNativeMax = sizeof(T) == 1 ? 255.0f : 65535.0f;

template <typename T>
inline float unitValue(T v) {
  if constexpr (std::is_same_v<T, std::uint16_t>) return detail::gUnit16[v];
  else return static_cast<float>(v);
}

template <typename T>
inline T loadSample(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One pixel as four floats: native scale or float-path scale. Built in
// registers (element stores into a vector would go through memory).
template <typename T, bool FloatOut>
inline float sampleValue(const unsigned char* p) {
  const T s = loadSample<T>(p);
  return FloatOut ? unitValue(s) : static_cast<float>(s);
}

template <typename T, int C, bool FloatOut>
inline Vec4 loadPixel(const unsigned char* p) {
  const float r = sampleValue<T, FloatOut>(p);
  const float g = sampleValue<T, FloatOut>(p + sizeof(T));
  const float b = sampleValue<T, FloatOut>(p + 2 * sizeof(T));
  float a;
  if constexpr (C == 4) a = sampleValue<T, FloatOut>(p + 3 * sizeof(T));
  else a = FloatOut ? 255.0f : kNativeMax<T>;
  return Vec4{r, g, b, a};
}

template <typename T>
inline T toNative(float value) {
  float v = value + 0.01f;
  v = std::min(std::max(v, 0.0f), kNativeMax<T>);
  return static_cast<T>(v);
}

// The kernel works on pairs of neighbouring taps held as 8 floats, each tap as
// (r, g, b, m): its three samples and m = 1 when it counts (opaque), all four
// 0 when it does not. The block's taps are summed down each column first,
// weighted by the row weights, then across with the column weights; lane m
// collects the weight of the counted taps. Every step is one IEEE operation in
// a fixed order, so the baseline build and the AVX2 build of the same code
// give the same bits (GCC lowers the 8-float vectors to what the target has).
// 8-float vectors are never passed or returned by value (their calling
// convention differs between baseline and AVX builds); helpers take references.
using Vec8 = float __attribute__((vector_size(32)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));

#define CORV_SAMPLING_INLINE inline __attribute__((always_inline))

// The samples read for two neighbouring taps: eight (two RGBA taps, or two
// RGB taps and two spare); sixteen bytes for 8-bit samples, which widen
// better from a full register.
template <typename T>
struct Lanes;
template <>
struct Lanes<std::uint8_t> {
  using V = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct Lanes<std::uint16_t> {
  using V = std::uint16_t __attribute__((vector_size(16)));
};
template <>
struct Lanes<float> {
  using V = float __attribute__((vector_size(32)));
};

// Eight copies of a plain value.
#define CORV_SPLAT8(v) (::corv::engine::sampling::Vec8{(v), (v), (v), (v), (v), (v), (v), (v)})

// A tap counts when it is fully opaque at its own depth, on either path: its
// alpha sample lies above this before any conversion, so only 255 counts in
// 8 bits and only 65535 in 16 (65534 / 257 = 254.996 would pass a test on the
// float path's 0-255 scale); float images count above 254.99.
template <typename T>
inline constexpr float kTapOpaqueAbove = std::is_same_v<T, float> ? 254.99f : sizeof(T) == 1 ? 254.5f : 65534.5f;

using Int8 = std::int32_t __attribute__((vector_size(32)));
using Half8 = std::uint16_t __attribute__((vector_size(16)));

// The tap pair (r, g, b, m, r, g, b, m) from the samples of two taps,
// weighted by w, added to sum. m is put in among the samples before they are
// converted (a sample that converts to 1.0), so all eight lanes convert at
// once; 16-bit samples on the float path are divided by 257 (the float
// division rounds as the conversion table does).
template <typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE void addTapPair(const typename Lanes<T>::V& samples, const Vec8& w, Vec8& sum) {
  constexpr float threshold = kTapOpaqueAbove<T>;
  constexpr int a0 = C == 3 ? 3 : 4;  // the second tap's first sample
  Vec8 taps, alpha;
  if constexpr (std::is_same_v<T, float>) {
    taps = __builtin_shufflevector(samples, CORV_SPLAT8(1.0f), 0, 1, 2, 8, a0, a0 + 1, a0 + 2, 8);
    if constexpr (C == 4) alpha = __builtin_shufflevector(samples, samples, 3, 3, 3, 3, 7, 7, 7, 7);
  } else if constexpr (sizeof(T) == 1) {
    // Bytes to 16-bit lanes by interleaving with zeros (index 16 is 0, 17 is 1).
    const Lanes<std::uint8_t>::V k = {0, 1};
    taps = __builtin_convertvector(
        __builtin_convertvector(reinterpret_cast<Half8>(__builtin_shufflevector(
                                    samples, k, 0, 16, 1, 16, 2, 16, 17, 16, a0, 16, a0 + 1, 16, a0 + 2, 16, 17, 16)),
                                Int8),
        Vec8);
    if constexpr (C == 4)
      alpha = __builtin_convertvector(
          __builtin_convertvector(reinterpret_cast<Half8>(__builtin_shufflevector(
                                      samples, k, 3, 16, 3, 16, 3, 16, 3, 16, 7, 16, 7, 16, 7, 16, 7, 16)),
                                  Int8),
          Vec8);
  } else {
    constexpr std::uint16_t unit = FloatOut ? 257 : 1;
    const Half8 units = {unit, unit, unit, unit, unit, unit, unit, unit};
    taps = __builtin_convertvector(
        __builtin_convertvector(__builtin_shufflevector(samples, units, 0, 1, 2, 8, a0, a0 + 1, a0 + 2, 8), Int8), Vec8);
    if constexpr (C == 4)
      alpha = __builtin_convertvector(
          __builtin_convertvector(__builtin_shufflevector(samples, samples, 3, 3, 3, 3, 7, 7, 7, 7), Int8), Vec8);
    if constexpr (FloatOut) taps = taps / CORV_SPLAT8(257.0f);
  }
  if constexpr (C == 4) {
    const Mask8 counts = alpha > CORV_SPLAT8(threshold);
    taps = reinterpret_cast<Vec8>(reinterpret_cast<Mask8>(taps) & counts);
  }
  sum += w * taps;
}

// Bytes the read of a pair takes past its second pixel.
template <typename T, int C>
inline constexpr std::size_t kPairOverread = sizeof(typename Lanes<T>::V) - 2 * C * sizeof(T);

// Writes one RGBA pixel: T[4] (integer) or float[4] (float).
template <int N, typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE void sampleAt(const View& view, double x, double y, void* out) {
  constexpr std::size_t pixelBytes = sizeof(T) * C;
  constexpr int kPairs = N / 2;
  const double xf = std::floor(x), yf = std::floor(y);
  int sx = static_cast<int>((x - xf) * kSubPositions);
  int sy = static_cast<int>((y - yf) * kSubPositions);
  sx = std::min(sx, kSubPositions - 1);
  sy = std::min(sy, kSubPositions - 1);
  const float* w = detail::gSeparable + static_cast<std::size_t>(kSubPositions * sx + sy) * separableBlockFloats(N);
  const float* rowWeights = w + 4 * N;
  const int ix = static_cast<int>(xf) - N / 2 + 1;
  const int iy = static_cast<int>(yf) - N / 2 + 1;

  Vec8 columns[kPairs];
#pragma GCC unroll 16
  for (int k = 0; k < kPairs; ++k) columns[k] = Vec8{};
  const bool inside = ix >= 0 && ix + N <= view.width && iy >= 0 && iy + N <= view.height;
  if (inside && (kPairOverread<T, C> == 0 ||
                 static_cast<std::size_t>(iy + N - 1) * view.rowBytes + static_cast<std::size_t>(ix + N) * pixelBytes +
                         kPairOverread<T, C> <=
                     view.rowBytes * static_cast<std::size_t>(view.height))) {
    const unsigned char* base =
        view.data + static_cast<std::size_t>(iy) * view.rowBytes + static_cast<std::size_t>(ix) * pixelBytes;
    for (int r = 0; r < N; ++r) {
      const float weight = rowWeights[r];
      const Vec8 wr = CORV_SPLAT8(weight);
      const unsigned char* row = base + static_cast<std::size_t>(r) * view.rowBytes;
#pragma GCC unroll 16
      for (int k = 0; k < kPairs; ++k) {
        typename Lanes<T>::V samples;
        std::memcpy(&samples, row + 2 * k * pixelBytes, sizeof samples);
        addTapPair<T, C, FloatOut>(samples, wr, columns[k]);
      }
    }
  } else {
    std::size_t cols[N];
    const unsigned char* rows[N];
    for (int k = 0; k < N; ++k) {
      cols[k] = static_cast<std::size_t>(edgeColumn(ix + k, view.width, view.wrap)) * pixelBytes;
      int r = iy + k;
      if (r < 0) r = -r;
      if (r >= view.height) r = view.height - 1;
      rows[k] = view.data + static_cast<std::size_t>(r) * view.rowBytes;
    }
    for (int r = 0; r < N; ++r) {
      const float weight = rowWeights[r];
      const Vec8 wr = CORV_SPLAT8(weight);
#pragma GCC unroll 16
      for (int k = 0; k < kPairs; ++k) {
        typename Lanes<T>::V samples = {};
        for (int c = 0; c < C; ++c) {
          samples[c] = loadSample<T>(rows[r] + cols[2 * k] + c * sizeof(T));
          samples[C + c] = loadSample<T>(rows[r] + cols[2 * k + 1] + c * sizeof(T));
        }
        addTapPair<T, C, FloatOut>(samples, wr, columns[k]);
      }
    }
  }
  Vec8 across = {};
#pragma GCC unroll 16
  for (int k = 0; k < kPairs; ++k) {
    Vec8 weights;
    std::memcpy(&weights, w + 8 * k, sizeof weights);
    across += columns[k] * weights;
  }
  const Vec4 acc = __builtin_shufflevector(across, across, 0, 1, 2, 3) + __builtin_shufflevector(across, across, 4, 5, 6, 7);
  const float weightSum = acc[3];

  if constexpr (FloatOut) {
    float* o = static_cast<float*>(out);
    if (weightSum > 0.01f) {
      const Vec4 v = acc / weightSum;
      for (int c = 0; c < 3; ++c) o[c] = v[c];
      o[3] = 255.0f;
    } else {
      o[0] = o[1] = o[2] = o[3] = 0.0f;
    }
  } else {
    T* o = static_cast<T*>(out);
    if constexpr (C == 4) {
      Vec4 v = {0.0f, 0.0f, 0.0f, 0.0f};
      if (weightSum > 0.01f) {
        v = acc / weightSum;
        v[3] = kNativeMax<T>;
      }
      for (int c = 0; c < 4; ++c) o[c] = toNative<T>(v[c]);
    } else {
      for (int c = 0; c < 3; ++c) o[c] = toNative<T>(acc[c]);
      o[3] = static_cast<T>(kNativeMax<T>);
    }
  }
}

// The pixel a source position falls in: pixel centres lie on integers, so
// the integer part of the position + 0.5.
inline int nearestIndex(double v) { return static_cast<int>(v + 0.5); }
// The same kept on the view (a full turn's column past its last one is its first).
inline int nearestColumn(const View& view, double x) {
  const int col = nearestIndex(x);
  return view.wrap && col >= view.width ? col - view.width : std::max(0, std::min(view.width - 1, col));
}
inline int nearestRow(const View& view, double y) { return std::max(0, std::min(view.height - 1, nearestIndex(y))); }

// The one tap of nearest neighbour counts as the kernels' taps do: only when
// it is fully opaque; else the pixel is transparent (all four samples 0).
template <typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE void sampleNearestAt(const View& view, double x, double y, void* out) {
  const int col = nearestColumn(view, x);
  const int row = nearestRow(view, y);
  const unsigned char* p = view.data + static_cast<std::size_t>(row) * view.rowBytes +
                           static_cast<std::size_t>(col) * sizeof(T) * C;
  bool counts = true;
  if constexpr (C == 4) counts = static_cast<float>(loadSample<T>(p + 3 * sizeof(T))) > kTapOpaqueAbove<T>;
  if constexpr (FloatOut) {
    float* o = static_cast<float*>(out);
    if (!counts) {
      o[0] = o[1] = o[2] = o[3] = 0.0f;
      return;
    }
    const Vec4 v = loadPixel<T, C, true>(p);
    for (int c = 0; c < 3; ++c) o[c] = v[c];
    o[3] = 255.0f;
  } else {
    T* o = static_cast<T*>(out);
    if (!counts) {
      o[0] = o[1] = o[2] = o[3] = T{};
      return;
    }
    for (int c = 0; c < 3; ++c) o[c] = loadSample<T>(p + c * sizeof(T));
    o[3] = static_cast<T>(kNativeMax<T>);
  }
}

// N = 1 stands for nearest neighbour.
template <int N, typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE void sample(const View& view, double x, double y, void* out) {
  if constexpr (N == 1) sampleNearestAt<T, C, FloatOut>(view, x, y, out);
  else sampleAt<N, T, C, FloatOut>(view, x, y, out);
}

// Alpha test of pixel (x, y).
template <typename T, int C, bool FloatOut>
inline bool opaqueAt(const View& view, int x, int y) {
  if constexpr (C != 4) {
    return true;
  } else {
    const T a = loadSample<T>(view.data + static_cast<std::size_t>(y) * view.rowBytes +
                              (static_cast<std::size_t>(x) * 4 + 3) * sizeof(T));
    if constexpr (FloatOut || std::is_same_v<T, float>) return unitValue(a) > 250.0f;
    else if constexpr (sizeof(T) == 1) return a > 250;
    else return a > 60000;
  }
}

// Alpha test under a source position: of the pixel it falls in, the one
// nearest neighbour reads, so that a photograph drawn onto its own geometry
// keeps its transparent pixels where they are. The position lies in the
// image's drawn area (from the outer edge of its first pixel to that of its
// last; a full turn's taken round the turn), so only a full turn's column
// can fall past the last one.
template <typename T, int C, bool FloatOut>
CORV_SAMPLING_INLINE bool opaqueUnder(const View& view, double x, double y) {
  if constexpr (C != 4) {
    return true;
  } else {
    int col = nearestIndex(x);
    if (view.wrap && col >= view.width) col -= view.width;
    return opaqueAt<T, C, FloatOut>(view, col, nearestIndex(y));
  }
}

// Calls Op<N, T, C, FloatOut>::run(args...) for the runtime tap count (1 =
// nearest), bytes per sample (1, 2, 4), channels (3, 4) and flavour; float
// images always take the float flavour. False when no variant fits.
template <template <int, typename, int, bool> class Op, int N, typename T, int C, typename... Args>
inline bool dispatchFlavour(bool floatOut, Args&&... args) {
  if constexpr (std::is_same_v<T, float>) {
    Op<N, T, C, true>::run(args...);
  } else {
    if (floatOut) Op<N, T, C, true>::run(args...);
    else Op<N, T, C, false>::run(args...);
  }
  return true;
}

template <template <int, typename, int, bool> class Op, int N, typename... Args>
inline bool dispatchFormat(int bytesPerSample, int channels, bool floatOut, Args&&... args) {
  if (channels != 3 && channels != 4) return false;
  switch (bytesPerSample) {
    case 1:
      return channels == 4 ? dispatchFlavour<Op, N, std::uint8_t, 4>(floatOut, args...)
                           : dispatchFlavour<Op, N, std::uint8_t, 3>(floatOut, args...);
    case 2:
      return channels == 4 ? dispatchFlavour<Op, N, std::uint16_t, 4>(floatOut, args...)
                           : dispatchFlavour<Op, N, std::uint16_t, 3>(floatOut, args...);
    case 4:
      return channels == 4 ? dispatchFlavour<Op, N, float, 4>(floatOut, args...)
                           : dispatchFlavour<Op, N, float, 3>(floatOut, args...);
    default:
      return false;
  }
}

template <template <int, typename, int, bool> class Op, typename... Args>
inline bool dispatchSampler(int taps, int bytesPerSample, int channels, bool floatOut, Args&&... args) {
  switch (taps) {
    case 1: return dispatchFormat<Op, 1>(bytesPerSample, channels, floatOut, args...);
    case 2: return dispatchFormat<Op, 2>(bytesPerSample, channels, floatOut, args...);
    case 4: return dispatchFormat<Op, 4>(bytesPerSample, channels, floatOut, args...);
    case 6: return dispatchFormat<Op, 6>(bytesPerSample, channels, floatOut, args...);
    case 8: return dispatchFormat<Op, 8>(bytesPerSample, channels, floatOut, args...);
    case 16: return dispatchFormat<Op, 16>(bytesPerSample, channels, floatOut, args...);
    case 32: return dispatchFormat<Op, 32>(bytesPerSample, channels, floatOut, args...);
    default: return false;
  }
}

}  // namespace corv::engine::sampling
