#pragma once
#include <string>

#include "engine/records.h"
namespace corv::engine {
// Levenberg-Marquardt over the control points. Returns the result of the last
// lmdif run (0, or the negative stop code), or -1 when a run had more
// variables than control points (or none at all).
int optimizeGeometry(Project& project);

// The thread count of both optimizers: the -t value when given (above 0), else
// the processor count as the whole engine reads it (processorsToUse).
int optimizerThreadCount(int commandLineThreads);

// Removes the stop file at path when it was written before this process
// started: a request left from an earlier run must not stop this one, while a
// Cancel pressed since (while the script was still being read, or during an
// earlier step of this run) must still stop it.
void removeStaleStopFile(const std::string& path);
}  // namespace corv::engine
