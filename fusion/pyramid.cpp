#include "fusion/pyramid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

// The filters use SSE2 where the compiler has it (every x86-64), the plain
// loops elsewhere; both give the same integers.
#if defined(__SSE2__) && !defined(CORV_FUSION_PLAIN)
#define CORV_FUSION_SSE2 1
#include <emmintrin.h>
#endif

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
// of the weights used (four values a column). With `cover` the reduce also
// sums the rows' alpha values times their weights per column (the coverage
// of the next level), as the eighth of eight values a column.
template <bool withCover>
void sumColumns(const std::int16_t* const* rows, const int* weights, int count, int width, std::int32_t* sums) {
  constexpr int stride = withCover ? 8 : 4;
  for (int c = 0; c < width; ++c, sums += stride) {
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
    if constexpr (withCover) sums[7] = cv;
  }
}

#if CORV_FUSION_SSE2
// The expand filter four values at a time (a pixel's three colours and the
// sum of the weights used), two pixels to a register. The quotients are those
// of the integer division: every sum is below 2^22 and the weights used at
// most 100, so a quotient in single precision lies within 0.002 of the true
// one, and one that is not whole lies at least 0.01 from the next whole
// number; truncating it gives the integer quotient.
namespace sse {

// The pixel's colours and a 1 in place of its alpha, or nothing for a pixel
// without a value (two pixels).
inline __m128i valueAndOne(__m128i v) {
  const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i one = _mm_set_epi16(1, 0, 0, 0, 1, 0, 0, 0);
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
  const __m128i none = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
  return _mm_andnot_si128(none, _mm_or_si128(_mm_and_si128(v, colours), one));
}

inline __m128i weightPair(int a, int b) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(b) << 16) | static_cast<unsigned>(a)));
}

// sumColumns<false> for the two or three half rows of an expanded row.
void sumColumns(const std::int16_t* const* rows, const int* weights, int count, int width, std::int32_t* sums) {
  const __m128i w01 = weightPair(weights[0], count > 1 ? weights[1] : 0);
  const __m128i w2 = weightPair(count > 2 ? weights[2] : 0, 0);
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](int r, int c, bool pair) {
    if (r >= count) return zero;
    const std::int16_t* p = rows[r] + 4 * c;
    return valueAndOne(pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  };
  int c = 0;
  for (; c < width; c += 2) {
    const bool pair = c + 1 < width;
    const __m128i a = load(0, c, pair), b = load(1, c, pair), d = load(2, c, pair);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01);
    if (count > 2) {
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(d, zero), w2));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(d, zero), w2));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * c), lo);
    if (pair) _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * c + 4), hi);
  }
}

// The expanded pixel of sums (three colours, the weights used): each colour
// divided by the weights, alpha opaque; all zero without any weight.
inline __m128i divide(__m128i sums) {
  const __m128i weights = _mm_shuffle_epi32(sums, 0xFF);
  const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(sums), _mm_cvtepi32_ps(weights));
  const __m128i colours = _mm_set_epi32(0, -1, -1, -1), opaque = _mm_set_epi32(kOpaque, 0, 0, 0);
  const __m128i pixel = _mm_or_si128(_mm_and_si128(_mm_cvttps_epi32(q), colours), opaque);
  return _mm_andnot_si128(_mm_cmpeq_epi32(weights, _mm_setzero_si128()), pixel);
}

// Target columns [first, end) (first even, every column's half columns
// inside the row) from the column sums.
void expandInner(const std::int32_t* sums, int first, int end, std::int16_t* expanded) {
  int j = first;
  for (; j + 1 < end; j += 2) {
    // Even column j: half columns j / 2 - 1, j / 2 and j / 2 + 1, weights 1,
    // 8 and 1; odd column j + 1: half columns j / 2 and j / 2 + 1, weights 5, 5.
    const __m128i* q = reinterpret_cast<const __m128i*>(sums + 4 * (j / 2 - 1));
    const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2);
    const __m128i even = _mm_add_epi32(_mm_add_epi32(a, c), _mm_slli_epi32(b, 3));
    const __m128i bc = _mm_add_epi32(b, c);
    const __m128i odd = _mm_add_epi32(_mm_slli_epi32(bc, 2), bc);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(expanded + 4 * j), _mm_packs_epi32(divide(even), divide(odd)));
  }
  if (j < end) {
    const __m128i* q = reinterpret_cast<const __m128i*>(sums + 4 * (j / 2 - 1));
    const __m128i even = _mm_add_epi32(_mm_add_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 2)),
                                       _mm_slli_epi32(_mm_loadu_si128(q + 1), 3));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(expanded + 4 * j), _mm_packs_epi32(divide(even), divide(even)));
  }
}

