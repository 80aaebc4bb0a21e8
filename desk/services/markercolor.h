// Colours: the desk's colour type and its number form, and the colours of new
// control-point markers (the 16-colour palette in turn).
#pragma once

#include <cstdint>

namespace corv::desk {

struct RgbColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const RgbColor&) const = default;
};

// A colour as one number, Visual Basic's RGB(r, g, b) = r + 256 g + 65536 b
// (red in the lowest byte; control points and settings store colours so),
// and back.
constexpr RgbColor colorFromValue(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
          static_cast<std::uint8_t>((v >> 16) & 0xFF)};
}
constexpr std::int32_t colorValue(RgbColor c) { return c.r | (c.g << 8) | (c.b << 16); }

// Colour n (0 to 15) of the 16-colour palette (QBColor); n is taken modulo 16.
RgbColor paletteColor(int n);

// The colour of the program's counter, then the counter moves on (15 wraps to 0).
RgbColor nextMarkerColor();

}  // namespace corv::desk
