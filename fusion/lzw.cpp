#include "fusion/lzw.h"

#include <algorithm>
#include <cstring>

namespace corv::fusion {
namespace {

constexpr unsigned kClear = 256;   // clears the table
constexpr unsigned kEnd = 257;     // ends the strip
constexpr unsigned kFirst = 258;   // the first code of a string
constexpr unsigned kFull = 4094;   // the encoder clears the table when its next code would be this
constexpr std::size_t kCheckGap = 10000;  // input bytes between two ratio checks
constexpr int kMinWidth = 9, kMaxWidth = 12;
constexpr int kSlotBits = 15;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;

inline std::uint32_t slotOf(std::uint32_t string) { return (string * 0x9E3779B1u) >> (32 - kSlotBits); }

// One strip being compressed: its input, its output and the table's state,
// a local of encode whose address is never taken, so its members stay in
// registers.
struct Stream {
  const std::uint8_t* data;
  std::uint8_t* out;
  std::uint8_t* o;
  std::uint32_t* slots;
  std::uint64_t bits = 0;  // the low `count` bits are still to be written
  int count = 0;
  int width = kMinWidth;
  unsigned maxCode = (1u << kMinWidth) - 1;
  unsigned next = kFirst;
  // Codes below `limit` need no more than the current width.
  unsigned limit = (1u << kMinWidth);
  unsigned prefix = 0;
  // The ratio check: input bytes counted from `countFrom` (the last clear),
  // output bits counted from `bitsFrom`, the ratio at the last check, and
  // the input offset of the next check.
  std::size_t countFrom = 0, bitsFrom = 0, checkpoint = kCheckGap, checkAt = kCheckGap;
  long long ratio = 0;

  // Appends a code; the whole bytes go out at once (eight bytes are stored,
  // the next code writes over what is not yet whole).
  [[gnu::always_inline]] void put(unsigned code, int w) {
    bits = (bits << w) | code;
    count += w;
    const std::uint64_t word = __builtin_bswap64(bits << (64 - count));
    std::memcpy(o, &word, 8);
    o += count >> 3;
    count &= 7;
  }
  std::size_t written() const { return static_cast<std::size_t>(o - out) * 8 + static_cast<std::size_t>(count); }

  [[gnu::always_inline]] void clear(std::size_t i) {
    std::memset(slots, 0, sizeof(std::uint32_t) << kSlotBits);
    ratio = 0;
    countFrom = i;
    checkAt = countFrom + checkpoint;
    next = kFirst;
    bitsFrom = written();
    put(kClear, width);
    width = kMinWidth;
    maxCode = (1u << width) - 1;
  }

  // A new string was added with i input bytes taken: the table may be full,
  // the codes may need another bit, or the ratio is due (in that order of
  // precedence).
  [[gnu::always_inline]] void bookkeeping(std::size_t i) {
    if (next == kFull) {
      clear(i);
    } else if (next > maxCode) {
      ++width;
      maxCode = (1u << width) - 1;
    } else {
      // Clear the table when the ratio (input bytes x 256 per output bit)
      // no longer grows.
      const long long in = static_cast<long long>(i - countFrom);
      const long long outBits = static_cast<long long>(written() - bitsFrom);
      checkpoint = static_cast<std::size_t>(in) + kCheckGap;
      checkAt = countFrom + checkpoint;
      long long now;
      if (in > 0x7fffff) {
        now = outBits >> 8;
        now = now == 0 ? 0x7fffffff : in / now;
      } else {
        now = (in << 8) / outBits;
      }
      if (now <= ratio) clear(i);
      else ratio = now;
    }
    limit = std::min(maxCode + 1, kFull);
  }

  // A clear code and the first byte; size > 0.
  [[gnu::always_inline]] void begin() {
    put(kClear, width);
    prefix = data[0];
  }

  // Takes input byte i (i >= 1): the string grows by it, or its prefix goes
  // out and a new string is made.
  [[gnu::always_inline]] void step(std::size_t i) {
    const unsigned c = data[i];
    const std::uint32_t string = (prefix << 8) | c;
    const std::uint32_t key = string << 12;
    std::uint32_t at = slotOf(string);
    std::uint32_t slot = slots[at];
    while (slot != 0 && (slot ^ key) >= 4096) {
      at = (at + 1) & kSlotMask;
      slot = slots[at];
    }
    if (slot != 0) {
      prefix = slot & 0xfff;
      return;
    }
    put(prefix, width);
    prefix = c;
    slots[at] = key | next++;
    if (next >= limit || i + 1 >= checkAt) bookkeeping(i + 1);
  }

