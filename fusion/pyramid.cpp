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

using Taps = ExpandTaps;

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

// The first pass of both filters: per column of `width` pixels, the opaque
// pixels of `count` rows times their weights, summed per colour, and the sum
// of the weights used. With `cover` the reduce also sums the rows' alpha
// values times their weights per column (the coverage of the next level).
template <bool withCover>
void sumColumns(const std::int16_t* const* rows, const int* weights, int count, int width, std::int32_t* sums,
                std::int32_t* cover = nullptr) {
  for (int c = 0; c < width; ++c, sums += 4) {
    int s0 = 0, s1 = 0, s2 = 0, ws = 0, cv = 0;
    for (int r = 0; r < count; ++r) {
      const std::int16_t* p = rows[r] + 4 * c;
      const int k = p[3] != 0 ? weights[r] : 0;
      s0 += k * p[0];
      s1 += k * p[1];
      s2 += k * p[2];
      ws += k;
      if constexpr (withCover) cv += weights[r] * p[3];
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
    sums[3] = ws;
    if constexpr (withCover) cover[c] = cv;
  }
}

// Expands target rows [first, end). The kernel is the outer product of its
// row and column weights, so each row is summed in two passes: the opaque
// half pixels of the two or three half rows into sums per half column (with
// their weights), then those sums across two or three half columns. The
// integer sums are those of the plain 5 x 5 filter, term for term.
void expandRows(const LevelImage& half, const std::vector<Taps>& columns, LevelImage& target, int mode, int first,
                int end, std::int16_t* expanded, std::int32_t* columnSums) {
  const int w = target.width, h = target.height, hw = half.width;
  // Target columns whose taps all lie inside the row without wrapping.
  const int innerFirst = std::min(2, w), innerEnd = std::max(innerFirst, w - 2);
  for (int i = first; i < end; ++i) {
    const Taps rows = rowTaps(i, h);
    const std::int16_t* halfRows[3];
    for (int a = 0; a < rows.count; ++a) halfRows[a] = half.pixel(0, rows.index[a]);
    sumColumns<false>(halfRows, rows.weight, rows.count, hw, columnSums);
    auto generic = [&](int j) {
      const Taps& cols = columns[static_cast<std::size_t>(j)];
      int s0 = 0, s1 = 0, s2 = 0, ws = 0;
      for (int b = 0; b < cols.count; ++b) {
        const std::int32_t* q = columnSums + 4 * cols.index[b];
        const int k = cols.weight[b];
        s0 += k * q[0];
        s1 += k * q[1];
        s2 += k * q[2];
        ws += k * q[3];
      }
      divideSums<100>(expanded + 4 * j, s0, s1, s2, ws);
    };
    for (int j = 0; j < innerFirst; ++j) generic(j);
    for (int j = innerFirst; j < innerEnd; ++j) {
      const std::int32_t* q = columnSums + 4 * ((j - 1) / 2);
      int s0, s1, s2, ws;
      if (j & 1) {  // half columns (j - 1) / 2 and (j + 1) / 2, weights 5 and 5
        s0 = 5 * (q[0] + q[4]);
        s1 = 5 * (q[1] + q[5]);
        s2 = 5 * (q[2] + q[6]);
        ws = 5 * (q[3] + q[7]);
      } else {  // half columns j / 2 - 1, j / 2 and j / 2 + 1, weights 1, 8 and 1
        s0 = q[0] + 8 * q[4] + q[8];
        s1 = q[1] + 8 * q[5] + q[9];
        s2 = q[2] + 8 * q[6] + q[10];
        ws = q[3] + 8 * q[7] + q[11];
      }
      divideSums<100>(expanded + 4 * j, s0, s1, s2, ws);
    }
    for (int j = innerEnd; j < w; ++j) generic(j);
    std::int16_t* t = target.pixel(0, i);
    switch (mode) {
      case kCombineAdd:
        for (int j = 0; j < w; ++j) {
          std::int16_t* p = t + 4 * j;
          const std::int16_t* e = expanded + 4 * j;
          p[0] = clampSigned(p[0] + e[0]);
          p[1] = clampSigned(p[1] + e[1]);
          p[2] = clampSigned(p[2] + e[2]);
          p[3] = (p[3] != 0 && e[3] != 0) ? kOpaque : 0;
        }
        break;
      case kCombineSubtract:
        // The Laplacian keeps the level's alpha: the image's coverage.
        for (int j = 0; j < w; ++j) {
          std::int16_t* p = t + 4 * j;
          const std::int16_t* e = expanded + 4 * j;
          p[0] = clampSigned(p[0] - e[0]);
          p[1] = clampSigned(p[1] - e[1]);
          p[2] = clampSigned(p[2] - e[2]);
          if (e[3] == 0) p[3] = 0;
        }
        break;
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

// The alpha of a reduced pixel that has a value: the share of its footprint
// the image covers (the level's alpha values times the kernel weights, over
// the weights of the footprint that lie inside the level), kOpaque when it
// covers all of it, never below 1.
inline std::int16_t coverage(int coverSum, int insideWeights) {
  if (coverSum == kOpaque * insideWeights) return kOpaque;
  const int share = insideWeights > 0 ? coverSum / insideWeights : 0;
  return static_cast<std::int16_t>(share < 1 ? 1 : share);
}

// Reduces destination rows [first, end). The kernel is the outer product of
// (1, 5, 8, 5, 1) with itself, so each destination row is summed in two
// passes: the opaque pixels of its five source rows into sums per source
// column (with their weights), then five of those sums per destination pixel.
// The integer sums are those of the plain 5 x 5 filter, term for term, so the
// result is the same whatever the split into bands.
//
// The colours are the mean of the pixels that have a value; the alpha is the
// image's coverage of the place, reduced like a mask (a transparent pixel
// counts as 0): so a place the image covers only in part weighs by that part
// when the levels are combined, and a small gap leaves its surroundings as
// they were.
void reduceRows(const LevelImage& src, const LevelImage& dst, bool wrap, int first, int end) {
  const int w = src.width, h = src.height, dw = dst.width;
  std::vector<std::int32_t> acc(static_cast<std::size_t>(w) * 4), cover(static_cast<std::size_t>(w));
  // Columns whose five source columns all lie inside the row need no checks.
  const int fastFirst = 1, fastEnd = std::max(1, std::min(dw, (w - 3) / 2 + 1));
  for (int i = first; i < end; ++i) {
    const std::int16_t* rows[5];
    int weights[5];
    int count = 0, rowWeights = 0;
    for (int r = 0; r < 5; ++r) {
      const int sr = 2 * i - 2 + r;
      if (sr < 0 || sr >= h) continue;
      rows[count] = src.pixel(0, sr);
      rowWeights += kKernel[r];
      weights[count++] = kKernel[r];
    }
    sumColumns<true>(rows, weights, count, w, acc.data(), cover.data());
    std::int16_t* out = dst.pixel(0, i);
    auto generic = [&](int j) {
      int a0 = 0, a1 = 0, a2 = 0, a3 = 0, cv = 0, inside = 0;
      for (int c = 0; c < 5; ++c) {
        int sc = 2 * j - 2 + c;
        if (sc < 0 || sc >= w) {
          if (!wrap) continue;
          sc = sc < 0 ? sc + w : sc - w;
          if (sc < 0 || sc >= w) continue;
        }
        const std::int32_t* q = acc.data() + 4 * sc;
        a0 += kKernel[c] * q[0];
        a1 += kKernel[c] * q[1];
        a2 += kKernel[c] * q[2];
        a3 += kKernel[c] * q[3];
        cv += kKernel[c] * cover[static_cast<std::size_t>(sc)];
        inside += kKernel[c];
      }
      divideSums<400>(out + 4 * j, a0, a1, a2, a3);
      if (a3 > 0) out[4 * j + 3] = coverage(cv, rowWeights * inside);
    };
    for (int j = 0; j < std::min(fastFirst, dw); ++j) generic(j);
    for (int j = fastFirst; j < fastEnd; ++j) {
      const std::int32_t* q = acc.data() + 4 * (2 * j - 2);
      const std::int32_t* v = cover.data() + (2 * j - 2);
      const int a0 = q[0] + 5 * q[4] + 8 * q[8] + 5 * q[12] + q[16];
      const int a1 = q[1] + 5 * q[5] + 8 * q[9] + 5 * q[13] + q[17];
      const int a2 = q[2] + 5 * q[6] + 8 * q[10] + 5 * q[14] + q[18];
      const int a3 = q[3] + 5 * q[7] + 8 * q[11] + 5 * q[15] + q[19];
      divideSums<400>(out + 4 * j, a0, a1, a2, a3);
      if (a3 > 0) out[4 * j + 3] = coverage(v[0] + 5 * v[1] + 8 * v[2] + 5 * v[3] + v[4], rowWeights * 20);
    }
    for (int j = std::max(fastEnd, fastFirst); j < dw; ++j) generic(j);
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

RowExpander::RowExpander(const LevelImage& half, int targetWidth, int targetHeight, bool wrap)
    : half_(half), width_(targetWidth), height_(targetHeight), columns_(static_cast<std::size_t>(targetWidth)) {
  for (int j = 0; j < targetWidth; ++j) columns_[static_cast<std::size_t>(j)] = columnTaps(j, targetWidth, half.width, wrap);
}

std::size_t RowExpander::scratchBytes() const {
  return static_cast<std::size_t>(width_) * 8 + static_cast<std::size_t>(half_.width) * 16 + 16;
}

void RowExpander::combineRows(LevelImage& target, int mode, int first, int end, void* scratch) const {
  auto* expanded = static_cast<std::int16_t*>(scratch);
  auto* sums = reinterpret_cast<std::int32_t*>(static_cast<std::uint8_t*>(scratch) + static_cast<std::size_t>(width_) * 8);
  expandRows(half_, columns_, target, mode, first, end, expanded, sums);
}

void expandCombine(const LevelImage& half, LevelImage& target, int mode, bool wrap, int threads) {
  if (mode != kCombineAdd && mode != kCombineSubtract && mode != kCombineCopy)
    fatalError("unknown combine mode specified");
  if (threads > 8) threads = 8;
  int starts[9];
  const int workers = workerBands(target.height, threads, starts);
  const RowExpander expander(half, target.width, target.height, wrap);
  // Each worker's own expanded row and sums.
  const std::size_t bytes = expander.scratchBytes();
  if (workers == 1) {
    void* buffer = allocAligned(bytes);
    expander.combineRows(target, mode, 0, target.height, buffer);
    freeAligned(buffer);
    return;
  }
  std::vector<void*> buffers(static_cast<std::size_t>(workers));
  for (auto& b : buffers) b = allocAligned(bytes);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers));
  int createError = 0;
  WorkerFailure failure;
  for (int k = 0; k < workers; ++k) {
    try {
      pool.emplace_back([&, k] {
        failure.run([&] {
          expander.combineRows(target, mode, starts[k], starts[k + 1], buffers[static_cast<std::size_t>(k)]);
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
