/*
 * Settles how many processors to use, with the environment taking precedence over the machine, and
 * sorts doubles in place.
 */
#include "sysutil.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/sysinfo.h"

namespace corv {

int processorCount() {
  const char* value = std::getenv("NUMBER_OF_PROCESSORS");
  // An empty variable counts as none, as on Windows, where setting a variable
  // to nothing removes it.
  if (!value || !*value) return -1;
  const long count = std::strtol(value, nullptr, 10);
  if (count < 1) return 1;
  if (count > 64) return 64;
  return static_cast<int>(count);
}

int processorsToUse() {
  const int set = processorCount();
  return set > 0 ? set : std::clamp(platform::processorCount(), 1, 64);
}

// Values not below the pivot gather in front of store: 3, 5, 4 becomes 5, 4, 3 and returns index
// 1.
int partitionDescending(double* values, int first, int last) {
  const double pivot = values[last];
  int store = first;
  for (int i = first; i < last; ++i) {
    if (values[i] >= pivot) std::swap(values[i], values[store++]);
  }
  std::swap(values[store], values[last]);
  return store;
}

void sortDescending(double* values, int first, int last) {
  // Only the left part recurses; the loop goes on with the right part.
  while (first < last) {
    const int pivot = partitionDescending(values, first, last);
    sortDescending(values, first, pivot - 1);
    first = pivot + 1;
  }
}

}  // namespace corv
