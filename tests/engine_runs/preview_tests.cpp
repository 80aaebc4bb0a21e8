// The JPEG preview: rotating names, the checks of the script, the stitcher's
// command line, and how the picture reaches a viewer.
#include <algorithm>

#include "desk/project/scripttext.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/runpanotools.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// Follows a preview from script to viewer with recording programs in the places of stitcher and
// viewer. createPreview picks or takes a file name, runs the stitcher and opens the result;
// displayImage chooses the viewer; runPanoTools ties these to the buttons. The preview counter and
// the last picture's name outlive a single call, so the constructor resets both.
class PreviewTest : public EngineTest {
 protected:
  PreviewTest() {
    // Puts the recording programs ahead of the system's on PATH; otherwise a real xdg-open could
    // open windows during the tests.
    fakeFolderFirstOnPath();
    fakeProgram("xdg-open");
    addImages(3);
    // Projection and field of view reappear in the generated file names as "_f2_v360".
    project().projection = 2;
    project().full_FOV = 360;
    project().preview_width = 360;
    project().preview_height = 180;
    s().PTStitcherLocation = fakeProgram("corvweave");
    s().useInternalPreviewViewer = 0;
    // The digit in the next name comes from this counter. Left over from another test, it would
    // make the first name start at some other digit.
    previewCounter() = 0;
    lastPreviewImage().clear();
  }
  std::string script() { return project().createStitcherScript(true).value_or(""); }
  std::vector<std::string> jpegsInPrivateFolder() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(app_.privateTemporaryFolder()))
      if (e.path().extension() == ".jpg") out.push_back(e.path().string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The digit is the running number's last one: 9 gives 9, 10 gives 0, 11 gives 1 again. That keeps
// at most ten previews, and a new one replaces the older file with the same digit.
TEST_F(PreviewTest, ElevenPreviewsUseTheDigitsInTurnAndTheEleventhReplacesTheFirst) {
  std::vector<std::string> names;
  for (int k = 1; k <= 11; ++k) {
    // Gives each preview its own time stamp. The first and the eleventh share the digit 1 but not
    // the name, so the old file has to be found by its digit and not by its full name.
    clock->current.second = k;
    // An empty name asks createPreview to make one up and return it here.
    std::string out;
    ASSERT_EQ(createPreview(project(), script(), out, true), 0);
    names.push_back(out);
    if (k == 10) {
      EXPECT_EQ(jpegsInPrivateFolder().size(), 10u) << "the last ten previews stay";
    }
  }
  const std::string folder = app_.privateTemporaryFolder();
  EXPECT_EQ(names[0], folder + "QRV_TempImage1_20100512143001_f2_v360.jpg");
  EXPECT_EQ(names[8], folder + "QRV_TempImage9_20100512143009_f2_v360.jpg");
  EXPECT_EQ(names[9], folder + "QRV_TempImage0_20100512143010_f2_v360.jpg");
  EXPECT_EQ(names[10], folder + "QRV_TempImage1_20100512143011_f2_v360.jpg");
  const auto left = jpegsInPrivateFolder();
  EXPECT_EQ(left.size(), 10u);
  EXPECT_FALSE(fs::exists(names[0])) << "the first preview was deleted before the eleventh";
  EXPECT_TRUE(fs::exists(names[10]));
  EXPECT_EQ(lastPreviewImage(), names[10]);
  // xdg-open is started without waiting: the records may come in any order.
  const auto opened = waitForRecords("xdg-open", 11);
  ASSERT_EQ(opened.size(), 11u);
  for (const std::string& name : names)
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "xdg-open [" + name + "]"), 1) << name;
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(project().projectStatus, 200);
}

