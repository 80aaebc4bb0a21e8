/*
 * Writes a one-strip LZW TIFF and reads it back through fusion::readStrip and through libtiff, so
 * that a caller can compare the two. readStripBothWays needs the layout the file was written with,
 * because its buffer sizes come from it. If the file cannot be opened, the result's flags all stay
 * false.
 */
#include "fuzz/stripreader_target.h"

#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "fusion/strips.h"

namespace corv::fuzz {

bool writeStripFile(const std::string& path, const StripLayout& layout, const std::uint8_t* data, std::size_t size,
                    bool raw) {
  // In libtiff's modes, b asks for big-endian and l for little-endian; b is not C's binary flag
  // here.
  TIFF* tif = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (layout.samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rows);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (layout.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // libtiff's writer may change the bytes it compresses.
  std::vector<std::uint8_t> copy(data, data + size);
  const auto length = static_cast<tmsize_t>(size);
  const bool written = raw ? TIFFWriteRawStrip(tif, 0, copy.data(), length) == length
                           : TIFFWriteEncodedStrip(tif, 0, copy.data(), length) == length;
  TIFFClose(tif);
  return written;
}

StripReading readStripBothWays(const std::string& path, const StripLayout& layout) {
  StripReading result;
  // Separate handles keep one reader's file position and state from affecting the other.
  TIFF* a = TIFFOpen(path.c_str(), "r");
  TIFF* b = TIFFOpen(path.c_str(), "r");
  if (a && b) {
    const std::size_t bytes = layout.bytes();
    constexpr std::uint8_t kGuard = 0xA5;
    // 64 guard bytes follow the strip: 10 x 2 pixels of three 16-bit samples take 120 bytes, so
    // indices 120 to 183 must keep 0xA5.
    std::vector<std::uint8_t> ours(bytes + 64, kGuard), theirs(bytes);
    std::vector<unsigned char> raw;
    result.ours = fusion::readStrip(a, 0, ours.data(), bytes, raw);
    result.libtiff = TIFFReadEncodedStrip(b, 0, theirs.data(), static_cast<tmsize_t>(bytes)) == static_cast<tmsize_t>(bytes);
    // Also false when either reader refused the strip, so it means a mismatch only if both
    // succeeded.
    result.same = result.ours && result.libtiff && std::equal(theirs.begin(), theirs.end(), ours.begin());
    result.inside = std::all_of(ours.begin() + static_cast<long>(bytes), ours.end(), [](std::uint8_t v) { return v == kGuard; });
  }
  if (a) TIFFClose(a);
  if (b) TIFFClose(b);
  return result;
}

}  // namespace corv::fuzz
