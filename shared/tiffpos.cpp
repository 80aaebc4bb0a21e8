/*
 * Converts between pixel offsets and the inches that TIFF position tags hold. Writing divides by a
 * fixed 300 dpi, while reading multiplies by the resolution found in the file, separately for each
 * axis.
 */
#include "shared/tiffpos.h"

namespace corv {

void writeTiffPosition(TIFF* tif, bool withOffset, std::int32_t x, std::int32_t y) {
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(kTiffPositionDpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(kTiffPositionDpi));
  if (withOffset) {
    // Single-precision division, stored through the library's float rational.
    const float xInches = static_cast<float>(x) / kTiffPositionDpi;
    const float yInches = static_cast<float>(y) / kTiffPositionDpi;
    TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<double>(xInches));
    TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<double>(yInches));
  }
}

std::int32_t tiffPositionToPixels(float resolution, float position) {
  const float product = resolution * position;
  // The cast below cuts off the fraction, so 0.49 makes up for what the float division lost: a
  // product of 99.99 still gives 100, while 10.5 becomes 10.99 and gives 10.
  const double pixels = static_cast<double>(product) + 0.49;
  // Out-of-range or non-numeric tags from a damaged file give 0.
  if (!(pixels > 0.0) || pixels >= 2147483647.0) return 0;
  return static_cast<std::int32_t>(pixels);
}

TiffPosition readTiffPosition(TIFF* tif) {
  TiffPosition position;
  std::uint32_t width = 0, height = 0;
  // A size that does not fit a signed 32-bit integer leaves the field at 0.
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && width <= 0x7fffffffu)
    position.width = static_cast<std::int32_t>(width);
  if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) && height <= 0x7fffffffu)
    position.height = static_cast<std::int32_t>(height);
  float xResolution = 0, yResolution = 0, xPosition = 0, yPosition = 0;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution)) xResolution = 0;
  if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution)) yResolution = 0;
  if (!TIFFGetField(tif, TIFFTAG_XPOSITION, &xPosition)) xPosition = 0;
  if (!TIFFGetField(tif, TIFFTAG_YPOSITION, &yPosition)) yPosition = 0;
  position.x = tiffPositionToPixels(xResolution, xPosition);
  position.y = tiffPositionToPixels(yResolution, yPosition);
  return position;
}

}  // namespace corv
