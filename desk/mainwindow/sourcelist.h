// The Source Images tab's state as plain data: the 25-column list of source
// images (one row per project image, in project order), the row selection,
// the eleven parameter boxes of "Modify Image Parameters", the EXIF line and
// the column widths. The tab's operations (cSourceImages) work on it; the
// window shows it and copies the user's selection and typing back into it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desk/services/cListItemSwapper.h"

namespace corv::desk {

// Sub-item numbers of the list's columns (the row text is column 0, "#").
namespace srccol {
inline constexpr int FileName = 1, Size = 2, Width = 3, Height = 4, Yaw = 5, Pitch = 6, Roll = 7, CYaw = 8,
                     CPitch = 9, CRoll = 10, CX = 11, CY = 12, CZ = 13, A = 14, B = 15, C = 16, FOV = 17, D = 18,
                     E = 19, G = 20, T = 21, CPInfo = 22, StackLayer = 23, Photometric = 24;
inline constexpr int Count = 24;  // sub-items per row
}  // namespace srccol

// The 25 column headers, "#" first.
const std::array<const char*, 25>& sourceListHeaders();

// Row fore colours as the list view takes them (&HBBGGRR): black for an
// existing file, red for a missing one.
inline constexpr std::int32_t kRowColorBlack = 0;
inline constexpr std::int32_t kRowColorRed = 255;

// A column width the refresh does not set (the main window sizes it).
inline constexpr std::int32_t kWidthUnset = -1;

struct SourceListRow {
  std::string key;   // the image's file name
  std::string text;  // the row number
  std::vector<std::string> subItems = std::vector<std::string>(srccol::Count);
  bool checked = false;
  bool selected = false;
  std::int32_t foreColor = kRowColorBlack;
  // The cells as they were made from the image. Taking the list back into the
  // project changes only the values whose cell differs from this, so a row
  // never changes its image by itself (nor undoes a change made elsewhere
  // since the row was made).
  std::vector<std::string> shown;
  // Set when the row was reset: the image's photometric values are dropped
  // when the list is taken back, even those its (empty) column cannot show.
  bool photometricCleared = false;

  const std::string& cell(int column) const { return subItems.at(static_cast<std::size_t>(column - 1)); }
  std::string& cell(int column) { return subItems.at(static_cast<std::size_t>(column - 1)); }
};

class cSourceList : public IListRows {
 public:
  std::vector<SourceListRow> rows;

  // Column widths in twips by column (0 = "#"); kWidthUnset where the
  // refresh leaves the width to the window.
  std::array<std::int32_t, 25> columnWidths{};

  // txtYawPitchRoll(0..10): yaw, pitch, roll, a, b, c, FOV, d, e, g, t.
  std::array<std::string, 11> paramBoxes;
  std::array<bool, 11> paramBoxVisible{};
  // The tag of box 0: the number of the row clicked last ("" before any click).
  std::string storedRowTag;
  // lblExif.
  std::string exifLabel;
  // The list's current row (1-based; 0 none), the one a click made current.
  int currentRow = 0;
  // Set while the list is refilled; the list is then not taken into the project.
  bool refreshGuard = false;
  // Set by operations that give the list the keyboard focus; the window
  // clears it when it has done so.
  bool focusWanted = false;

  cSourceList();

  // ---- Rows -----------------------------------------------------------------------------
  // Appends a row; error 35602 when another row has its key (any letter case).
  void addRow(SourceListRow row);
  void removeRow(int row);
  void clear();
  // The 1-based row holding the key (any letter case), 0 when none.
  int findKey(const std::string& key) const;
  SourceListRow& row(int row);
  const SourceListRow& row(int row) const;

  // ---- Selection -------------------------------------------------------------------------
  std::vector<int> selectedRows() const;
  int selectedCount() const;
  void deselectAll();
  // The last selected row from the top, 0 when none is selected.
  int lastSelectedRow() const;

  // ---- IListRows (row exchange) -------------------------------------------------------------
  int rowCount() const override { return static_cast<int>(rows.size()); }
  std::string key(int r) const override { return row(r).key; }
  void setKey(int r, const std::string& key) override;
  std::string text(int r) const override { return row(r).text; }
  void setText(int r, const std::string& text) override { row(r).text = text; }
  int subItemCount(int) const override { return srccol::Count; }
  std::string subItem(int r, int column) const override;
  void setSubItem(int r, int column, const std::string& text) override;
  bool checked(int r) const override { return row(r).checked; }
  void setChecked(int r, bool on) override { row(r).checked = on; }
};

// The text of a parameter box k (0..10) is column parameterBoxColumn(k) of a row.
int parameterBoxColumn(int box);

}  // namespace corv::desk