// Adds the expanded row to the target row (colours clamped to -32767 ..
// 32767, alpha opaque where both have one), or takes it away (the target
// keeps its alpha where the expanded pixel has a value), two pixels at a time,
// into out (which may be the target row), with 8192 added to the colours
// (16-bit wrap-around) when shifted; returns the number of pixels done.
int combine(const std::int16_t* target, std::int16_t* out, const std::int16_t* expanded, int width, bool add,
            bool shifted) {
  const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1), low = _mm_set1_epi16(-32767);
  const __m128i opaque = _mm_set_epi16(kOpaque, 0, 0, 0, kOpaque, 0, 0, 0), zero = _mm_setzero_si128();
  const __m128i shift = shifted ? _mm_set_epi16(0, 8192, 8192, 8192, 0, 8192, 8192, 8192) : zero;
  int j = 0;
  for (; j + 1 < width; j += 2) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + 4 * j));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(expanded + 4 * j));
    const __m128i eNone = _mm_cmpeq_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(e, 0xFF), 0xFF), zero);
    __m128i value, alpha;
    if (add) {
      value = _mm_max_epi16(_mm_adds_epi16(t, e), low);
      const __m128i tNone = _mm_cmpeq_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xFF), 0xFF), zero);
      alpha = _mm_andnot_si128(_mm_or_si128(tNone, eNone), opaque);
    } else {
      value = _mm_max_epi16(_mm_subs_epi16(t, e), low);
      alpha = _mm_andnot_si128(_mm_or_si128(eNone, colours), t);
    }
    value = _mm_add_epi16(_mm_and_si128(value, colours), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_or_si128(value, alpha));
  }
  return j;
}

// sumColumns<true> for the five (or fewer) source rows of a reduced row:
// eight values a column, the coverage as the eighth.
void sumColumnsWithCover(const std::int16_t* const* rows, const int* weights, int count, int width,
                         std::int32_t* sums) {
  const __m128i zero = _mm_setzero_si128(), coverLane = _mm_set_epi32(-1, 0, 0, 0);
  auto weight = [&](int r) { return r < count ? weights[r] : 0; };
  const __m128i w01 = weightPair(weight(0), weight(1)), w23 = weightPair(weight(2), weight(3)),
                w4 = weightPair(weight(4), 0);
  for (int c = 0; c < width; c += 2) {
    const bool pair = c + 1 < width;
    __m128i raw[5], value[5];
    for (int r = 0; r < 5; ++r) {
      if (r >= count) {
        raw[r] = value[r] = zero;
        continue;
      }
      const std::int16_t* p = rows[r] + 4 * c;
      raw[r] = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      value[r] = valueAndOne(raw[r]);
    }
    auto sum = [&](const __m128i* v, bool high) {
      auto unpack = [high](__m128i a, __m128i b) { return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
      return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(unpack(v[0], v[1]), w01), _mm_madd_epi16(unpack(v[2], v[3]), w23)),
                           _mm_madd_epi16(unpack(v[4], zero), w4));
    };
    __m128i* out = reinterpret_cast<__m128i*>(sums + 8 * c);
    _mm_storeu_si128(out, sum(value, false));
    _mm_storeu_si128(out + 1, _mm_and_si128(sum(raw, false), coverLane));
    if (pair) {
      _mm_storeu_si128(out + 2, sum(value, true));
      _mm_storeu_si128(out + 3, _mm_and_si128(sum(raw, true), coverLane));
    }
  }
}

