/*
 * Implements the in-memory rows and the exchange of two rows. The swapper works through IListRows
 * alone, reading a value before overwriting it, so it serves other list forms too. ListRows
 * reports bad indexes and duplicate keys by throwing, which the swapper turns into false.
 */
#include "desk/services/cListItemSwapper.h"

#include <exception>

#include "desk/services/vberror.h"

namespace corv::desk {

ListRow& ListRows::at(int row) {
  // Row 1 is rows[0]; the check keeps row 0 from wrapping to a huge index.
  if (row < 1 || row > rowCount()) throw VbError(vberr::SubscriptOutOfRange);
  return rows[static_cast<std::size_t>(row - 1)];
}

const ListRow& ListRows::at(int row) const {
  if (row < 1 || row > rowCount()) throw VbError(vberr::SubscriptOutOfRange);
  return rows[static_cast<std::size_t>(row - 1)];
}

void ListRows::setKey(int row, const std::string& key) {
  ListRow& target = at(row);
  if (!key.empty()) {
    // The row itself is skipped, so setting its present key again succeeds. Empty keys are not
    // compared and may repeat.
    for (int r = 1; r <= rowCount(); ++r)
      if (r != row && rows[static_cast<std::size_t>(r - 1)].key == key)
        throw VbError(kKeyNotUniqueError, "Key is not unique in collection");
  }
  target.key = key;
}

std::string ListRows::subItem(int row, int column) const {
  const ListRow& r = at(row);
  if (column < 1 || column > static_cast<int>(r.subItems.size())) throw VbError(vberr::SubscriptOutOfRange);
  return r.subItems[static_cast<std::size_t>(column - 1)];
}

void ListRows::setSubItem(int row, int column, const std::string& text) {
  ListRow& r = at(row);
  if (column < 1 || column > static_cast<int>(r.subItems.size())) throw VbError(vberr::SubscriptOutOfRange);
  r.subItems[static_cast<std::size_t>(column - 1)] = text;
}

bool cListItemSwapper::swapListItemsEx(int a, int b, IListRows& list, bool swapText) {
  try {
    const int rows = list.rowCount();
    if (a <= 0 || b <= 0 || a > rows || b > rows) return false;
    // Two rows may never hold the same key at one instant.
    const std::string keyA = list.key(a);
    const std::string keyB = list.key(b);
    // With keys "p" and "q", giving row a "q" at once would fail, as row b still holds it. The
    // placeholder frees "q" first.
    list.setKey(b, "So that we dont have two identical keys at one instant");
    list.setKey(a, keyB);
    list.setKey(b, keyA);
    if (swapText) {
      const std::string textA = list.text(a);
      list.setText(a, list.text(b));
      list.setText(b, textA);
    }
    // Row a's count drives the loop, so both rows need the same number of sub-items.
    const int columns = list.subItemCount(a);
    for (int c = 1; c <= columns; ++c) {
      const std::string subA = list.subItem(a, c);
      list.setSubItem(a, c, list.subItem(b, c));
      list.setSubItem(b, c, subA);
    }
    const bool checkedA = list.checked(a);
    list.setChecked(a, list.checked(b));
    list.setChecked(b, checkedA);
    return true;
  } catch (const std::exception&) {
    // Nothing is rolled back: exchanges made before the failure remain.
    return false;
  }
}

}  // namespace corv::desk
