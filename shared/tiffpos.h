// The TIFF position-tag convention shared by corvweave, Meldara and corvdesk:
// 300 dpi, XPosition/YPosition in inches, offset = resolution x position
// rounded with + 0.49.
#pragma once

#include <cstdint>
#include <tiffio.h>

namespace corv {

inline constexpr float kTiffPositionDpi = 300.0f;

struct TiffPosition {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;  // offset of the image in the panorama, pixels
  std::int32_t y = 0;
};

// Sets ResolutionUnit (inch), XResolution and YResolution (300); when
// withOffset is true also XPosition = x / 300 and YPosition = y / 300.
void writeTiffPosition(TIFF* tif, bool withOffset, std::int32_t x = 0, std::int32_t y = 0);

// Reads the image size and its offset; each missing tag counts as 0.
TiffPosition readTiffPosition(TIFF* tif);

// The pixel offset that a resolution and a position tag value stand for.
std::int32_t tiffPositionToPixels(float resolution, float position);

}  // namespace corv
