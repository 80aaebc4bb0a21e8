#include "fusion/pyramid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "fusion/parallel.h"
#include "shared/memory.h"

namespace corv::fusion {
namespace {

constexpr int kKernel[5] = {1, 5, 8, 5, 1};

inline std::int16_t clampSigned(int v) {
  return static_cast<std::int16_t>(v < -32767 ? -32767 : (v > 32767 ? 32767 : v));
}

// The half rows (or columns) that feed target index t, with their kernel weights.
struct Taps {
  int index[3];
  int weight[3];
  int count;
};

inline Taps rowTaps(int i, int h) {
  Taps t{{0, 0, 0}, {0, 0, 0}, 0};
  for (int r = 0; r < 5; ++r) {
    const int ti = i - 2 + r;
    if ((ti & 1) || ti < 0 || ti >= h) continue;
    t.index[t.count] = ti / 2;
    t.weight[t.count++] = kKernel[r];
  }
  return t;
}

inline Taps columnTaps(int j, int w, int hw, bool wrap) {
  Taps t{{0, 0, 0}, {0, 0, 0}, 0};
  for (int c = 0; c < 5; ++c) {
    const int k = j - 2 + c;
    if (k & 1) continue;
    int col;
    if (k < 0) {
      if (!wrap) continue;
      col = k / 2 + hw;
    } else if (k >= w) {
      if (!wrap) continue;
      col = k / 2 - hw;
    } else {
      col = k / 2;
    }
    if (col < 0 || col >= hw) continue;
    t.index[t.count] = col;
    t.weight[t.count++] = kKernel[c];
  }
  return t;
}

// Divides a weighted sum by the sum of the weights used. Inside an opaque area
// the sum of the weights is always `full`, which the compiler divides by with a
// multiplication; the quotient is the same.
template <int full>
inline void divideSums(std::int16_t* out, int s0, int s1, int s2, int ws) {
  if (ws == full) {
    out[0] = static_cast<std::int16_t>(s0 / full);
    out[1] = static_cast<std::int16_t>(s1 / full);
    out[2] = static_cast<std::int16_t>(s2 / full);
    out[3] = kOpaque;
  } else if (ws > 0) {
    out[0] = static_cast<std::int16_t>(s0 / ws);
    out[1] = static_cast<std::int16_t>(s1 / ws);
    out[2] = static_cast<std::int16_t>(s2 / ws);
    out[3] = kOpaque;
  } else {
    out[0] = out[1] = out[2] = out[3] = 0;
  }
}

void expandRows(const LevelImage& half, LevelImage& target, int mode, bool wrap, int first, int end,
                std::int16_t* expanded) {
  const int w = target.width, h = target.height, hw = half.width;
  std::vector<Taps> columns(static_cast<std::size_t>(w));
  for (int j = 0; j < w; ++j) columns[static_cast<std::size_t>(j)] = columnTaps(j, w, hw, wrap);
  for (int i = first; i < end; ++i) {
    const Taps rows = rowTaps(i, h);
    for (int j = 0; j < w; ++j) {
      const Taps& cols = columns[static_cast<std::size_t>(j)];
      int s0 = 0, s1 = 0, s2 = 0, ws = 0;
      for (int a = 0; a < rows.count; ++a) {
        const std::int16_t* hrow = half.pixel(0, rows.index[a]);
        for (int b = 0; b < cols.count; ++b) {
          const std::int16_t* p = hrow + 4 * cols.index[b];
          if (p[3] == 0) continue;
          const int k = rows.weight[a] * cols.weight[b];
          s0 += k * p[0];
          s1 += k * p[1];
          s2 += k * p[2];
          ws += k;
        }
      }
      divideSums<100>(expanded + 4 * j, s0, s1, s2, ws);
    }
    std::int16_t* t = target.pixel(0, i);
    switch (mode) {
      case kCombineAdd:
      case kCombineSubtract: {
        const int sign = mode == kCombineAdd ? 1 : -1;
        for (int j = 0; j < w; ++j) {
          std::int16_t* p = t + 4 * j;
          const std::int16_t* e = expanded + 4 * j;
          p[0] = clampSigned(p[0] + sign * e[0]);
          p[1] = clampSigned(p[1] + sign * e[1]);
          p[2] = clampSigned(p[2] + sign * e[2]);
          p[3] = (p[3] != 0 && e[3] != 0) ? kOpaque : 0;
        }
        break;
      }
      default:
        std::memcpy(t, expanded, static_cast<std::size_t>(w) * 8);
        break;
    }
  }
}

}  // namespace

int levelSide(int side, int level) {
  for (int i = 0; i < level; ++i) side = (side + 1) / 2;
  return side;
}

void checkConvertible(int b) {
  if (b == 1 || b == 2 || b == 3 || b == 4 || b == 6 || b == 8) return;
  std::printf("Unsupported bit depth conversion request: in=%d, out=%d\n", b, 8);
  fatalError("Unsupported image type\n");
}

void toWorkingPixels(const std::uint8_t* in, int b, std::int16_t* out, int count) {
  checkConvertible(b);
  const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
  for (int i = 0; i < count; ++i, out += 4) {
    switch (b) {
      case 1: out[0] = out[1] = out[2] = static_cast<std::int16_t>(in[i] * 64); out[3] = kOpaque; break;
      case 2: {
        std::uint16_t v16;
        std::memcpy(&v16, in + 2 * i, 2);
        out[0] = out[1] = out[2] = static_cast<std::int16_t>(v16 / 4);
        out[3] = kOpaque;
        break;
      }
      case 3:
        out[0] = static_cast<std::int16_t>(in[3 * i] * 64);
        out[1] = static_cast<std::int16_t>(in[3 * i + 1] * 64);
        out[2] = static_cast<std::int16_t>(in[3 * i + 2] * 64);
        out[3] = kOpaque;
        break;
      case 4:
        out[0] = static_cast<std::int16_t>(in[4 * i] * 64);
        out[1] = static_cast<std::int16_t>(in[4 * i + 1] * 64);
        out[2] = static_cast<std::int16_t>(in[4 * i + 2] * 64);
        out[3] = in[4 * i + 3] != 0 ? kOpaque : 0;
        break;
      case 6: {
        std::uint16_t v[3];
        std::memcpy(v, in16 + 3 * static_cast<std::size_t>(i), 6);
        out[0] = static_cast<std::int16_t>(v[0] / 4);
        out[1] = static_cast<std::int16_t>(v[1] / 4);
        out[2] = static_cast<std::int16_t>(v[2] / 4);
        out[3] = kOpaque;
        break;
      }
      default: {
        std::uint16_t v[4];
        std::memcpy(v, in16 + 4 * static_cast<std::size_t>(i), 8);
        out[0] = static_cast<std::int16_t>(v[0] / 4);
        out[1] = static_cast<std::int16_t>(v[1] / 4);
        out[2] = static_cast<std::int16_t>(v[2] / 4);
        out[3] = static_cast<std::int16_t>(v[3]);  // the input alpha unchanged
        break;
      }
    }
  }
}

void rgbToYcc(std::int16_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const float r = p[0], g = p[1], b = p[2];
    const int y = static_cast<int>(0.299f * r + 0.587f * g + 0.114f * b);
    const int cb = static_cast<int>((b - static_cast<float>(y)) * 0.5f / 0.886f) + 8192;
    const int cr = static_cast<int>((r - static_cast<float>(y)) * 0.5f / 0.701f) + 8192;
    p[0] = static_cast<std::int16_t>(cr);
    p[1] = static_cast<std::int16_t>(y);
    p[2] = static_cast<std::int16_t>(cb);
  }
}

