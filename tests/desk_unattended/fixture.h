// An owner object with scripted window services, a fresh settings object whose
// temporary folder and settings file lie in the test's folder (a name with a
// blank), and an installed, empty project.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "tests/desk_project/project_fixture.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

class UnattendedTest : public DeskTest {
 protected:
  UnattendedTest() {
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    tempFolder = temp / "tmp folder";
    std::filesystem::create_directories(tempFolder);
    app_.settings->temporaryDirectory = tempFolder.string();
    // What is saved (the batch queue at every change) stays in the test's folder.
    app_.settings->m_inifile = (temp / "corvdesk.ini").string();
    installProject(project);
    app_.setStatusWindow(status);
    app_.setEventPump(pump);
  }

  cSettings& s() { return *app_.settings; }

  std::shared_ptr<cFileData> addImage(const std::string& name, std::int32_t w, std::int32_t h) {
    return addTestImage(*project, name, w, h);
  }

  // Runs ImageMagick's convert with the arguments; the test fails when it does.
  static void convert(const std::vector<std::string>& args) {
    const auto r = corv::test::runProgram("/usr/bin/convert", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // A shell script that appends its arguments, one per line and then "--", to
  // a record file, and exits with the code.
  std::string recorder(const std::string& name, const std::filesystem::path& record, int exitCode = 0,
                       const std::string& extra = "") {
    const std::filesystem::path path = temp / name;
    corv::test::writeFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                                    "'; done\nprintf -- '--\\n' >> '" + record.string() + "'\n" + extra + "exit " +
                                    std::to_string(exitCode) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  std::vector<std::string> messages() const { return dialogs->texts("messageBox"); }

  std::filesystem::path tempFolder;
  std::shared_ptr<cPTObject> project = std::make_shared<cPTObject>();
  std::shared_ptr<FakeStatusWindow> status = std::make_shared<FakeStatusWindow>();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
};

}  // namespace corv::desk::test
