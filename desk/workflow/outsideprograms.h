// Starting an outside program from an argument vector: each element stays one
// argument whatever blanks or quotes it holds, and no shell reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

// The vector as one command line that the process runner splits back into
// exactly these elements: the program in double quotes, each argument quoted
// where it needs it. Also the form in which the command is logged and shown.
std::string outsideCommandLine(const std::vector<std::string>& argv);

// Runs the program in the folder and waits, letting the window's events run:
// its exit code (after a message when it could not be started).
std::int32_t runOutsideProgram(const std::vector<std::string>& argv, const std::string& workFolder,
                               std::int32_t threadPriority, bool shown);

}  // namespace corv::desk
