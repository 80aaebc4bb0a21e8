// Debug log named by the environment variable TIFFCUT (corvweave and Meldara).
#pragma once

namespace corv {

// Appends "-- hh:mm:ss.mmm --> message" to the file TIFFCUT names; does nothing
// while the variable is unset (it is asked again on every call until found).
// When the file cannot be opened nothing is written, and the first such call
// says so on standard output.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corv
