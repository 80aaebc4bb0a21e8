// A blending program chosen in the settings that is not installed: the
// script's check says the layers stay unblended (in a window the user may
// stop there), and the run does what it said. It makes the stitched (and
// stacked, cropped) layers under their own names, starts no blending stage,
// and says which program is missing; no file takes a blended or final name.
// Every blender with no location and with a location where nothing is, in a
// window (answered Yes) and unattended, over the project kinds that need the
// blender: a blended output, a cropped one, layers blended before stacking.
// The batch files run through corvcmd with recorders for the stitcher and the
// fuser.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "desk/services/interfaces.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/scriptgroups.h"
#include "platform/stalefolders.h"
#include "tests/support/tiff_raster.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {
namespace {

using Names = std::vector<std::string>;

enum class Kind {
  Blended,            // three photographs, blended into one
  BlendedCropped,     // the same, cropped
  LayersThenBlended,  // two stacks blended layer by layer before stacking, one stacked as it is, all blended
  LayersOnly,         // two stacks blended layer by layer before stacking, nothing blended after
};

struct MissingBlenderCase {
  int blender;  // blendingSoftware
  bool located;  // a location where no file is; else none
  bool window;   // asked in a window and answered Yes; else unattended
  Kind kind;
};

const char* const kBlenderNames[] = {"Enblend", "Smartblend", "Multiblend"};

std::string caseName(const ::testing::TestParamInfo<MissingBlenderCase>& info) {
  const MissingBlenderCase& c = info.param;
  const char* const kinds[] = {"Blended", "BlendedCropped", "LayersThenBlended", "LayersOnly"};
  return std::string(kBlenderNames[c.blender]) + (c.located ? "AtAMissingFile" : "WithoutLocation") +
         (c.window ? "InAWindow" : "Unattended") + kinds[static_cast<int>(c.kind)];
}

std::vector<MissingBlenderCase> allCases() {
  std::vector<MissingBlenderCase> cases;
  for (int blender = 0; blender < 3; ++blender)
    for (bool located : {false, true})
      for (bool window : {true, false})
        for (Kind kind : {Kind::Blended, Kind::BlendedCropped, Kind::LayersThenBlended, Kind::LayersOnly})
          cases.push_back({blender, located, window, kind});
  return cases;
}

class MissingBlenderTest : public WorkflowTest, public ::testing::WithParamInterface<MissingBlenderCase> {
 protected:
  // The photographs of the kind; the files the run must leave in out/.
  Names arrange(Kind kind) {
    struct Photo {
      int stack, layer;
      bool before;
    };
    std::vector<Photo> photos;
    switch (kind) {
      case Kind::Blended:
      case Kind::BlendedCropped: photos = {{0, 0, false}, {0, 0, false}, {0, 0, false}}; break;
      case Kind::LayersThenBlended:
        photos = {{1, 1, true}, {1, 2, true}, {2, 1, true}, {2, 2, true}, {3, 1, false}, {3, 2, false}};
        break;
      case Kind::LayersOnly: photos = {{1, 1, true}, {1, 2, true}, {2, 1, true}, {2, 2, true}}; break;
    }
    addImages(static_cast<int>(photos.size()));
    for (std::size_t k = 0; k < photos.size(); ++k) {
      image(k).stackID = photos[k].stack;
      image(k).stackLayer = photos[k].layer;
      image(k).blendBeforeStacking = photos[k].before;
    }
    project.stackerProgramMode = kind == Kind::LayersThenBlended || kind == Kind::LayersOnly ? 1 : 0;
    s().stackingSoftware = 2;  // the suite's fuser (a recorder here)
    project.runBlenderOnOutput = kind != Kind::LayersOnly;
    s().croppedFinalOutput = kind == Kind::BlendedCropped ? 1 : 0;
    Names layers;
    for (std::size_t k = 0; k < photos.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "pano%04zu%s.tif", k, kind == Kind::BlendedCropped ? "_cropped" : "");
      layers.push_back(name);
    }
    // The stack of the photographs stacked as they are is made; the stacks
    // of layers that could not be blended are not.
    if (kind == Kind::LayersThenBlended) layers.push_back("pano_stack_3.tif");
    std::sort(layers.begin(), layers.end());
    return layers;
  }

