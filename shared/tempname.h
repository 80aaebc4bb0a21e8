// Temporary file names of corvweave and Meldara.
#pragma once

#include <string>

namespace corv {

// The base name of a path: the part after the last '\' (or, without one, after
// the last '/'), without its extension.
std::string tempBaseName(const std::string& name);

// Makes "<temp folder>/<base><NNNN>.<extension>" and creates that file
// exclusively (empty), so no other run or thread can own the same name; the
// counter is bumped past names that already exist. Returns an empty string when
// no file could be created in the temporary folder.
std::string tempFileName(const std::string& name, const std::string& extension);

}  // namespace corv
