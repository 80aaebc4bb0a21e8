// A desk owner object with scripted fakes, installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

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

using corv::test::ScopedEnv;

}  // namespace corv::desk::test
