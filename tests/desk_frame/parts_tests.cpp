// The main window's smaller parts: keys, menu files and user tools, tips,
// the timed question, file filters, the installation report and the offer
// to switch to corvweave.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "desk/mainwindow/aboutinfo.h"
#include "desk/mainwindow/cMainForm.h"
#include "desk/mainwindow/cWizard.h"
#include "desk/mainwindow/filefilters.h"
#include "desk/mainwindow/menumodel.h"
#include "desk/mainwindow/stepshortcuts.h"
#include "desk/mainwindow/timedquestion.h"
#include "desk/services/cSettings.h"
#include "tests/desk_frame/fake_view.h"
#include "tests/desk_frame/frame_fixture.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// ---- Keys --------------------------------------------------------------------------

StepKeyPress letter(char c, bool shift = false, bool ctrl = false, bool alt = false) {
  // The fields are filled by position as key, letter, shift, ctrl, alt, so `letter('P', false,
  // false, true)` is Alt+P. The three flags share one type, and swapping two of them would still
  // compile.
  return StepKeyPress{StepKey::Letter, c, shift, ctrl, alt};
}

TEST(StepShortcuts, KeysPressTheStepsButtons) {
  struct Case {
    int tab;
    StepKeyPress key;
    const char* button;  // nullptr: none
  };
  // The tab is part of the lookup: S gives cmdShowScript_2 on tab 3 but cmdShowScript_0 on tab 4,
  // and C works on tab 4 but not on tab 3. The rows expecting nullptr guard against a letter
  // leaking to another tab or ignoring Ctrl and Alt.
  const Case cases[] = {
      {3, letter('A'), "cmdRunPTools_3"},        {3, letter('O'), "cmdRunPTools_2"},
      {3, letter('Y'), "cmdParameterUtilities_0"}, {3, letter('P'), "cmdParameterUtilities_1"},
      {3, letter('R', true), "cmdParameterUtilities_2"}, {3, letter('S'), "cmdShowScript_2"},
      {4, letter('A'), "cmdAutoSize_0"},         {4, letter('C'), "cmdRunPTools_1"},
      {4, letter('P'), "cmdRunPTools_0"},        {4, letter('S'), "cmdShowScript_0"},
      {4, {StepKey::PlusEquals}, "cmdChangeSize_2"}, {4, {StepKey::Minus}, "cmdChangeSize_3"},
      {4, letter('S', false, true), nullptr},    // Ctrl+S is the menu's Save Project
      {4, letter('P', false, false, true), nullptr},
      {0, letter('A'), nullptr},                 {1, letter('P'), nullptr},
      {2, letter('A'), nullptr},                 {3, letter('C'), nullptr},
  };
  for (const Case& c : cases) {
    const auto button = stepButtonForKey(c.tab, c.key);
    if (c.button) {
      // This has to be ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(button.has_value()) << c.tab << c.key.letter;
      EXPECT_EQ(*button, c.button);
    } else {
      EXPECT_FALSE(button.has_value()) << c.tab << c.key.letter;
    }
  }
}

TEST(StepShortcuts, ControlPointKeysNameTheEditorsOperations) {
  // Shift turns the second number from 1 to -1 for the same letter.
  EXPECT_EQ(controlPointsCommandForKey(letter('N')), "incrementDisplayedImages:1,1");
  EXPECT_EQ(controlPointsCommandForKey(letter('N', true)), "incrementDisplayedImages:1,-1");
  EXPECT_EQ(controlPointsCommandForKey(letter('H', true)), "thinDisplayedPair:geography");
  // The 0 only fills the letter slot so that true lands on shift. The next check shows that the
  // same key without Shift has no command.
  EXPECT_EQ(controlPointsCommandForKey({StepKey::Slash, 0, true}), "showWindowsControlCheatSheet");
  EXPECT_FALSE(controlPointsCommandForKey({StepKey::Slash}).has_value());
  EXPECT_EQ(controlPointsCommandForKey({StepKey::BracketRight, 0, true}), "changeViewerMagnification:100%");
  EXPECT_EQ(controlPointsCommandForKey({StepKey::Escape}), "maximizeImageWindowsOff");
  EXPECT_FALSE(controlPointsCommandForKey(letter('M', false, true)).has_value());
  EXPECT_FALSE(controlPointsCommandForKey(letter('Z')).has_value());
}

