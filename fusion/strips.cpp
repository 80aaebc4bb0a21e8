/*
 * Checks a strip's place in the file, loads its compressed bytes, then picks one of two decoders
 * from the file's tags. readStrip does the file access and hands over to decodeStrip, which works
 * from memory alone and so can also be called with bytes loaded elsewhere.
 */
#include "fusion/strips.h"

#include <tiffio.h>

#include "fusion/lzw.h"

namespace corv::fusion {

bool readStrip(TIFF* tif, std::uint32_t strip, void* rows, std::size_t bytes, std::vector<unsigned char>& raw) {
  if (!tif || strip >= TIFFNumberOfStrips(tif)) return false;
  const std::uint64_t offset = TIFFGetStrileOffset(tif, strip), count = TIFFGetStrileByteCount(tif, strip);
  const auto fileSize = static_cast<std::uint64_t>(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
  // Testing offset first keeps the subtraction from wrapping below zero. With a file of 1000 bytes
  // and offset 900, a count of 100 passes and 101 is refused.
  if (count == 0 || offset > fileSize || count > fileSize - offset) return false;
  // raw only grows, so its size may exceed this strip's; count, not raw.size(), tells how many
  // bytes are valid.
  if (raw.size() < count) raw.resize(static_cast<std::size_t>(count));
  const auto size = static_cast<tmsize_t>(count);
  if (TIFFReadRawStrip(tif, strip, raw.data(), size) != size) return false;
  return decodeStrip(tif, strip, raw.data(), static_cast<std::size_t>(count), rows, bytes);
}

bool decodeStrip(TIFF* tif, std::uint32_t strip, unsigned char* raw, std::size_t count, void* rows, std::size_t bytes) {
  std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE, planar = PLANARCONFIG_CONTIG;
  std::uint16_t bits = 8, samples = 1;
  std::uint32_t width = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  // For 100 pixels of three 16-bit samples this is 600, and bytes must then be a multiple of 600.
  // Below 8 bits it is 0, which the rowBytes > 0 test stops before the modulo.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * samples * (bits / 8);
  // 16-bit samples of the other byte order are turned around by libtiff.
  const bool ours = compression == COMPRESSION_LZW && planar == PLANARCONFIG_CONTIG &&
                    (bits == 8 || (bits == 16 && !TIFFIsByteSwapped(tif))) &&
                    (predictor == PREDICTOR_NONE ||
                     (predictor == PREDICTOR_HORIZONTAL && (samples == 1 || samples == 3 || samples == 4))) &&
                    rowBytes > 0 && bytes % rowBytes == 0;
  auto* out = static_cast<std::uint8_t*>(rows);
  // Differences are undone only after a full decode; on failure libtiff decodes into rows afresh
  // from the same raw bytes.
  if (ours && lzwDecode(raw, count, out, bytes)) {
    if (predictor == PREDICTOR_HORIZONTAL)
      undoDifferences(out, static_cast<int>(width), static_cast<int>(bytes / rowBytes), samples, bits / 8);
    return true;
  }
  return TIFFReadFromUserBuffer(tif, strip, raw, static_cast<tmsize_t>(count), rows, static_cast<tmsize_t>(bytes)) != 0;
}

}  // namespace corv::fusion
