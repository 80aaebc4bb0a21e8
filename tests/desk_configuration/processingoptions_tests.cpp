// The Processing Options dialog's logic: the status line of each stage and
// the frames enabled for each output format, what OK stores, and a batch file
// built afterwards from the project, run through corvcmd with recorders in
// place of the outside programs, running exactly the stages the lines promise.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "desk/services/miscellaneous.h"
#include "desk/workflow/processingoptions.h"
#include "desk/workflow/scriptgroups.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {


// Fixture with a small project that each test adjusts before building a ProcessingOptionsModel
// from it and the settings. The tests set the model's choices and read its status lines. store()
// writes the choices back, and createAndRun() then works from the project alone, so a choice not
// yet stored has no effect on the batch file. The recorders leave their names in record.txt, which
// programsRun() reads.
class ProcessingOptionsTest : public WorkflowTest {
 protected:
  // Neighbouring images overlap: with 60 degree lenses 40 degrees apart, the first spans about -90
  // to -30 and the second -50 to 10, sharing 20 degrees.
  ProcessingOptionsTest() {
    addImages(4);
    project.full_width = 1200;
    project.full_height = 600;
    project.full_FOV = 160;
    project.projection = 1;
    const float yaws[] = {-60, -20, 20, 60};
    for (std::size_t k = 0; k < 4; ++k) {
      image(k).width = 40;
      image(k).height = 30;
      image(k).lens_FOV = 60;
      image(k).yaw = yaws[k];
    }
  }

  // The programs the batch file started, one name per line, sorted and unique.
  std::string programsRun() {
    // The map does the sorting and drops repeats, so the result tells which programs ran but not
    // in what order or how often. Records "corvweave a", "enfuse b", "corvweave c" give "corvweave
    // enfuse ". Each name is followed by a space, the last one too, and capitals sort first, which
    // puts NeatImage ahead of corvweave in the expected strings.
    std::istringstream in(corv::test::readFile(path("record.txt")));
    std::map<std::string, int> names;
    for (std::string line; std::getline(in, line);) ++names[line.substr(0, line.find(' '))];
    std::string out;
    for (const auto& [name, count] : names) out += name + " ";
    return out;
  }

  // Builds the batch file the way Create does and runs it.
  void createAndRun() {
    // The ASSERT macros return from this helper only; the calling test goes on to its next check.
    std::optional<std::string> script = project.createStitcherScript(false);
    ASSERT_TRUE(script);
    std::string batchPath, logPath;
    // Formats that write several TIFFs get a bare prefix, the others a full file name.
    const std::string output = path(isMultipleTIFFOutputFormat(project.output_file_format) ? "out/pano" : "out/pano.tif");
    // batchPath and logPath go in empty and are filled by this call; the steps below depend on
    // both.
    const auto lines = scripter.getStitcherBatchScript(project, *script, false, batchPath, logPath, output);
    ASSERT_TRUE(lines);
    ASSERT_TRUE(writeLinesToFile(*lines, batchPath));
    corv::test::RunOptions options;
    options.workDir = fs::path(batchPath).parent_path();  // as corvdesk starts it
    // Must be the same path that programsRun() reads.
    options.env["CORV_RECORD"] = path("record.txt");
    // XDG_DATA_HOME is the base of the per-user data folders, the home trash included, so pointing
    // it into the test folder keeps the run out of the real one.
    options.env["XDG_DATA_HOME"] = path("xdg");
    // Without a display no program of the run can open a window on the desktop where the tests
    // run.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    const auto r = corv::test::runProgram(root / "prog" / "corvcmd", {batchPath}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A log file left behind is a failure even after exit code 0, and its text becomes the failure
    // message.
    EXPECT_FALSE(fs::exists(logPath)) << corv::test::readFile(logPath);
  }
};

