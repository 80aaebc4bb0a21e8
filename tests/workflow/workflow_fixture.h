// A desk owner with a fixed clock and settings, a project, and
// a folder laid out like an installation: the suite's programs, outside
// programs (recorders), inputs, output and temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "desk/project/cPTObject.h"
#include "desk/workflow/cBatchScripter.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

namespace fs = std::filesystem;

// Builds a private installation under a temporary folder and points a fresh application at it, so
// a test can run batch files without the real stitcher or blenders. The constructor links the
// suite's tools into prog and the stage recorder into ext, then writes those paths into the
// settings and the scripter. Tests add images first and then call script(), which describes
// whatever the shared project holds at that moment.
class WorkflowTest : public ::testing::Test {
 protected:
  WorkflowTest() : use_(app_) {
    app_.setDialogs(dialogs);
    app_.setClock(clock);
    app_.settings = std::make_shared<cSettings>();
    // Defaults go in first; called later, this would undo the paths and switches set below.
    s().setDefaults();
    for (const char* d : {"prog", "ext", "tmp", "out", "in", "xdg"}) fs::create_directories(root / d);
    const fs::path bin = corv::test::programPath("corvrun").parent_path();
    for (const char* tool : {"corvrun", "corvprobe", "corvtrim", "corvshell", "corvnotice", "corvhalt", "corvbin",
                             "corverase", "corvdupe", "corvcarry", "corvcmd", "corvblendcheck"})
      fs::create_symlink(bin / tool, root / "prog" / tool);
    // One recorder serves for every outside program because it takes its name from the link it is
    // started through.
    fs::create_symlink(STAGE_RECORDER_PATH, root / "prog" / "Meldara");
    for (const char* program : {"corvweave", "PTmender", "enblend", "enfuse", "NeatImage", "postproc", "halt"})
      fs::create_symlink(STAGE_RECORDER_PATH, root / "ext" / program);
    s().temporaryDirectory = (root / "tmp").string();
    s().PTStitcherLocation = (root / "ext" / "corvweave").string();
    s().enblendLocation = (root / "ext" / "enblend").string();
    s().enfuseLocation = (root / "ext" / "enfuse").string();
    s().processorCount = 2;
    s().launchFinalImage = 0;
    s().croppedFinalOutput = 0;
    s().removeIntermediateFiles = 0;
    s().recycleIntermediateFiles = 0;
    s().removeInputFiles = 0;
    scripter.programFolder = (root / "prog").string();
  }

  cSettings& s() { return *app_.settings; }
  std::string path(const std::string& relative) const { return (root / relative).string(); }

  // Input files in/img1.jpg ... as the project's images.
  void addImages(int count) {
    // Numbering restarts at 1 on each call, so a second call rewrites the same files and adds the
    // same names again.
    for (int k = 1; k <= count; ++k) {
      const std::string name = path("in/img" + std::to_string(k) + ".jpg");
      corv::test::writeFile(name, "jpeg " + std::to_string(k));
      addImage(name);
    }
  }

  // An image of that name (no file written).
  cFileData& addImage(const std::string& name) {
    auto image = std::make_shared<cFileData>();
    image->name = name;
    project.addFileData(image);
    return *image;
  }

  // The k-th image (from 0).
  cFileData& image(std::size_t k) { return *project.colImageFiles.item(k + 1); }

  // A stitcher script of the project's images in the format token given.
  std::string script(const std::string& format, bool colourCorrection = false) const {
    std::string text = "p f2 w1200 h600 v180 n\"" + format + "\"" + (colourCorrection ? " k0" : "") + "\r\nm i0\r\n";
    int k = 0;
    for (const auto& im : project.colImageFiles)
      text += "o w40 h30 f0 v60 y" + std::to_string(k++ * 40 - 60) + " p0 r0 n\"" + im->name + "\"\r\n";
    // The one control point joins images 0 and 1, so it needs at least two images to refer to.
    text += "c n0 N1 x10 y10 X20 Y20 t0\r\n";
    return text;
  }

  DeskApp app_;
  ScopedDeskApp use_;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  corv::test::TempDir temp;
  // Must stay declared after temp, since members are initialised in declaration order.
  fs::path root = temp.path();
  cPTObject project;
  cBatchScripter scripter;
};

}  // namespace corv::desk::test
