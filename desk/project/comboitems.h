// The entries of the window's shared combo boxes (lens type, projection,
// output format, interpolator) for the configured engines, and finding an
// entry by its code. The main window's tabs, its small dialogs and the
// preview viewer offer the same lists.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

// One entry of a combo box: its text and its item data (the code).
struct ComboItem {
  std::string text;
  int code = 0;
  bool operator==(const ComboItem&) const = default;
};

// The entries of the shared combo boxes, for the configured engines.
std::vector<ComboItem> lensTypeComboItems();
std::vector<ComboItem> projectionComboItems(const std::vector<int>& excludedCodes);
std::vector<ComboItem> outputFormatComboItems();
std::vector<ComboItem> interpolatorComboItems();
// The index of the first entry with the wanted code, else (fallback not -1)
// of the first with the fallback code, else 0; -1 for an empty list.
int selectComboItemByData(const std::vector<ComboItem>& items, int wantedCode, int fallbackCode);
// The code of that entry: what the box shows for the wanted code; -1 for an
// empty list.
int comboCodeToShow(const std::vector<ComboItem>& items, int wantedCode, int fallbackCode);

}  // namespace corv::desk
