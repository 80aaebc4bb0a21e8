// Console message routines of the console programs.
#pragma once

namespace corv {

// Formats into a 1024-byte buffer and writes it to standard output with a line end.
void printLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As printLine, then ends the process with exit code -1.
[[noreturn]] void printAndExit(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corv