TEST_F(PreviewTest, AStitcherThatWritesNothingIsReportedEvenWhenAnOldFileHasTheName) {
  ScopedEnv nothing("CORV_WRITE_NOTHING", "1");
  std::string out;
  // The result is 0 although no picture was made; the failure shows in the message, not in the
  // return value.
  EXPECT_EQ(createPreview(project(), script(), out, true), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error creating preview image.  Stitching program failed to produce output file: \r\n\r\n" +
                               out);
  // A given name is used as it is; a file an earlier run left there is no preview of this script.
  std::string given = path("layout_components.jpg");
  // With the old picture in place, a mere look whether the file exists would take it for a new
  // preview.
  writeFile(given, "an old picture");
  EXPECT_EQ(createPreview(project(), script(), given, true), 0);
  EXPECT_EQ(given, path("layout_components.jpg"));
  // The first message is still there, so two in all means that the second run was reported as
  // well.
  EXPECT_EQ(messages().size(), 2u);
  EXPECT_EQ(readFile(given), "an old picture") << "nothing deleted";
  EXPECT_TRUE(recorded("xdg-open").empty());
}

TEST_F(PreviewTest, TheStitcherCommandLine) {
  // Expected as "-t 4" for corvweave, and nowhere on the line for PTmender.
  s().processorCount = 4;
  std::string out;
  createPreview(project(), script(), out, true);
  s().PTStitcherLocation = fakeProgram("PTmender");
  std::string out2;
  createPreview(project(), script(), out2, true);
  // The script is passed by its bare name, which only works when the program runs in the script's
  // own folder.
  EXPECT_EQ(recorded("corvweave"),
            std::vector<std::string>{"corvweave [-t] [4] [-o] [" + out + "] [PanoTools_Script.txt]"});
  EXPECT_EQ(recorded("PTmender"), std::vector<std::string>{"PTmender [-o] [" + out2 + "] [PanoTools_Script.txt]"})
      << "the thread count only for the own engine";
  EXPECT_NE(readFile(getTemporaryScriptName()).find("JPEG"), std::string::npos);
}

TEST_F(PreviewTest, TheViewerIsTheDefaultOneOrTheConfiguredProgram) {
  const std::string picture = path("pano.jpg");
  // The file has to exist, because a missing one is reported and not shown, as the end of this
  // test checks.
  writeFile(picture, "jpeg");
  fakeProgram("viewer");
  struct Case {
    int systemDefault;
    std::string viewer;
    const char* program;  // who opens it
    const char* warning;  // "" for none
  } cases[] = {
      {1, "anything", "xdg-open", ""},
      {0, path("fake/viewer"), "viewer", ""},
      {0, "viewer", "viewer", ""},  // found on PATH
      {0, path("nowhere/viewer"), "xdg-open", "Warning: Could not find "},
      {0, "", "xdg-open", "Warning: No preview viewer configured\r\n\r\nAttempting to display using system default "
                          "viewer..."},
  };
  // Records pile up over all the cases, so these count the total expected from each program so
  // far. Waiting for the growing totals also shows that the other program was not started.
  std::size_t xdg = 0, viewer = 0;
  for (const Case& c : cases) {
    dialogs->calls.clear();
    s().useSystemDefaultViewer = static_cast<std::int16_t>(c.systemDefault);
    s().previewViewer = c.viewer;
    displayImage(picture, true);
    (std::string(c.program) == "xdg-open" ? xdg : viewer)++;
    EXPECT_EQ(waitForRecords("xdg-open", xdg).size(), xdg) << c.viewer;
    EXPECT_EQ(waitForRecords("viewer", viewer).size(), viewer) << c.viewer;
    // The last record belongs to this case, since the waits above let each started program finish
    // recording before the next case.
    EXPECT_EQ(recorded().back(), std::string(c.program) + " [" + picture + "]");
    if (*c.warning) {
      ASSERT_EQ(messages().size(), 1u) << c.viewer;
      EXPECT_EQ(messages()[0].rfind(c.warning, 0), 0u) << messages()[0];
    } else {
      EXPECT_TRUE(messages().empty()) << c.viewer;
    }
  }
  dialogs->calls.clear();
  displayImage(path("missing.jpg"), true);
  EXPECT_EQ(messages(), std::vector<std::string>{"Cannot find file: " + path("missing.jpg")});
  // With false the missing file is passed over in silence: the count stays at the one message from
  // the call before.
  displayImage(path("missing.jpg"), false);
  EXPECT_EQ(messages().size(), 1u);
}

