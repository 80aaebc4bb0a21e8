/*
 * Turns the project's control points into rows of text and carries out the commands given on those
 * rows. showControlPointInfo builds the rows; in the other direction controlPointFromRow parses
 * the cells into a new point, which the project uses to find its own. The cell layout is therefore
 * a contract between the two. Commands that change points end by refilling the list, so row
 * indices taken earlier no longer hold afterwards. The chosen sort column and order outlive a
 * refill.
 */
#include "desk/cpeditor/cpinfo.h"

#include <algorithm>

#include "desk/cpeditor/cpdialogs.h"
#include "desk/cpeditor/cplist.h"
#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

// Pads on the left and keeps the last width characters, so "42" at width 4 becomes two spaces and
// "42". Equal widths let non-negative numbers sort correctly as text.
std::string rightAligned(const std::string& text, std::size_t width) {
  const std::string padded = std::string(width, ' ') + text;
  return padded.substr(padded.size() - width);
}

// Bounds both the entries offered in the box and the count accepted from it, which keeps the two
// in step.
constexpr std::int16_t kMaxThinCount = 30;

}  // namespace

// The order here must match the cell indices written in controlPointInfoRow and read in
// controlPointFromRow.
const std::array<InfoColumn, kInfoColumnCount>& controlPointInfoColumns() {
  static const std::array<InfoColumn, kInfoColumnCount> columns = {{
      {"Image#1", "Im #", 500},
      {"Image 1 x", "x", 700},
      {"Image 1 y", "y", 700},
      {"Image#2", "Im #", 500},
      {"Image 2 x", "x", 700},
      {"Image 2 y", "y", 700},
      {"Alignment", "Alignment", 1100},
      {"Stack ID", "Stack ID", 1000},
      {"Optimized Distance", "Optimized Distance", 1600},
      {"Optimize", "Optimize", 1100},
      {"Morph-to-fit", "Morph-to-fit", 1100},
      {"Micropositioned", "Micropositioned", 1350},
  }};
  return columns;
}

// Cells 0 to 5 are parsed again later, so they must stay plain numbers; the padding does not
// disturb that.
ControlPointInfoRow controlPointInfoRow(std::size_t position, const cControlPoint& cp, std::int32_t imageNumber1,
                                        std::int32_t imageNumber2, std::int32_t stackID1, std::int32_t stackID2,
                                        std::int32_t projectMorphToFit) {
  ControlPointInfoRow row;
  row.key = "CP # " + std::to_string(position);
  auto& c = row.cells;
  c[0] = rightAligned(std::to_string(imageNumber1), 4);
  c[1] = rightAligned(std::to_string(cp.x1), 7);
  c[2] = rightAligned(std::to_string(cp.y1), 7);
  c[3] = rightAligned(std::to_string(imageNumber2), 4);
  c[4] = rightAligned(std::to_string(cp.x2), 7);
  c[5] = rightAligned(std::to_string(cp.y2), 7);
  c[6] = alignmentColumnText(cp.alignmentCode);
  // A stack is shown only when both images share the same nonzero ID; images of two different
  // stacks get "-".
  c[7] = stackID1 != 0 && stackID1 == stackID2 ? std::to_string(stackID1) : "-";
  c[8] = cp.optimizerDistance > 0 ? rightAligned(formatFixed(cp.optimizerDistance, 3, 3), 8) : "--";
  c[9] = cp.useWhenOptimizing ? "Yes" : "No";
  // Only mode 2 shows the point's own flag. Modes 0 and 1 show the project's setting for every
  // point, and other values leave the cell empty.
  switch (projectMorphToFit) {
    case 0: c[10] = "None"; break;
    case 1: c[10] = "All"; break;
    case 2: c[10] = cp.useMorphToFit ? "Yes" : "No"; break;
    default: break;
  }
  // The shift of the second image's position since micropositioning: from (100, 100) to (103, 98)
  // reads "3,-2".
  c[11] = cp.hasBeenMicroPositioned()
              ? std::to_string(cp.x2 - cp.previous_x2) + "," + std::to_string(cp.y2 - cp.previous_y2)
              : "--";
  return row;
}

// Creates an empty project when there is none, so callers need no null check. Although const, it
// can change the application's state.
std::shared_ptr<cPTObject> cControlPointInfo::project() const {
  if (!app().project) app().project = std::make_shared<cPTObject>();
  return app().project;
}

void cControlPointInfo::load() {
  thinCountEntries.clear();
  for (int i = 1; i <= kMaxThinCount; ++i) thinCountEntries.push_back(std::to_string(i));
  const std::int16_t count = settings().thinCount;
  // Entries are 0-based while counts start at 1: a stored 12 selects index 11, and a stored 0 or
  // 31 falls back to the entry "1".
  thinCountSelection = count >= 1 && count <= kMaxThinCount ? count - 1 : 0;
  thinCountText = thinCountEntries[static_cast<std::size_t>(thinCountSelection)];
}

