// What the preview viewer and the centre picker draw, as plain data: display
// lists (desk/services/displaylist.h) in canvas pixels, and the segments of
// the window's line controls. The window side paints them; the rules that
// place them live here, without Qt.
#pragma once

#include <cstdlib>

#include "desk/services/displaylist.h"

namespace corv::desk {

// The preview's strokes carry square ends, so that the segments of an
// outline or a grid line close up.
inline DlLine drawLine(int x1, int y1, int x2, int y2, RgbColor colour, int penWidth) {
  return DlLine{{x1, y1}, {x2, y2}, colour, penWidth, false, false, DlEnds::Square};
}

inline DlCircle drawCircle(int x, int y, int radius, RgbColor colour, int penWidth) {
  return DlCircle{{x, y}, radius, colour, penWidth};
}

// The box with the corners (x1, y1) and (x2, y2), both pixels inside it.
inline DlRect drawBox(int x1, int y1, int x2, int y2, RgbColor colour, int penWidth) {
  const RectI box{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1};
  return DlRect{box, colour, penWidth, std::nullopt, DlEnds::Square};
}

// A line segment of the window's line controls (centre lines, frames, markers).
struct Segment {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Segment&) const = default;
};

inline DlLine segmentLine(const Segment& s, RgbColor colour, int penWidth) {
  return drawLine(s.x1, s.y1, s.x2, s.y2, colour, penWidth);
}

}  // namespace corv::desk
