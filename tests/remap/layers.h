// Test helpers: generated source images and layers read back with libtiff.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tiff_raster.h"

namespace corv::test {

// A smooth procedural RGB 8-bit TIFF (no two areas alike, little fine detail).
bool writeSceneImage(const std::filesystem::path& path, int width, int height, int seed);

// A layer with its panorama position from the position tags.
using Layer = Raster8;

// 8-bit RGB or RGBA.
bool readLayer(const std::filesystem::path& path, Layer& layer);

struct Agreement {
  long compared = 0;
  double mean = 0;
  int p99 = 0;
  int largest = 0;
};

// Pixel differences (RGB) over the panorama pixels where both layers are
// opaque within margin pixels around.
Agreement compareLayers(const Layer& a, const Layer& b, int margin);

}  // namespace corv::test
