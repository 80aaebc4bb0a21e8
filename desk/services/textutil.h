// Small text helpers of the desk: ASCII letter case, path separators, trimming.
#pragma once

#include <string>
#include <string_view>

namespace corv::desk {

std::string toLowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool endsWithNoCase(std::string_view text, std::string_view ending);
bool isPathSeparator(char c);  // "/" or "\"

// The text without the spaces at either end (Visual Basic's Trim).
std::string vbTrim(std::string_view text);
// The text without the spaces and tabs at either end.
std::string trimSpacesAndTabs(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right (an empty `from`
// changes nothing).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace corv::desk
