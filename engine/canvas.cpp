/*
 * Keeps a whole RGBA picture in one temporary file behind a 22-byte header and merges rows into it
 * by alpha. createCanvas() must come first, as it opens the stream that the other functions use. A
 * row then goes through writeCanvasRow() to mergeCanvasRow(), which brings it to the canvas's
 * sample size, compares it with the stored pixels and writes the result back. The stream's one
 * file position is shared state, so that whole exchange runs under canvasMutex(). closeCanvas()
 * ends the picture's life, because its name is already gone.
 */
#include "engine/canvas.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/fatal.h"
#include "engine/photoshop.h"
#include "engine/qrvimage.h"
#include "engine/runstate.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {
constexpr const char* kModuleName = "qrvimage";

// Lowest byte first, whatever the machine's byte order: 300 (0x12C) in four bytes becomes 2C 01 00
// 00.
void putLe(unsigned char* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::int32_t getLe32(const unsigned char* in) {
  // The top byte is widened to unsigned before the shift, since a byte of 128 or more moved up by
  // 24 does not fit a signed int.
  return static_cast<std::int32_t>(in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24));
}

template <typename T>
void mergeByAlpha(unsigned char* stored, const unsigned char* incoming, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    T newPixel[4], oldAlpha;
    std::memcpy(newPixel, incoming + i * 4 * sizeof(T), sizeof newPixel);
    std::memcpy(&oldAlpha, stored + (i * 4 + 3) * sizeof(T), sizeof oldAlpha);
    // On equal alpha the incoming pixel wins, so among rows of equal alpha the last one merged
    // stays.
    if (newPixel[3] >= oldAlpha) std::memcpy(stored + i * 4 * sizeof(T), newPixel, sizeof newPixel);
  }
}

}  // namespace

std::uint64_t canvasRowBytes(const CanvasFile& canvas) {
  // Negative values count as 0; converted to unsigned as they are, they would give an enormous
  // size.
  return static_cast<std::uint64_t>(std::max(canvas.width, 0)) * std::max(canvas.channels, 0) *
         std::max(canvas.bytesPerSample, 0);
}

void createCanvas(CanvasFile& canvas) {
  canvas.file = std::fopen(canvas.path.c_str(), "wb+");
  if (!canvas.file) CORV_FATAL(kExitOutput, "Cannot open %s: %s", canvas.path.c_str(), std::strerror(errno));
  ::unlink(canvas.path.c_str());
  // 4 bytes of mark, 2 of version and four 4-byte numbers make the 22 bytes; readCanvasHeader()
  // relies on the same offsets, height before width.
  unsigned char header[kCanvasHeaderBytes];
  std::memcpy(header, "QRVF", 4);
  putLe(header + 4, 1, 2);
  putLe(header + 6, static_cast<std::uint32_t>(canvas.height), 4);
  putLe(header + 10, static_cast<std::uint32_t>(canvas.width), 4);
  putLe(header + 14, static_cast<std::uint32_t>(canvas.channels), 4);
  putLe(header + 18, static_cast<std::uint32_t>(canvas.bytesPerSample), 4);
  writeBytes(canvas.file, header, sizeof header);
}

void writeCanvasRow(void* target, const void* pixels, const RowInfo& info) {
  mergeCanvasRow(*static_cast<CanvasFile*>(target), pixels, info.width, info.bytesPerSample, info.row, info.x0,
                 info.y0, 0);
}

