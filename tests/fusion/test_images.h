// Test images written and read with libtiff.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corv::fusion::test {

struct TestImage {
  int width = 0, height = 0, samples = 3, bits = 8;
  std::optional<std::pair<int, int>> position;  // pixels at 300 dpi
  std::vector<std::uint16_t> values;            // width x height x samples
  std::uint16_t at(int x, int y, int c) const {
    return values[(static_cast<std::size_t>(y) * width + x) * samples + c];
  }
};

// Fills a TestImage through f(x, y, channel).
TestImage makeImage(int width, int height, int samples, int bits,
                    const std::function<std::uint16_t(int, int, int)>& f);
// How the samples lie in the file: together in strips of 16 rows, each sample
// in a plane of its own (LZW, strips of 7 rows), or together in 16 x 16 tiles.
enum class Storage { contiguous, planar, tiled };
void writeTiff(const std::string& path, const TestImage& image, Storage storage = Storage::contiguous);
// Reads any 8/16-bit contiguous TIFF; position from XPosition/YPosition x resolution.
TestImage readTiff(const std::string& path);

}  // namespace corv::fusion::test
