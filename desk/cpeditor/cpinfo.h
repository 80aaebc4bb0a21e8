// "Control Point Information" (formControlPointInfo): every control point of
// the project in a list of twelve columns with the project's statistics
// above it, sorted by a column; from it points are shown in the editor,
// deleted, thinned, and their optimize and morph-to-fit flags changed. The
// window only shows these rows and forwards its buttons here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corv::desk {

class cControlPoint;
class cPTObject;
class frmControlPointSettingsLogic;

struct InfoColumn {
  const char* key;
  const char* header;
  int widthTwips;
};
inline constexpr int kInfoColumnCount = 12;
const std::array<InfoColumn, kInfoColumnCount>& controlPointInfoColumns();

struct ControlPointInfoRow {
  std::string key;  // "CP # " and the point's position in the project (1-based)
  std::array<std::string, kInfoColumnCount> cells;
};

// The row of a point; image numbers are 1-based positions (-1 unknown).
ControlPointInfoRow controlPointInfoRow(std::size_t position, const cControlPoint& cp, std::int32_t imageNumber1,
                                        std::int32_t imageNumber2, std::int32_t stackID1, std::int32_t stackID2,
                                        std::int32_t projectMorphToFit);

class cControlPointInfo {
 public:
  static constexpr const char* kInstruction =
      "This screen shows information about all the control points in the current project.  Double click on a row "
      "to see a control point.  Click on a column header to sort table.  Select one or more rows and right-click "
      "for more options.";

  // What the window needs of the rest of the program: the Control Points
  // tab showing a point, and that tab refreshed.
  std::function<void(const cControlPoint&)> showControlPointInViewers;
  std::function<void()> refreshControlPointsTab;
  // The "Control Point Settings" dialog, modal, on the preset values.
  std::function<void(frmControlPointSettingsLogic&)> showSettingsDialog;

  // The rows in the order shown, and the statistics line.
  std::vector<ControlPointInfoRow> rows;
  std::string statistics;
  // Sorting: 1-based column and order (0 ascending, 1 descending); 0: none.
  int sortColumn = 0;
  int sortOrder = 0;
  // The thin count box: "1" to "30", the entry selected, the text typed.
  std::vector<std::string> thinCountEntries;
  int thinCountSelection = 0;
  std::string thinCountText;

  // Loading: the count box from the setting thinCount.
  void load();
  // Refills the rows (sorted as before) and the statistics.
  void showControlPointInfo();
  void updateStatistics();
  // Sorts by a 1-based column (nothing for a column beyond the last).
  void sortListViewByColumnIndex(int index, int order);
  // A header click: the other order on that column.
  void columnClicked(int index);
  // The count typed in the box: a whole number from 1 to 30, else the box is
  // named in a message and false is returned.
  bool chosenThinCount(std::int16_t& count) const;

  // The point of a row (images by their numbers); none after the message
  // "Error creating CP from list: ...".
  std::shared_ptr<cControlPoint> controlPointFromRow(const ControlPointInfoRow& row) const;
  // Row indices are positions in `rows`.
  void doubleClickRow(int row);
  void deleteRows(const std::vector<int>& selected);
  void modifySelectedControlPointSettings(const std::vector<int>& selected);

  // The buttons.
  // Stores the chosen count in thinCount; false (the window stays) when the
  // count is refused.
  bool close();
  // Thin with the chosen count; a refused count thins nothing.
  void thinByDistance();
  void thinByLocation();
  void thinByStackID();
  void deleteAll();
  void refresh() { showControlPointInfo(); }

 private:
  void sortRows();
  std::shared_ptr<cPTObject> project() const;
};

}  // namespace corv::desk
