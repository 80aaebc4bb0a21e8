// The trailing-separator routines. The separator is "/"; a "\" that a path
// stored on Windows ends with counts as one too.
#pragma once

#include <string>

namespace corv::desk {

// The path with "/" appended unless it already ends with a separator; "" gives "/".
std::string addBackslash(const std::string& path);
// The path without one trailing separator (the root "/" stays).
std::string removeBackslash(const std::string& path);

}  // namespace corv::desk
