// The list of the displayed pair's control points (one row per point, in the
// stored pixel grid) and the choices of the straight-line combo box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

class cControlPoint;

struct ControlPointRow {
  std::string text;                  // the row number's last two characters
  std::array<std::string, 8> cells;  // columns 1 to 8
  std::int32_t pointId = 0;          // the identity of the point the row shows
  bool operator==(const ControlPointRow&) const = default;
};

// Captions of the list's columns (the row number first).
const std::array<std::string, 9>& controlPointListHeaders();

// The row of a point; rowNumber counts from 1.
ControlPointRow controlPointListRow(std::int32_t rowNumber, const cControlPoint& cp, std::int32_t projectMorphToFit);
// The point a row shows: the displayed pair's names and the row's positions.
cControlPoint controlPointOfRow(const ControlPointRow& row, const std::string& image1, const std::string& image2);
// The alignment column's text of a code: "Horiz & Vert", "Vertical Line",
// "Horizontal Line", "Line#<code>".
std::string alignmentColumnText(std::int32_t code);

// The straight-line combo: "New..." and "t3" .. "t<nextCode - 1>".
std::vector<std::string> lineAlignmentEntries(std::int32_t nextLineCode);
// The entry selected after a refill: the last one when lines were added, else
// the remembered one while it exists, else "New..." (0).
int lineAlignmentSelection(int rememberedEntry, int entriesBefore, std::int32_t nextLineCode);

}  // namespace corv::desk
