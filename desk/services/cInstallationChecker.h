// Where outside programs are commonly installed, and the one-line status of a
// program file for the installation report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/services/cFileChecker.h"

namespace corv::desk {

class cInstallationChecker {
 public:
  // The candidate folders, in order: the program folder's "PanoTools", the
  // program folder, /usr/local/bin, /usr/bin.
  cInstallationChecker();

  // The first position (from 1), at or after start, whose folder holds the
  // file; -1 when none does. A start of 0 or less becomes 1, in the caller's
  // variable too.
  std::int16_t findFileInLocations(const std::string& fileName, std::int16_t& start) const;
  // The folder at a position (from 1); the empty text beyond the list. A
  // position of 0 or less is error 9.
  std::string getLocationForIndex(std::int16_t position) const;
  // "<name><type> found at <path>. (<date and time>)", "<name> not installed",
  // or "<name> -- Error determining installation status".
  std::string getProgramLocationStatus(const std::string& path, const std::string& programName) const;

  std::size_t locationCount() const { return locations_.size(); }

 private:
  std::vector<std::string> locations_;
  cFileChecker fileChecker_;
};

}  // namespace corv::desk
