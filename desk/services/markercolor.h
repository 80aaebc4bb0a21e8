// Colours of new control-point markers: the 16-colour palette in turn.
#pragma once

#include <cstdint>

namespace corv::desk {

struct RgbColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const RgbColor&) const = default;
};

// Colour n (0 to 15) of the 16-colour palette (QBColor); n is taken modulo 16.
RgbColor paletteColor(int n);

// The colour of the program's counter, then the counter moves on (15 wraps to 0).
RgbColor nextMarkerColor();

}  // namespace corv::desk
