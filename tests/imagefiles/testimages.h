// Test images made at test time with libtiff and libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace corv::test {

struct TiffSpec {
  int width = 37;
  int height = 23;
  int samples = 3;
  int bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int sampleFormat = 0;        // 0: tag not written
  int compression = COMPRESSION_NONE;
  bool tiled = false;          // 16 x 16 tiles
  bool planar = false;
  bool withPosition = false;
  int x = 0, y = 0;            // position tags
  int extraSamples = -1;       // -1: associated alpha when samples is 4 or 2
};

// Deterministic sample of pixel (x, y), channel c for a given sample size.
double patternSample(int x, int y, int c, int bits);

// Writes the image with libtiff; returns the pixel data it wrote (native order,
// contiguous, file channels).
std::vector<unsigned char> writeTestTiff(const std::string& path, const TiffSpec& layout);

// Writes an RGB (components 3), grey (1) or CMYK (4) JPEG; returns the samples given to the encoder.
std::vector<unsigned char> writeTestJpeg(const std::string& path, int width, int height, int components,
                                         int quality = 95);

// Reads a TIFF with libtiff into contiguous native samples (strip images only).
struct TiffRead {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 0, bits = 0, compression = 0, predictor = 0, extraCount = 0, extra = 0;
  std::uint16_t sampleFormat = 0;
  float xResolution = 0, yResolution = 0, xPosition = -1, yPosition = -1;
  std::vector<unsigned char> data;
};
TiffRead readTestTiff(const std::string& path);

// Reads a JPEG into RGB samples.
std::vector<unsigned char> readTestJpeg(const std::string& path, int& width, int& height);

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& data);

// Runs a command (argv, no shell) and returns its standard output; exitCode receives the status.
std::string runCommand(const std::vector<std::string>& argv, int& exitCode);
// ImageMagick's convert and identify, or empty when not installed.
std::string imageMagick(const std::string& tool);

// A per-image RGBA layer written through the engine's TIFF writer, as the
// remapper would: uncovered pixels (every fifth) are all zero, the rest opaque.
std::vector<unsigned char> layerRow(int width, int row, int bytes);
void writeLayer(const std::string& path, int width, int height, int bytes, int x0, int y0, int compression,
                std::vector<unsigned char>* all = nullptr);

}  // namespace corv::test