// ---- Menu files and user tools ------------------------------------------------------

class MenuFiles : public DeskTest {};

TEST_F(MenuFiles, LinesBecomeEntries) {
  const std::string file = (temp / "links.txt").string();
  // Neighbouring literals are joined, so the "\r" and "\n" on separate rows form one ordinary CRLF
  // after "here". The file therefore has five lines ending in either CRLF or a bare LF, and two of
  // them must yield no entry: the # line, although it has a comma, and the line without one.
  writeFile(file,
            "Home, https://example.org/\r\n"
            "  # Comment, with a comma\r\n"
            "no comma here\n"
            "Two, commas, here\r"
            "\n"
            "  Blanks ,  x  \r\n");
  const auto entries = cDynamicMenuHelper().populateMenuWithLinks(file);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].caption, "Home");
  // Only the first comma splits a line, and the blank after it stays in the tag. Blanks are
  // trimmed from the ends of the whole line, not around the comma, which is why "  Blanks ,  x  "
  // gives "Blanks " and "  x".
  EXPECT_EQ(entries[0].tag, " https://example.org/");
  EXPECT_EQ(entries[1].caption, "Two");
  EXPECT_EQ(entries[1].tag, " commas, here");
  EXPECT_EQ(entries[2].caption, "Blanks ");
  EXPECT_EQ(entries[2].tag, "  x");
  // A file that does not exist gives an empty list, the same result as a file without entries.
  EXPECT_TRUE(cDynamicMenuHelper().populateMenuWithLinks((temp / "missing.txt").string()).empty());
}

TEST(UserTools, PartsArePlaceholdersReplacedAndNeverJoined) {
  // No separate project name is set, so the harbour.cvn expected below has to come from the end of
  // currentProject.
  UserToolContext c;
  c.currentProject = "/home/me/My Panoramas/harbour.cvn";
  c.currentProjectDirectory = "/home/me/My Panoramas";
  c.previewViewer = "eog";
  c.applicationDirectory = "/opt/corvanta/";
  // The placeholder is matched in either letter case, and the blank inside the path does not split
  // the argument.
  EXPECT_EQ(userToolArguments(" viewer|__current_project__ ", c),
            (std::vector<std::string>{"viewer", "/home/me/My Panoramas/harbour.cvn"}));
  // Parts are cut at the bars, and the empty part between the two bars disappears. Text around a
  // placeholder is kept: the directory ends in a slash, so "tool" follows it directly to give
  // /opt/corvanta/tool.
  EXPECT_EQ(userToolArguments("__APPLICATION_DIRECTORY__tool||-n|__CURRENT_PROJECT_NAME__|in __CURRENT_PROJECT_DIRECTORY__", c),
            (std::vector<std::string>{"/opt/corvanta/tool", "-n", "harbour.cvn", "in /home/me/My Panoramas"}));
  // No last preview image is set, so its part becomes an empty string and still counts as an
  // argument. Only a part that is written empty is dropped.
  EXPECT_EQ(userToolArguments("__PREVIEW_VIEWER__|__LAST_PREVIEW_IMAGE__", c), (std::vector<std::string>{"eog", ""}));
}

class UserToolRun : public FrameTest {};

