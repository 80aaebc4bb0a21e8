/*
 * Formats control points as the text rows of the pair's list, reads a row's positions back, and
 * works out the entries of the straight-line combo box. A row keeps the point's id beside its
 * cells, so a selected row can be traced to its point. The way back parses the four position
 * cells, so their text must stay readable as numbers.
 */
#include "desk/cpeditor/cplist.h"

#include "desk/project/cControlPoint.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/conversions.h"

namespace corv::desk {

namespace {

std::string lastChars(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// Puts seven spaces in front and keeps the last width characters: "12" at width 7 becomes five
// spaces and "12". Text longer than the width loses its leading characters.
std::string rightAligned(const std::string& text, std::size_t width) {
  return lastChars(std::string(7, ' ') + text, width);
}

}  // namespace

const std::array<std::string, 9>& controlPointListHeaders() {
  static const std::array<std::string, 9> headers = {"#",         "X1",       "Y1",    "X2",      "Y2",
                                                     "Alignment", "Distance", "Morph", "Optimize"};
  return headers;
}

ControlPointRow controlPointListRow(std::int32_t rowNumber, const cControlPoint& cp, std::int32_t projectMorphToFit) {
  ControlPointRow row;
  row.pointId = cp.id;
  // Row 7 shows " 7", row 100 shows "00".
  row.text = lastChars(" " + std::to_string(rowNumber), 2);
  row.cells[0] = rightAligned(std::to_string(cp.x1), 7);
  row.cells[1] = rightAligned(std::to_string(cp.y1), 7);
  row.cells[2] = rightAligned(std::to_string(cp.x2), 7);
  row.cells[3] = rightAligned(std::to_string(cp.y2), 7);
  row.cells[4] = alignmentColumnText(cp.alignmentCode);
  // A distance of zero or less leaves the cell empty.
  if (cp.optimizerDistance > 0) row.cells[5] = rightAligned(formatFixed(cp.optimizerDistance, 3, 3), 12);
  switch (projectMorphToFit) {
    case 0: row.cells[6] = "None"; break;
    case 1: row.cells[6] = "All"; break;
    case 2: row.cells[6] = cp.useMorphToFit ? "Yes" : "No"; break;
    default: break;
  }
  row.cells[7] = cp.useWhenOptimizing ? "Yes" : "No";
  return row;
}

// Alignment, id and flags keep their defaults, so the result serves to match a point by names and
// positions, not to replace it.
cControlPoint controlPointOfRow(const ControlPointRow& row, const std::string& image1, const std::string& image2) {
  cControlPoint cp;
  cp.Image1 = image1;
  cp.image2 = image2;
  cp.x1 = static_cast<std::int32_t>(vbVal(row.cells[0]));
  cp.y1 = static_cast<std::int32_t>(vbVal(row.cells[1]));
  cp.x2 = static_cast<std::int32_t>(vbVal(row.cells[2]));
  cp.y2 = static_cast<std::int32_t>(vbVal(row.cells[3]));
  return cp;
}

std::string alignmentColumnText(std::int32_t code) {
  // The names do not depend on the stitcher in use: one vocabulary serves
  // every row of every list.
  static const cPanoConstantConverter vocabulary(true);
  return vocabulary.alignmentTypeForIndex(code);
}

std::vector<std::string> lineAlignmentEntries(std::int32_t nextLineCode) {
  std::vector<std::string> entries{"New..."};
  // With nextLineCode 5 the entries are "New...", "t3" and "t4", so entry n stands for code n + 2.
  for (std::int32_t code = 3; code <= nextLineCode - 1; ++code) entries.push_back("t" + std::to_string(code));
  return entries;
}

int lineAlignmentSelection(int rememberedEntry, int entriesBefore, std::int32_t nextLineCode) {
  const int entriesNow = static_cast<int>(lineAlignmentEntries(nextLineCode).size());
  // Compares line counts without "New...": two entries before and nextLineCode 5 give 1 < 2, so
  // the new last entry is chosen.
  const bool added = entriesBefore - 1 < nextLineCode - 3;
  if (added) return entriesNow - 1;
  if (rememberedEntry >= 0 && rememberedEntry < entriesNow) return rememberedEntry;
  return 0;
}

}  // namespace corv::desk
