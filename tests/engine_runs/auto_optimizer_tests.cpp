// The auto-optimizer: instruction strings run item by item through a
// recording optimizer, the questions around them, and the presets.
#include <set>
#include <sstream>

#include "desk/workflow/autooptimizer.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

using Letters = std::set<std::string>;

// The kinds of variable a recorded "vars" line names: "y", "p", "r", "v", "b" ...
Letters lettersOf(const std::string& vars) {
  // The first four characters, the word "vars", are cut off before splitting, so the line must be
  // at least that long. Digits are dropped from each word and the set merges repeats: "vars y2 y3
  // | p2" gives {"y", "p"}.
  Letters out;
  std::istringstream words(vars.substr(4));
  for (std::string w; words >> w;) {
    if (w == "|") continue;
    std::string letters;
    for (char c : w)
      if (std::isalpha(static_cast<unsigned char>(c))) letters += c;
    // A word without letters, such as a bare number, must not put an empty string in the set, or
    // the comparison with the expected kinds would fail.
    if (!letters.empty()) out.insert(letters);
  }
  return out;
}

// Runs the recorder in place of the optimizer, so each test reads from the record which variables
// and projection mode a run was given.
class AutoOptimizerTest : public EngineTest {
 protected:
  // The points link image 1 to 2 and 2 to 3, so the three images form one chain. Reference image 1
  // is set here because a project without one makes the run ask a question first when dialogs are
  // on.
  AutoOptimizerTest() {
    addImages(3);
    addPoint(1, 2, 900, 400, 300, 400);
    addPoint(2, 3, 900, 300, 300, 300);
    project().projection = 2;
    project().full_FOV = 360;
    project().referenceImage = 1;
    s().PTOptimizerLocation = fakeProgram("corvweave");
  }
  // One set for each recorded run, in the order of the runs. An item that starts no optimizer
  // leaves no entry, so the size of the result counts the real runs.
  std::vector<Letters> runs() {
    std::vector<Letters> out;
    for (const auto& v : recorded("vars")) out.push_back(lettersOf(v));
    return out;
  }
};

TEST_F(AutoOptimizerTest, InstructionStringsRunTheirItemsInOrder) {
  struct Case {
    const char* instructions;
    std::vector<Letters> runs;
  } cases[] = {
      {"opyaw, opyaw_oppitch, opyaw_oppitch_oproll, opyaw_oppitch_oproll_opb",
       {{"y"}, {"y", "p"}, {"y", "p", "r"}, {"y", "p", "r", "b"}}},
      {"opyaw, eqroll", {{"y"}}},                       // the second item names no variable
      {"eq_roll", {}},                                  // no token at all
      {"OPYAW, opPitch", {}},                           // op tokens are lower case only
      {"oproll,,  , opyaw", {{"r"}, {"y"}}},            // empty items dropped; a blank item runs nothing
      {"linkv_opyaw, unlinkv_opyaw_opv", {{"y"}, {"y", "v"}}},
  };
  for (const Case& c : cases) {
    // Without this, a case that runs nothing, such as "eq_roll", would still read the runs of the
    // case before it.
    fs::remove(root / "record.txt");
    autoOptimize(c.instructions, false);
    EXPECT_EQ(runs(), c.runs) << c.instructions;
    // Cases without a run have no "pline" lines, so the loop body is skipped for them.
    for (const auto& p : recorded("pline")) EXPECT_NE(p.find(" f2 "), std::string::npos) << p;
  }
  EXPECT_TRUE(messages().empty()) << "nothing asked or shown without dialogs";
  EXPECT_FALSE(fs::exists(project().getOptimizerTemporaryScriptName())) << "the script file is deleted at the end";
}

// Rolls of 2, 4 and 6 have the mean 4; shifted to -2, 0 and 2 their outer two sum to 0, which is
// what the tolerance check looks at.
TEST_F(AutoOptimizerTest, EqualizingAndTheOutputBox) {
  image(1).roll = 2;
  image(2).roll = 4;
  image(3).roll = 6;
  autoOptimize("opyaw, eqroll", false);
  EXPECT_NE(image(1).roll, 2) << "eqroll moved the rolls";
  EXPECT_NEAR(image(1).roll + image(3).roll, 0, 1e-4);
  const std::string box = window->boxText[scriptbox::Optimizer];
  // The two blanks before the second "eqroll" are intended: the item keeps the blank that follows
  // the comma in the instruction string.
  EXPECT_EQ(box, "Auto-optimizing using reference image 1\r\n"
                 "\r\n1. Processing: opyaw\r\nUpdating from optimized results...\r\n"
                 "Average Control Point Distance: 0.5\r\n"
                 "\r\n2. Processing:  eqroll\r\n");
  EXPECT_TRUE(window->boxVisible[scriptbox::Optimizer]);

  // The roll is made uneven again, so that an equalizing started by mistake would move it away
  // from 2.
  image(1).roll = 2;
  autoOptimize("eq_roll", false);
  EXPECT_EQ(image(1).roll, 2) << "eq_roll is no token";
}

// The word shares its item with "opyaw", so the levelling must be found inside a longer item and
// must not add a second optimizer run.
TEST_F(AutoOptimizerTest, AutolevelAndAutorollAreFoundInAnyLetterCase) {
  autoOptimize("opyaw_AutoLevel", false);
  EXPECT_NE(window->boxText[scriptbox::Optimizer].find("Attempting to level horizon by reducing roll difference"),
            std::string::npos);
  EXPECT_EQ(runs().size(), 1u);
}