  // The last string and the end code; returns the bytes written.
  [[gnu::always_inline]] std::size_t finish() {
    // The reader adds a table entry for the last string, which may widen
    // the codes (or fill the table) before the end code.
    put(prefix, width);
    if (++next == kFull) {
      put(kClear, width);
      width = kMinWidth;
    } else if (next > maxCode) {
      ++width;
    }
    put(kEnd, width);
    std::memset(slots, 0, sizeof(std::uint32_t) << kSlotBits);
    return flush();
  }

  // The last whole and partial byte out; returns the bytes written.
  std::size_t flush() {
    if (count > 0) *o++ = static_cast<std::uint8_t>(bits << (8 - count));
    return static_cast<std::size_t>(o - out);
  }
};

}  // namespace

LzwEncoder::LzwEncoder() : slots_(std::size_t{1} << kSlotBits, 0) {}

std::size_t LzwEncoder::bound(std::size_t size) {
  // Every code takes at least one input byte; the table is cleared at most
  // once per 3,836 codes and once per ratio check (10,000 input bytes); a
  // strip adds a clear code, the last string, a clear code and an end code.
  // Codes are written eight bytes at a time.
  const std::size_t codes = size + size / 3836 + size / kCheckGap + 8;
  return (codes * kMaxWidth + 7) / 8 + 16;
}

std::size_t LzwEncoder::encode(const std::uint8_t* data, std::size_t size, std::uint8_t* out) {
  Stream s{data, out, out, slots_.data()};
  if (size == 0) {
    s.put(kEnd, kMinWidth);
    return s.flush();
  }
  s.begin();
  // Eight bytes a round, each in a copy of its own: which bytes of a pixel
  // (8 bytes in a level file, 2 in a weight map; every strip starts with a
  // pixel) tend to grow a string and which to end one differ, and each
  // copy's branch learns its own. One branch for all of them guesses worse
  // (a level file then takes about a sixth longer).
  std::size_t i = 1;
  for (; size - i >= 8; i += 8) {
    s.step(i);
    s.step(i + 1);
    s.step(i + 2);
    s.step(i + 3);
    s.step(i + 4);
    s.step(i + 5);
    s.step(i + 6);
    s.step(i + 7);
  }
  for (; i < size; ++i) s.step(i);
  return s.finish();
}

namespace {

// Every byte value, where the strings of single bytes are copied from (with
// room behind for a copy of sixteen bytes).
struct Literals {
  std::uint8_t bytes[256 + 16];
  Literals() {
    for (int i = 0; i < 256 + 16; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  }
};
const Literals kLiterals;

}  // namespace

bool lzwDecode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
  // A stream opens with a clear code (nine bits 100000000). One that does not
  // is damaged or of the old kind (codes least significant bit first), which
  // libtiff reads in ways of its own.
  if (inSize < 2 || in[0] != 0x80 || (in[1] & 0x80) != 0) return false;
  // Per code: where its string lies, as its distance from `out` (for the
  // single bytes, to their place in kLiterals) x 65536 + its length (a
  // string is never longer than the table). Every code is copied alike.
  std::int64_t table[4096 + 1];
  const auto base = reinterpret_cast<std::uintptr_t>(out);
  const auto literals = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(kLiterals.bytes) - base);
  for (int c = 0; c < 256; ++c) table[c] = (literals + c) * 65536 + 1;
  // Each code is read straight from the bit where it starts: no buffer to
  // top up at times that cannot be foreseen, and the reads of successive
  // codes need not wait for each other (only for the running bit count).
  std::size_t bitPos = 0, pos = 0;  // bits read, bytes written
  // Below this byte, eight bytes can be read from it.
  const std::size_t fastBytes = inSize >= 8 ? inSize - 7 : 0;
  const std::size_t inBits = inSize * 8;
  int width = kMinWidth;
  unsigned next = kFirst;
  unsigned widen = (1u << width) - 1;  // the next code that takes another bit
  bool first = true;  // the first code after a clear makes no new string
  std::int64_t previous = 0;  // the last string, as in the table
  // Below this place every string fits with sixteen bytes to spare.
  const std::size_t roomy = outSize > 4096 + 16 ? outSize - 4096 - 16 : 0;
  for (;;) {
    unsigned code;
    const std::size_t byte = bitPos >> 3;
    if (byte < fastBytes) {
      std::uint64_t word;
      std::memcpy(&word, in + byte, 8);
      code = static_cast<unsigned>((__builtin_bswap64(word) << (bitPos & 7)) >> (64 - width));
    } else {
      // The last bytes: a code lies in at most three of them.
      if (bitPos + static_cast<std::size_t>(width) > inBits) return false;  // no end code
      std::uint32_t v = 0;
      for (std::size_t k = byte; k < byte + 3; ++k) v = (v << 8) | (k < inSize ? in[k] : 0u);
      code = (v >> (24 - static_cast<int>(bitPos & 7) - width)) & ((1u << width) - 1);
    }
    bitPos += static_cast<std::size_t>(width);
    std::uint8_t* const to = out + pos;
    std::uint32_t size;
    if (code < next && code - kClear >= 2) {
      // A string decoded before (or a single byte): never where it goes.
      const std::int64_t string = table[code];
      size = static_cast<std::uint32_t>(string & 0xffff);
      const auto* from = reinterpret_cast<const std::uint8_t*>(base + static_cast<std::uintptr_t>(string >> 16));
      if (pos < roomy) {
        // Room behind for the longest string and sixteen bytes more: short
        // strings go sixteen bytes at once (the next one writes over the rest;
        // a string that ends less than sixteen bytes before `to` is read
        // whole before any of them is written).
        if (size <= 16) std::memmove(to, from, 16);
        else std::memcpy(to, from, size);
      } else {
        if (size > outSize - pos) return false;
        std::memcpy(to, from, size);
      }
    } else if (code == next && !first) {
      // The code about to be made: the last string and its own first byte.
      size = static_cast<std::uint32_t>(previous & 0xffff) + 1;
      if (size > outSize - pos) return false;
      const std::uint8_t* from = out + (previous >> 16);
      for (std::uint32_t k = 0; k < size; ++k) to[k] = from[k];
    } else if (code == kClear) {
      width = kMinWidth;
      widen = (1u << width) - 1;
      next = kFirst;
      first = true;
      continue;
    } else if (code == kEnd) {
      break;
    } else {
      return false;
    }
    // The new string: the last one and this one's first byte (written after
    // a clear too, where the next code writes over it).
    table[next] = previous + 1;
    if (!first && ++next >= widen) {
      if (next > 4095) return false;
      if (width < kMaxWidth) ++width;
      widen = (1u << width) - 1;
    }
    first = false;
    previous = static_cast<std::int64_t>(pos) * 65536 + size;
    pos += size;
  }
  return pos == outSize;
}

