// RAW conversion through the outside program dcraw.
#pragma once

#include <string>
#include <vector>

#include "fusion/fusion.h"

namespace corv::fusion {

// ---- Starting a program ---------------------------------------------------------
// Runs argv[0] (searched on PATH when it has no '/') with the given arguments,
// never through a shell. With output, the child's standard output is read
// through a pipe into it; with stdoutFile, it goes into that file instead, which
// is created new (never an existing file, never through a link).
// Returns the exit code (128 + signal when killed), or -1 when the program could
// not be started (spawnError then holds the error number).
int runProgram(const std::vector<std::string>& argv, std::string* output, const std::string* stdoutFile,
               int* spawnError);
// Splits an argument text by the Microsoft C runtime rules (as typed on Windows).
std::vector<std::string> splitArguments(const std::string& text);
// -------------------------------------------------------------------------------

// Width and height from "dcraw -i -v"; fatal "Cannot determine RAW file dimensions".
ImageInfo measureRaw(const Settings& s, const std::string& path);
// Converts a RAW file, brightened by 2^stops, into a temporary TIFF named by the
// stem of the entry it is read for, and returns its name; fatal with the
// conversion message when dcraw fails.
std::string convertRaw(const Settings& s, const std::string& path, const TempStem& stem, double stops);
// "--info": prints dcraw's information about the file; returns the exit code.
int rawInfo(const Settings& s, const std::string& path);

}  // namespace corv::fusion