// The output projection is 0 in both runs, so the field of view alone makes the difference: 180
// degrees already counts as wide, 170 does not.
TEST_F(AutoOptimizerTest, AWideProjectIsOptimizedWithProjectionMode2AndANarrowOneWith0) {
  project().full_FOV = 180;
  project().projection = 0;
  autoOptimize("opyaw", false);
  project().full_FOV = 170;
  autoOptimize("opyaw", false);
  // Both runs write to the same record, so index 0 is the 180 degree run and index 1 the 170
  // degree one.
  const auto p = recorded("pline");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].find(" f2 "), std::string::npos) << p[0];
  EXPECT_NE(p[1].find(" f0 "), std::string::npos) << p[1];
}

// Goes through the dialogs in one sequence on one project. The recorded dialogs are cleared before
// a new count, and the image assigned in the second step stays, so later runs show no reference
// question.
TEST_F(AutoOptimizerTest, TheReferenceImageQuestionAndTheSummary) {
  project().referenceImage = -1;
  // Cancel: nothing runs.
  answer({vb::Cancel});
  autoOptimize("opyaw", true);
  EXPECT_TRUE(recorded().empty());
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Warning");
  EXPECT_EQ(dialogs->calls[0].buttons, vb::YesNoCancel | vb::Information);
  EXPECT_NE(dialogs->calls[0].text.find("Click \"Yes\" to have Corvanta assign a reference image automatically, "
                                        "\"No\" to continue optimizing without a reference image, or \"Cancel\""),
            std::string::npos);

  // Yes: a reference image is assigned; the summary's No hides the box.
  dialogs->calls.clear();
  // The answers are used up in the order of the boxes: Yes to the question, OK to the note, No to
  // the summary.
  answer({vb::Yes, vb::OK, vb::No});
  autoOptimize("opyaw", true);
  EXPECT_GE(project().referenceImage, 1);
  // One run in the whole record also shows that the cancelled attempt before it started no
  // optimizer.
  EXPECT_EQ(runs().size(), 1u);
  // The question, the project's note of the image it chose, the summary.
  ASSERT_EQ(dialogs->calls.size(), 3u);
  EXPECT_EQ(dialogs->calls[2].title, "Success");
  EXPECT_EQ(dialogs->calls[2].buttons, vb::YesNo | vb::Information);
  const std::string& summary = dialogs->calls[2].text;
  // A search limited to position 0 that returns 0 means the summary begins with this text; more
  // may follow it.
  EXPECT_EQ(summary.rfind("Auto-optimizer complete.  After optimization, the Average Control Point Distance (ACPD) "
                          "is 0.500 pixels.",
                          0),
            0u)
      << summary;
  EXPECT_NE(summary.find("\r\n\r\n--> Do you want to auto-size parameters, and create a preview panorama? <--"),
            std::string::npos);
  EXPECT_FALSE(window->boxVisible[scriptbox::Optimizer]);
  EXPECT_FALSE(window->called("selectMainTab 4"));

  // The summary's Yes: the Preview and Create tab, sized, and a preview.
  dialogs->calls.clear();
  window->calls.clear();
  answer({vb::Yes});
  autoOptimize("opyaw", true);
  // The run itself calls other hooks of the window first, so only the last four calls, those that
  // follow the Yes, are compared.
  std::vector<std::string> tail(window->calls.end() - 4, window->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"selectMainTab 4", "showActiveTab 3", "autoSizePanoramaParameters dialogs -1",
                                            "runInternalPreviewViewer"}));
  // With Shift held the size stays as it is.
  window->calls.clear();
  keys->keys.shift = true;
  answer({vb::Yes});
  autoOptimize("opyaw", true);
  EXPECT_FALSE(window->called("autoSizePanoramaParameters dialogs -1"));
  EXPECT_TRUE(window->called("runInternalPreviewViewer"));
}

// The variable is set for this test only. With dialogs on, the single message must be the failure,
// which also shows that no success summary followed it.
TEST_F(AutoOptimizerTest, AnOptimizerThatGivesNothingBackEndsTheString) {
  ScopedEnv nothing("CORV_WRITE_NOTHING", "1");
  autoOptimize("opyaw, oppitch, oproll", true);
  EXPECT_EQ(runs().size(), 1u) << "the later items would build on values that never came back";
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("did not write any results"), std::string::npos);
  EXPECT_NE(window->boxText[scriptbox::Optimizer].find("Stopped: the optimizer gave no results."), std::string::npos);
}

TEST_F(AutoOptimizerTest, PresetsOfferTheCurrentSettingAndFourStrings) {
  s().autoOptimizerInstructions = "opyaw";
  // This list is a copy taken while the setting is "opyaw". The later choices change the setting
  // but not the list, so its row 2 can still serve as the expected value.
  const auto presets = autoOptimizerPresets(s());
  ASSERT_EQ(presets.size(), 5u);
  EXPECT_EQ(presets[0].name, "Current Setting");
  EXPECT_EQ(presets[0].command, "opyaw");
  EXPECT_EQ(presets[4].name, "Optimize (unlinked FOV) / autolevel");
  EXPECT_EQ(presets[4].command,
            "linkv_opyaw, opyaw_oppitch_oproll_opb, eqyaw, autolevel, unlinkv_opyaw_oppitch_oproll_opb_opv, autolevel");
  chooseAutoOptimizerPreset(s(), -1);
  EXPECT_EQ(s().autoOptimizerInstructions, "opyaw") << "no row selected: no change";
  chooseAutoOptimizerPreset(s(), 2);
  EXPECT_EQ(s().autoOptimizerInstructions, presets[2].command);
  EXPECT_NE(autoOptimizerPresetsHelpText().find("These presets determine the variables and order Corvanta uses"),
            std::string::npos);
}

}  // namespace
}  // namespace corv::desk::test
