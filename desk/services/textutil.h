// Small text helpers shared by the services (ASCII letter case only).
#pragma once

#include <string>
#include <string_view>

namespace corv::desk {

std::string toLowerAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool endsWithNoCase(std::string_view text, std::string_view ending);
bool isPathSeparator(char c);  // "/" or "\"

}  // namespace corv::desk
