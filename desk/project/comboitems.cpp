/*
 * Builds lists of entries by running through codes and skipping those the configured engines or
 * the caller rule out, then finds entries in such a list. Skipping and reordering make an entry's
 * position differ from its code, so a choice is looked up by code, not by index. The engine
 * settings are read anew whenever a list is built.
 */
#include "desk/project/comboitems.h"

#include <algorithm>

#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cSettings.h"

namespace corv::desk {

std::vector<ComboItem> lensTypeComboItems() {
  const cPanoConstantConverter names;
  std::vector<ComboItem> out;
  const bool all = usesOwnStitcher() && usesOwnOptimizer();
  const int last = all ? names.lensTypesCount() : 4;
  for (int code = 0; code <= last; ++code) {
    // Code 3 is dropped only when both own engines are in use; the short list of codes 0 to 4
    // keeps it.
    if (all && code == 3) continue;
    std::string name = names.lensTypesStringForIndex(code);
    const auto first = name.find_first_not_of(' ');
    // A name that is empty or all spaces gives no entry.
    if (first == std::string::npos) continue;
    out.push_back({name, code});
  }
  return out;
}

std::vector<ComboItem> projectionComboItems(const std::vector<int>& excludedCodes) {
  const cPanoConstantConverter names;
  std::vector<ComboItem> out;
  const int last = usesOwnStitcher() ? names.projectionFormatsCount() : 7;
  for (int code = 0; code <= last; ++code) {
    if (code == 12 || code == 27 || code == 28) continue;
    if (std::find(excludedCodes.begin(), excludedCodes.end(), code) != excludedCodes.end()) continue;
    out.push_back({names.projectionFormatStringForIndex(code), code});
  }
  return out;
}

std::vector<ComboItem> outputFormatComboItems() {
  const cPanoConstantConverter names;
  std::vector<ComboItem> out;
  const bool pt = usesPTStitcher(), own = usesOwnStitcher();
  for (int code = 0; code <= names.panoFileFormatsCount(); ++code) {
    if (((code >= 2 && code <= 6) || code == 9 || code == 13) && !pt) continue;
    if (code >= 15 && code <= 17 && !own) continue;
    out.push_back({names.panoFormatStringForIndex(code), code});
  }
  return out;
}

std::vector<ComboItem> interpolatorComboItems() {
  const cPanoConstantConverter names;
  std::vector<ComboItem> out;
  // This is the order shown: code 6 stands at index 0, so selectComboItemByData lands on it when
  // nothing matches.
  for (int code : {6, 5, 0, 1, 2, 3, 4, 7}) out.push_back({names.interpolatorSettingsForIndex(code), code});
  if (usesOwnStitcher())
    for (int code : {8, 9}) out.push_back({names.interpolatorSettingsForIndex(code), code});
  return out;
}

int selectComboItemByData(const std::vector<ComboItem>& items, int wantedCode, int fallbackCode) {
  if (items.empty()) return -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].code == wantedCode) return static_cast<int>(i);
  // With codes 6, 5, 0, wanted 9 and fallback 5 the result is index 1; with fallback -1 it is 0.
  if (fallbackCode != -1)
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].code == fallbackCode) return static_cast<int>(i);
  return 0;
}

int comboCodeToShow(const std::vector<ComboItem>& items, int wantedCode, int fallbackCode) {
  const int index = selectComboItemByData(items, wantedCode, fallbackCode);
  return index < 0 ? -1 : items[static_cast<std::size_t>(index)].code;
}

}  // namespace corv::desk
