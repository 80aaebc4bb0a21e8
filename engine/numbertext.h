// Numbers into text without the locale, for the texts the engine writes
// (results block, HTML summary). A value that is not finite is written as 0,
// so no "nan" or "inf" ever reaches a text that others read back.
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace corv::engine::text {

// "%.<precision>f".
inline void appendFixed(std::string& out, double value, int precision) {
  if (!std::isfinite(value)) value = 0.0;
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  if (result.ec == std::errc()) out.append(buffer, result.ptr);
  else out += '0';
}

inline void appendInt(std::string& out, long long value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Text and numbers in the order of a line.
struct Line {
  std::string& out;
  Line& text(std::string_view s) {
    out.append(s);
    return *this;
  }
  Line& integer(long long v) {
    appendInt(out, v);
    return *this;
  }
  Line& fixed(double v, int precision) {
    appendFixed(out, v, precision);
    return *this;
  }
};

}  // namespace corv::engine::text
