// The main window's logic without a window: command line, steps, project
// lifecycle and exit, with a view of plain values and scripted dialogs.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "desk/mainwindow/cMainForm.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cSettings.h"
#include "desk/services/fileroutines.h"
#include "tests/desk_frame/fake_view.h"
#include "tests/desk_frame/frame_fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

class MainFormTest : public FrameTest {
 protected:
  MainFormTest() : tips(*app_.wizard, &tipView), form(view, tips, editorDialogs) {
    settings().temporaryDirectory = temp.path().string();
    folder = temp.path() / "My.Panoramas";
    fs::create_directories(folder);
  }

  std::shared_ptr<cFileData> addImage(const std::string& name, float yaw = 0) {
    auto f = std::make_shared<cFileData>();
    f->name = (folder / name).string();
    f->width = 400;
    f->height = 300;
    f->lens_FOV = 50;
    f->yaw = yaw;
    project().addFileData(f);
    return f;
  }

  // A saved project of two images at folder/name.
  std::string savedProject(const std::string& name) {
    addImage("a.jpg");
    addImage("b.jpg", 30);
    refresh();
    const std::string path = (folder / name).string();
    EXPECT_EQ(form.saveProject(path, false), path);
    return path;
  }

  // The screen shows the project (as the window always does).
  void refresh() { form.showActiveTab(-1, true); }

  FakeMainView view;
  FakeTipView tipView;
  NoEditorDialogs editorDialogs;
  cTipWindow tips;
  cMainForm form;
  fs::path folder;
};

// ---- Command line ------------------------------------------------------------------

TEST_F(MainFormTest, EmptyCommandLineOnlyReportsTheArgument) {
  testing::internal::CaptureStdout();
  form.handleCommandLine({""});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parsing arg: \n");  // each message a line of its own
  EXPECT_EQ(form.actionOnActivate, 0);
  EXPECT_EQ(dialogs->calls.size(), 0u);
}

TEST_F(MainFormTest, AProjectFileGivenAloneIsOpened) {
  const std::string path = savedProject("trip.cvn");
  installProject(std::make_shared<cPTObject>());
  // A relative path is taken from the current folder; a path starting with
  // "/" that is no switch name is a file.
  const fs::path cwd = fs::current_path();
  fs::current_path(folder);
  testing::internal::CaptureStdout();
  form.handleCommandLine({"trip.cvn", "/STITCH"});
  const std::string out = testing::internal::GetCapturedStdout();
  fs::current_path(cwd);
  EXPECT_NE(out.find("Loading project file: " + path), std::string::npos) << out;
  EXPECT_EQ(project().currentProjectName, path);
  EXPECT_EQ(project().colImageFiles.count(), 2u);
  EXPECT_EQ(view.caption, path);
  // "/stitch" (any letter case) is pending and shows the Preview and Create tab.
  EXPECT_EQ(form.actionOnActivate, pendingaction::Stitch);
  EXPECT_EQ(view.tab, 4);

  installProject(std::make_shared<cPTObject>());
  form.handleCommandLine({path});
  EXPECT_EQ(project().currentProjectName, path);
}

TEST_F(MainFormTest, OneFileThatIsNoProjectIsRefusedAndSwitchesIgnored) {
  testing::internal::CaptureStdout();
  form.handleCommandLine({"/autocreate", (folder / "IMG_0001.jpg").string()});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("If only one file is specified, it must be a Corvanta project file"), std::string::npos);
  EXPECT_EQ(form.actionOnActivate, pendingaction::None);
  EXPECT_EQ(project().colImageFiles.count(), 0u);
}

// The error is written to standard output once, and shown in a box when
// someone is at the screen (without, the box would be standard output again).
TEST_F(MainFormTest, RepeatedArgumentInAnyCaseIsAnError) {
  testing::internal::CaptureStdout();
  form.handleCommandLine({"/overwrite", "/OVERWRITE", "x.cvn"});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error 457 parsing command line: ", 0), 0u);
  EXPECT_EQ(dialogs->calls[0].buttons & vb::Critical, vb::Critical);
  EXPECT_NE(out.find("Error 457 parsing command line: "), std::string::npos);
  EXPECT_EQ(form.actionOnActivate, pendingaction::None);

  dialogs->calls.clear();
  testing::internal::CaptureStdout();
  form.handleCommandLine({"/stitch", "/STITCH", "x.cvn"});
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
  const std::size_t first = out.find("Error 457 parsing command line: ");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("Error 457", first + 1), std::string::npos) << out;
  EXPECT_EQ(form.actionOnActivate, pendingaction::None);
}

