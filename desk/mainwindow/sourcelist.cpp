/*
 * Holds the rows and answers for them by 1-based number, with 0 standing for no row. The numbered
 * accessors go through row(), which throws on a number outside 1..rowCount(), while findKey()
 * keeps non-empty keys unique for addRow() and setKey(). Row numbers are positions, so a removal
 * shifts every later row down by one.
 */
#include "desk/mainwindow/sourcelist.h"

#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

const std::array<const char*, 25>& sourceListHeaders() {
  static const std::array<const char*, 25> headers = {
      "#",      "File Name", "Size", "Width", "Height", "Yaw", "Pitch", "Roll",    "CYaw",
      "CPitch", "CRoll",     "CX",   "CY",    "CZ",     "a",   "b",     "c",       "FOV",
      "d",      "e",         "g",    "t",     "CP Info", "Stack/Layer ID", "Photometric"};
  return headers;
}

int parameterBoxColumn(int box) {
  // The columns are not contiguous: box 2 is column 7 (Roll), but box 3 jumps to 14 (A), past CYaw
  // to CZ.
  static const std::array<int, 11> columns = {srccol::Yaw, srccol::Pitch, srccol::Roll, srccol::A, srccol::B, srccol::C,
                                              srccol::FOV, srccol::D,     srccol::E,    srccol::G, srccol::T};
  if (box < 0 || box > 10) throw VbError(vberr::SubscriptOutOfRange);
  return columns[static_cast<std::size_t>(box)];
}

cSourceList::cSourceList() {
  columnWidths.fill(kWidthUnset);
  paramBoxVisible.fill(true);
}

SourceListRow& cSourceList::row(int r) {
  if (r < 1 || r > rowCount()) throw VbError(vberr::SubscriptOutOfRange);
  return rows[static_cast<std::size_t>(r - 1)];
}

const SourceListRow& cSourceList::row(int r) const {
  if (r < 1 || r > rowCount()) throw VbError(vberr::SubscriptOutOfRange);
  return rows[static_cast<std::size_t>(r - 1)];
}

int cSourceList::findKey(const std::string& key) const {
  // An empty key never matches, so several rows may have none.
  if (key.empty()) return 0;
  for (int r = 1; r <= rowCount(); ++r)
    if (equalsNoCase(rows[static_cast<std::size_t>(r - 1)].key, key)) return r;
  return 0;
}

void cSourceList::addRow(SourceListRow newRow) {
  if (findKey(newRow.key) != 0) throw VbError(kKeyNotUniqueError, "Key is not unique in collection");
  // Pads or cuts the cells to 24, so that cell() finds each column from 1 to 24.
  newRow.subItems.resize(srccol::Count);
  rows.push_back(std::move(newRow));
}

void cSourceList::removeRow(int r) {
  row(r);  // range check
  rows.erase(rows.begin() + (r - 1));
  // Keeps currentRow on the same row: with 5 current, removing row 2 makes it 4, and removing row
  // 5 makes it 0.
  if (currentRow == r) currentRow = 0;
  else if (currentRow > r) --currentRow;
}

void cSourceList::clear() {
  rows.clear();
  currentRow = 0;
}

std::vector<int> cSourceList::selectedRows() const {
  std::vector<int> out;
  for (int r = 1; r <= rowCount(); ++r)
    if (rows[static_cast<std::size_t>(r - 1)].selected) out.push_back(r);
  return out;
}

int cSourceList::selectedCount() const { return static_cast<int>(selectedRows().size()); }

void cSourceList::deselectAll() {
  for (auto& r : rows) r.selected = false;
}

int cSourceList::lastSelectedRow() const {
  const auto selected = selectedRows();
  return selected.empty() ? 0 : selected.back();
}

void cSourceList::setKey(int r, const std::string& newKey) {
  SourceListRow& target = row(r);
  if (!newKey.empty()) {
    const int holder = findKey(newKey);
    // The row's own key is no clash, so its letter case can change. To exchange two rows' keys,
    // one must be emptied first.
    if (holder != 0 && holder != r) throw VbError(kKeyNotUniqueError, "Key is not unique in collection");
  }
  target.key = newKey;
}

std::string cSourceList::subItem(int r, int column) const {
  if (column < 1 || column > srccol::Count) throw VbError(vberr::SubscriptOutOfRange);
  return row(r).cell(column);
}

void cSourceList::setSubItem(int r, int column, const std::string& text) {
  // Column 0 is refused because the row number is kept in text, not in subItems.
  if (column < 1 || column > srccol::Count) throw VbError(vberr::SubscriptOutOfRange);
  row(r).cell(column) = text;
}

}  // namespace corv::desk
