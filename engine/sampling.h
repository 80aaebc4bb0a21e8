// The sampler core, inlined into the remapper's row loops and the halving
// loop: one template per tap count, source sample type and channel count, so
// no pixel costs a call through a pointer.
//
// Two arithmetic flavours exist:
// - integer (FloatOut false): samples keep their 8- or 16-bit scale; a
//   4-channel tap counts only when it is opaque by the same threshold as the
//   pixel test (alpha above 250, or 60000 in 16 bits); the result gets + 0.01,
//   is clamped and truncated back to the sample type;
// - float (FloatOut true): every tap is taken as the 32-bit float RGBA pixel
//   (0-255 scale) that the float path converts the image into (8-bit values
//   as they are, 16-bit divided by 257, 3-channel images opaque), a tap
//   counts when its alpha exceeds 250.0, and the float RGBA result is the
//   weighted mean of the counted taps. Converting tap by tap gives the same
//   numbers as converting the whole image first, without its 16 bytes per pixel.
// Either way a pixel made from counted taps is fully opaque: an image whose
// alpha is 252 everywhere is as opaque as one with 255.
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
};

namespace detail {
extern const float* gWeights;  // the table built by buildWeightTables
extern const float* gUnit16;   // 16-bit sample -> float on the 0-255 scale
}  // namespace detail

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

// Alpha above this counts as opaque (native scale; float samples on 0-255).
template <typename T>
inline constexpr float kOpaqueAbove = sizeof(T) == 2 ? 60000.0f : 250.0f;

template <typename T>
inline T toNative(float value) {
  float v = value + 0.01f;
  v = std::min(std::max(v, 0.0f), kNativeMax<T>);
  return static_cast<T>(v);
}

// Writes one RGBA pixel: T[4] (integer) or float[4] (float).
template <int N, typename T, int C, bool FloatOut>
inline void sampleAt(const View& view, double x, double y, void* out) {
  constexpr std::size_t pixelBytes = sizeof(T) * C;
  const double xf = std::floor(x), yf = std::floor(y);
  int sx = static_cast<int>((x - xf) * kSubPositions);
  int sy = static_cast<int>((y - yf) * kSubPositions);
  sx = std::min(sx, kSubPositions - 1);
  sy = std::min(sy, kSubPositions - 1);
  const float* w = detail::gWeights + static_cast<std::size_t>(kSubPositions * sx + sy) * (N * N);
  const int ix = static_cast<int>(xf) - N / 2 + 1;
  const int iy = static_cast<int>(yf) - N / 2 + 1;
  std::size_t cols[N];
  const unsigned char* rows[N];
  if (ix >= 0 && ix + N <= view.width) {
    for (int k = 0; k < N; ++k) cols[k] = static_cast<std::size_t>(ix + k) * pixelBytes;
  } else {
    for (int k = 0; k < N; ++k) {
      int c = ix + k;
      if (c < 0) c = -c;
      if (c >= view.width) c = view.width - 1;
      cols[k] = static_cast<std::size_t>(c) * pixelBytes;
    }
  }
  if (iy >= 0 && iy + N <= view.height) {
    for (int k = 0; k < N; ++k) rows[k] = view.data + static_cast<std::size_t>(iy + k) * view.rowBytes;
  } else {
    for (int k = 0; k < N; ++k) {
      int r = iy + k;
      if (r < 0) r = -r;
      if (r >= view.height) r = view.height - 1;
      rows[k] = view.data + static_cast<std::size_t>(r) * view.rowBytes;
    }
  }

  Vec4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
  float weightSum = 0.0f;
  for (int r = 0; r < N; ++r) {
    const unsigned char* row = rows[r];
    const float* wr = w + r * N;
    for (int c = 0; c < N; ++c) {
      const Vec4 p = loadPixel<T, C, FloatOut>(row + cols[c]);
      if constexpr (FloatOut) {
        const float m = p[3] > 250.0f ? wr[c] : 0.0f;
        acc += p * m;
        weightSum += m;
      } else if constexpr (C == 4) {
        const float m = p[3] > kOpaqueAbove<T> ? wr[c] : 0.0f;
        acc += p * m;
        weightSum += m;
      } else {
        acc += p * wr[c];
      }
    }
  }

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

template <typename T, int C, bool FloatOut>
inline void sampleNearestAt(const View& view, double x, double y, void* out) {
  const int col = std::max(0, std::min(view.width - 1, static_cast<int>(x + 0.5)));
  const int row = std::max(0, std::min(view.height - 1, static_cast<int>(y + 0.5)));
  const unsigned char* p = view.data + static_cast<std::size_t>(row) * view.rowBytes +
                           static_cast<std::size_t>(col) * sizeof(T) * C;
  if constexpr (FloatOut) {
    const Vec4 v = loadPixel<T, C, true>(p);
    float* o = static_cast<float*>(out);
    for (int c = 0; c < 4; ++c) o[c] = v[c];
  } else {
    T* o = static_cast<T*>(out);
    for (int c = 0; c < C; ++c) o[c] = loadSample<T>(p + c * sizeof(T));
    if constexpr (C < 4) o[3] = static_cast<T>(kNativeMax<T>);
  }
}

// N = 1 stands for nearest neighbour.
template <int N, typename T, int C, bool FloatOut>
inline void sample(const View& view, double x, double y, void* out) {
  if constexpr (N == 1) sampleNearestAt<T, C, FloatOut>(view, x, y, out);
  else sampleAt<N, T, C, FloatOut>(view, x, y, out);
}

// Alpha test of the pixel under a source position.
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
