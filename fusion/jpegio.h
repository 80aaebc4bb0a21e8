// JPEG input and output of Meldara.
#pragma once

#include <cstdint>
#include <string>

#include "fusion/fusion.h"

namespace corv::fusion {

// Size and component count from the header; offset 0, 0, 8 bits.
ImageInfo measureJpeg(const std::string& path);

// Decodes a JPEG of 3 components and hands each row (width x 3 bytes) to the sink.
// Open failures and other layouts end the run with the messages of the format.
class JpegRowSink {
 public:
  virtual ~JpegRowSink() = default;
  virtual void row(int y, const std::uint8_t* rgb) = 0;
};
void readJpeg(const std::string& path, JpegRowSink& sink);

// Writes 8-bit RGB rows as a baseline JPEG; false when the file cannot be made
// or written ("Cannot open %s" is printed for the former).
bool writeJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height, int quality);

}  // namespace corv::fusion
