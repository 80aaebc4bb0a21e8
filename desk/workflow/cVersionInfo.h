// Version strings of program and library files. Linux files carry no version
// resource; a shared library's version is the number its file name ends in
// (libQt6Core.so.6.4.2 gives "6.4.2", also through a symbolic link), and the
// suite's own programs have the version of this build.
#pragma once

#include <string>

namespace corv::desk {

class cVersionInfo {
 public:
  // The entry ("FileVersion", "ProductVersion") of the file's version: "unknown"
  // when the file has none (or does not exist); the empty text for an entry the
  // version does not hold.
  std::string getDataForString(const std::string& file, const std::string& entry);

 private:
  std::string lastFile_;
  std::string lastVersion_;
};

// The file's modification date and time in the user's locale; empty when it
// cannot be read.
std::string fileDateTimeText(const std::string& path);

}  // namespace corv::desk
