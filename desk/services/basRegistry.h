// The module "basRegistry": the few machine values the program once read from
// the Windows registry, answered from their Linux sources.
#pragma once

#include <string>

namespace corv::desk {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

// The value as text, or the empty text when it is unknown here:
//   - LocalMachine "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
//     "NUMBER_OF_PROCESSORS": the machine's online processor count;
//   - the system information program ("SOFTWARE\Microsoft\Shared Tools\MSINFO"
//     "PATH", "SOFTWARE\Microsoft\Shared Tools Location" "MSINFO"): none on
//     Linux, so the empty text, as for every other value.
// Key paths and value names compare without regard to letter case.
std::string readRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& valueName);

}  // namespace corv::desk
