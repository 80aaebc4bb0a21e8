// The four stage-program dialogs' logic, and the default arguments of their
// Reset buttons run through Debian's enblend and enfuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/workflow/stageprograms.h"
#include "platform/cmdline.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/support/tiff_raster.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
namespace fs = std::filesystem;

namespace {

// Fixture for the dialog models, which read their fields from the settings or project when built
// and write them back in store(). Message boxes and file pickers go through the recording dialogs
// object: tests queue answers in it beforehand and inspect the recorded calls afterwards.
class StageProgramsTest : public DeskTest {
 protected:
  // Expected values such as the sub-region count of 24 rest on these defaults.
  StageProgramsTest() { s.setDefaults(); }

  // An RGBA TIFF of w x h whose pixels inside the box are opaque grey.
  static void writeLayer(const std::string& path, int w, int h, int x0, int x1) {
    // The box spans the full height, from column x0 up to but not including x1; outside it all
    // four samples are 0, so fully transparent. The brightest grey in a 64 x 32 layer is 60 + 63 +
    // 31 = 154, which fits a byte.
    ASSERT_TRUE(corv::test::writeTiff8(path, w, h, 4, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          row[static_cast<std::size_t>(x * 4 + c)] = x >= x0 && x < x1 ? (c == 3 ? 255 : 60 + x + y) : 0;
    }, {.alpha = EXTRASAMPLE_ASSOCALPHA}));
  }

  cSettings s;
};

}  // namespace

// The memory is capped at 2147483647 bytes before the 80 percent is taken, and the result is cut
// to whole megabytes: 1024 MB gives 819.2, so 819, while 2 GB and 64 GB both give 1638.
TEST(EnblendMemory, EightyPercentOfTheMemoryAsASigned32BitCount) {
  EXPECT_EQ(enblendMemoryLimitMegabytes(1024ull * 1048576), 819);
  EXPECT_EQ(enblendMemoryLimitMegabytes(2147483647ull), 1638);
  EXPECT_EQ(enblendMemoryLimitMegabytes(2147483648ull), 1638);
  EXPECT_EQ(enblendMemoryLimitMegabytes(64ull << 30), 1638);
  EXPECT_EQ(enblendMemoryLimitMegabytes(0), 0);
}

// The question is asked only of an enblend that takes "-m"; Debian's 4.2 does not.
TEST_F(StageProgramsTest, TheMemoryLimitIsOfferedOnlyWhereEnblendTakesIt) {
  if (fs::exists("/usr/bin/enblend")) {
    EXPECT_FALSE(enblendAcceptsMemoryOption("/usr/bin/enblend"));
  }
  // A program that cannot be started counts as one that refuses the option.
  EXPECT_FALSE(enblendAcceptsMemoryOption((temp / "no such enblend").string()));
  // An enblend that takes the option (as enblend 2 and 3 did) answers with exit code 0.
  const fs::path old = temp / "enblend-3";
  // Exits with 0 only when the first argument is -m and the second a number above 0, with 1
  // otherwise.
  corv::test::writeFile(old, "#!/bin/sh\n[ \"$1\" = -m ] && [ \"$2\" -gt 0 ] && exit 0\nexit 1\n");
  // The script needs execute permission before the probe can start it.
  fs::permissions(old, fs::perms::owner_all);
  EXPECT_TRUE(enblendAcceptsMemoryOption(old.string()));

  BlendingProgramModel dialog(s, temp.path().string());
  // Fixes the memory size so the expected figure does not depend on the machine. 8 GB lies above
  // the 32-bit cap, hence 1638 in the question and the arguments.
  dialog.physicalMemory = [] { return 8ull << 30; };
  dialog.enblendLocation = "/usr/bin/enblend";
  dialog.enblendArguments = "--old";
  // With the option refused, reset must replace "--old" by the defaults and ask nothing.
  dialog.acceptsMemoryOption = [](const std::string&) { return false; };
  dialog.reset(0);
  EXPECT_EQ(dialog.enblendArguments, "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask");
  EXPECT_EQ(dialogs->count("messageBox"), 0u);

  dialog.enblendLocation = old.string();
  dialog.acceptsMemoryOption = [](const std::string& location) { return enblendAcceptsMemoryOption(location); };
  // One answer for each of the next two resets: Yes adds "-m 1638", No leaves the plain defaults.
  dialogs->answers = {vb::Yes, vb::No};
  dialog.reset(0);
  EXPECT_EQ(dialog.enblendArguments, "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask -m 1638");
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().text,
            "Enblend 2 can limit the amount of memory used to prevent \r\nunnecessary disk swapping. \r\n\r\nDo you "
            "want to limit memory use to 1638MB (80% of this \r\ncomputer's physical memory?\r\n\r\nNote: Enblend "
            "0.9-1.3 does not support this feature...do not \r\nchoose yes if you are using any version of Enblend "
            "prior to \r\nversion 2.0 of Enblend.");
  EXPECT_EQ(dialogs->calls.back().buttons, vb::YesNo + vb::Information);
  // Reset starts from the defaults again, so the "-m 1638" of the previous round must not survive
  // the No.
  dialog.reset(0);
  EXPECT_EQ(dialog.enblendArguments, "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask");
}