// Reduced pixels [first, end) whose five source columns lie inside the row,
// from the column sums of sumColumnsWithCover: colours divided by the weights
// used, alpha the coverage divided by the footprint's weights inside the level
// (at least 1); all zero without any weight.
void reduceInner(const std::int32_t* sums, int first, int end, int insideWeights, std::int16_t* out) {
  const __m128i colours = _mm_set_epi32(0, -1, -1, -1), coverLane = _mm_set_epi32(-1, 0, 0, 0);
  const __m128i inside = _mm_set_epi32(insideWeights, 0, 0, 0), zero = _mm_setzero_si128();
  auto pixel = [&](int j) {
    const __m128i* q = reinterpret_cast<const __m128i*>(sums + 8 * (2 * j - 2));
    auto filter = [&](int at) {
      const __m128i a = _mm_loadu_si128(q + at), b = _mm_loadu_si128(q + 2 + at), c = _mm_loadu_si128(q + 4 + at),
                    d = _mm_loadu_si128(q + 6 + at), e = _mm_loadu_si128(q + 8 + at);
      const __m128i bd = _mm_add_epi32(b, d);
      return _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(a, e), _mm_add_epi32(_mm_slli_epi32(bd, 2), bd)),
                           _mm_slli_epi32(c, 3));
    };
    const __m128i sumsHere = filter(0), cover = filter(1);
    const __m128i weights = _mm_shuffle_epi32(sumsHere, 0xFF);
    const __m128i numerator = _mm_or_si128(_mm_and_si128(sumsHere, colours), _mm_and_si128(cover, coverLane));
    const __m128i denominator = _mm_or_si128(_mm_and_si128(weights, colours), inside);
    __m128i result = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(numerator), _mm_cvtepi32_ps(denominator)));
    // A share below 1 counts as 1.
    result = _mm_sub_epi32(result, _mm_and_si128(_mm_cmpeq_epi32(result, zero), coverLane));
    return _mm_andnot_si128(_mm_cmpeq_epi32(weights, zero), result);
  };
  int j = first;
  for (; j + 1 < end; j += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(pixel(j), pixel(j + 1)));
  if (j < end) {
    const __m128i last = pixel(j);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(last, last));
  }
}

}  // namespace sse
#endif

// Expands target rows [first, end). The kernel is the outer product of its
// row and column weights, so each row is summed in two passes: the opaque
// half pixels of the two or three half rows into sums per half column (with
// their weights), then those sums across two or three half columns. The
// integer sums are those of the plain 5 x 5 filter, term for term.
void expandRows(const LevelImage& half, const std::vector<Taps>& columns, const LevelImage& target, int mode,
                int first, int end, std::int16_t* expanded, std::int32_t* columnSums, std::int16_t* into = nullptr) {
  const int w = target.width, h = target.height, hw = half.width;
  // Target columns whose taps all lie inside the row without wrapping.
  const int innerFirst = std::min(2, w), innerEnd = std::max(innerFirst, w - 2);
  for (int i = first; i < end; ++i) {
    const Taps rows = rowTaps(i, h);
    const std::int16_t* halfRows[3];
    for (int a = 0; a < rows.count; ++a) halfRows[a] = half.pixel(0, rows.index[a]);
#if CORV_FUSION_SSE2
    sse::sumColumns(halfRows, rows.weight, rows.count, hw, columnSums);
#else
    sumColumns<false>(halfRows, rows.weight, rows.count, hw, columnSums);
#endif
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
#if CORV_FUSION_SSE2
    sse::expandInner(columnSums, innerFirst, innerEnd, expanded);
#else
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
#endif
    for (int j = innerEnd; j < w; ++j) generic(j);
    const std::int16_t* t = target.pixel(0, i);
    std::int16_t* o = into ? into + static_cast<std::size_t>(i - first) * w * 4 : target.pixel(0, i);
    // Level files hold the colours plus 8192.
    const std::uint16_t shift = into ? 8192 : 0;
    auto shifted = [shift](int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) + shift); };
    int done = 0;
#if CORV_FUSION_SSE2
    if (mode != kCombineCopy) done = sse::combine(t, o, expanded, w, mode == kCombineAdd, shift != 0);
