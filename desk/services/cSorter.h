// Sorting of arrays and lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desk/services/cHourGlass.h"
#include "desk/services/deskapp.h"
#include "desk/services/itemtext.h"
#include "desk/services/keyedcollection.h"
#include "desk/services/textutil.h"

namespace corv::desk {

class cSorter {
 public:
  // Sorts ascending in place (bubble sort; numbers by value, texts exactly) and
  // logs the items before and after.
  template <class T>
  std::vector<T>& sort(std::vector<T>& items) {
    app().logger().output(joined(items));
    const std::size_t n = items.size();
    for (std::size_t pass = 1; pass < n; ++pass)
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (items[i + 1] < items[i]) std::swap(items[i], items[i + 1]);
    app().logger().output("\r\n**" + joined(items));
    return items;
  }

  // Replaces the list by one with the same items in ascending order of their
  // lower-cased text; equal items keep their order. Keys are not carried over.
  template <class T>
  void SortCollection(KeyedCollection<T>& list) {
    if (list.empty()) return;
    std::vector<T> items(list.begin(), list.end());
    stableByLowerText(items);
    KeyedCollection<T> sorted;
    for (T& item : items) sorted.add(std::move(item));
    list = std::move(sorted);
  }
  template <class T>
  void SortCollection(std::vector<T>& list) {
    stableByLowerText(list);
  }

  // Sorts the list in place by a property of its items (selection by
  // re-insertion, stable); with keyProperty the moved items are stored under
  // the key it gives, otherwise without a key. The wait cursor shows meanwhile.
  template <class T, class V>
  void SortCollectionByProperty(KeyedCollection<T>& list, const std::function<V(const T&)>& property,
                                bool ascending, const std::function<std::string(const T&)>& keyProperty = {}) {
    cHourGlass hourglass;
    const std::size_t n = list.count();
    for (std::size_t j = 1; j < n; ++j) {
      std::size_t best = j;
      V bestValue = property(list.item(j));
      for (std::size_t i = j + 1; i <= n; ++i) {
        V value = property(list.item(i));
        if (ascending ? value < bestValue : bestValue < value) {
          best = i;
          bestValue = std::move(value);
        }
      }
      if (best != j) {
        T moved = std::move(list.item(best));
        list.remove(best);
        const std::string key = keyProperty ? keyProperty(moved) : std::string();
        list.addBefore(std::move(moved), j, key);
      }
    }
  }

 private:
  template <class T>
  static std::string joined(const std::vector<T>& items) {
    std::string out;
    for (const T& item : items) out += itemText(item) + ",";
    return out;
  }

  // Insertion from the end: walk back while the element there is greater.
  template <class T>
  static void stableByLowerText(std::vector<T>& items) {
    std::vector<T> sorted;
    std::vector<std::string> keys;
    sorted.reserve(items.size());
    for (T& item : items) {
      std::string key = toLowerAscii(itemText(item));
      std::size_t pos = sorted.size();
      while (pos > 0 && keys[pos - 1] > key) --pos;
      sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key));
    }
    items = std::move(sorted);
  }
};

}  // namespace corv::desk
