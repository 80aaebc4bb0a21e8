// An owner object with fake window services and a debug log in a temporary
// folder, so tests can read what was logged.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "corvanta/corvanta.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

class DeskFixture {
 public:
  DeskFixture() : scope_(app_) {
    dialogs = std::make_shared<ScriptedDialogs>();
    pointer = std::make_shared<FakePointer>();
    app_.setDialogs(dialogs);
    app_.setPointer(pointer);
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    const std::string folder = dir_.path().string();
    // The path is captured by value, so the callback does not depend on dir_, which is destroyed
    // before the app and its logger.
    app_.logger().setFolderSource([folder] { return folder; });
    app_.logger().setOutputTarget(2);
    corvanta::resetProjectionSettings();
  }
  ~DeskFixture() { corvanta::resetProjectionSettings(); }

  // Gives an empty string while no log file exists, so a search for a message simply finds
  // nothing.
  std::string log() const {
    const auto file = dir_ / "qrv_log.txt";
    return std::filesystem::exists(file) ? corv::test::readFile(file) : std::string();
  }
  cSettings& settings() { return *app_.settings; }

  std::shared_ptr<ScriptedDialogs> dialogs;
  std::shared_ptr<FakePointer> pointer;

 private:
  // Order matters: scope_ is built from app_, so it must follow it, and members are destroyed in
  // reverse, which ends the scope before the app goes.
  DeskApp app_;
  ScopedDeskApp scope_;
  corv::test::TempDir dir_;
};

}  // namespace corv::desk::test