TEST_F(UserToolRun, AProjectPathWithBlanksReachesTheToolAsOneArgument) {
  // A recorder on PATH writes every argument it gets on a line of its own.
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  const fs::path record = temp.path() / "record.txt";
  // The script writes to a .tmp file and renames it at the end. The polling loop below looks only
  // for the final name, so it cannot read a record that is still being written.
  writeFile(bin / "recorder", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                  ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  ::chmod((bin / "recorder").c_str(), 0755);
  // The new folder goes in front so the tool is found by its bare name. The old PATH stays behind
  // it because the script itself needs mv.
  ScopedEnv path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
  // Both the folder and the file name contain a blank. Only the path text matters here; the test
  // creates no such project file.
  project().currentProjectName = (temp.path() / "My Panoramas" / "harbour view.cvn").string();

  // The view, tip window and dialogs are declared before the form that receives them, so they are
  // destroyed after it.
  FakeMainView view;
  FakeTipView tipView;
  NoEditorDialogs editorDialogs;
  cTipWindow tips(*app_.wizard, &tipView);
  cMainForm form(view, tips, editorDialogs);
  form.runUserTool("recorder|__CURRENT_PROJECT__");
  // The tool runs as a separate process, so the test polls up to 100 times at 50 ms, about five
  // seconds, and stops as soon as the record appears.
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(record));
  // One line means one argument. Split at its blanks, the path would have been recorded over
  // several lines.
  EXPECT_EQ(corv::test::readFile(record), project().currentProjectName + "\n");
  EXPECT_EQ(dialogs->count("messageBox"), 0u);

  // A tool that cannot be started is reported with its tag.
  form.runUserTool(" /no/such/tool|x ");
  // No box had been shown up to this point, so calls[0] belongs to this failed start.
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "begins with". The same idiom is used further down.
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error Launching UserTool: ", 0), 0u);
  // The tag appears without its outer blanks but with its bar, that is, before it is cut into
  // arguments.
  EXPECT_NE(dialogs->calls[0].text.find("\r\n\r\n/no/such/tool|x"), std::string::npos);
}

// ---- Tips --------------------------------------------------------------------------------

class Tips : public FrameTest {
 protected:
  // The file name is fixed, so a second load within one test would write to the same path.
  cWizard load(const std::string& text) {
    const std::string file = (temp / "wizard.txt").string();
    writeFile(file, text);
    return cWizard(file);
  }
};

TEST_F(Tips, SectionsAreReadUpToTheEndMark) {
  cWizard w = load(
      "[Tip 1]\nContext=Welcome\nCaption=One\nText=a<p>b<BR>c\nNextTipNumber=2\n"
      "[Tip 2]\nContext=SourceImages\nCaption=Two\nText=two\nPrevTipNumber=1\nNextTipNumber=x\n"
      "[Tip 4]\nContext=welcome\nCaption=Four\nText=four\n"
      "[Tip 5]\nContext=Create\nCaption=END\nText=five\n"
      "[Tip 6]\nContext=Create\nCaption=Six\nText=six\n");
  // Tips 1, 2 and 4 remain. The missing number 3 does not stop the reading, while the caption END
  // does, and it drops its own tip as well as those after it.
  ASSERT_EQ(w.tips().size(), 3u);
  EXPECT_EQ(w.tips()[2]->tipNumber, 4);
  // A paragraph tag becomes two line breaks and a BR tag becomes one.
  EXPECT_EQ(w.tips()[0]->text, "a\r\n\r\nb\r\nc");
  // A next number that is not numeric reads as -1, which is different from the 0 used in the next
  // test.
  EXPECT_EQ(w.tips()[1]->nextTipNumber, -1);
  // The lookup ignores letter case, so tips 1 and 4 both match and the earlier one wins.
  EXPECT_EQ(w.tipForContext("WELCOME")->caption, "One");  // the first of two
  // Only tips 5 and 6 have this context, so finding nothing shows that neither was kept.
  EXPECT_FALSE(w.tipForContext("Create"));
}

TEST_F(Tips, TheWindowShowsLinksAndFollowsTheSetting) {
  cWizard w = load(
      "[Tip 1]\nContext=Welcome\nCaption=One\nText=first\nNextTipNumber=2\n"
      "[Tip 2]\nContext=Settings\nCaption=Two\nText=second\nPrevTipNumber=1\nNextTipNumber=0\n");
  FakeTipView view;
  cTipWindow window(w, &view);
  // The setting must be on before showTip, which otherwise returns false, as the end of this test
  // shows.
  settings().showWizard = 1;
  EXPECT_TRUE(window.showTip("Welcome"));
  EXPECT_TRUE(view.shown.showMore);
  EXPECT_FALSE(view.shown.showBack);
  // The hint is added to the tip's own text when there is a next tip to offer.
  EXPECT_EQ(view.shown.text, "first\r\n\r\n\r\nPress the \"More\" button for more help...");
  EXPECT_TRUE(window.theTip()->alreadySeen);
  // More follows the tip number and not the context, so it moves from the Welcome tip to the
  // Settings tip.
  window.more();
  EXPECT_EQ(view.shown.caption, "Two");
  EXPECT_TRUE(view.shown.showBack);
  // Next tip 0 shows More, but no tip 0 exists.
  window.more();
  // The failed step leaves tip 2 as the current one, so back() below still reaches tip 1.
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error showing next tip: ", 0), 0u);
  window.back();
  EXPECT_EQ(view.shown.caption, "One");
  // Switched off: hidden, and the tip stays unseen.
  w.resetAlreadySeen();
  // Tip 2 was already shown above. The marks are cleared first, so the later alreadySeen check
  // tests only the refused showTip.
  window.setShowWizard(false);
  EXPECT_EQ(settings().showWizard, 0);
  EXPECT_FALSE(window.showTip("Settings"));
  // Only a lower bound is checked, so hiding more than once is accepted.
  EXPECT_GE(view.hides, 1);
  EXPECT_FALSE(w.tipForContext("Settings")->alreadySeen);
  EXPECT_FALSE(window.showTip("NoSuchContext"));
}

