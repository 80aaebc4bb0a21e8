/*
 * Adds or takes off one separator at the end of a path; an empty path stays empty in
 * removeBackslash.
 */
#include "desk/services/cdlUtils.h"

#include "desk/services/textutil.h"

namespace corv::desk {

std::string addBackslash(const std::string& path) {
  if (!path.empty() && isPathSeparator(path.back())) return path;
  return path + "/";
}

std::string removeBackslash(const std::string& path) {
  if (path.size() > 1 && isPathSeparator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace corv::desk
