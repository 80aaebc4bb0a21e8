// TIFF's LZW compression of one strip, and its reading, done here instead of
// by libtiff: the pyramid files of a run are most of what Meldara compresses
// and reads back, and libtiff's encoder spends most of its time probing a
// nearly full hash table. The reader copies each string from where it was
// decoded before.
//
// The code stream is the one libtiff writes, byte for byte: codes of 9 to 12
// bits, most significant bit first, widened one code early; a clear code
// first, whenever the table fills up (at 4094 entries), and whenever the
// compression ratio measured every 10,000 input bytes stopped growing; the
// last string and an end code, in the width the reader has then reached.
// So a file is the same whichever of the two wrote it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corv::fusion {

class LzwEncoder {
 public:
  LzwEncoder();
  // The most bytes `size` input bytes can compress to.
  static std::size_t bound(std::size_t size);
  // Compresses data[0, size) as one strip into out (at least bound(size)
  // bytes); returns the number of bytes written.
  std::size_t encode(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

 private:
  // The strings of the table: open addressing on their prefix code and last
  // byte, each slot (prefix x 256 + byte) x 4096 + code, 0 when free (no
  // string has a code below 258).
  // 32,768 slots for at most 3,836 strings keep probes short and the table
  // in the core's own cache.
  std::vector<std::uint32_t> slots_;
};

// Decodes one LZW strip into exactly outSize bytes; false when the codes do
// not make a stream of that length that opens with a clear code and ends
// with the end code (or the input ends before it). Nothing is read or
// written outside in[0, inSize) and out[0, outSize), whatever the codes.
bool lzwDecode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize);

// Horizontal differencing of 8-bit samples, as TIFF's predictor 2 stores
// them: each sample of a row minus the same sample of the pixel before it.
void differenceRows8(std::uint8_t* rows, int width, int count, int samples);
// And back, for 1, 3 or 4 samples of 1 or 2 bytes (in this machine's byte
// order): each sample plus the same sample of the pixel before it, as it
// comes out.
void undoDifferences(std::uint8_t* rows, int width, int count, int samples, int sampleBytes);

}  // namespace corv::fusion
