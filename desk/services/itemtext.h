// The text form of a list item, as the collection and sorting routines join
// and compare them: texts as they are, numbers in their default text.
#pragma once

#include <string>
#include <type_traits>

#include "desk/services/conversions.h"

namespace corv::desk {

inline std::string itemText(const std::string& value) { return value; }
inline std::string itemText(const char* value) { return value; }
template <class T>
  requires std::is_arithmetic_v<T>
std::string itemText(T value) {
  if constexpr (std::is_same_v<T, bool>) return value ? "True" : "False";
  else if constexpr (std::is_same_v<T, float>) return vbTextSingle(value);
  else if constexpr (std::is_floating_point_v<T>) return vbText(static_cast<double>(value));
  else return std::to_string(value);
}

}  // namespace corv::desk
