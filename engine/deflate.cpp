/*
 * Feeds a memory block through zlib and writes the compressed bytes as they appear, so memory use
 * stays at one small buffer. The outer loop hands over input slices; the inner one empties the
 * output buffer until zlib has no more to give.
 */
#include "engine/deflate.h"

#include <zlib.h>

#include <algorithm>

namespace corv::engine {

int deflateToFile(const void* data, std::uint64_t length, std::FILE* file, int level) {
  constexpr std::size_t kChunk = 16384;
  // zlib counts input in 32-bit units: feed larger buffers in slices.
  constexpr std::uint64_t kSlice = 1u << 30;
  z_stream stream{};
  const int init = deflateInit(&stream, std::clamp(level, 0, 9));
  if (init != Z_OK) return init;
  unsigned char out[kChunk];
  auto* next = static_cast<const unsigned char*>(data);
  std::uint64_t left = length;
  int status = Z_OK;
  // The body runs at least once, so a length of 0 still goes through with Z_FINISH and yields a
  // complete, empty stream.
  do {
    const std::uint64_t slice = std::min(left, kSlice);
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = static_cast<uInt>(slice);
    next += slice;
    left -= slice;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out;
      stream.avail_out = kChunk;
      status = deflate(&stream, flush);
      if (status == Z_STREAM_ERROR) {
        deflateEnd(&stream);
        return -1;
      }
      const std::size_t produced = kChunk - stream.avail_out;
      if (produced && (std::fwrite(out, 1, produced, file) != produced || std::ferror(file))) {
        deflateEnd(&stream);
        return -1;
      }
    } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  } while (left > 0);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? 0 : -1;
}

}  // namespace corv::engine
