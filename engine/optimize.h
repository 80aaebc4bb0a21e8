#pragma once
#include "engine/records.h"
namespace corv::engine {
// Levenberg-Marquardt over the control points. Returns the result of the last
// lmdif run (0, or the negative stop code), or -1 when a run had more
// variables than control points (or none at all).
int optimizeGeometry(Project& project);
}  // namespace corv::engine