void mergeCanvasRow(CanvasFile& canvas, const void* row, std::int32_t pixelCount, std::int32_t rowBytesPerSample,
                    std::int32_t rowIndex, std::int32_t x0, std::int32_t y0, int /*rule*/) {
  if (pixelCount <= 0) return;
  const std::uint64_t samples = static_cast<std::uint64_t>(pixelCount) * 4;
  const std::uint64_t bytes = static_cast<std::uint64_t>(pixelCount) * canvas.channels * canvas.bytesPerSample;
  auto* stored = static_cast<unsigned char*>(allocZeroed(bytes + 8));
  const unsigned char* incoming = static_cast<const unsigned char*>(row);
  unsigned char* converted = nullptr;
  if (rowBytesPerSample != canvas.bytesPerSample) {
    // The conversion works in place, so the copy needs room for the wider of the two sample sizes.
    // It leaves the caller's row untouched and is done before the lock, so that threads do not
    // wait for it.
    const int wider = std::max(rowBytesPerSample, canvas.bytesPerSample);
    converted = static_cast<unsigned char*>(allocAligned(samples * wider));
    std::memcpy(converted, row, samples * rowBytesPerSample);
    convertSamples(converted, samples, rowBytesPerSample, canvas.bytesPerSample);
    incoming = converted;
  }
  {
    std::lock_guard<std::mutex> lock(canvasMutex());
    // With a width of 100, 4 channels of 2 bytes, y0 10, rowIndex 3 and x0 5, the row starts at 22
    // + 8 * (100 * 13 + 5) = 10462.
    const std::int64_t position =
        kCanvasHeaderBytes + static_cast<std::int64_t>(canvas.channels) * canvas.bytesPerSample *
                                 (static_cast<std::int64_t>(canvas.width) * (y0 + static_cast<std::int64_t>(rowIndex)) + x0);
    if (fseeko(canvas.file, position, SEEK_SET) != 0)
      CORV_FATAL(kExitIo, "Seek failure%lld\n", static_cast<long long>(position));
    // Past the end of the file (never written) the row stays zero.
    const std::size_t got = std::fread(stored, 1, bytes, canvas.file);
    (void)got;
    if (std::ferror(canvas.file)) CORV_FATAL(kExitIo, "Cannot read from %s", canvas.path.c_str());
    // The read moved the position past the row, and C requires a positioning call between reading
    // and writing the same stream.
    if (fseeko(canvas.file, position, SEEK_SET) != 0)
      CORV_FATAL(kExitIo, "Seek failure%lld\n", static_cast<long long>(position));
    switch (canvas.bytesPerSample) {
      case 1: mergeByAlpha<std::uint8_t>(stored, incoming, static_cast<std::size_t>(pixelCount)); break;
      case 2: mergeByAlpha<std::uint16_t>(stored, incoming, static_cast<std::size_t>(pixelCount)); break;
      case 4: mergeByAlpha<float>(stored, incoming, static_cast<std::size_t>(pixelCount)); break;
      default: break;
    }
    writeBytes(canvas.file, stored, bytes);
  }
  freeAligned(converted);
  freeAligned(stored);
}

// Moves the shared file position without taking the canvas mutex, so no row may be merged while it
// runs.
void readCanvasHeader(CanvasFile& canvas) {
  if (fseeko(canvas.file, 0, SEEK_SET) != 0) CORV_FATAL(kExitIo, "Seek failure at position %d\n", 0);
  unsigned char header[kCanvasHeaderBytes];
  if (std::fread(header, 1, 6, canvas.file) != 6) CORV_FATAL(kExitIo, "Cannot read from data file %s", canvas.path.c_str());
  const int version = header[4] | (header[5] << 8);
  if (std::memcmp(header, "QRVF", 4) != 0 || version != 1)
    CORV_FATAL(kExitCanvas, "Corrupt QRVFile: %s\n", canvas.path.c_str());
  if (std::fread(header + 6, 1, 16, canvas.file) != 16)
    CORV_FATAL(kExitIo, "Cannot read from data file %s", canvas.path.c_str());
  canvas.height = getLe32(header + 6);
  canvas.width = getLe32(header + 10);
  canvas.channels = getLe32(header + 14);
  canvas.bytesPerSample = getLe32(header + 18);
  if (canvas.height < 0 || canvas.width < 0 || canvas.channels != 4 ||
      (canvas.bytesPerSample != 1 && canvas.bytesPerSample != 2 && canvas.bytesPerSample != 4))
    CORV_FATAL(kExitCanvas, "Corrupt QRVFile: %s\n", canvas.path.c_str());
}

void closeCanvas(CanvasFile& canvas) {
  if (canvas.file) std::fclose(canvas.file);  // the name was removed at creation
  canvas.file = nullptr;
}

}  // namespace corv::engine
