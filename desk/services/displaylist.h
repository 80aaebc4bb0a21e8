// What an image viewer draws over its picture, as a list of simple shapes in
// viewer pixels: lines, circles, rectangles, texts and hatched polygons. The
// control-point viewers and the preview viewer build such lists in their
// plain code; the window side paints a list as it is, in its order, with one
// painter (desk/services/gui/DisplayListPainter.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desk/services/markercolor.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

// How a stroke ends and turns a corner.
enum class DlEnds : std::uint8_t {
  Flat,    // ends exactly at its end points, square (mitred) corners: crisp markers
  Square,  // carried half the pen width past its end points, bevelled corners:
           // separate segments of a chain close up
};

struct DlLine {
  PointI a, b;
  RgbColor color;
  std::int32_t width = 1;
  bool invert = false;  // drawn inverting the pixels below (visible on any picture)
  bool dashed = false;
  DlEnds ends = DlEnds::Flat;
};
struct DlCircle {
  PointI centre;
  std::int32_t radius = 0;
  RgbColor color;
  std::int32_t width = 1;
  bool invert = false;
  std::optional<RgbColor> fill = std::nullopt;  // the inside, when filled
};
// The outline of a rectangle from (x, y) to (x + width, y + height).
struct DlRect {
  RectI rect;
  RgbColor color;
  std::int32_t width = 1;
  std::optional<RgbColor> fill = std::nullopt;  // the inside, when filled
  DlEnds ends = DlEnds::Flat;
};
// Text whose top left corner is at `at`.
struct DlText {
  PointI at;
  std::string text;
  RgbColor color;
  std::int32_t pointSize = 10;
  bool bold = false;
};
// A closed polygon: its outline, and a hatch over the inside by the even-odd
// rule, or over `bounds` minus the polygon when inverted.
struct DlHatchedPolygon {
  std::vector<PointI> points;
  bool inverted = false;
  RectI bounds;
  RgbColor outline;
  RgbColor hatch;
  std::int32_t width = 1;
};

using DisplayItem = std::variant<DlLine, DlCircle, DlRect, DlText, DlHatchedPolygon>;

struct DisplayList {
  std::vector<DisplayItem> items;
  void clear() { items.clear(); }
  bool empty() const { return items.empty(); }
  template <class T>
  void add(T item) { items.emplace_back(std::move(item)); }
  // The items of one kind, in drawing order.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const DisplayItem& i : items)
      if (const T* p = std::get_if<T>(&i)) out.push_back(*p);
    return out;
  }
};

}  // namespace corv::desk