TEST_F(MainFormTest, SeveralImagesGoToTheImageAdderAsFullPaths) {
  std::vector<std::string> added;
  form.addImageFiles = [&](const std::vector<std::string>& paths) {
    added = paths;
    return true;
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(folder);
  testing::internal::CaptureStdout();
  form.handleCommandLine({"b.jpg", "\"" + (folder / "a b.jpg").string() + "\"", "sub/c.jpg"});
  testing::internal::GetCapturedStdout();
  fs::current_path(cwd);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0], (folder / "b.jpg").string());
  EXPECT_EQ(added[1], (folder / "a b.jpg").string());
  EXPECT_EQ(added[2], (folder / "sub/c.jpg").string());  // with a folder too: the finder runs elsewhere
  EXPECT_EQ(view.tab, 0);

  // A project among several files stops the handling.
  added.clear();
  testing::internal::CaptureStdout();
  form.handleCommandLine({"a.jpg", "b.cvn"});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Found Corvanta project file...expecting image file"),
            std::string::npos);
  EXPECT_TRUE(added.empty());
}

// ---- Steps ---------------------------------------------------------------------------

TEST_F(MainFormTest, LeavingATabTakesItBeforeTheNextIsFilled) {
  addImage("a.jpg");
  view.tab = 3;
  form.showActiveTab(-1, true);
  // The user unchecks yaw of image 1 on the optimizer tab, then goes to Create.
  ASSERT_EQ(view.optimizer.lists[0].size(), 1u);
  view.optimizer.lists[0][0].checked = false;
  view.tab = 4;
  form.showActiveTab(3, true);
  EXPECT_FALSE(project().fileDataForIndex(1)->optimizeYaw);
  EXPECT_EQ(view.framesShown.back(), 4);
  EXPECT_EQ(view.create.sizes[2], "1000");
  // A number that is no tab takes nothing.
  form.updateFromScreen(7);
}

TEST_F(MainFormTest, TipsFollowTheStepsAndTheWelcomeTipComesFirst) {
  const std::string file = (temp / "wizard.txt").string();
  writeFile(file, "[Tip 1]\r\nContext=Welcome\r\nCaption=Hello\r\nText=First\r\n"
                  "[Tip 2]\r\nContext=SourceImages\r\nCaption=Images\r\nText=Add them\r\n"
                  "[Tip 3]\r\nContext=Optimizer\r\nCaption=Opt\r\nText=Optimize\r\n");
  cWizard wizard(file);
  FakeTipView tv;
  cTipWindow tipWindow(wizard, &tv);
  cMainForm f(view, tipWindow, editorDialogs);
  view.tab = 0;
  f.showActiveTab(-1, false);
  EXPECT_EQ(tv.shown.caption, "Hello");
  f.selectStep(3);
  EXPECT_EQ(tv.shown.caption, "Opt");
  f.selectStep(0);
  EXPECT_EQ(tv.shown.caption, "Images");  // the welcome tip was seen
  const int displays = tv.displays;
  f.selectStep(1);  // no tip for "Settings"
  view.tab = 0;
  f.showActiveTab(-1, true);
  EXPECT_EQ(tv.displays, displays);

  // Without a welcome tip no tip is shown on the first step at all.
  cWizard none((temp / "missing.txt").string());
  FakeTipView tv2;
  cTipWindow tipWindow2(none, &tv2);
  cMainForm f2(view, tipWindow2, editorDialogs);
  f2.showActiveTab(-1, false);
  EXPECT_EQ(tv2.displays, 0);
}

// ---- Lifecycle -------------------------------------------------------------------------

TEST_F(MainFormTest, SaveNamesGetTheExtensionOnlyWhenTheFileNameHasNoDot) {
  addImage("a.jpg");
  refresh();
  struct Case {
    std::string chosen, saved;
  };
  const Case cases[] = {
      {(folder / "harbour").string(), (folder / "harbour.cvn").string()},      // folder name has a dot
      {(folder / "harbour.v2").string(), (folder / "harbour.v2").string()},    // the file name has one
  };
  for (const Case& c : cases) {
    dialogs->textAnswers = {c.chosen};
    EXPECT_EQ(form.saveProject("", false), c.saved);
    EXPECT_TRUE(fs::exists(c.saved));
    EXPECT_EQ(project().currentProjectName, c.saved);
    EXPECT_EQ(view.caption, c.saved);
  }
}

