/*
 * Moves images between TIFF files and interleaved sample arrays through libtiff, one scanline at a
 * time. Two templates do the work for any sample type, and the public functions bind them to 8 or
 * 16 bits. Reading checks the layout before it touches the caller's raster; writing sets all tags
 * before it asks the callback for the first row.
 */
#include "tests/support/tiff_raster.h"

#include <cmath>
#include <cstring>

namespace corv::test {
namespace {

// A refused image leaves raster as it was. A row that fails to decode also returns false, but by
// then the size and the earlier rows are already stored.
template <class Sample>
bool readRaster(const std::filesystem::path& path, Raster<Sample>& raster, const TiffAccepts& accepts) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bps = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  float xpos = 0, ypos = 0, xres = 0, yres = 0;
  const bool hasX = TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos) != 0;
  const bool hasY = TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos) != 0;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
  const std::size_t rowSamples = static_cast<std::size_t>(w) * spp;
  const bool taken = bps == 8 * sizeof(Sample) && spp >= accepts.minChannels &&
                     (accepts.maxChannels == 0 || spp <= accepts.maxChannels) &&
                     (accepts.maxSide == 0 || (w <= accepts.maxSide && h <= accepts.maxSide));
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  // The scanline must hold a full interleaved row, or the memcpy below would read past it. With
  // separate planes, 100 RGBA pixels of 8 bits give 100 bytes instead of 400, and the file is
  // refused.
  if (!taken || lineBytes < 0 || static_cast<std::size_t>(lineBytes) < rowSamples * sizeof(Sample)) {
    TIFFClose(tif);
    return false;
  }
  raster.width = static_cast<int>(w);
  raster.height = static_cast<int>(h);
  raster.channels = spp;
  // The position is in resolution units, so it is multiplied by pixels per unit: 2.5 at 150 gives
  // x0 = 375. Rounding absorbs the float error.
  raster.x0 = hasX ? static_cast<int>(std::lround(xpos * xres)) : 0;
  raster.y0 = hasY ? static_cast<int>(std::lround(ypos * yres)) : 0;
  raster.samples.assign(rowSamples * h, 0);
  std::vector<unsigned char> line(static_cast<std::size_t>(lineBytes));
  for (std::uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      TIFFClose(tif);
      return false;
    }
    std::memcpy(raster.samples.data() + y * rowSamples, line.data(), rowSamples * sizeof(Sample));
  }
  TIFFClose(tif);
  return true;
}

template <class Sample, class Fill>
bool writeRows(const std::filesystem::path& path, int width, int height, int channels, const Fill& fill,
               const TiffLayout& layout) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<int>(8 * sizeof(Sample)));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (layout.rowsPerStrip > 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(layout.rowsPerStrip));
  // RGB accounts for three samples, so the fourth has to be declared as an extra one.
  if (channels == 4) {
    const std::uint16_t extra[1] = {layout.alpha};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (layout.compression != 0) TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  // Called after the tags above, so it can replace them.
  if (layout.moreTags) layout.moreTags(tif);
  std::vector<Sample> row(static_cast<std::size_t>(width) * channels);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    // One buffer serves all rows and is not cleared in between, so fill has to set every sample.
    fill(y, row.data());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace

bool readTiff(const std::filesystem::path& path, Raster8& raster, const TiffAccepts& accepts) {
  return readRaster(path, raster, accepts);
}

bool readTiff(const std::filesystem::path& path, Raster16& raster, const TiffAccepts& accepts) {
  return readRaster(path, raster, accepts);
}

bool writeTiff8(const std::filesystem::path& path, int width, int height, int channels, const RowFill8& fill,
                const TiffLayout& layout) {
  // No parameter of writeRows reveals the sample type, so it is named here; readRaster deduces it
  // from the raster.
  return writeRows<std::uint8_t>(path, width, height, channels, fill, layout);
}

bool writeTiff16(const std::filesystem::path& path, int width, int height, int channels, const RowFill16& fill,
                 const TiffLayout& layout) {
  return writeRows<std::uint16_t>(path, width, height, channels, fill, layout);
}

}  // namespace corv::test