void yccToRgb(std::int16_t* p, std::size_t count) {
  auto clamp = [](int v) { return static_cast<std::int16_t>(v < 0 ? 0 : (v > kMaxColour ? kMaxColour : v)); };
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const int y = p[1];
    const float cr = static_cast<float>(p[0] - 8192), cb = static_cast<float>(p[2] - 8192);
    const int r = y + static_cast<int>(1.402f * cr);
    const int g = y - static_cast<int>(0.71413624f * cr + 0.34413627f * cb);
    const int b = y + static_cast<int>(1.772f * cb);
    p[0] = clamp(r);
    p[1] = clamp(g);
    p[2] = clamp(b);
  }
}

namespace {

// Reduces destination rows [first, end). Each destination row gathers the five
// source rows one after the other into integer sums, so the result is the
// plain weighted sum whatever the split into bands.
void reduceRows(const LevelImage& src, const LevelImage& dst, bool wrap, int first, int end) {
  const int w = src.width, h = src.height, dw = dst.width;
  std::vector<int> acc(static_cast<std::size_t>(dw) * 4);
  // Columns whose five source columns all lie inside the row need no checks.
  const int fastFirst = 1, fastEnd = std::max(1, std::min(dw, (w - 3) / 2 + 1));
  for (int i = first; i < end; ++i) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int r = 0; r < 5; ++r) {
      const int sr = 2 * i - 2 + r;
      if (sr < 0 || sr >= h) continue;
      const int kr = kKernel[r];
      const std::int16_t* row = src.pixel(0, sr);
      auto generic = [&](int j) {
        int* a = acc.data() + 4 * j;
        for (int c = 0; c < 5; ++c) {
          int sc = 2 * j - 2 + c;
          if (sc < 0 || sc >= w) {
            if (!wrap) continue;
            sc = sc < 0 ? sc + w : sc - w;
            if (sc < 0 || sc >= w) continue;
          }
          const std::int16_t* p = row + 4 * sc;
          if (p[3] == 0) continue;
          const int k = kr * kKernel[c];
          a[0] += k * p[0];
          a[1] += k * p[1];
          a[2] += k * p[2];
          a[3] += k;
        }
      };
      for (int j = 0; j < std::min(fastFirst, dw); ++j) generic(j);
      for (int j = fastFirst; j < fastEnd; ++j) {
        const std::int16_t* p = row + 4 * (2 * j - 2);
        int a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        for (int c = 0; c < 5; ++c, p += 4) {
          const int k = p[3] != 0 ? kr * kKernel[c] : 0;
          a0 += k * p[0];
          a1 += k * p[1];
          a2 += k * p[2];
          a3 += k;
        }
        int* a = acc.data() + 4 * j;
        a[0] += a0;
        a[1] += a1;
        a[2] += a2;
        a[3] += a3;
      }
      for (int j = std::max(fastEnd, fastFirst); j < dw; ++j) generic(j);
    }
    std::int16_t* out = dst.pixel(0, i);
    const int* a = acc.data();
    for (int j = 0; j < dw; ++j, out += 4, a += 4) divideSums<400>(out, a[0], a[1], a[2], a[3]);
  }
}

}  // namespace

