// Reading the engine script into the Project.
#pragma once

#include "engine/records.h"

namespace corv::engine {

// Request bits returned by readScript.
enum RequestBits : int {
  kRequestGeometric = 1,
  kRequestPhotometric = 2,
  kRequestStitch = 4,
};

// Reads project.scriptPath; returns the request bits, or minus the number of
// the line that failed. A script that cannot be opened is fatal (-101).
int readScript(Project& project);

}  // namespace corv::engine
