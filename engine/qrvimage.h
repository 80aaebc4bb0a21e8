// Source images of the engine: TIFF and JPEG readers, the blue-dot test image,
// alpha handling and the in-place sample conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/records.h"

namespace corv::engine {

// Not a file: a 16 x 16 solid blue RGBA image.
inline constexpr const char* kBlueDotName = "|blue_dot|";

struct ImageInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerPixel = 0;
  std::int32_t bitsPerSample = 0;
  std::int32_t offsetX = 0;  // from the TIFF position tags; 0 for other files
  std::int32_t offsetY = 0;
};

struct JpegHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t components = 0;
};

// Recognise a file by its first bytes. Both print an error and answer false
// when the file cannot be opened or is too short.
bool isJpegFile(const std::string& path);
bool isTiffFile(const std::string& path);

// Header pass. Unsupported or damaged files end the run with the input-error code.
ImageInfo readImageInfo(const std::string& path);
// Reads every image's header into its record, clamps the crop boxes; returns
// the largest bytes per sample.
std::int32_t readAllImageInfo(Project& project);

// Reads the pixels named by image.fileName (allocated with allocAligned; the
// caller releases them with freeAligned).
void readImage(ImageParams& image);
int readTiffImage(ImageParams& image);   // 0, or -1 after printing why
int readJpegImage(ImageParams& image);   // 0
JpegHeader readJpegHeader(const std::string& path);

// RGB -> RGBA for 3-channel images; with grow the pixel buffer is enlarged first.
int addAlphaChannel(ImageParams& image, bool grow);
// In place; rgbBytes / rgbaBytes is the byte length of the data before the conversion.
void rgbToRgba(void* data, std::size_t rgbBytes, int bitsPerSample);
void rgbaToRgb(void* data, std::size_t rgbaBytes, int bitsPerSample);

// In place, sizes 1 (8-bit), 2 (16-bit), 4 (float) and 8 (double); float and
// double on the 0-255 scale. Growing conversions need the buffer large enough
// for count samples of the target size.
void convertSamples(void* data, std::size_t count, int fromSize, int toSize);

// The readers' checked core: never ends the process, so the fuzz target and
// the tests can drive it on damaged files. The public readers above map its
// failures onto the engine's messages and exit codes.
namespace imagefile {

enum class Failure {
  kNone,
  kCannotOpen,    // the operating system cannot open the file
  kDamaged,       // not decodable: bad header, truncated data, absurd sizes
  kUnsupported,   // a valid file of a kind the engine does not read
  kPlanar,        // separate colour planes
  kScanline,      // a row could not be read (row in failureRow)
};

struct Result {
  Failure failure = Failure::kNone;
  std::string message;
  std::int32_t failureRow = -1;
  bool ok() const { return failure == Failure::kNone; }
};

// What the header pass learns of a TIFF.
struct TiffLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t fileChannels = 0;   // samples per pixel in the file
  std::int32_t channels = 0;       // after grey is expanded to RGB
  std::int32_t bytesPerSample = 0; // 1, 2 or 4 (float)
  bool grey = false;
  bool minIsWhite = false;
  bool tiled = false;
  bool planar = false;
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
};

struct Pixels {
  unsigned char* data = nullptr;  // allocAligned; owner frees with freeAligned
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::int32_t bytesPerSample = 0;
};

Result probeTiff(const std::string& path, TiffLayout& layout);
Result decodeTiff(const std::string& path, Pixels& pixels);
// components of the decoder's output; CMYK files are refused here.
Result probeJpeg(const std::string& path, JpegHeader& header);
Result decodeJpeg(const std::string& path, Pixels& pixels);

// Largest decoded size the readers accept for a file of fileBytes bytes: no
// real compression reaches a ratio of 65536, a damaged header easily does.
std::uint64_t plausibleDecodedBytes(std::uint64_t fileBytes);

}  // namespace imagefile

}  // namespace corv::engine