// An empty refusal text means the count was accepted. On refusal the caller's count is left
// untouched.
bool cControlPointInfo::chosenThinCount(std::int16_t& count) const {
  std::int32_t kept = 0;
  if (const std::string refusal = countRefusal("The number of control points to keep per image pair", thinCountText,
                                               1, kMaxThinCount, &kept);
      !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  count = static_cast<std::int16_t>(kept);
  return true;
}

void cControlPointInfo::showControlPointInfo() {
  try {
    cHourGlass hourGlass;
    app().eventPump().pump();
    const auto p = project();
    rows.clear();
    // The image numbers come from this map, so it is brought up to date before the first lookup.
    p->updateFilenameIndexMap();
    auto number = [&p](const std::string& name) -> std::int32_t {
      if (!p->filenameIndexMap) return -1;
      const std::int32_t* n = p->filenameIndexMap->find(name);
      return n ? *n : -1;
    };
    // An image that is not found gives 0, which the row shows as no stack.
    auto stack = [&p](const std::string& name) -> std::int32_t {
      const auto* f = p->colImageFiles.find(name);
      return f && *f ? (*f)->stackID : 0;
    };
    std::size_t position = 0;
    for (const auto& cp : p->colControlPoints) {
      // Counted before the null check, so keys keep the place in the collection: if the second
      // entry is null, the next row is still "CP # 3".
      ++position;
      if (!cp) continue;
      rows.push_back(controlPointInfoRow(position, *cp, number(cp->Image1), number(cp->image2), stack(cp->Image1),
                                         stack(cp->image2), p->morphToFit));
    }
    // The rows were added in project order, so the user's sorting has to be applied again.
    sortRows();
    updateStatistics();
  } catch (const std::exception& ex) {
    app().dialogs().messageBox(toVbError(ex).description(), vb::OKOnly, "showControlPointInfo");
  }
}

void cControlPointInfo::updateStatistics() {
  const auto p = project();
  // Must come before the text is built, which reads the average and median from the project.
  p->calculateAvgCPDistFromCollection(nullptr);
  statistics = "Statistics:    " + std::to_string(p->colImageFiles.count()) + " images.   " +
               std::to_string(p->colControlPoints.count()) + " control points.   " +
               "Average CP distance: " + formatFixed(p->avgControlPointDist_LastOptimized, 2, 2) + "   " +
               "Median CP distance: " + formatFixed(p->medControlPointDist_LastOptimized, 2, 2);
}

// Without a chosen column the rows stay as they are. Both directions use a stable sort with the
// operands swapped, so rows with equal cells keep their previous order, descending too.
void cControlPointInfo::sortRows() {
  if (sortColumn < 1 || sortColumn > kInfoColumnCount) return;
  const auto c = static_cast<std::size_t>(sortColumn - 1);
  // Texts compared by character codes: the padded numbers sort by value.
  if (sortOrder == 0)
    std::stable_sort(rows.begin(), rows.end(), [c](const auto& a, const auto& b) { return a.cells[c] < b.cells[c]; });
  else
    std::stable_sort(rows.begin(), rows.end(), [c](const auto& a, const auto& b) { return b.cells[c] < a.cells[c]; });
}

// A column out of range leaves the remembered sorting untouched, and any order other than 1 counts
// as ascending.
void cControlPointInfo::sortListViewByColumnIndex(int index, int order) {
  if (index < 1 || index > kInfoColumnCount) return;
  sortColumn = index;
  sortOrder = order == 1 ? 1 : 0;
  sortRows();
}

// One order is shared by all columns and flips at each valid click; as it starts at 0, the first
// click sorts descending.
void cControlPointInfo::columnClicked(int index) { sortListViewByColumnIndex(index, sortOrder == 1 ? 0 : 1); }

// The result is a new object, not the project's point: changing it changes nothing in the project,
// and fields without a cell, such as alignmentCode, keep their defaults.
std::shared_ptr<cControlPoint> cControlPointInfo::controlPointFromRow(const ControlPointInfoRow& row) const {
  try {
    const auto p = project();
    const auto image1 = p->fileDataForIndex(vbCLng(vbVal(row.cells[0])));
    const auto image2 = p->fileDataForIndex(vbCLng(vbVal(row.cells[3])));
    // Thrown to reach the handler below, so a missing image ends like any other failure, with the
    // message and a null result.
    if (!image1 || !image2) throw VbError(vberr::SubscriptOutOfRange);
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = image1->name;
    cp->image2 = image2->name;
    cp->x1 = vbCLng(vbVal(row.cells[1]));
    cp->y1 = vbCLng(vbVal(row.cells[2]));
    cp->x2 = vbCLng(vbVal(row.cells[4]));
    cp->y2 = vbCLng(vbVal(row.cells[5]));
    cp->useWhenOptimizing = equalsNoCase(vbTrim(row.cells[9]), "yes");
    // Only "Yes" gives true, so "All" and "None" from the project-wide modes both read as false.
    cp->useMorphToFit = equalsNoCase(vbTrim(row.cells[10]), "yes");
    return cp;
  } catch (const std::exception& ex) {
    app().dialogs().messageBox("Error creating CP from list: " + toVbError(ex).description(), vb::OKOnly,
                               kProgramTitle);
    return nullptr;
  }
}

void cControlPointInfo::doubleClickRow(int row) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  try {
    const auto cp = controlPointFromRow(rows[static_cast<std::size_t>(row)]);
    if (cp && showControlPointInViewers) showControlPointInViewers(*cp);
  } catch (const std::exception& ex) {
    app().dialogs().messageBox("Error showing selected control point: " + toVbError(ex).description(), vb::OKOnly,
                               kProgramTitle);
  }
}

