// What the preview viewer and the centre picker draw, as plain data: colours,
// and display lists of lines, circles, boxes and texts in canvas pixels. The
// window side paints them; the rules that place them live here, without Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Visual Basic's RGB(r, g, b) as one number (r + 256 g + 65536 b), and back.
constexpr std::int32_t vbRgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }
constexpr Rgb rgbFromVb(std::int32_t colour) {
  return Rgb{static_cast<std::uint8_t>(colour & 0xff), static_cast<std::uint8_t>((colour >> 8) & 0xff),
             static_cast<std::uint8_t>((colour >> 16) & 0xff)};
}

struct DrawItem {
  enum class Kind {
    Line,    // (x1, y1) to (x2, y2)
    Circle,  // centre (x1, y1), radius
    Box,     // corners (x1, y1) and (x2, y2)
    Text,    // text whose top-left corner is (x1, y1)
  };
  Kind kind = Kind::Line;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double radius = 0;
  Rgb colour;
  int penWidth = 1;
  bool filled = false;  // circle and box: filled with `fill`
  Rgb fill;
  bool dashed = false;
  bool inverted = false;  // drawn by inverting what lies below
  std::string text;
  int fontSize = 10;  // points
  bool bold = false;
};

using DrawList = std::vector<DrawItem>;

inline DrawItem drawLine(int x1, int y1, int x2, int y2, Rgb colour, int penWidth) {
  DrawItem item;
  item.kind = DrawItem::Kind::Line;
  item.x1 = x1;
  item.y1 = y1;
  item.x2 = x2;
  item.y2 = y2;
  item.colour = colour;
  item.penWidth = penWidth;
  return item;
}

inline DrawItem drawCircle(int x, int y, double radius, Rgb colour, int penWidth) {
  DrawItem item = drawLine(x, y, x, y, colour, penWidth);
  item.kind = DrawItem::Kind::Circle;
  item.radius = radius;
  return item;
}

inline DrawItem drawBox(int x1, int y1, int x2, int y2, Rgb colour, int penWidth) {
  DrawItem item = drawLine(x1, y1, x2, y2, colour, penWidth);
  item.kind = DrawItem::Kind::Box;
  return item;
}

// A line segment of the window's line controls (centre lines, frames, markers).
struct Segment {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Segment&) const = default;
};

}  // namespace corv::desk
