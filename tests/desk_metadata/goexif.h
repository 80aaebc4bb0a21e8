// Where Debian's golang-github-rwcarlsen-goexif-dev package installed its
// camera samples (from the package's file list); empty when it is not installed.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

namespace corv::desk::test {

inline std::filesystem::path goexifFolder() {
  if (!std::filesystem::exists("/usr/bin/dpkg")) return {};
  const auto listed = corv::test::runProgram("/usr/bin/dpkg", {"-L", "golang-github-rwcarlsen-goexif-dev"});
  std::istringstream in(listed.out);
  const std::string tail = "/goexif/exif/sample1.jpg";
  for (std::string line; std::getline(in, line);) {
    if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return std::filesystem::path(line).parent_path();
  }
  return {};
}

}  // namespace corv::desk::test
