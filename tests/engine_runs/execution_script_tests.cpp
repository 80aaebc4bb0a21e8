// File > Write Project Execution Script, then the script run by hand with
// corvcmd as its message says: a file that came to stand at one of the run's
// names meanwhile stops the run before anything is written or deleted, and the
// message names it (a link there too, whether or not it leads anywhere); a run
// on free names makes the panorama and its clean-up deletes only the layers it
// wrote.
#include <tiffio.h>

#include <functional>

#include "desk/project/cPTObject.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/photographguard.h"
#include "desk/workflow/scriptgroups.h"
#include "desk/workflow/workflowcommon.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExecutionScriptTest : public EngineTest {
 protected:
  // Two overlapping photographs of one scene, stitched to layers that enblend
  // blends to out/pano.tif; the layers are deleted when the blend is made.
  bool twoPhotographs() {
    const std::string scene = path("scene.png");
    if (corv::test::runProgram("/usr/bin/convert", {"-size", "600x300", "plasma:fractal", "-blur", "0x2", scene})
            .exitCode != 0)
      return false;
    app_.project = std::make_shared<cPTObject>();
    fs::create_directories(root / "in");
    const char* crops[] = {"360x300+0+0", "360x300+240+0"};
    const float yaws[] = {-20, 20};
    for (int k = 0; k < 2; ++k) {
      auto im = std::make_shared<cFileData>();
      im->name = path("in/photo" + std::to_string(k + 1) + ".jpg");
      if (corv::test::runProgram("/usr/bin/convert", {scene, "-crop", crops[k], "+repage", im->name}).exitCode != 0)
        return false;
      im->width = 360;
      im->height = 300;
      im->lens_FOV = 60;
      im->lens_b = 0;
      im->yaw = yaws[k];
      project().addFileData(im);
    }
    project().projection = 0;
    project().output_file_format = 11;
    project().runBlenderOnOutput = true;
    project().full_width = 600;
    project().full_height = 300;
    project().full_FOV = 100;
    project().lens_FOV = 60;
    project().lens_b = 0;
    s().PTStitcherLocation = corv::test::programPath("corvweave").string();
    s().enblendLocation = "/usr/bin/enblend";
    // Nearest-feature seams take minutes on some of these small layers.
    s().enblend_arguments = "-a -v";
    s().launchFinalImage = 0;
    s().removeIntermediateFiles = 1;
    s().recycleIntermediateFiles = 0;
    window->outputImageName = path("out/pano");
    return true;
  }

  // Writes the script as the menu does; the batch file it names.
  std::string writeScript() {
    dialogs->calls.clear();
    EXPECT_TRUE(writeProjectExecutionScript());
    const std::vector<std::string> said = messages();
    const std::string prefix = "Project Execution Script saved as: \r\n\r\n";
    if (said.size() != 1 || said[0].rfind(prefix, 0) != 0) {
      ADD_FAILURE() << ::testing::PrintToString(said);
      return {};
    }
    return said[0].substr(prefix.size(), said[0].find("\r\n\r\nThis") - prefix.size());
  }

  // Runs the batch file by hand, as the message says.
  corv::test::RunResult runByHand(const std::string& batch) {
    corv::test::RunOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.timeoutSeconds = 300;
    return corv::test::runProgram(batchInterpreterPath(), {batch}, options);
  }
};

TEST_F(ExecutionScriptTest, AFileAtAnyNameTheRunWritesStopsItBeforeAnythingIsWrittenOrDeleted) {
  if (!fs::exists("/usr/bin/enblend") || !fs::exists("/usr/bin/convert")) GTEST_SKIP() << "needs enblend and convert";
  ASSERT_TRUE(twoPhotographs());
  fs::create_directories(root / "out");
  fs::create_directories(root / "elsewhere");
  // Every file the run makes beside the photographs: its layers, the blend and the panorama.
  const RunOutputNames run = runOutputNames(project(), path("out/pano"));
  ASSERT_GE(run.files.size(), 3u) << ::testing::PrintToString(run.files);
  ASSERT_NE(std::find(run.files.begin(), run.files.end(), path("out/pano.tif")), run.files.end());

  enum class Kind { File, Link, DeadLink };
  struct Case {
    std::string name;  // where the user's file stands
    Kind kind;         // a file, a link to a file in another folder, or a link that leads nowhere there
  };
  std::vector<Case> cases;
  for (const std::string& file : run.files) cases.push_back({file, Kind::File});
  cases.push_back({run.files.front(), Kind::Link});
  // A link leading nowhere takes the name too: at a layer (the stitcher would
  // write through it into the other folder) and at the panorama's name.
  cases.push_back({run.files.front(), Kind::DeadLink});
  cases.push_back({path("out/pano.tif"), Kind::DeadLink});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.kind == Kind::Link ? " (a link)" : c.kind == Kind::DeadLink ? " (a dead link)" : ""));
    const std::string batch = writeScript();
    ASSERT_FALSE(batch.empty());
    // The user's file comes after the script was written, before it runs.
    const std::string text = "the user's own " + fs::path(c.name).filename().string();
    const fs::path target = root / "elsewhere" / (c.kind == Kind::DeadLink ? "ghost_layer.tif" : "kept.tif");
    if (c.kind == Kind::Link) writeFile(target, text);
    if (c.kind == Kind::File) writeFile(c.name, text);
    else fs::create_symlink(target, c.name);
    const std::vector<std::string> before = listing(root / "out");
    const std::vector<std::string> beforeElsewhere = listing(root / "elsewhere");

    const corv::test::RunResult r = runByHand(batch);

    ASSERT_FALSE(r.timedOut);
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("The output name " + path("out/pano") + " is in use: the run would write " + c.name +
                        ", which is there already"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Nothing was deleted or written"), std::string::npos) << said;
    EXPECT_EQ(said.find("Starting Stitching"), std::string::npos) << "a stage ran";
    EXPECT_EQ(listing(root / "out"), before);
    EXPECT_EQ(listing(root / "elsewhere"), beforeElsewhere) << "written through the link";
    if (c.kind != Kind::DeadLink) EXPECT_EQ(readFile(c.name), text);
    if (c.kind != Kind::File) {
      EXPECT_TRUE(fs::is_symlink(c.name));
      if (fs::is_symlink(c.name)) EXPECT_EQ(fs::read_symlink(c.name), target);
    }
    fs::remove(c.name);
    if (c.kind == Kind::DeadLink) fs::remove(target);
  }

  // On free names the script makes the panorama; its clean-up deletes the
  // layers it wrote, and only those.
  const std::string batch = writeScript();
  writeFile(root / "out" / "notes.txt", "the user's notes");
  const corv::test::RunResult r = runByHand(batch);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(listing(root / "out"), (std::vector<std::string>{"notes.txt", "pano.tif"})) << r.out;
  TIFF* t = TIFFOpen(path("out/pano.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::uint32_t w = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFClose(t);
  EXPECT_GT(w, 400u);
  EXPECT_EQ(readFile(root / "out" / "notes.txt"), "the user's notes");
}

}  // namespace
}  // namespace corv::desk::test
