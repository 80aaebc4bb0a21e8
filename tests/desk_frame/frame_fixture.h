// An owner object for the main window's tests: scripted dialogs and a fake
// clock, the settings file and data folder in the test's own folder, a fresh
// project and a tips file of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "desk/mainwindow/cWizard.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "desk/services/utilities.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {

using corv::test::writeFile;

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : use_(app_) {
    configHome_.emplace("XDG_CONFIG_HOME", (temp.path() / "config").c_str());
    app_.setDialogs(dialogs);
    app_.setPointer(pointer);
    app_.setClock(clock);
    app_.setKeyState(keys);
    app_.setStatusWindow(status);
    app_.setEventPump(pump);
    app_.logger().setFolderSource([this] { return temp.path().string(); });
    installProject(std::make_shared<cPTObject>());
    settings().setDefaults();
    getAppDataSubFolder(true);
    app_.wizard = std::make_shared<cWizard>(std::string());
  }
  cPTObject& project() { return *app_.project; }

  corv::test::TempDir temp;
  DeskApp app_;
  ScopedDeskApp use_;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
  std::shared_ptr<FakeStatusWindow> status = std::make_shared<FakeStatusWindow>();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
  std::optional<corv::test::ScopedEnv> configHome_;  // XDG_CONFIG_HOME in the test's folder, put back first
};

}  // namespace corv::desk::test