// For each output format: the five status lines and the enabled frames, then
// OK, and the batch file built from the project runs the stages the lines name.
TEST_F(ProcessingOptionsTest, StatusLinesFramesAndTheBatchFileAgreeForEachFormat) {
  s().neatImageLocation = path("ext/NeatImage");
  s().stackingSoftware = 0;  // Enfuse
  s().blendingSoftware = 0;  // Enblend
  // Images 0 and 1 form stack 1, images 2 and 3 stack 2.
  for (std::size_t k = 0; k < 4; ++k) image(k).stackID = k < 2 ? 1 : 2;
  // This holds for the first case only. Each store() writes stackBehavior into the mode, so the
  // format 12 case opens on the 0 left by format 11 and still has to report stacking once it is
  // chosen.
  project.stackerProgramMode = 1;

  // The first four members are what the user chooses, the rest what must follow. stackingFrame
  // serves for the cropping frame as well, since the two are enabled together in these cases.
  struct Case {
    std::int16_t format;
    bool preProcess, stacking, crop;
    const char* pre;
    const char* stackingLine;
    const char* blendingLine;
    const char* croppingLine;
    bool stackingFrame, blendingFrame;
    const char* programs;
  };
  // The format decides over the choices: the first row asks for stacking and cropping, yet format
  // 10 reports neither, disables both frames and runs corvweave alone. Formats 11 and 12 allow
  // stacking but no blending, and 14 allows both.
  const Case cases[] = {
      {10, false, true, true, "No preprocessing performed", "No stacking performed", "No blending performed",
       "No cropping performed", false, false, "corvweave "},
      {11, true, false, true, "[4 images] Preprocessing performed by Neat Image", "No stacking performed",
       "No blending performed", "Final images will be cropped", true, false, "NeatImage corvweave "},
      {12, false, true, false, "No preprocessing performed", "[4 images] Stacking performed by Enfuse",
       "No blending performed", "Final images will not be cropped", true, false, "corvweave enfuse "},
      {14, false, true, true, "No preprocessing performed", "[4 images] Stacking performed by Enfuse",
       "Blending performed by Enblend", "Blended image will be cropped", true, true, "corvweave enblend enfuse "},
      {14, true, false, false, "[4 images] Preprocessing performed by Neat Image", "No stacking performed",
       "Blending performed by Enblend", "Blended image will not be cropped", true, true,
       "NeatImage corvweave enblend "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + (c.preProcess ? " pre" : "") + (c.stacking ? " stacked" : ""));
    // Records of the previous case would otherwise count for this one. Removing a file that does
    // not exist is no error, so the first pass is fine.
    fs::remove(path("record.txt"));
    for (const auto& e : fs::directory_iterator(root / "out")) fs::remove_all(e.path());
    ProcessingOptionsModel dialog(project, s());
    dialog.chooseFormat(c.format);
    dialog.preProcess = c.preProcess;
    dialog.stackBehavior = c.stacking ? 1 : 0;
    dialog.cropFinalImage = c.crop;
    EXPECT_EQ(dialog.preprocessingStatus(), c.pre);
    EXPECT_EQ(dialog.stitchingStatus(), "[4 images] Stitching/remapping performed by corvweave");
    EXPECT_EQ(dialog.stackingStatus(), c.stackingLine);
    EXPECT_EQ(dialog.blendingStatus(), c.blendingLine);
    EXPECT_EQ(dialog.croppingStatus(), c.croppingLine);
    EXPECT_EQ(dialog.stackingEnabled(), c.stackingFrame);
    EXPECT_EQ(dialog.croppingEnabled(), c.stackingFrame);
    EXPECT_EQ(dialog.blendingEnabled(), c.blendingFrame);
    // Has to come before createAndRun(), which reads the project and not the dialog.
    dialog.store();
    EXPECT_EQ(project.output_file_format, c.format);
    EXPECT_EQ(project.runBlenderOnOutput, c.format == 14);
    createAndRun();
    EXPECT_EQ(programsRun(), c.programs);
  }
}

// The controls are filled when the model is built, while the captions are worked out from the
// settings at each call.
TEST_F(ProcessingOptionsTest, OpeningShowsTheProjectAndTheSettings) {
  project.runBlenderOnOutput = true;
  project.output_file_format = 11;
  project.output_bit_depth = 16;
  project.bPostProcess = true;
  project.stackerProgramMode = 2;
  project.interpolatorSetting = 0;
  s().removeIntermediateFiles = 1;
  s().recycleIntermediateFiles = 1;
  s().antiAliasOutput = 1;
  ProcessingOptionsModel dialog(project, s());
  EXPECT_EQ(dialog.formatCode, 14);  // runBlenderOnOutput wins
  // Option 2 stands for 16 bits and option 1 for 8, as the store test shows in the other
  // direction.
  EXPECT_EQ(dialog.bitDepthOption, 2);
  EXPECT_TRUE(dialog.postProcess);
  EXPECT_EQ(dialog.stackBehavior, 2);
  EXPECT_TRUE(dialog.removeIntermediate);
  EXPECT_EQ(dialog.removeIntermediateCaption(), "Move intermediate files (used as blender input) to the trash after processing");
  EXPECT_EQ(dialog.interpolatorText(), "Poly3 (Bicubic) (aa)");
  EXPECT_TRUE(dialog.bitDepthVisible());
  // Changed under the open dialog: the same model must now say "Delete" and drop the "(aa)" suffix
  // without being built again.
  s().recycleIntermediateFiles = 0;
  s().antiAliasOutput = 0;
  EXPECT_EQ(dialog.removeIntermediateCaption(), "Delete intermediate files (used as blender input) after processing");
  EXPECT_EQ(dialog.interpolatorText(), "Poly3 (Bicubic)");
}

