// Stages whose modules are not in the engine yet.
#include "engine/optimize.h"
#include "engine/optimize_photometric.h"
#include "engine/results.h"

namespace corv::engine {
void optimizeGeometry(Project&) {}
void optimizePhotometry(Project&) {}
void writeOptimizedResults(Project&) {}
}  // namespace corv::engine
