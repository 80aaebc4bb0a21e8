// Reads the report that tests/companion/child.cpp writes.
#pragma once

#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace corv::test {

// present tells a missing report from one full of zeros. The child renames its finished file into
// place, so a report found under its final name is not half written.
struct ChildReport {
  bool present = false;
  long long start = 0, end = 0;  // CLOCK_MONOTONIC nanoseconds
  int pid = 0;
  std::string cwd;
  int nice = 0;
  int policy = 0;
  std::map<std::string, std::string> env;  // only the variables that were set
  std::vector<std::string> args;
};

inline ChildReport readChildReport(const std::filesystem::path& path) {
  ChildReport r;
  std::ifstream in(path, std::ios::binary);
  if (!in) return r;
  r.present = true;
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // Only the first equals sign splits, so arg=a=b gives the value a=b. A line without one, such
    // as "env:TMP unset", becomes a key with an empty value and is left out of env.
    const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (key == "start") r.start = std::stoll(value);
    else if (key == "end") r.end = std::stoll(value);
    else if (key == "pid") r.pid = std::stoi(value);
    else if (key == "cwd") r.cwd = value;
    else if (key == "nice") r.nice = std::stoi(value);
    else if (key == "policy") r.policy = std::stoi(value);
    else if (key == "arg") r.args.push_back(value);
    else if (key.rfind("env:", 0) == 0 && eq != std::string::npos) r.env[key.substr(4)] = value;
  }
  return r;
}

// Uses the child's clock and unit, so results compare directly with start and end.
inline long long monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline const char* childProgram() { return COMPANION_CHILD_PATH; }

}  // namespace corv::test
