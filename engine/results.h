#pragma once
#include "engine/records.h"
namespace corv::engine {
// Rewrites the script with the results block after its first "*" line.
void writeOptimizedResults(Project& project);
}  // namespace corv::engine
