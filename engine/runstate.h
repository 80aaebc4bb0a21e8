// Process-wide state of one engine run.
#pragma once

#include <mutex>

namespace corv::engine {

// The float-path flag: set from the processor's SSE2 bit at start, cleared by
// "-c" or by the remapper's thread computation.
int floatPath();
void setFloatPath(int value);
int processorHasSse2();

// Serialises row merges into the canvas file.
std::mutex& canvasMutex();

}  // namespace corv::engine
