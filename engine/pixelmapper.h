#pragma once
#include "engine/records.h"
namespace corv::engine {
// Remaps every image into the output projection and writes the output.
void remapAll(Project& project);
}  // namespace corv::engine