void differenceRows8(std::uint8_t* rows, int width, int count, int samples) {
  const std::size_t stride = static_cast<std::size_t>(width) * samples;
  for (int r = 0; r < count; ++r) {
    std::uint8_t* row = rows + stride * static_cast<std::size_t>(r);
    for (std::size_t i = stride; i-- > static_cast<std::size_t>(samples);)
      row[i] = static_cast<std::uint8_t>(row[i] - row[i - samples]);
  }
}

namespace {

// undoDifferences for `samples` samples of type T: a running sum per sample.
template <typename T, int samples>
void undoRows(std::uint8_t* rows, int width, int count) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * samples * sizeof(T);
  for (int r = 0; r < count; ++r) {
    std::uint8_t* p = rows + rowBytes * static_cast<std::size_t>(r);
    T sum[samples];
    std::memcpy(sum, p, sizeof sum);
    for (int x = 1; x < width; ++x) {
      p += sizeof sum;
      T v[samples];
      std::memcpy(v, p, sizeof v);
      for (int c = 0; c < samples; ++c) sum[c] = static_cast<T>(sum[c] + v[c]);
      std::memcpy(p, sum, sizeof sum);
    }
  }
}

}  // namespace

void undoDifferences(std::uint8_t* rows, int width, int count, int samples, int sampleBytes) {
  if (width < 1) return;
  switch (samples * 10 + sampleBytes) {
    case 11: return undoRows<std::uint8_t, 1>(rows, width, count);
    case 31: return undoRows<std::uint8_t, 3>(rows, width, count);
    case 41: return undoRows<std::uint8_t, 4>(rows, width, count);
    case 12: return undoRows<std::uint16_t, 1>(rows, width, count);
    case 32: return undoRows<std::uint16_t, 3>(rows, width, count);
    case 42: return undoRows<std::uint16_t, 4>(rows, width, count);
    default: break;
  }
}

}  // namespace corv::fusion
