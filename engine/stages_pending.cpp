// Stages whose modules are not in the engine yet.
#include "engine/optimize.h"
#include "engine/optimize_photometric.h"
#include "engine/results.h"

namespace corv::engine {
void optimizePhotometry(Project&) {}
void appendPhotometricStatistics(const Project&, std::string&) {}
void appendPhotometricPointData(const Project&, std::string&) {}
void appendHtmlSummary(const Project&, std::string&) {}
}  // namespace corv::engine