// Two checks follow each other on f0: from 180 degrees a switch to projection 2 is offered, above
// 120 a warning is asked about. At v200 a Yes switches the script, and the second question no
// longer applies; at v150 only the warning comes up.
TEST_F(PreviewTest, StitcherScriptChecks) {
  struct Case {
    const char* pLine;
    bool ask;
    std::vector<int> answers;
    std::size_t questions;
    bool goesOn;
    int projectionAfter;
  } cases[] = {
      {"p f0 w600 h300 v150", false, {}, 0, true, 0},           // unattended: no question
      {"p f0 w600 h300 v150", true, {vb::No}, 1, false, 0},     // above 120: the user may stop
      {"p f0 w600 h300 v150", true, {vb::Yes}, 1, true, 0},
      {"p f0 w600 h300 v200", true, {vb::Yes}, 1, true, 2},     // switched, then no 120 question
      {"p f0 w600 h300 v200", true, {vb::No}, 1, false, 0},
      {"p f2 w600 h300 v200", true, {}, 0, true, 0},
  };
  for (const Case& c : cases) {
    dialogs->calls.clear();
    project().projection = 0;
    // Answers are used up in order, one for each question.
    for (int a : c.answers) dialogs->answers.push_back(a);
    std::string text = std::string(c.pLine) + "\r\n";
    EXPECT_EQ(validateStitchScript(text, c.ask), c.goesOn) << c.pLine << " " << c.ask;
    EXPECT_EQ(dialogs->count("messageBox"), c.questions) << c.pLine << " " << c.ask;
    EXPECT_EQ(project().projection, c.projectionAfter) << c.pLine;
  }
  // A blended output without a blender.
  project().runBlenderOnOutput = true;
  s().enblendLocation = path("nowhere/enblend");
  std::string text = "p f2 w600 h300 v200\r\n";
  dialogs->calls.clear();
  // Unattended, the missing blender is reported and the work goes on. When asking is allowed, the
  // same situation becomes a question and a No stops it.
  EXPECT_TRUE(validateStitchScript(text, false));
  EXPECT_EQ(messages(), std::vector<std::string>{"Blending plugin does not appear to be installed correctly..."
                                                 "Stitcher will output unblended multiple TIFF files"});
  answer({vb::No});
  EXPECT_FALSE(validateStitchScript(text, true));
  s().enblendLocation = fakeProgram("enblend");
  // No answer is queued here: with the blender in place there is nothing to ask.
  EXPECT_TRUE(validateStitchScript(text, true));
}

TEST_F(PreviewTest, ThePreviewButtonOpensTheViewerOrRendersAJpeg) {
  s().useInternalPreviewViewer = 1;
  runPanoTools(panotools::Preview);
  EXPECT_TRUE(window->called("runInternalPreviewViewer"));
  EXPECT_EQ(project().projectStatus, 200);
  // The internal viewer takes over completely, so the stitcher is not started.
  EXPECT_TRUE(recorded("corvweave").empty());

  s().useInternalPreviewViewer = 0;
  window->boxVisible[scriptbox::Stitcher] = true;
  window->boxText[scriptbox::Stitcher] = script();
  runPanoTools(panotools::Preview);
  EXPECT_EQ(recorded("corvweave").size(), 1u);
  EXPECT_FALSE(window->called("updateProjectFromGUI")) << "the edited script is used as typed";

  // The photometric dialog confirmed: a new preview.
  window->photometricAnswer = 1;
  showPhotometricDialog();
  EXPECT_EQ(recorded("corvweave").size(), 2u);
  window->photometricAnswer = 0;
  showPhotometricDialog();
  EXPECT_EQ(recorded("corvweave").size(), 2u);

  // The source list's Preview.
  previewSelectedSourceImage();
  EXPECT_EQ(messages(), std::vector<std::string>{"An image must be selected before it can be previewed"});
  window->selectedSource = image(2).name;
  previewSelectedSourceImage();
  // Three openings in all: the two previews and the source image, which goes to the viewer
  // directly without being stitched.
  const auto opened = waitForRecords("xdg-open", 3);
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "xdg-open [" + image(2).name + "]"), 1);
}

}  // namespace
}  // namespace corv::desk::test