void reduce(const LevelImage& src, LevelImage& dst, bool wrap, int threads) {
  dst.width = (src.width + 1) / 2;
  dst.height = (src.height + 1) / 2;
  constexpr int kRowsPerTask = 16;
  const int tasks = (dst.height + kRowsPerTask - 1) / kRowsPerTask;
  parallelFor(tasks, threads, [&](int k, int) {
    const int first = k * kRowsPerTask;
    reduceRows(src, dst, wrap, first, std::min(dst.height, first + kRowsPerTask));
  });
}

int workerBands(int rows, int threads, int* starts) {
  if (threads < 1) threads = 1;
  if (4 * threads >= rows) {
    starts[0] = 0;
    starts[1] = rows;
    return 1;
  }
  const int per = rows / threads;
  for (int k = 0; k < threads; ++k) starts[k] = k * per;
  starts[threads] = rows;
  return threads;
}

void expandCombine(const LevelImage& half, LevelImage& target, int mode, bool wrap, int threads) {
  if (mode != kCombineAdd && mode != kCombineSubtract && mode != kCombineCopy)
    fatalError("unknown combine mode specified");
  if (threads > 8) threads = 8;
  int starts[9];
  const int workers = workerBands(target.height, threads, starts);
  const std::size_t rowBytes = static_cast<std::size_t>(target.width) * 8 + 16;
  if (workers == 1) {
    auto* buffer = static_cast<std::int16_t*>(allocAligned(rowBytes));
    expandRows(half, target, mode, wrap, 0, target.height, buffer);
    freeAligned(buffer);
    return;
  }
  std::vector<std::int16_t*> buffers(static_cast<std::size_t>(workers));
  for (auto& b : buffers) b = static_cast<std::int16_t*>(allocAligned(rowBytes));
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers));
  int createError = 0;
  WorkerFailure failure;
  for (int k = 0; k < workers; ++k) {
    try {
      pool.emplace_back([&, k] {
        failure.run([&] {
          expandRows(half, target, mode, wrap, starts[k], starts[k + 1], buffers[static_cast<std::size_t>(k)]);
        });
      });
    } catch (const std::system_error& e) {
      createError = e.code().value();
      break;
    }
  }
  for (auto& t : pool) t.join();
  for (auto* b : buffers) freeAligned(b);
  failure.rethrow();
  if (createError != 0) {
    std::printf("Could not create thread...error: %d\n", createError);
    fail(-1);
  }
}

}  // namespace corv::fusion