// ---- Timed question ---------------------------------------------------------------------

TEST(TimedQuestion, ButtonsAndFocusFollowTheStyle) {
  struct Case {
    int style, defaultAnswer;
    std::vector<std::string> captions;
    int focus;
  };
  // YesNoCancel appears twice to show that focus follows the default answer and not the style:
  // Cancel focuses index 2 and No focuses index 1.
  const Case cases[] = {
      {timedstyle::OK, vb::OK, {"&Ok"}, 0},
      {timedstyle::OKCancel, vb::Cancel, {"&Ok", "&Cancel"}, 1},
      {timedstyle::YesNo, vb::No, {"&Yes", "&No"}, 1},
      {timedstyle::YesNoCancel, vb::Cancel, {"&Yes", "&No", "&Cancel"}, 2},
      {timedstyle::YesNoCancel, vb::No, {"&Yes", "&No", "&Cancel"}, 1},
      {timedstyle::FinalPreviewCancel, vb::Yes, {"&Final", "&Preview", "&Cancel"}, 0},
  };
  for (const Case& c : cases) {
    cTimedQuestion q(c.style, c.defaultAnswer, 10);
    std::vector<std::string> captions;
    // The question's button list can include hidden buttons, so only the visible captions are
    // compared.
    for (const auto& b : q.buttons())
      if (b.visible) captions.push_back(b.caption);
    EXPECT_EQ(captions, c.captions) << c.style;
    EXPECT_EQ(q.focusIndex(), c.focus) << c.style;
  }
  // The Preview button at index 1 answers vb::No; the captions change but the answer values stay
  // those of Yes, No and Cancel. The default is Cancel, so No can only come from the click.
  cTimedQuestion q(timedstyle::FinalPreviewCancel, vb::Cancel, 10);
  q.choose(1);
  EXPECT_EQ(q.answer(), vb::No);
  EXPECT_TRUE(q.closed());
}

TEST(TimedQuestion, CountdownStartsOneSecondDownAndMoreTimeAddsTen) {
  cTimedQuestion q(timedstyle::YesNo, vb::Yes, 10);
  EXPECT_EQ(q.countdownText(), "Time remaining: 9 seconds");
  q.moreTime();
  q.moreTime();
  // The 10 seconds start at 9, and two extensions of ten make 29.
  EXPECT_EQ(q.duration(), 29);
  // Only calls that return true are counted. From 29 seconds there are 28 of them, and the next
  // call returns false and ends the loop.
  int steps = 0;
  while (q.timerStep()) ++steps;
  EXPECT_EQ(steps, 28);
  // When time runs out, the default answer stands.
  EXPECT_EQ(q.answer(), vb::Yes);
  cTimedQuestion esc(timedstyle::YesNoCancel, vb::No, 30);
  esc.escape();
  // Escape gives the default answer, here No, even though the question has a Cancel button.
  EXPECT_EQ(esc.answer(), vb::No);
}

// ---- File filters --------------------------------------------------------------------------

