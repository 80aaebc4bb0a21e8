#pragma once
#include "engine/records.h"
namespace corv::engine {
// Photometric optimizer over sampled pixel pairs.
void optimizePhotometry(Project& project);
}  // namespace corv::engine
