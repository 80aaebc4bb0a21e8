#include "engine/script.h"

#include <cstdio>

#include "engine/fatal.h"

namespace corv::engine {
static constexpr const char* kModuleName = "script";

int readScript(Project& project) {
  std::FILE* file = std::fopen(project.scriptPath.c_str(), "rb");
  if (!file) CORV_FATAL(kExitInput, "Cannot open %s", project.scriptPath.c_str());
  std::fclose(file);
  return 0;
}

}  // namespace corv::engine
