// One LZW strip of a TIFF file read by Meldara's strip reader and by libtiff:
// the check shared by the strip reader's fuzz target and its table test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corv::fuzz {

struct StripLayout {
  int bits = 8, samples = 1, width = 1, rows = 1;
  bool predictor = false, bigEndian = false;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * samples * (bits / 8) * rows; }
};

// Writes a TIFF of that layout in one LZW strip: data as the strip's
// compressed bytes (raw), or as its rows, compressed by libtiff.
bool writeStripFile(const std::string& path, const StripLayout& layout, const std::uint8_t* data, std::size_t size,
                    bool raw);

struct StripReading {
  bool ours = false;     // Meldara's reader read the strip whole
  bool libtiff = false;  // and libtiff's
  bool same = false;     // both read it, to the same bytes
  bool inside = false;   // Meldara's reader wrote nothing past the strip's rows
};
// Reads the strip of a file writeStripFile wrote, both ways.
StripReading readStripBothWays(const std::string& path, const StripLayout& layout);

}  // namespace corv::fuzz
