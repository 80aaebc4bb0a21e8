#include "fusion/tiffio.h"

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shared/debuglog.h"
#include "shared/memory.h"

namespace corv::fusion {

// ---- Position tags -------------------------------------------------------------
Rect readTiffGeometry(TIFF* tif) {
  Rect r;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  r.width = static_cast<int>(w > 0x7fffffffu ? 0x7fffffffu : w);
  r.height = static_cast<int>(h > 0x7fffffffu ? 0x7fffffffu : h);
  float xres = 0, yres = 0, xpos = 0, ypos = 0;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
  if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) yres = 0;
  if (!TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos)) xpos = 0;
  if (!TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos)) ypos = 0;
  // Offsets far outside any canvas are taken as 0 rather than overflowing.
  auto toOffset = [](double v) {
    const double t = std::trunc(v + 0.49);
    return (std::isfinite(t) && std::fabs(t) < 1e8) ? static_cast<int>(t) : 0;
  };
  r.x = toOffset(static_cast<double>(xres) * xpos);
  r.y = toOffset(static_cast<double>(yres) * ypos);
  return r;
}

void writePositionTags(TIFF* tif, const Rect* offset) {
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
  if (offset) {
    TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<float>(offset->x / 300.0));
    TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<float>(offset->y / 300.0));
  }
}
// -------------------------------------------------------------------------------

TIFF* openTiffOrFail(const std::string& path, const char* purpose) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) {
    std::printf("Couldn't open TIFF file: %s\n", path.c_str());
    std::printf("Cannot open TIFF file for %s: %s\n", purpose, path.c_str());
    fail(-1);
  }
  if (traceEnabled()) std::printf("File|%s|open(%s)|%p\n", path.c_str(), "r", static_cast<void*>(tif));
  return tif;
}

namespace {
void closeTiff(TIFF* tif) {
  static int closeCount = 0;
  if (traceEnabled()) std::printf("File|%d|close|%p\n", ++closeCount, static_cast<void*>(tif));
  TIFFClose(tif);
}
}  // namespace

TiffInput::TiffInput(const std::string& path) {
  tif_ = openTiffOrFail(path, "reading");
  std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG,
                format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = samples >= 3 ? 2 : 1;
  info_.rect = readTiffGeometry(tif_);
  info_.bitsPerSample = bits;
  info_.bytesPerPixel = bits * samples / 8;
  samples_ = samples;
  photometric_ = photometric;
  planar_ = planar;
  sampleFormat_ = format;
}

TiffInput::~TiffInput() {
  if (tif_) closeTiff(tif_);
}

void TiffInput::requireSupported() const {
  const int bits = info_.bitsPerSample;
  const bool layout = (bits == 8 || bits == 16) && (samples_ == 1 || samples_ == 3 || samples_ == 4) &&
                      planar_ == PLANARCONFIG_CONTIG && sampleFormat_ == SAMPLEFORMAT_UINT &&
                      (samples_ == 1 ? (photometric_ == PHOTOMETRIC_MINISBLACK) : photometric_ == PHOTOMETRIC_RGB);
  if (!layout || info_.rect.width <= 0 || info_.rect.height <= 0 ||
      TIFFScanlineSize64(tif_) != static_cast<std::uint64_t>(info_.rect.width) * info_.bytesPerPixel) {
    std::printf("Unsupported bit depth conversion request: in=%d, out=%d\n", info_.bytesPerPixel, 8);
    fatalError("Unsupported image type\n");
  }
}

void TiffInput::readRow(int row, void* buffer) {
  if (TIFFReadScanline(tif_, buffer, static_cast<std::uint32_t>(row), 0) < 0) {
    std::printf("Error reading scanline %d\n", row);
    fail(-1);
  }
}

ImageInfo measureTiff(const std::string& path) {
  TiffInput input(path);
  return input.info();
}