TEST(FileFilters, PatternsMatchEitherLetterCase) {
  // The string alternates descriptions and pattern lists, so four parts make two filters. The
  // description is kept as written and need not agree with the patterns: it leaves out *.jpeg.
  const auto filters = parseFileFilter("Image Files (*.jpg;*.bmp;*.tif)|*.jpg;*.jpeg;*.bmp;*.tif|All Files (*.*)|*.*");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].description, "Image Files (*.jpg;*.bmp;*.tif)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.jpg", "*.jpeg", "*.bmp", "*.tif"}));
  // Each letter becomes a bracket with both cases, while dots and stars stay as they are.
  EXPECT_EQ(caseInsensitivePattern("*.cv*"), "*.[cC][vV]*");
  EXPECT_TRUE(matchesFilterPattern("IMG_0001.JPG", "*.jpg"));
  EXPECT_TRUE(matchesFilterPattern("p.CVN", "*.cv*"));
  // The pattern has to cover the whole name, so ".tif" in the middle is not enough.
  EXPECT_FALSE(matchesFilterPattern("p.tiff.bak", "*.tif"));
}

// ---- Installation report and the corvweave offer ----------------------------------------------

class Installation : public FrameTest {};

TEST_F(Installation, ReportNamesWhatIsMissingAndTheProcessorCount) {
  ScopedEnv processors("NUMBER_OF_PROCESSORS", "8");
  const fs::path bin = fs::path(corv::test::programPath("corvweave")).parent_path();
  settings().PTStitcherLocation = (bin / "corvweave").string();
  settings().PTOptimizerLocation = (bin / "corvweave").string();
  // An empty location and a path that does not exist are both reported as "not installed" below.
  settings().enblendLocation = "";
  settings().CPFindLocation = "/no/such/cpfind";
  settings().enfuseLocation = (bin / "corvweave").string();  // any existing program
  settings().temporaryDirectory = temp.path().string();
  const std::string report = installationReport(bin.string());
  EXPECT_EQ(report.rfind(" ====== Corvanta ", 0), 0u) << report;
  EXPECT_NE(report.find("Core Panorama Creation Programs appears to be installed correctly"), std::string::npos);
  EXPECT_NE(report.find("Enblend not installed\r\n"), std::string::npos);
  EXPECT_NE(report.find("CPFind not installed\r\n"), std::string::npos);
  // The label comes from the setting and not from the file found, so the Enfuse line names the
  // corvweave path.
  EXPECT_NE(report.find("Enfuse (x64) found at " + (bin / "corvweave").string() + ". ("), std::string::npos);
  EXPECT_NE(report.find("corvweave (x64) found at "), std::string::npos);
  // The suite's own programs: found where they are, missing where they are not.
  for (const char* program : {"corvdupe", "corvrun", "corverase", "corvbin", "Meldara", "corvloop", "corvshape",
                              "corvcmd", "corvprobe", "corvblendcheck"})
    EXPECT_NE(report.find(std::string(program) + " (x64) found at " + (bin / program).string()), std::string::npos)
        << program;
  // This program may or may not be present in the folder, so its line is checked only when it is
  // absent.
  for (const char* program : {"QRVPicker"}) {
    if (!fs::exists(bin / program)) {
      EXPECT_NE(report.find(std::string(program) + " not installed"), std::string::npos);
    }
  }
  EXPECT_NE(report.find("Temporary Directory: " + temp.path().string() + "\r\n  Total Space: "), std::string::npos);
  EXPECT_NE(report.find("\r\nSystem Processor Count: 8\r\n"), std::string::npos);
  EXPECT_EQ(report.find("Error: "), std::string::npos) << report;
}

// Every program a run needs is in the list; without one the report does not
// say that all required files were found, but names what is missing.
TEST_F(Installation, ReportNamesTheSuiteProgramsEveryRunNeeds) {
  const fs::path bin = fs::path(corv::test::programPath("corvweave")).parent_path();
  // A folder of links lets the test choose which programs are present without touching the real
  // program folder. It starts with three, leaving out corvcmd and corvprobe.
  const fs::path folder = temp.path() / "program";
  fs::create_directories(folder);
  for (const char* program : {"corvweave", "corvrun", "corvblendcheck"})
    fs::create_symlink(bin / program, folder / program);
  settings().PTStitcherLocation = settings().PTOptimizerLocation = (folder / "corvweave").string();
  std::string report = installationReport(folder.string());
  EXPECT_EQ(report.find("all required files were found"), std::string::npos) << report;
  // The missing programs are named together in one sentence, and each also gets its own "not
  // installed" line, checked below.
  EXPECT_NE(report.find("Core Panorama Creation Programs are not installed correctly...no panorama can be created "
                        "without corvcmd, corvprobe, which are missing from " + folder.string() + ".\r\n"),
            std::string::npos)
      << report;
  for (const char* program : {"corvcmd", "corvprobe"})
    EXPECT_NE(report.find(std::string(program) + " not installed\r\n"), std::string::npos) << program;

  // The same folder is completed and the report asked for again, so the result must reflect the
  // folder as it is now and not the first call.
  for (const char* program : {"corvcmd", "corvprobe"}) fs::create_symlink(bin / program, folder / program);
  report = installationReport(folder.string());
  EXPECT_NE(report.find("Core Panorama Creation Programs appears to be installed correctly...all required files "
                        "were found."),
            std::string::npos)
      << report;
}