TEST_F(ProcessingOptionsTest, OkStoresEveryControl) {
  // Starts as true so that storing format 11 has to clear it.
  project.runBlenderOnOutput = true;
  ProcessingOptionsModel dialog(project, s());
  dialog.chooseFormat(11);
  dialog.preProcess = true;
  dialog.bitDepthOption = 1;
  dialog.deleteInputImages = true;
  dialog.postProcess = true;
  dialog.stackBehavior = 2;
  dialog.removeIntermediate = true;
  dialog.cropFinalImage = true;
  dialog.store();
  EXPECT_EQ(project.output_file_format, 11);
  EXPECT_FALSE(project.runBlenderOnOutput);
  EXPECT_TRUE(project.bPreProcess);
  EXPECT_EQ(project.output_bit_depth, 8);
  EXPECT_TRUE(project.bPostProcess);
  EXPECT_EQ(project.stackerProgramMode, 2);
  EXPECT_EQ(s().removeInputFiles, 1);
  EXPECT_EQ(s().removeIntermediateFiles, 1);
  EXPECT_EQ(s().croppedFinalOutput, 1);

  // With another stitcher the bit depth is not shown; OK still stores the option.
  s().PTStitcherLocation = path("ext/PTmender");
  ProcessingOptionsModel other(project, s());
  EXPECT_FALSE(other.bitDepthVisible());
  other.bitDepthOption = 2;
  other.store();
  EXPECT_EQ(project.output_bit_depth, 16);
}

TEST_F(ProcessingOptionsTest, LinesForMissingProgramsAndLayersBlendedBeforeStacking) {
  s().enblendLocation = path("ext/missing-enblend");
  ProcessingOptionsModel dialog(project, s());
  dialog.chooseFormat(14);
  EXPECT_EQ(dialog.blendingStatus(), "Error: Blending Stacking software not installed or configured");
  // Cropping applies to the blended image here, so a missing blender puts the same error on both
  // lines.
  EXPECT_EQ(dialog.croppingStatus(), dialog.blendingStatus());
  dialog.preProcess = true;
  EXPECT_EQ(dialog.preprocessingStatus(), "[4 images] Error: Preprocessing software not installed or configured");
  s().stackingSoftware = 1;  // CombineZM, not configured
  dialog.stackBehavior = 1;
  EXPECT_EQ(dialog.stackingStatus(), "[4 images] Error: Stacking software not installed or configured");

  // Two stacks of two layers, blended layer by layer before stacking.
  s().stackingSoftware = 0;
  // Images 0 and 2 share layer 1, images 1 and 3 layer 2. Blending each layer first turns four
  // images into two, hence "[2 images]" for stacking and "4 images" in the note below it.
  const int stacks[] = {1, 1, 2, 2}, layers[] = {1, 2, 1, 2};
  for (std::size_t k = 0; k < 4; ++k) {
    image(k).stackID = stacks[k];
    image(k).stackLayer = layers[k];
    image(k).blendBeforeStacking = true;
  }
  project.stackerProgramMode = 1;
  ProcessingOptionsModel layered(project, s());
  layered.chooseFormat(14);
  layered.stackBehavior = 1;
  EXPECT_EQ(layered.stackingStatus(),
            "[2 images] Stacking performed by Enfuse\r\n(4 images layer-blended before stacking)");

  // The map follows the project's stacking mode, not the option chosen.
  project.stackerProgramMode = 0;
  // The stacks and layers are still set, but with mode 0 all four images are counted and the layer
  // note is gone, although stackBehavior is 1.
  ProcessingOptionsModel unstacked(project, s());
  unstacked.chooseFormat(14);
  unstacked.stackBehavior = 1;
  EXPECT_EQ(unstacked.stackingStatus(), "[4 images] Stacking performed by Enfuse");
}

TEST_F(ProcessingOptionsTest, TheFormatListFollowsTheStitcher) {
  // Asks for the list anew at each call, so every comparison sees the stitcher location set just
  // before it.
  const auto codes = [] {
    std::string out;
    for (const OutputFormatChoice& f : outputFormatChoices()) out += std::to_string(f.code) + " ";
    return out;
  };
  EXPECT_EQ(codes(), "0 1 7 8 10 11 12 14 15 16 17 ");  // corvweave
  s().PTStitcherLocation = "/usr/bin/PTStitcher";
  EXPECT_EQ(codes(), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 ");
  s().PTStitcherLocation = "/usr/bin/PTmender";
  // The corvweave list without 15, 16 and 17, which leaves 14 as the last entry for the name check
  // below.
  EXPECT_EQ(codes(), "0 1 7 8 10 11 12 14 ");
  EXPECT_EQ(outputFormatChoices().back().name, "Blended, single layer TIFF");
}

}  // namespace corv::desk::test
