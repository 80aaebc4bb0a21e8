// TIFF files for the tests: generated images written row by row, and images
// read back with their samples as stored (8 or 16 bits, interleaved).
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace corv::test {

template <class Sample>
struct Raster {
  int width = 0, height = 0, channels = 0;
  int x0 = 0, y0 = 0;  // panorama position from the position tags (0 without them)
  std::vector<Sample> samples;
  const Sample* at(int x, int y) const {
    return samples.data() + (static_cast<std::size_t>(y) * width + x) * channels;
  }
};
using Raster8 = Raster<std::uint8_t>;
using Raster16 = Raster<std::uint16_t>;

// What a reader takes; any other image is refused.
struct TiffAccepts {
  int minChannels = 1;
  int maxChannels = 0;         // 0: no upper bound
  std::uint32_t maxSide = 0;   // the largest width or height; 0: no limit
};

// Reads a TIFF of the raster's sample size (8 or 16 bits) with contiguous
// samples. False when it cannot be read or is not what `accepts` takes.
bool readTiff(const std::filesystem::path& path, Raster8& raster, const TiffAccepts& accepts = {});
bool readTiff(const std::filesystem::path& path, Raster16& raster, const TiffAccepts& accepts = {});

// How a generated image is stored.
struct TiffLayout {
  int rowsPerStrip = 0;                            // 0: libtiff's choice
  std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;    // what a fourth channel means
  std::uint16_t compression = 0;                   // 0: libtiff's default (none)
  std::function<void(TIFF*)> moreTags = {};        // further tags, set before the rows are written
};

// Writes an RGB (3 channels) or RGBA (4) image of width x height; fill(y, row)
// gives the width * channels samples of row y. False when it cannot be written.
using RowFill8 = std::function<void(int y, std::uint8_t* row)>;
using RowFill16 = std::function<void(int y, std::uint16_t* row)>;
bool writeTiff8(const std::filesystem::path& path, int width, int height, int channels, const RowFill8& fill,
                const TiffLayout& layout = {});
bool writeTiff16(const std::filesystem::path& path, int width, int height, int channels, const RowFill16& fill,
                 const TiffLayout& layout = {});

}  // namespace corv::test