TEST_F(MainFormTest, AnUntitledProjectIsNeverSavedIntoTheCurrentFolderWithoutAsking) {
  const fs::path cwd = fs::current_path();
  fs::current_path(folder);
  // No images: Save cannot make a name from them.
  form.fileSave();
  fs::current_path(cwd);
  EXPECT_EQ(dialogs->count("saveFile"), 1u);
  EXPECT_FALSE(fs::exists(folder / "Untitled Project.cvn"));
  EXPECT_EQ(project().currentProjectName, "Untitled Project.cvn");
}

TEST_F(MainFormTest, SaveDoesNotAskAndSaveAsAsksBeforeOverwriting) {
  const std::string path = savedProject("p.cvn");
  dialogs->calls.clear();
  form.fileSave();
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
  // Save As: the dialog, then the overwrite question; No keeps the file.
  project().full_width = 777;
  const std::string before = corv::test::readFile(path);
  dialogs->textAnswers = {path};
  dialogs->answers = {vb::No};
  form.fileSaveAs();
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().title, "Overwrite?");
  EXPECT_EQ(dialogs->calls.back().text, path + " exists.  Overwrite?");
  EXPECT_EQ(corv::test::readFile(path), before);
}

// Save Project As never writes the project over one of its photographs,
// under any spelling and whatever the answers: it is refused with its
// message before the overwrite question. An unrelated file is asked about.
TEST_F(MainFormTest, SaveProjectAsNeverWritesOverAPhotograph) {
  const std::string saved = savedProject("p.cvn");
  const std::string photograph = (folder / "b.jpg").string();
  writeFile(photograph, "photograph b");
  fs::create_symlink(photograph, folder / "link.jpg");
  fs::create_hard_link(photograph, folder / "hard.cvn");
  writeFile(folder / "notes.cvn", "the user's notes");
  const std::string relative = fs::relative(photograph, fs::current_path()).string();
  struct Case {
    std::string chosen;
    bool refused;
  };
  const Case cases[] = {
      {photograph, true},
      {(folder / "." / "b.jpg").string(), true},
      {(folder / "B.JPG").string(), true},
      {relative, true},
      {(folder / "link.jpg").string(), true},
      {(folder / "hard.cvn").string(), true},
      {(folder / "notes.cvn").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    project().currentProjectName = saved;
    dialogs->calls.clear();
    dialogs->textAnswers = {c.chosen};
    dialogs->answers = {vb::Yes, vb::Yes};  // what a hurried user answers to any question
    form.fileSaveAs();
    const std::vector<std::string> said = dialogs->texts("messageBox");
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_EQ(corv::test::readFile(photograph), "photograph b");
    if (!c.refused) {
      EXPECT_EQ(said[0], c.chosen + " exists.  Overwrite?");
      EXPECT_EQ(project().currentProjectName, c.chosen);
      EXPECT_NE(corv::test::readFile(c.chosen), "the user's notes");
      continue;
    }
    std::string expected = "The project name " + c.chosen + " is one of the photographs of this project";
    if (c.chosen != photograph) expected += " (" + photograph + ")";
    EXPECT_EQ(said[0], expected + ". A project is never saved over a photograph it is made from: choose another name.");
    EXPECT_EQ(project().currentProjectName, saved);
  }
}

TEST_F(MainFormTest, ShortFileNamesWarnOnlyWhenImagesLieElsewhere) {
  settings().useShortFileNames = true;
  const fs::path other = temp.path() / "elsewhere";
  fs::create_directories(other);
  EXPECT_FALSE(form.saveProject((other / "empty.cvn").string(), false).empty());  // no images, no question
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
  addImage("a.jpg");
  dialogs->answers = {vb::No};
  EXPECT_EQ(form.saveProject((other / "p.cvn").string(), false), "");
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Warning: You have chosen to save the project file without", 0), 0u);
  EXPECT_FALSE(fs::exists(other / "p.cvn"));
}

TEST_F(MainFormTest, AReadOnlyProjectFileIsNotReplaced) {
  const std::string path = savedProject("ro.cvn");
  const std::string before = corv::test::readFile(path);
  ::chmod(path.c_str(), 0444);
  project().full_width = 4242;
  EXPECT_EQ(form.saveProject(path, false), "");
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(corv::test::readFile(path), before);
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error writing " + path, 0), 0u);
}

TEST_F(MainFormTest, AFailedOpenKeepsTheProjectAndTheScreen) {
  const std::string good = savedProject("good.cvn");
  const auto before = app_.project;
  view.tab = 0;
  form.showActiveTab(-1, true);
  const auto rows = view.source.rows.size();
  ASSERT_EQ(rows, 2u);
  // A file that fails while read, and one that names a photograph twice.
  std::string twice = corv::test::readFile(good);
  const std::string a = (folder / "a.jpg").string(), b = (folder / "b.jpg").string();
  for (std::size_t at; (at = twice.find(b)) != std::string::npos;) twice.replace(at, b.size(), a);
  for (const std::string& text : {std::string("# Script file\r\n#-imgfile 10 10 \"/x/other.jpg\"\r\n"
                                              "o  f0 y0 p0 r0 v50 n\"/x/other.jpg\"\r\n#-MorphToFitSetting 1E30\r\n"
                                              "# End of script\r\n"),
                                  twice}) {
    const std::string bad = (folder / "bad.cvn").string();
    corv::test::writeFile(bad, text);
    EXPECT_EQ(form.openProjectFile(bad), "");
    EXPECT_EQ(app_.project, before);
    EXPECT_EQ(project().currentProjectName, good);
    EXPECT_EQ(view.source.rows.size(), rows);
    EXPECT_EQ(view.replaced, 0);
    EXPECT_TRUE(settings().colRecentlyUsedProjects.size() == 0 ||
                settings().colRecentlyUsedProjects.back() != bad);
    EXPECT_EQ(corv::test::readFile(bad), text);
  }
}

TEST_F(MainFormTest, OpeningAskBeforeReplacingUnsavedWork) {
  const std::string first = savedProject("first.cvn");
  const std::string second = (folder / "second.cvn").string();
  fs::copy_file(first, second);
  project().full_width = 1234;  // unsaved
  dialogs->answers = {vb::Cancel};
  form.openRecentProject(second);
  EXPECT_EQ(project().currentProjectName, first);
  EXPECT_EQ(project().full_width, 1234);
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Save?");
  // No: the other project replaces the unsaved one.
  dialogs->answers = {vb::No};
  form.openRecentProject(second);
  EXPECT_EQ(project().currentProjectName, second);
  // The recent list has the newest last and the menu shows it first.
  ASSERT_FALSE(view.recent.empty());
  EXPECT_EQ(view.recent.front().tag, second);
  form.openRecentProject(first);
  EXPECT_EQ(settings().colRecentlyUsedProjects.back(), first);
  EXPECT_EQ(std::count(settings().colRecentlyUsedProjects.begin(), settings().colRecentlyUsedProjects.end(), first), 1);
}

TEST_F(MainFormTest, ExitAsksAboutChangesAndKeepsRunningWhenTheSaveDoesNotHappen) {
  const std::string path = savedProject("exit.cvn");
  const std::string before = corv::test::readFile(path);
  project().full_width = 999;
  // Cancel.
  dialogs->answers = {vb::Cancel};
  EXPECT_EQ(form.exitApplication(), -1);
  EXPECT_EQ(dialogs->calls.back().text, "Save project before closing? \r\n" + path);
  EXPECT_EQ(dialogs->calls.back().title, "Save?");
  // Yes, but the overwrite is refused: still running, file unchanged.
  dialogs->answers = {vb::Yes, vb::No};
  EXPECT_EQ(form.exitApplication(), -1);
  EXPECT_EQ(corv::test::readFile(path), before);
  // With Shift held nothing is asked; the settings are still saved and the
  // project's temporary files removed.
  const std::string tempFile = (temp / "qrv_scratch.txt").string();
  writeFile(tempFile, "x");
  project().colFilenamesToCleanUp.add(tempFile, tempFile);
  keys->keys.shift = true;
  dialogs->calls.clear();
  EXPECT_EQ(form.exitApplication(), 0);
  EXPECT_EQ(dialogs->calls.size(), 0u);
  EXPECT_FALSE(fs::exists(tempFile));
  EXPECT_TRUE(fs::exists(settings().m_inifile));
}

TEST_F(MainFormTest, OutputNameDialogOffersTheFormatsExtension) {
  project().currentProjectName = (folder / "harbour.cvn").string();
  project().output_file_format = 1;
  const std::string ext = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(1);
  ASSERT_FALSE(ext.empty());
  const std::string chosen = (folder / ("harbour." + ext)).string();
  dialogs->textAnswers = {chosen};
  std::string name;
  EXPECT_TRUE(form.promptForOutputImageFileName(name));
  EXPECT_EQ(name, chosen);
  EXPECT_EQ(dialogs->calls.back().text, chosen);  // the suggestion
  // An existing file: No gives false.
  writeFile(chosen, "x");
  dialogs->textAnswers = {chosen};
  dialogs->answers = {vb::No};
  EXPECT_FALSE(form.promptForOutputImageFileName(name));
}

// A name that a run would write one of the photographs under is not
// suggested: the earlier panorama added as a photograph gives way to the
// project's name with the first free number, as the unattended runs take.
TEST_F(MainFormTest, OutputNameDialogSuggestsAFreeNumberPastAPhotograph) {
  project().currentProjectName = (folder / "IMG_0001-IMG_0005.cvn").string();
  project().output_file_format = 7;  // JPEG
  addImage("IMG_0001.jpg");
  addImage("IMG_0001-IMG_0005.jpg");  // the earlier panorama
  for (const char* name : {"IMG_0001.jpg", "IMG_0001-IMG_0005.jpg"}) writeFile(folder / name, "photograph");
  std::string name;
  dialogs->textAnswers = {std::nullopt};
  EXPECT_FALSE(form.promptForOutputImageFileName(name));
  EXPECT_EQ(dialogs->calls.back().text, (folder / "IMG_0001-IMG_00050001.jpg").string());
  // A number some file already bears is passed over.
  writeFile(folder / "IMG_0001-IMG_00050001_blended.tif", "x");
  dialogs->textAnswers = {std::nullopt};
  EXPECT_FALSE(form.promptForOutputImageFileName(name));
  EXPECT_EQ(dialogs->calls.back().text, (folder / "IMG_0001-IMG_00050002.jpg").string());
}

// ---- Layout image ---------------------------------------------------------------------------

TEST_F(MainFormTest, LayoutImageStitchesTheLayoutScriptThroughThePreviewStitcher) {
  addImage("a.jpg");
  addImage("b.jpg", 40);
  std::string script, output;
  bool show = false;
  int calls = 0;
  form.createPreview = [&](const std::string& s, const std::string& o, bool sh) {
    script = s, output = o, show = sh;
    ++calls;
    return true;
  };
  form.createLayoutImage();
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(output, project().getLayoutImageName());
  EXPECT_TRUE(show);
  EXPECT_NE(script.find((folder / "a.jpg").string()), std::string::npos);
  EXPECT_NE(script.find("\np "), std::string::npos) << script;
  // Without images there is no layout: only the log hears of it.
  installProject(std::make_shared<cPTObject>());
  form.createLayoutImage();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(MainFormTest, RawConversionCommandForAMissingTiff) {
  const std::string raw = (folder / "IMG_1.CR2").string();
  const std::string tiff = (folder / "IMG_1.tif").string();
  const std::string command = getTIFFCreationCommand(tiff, raw, false, true);
  EXPECT_NE(command.find("dcraw -v -T -w -W -h \"" + raw + "\""), std::string::npos) << command;
  EXPECT_NE(command.find("\r\nren \"" + (folder / "IMG_1.tiff").string() + "\" \"IMG_1.tif\""), std::string::npos)
      << command;
  EXPECT_EQ(getTIFFCreationCommand(tiff, raw, false, false).find("-h "), std::string::npos);
  // An existing TIFF is not made again unless asked to.
  writeFile(tiff, "x");
  EXPECT_EQ(getTIFFCreationCommand(tiff, raw, false, true), "");
  EXPECT_NE(getTIFFCreationCommand(tiff, raw, true, true), "");
  EXPECT_FALSE(fs::exists(tiff));
}

// A missing TIFF of the layout is made from the RAW file beside it whatever
// the letter case of either suffix: a camera writes IMG_1.CR2, another tool
// copies it as IMG_1.cr2, and a project may name IMG_1.TIF or IMG_1.tiff.
TEST_F(MainFormTest, RawConversionFindsTheRawFileInAnyLetterCaseOfEitherSuffix) {
  int n = 0;
  for (const std::string tiffSuffix : {".tif", ".TIF", ".Tif", ".tiff", ".TIFF"}) {
    for (const std::string rawSuffix : {".CR2", ".cr2", ".Cr2", ".ARW", ".arw"}) {
      SCOPED_TRACE("IMG_1" + tiffSuffix + " beside IMG_1" + rawSuffix);
      const fs::path dir = folder / ("case" + std::to_string(++n));
      fs::create_directories(dir);
      const std::string raw = (dir / ("IMG_1" + rawSuffix)).string();
      const std::string tiff = (dir / ("IMG_1" + tiffSuffix)).string();
      writeFile(raw, "raw");
      const RawConversions c = rawConversionsFor({tiff});
      EXPECT_EQ(c.tiffs, std::vector<std::string>{tiff});
      EXPECT_EQ(c.lines.size(), 2u);
      if (c.lines.size() != 2) continue;
      EXPECT_EQ(c.lines[0], "@echo Converting IMG_1" + rawSuffix);
      EXPECT_NE(c.lines[1].find("dcraw -v -T -w -W -h \"" + raw + "\""), std::string::npos) << c.lines[1];
      // The converter writes IMG_1.tiff: any other name of the TIFF is given by renaming it.
      const std::string rename = "\r\nren \"" + (dir / "IMG_1.tiff").string() + "\" \"IMG_1" + tiffSuffix + "\"";
      if (tiffSuffix == ".tiff")
        EXPECT_EQ(c.lines[1].find("\r\nren "), std::string::npos) << c.lines[1];
      else
        EXPECT_NE(c.lines[1].find(rename), std::string::npos) << c.lines[1];
    }
  }
}

// Which file the TIFF is made from when several could be, and what is never
// taken for a TIFF or for its RAW file: a folder named like one, a suffix that
// only ends in "tif", another stem, a TIFF that is there already.
TEST_F(MainFormTest, RawConversionTakesOneRawFileAndNeverAFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> files, folders;
    std::string image;
    std::string raw;  // the file converted; empty: nothing is
  };
  const std::vector<Case> cases = {
      {"two spellings: the capitals first", {"IMG_1.cr2", "IMG_1.CR2"}, {}, "IMG_1.tif", "IMG_1.CR2"},
      {"two spellings: then byte order", {"IMG_1.cr2", "IMG_1.Cr2"}, {}, "IMG_1.tif", "IMG_1.Cr2"},
      {"a CR2 file before an ARW file", {"IMG_1.arw", "IMG_1.cr2"}, {}, "IMG_1.TIF", "IMG_1.cr2"},
      {"a folder named like a RAW file", {"IMG_1.arw"}, {"IMG_1.CR2", "IMG_1.cr2"}, "IMG_1.tif", "IMG_1.arw"},
      {"only a folder named like a RAW file", {}, {"IMG_1.CR2"}, "IMG_1.tif", ""},
      {"a photograph in a folder named like a TIFF", {"shots.tif/IMG_1.CR2"}, {"shots.tif"}, "shots.tif/IMG_1", ""},
      {"a suffix that only ends in tif", {"IMG_1.CR2"}, {}, "IMG_1.motif", ""},
      {"another stem", {"img_1.CR2"}, {}, "IMG_1.tif", ""},
      {"a TIFF that is there", {"IMG_1.tif", "IMG_1.CR2"}, {}, "IMG_1.tif", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = folder / ("which" + std::to_string(++n));
    fs::create_directories(dir);
    for (const std::string& name : c.folders) fs::create_directories(dir / name);
    for (const std::string& name : c.files) writeFile(dir / name, "raw");
    const std::string tiff = (dir / c.image).string();
    const RawConversions conversions = rawConversionsFor({tiff});
    if (c.raw.empty()) {
      EXPECT_TRUE(conversions.tiffs.empty());
      EXPECT_TRUE(conversions.lines.empty());
      continue;
    }
    EXPECT_EQ(conversions.tiffs, std::vector<std::string>{tiff});
    EXPECT_EQ(conversions.lines.size(), 2u);
    if (conversions.lines.size() != 2) continue;
    EXPECT_EQ(conversions.lines[0], "@echo Converting " + c.raw);
    EXPECT_NE(conversions.lines[1].find("\"" + (dir / c.raw).string() + "\""), std::string::npos) << conversions.lines[1];
  }
}

}  // namespace
}  // namespace corv::desk::test
