// An owner object for the main window's tests: scripted dialogs and a fake
// clock, the settings file and data folder in the test's own folder, a fresh
// project and a tips file of the test's choosing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desk/mainwindow/cWizard.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/utilities.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {

using corv::test::writeFile;

class FrameTest : public DeskTest {
 protected:
  FrameTest() {
    configHome_.emplace("XDG_CONFIG_HOME", (temp.path() / "config").c_str());
    app_.setStatusWindow(status);
    app_.setEventPump(pump);
    installProject(std::make_shared<cPTObject>());
    settings().setDefaults();
    getAppDataSubFolder(true);
    app_.wizard = std::make_shared<cWizard>(std::string());
  }
  cPTObject& project() { return *app_.project; }

  std::shared_ptr<FakeStatusWindow> status = std::make_shared<FakeStatusWindow>();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
  std::optional<corv::test::ScopedEnv> configHome_;  // XDG_CONFIG_HOME in the test's folder, put back first
};

}  // namespace corv::desk::test
