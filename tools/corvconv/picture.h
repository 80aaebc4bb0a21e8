// corvconv's picture in memory and its binary PPM (P6) reader and writer: the
// format a noise reducer such as GREYCstoration reads and writes, 8 bits a
// sample (maximum value below 256) or 16 bits (two bytes, most significant
// first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace corv::conv {

// RGB, rows top to bottom: 8 bits a sample in rgb, or 16 bits in rgb16.
struct Image {
  std::size_t width = 0, height = 0;
  int bits = 8;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint16_t> rgb16;
};

// Pixels a picture may have at most.
inline constexpr std::size_t kMaxPixels = std::size_t{1} << 30;

// Sizes the picture (samples 0); std::runtime_error for an empty or oversized one.
void allocate(Image& img, std::size_t width, std::size_t height, int bits = 8);

// The same picture with 8 bits a sample (rounded).
Image to8Bits(const Image& img);

// A binary PPM file's bytes. Every header value is checked against the file:
// width and height from 1, a maximum value from 1 to 65535, and pixel data
// that the file really holds; comments ("#" to the line end) may stand
// between the values. Samples above the maximum value are refused. A maximum
// value below 256 gives 8 bits a sample, a larger one 16 bits; other maxima
// than 255 and 65535 are scaled to them. std::runtime_error says what is
// wrong ("PPM: ...").
Image readPpm(const std::uint8_t* data, std::size_t size);

// "P6", the size, 255 or 65535, then the samples. False when writing failed.
bool writePpm(const Image& img, std::FILE* file);

}  // namespace corv::conv