// The arguments Reset puts in are accepted by the blender and fuser Debian installs.
TEST_F(StageProgramsTest, ResetArgumentsRunOnDebiansEnblendAndEnfuse) {
  if (!fs::exists("/usr/bin/enblend") || !fs::exists("/usr/bin/enfuse")) GTEST_SKIP() << "needs enblend and enfuse";
  BlendingProgramModel blending(s, temp.path().string());
  // Emptied so that the arguments run below can only come from reset.
  blending.enblendArguments = "";
  blending.acceptsMemoryOption = [](const std::string& location) { return enblendAcceptsMemoryOption(location); };
  blending.enblendLocation = "/usr/bin/enblend";
  blending.reset(0);
  StackingProgramModel stacking(s);
  stacking.enfuseArguments = "";
  stacking.reset(0);
  // The installed enblend refuses -m, so the memory question must not appear.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);

  const std::string a = (temp / "a.tif").string(), b = (temp / "b.tif").string();
  // The first layer covers columns 0 to 39 and the second 24 to 63: together the full width, with
  // 16 shared columns for the programs to blend.
  writeLayer(a, 64, 32, 0, 40);
  writeLayer(b, 64, 32, 24, 64);
  const struct {
    const char* program;
    std::string arguments;
  } runs[] = {{"/usr/bin/enblend", blending.enblendArguments}, {"/usr/bin/enfuse", stacking.enfuseArguments}};
  for (const auto& run : runs) {
    // Each program gets its own output name, so the file check for enfuse cannot pass on what
    // enblend wrote.
    const std::string out = (temp / (fs::path(run.program).filename().string() + ".tif")).string();
    std::vector<std::string> args = corv::platform::splitCommandLine(run.arguments);
    args.insert(args.end(), {"-o", out, a, b});
    corv::test::RunOptions options;
    options.env["OMP_WAIT_POLICY"] = "PASSIVE";  // no spinning threads on a busy machine
    const auto r = corv::test::runProgram(run.program, args, options);
    EXPECT_EQ(r.exitCode, 0) << run.program << " " << run.arguments << "\n" << r.err;
    EXPECT_TRUE(fs::exists(out)) << run.program;
  }
}

TEST_F(StageProgramsTest, BlendingDialogStoresAndTheSubRegionCountIsAtLeastTwo) {
  // The conversion itself never refuses: text without a number, or a number below 2, becomes 2, a
  // fraction is rounded (30.6 to 31), and words after the number are ignored. Refusing is left to
  // store(), tested further down.
  struct Case {
    const char* text;
    std::int32_t stored;
  } cases[] = {{"1", 2}, {"abc", 2}, {"", 2}, {"-5", 2}, {"2", 2}, {"30.6", 31}, {"24,5", 24}, {"40 images", 40}};
  for (const Case& c : cases) EXPECT_EQ(BlendingProgramModel::subRegionCountFromText(c.text), c.stored) << c.text;

  BlendingProgramModel dialog(s, temp.path().string());
  // Hidden because the folder given to the model holds no corvloop yet; one is written near the
  // end of this test.
  EXPECT_FALSE(dialog.subRegionVisible());
  EXPECT_EQ(dialog.subRegionCount, "24");
  dialog.smartblendLocation = "/opt/smartblend";
  dialog.smartblendArguments = "-x";
  dialog.multiblendArguments = "--quiet";
  dialog.subRegionCount = "1";
  dialog.reset(1);
  EXPECT_EQ(dialog.smartblendArguments, "");
  // A count typed below 2 is refused naming it, and nothing is stored.
  const cSettings before = s;
  EXPECT_FALSE(dialog.store());
  EXPECT_EQ(dialogs->texts("messageBox"),
            std::vector<std::string>{"The number of images above which sub-region blending is performed must be a "
                                     "whole number from 2 to 2147483647, not \"1\"."});
  EXPECT_EQ(s.smartblendLocation, before.smartblendLocation);
  EXPECT_EQ(s.smartblend_iterator_image_count, 24);
  dialog.subRegionCount = "7";
  EXPECT_TRUE(dialog.store());
  EXPECT_EQ(s.smartblendLocation, "/opt/smartblend");
  EXPECT_EQ(s.smartblend_arguments, "");
  EXPECT_EQ(s.multiblend_arguments, "--quiet");
  EXPECT_EQ(s.smartblend_iterator_image_count, 7);

  // A count the settings hold below 2, left as shown, is raised to 2; an
  // empty location takes its default (Smartblend has none).
  s.smartblend_iterator_image_count = 1;
  BlendingProgramModel held(s, temp.path().string());
  // A location of blanks counts as empty, so store() puts the default back.
  held.enblendLocation = " ";
  held.smartblendLocation = "";
  EXPECT_TRUE(held.store());
  EXPECT_EQ(s.smartblend_iterator_image_count, 2);
  cSettings defaults;
  defaults.setDefaults();
  EXPECT_EQ(s.enblendLocation, defaults.enblendLocation);
  EXPECT_EQ(s.smartblendLocation, "");

  // The file's presence is enough, as it is empty. The check uses a new model on the same folder.
  corv::test::writeFile(temp / "corvloop", "");
  EXPECT_TRUE(BlendingProgramModel(s, temp.path().string()).subRegionVisible());

  // Only one answer is queued, so the second browse finds none and behaves as cancelled.
  dialogs->fileAnswers.push_back({"/usr/local/bin/multiblend"});
  dialog.browse(2);
  EXPECT_EQ(dialog.multiblendLocation, "/usr/local/bin/multiblend");
  EXPECT_EQ(dialogs->calls.back().title, "Select File");
  dialog.browse(2);  // cancelled: unchanged
  EXPECT_EQ(dialog.multiblendLocation, "/usr/local/bin/multiblend");
}

