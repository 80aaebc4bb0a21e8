// The outside-program checks: the help message for a missing finder or
// blender, the engine check with its offer to search the usual folders, and
// the installation report's engine lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk/services/interfaces.h"
#include "desk/services/utilities.h"
#include "desk/workflow/enginechecks.h"
#include "desk/workflow/installchecks.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Gives these tests a suite name of their own; it adds no setup beyond what UnattendedTest brings.
class InstallCheckTest : public UnattendedTest {};

// Runs the same round for each table row: first with the location at a program that exists, then
// at a path with nothing there. The general check and the finder's own check must agree both
// times.
TEST_F(InstallCheckTest, EachFinderIsCheckedAtItsOwnLocation) {
  // One file serves all four finders, so the checks are shown to depend on the location setting
  // and not on which program is found there.
  const std::string present = recorder("finder", temp / "unused");
  struct Case {
    int setting;
    // A pointer to member lets the loop write a different settings field per row, through
    // s().*(c.location).
    std::string cSettings::*location;
    bool (*check)(bool);
    const char* name;
  };
  const Case cases[] = {{0, &cSettings::autopanoLocation, isAutopanoInstalled, "Autopano"},
                        {1, &cSettings::CPFindLocation, isCPFindInstalled, "CPFind"},
                        {2, &cSettings::panomaticLocation, isPanomaticInstalled, "Panomatic"},
                        {3, &cSettings::QRVPickerLocation, isQRVPickerInstalled, "QRVPicker"}};
  for (const Case& c : cases) {
    s().autopanoSoftware = static_cast<std::int16_t>(c.setting);
    s().*(c.location) = present;
    EXPECT_TRUE(c.check(true)) << c.name;
    EXPECT_TRUE(isControlPointFinderInstalled(true)) << c.name;
    // The missing path stays in this field when the loop moves on. In the CPFind round, for
    // example, Autopano's location already leads nowhere, so a general check that read the wrong
    // finder's field would fail.
    s().*(c.location) = (temp / "nothing here").string();
    // Cleared here so that the single message counted below can only come from c.check(true); the
    // call with false in between must add none.
    dialogs->calls.clear();
    EXPECT_FALSE(isControlPointFinderInstalled(false)) << c.name;
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_FALSE(c.check(true)) << c.name;
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], controlPointFinderNotInstalledText());
    EXPECT_EQ(dialogs->calls[0].buttons, vb::Information);
    // rfind with position 0 matches only at the start, so this compares the opening of the message
    // and leaves the rest, which differs between finders, open.
    EXPECT_EQ(messages()[0].rfind(std::string(c.name) + " does not appear to be installed/configured correctly.\r\n" +
                                      c.name + " is necessary to perform the action you have requested; \r\n" +
                                      "it is used to find common features (control points) between images.",
                                  0),
              0u);
  }
  // Autopano's note closes its message.
  s().autopanoSoftware = 0;
  const std::string text = controlPointFinderNotInstalledText();
  EXPECT_NE(text.find("Corvanta's preferences screen.\r\n\r\nNote: this program works on older versions"),
            std::string::npos);
  // A setting that names no finder is not installed and says nothing.
  s().autopanoSoftware = 5;
  dialogs->calls.clear();
  EXPECT_FALSE(isControlPointFinderInstalled(true));
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(InstallCheckTest, HelpMessageText) {
  // Compared whole, so the line breaks and the space before some of them are part of what is
  // checked.
  EXPECT_EQ(programNotInstalledHelpText("Enblend", "https://x.org/", "create seamlessly blended images", ""),
            "Enblend does not appear to be installed/configured correctly.\r\n"
            "Enblend is necessary to perform the action you have requested; \r\n"
            "it is used to create seamlessly blended images.\r\n\r\n"
            "Enblend is not distributed with Corvanta, \r\n"
            "but can be freely downloaded from the internet.\r\n\r\n"
            "       https://x.org/\r\n\r\n"
            "After downloading and installing Enblend, you must tell \r\n"
            "Corvanta where you have installed Enblend, using \r\n"
            "Corvanta's preferences screen.");
  s().blendingSoftware = 1;
  s().smartblendLocation = "";
  EXPECT_FALSE(isBlenderInstalled(true));
  // The expected text is built from the current settings, so this comparison has to come before
  // blendingSoftware changes to 0.
  EXPECT_EQ(messages().back(), blenderNotInstalledText());
  EXPECT_EQ(messages().back().rfind("Smartblend does not appear", 0), 0u);
  s().blendingSoftware = 0;
  // Needs a real enblend at this path on the test machine.
  s().enblendLocation = "/usr/bin/enblend";
  EXPECT_TRUE(isBlenderInstalled(true));
}

