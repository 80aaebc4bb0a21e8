// Runs the script reader in-process on a script written to a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/records.h"
#include "engine/runstate.h"
#include "engine/script.h"
#include "engine/userprojection.h"
#include "fuzz/fatal_throw.h"
#include "tests/support/run_program.h"

namespace corv::test {

struct Parsed {
  int result = 0;             // readScript's result
  std::string out;            // what it printed
  engine::Project project;
  bool fatal = false;         // a fatal error ended the read
  engine::FatalExit fatalExit{0, ""};
};

inline Parsed parseScript(const std::string& script) {
  TempDir dir;
  writeFile(dir / "script.txt", script);
  Parsed parsed;
  engine::setDefaultProject(parsed.project);
  engine::setIdentityUserProjection(parsed.project.userProjection);
  parsed.project.scriptPath = (dir / "script.txt").string();
  testing::internal::CaptureStdout();
  try {
    parsed.result = engine::readScript(parsed.project);
  } catch (const engine::FatalExit& e) {
    parsed.fatal = true;
    parsed.fatalExit = e;
  }
  parsed.out = testing::internal::GetCapturedStdout();
  return parsed;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace corv::test