TEST_F(StageProgramsTest, StackingDialogPresetsResetAndStore) {
  const auto& presets = meldaraArgumentPresets();
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(presets[0].caption, "Click to select from preset command line arguments...");
  StackingProgramModel dialog(s);
  dialog.meldaraArguments = "-v";
  // Entry 0 is the list's prompt and not a preset, so choosing it leaves the typed arguments
  // alone.
  dialog.choosePreset(0);
  EXPECT_EQ(dialog.meldaraArguments, "-v");
  dialog.choosePreset(2);
  EXPECT_EQ(dialog.meldaraArguments, "-p 1 --wMode 0 --wExposure 1 --wContrast 0 --wSaturation 0");
  dialog.choosePreset(3);
  EXPECT_EQ(dialog.meldaraArguments, "-p 1 --wMode 1 --wExposure 0 --wContrast 1 --wSaturation 0");
  // Each preset replaces the whole text. This one is chosen last, so its "-p 2" is what the store
  // check below expects.
  dialog.choosePreset(1);
  EXPECT_EQ(dialog.meldaraArguments, "-p 2");
  dialog.enfuseArguments = "--exposure-weight=0";
  dialog.combinezArguments = "x";
  // Index 0 resets the enfuse arguments and index 1 the CombineZ ones, whose default is empty; the
  // Meldara arguments keep the chosen preset.
  dialog.reset(0);
  dialog.reset(1);
  EXPECT_EQ(dialog.enfuseArguments, "--compression=DEFLATE");
  EXPECT_EQ(dialog.combinezArguments, "");
  dialog.enfuseLocation = "/usr/bin/enfuse";
  dialog.store();
  EXPECT_EQ(s.enfuseLocation, "/usr/bin/enfuse");
  EXPECT_EQ(s.meldara_arguments, "-p 2");
  EXPECT_EQ(s.combinez_arguments, "");
}

TEST_F(StageProgramsTest, PreProcessDialogBrowsesBesideTheProgram) {
  fs::create_directories(temp / "neat" / "profiles");
  s.neatImageLocation = (temp / "neat" / "neatimage").string();
  PreProcessConfigModel dialog(s);
  // Has to be on before the browsing, since the log text is checked afterwards.
  logToFile();
  // The path comes back wrapped in quotes, which the field must not keep.
  dialogs->fileAnswers.push_back({"\"/cams/eos.dnp\""});
  dialog.browse(1);
  EXPECT_EQ(dialog.profileLocation, "/cams/eos.dnp");  // one pair of quotes removed
  EXPECT_EQ(dialogs->calls.back().title, "Open Neat Image Device Noise Profile");
  dialog.browse(2);  // cancelled
  EXPECT_EQ(dialog.presetLocation, "");
  EXPECT_NE(logText().find("cmdNeatImageConfig_Click: "), std::string::npos);
  dialog.presetLocation = "/cams/strong.nfp";
  dialog.store();
  EXPECT_EQ(s.neatImageProfileLocation, "/cams/eos.dnp");
  EXPECT_EQ(s.neatImageFilterPresetLocation, "/cams/strong.nfp");
}

// This model works on the project, not on the settings. The command line is carried both ways
// unchanged, with placeholders such as %f left unexpanded.
TEST_F(StageProgramsTest, PostProcessDialog) {
  cPTObject project;
  project.postProcessCmdLine = "convert %f";
  PostProcessModel dialog(project);
  EXPECT_EQ(dialog.commandLine, "convert %f");
  dialog.commandLine = "exiftool %F";
  dialog.store();
  EXPECT_EQ(project.postProcessCmdLine, "exiftool %F");
  const std::string help = postProcessHelpText();
  // rfind with position 0 can match at the start only, so this checks how the text begins; the two
  // finds below accept their line at any place.
  EXPECT_EQ(help.rfind("This screen allows you to configure \"Post Processing\" for the image(s)", 0), 0u);
  EXPECT_NE(help.find("\r\n\r\n  %f -- Name of file output by the stitcher\r\n"), std::string::npos);
  EXPECT_NE(help.find("  %h -- Height of final image(s) output by the stitcher\r\n"), std::string::npos);
}