TEST_F(InstallCheckTest, DefaultsFindTheInstalledFinderAndBlender) {
  cSettings fresh;
  fresh.setDefaults();
  EXPECT_EQ(fresh.autopanoSoftware, 1);  // CPFind: the finder Debian packages
  EXPECT_EQ(fresh.CPFindLocation, "/usr/bin/cpfind");
  EXPECT_EQ(fresh.enblendLocation, "/usr/bin/enblend");
  // Without cpfind on the PATH the default is empty, and the check says so.
  ScopedEnv path("PATH", (temp / "empty").string().c_str());
  // The finder is looked up when setDefaults runs, so it must run again after PATH has changed;
  // until then the old location would remain.
  fresh.setDefaults();
  EXPECT_EQ(fresh.CPFindLocation, "");
  *app_.settings = fresh;
  EXPECT_FALSE(isControlPointFinderInstalled(false));
}

TEST_F(InstallCheckTest, EnginesMissingAreOfferedFromTheUsualFolders) {
  // The optimizer is valid, so the stitcher is the one problem and the first dialog must be about
  // it.
  s().PTOptimizerLocation = "/usr/bin/PToptimizer";
  s().PTStitcherLocation = (temp / "corvweave").string();
  EXPECT_FALSE(checkEnginesInstalled());
  // The search for corvweave finds nothing; PTmender is found in /usr/bin and accepted.
  dialogs->answers = {vb::Yes, vb::OK, vb::Yes, vb::Yes};
  showInstallationProblems();
  // Stops the test before the indexed reads below could run past the recorded dialogs.
  ASSERT_GE(dialogs->calls.size(), 4u);
  EXPECT_EQ(dialogs->calls[0].title, "Want some help?");
  EXPECT_NE(dialogs->calls[0].text.find("cannot locate a valid stitcher program"), std::string::npos);
  EXPECT_NE(dialogs->calls[0].text.find("Would you like Corvanta to try and find corvweave?"), std::string::npos);
  EXPECT_EQ(dialogs->calls[1].title, "File Not Found");
  // The second offer opens with the failure of the first search.
  EXPECT_EQ(dialogs->calls[2].text, "corvweave couldn't be located\r\nWould you like Corvanta to try and find PTmender?");
  EXPECT_EQ(dialogs->calls[3].title, "File Found");
  EXPECT_NE(dialogs->calls[3].text.find("found PTmender in this directory: \r\n\r\n/usr/bin\r\n"), std::string::npos);
  EXPECT_EQ(s().PTStitcherLocation, "/usr/bin/PTmender");
  EXPECT_TRUE(checkEnginesInstalled());

  // No: look further (nothing more), then the search gives nothing.
  s().PTOptimizerLocation = (temp / "none").string();
  dialogs->calls.clear();
  // Yes starts the search, No turns down the PToptimizer it found, and OK closes the notice that
  // nothing else turned up.
  dialogs->answers = {vb::Yes, vb::No, vb::OK};
  EXPECT_EQ(offerToFindProgramFile("PToptimizer", "problem\r\n"), "");
  EXPECT_EQ(dialogs->calls.back().title, "File Not Found");
  // Refusing the offer itself also gives an empty string, so a caller cannot tell a refusal from a
  // failed search by the result.
  dialogs->answers = {vb::No};
  EXPECT_EQ(offerToFindProgramFile("PToptimizer", ""), "");
}

TEST_F(InstallCheckTest, ReportTexts) {
  const std::string optimizer = recorder("optimizer", temp / "unused");
  s().PTOptimizerLocation = optimizer;
  s().PTStitcherLocation = (temp / "gone").string();
  const std::string versions = engineVersionsText();
  // The label comes from binaryTypeLabel itself, so its wording is not fixed here. The missing
  // stitcher has no label, only its path and the notice.
  EXPECT_EQ(versions, "1. Optimizer Program: \r\n" + optimizer + binaryTypeLabel(optimizer) + "\r\n\r\n" +
                          "2. Stitcher Program: \r\n" + s().PTStitcherLocation + " could not be found.\r\n\r\n");
  // Only the start is compared, because the date that follows changes with every run.
  EXPECT_EQ(engineFileDatesText().rfind("Optimizer: optimizer created on ", 0), 0u);
}

}  // namespace
}  // namespace corv::desk::test
