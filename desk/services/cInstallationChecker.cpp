/*
 * Searches a fixed list of folders for a program file and words a status line about a given path.
 * Positions handed to callers count from 1, while the vector counts from 0, so the methods
 * subtract 1 on access. The list is filled in the constructor and does not change afterwards.
 */
#include "desk/services/cInstallationChecker.h"

#include <sys/stat.h>
#include <cerrno>
#include <time.h>

#include "desk/services/cDebugLogger.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

std::string withSeparator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder;
  return folder + "/";
}

}  // namespace

cInstallationChecker::cInstallationChecker() {
  const std::string program = withSeparator(programFolder());
  locations_ = {program + "PanoTools", program, "/usr/local/bin", "/usr/bin"};
}

std::int16_t cInstallationChecker::findFileInLocations(const std::string& fileName, std::int16_t& start) const {
  if (start <= 0) start = 1;
  // A caller can go on searching from the last hit plus 1: after a hit at 4, the start of 5
  // exceeds the four folders and gives -1.
  if (static_cast<std::size_t>(start) > locations_.size()) return -1;
  for (std::size_t p = static_cast<std::size_t>(start); p <= locations_.size(); ++p)
    if (fileChecker_.FileExists(withSeparator(locations_[p - 1]) + fileName)) return static_cast<std::int16_t>(p);
  return -1;
}

std::string cInstallationChecker::getLocationForIndex(std::int16_t position) const {
  if (position <= 0) throw VbError(vberr::SubscriptOutOfRange);
  if (static_cast<std::size_t>(position) > locations_.size()) return {};
  return locations_[static_cast<std::size_t>(position) - 1];
}

std::string cInstallationChecker::getProgramLocationStatus(const std::string& path,
                                                           const std::string& programName) const {
  try {
    if (!fileChecker_.FileExists(path)) return programName + " not installed";
    struct stat st {};
    // The file can vanish after the check above, and a wildcard pattern can pass that check yet
    // fail here.
    if (::stat(path.c_str(), &st) != 0) throw VbError(vbErrorFromErrno(errno));
    struct tm local {};
    if (!localtime_r(&st.st_mtime, &local)) throw VbError(vberr::InvalidCall);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 mean January 2024.
    const DateTime modified{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                            local.tm_hour,        local.tm_min,     local.tm_sec};
    return programName + binaryTypeLabel(path) + " found at " + path + ". (" + localeDateTimeText(modified) + ")";
  } catch (const std::exception&) {
    return programName + " -- Error determining installation status";
  }
}

}  // namespace corv::desk
