#pragma once
#include <string>

#include "engine/records.h"
namespace corv::engine {
// Rewrites the script with the results block after its first "*" line.
void writeOptimizedResults(Project& project);

// The results block, lines ended by "\n" (the writer ends them with CR LF).
std::string resultsBlock(const Project& project);

// The script text up to its first "*" line, lines ended by CR LF, followed by
// the block; what writeOptimizedResults puts in place of the script.
std::string rewrittenScript(const std::string& script, const std::string& block);

// The photometric sections of the block; they add nothing until the
// photometric optimizer is part of the engine.
void appendPhotometricStatistics(const Project& project, std::string& block);
void appendPhotometricPointData(const Project& project, std::string& block);
void appendHtmlSummary(const Project& project, std::string& block);
}  // namespace corv::engine
