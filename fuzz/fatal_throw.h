// For the fuzz targets and in-process tests: the engine's fatal errors become
// exceptions instead of ending the process. Linking fatal_throw.cpp replaces
// the engine's own fatalError (the production frame is untouched).
#pragma once

#include <string>

namespace corv::engine {

struct FatalExit {
  int code;
  std::string message;
};

}  // namespace corv::engine