#endif
    switch (mode) {
      case kCombineAdd:
        for (int j = done; j < w; ++j) {
          const std::int16_t* p = t + 4 * j;
          const std::int16_t* e = expanded + 4 * j;
          std::int16_t* r = o + 4 * j;
          r[3] = (p[3] != 0 && e[3] != 0) ? kOpaque : 0;
          r[0] = shifted(clampSigned(p[0] + e[0]));
          r[1] = shifted(clampSigned(p[1] + e[1]));
          r[2] = shifted(clampSigned(p[2] + e[2]));
        }
        break;
      case kCombineSubtract:
        // The Laplacian keeps the level's alpha: the image's coverage.
        for (int j = done; j < w; ++j) {
          const std::int16_t* p = t + 4 * j;
          const std::int16_t* e = expanded + 4 * j;
          std::int16_t* r = o + 4 * j;
          r[3] = e[3] == 0 ? 0 : p[3];
          r[0] = shifted(clampSigned(p[0] - e[0]));
          r[1] = shifted(clampSigned(p[1] - e[1]));
          r[2] = shifted(clampSigned(p[2] - e[2]));
        }
        break;
      default:
        for (int j = 0; j < w; ++j) {
          const std::int16_t* e = expanded + 4 * j;
          std::int16_t* r = o + 4 * j;
          r[0] = shifted(e[0]);
          r[1] = shifted(e[1]);
          r[2] = shifted(e[2]);
          r[3] = e[3];
        }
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
  auto sample16 = [in](std::size_t i) {
    std::uint16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    return v;
  };
  // One loop per layout, so each runs without a test per pixel.
  switch (b) {
    case 1:
      for (int i = 0; i < count; ++i, out += 4) {
        out[0] = out[1] = out[2] = static_cast<std::int16_t>(in[i] * 64);
        out[3] = kOpaque;
      }
      break;
    case 2:
      for (int i = 0; i < count; ++i, out += 4) {
        out[0] = out[1] = out[2] = static_cast<std::int16_t>(sample16(static_cast<std::size_t>(i)) / 4);
        out[3] = kOpaque;
      }
      break;
    case 3:
    case 4:
      for (int i = 0; i < count; ++i, out += 4, in += b) {
        out[0] = static_cast<std::int16_t>(in[0] * 64);
        out[1] = static_cast<std::int16_t>(in[1] * 64);
        out[2] = static_cast<std::int16_t>(in[2] * 64);
        out[3] = (b == 3 || in[3] != 0) ? kOpaque : 0;
      }
      break;
    case 6:
    default: {
      const std::size_t samples = static_cast<std::size_t>(b) / 2;
      for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i, out += 4) {
        out[0] = static_cast<std::int16_t>(sample16(samples * i) / 4);
        out[1] = static_cast<std::int16_t>(sample16(samples * i + 1) / 4);
        out[2] = static_cast<std::int16_t>(sample16(samples * i + 2) / 4);
        out[3] = (samples == 3 || sample16(samples * i + 3) != 0) ? kOpaque : 0;
      }
      break;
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
  // Per source column: three colour sums, the weights used, and the coverage (eighth).
  std::vector<std::int32_t> acc(static_cast<std::size_t>(w) * 8 + 8);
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
#if CORV_FUSION_SSE2
    sse::sumColumnsWithCover(rows, weights, count, w, acc.data());
#else
    sumColumns<true>(rows, weights, count, w, acc.data());
#endif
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
        const std::int32_t* q = acc.data() + 8 * sc;
        a0 += kKernel[c] * q[0];
        a1 += kKernel[c] * q[1];
        a2 += kKernel[c] * q[2];
        a3 += kKernel[c] * q[3];
        cv += kKernel[c] * q[7];
        inside += kKernel[c];
      }
      divideSums<400>(out + 4 * j, a0, a1, a2, a3);
      if (a3 > 0) out[4 * j + 3] = coverage(cv, rowWeights * inside);
    };
    for (int j = 0; j < std::min(fastFirst, dw); ++j) generic(j);
#if CORV_FUSION_SSE2
    sse::reduceInner(acc.data(), fastFirst, fastEnd, rowWeights * 20, out);
#else
    for (int j = fastFirst; j < fastEnd; ++j) {
      const std::int32_t* q = acc.data() + 8 * (2 * j - 2);
      auto filter = [q](int k) { return q[k] + 5 * q[8 + k] + 8 * q[16 + k] + 5 * q[24 + k] + q[32 + k]; };
      const int a3 = filter(3);
      divideSums<400>(out + 4 * j, filter(0), filter(1), filter(2), a3);
      if (a3 > 0) out[4 * j + 3] = coverage(filter(7), rowWeights * 20);
    }
#endif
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

void RowExpander::laplacianRows(const LevelImage& level, int first, int end, std::uint16_t* out, void* scratch) const {
  auto* expanded = static_cast<std::int16_t*>(scratch);
  auto* sums = reinterpret_cast<std::int32_t*>(static_cast<std::uint8_t*>(scratch) + static_cast<std::size_t>(width_) * 8);
  expandRows(half_, columns_, level, kCombineSubtract, first, end, expanded, sums, reinterpret_cast<std::int16_t*>(out));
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
