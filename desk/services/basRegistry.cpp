/*
 * Answers one registry query, the processor count, by asking the system how many processors are
 * online; a failed count or a different query gives the empty text.
 */
#include "desk/services/basRegistry.h"

#include <unistd.h>

#include "desk/services/textutil.h"

namespace corv::desk {

std::string readRegistryValue(RegistryRoot root, const std::string& keyPath, const std::string& valueName) {
  if (root == RegistryRoot::LocalMachine &&
      equalsNoCase(keyPath, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment") &&
      equalsNoCase(valueName, "NUMBER_OF_PROCESSORS")) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? std::to_string(online) : std::string();
  }
  return {};
}

}  // namespace corv::desk
