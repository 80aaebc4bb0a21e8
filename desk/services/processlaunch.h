// The one place where the services start a program of their own (the shell's
// open action). It takes an argv vector and never a shell; the child is reaped
// in the background, so the caller does not wait.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

// Starts argv[0] (searched on PATH when it has no "/") with its arguments in
// the current folder. 0 when started, else the errno of the failure.
int startDetached(const std::vector<std::string>& argv);

}  // namespace corv::desk