void checkShift(int bytesPerPixel, TiffWriter::Shift shift) {
  if (shift != TiffWriter::kNoShift && bytesPerPixel != 8) fatalError("Unsupported bit shift operation\n");
}

bool TiffWriter::open(const std::string& path, int width, int height, int bytesPerPixel, const Rect* offset,
                      int compression, bool bigTiff, Shift shift) {
  checkShift(bytesPerPixel, shift);
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                              static_cast<std::uint64_t>(bytesPerPixel);
  // Compressed data can be larger than the raw pixels; leave room below 4 GiB.
  const bool big = bigTiff || bytes > (3ull << 30);
  debugLog("Opening (w): %s", path.c_str());
  tif_ = TIFFOpen(path.c_str(), big ? "w8" : "w");
  if (!tif_) return false;
  if (traceEnabled()) std::printf("File|%s|open(%s)|%p\n", path.c_str(), big ? "w8" : "w", static_cast<void*>(tif_));
  width_ = width;
  bpp_ = bytesPerPixel;
  shift_ = shift;
  failed_ = false;
  const int samples = (bytesPerPixel == 1 || bytesPerPixel == 2) ? 1 : (bytesPerPixel == 3 || bytesPerPixel == 6) ? 3 : 4;
  const int bits = (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4) ? 8 : 16;
  debugLog("setTiffSamplesPerPixel: %d", samples);
  debugLog("Setting dimensions: %dx%d", width, height);
  TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif_, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, 32);
  TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression);
  if (bits == 8 && (compression == kCompressLzw || compression == kCompressDeflate))
    TIFFSetField(tif_, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  writePositionTags(tif_, offset);
  scratch_ = static_cast<std::uint8_t*>(allocAligned(static_cast<std::size_t>(width) * bytesPerPixel + 16));
  return true;
}

bool TiffWriter::writeRow(int row, const void* pixels) {
  if (failed_ || !tif_) return false;
  const std::size_t bytes = static_cast<std::size_t>(width_) * bpp_;
  std::memcpy(scratch_, pixels, bytes);  // libtiff may change the row it is given
  if (shift_ != kNoShift) {
    const std::uint16_t delta = shift_ == kAdd8192 ? 8192 : static_cast<std::uint16_t>(-8192);
    auto* v = reinterpret_cast<std::uint16_t*>(scratch_);
    for (int i = 0; i < width_; ++i, v += 4) {
      v[0] = static_cast<std::uint16_t>(v[0] + delta);
      v[1] = static_cast<std::uint16_t>(v[1] + delta);
      v[2] = static_cast<std::uint16_t>(v[2] + delta);
    }
  }
  if (TIFFWriteScanline(tif_, scratch_, static_cast<std::uint32_t>(row), 0) < 0) {
    std::printf("Error writing scanline %d\n", row);
    failed_ = true;
    return false;
  }
  return true;
}

bool TiffWriter::close() {
  bool ok = !failed_;
  if (tif_) {
    if (!TIFFFlush(tif_)) ok = false;
    closeTiff(tif_);
    tif_ = nullptr;
  }
  if (scratch_) {
    freeAligned(scratch_);
    scratch_ = nullptr;
  }
  return ok;
}

TiffWriter::~TiffWriter() { close(); }

bool writeTiffImage(const std::string& path, const void* pixels, int width, int height, int bytesPerPixel,
                    const Rect* offset, int compression, bool bigTiff, TiffWriter::Shift shift) {
  TiffWriter writer;
  if (!writer.open(path, width, height, bytesPerPixel, offset, compression, bigTiff, shift)) {
    std::printf("Couldn't open TIFF file: %s\n", path.c_str());
    std::printf("Cannot open TIFF file for %s: %s\n", "writing", path.c_str());
    fail(-1);
  }
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
  for (int y = 0; y < height; ++y)
    if (!writer.writeRow(y, p + stride * static_cast<std::size_t>(y))) break;
  return writer.close();
}

}  // namespace corv::fusion