TEST_F(Installation, YesToTheOfferWritesCorvweaveIntoTheSettingsFile) {
  const fs::path folder = temp.path() / "program";
  fs::create_directories(folder);
  // A one-line file with the right name is enough for the offer to be made.
  writeFile(folder / "corvweave", "#!/bin/sh\n");
  settings().PTStitcherLocation = "/usr/bin/PTmender";
  settings().PTOptimizerLocation = "/usr/bin/PToptimizer";
  // The scripted reply is set again before each offer: No must leave the old locations alone, and
  // Yes must replace both.
  dialogs->answers = {vb::No};
  promptToUpgradeToCorvweave(folder.string());
  EXPECT_EQ(settings().PTStitcherLocation, "/usr/bin/PTmender");
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Good news!  Corvanta now comes with its own stitching", 0), 0u);
  dialogs->answers = {vb::Yes};
  promptToUpgradeToCorvweave(folder.string());
  EXPECT_EQ(settings().PTStitcherLocation, (folder / "corvweave").string());
  EXPECT_EQ(settings().PTOptimizerLocation, (folder / "corvweave").string());
  // The settings are saved explicitly before the file is read, so the checks below see what was
  // written to disk and not just the values in memory.
  ASSERT_TRUE(settings().saveToDisk());
  const std::string ini = corv::test::readFile(settings().m_inifile);
  EXPECT_NE(ini.find("PTStitcherLocation=" + (folder / "corvweave").string()), std::string::npos);
  EXPECT_NE(ini.find("PTOptimizerLocation=" + (folder / "corvweave").string()), std::string::npos);
  // Both already corvweave: never asked again.
  dialogs->calls.clear();
  // The recorded calls were cleared just before, so a count of zero speaks for this third call
  // alone.
  promptToUpgradeToCorvweave(folder.string());
  EXPECT_EQ(dialogs->calls.size(), 0u);
}

TEST_F(Installation, ProcessorCountFallsBackToTheMachineAndThenToOne) {
  {
    // Each case has its own block, so one override ends before the next begins.
    ScopedEnv processors("NUMBER_OF_PROCESSORS", "12");
    EXPECT_EQ(getSystemProcessorCount(), 12);
  }
  {
    ScopedEnv processors("NUMBER_OF_PROCESSORS", nullptr);
    // Without the variable the count depends on the machine running the test, so only the lower
    // bound can be checked.
    EXPECT_GE(getSystemProcessorCount(), 1);
  }
  {
    ScopedEnv processors("NUMBER_OF_PROCESSORS", "many");
    // A value that is set but not a number gives 1 and does not fall back to the machine's count.
    EXPECT_EQ(getSystemProcessorCount(), 1);
  }
}

TEST_F(Installation, AboutBoxTextsCarryThisBuildsVersion) {
  const AboutTexts t = aboutTexts();
  // The expected texts are built from the program's own version, so a new version number needs no
  // change here.
  const ProgramVersion v = programVersion();
  const std::string majorMinor = std::to_string(v.major) + "." + std::to_string(v.minor);
  EXPECT_EQ(t.caption, "About Corvanta " + majorMinor);
  EXPECT_EQ(t.title, "Corvanta " + majorMinor);
  // Only the start of the text is compared; whatever follows the opening bracket is left open.
  EXPECT_EQ(t.version.rfind("Revision: " + std::to_string(v.revision) + "  (", 0), 0u);
  EXPECT_EQ(t.description, "Corvanta is a graphical Panorama Creation and Image Stitching program.");
}

}  // namespace
}  // namespace corv::desk::test
