#pragma once
#include "engine/records.h"
namespace corv::engine {
// Levenberg-Marquardt over the control points.
void optimizeGeometry(Project& project);
}  // namespace corv::engine