  Names listing(const std::string& folder) {
    Names names;
    for (const auto& e : fs::directory_iterator(root / folder)) {
      if (e.path().filename() == corv::platform::kFolderMarkName) continue;
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The programs the batch file started, by name.
  Names programsRun() {
    Names programs;
    std::istringstream in(corv::test::readFile(path("record.txt")));
    for (std::string line; std::getline(in, line);) programs.push_back(line.substr(0, line.find(' ')));
    return programs;
  }
};

TEST_P(MissingBlenderTest, TheRunMakesTheUnblendedLayersItPromisedAndNamesTheMissingProgram) {
  const MissingBlenderCase& c = GetParam();
  const std::string program = kBlenderNames[c.blender];
  const std::string location = c.located ? path("ext/no-" + program) : "";
  s().blendingSoftware = static_cast<std::int16_t>(c.blender);
  s().enblendLocation = c.blender == 0 ? location : path("ext/enblend");
  s().smartblendLocation = c.blender == 1 ? location : path("ext/enblend");
  s().multiblendLocation = c.blender == 2 ? location : path("ext/enblend");
  const Names expected = arrange(c.kind);
  app_.environment().setRunningFromCommandLine(!c.window);
  app_.environment().setShowDialogs(c.window);
  if (c.window) dialogs->answers.push_back(vb::Yes);  // "...Continue anyway?"
  scripter.validateStitchScript = [this](std::string& text, bool ask) {
    return validateStitchScriptOf(project, text, ask);
  };

  // The script's check says it, once, when the project blends its output.
  std::string text = script("TIFF_m c:LZW");
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, text, c.window, batchPath, logPath, path("out/pano"));
  ASSERT_TRUE(lines);
  const Names said = dialogs->texts("messageBox");
  if (c.kind == Kind::LayersOnly)
    EXPECT_EQ(said, Names{}) << "nothing was to be blended after stacking";
  else if (c.window)
    EXPECT_EQ(said, Names{"Blending plugin does not appear to be installed correctly...Continue anyway?"});
  else
    EXPECT_EQ(said, Names{"Blending plugin does not appear to be installed correctly...Stitcher will output "
                          "unblended multiple TIFF files"});

  // No blending stage, and no program without a name to start.
  std::string batch;
  for (const auto& line : *lines) batch += line + "\r\n";
  EXPECT_EQ(batch.find("Starting Blending"), std::string::npos);
  EXPECT_EQ(batch.find("Starting Layer Blending"), std::string::npos);
  EXPECT_EQ(batch.find("if not exist \"\""), std::string::npos);
  EXPECT_EQ(batch.find("Starting Renaming"), std::string::npos);

  // The run ends well and says why the layers are unblended, naming the
  // program and where it was looked for.
  ASSERT_TRUE(writeLinesToFile(*lines, batchPath));
  std::shared_ptr<OutputClaim> claim = std::move(lastBatchOutputClaim());
  lastBatchOutputClaim().reset();
  corv::test::RunOptions options;
  options.workDir = fs::path(batchPath).parent_path();
  options.env["CORV_RECORD"] = path("record.txt");
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto r = corv::test::runProgram(root / "prog" / "corvcmd", {batchPath, "1"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(logPath)) << corv::test::readFile(logPath);
  const std::string note = "The layers are left unblended because " + program + " is not installed: " +
                           (c.located ? location + " cannot be found" : "no location is set for it in the preferences");
  EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
  EXPECT_EQ(lastBatchFinishNote(), note);
  // The stitcher, and the fuser for the stack made of photographs stacked as they are.
  Names expectedPrograms = {"corvweave"};
  if (c.kind == Kind::LayersThenBlended) expectedPrograms.push_back("Meldara");
  EXPECT_EQ(programsRun(), expectedPrograms);

  // The layers at their names, whole TIFFs; nothing under a blended or final
  // name, nothing half made, no part folder.
  claim.reset();
  EXPECT_EQ(listing("out"), expected);
  for (const std::string& name : expected) {
    corv::test::Raster8 layer;
    EXPECT_TRUE(corv::test::readTiff(path("out/" + name), layer)) << name;
    EXPECT_GT(layer.width, 0) << name;
    EXPECT_EQ(layer.channels, 4) << name;
  }
  EXPECT_EQ(lastFinalImage(), path("out/" + (c.kind == Kind::BlendedCropped ? expected.back() : expected.front())));
}

INSTANTIATE_TEST_SUITE_P(EveryBlender, MissingBlenderTest, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace corv::desk::test
