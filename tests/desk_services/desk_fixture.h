// A desk owner object with scripted fakes, installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

class DeskTest : public ::testing::Test {
 protected:
  DeskTest() : use_(app_) {
    app_.setDialogs(dialogs);
    app_.setPointer(pointer);
    app_.setClock(clock);
    app_.setKeyState(keys);
    app_.logger().setFolderSource([this] { return temp.path().string(); });
  }

  // Switches the debug log to its file in the test's folder.
  void logToFile() { app_.logger().setOutputTarget(2); }
  std::string logText() { return corv::test::readFile(temp / "qrv_log.txt"); }

  DeskApp app_;
  ScopedDeskApp use_;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
  corv::test::TempDir temp;
};

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace corv::desk::test
