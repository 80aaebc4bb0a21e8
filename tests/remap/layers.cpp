/*
 * Draws sine-wave pictures from a seed, loads layers and measures how far two of them differ. The
 * comparison walks the overlap of both layers in panorama coordinates and skips pixels without an
 * opaque neighbourhood in either one. One pass gathers the channel differences, from which the
 * mean and the 99th percentile are then derived.
 */
#include "tests/remap/layers.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>

namespace corv::test {

bool writeSceneImage(const std::filesystem::path& path, int width, int height, int seed) {
  const double s = seed * 0.37;
  return writeTiff8(path, width, height, 3, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      const double r = 128 + 70 * std::sin(x / 17.0 + s) * std::cos(y / 23.0 - s) + 30 * std::sin((x + y) / 41.0);
      const double g = 110 + 60 * std::cos(x / 29.0 - 2 * s) + 40 * std::sin(y / 13.0 + s);
      const double b = 90 + 50 * std::sin((x - 2 * y) / 31.0 + s) + 50.0 * y / height;
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
    }
  }, {.rowsPerStrip = 16});
}

bool readLayer(const std::filesystem::path& path, Layer& layer) {
  // The handler is global to libtiff, so warnings stay off after this returns.
  TIFFSetWarningHandler(nullptr);  // other writers' extra-sample tags are fine here
  return readTiff(path, layer, {.minChannels = 3, .maxChannels = 4, .maxSide = 20000});
}

namespace {
bool opaqueAround(const Layer& l, int px, int py, int margin) {
  for (int y = py - margin; y <= py + margin; ++y)
    for (int x = px - margin; x <= px + margin; ++x) {
      const int lx = x - l.x0, ly = y - l.y0;
      // A window reaching past the layer's edge fails too, so margin also trims that many pixels
      // off each border.
      if (lx < 0 || ly < 0 || lx >= l.width || ly >= l.height) return false;
      if (l.channels == 4 && l.at(lx, ly)[3] != 255) return false;
    }
  return true;
}
}  // namespace

Agreement compareLayers(const Layer& a, const Layer& b, int margin) {
  Agreement result;
  std::vector<long> histogram(256, 0);
  double sum = 0;
  // Layers that don't overlap give x1 <= x0 or y1 <= y0, and the loops never run.
  const int x0 = std::max(a.x0, b.x0), x1 = std::min(a.x0 + a.width, b.x0 + b.width);
  const int y0 = std::max(a.y0, b.y0), y1 = std::min(a.y0 + a.height, b.y0 + b.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!opaqueAround(a, x, y, margin) || !opaqueAround(b, x, y, margin)) continue;
      const std::uint8_t* pa = a.at(x - a.x0, y - a.y0);
      const std::uint8_t* pb = b.at(x - b.x0, y - b.y0);
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(pa[c] - pb[c]);
        ++histogram[static_cast<std::size_t>(d)];
        sum += d;
        // Counts channel samples, three per pixel.
        ++result.compared;
        result.largest = std::max(result.largest, d);
      }
    }
  // Leaves every figure at 0, which looks like perfect agreement unless the caller checks
  // compared.
  if (result.compared == 0) return result;
  result.mean = sum / result.compared;
  long seen = 0;
  for (int d = 0; d < 256; ++d) {
    seen += histogram[static_cast<std::size_t>(d)];
    // Smallest difference that covers 99% of the samples: with 300 samples, the first d where seen
    // reaches 297.
    if (seen >= 0.99 * result.compared) {
      result.p99 = d;
      break;
    }
  }
  return result;
}

}  // namespace corv::test