// Rows are turned into points first, then removed, and triangles are tidied once after the last
// removal. Indices out of range and rows that cannot be read are skipped.
void cControlPointInfo::deleteRows(const std::vector<int>& selected) {
  const auto p = project();
  std::vector<std::shared_ptr<cControlPoint>> points;
  for (int i : selected)
    if (i >= 0 && i < static_cast<int>(rows.size()))
      if (auto cp = controlPointFromRow(rows[static_cast<std::size_t>(i)])) points.push_back(cp);
  for (const auto& cp : points) p->removeControlPointMatching(*cp);
  p->removeOrphanedTriangles();
  showControlPointInfo();
  if (refreshControlPointsTab) refreshControlPointsTab();
}

void cControlPointInfo::modifySelectedControlPointSettings(const std::vector<int>& selected) {
  const auto p = project();
  std::vector<std::shared_ptr<cControlPoint>> found;
  for (int i : selected) {
    if (i < 0 || i >= static_cast<int>(rows.size())) continue;
    const auto row = controlPointFromRow(rows[static_cast<std::size_t>(i)]);
    if (!row) continue;
    // The parsed row serves only as a search key; the flags are later written to the points the
    // project returns.
    if (auto cp = p->getControlPointMatchingCP(*row)) found.push_back(cp);
  }
  if (found.empty()) {
    app().dialogs().messageBox("Could not find selected control point(s)", vb::OKOnly, kProgramTitle);
    return;
  }
  const auto n = static_cast<std::int64_t>(found.size());
  const auto o = std::count_if(found.begin(), found.end(), [](const auto& cp) { return cp->useWhenOptimizing; });
  const auto m = std::count_if(found.begin(), found.end(), [](const auto& cp) { return cp->useMorphToFit; });
  // Gives 0 when all selected points have the flag, 1 when none has, and 100 for a mixture. Of
  // three points, 3 set gives 0, 0 set gives 1 and 2 set gives 100.
  auto preset = [n](std::int64_t k) -> std::int16_t { return k == n ? 0 : k == 0 ? 1 : 100; };
  frmControlPointSettingsLogic settingsDialog;
  settingsDialog.optimizeIndex = preset(o);
  // The individual morph flags count only in mode 2, so in other modes the option is hidden and
  // the flags are left alone.
  if (p->morphToFit == 2) {
    settingsDialog.morphIndex = preset(m);
    settingsDialog.bShowMorphOptions = true;
  } else {
    settingsDialog.morphIndex = 100;
    settingsDialog.bShowMorphOptions = false;
  }
  // The dialog edits the presets in place. If they come back unchanged, the loop below alters
  // nothing, since 100 is skipped and 0 or 1 repeats what the points already have.
  if (showSettingsDialog) showSettingsDialog(settingsDialog);
  for (const auto& cp : found) {
    if (settingsDialog.bShowMorphOptions && settingsDialog.morphIndex != 100)
      cp->useMorphToFit = settingsDialog.morphIndex == 0;
    if (settingsDialog.optimizeIndex != 100) cp->useWhenOptimizing = settingsDialog.optimizeIndex == 0;
  }
  showControlPointInfo();
}

// The setting is written only here; thinning uses the typed count without storing it.
bool cControlPointInfo::close() {
  std::int16_t count = 0;
  if (!chosenThinCount(count)) return false;
  settings().thinCount = count;
  return true;
}

void cControlPointInfo::thinByDistance() {
  std::int16_t count = 0;
  if (!chosenThinCount(count)) return;
  {
    // The inner block ends the life of relay before the list is refilled.
    cEventHandler relay;
    project()->thinControlPoints(count, true);
  }
  showControlPointInfo();
}

void cControlPointInfo::thinByLocation() {
  std::int16_t count = 0;
  if (!chosenThinCount(count)) return;
  {
    cEventHandler relay;
    project()->thinByGeography(count);
  }
  showControlPointInfo();
}

// Takes no count, so an invalid entry in the box does not stop it.
void cControlPointInfo::thinByStackID() {
  {
    cEventHandler relay;
    project()->thinByStackingGroup(true);
  }
  showControlPointInfo();
}

void cControlPointInfo::deleteAll() {
  // Any answer other than Yes leaves the points in place.
  if (app().dialogs().messageBox("Are you sure you want to remove all control points?", vb::YesNo, "Confirm") !=
      vb::Yes)
    return;
  project()->colControlPoints = CPCollection();
  showControlPointInfo();
  if (refreshControlPointsTab) refreshControlPointsTab();
}

}  // namespace corv::desk
