// The photometric adjustment dialog's logic: editing and shifting values,
// EXIF exposures, presets, the tailored optimization project, and an
// optimization through the real corvweave on generated views with known
// exposure differences, with undo.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <map>
#include <thread>

#include "desk/project/cPTObject.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/workflow/photometricadjust.h"
#include "tests/desk_project/project_fixture.h"
#include "tests/photometric/photo_views.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::desk::test::FakeExif;
using corv::test::readFile;
namespace fs = std::filesystem;

namespace {

class PhotometricTest : public DeskTest {
 protected:
  PhotometricTest() {
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    app_.settings->temporaryDirectory = temp.path().string();
    app_.settings->PTOptimizerLocation = corv::test::programPath("corvweave").string();
    installProject(std::make_shared<cPTObject>());
    setExifReaderFactory([this](const std::string& name) -> std::shared_ptr<IExifReader> {
      auto& reader = exif[name];
      if (!reader) reader = std::make_shared<FakeExif>();
      return reader;
    });
    model.presetsFile = (temp / "photometric_settings.txt").string();
  }
  ~PhotometricTest() override { setExifReaderFactory({}); }

  cPTObject& project() { return *app_.project; }

  cFileData& addImage(const std::string& name, int w = 480, int h = 360) {
    auto fd = std::make_shared<cFileData>();
    fd->name = name;
    fd->width = w;
    fd->height = h;
    fd->lens_FOV = 50;
    project().addFileData(fd);
    return *fd;
  }
  void addImages(int count) {
    for (int k = 1; k <= count; ++k) addImage("/photos/img" + std::to_string(k) + ".jpg");
  }
  cFileData& image(std::size_t k) { return *project().colImageFiles.item(k + 1); }

  // Three overlapping views cut from one scene, 30 degrees apart in yaw, the
  // middle one a stop brighter and the right one 0.3 stops: their files and
  // a cylindrical project of them. False when the files cannot be written.
  bool addThreeViewsOfOneScene() {
    corv::test::PhotoViewSet views;
    views.views = {{-30.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0, 0.0}, {30.0, 0.3, 0.0, 0.0, 0.0}};
    if (!corv::test::writePhotoViews(temp.path(), views)) return false;
    project().projection = 2;
    project().full_FOV = 120;
    project().full_width = 1200;
    project().full_height = 400;
    project().LENS_TYPE = 0;
    project().lens_FOV = 50;
    for (std::size_t k = 0; k < 3; ++k) {
      cFileData& view = addImage((temp / ("view" + std::to_string(k) + ".tif")).string());
      view.yaw = static_cast<float>(views.views[k].yaw);
    }
    return true;
  }

  std::map<std::string, std::shared_ptr<FakeExif>> exif;
  PhotometricAdjustModel model;
};

}  // namespace

TEST_F(PhotometricTest, OpeningFillsTheListsAndTheCurrentImage) {
  addImages(3);
  image(1).stackID = 2;
  image(1).stackLayer = 1;
  image(2).usewhenPhotometricOptimize = false;
  image(0).photometric.x = 1.25;
  image(0).photometric.y = -0.5;
  image(0).photometric.t = 0.0625;
  image(0).photometric.i = 0.5;
  project().photometricOptions()->reference_image = "/PHOTOS/IMG2.JPG";
  model.open();
  EXPECT_EQ(model.imageItems, (std::vector<std::string>{"1: img1.jpg", "2: img2.jpg", "3: img3.jpg"}));
  EXPECT_EQ(model.referenceItems.front(), "Auto-select");
  EXPECT_EQ(model.optimizeRows[1], "2: img2.jpg (Stack 2: 1)");
  EXPECT_EQ(model.optimizeMarks, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(model.referenceIndex, 2);  // found by its short name, any letter case
  EXPECT_EQ(project().photometricOptions()->reference_image, "/photos/img2.jpg");
  EXPECT_EQ(model.currentImage, 0);
  EXPECT_EQ(model.parameters[0], "1.25");
  EXPECT_EQ(model.parameters[1], "-0.50");
  EXPECT_EQ(model.parameters[3], "0.0625");  // every decimal the image holds, three at least
  EXPECT_EQ(model.responseCurveText, "Response curve parameters: 0.50, 0.00, 0.00, 0.00, 0.00");
  EXPECT_EQ(model.statusText,
            "Errors: unadj=0.00, bef opt=0.00 (0%), aft opt=0.00 (0%).  Exposure: 0.00 to +1.25 stops. Vignetting: 0 to "
            "0.09 stops.");  // the first image's vignetting
  EXPECT_EQ(model.adjust, (std::array<bool, 5>{true, false, true, false, true}));
  EXPECT_FALSE(model.hasUndo());
  EXPECT_FALSE(model.optimizeAvailable());
}

TEST_F(PhotometricTest, EditingResettingAndTheExposureSlider) {
  addImages(2);
  model.open();
  model.chooseImage(1);
  model.parameters = {"0,5", "0.25", "-0.25", "0.1", "-0.2", "0.3", "0.01", "-0.02"};
  model.updateThisImage();
  EXPECT_DOUBLE_EQ(image(1).photometric.x, 0.5);
  EXPECT_FLOAT_EQ(static_cast<float>(image(1).photometric.Q), -0.02f);
  EXPECT_EQ(model.parameters[0], "0.50");

  // The slider at 75 % of its range: +1.50 stops onto every exposure, then back to the middle.
  model.sliderValue = PhotometricAdjustModel::kSliderMaximum * 3 / 4;
  EXPECT_EQ(model.sliderText(), "+1.50");
  model.updateAllImages();
  EXPECT_DOUBLE_EQ(image(0).photometric.x, 1.5);
  EXPECT_DOUBLE_EQ(image(1).photometric.x, 2.0);
  EXPECT_EQ(model.sliderValue, PhotometricAdjustModel::kSliderMaximum / 2);
  EXPECT_EQ(model.sliderText(), "+0.00");
  model.sliderValue = 0;
  EXPECT_EQ(model.sliderText(), "-3.00");

  model.resetThisImage();
  EXPECT_EQ(image(1).photometric.x, 0);
  EXPECT_EQ(image(0).photometric.x, 1.5);
  image(0).usewhenPhotometricOptimize = false;
  model.optimizeMarks = {false, false};
  model.resetAllImages(false);
  EXPECT_EQ(image(0).photometric.x, 0);
  EXPECT_TRUE(image(0).usewhenPhotometricOptimize);
  EXPECT_EQ(model.optimizeMarks, (std::vector<bool>{true, true}));

  model.pickImages(2);
  EXPECT_EQ(model.optimizeMarks, (std::vector<bool>{false, false}));
  model.optimizeMarks[0] = true;
  model.pickImages(1);
  EXPECT_EQ(model.optimizeMarks, (std::vector<bool>{false, true}));
  model.pickImages(0);
  EXPECT_EQ(model.optimizeMarks, (std::vector<bool>{true, true}));
}

TEST_F(PhotometricTest, TheScreenIntoTheProjectAndResetToDefaults) {
  addImages(3);
  model.open();
  model.adjust = {true, true, false, false, false};
  model.referenceIndex = 0;
  model.optimizeMarks = {true, false, true};
  model.updateProjectFromGUI();
  const cPhotometricOptions& o = *project().photometricOptions();
  EXPECT_TRUE(o.adjust_whitebalance);
  EXPECT_FALSE(o.adjust_vignette_params);
  EXPECT_EQ(o.reference_image, "");
  EXPECT_TRUE(o.balance_exposure);
  EXPECT_FALSE(image(1).usewhenPhotometricOptimize);
  model.referenceIndex = 3;
  model.updateProjectFromGUI();
  EXPECT_EQ(o.reference_image, "/photos/img3.jpg");
  EXPECT_FALSE(o.balance_exposure);
  model.resetToDefaults();
  EXPECT_EQ(model.adjust, (std::array<bool, 5>{true, false, true, false, true}));
  EXPECT_EQ(model.referenceIndex, 0);
}

TEST_F(PhotometricTest, ExposuresFromExif) {
  addImages(2);
  for (const char* name : {"/photos/img1.jpg", "/photos/img2.jpg"}) {
    exif[name] = std::make_shared<FakeExif>();
    exif[name]->aperture = "8";
    exif[name]->isoValue = 100;
  }
  exif["/photos/img1.jpg"]->exposure = 1.0 / 60;
  exif["/photos/img2.jpg"]->exposure = 1.0 / 30;
  model.open();
  model.loadFromExif();
  // The mean exposure time is 1/40 s.
  EXPECT_NEAR(image(0).photometric.x, std::log2(1.5), 1e-9);
  EXPECT_NEAR(image(1).photometric.x, std::log2(0.75), 1e-9);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
  EXPECT_EQ(model.parameters[0], "0.5849625");  // as the image holds it: an update keeps it

  // Apertures and ISO count too; a missing value is reported and left out.
  exif["/photos/img2.jpg"]->aperture = "5.6";
  exif["/photos/img2.jpg"]->isoValue = 0;
  exif["/photos/img2.jpg"]->exposure = 1.0 / 60;
  model.loadFromExif();
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().text,
            "EXIF data only contains partial (incomplete) exposure information...will attempt to make best correction "
            "possible");
  const double meanSquares = std::log2((64 + 5.6 * 5.6) / 2);
  EXPECT_NEAR(image(0).photometric.x, meanSquares - std::log2(64), 1e-9);
  EXPECT_NEAR(image(1).photometric.x, meanSquares - std::log2(5.6 * 5.6), 1e-9);

  for (auto& [name, reader] : exif) *reader = FakeExif{};
  model.loadFromExif();
  EXPECT_EQ(dialogs->calls.back().text, "Cannot find exposure information in EXIF data");
  EXPECT_NEAR(image(0).photometric.x, meanSquares - std::log2(64), 1e-9);  // unchanged
}

TEST_F(PhotometricTest, SavingAndLoadingPresets) {
  addImages(2);
  exif["/photos/img1.jpg"] = std::make_shared<FakeExif>();
  exif["/photos/img1.jpg"]->model = "EOS 5D";
  exif["/photos/img1.jpg"]->aperture = "8";
  exif["/photos/img1.jpg"]->focal = "24";
  image(0).photometric.x = 0.75;
  image(0).photometric.t = -0.3;
  image(0).photometric.U = 0.1;
  image(0).photometric.i = 0.2;
  model.open();
  std::vector<std::string> proposals;
  model.askPresetName = [&](const std::string& proposal) -> std::optional<std::string> {
    proposals.push_back(proposal);
    return proposal;
  };
  model.savePreset();
  model.savePreset();
  EXPECT_EQ(proposals, (std::vector<std::string>{"EOS 5D (f8.0, 24.0mm)", "EOS 5D (f8.0, 24.0mm) (001)"}));
  EXPECT_EQ(readFile(model.presetsFile),
            "EOS 5D (f8.0, 24.0mm)|EOS 5D|8|24|X0.75 Y0.0 Z0.0 P0.0 Q0.0 T-0.3 U0.1 V0.0 I0.2 J0.0 K0.0 L0.0 M0.0\r\n"
            "EOS 5D (f8.0, 24.0mm) (001)|EOS 5D|8|24|X0.75 Y0.0 Z0.0 P0.0 Q0.0 T-0.3 U0.1 V0.0 I0.2 J0.0 K0.0 L0.0 "
            "M0.0\r\n");
  // Saving under a name that exists overwrites it, with a note.
  model.askPresetName = [](const std::string&) -> std::optional<std::string> { return "EOS 5D (f8.0, 24.0mm)"; };
  model.savePreset();
  EXPECT_EQ(dialogs->calls.back().text, "Preset overwritten");

  // Loading the vignetting (the default choice) onto every image; the current
  // image's camera data picked the closest preset.
  int shown = 0;
  model.showPresetLoad = [&](PresetLoadModel& dialog) {
    ++shown;
    EXPECT_EQ(dialog.currentImageLabel, "EOS 5D | F8.0 | 24.0mm");
    EXPECT_GE(dialog.selectedRow, 0);
    dialog.load();
  };
  image(0).photometric.init();
  model.loadPreset();
  EXPECT_EQ(shown, 1);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_DOUBLE_EQ(image(k).photometric.t, -0.3) << k;
    EXPECT_DOUBLE_EQ(image(k).photometric.U, 0.1) << k;
    EXPECT_EQ(image(k).photometric.x, 0) << k;  // exposure not chosen
    EXPECT_EQ(image(k).photometric.i, 0) << k;  // nor the response curve
  }
  // Exposure and response curve onto the current image only; cancel loads nothing.
  model.chooseImage(1);
  model.showPresetLoad = [](PresetLoadModel& dialog) {
    dialog.loadExposure = true;
    dialog.loadResponseCurve = true;
    dialog.loadVignette = false;
    dialog.imagesOption = 1;
    dialog.selectedRow = 0;
    dialog.load();
  };
  model.loadPreset();
  EXPECT_DOUBLE_EQ(image(1).photometric.x, 0.75);
  EXPECT_DOUBLE_EQ(image(1).photometric.i, 0.2);
  EXPECT_EQ(image(0).photometric.x, 0);
  model.showPresetLoad = [](PresetLoadModel& dialog) { dialog.cancel(); };
  image(1).photometric.init();
  model.loadPreset();
  EXPECT_EQ(image(1).photometric.x, 0);
}

TEST_F(PhotometricTest, TheAutomaticReferenceIsTheMiddleImage) {
  EXPECT_EQ(PhotometricAdjustModel::autoReferencePosition(5), 4);  // 3.5 goes to the even 4
  EXPECT_EQ(PhotometricAdjustModel::autoReferencePosition(4), 3);
  EXPECT_EQ(PhotometricAdjustModel::autoReferencePosition(3), 2);  // 2.5 goes to 2
  EXPECT_EQ(PhotometricAdjustModel::autoReferencePosition(2), 2);
}

TEST_F(PhotometricTest, TheOptimizationProjectKeepsTheMarkedImagesAndTheReference) {
  addImages(5);
  model.open();
  // Only the reference marked: nothing to optimize.
  model.referenceIndex = 2;
  model.optimizeMarks = {false, true, false, false, false};
  EXPECT_FALSE(model.prepareOptimization());
  EXPECT_EQ(dialogs->calls.back().text, "not enough images selected to perform optimization");

  // A chosen reference left unmarked stays in the optimization project.
  model.optimizeMarks = {true, false, true, false, false};
  model.adjust = {true, true, true, false, true};
  auto run = model.prepareOptimization();
  ASSERT_TRUE(run);
  EXPECT_TRUE(model.hasUndo());
  const cPTObject& copy = *run->copy;
  ASSERT_EQ(copy.colImageFiles.count(), 3u);
  EXPECT_EQ(copy.colImageFiles.item(2)->name, "/photos/img2.jpg");
  const cFileData& reference = *copy.colImageFiles.item(2);
  EXPECT_FALSE(reference.optimize_photometric_exposure);
  EXPECT_FALSE(reference.optimize_photometric_whitebalance);
  EXPECT_TRUE(reference.optimize_photometric_vignette_params);
  EXPECT_EQ(reference.link_photometric_vignette, "");
  const cFileData& marked = *copy.colImageFiles.item(3);
  EXPECT_TRUE(marked.optimize_photometric_exposure);
  EXPECT_TRUE(marked.optimize_photometric_whitebalance);
  EXPECT_FALSE(marked.optimize_photometric_vignette_ctr);
  EXPECT_EQ(marked.link_photometric_vignette, "/photos/img2.jpg");
  EXPECT_EQ(marked.link_photometric_response_curve, "/photos/img2.jpg");
  EXPECT_EQ(marked.link_photometric_exposure, "");
  EXPECT_EQ(project().colImageFiles.count(), 5u);  // the project itself keeps every image

  const std::string script = readFile(run->scriptPath);
  // The fixed script name lives in this corvdesk's private folder inside the temporary folder.
  EXPECT_EQ(run->scriptPath, app_.privateTemporaryFolder() + "PanoTools_Script.txt");
  EXPECT_EQ(fs::path(run->scriptPath).parent_path().parent_path(), temp.path());
  EXPECT_EQ(run->commandLine, "\"" + corv::test::programPath("corvweave").string() + "\" \"" + run->scriptPath + "\"");
  EXPECT_TRUE(run->ownOptimizer);
  EXPECT_NE(script.find("X0 Y0 Z0 T1 U1 V1 I1 J1 K1 L1 M1 X2 Y2 Z2\r\n"), std::string::npos) << script;

  // Auto-select: the middle of the images kept, and the exposure anchored to it.
  model.referenceIndex = 0;
  model.optimizeMarks = {true, true, true, true, true};
  run = model.prepareOptimization();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->copy->photometricOptions()->reference_image, "/photos/img4.jpg");
  EXPECT_FALSE(run->copy->fileDataForFilename("/photos/img4.jpg")->optimize_photometric_exposure);
  EXPECT_NE(readFile(run->scriptPath).find(" b4"), std::string::npos);
}

TEST_F(PhotometricTest, OptimizerOutputReadBack) {
  const std::vector<std::string> lines = {
      "* end",
      "# Mean error stats (unadjusted, before optimization, after optimization) = (12.5, 10, 2.5)",
      "# Mean error stats (unadjusted, before optimization, after optimization) = (1, 1, 1)",
      "text",
      "<!DOCTYPE html>",
      "<html lang=\"en\">",
      "<body>chart</body>",
      "</html>",
      "after"};
  const auto stats = PhotometricAdjustModel::readErrorStatistics(lines);
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, (std::array<double, 3>{12.5, 10.0, 2.5}));
  EXPECT_FALSE(PhotometricAdjustModel::readErrorStatistics({"nothing"}));
  EXPECT_EQ(PhotometricAdjustModel::summaryLines(lines),
            (std::vector<std::string>{"<!DOCTYPE html>", "<html lang=\"en\">", "<body>chart</body>", "</html>"}));
  EXPECT_EQ(PhotometricAdjustModel::summaryLines({"# <html>", "x", "</html>"}).size(), 3u);
  EXPECT_TRUE(PhotometricAdjustModel::summaryLines({"no page", "<htmlish>"}).empty());
}

// Three overlapping views cut from one scene, the middle one a stop brighter
// and the right one 0.3 stops: the dialog's optimization through corvweave
// finds the differences, and Undo gives back the project exactly.
TEST_F(PhotometricTest, OptimizingThroughCorvweaveRecoversTheExposuresAndUndoRestores) {
  ASSERT_TRUE(addThreeViewsOfOneScene());
  model.open();
  model.adjust = {true, false, false, false, false};  // exposure only
  const std::string before = project().createProjectFile();
  ASSERT_FALSE(before.empty());

  auto run = model.prepareOptimization();
  ASSERT_TRUE(run);
  cMinimalProcessRunner runner;
  runner.RunProcess(run->commandLine);
  model.finishOptimization(*run);

  const double reference = image(1).photometric.x;
  EXPECT_NEAR(image(0).photometric.x - reference, -1.0, 0.05);
  EXPECT_NEAR(image(2).photometric.x - reference, 0.3 - 1.0, 0.05);
  const auto& stats = model.errorStatistics();
  EXPECT_GT(stats[1], 3 * stats[2]) << "the error after optimizing is far below the one before";
  EXPECT_NE(model.statusText.find("Errors: unadj="), std::string::npos);
  EXPECT_GT(project().colPhotometricPoints.count(), 50u);
  EXPECT_FALSE(PhotometricAdjustModel::summaryLines(model.optimizerOutput()).empty());
  EXPECT_TRUE(model.hasUndo());

  model.undoLastOptimization();
  EXPECT_FALSE(model.hasUndo());
  EXPECT_EQ(project().createProjectFile(), before);
  EXPECT_EQ(project().colPhotometricPoints.count(), 0u);
  EXPECT_EQ(image(0).photometric.x, 0);

  // Closing removes the photometric points an optimization gathered; the
  // preview viewer keeps them.
  run = model.prepareOptimization();
  ASSERT_TRUE(run);
  runner.RunProcess(run->commandLine);
  model.finishOptimization(*run);
  ASSERT_GT(project().colPhotometricPoints.count(), 0u);
  model.showPreviewViewer();
  EXPECT_EQ(model.exitCode, 1);
  EXPECT_GT(project().colPhotometricPoints.count(), 0u);
  model.close();
  EXPECT_EQ(model.exitCode, 0);
  EXPECT_EQ(project().colPhotometricPoints.count(), 0u);
}

// An optimization's result is applied only when it fits the photographs at
// least as well as the values it started from. The optimizer's output is the
// real corvweave's, on three views without vignetting, with its error line
// set to each case; a worse result leaves every image as it was (values and
// optimize flags) and the status line says the values were kept.
TEST_F(PhotometricTest, AResultWorseThanItsStartIsNotApplied) {
  ASSERT_TRUE(addThreeViewsOfOneScene());
  model.open();
  model.adjust = {true, false, true, false, true};  // exposure, vignetting and response
  auto run = model.prepareOptimization();
  ASSERT_TRUE(run);
  cMinimalProcessRunner runner;
  runner.RunProcess(run->commandLine);
  const std::string output = readFile(run->scriptPath);
  const std::string statsLine = "# Mean error stats (unadjusted, before optimization, after optimization) = (";
  const std::size_t at = output.find(statsLine);
  ASSERT_NE(at, std::string::npos) << output;
  const std::size_t end = output.find('\n', at);
  const std::string before = project().createProjectFile();

  struct Case {
    const char* stats;
    bool applied;
    const char* shown;  // the errors in the status line
  };
  const Case cases[] = {
      {"0.2, 0.16, 0.17", false, "bef opt=0.16 (-20%), aft opt=0.17 (-15%)"},  // worse than its start
      {"0.2, 0.16, 0.16", true, "bef opt=0.16 (-20%), aft opt=0.16 (-20%)"},  // as good
      {"0.2, 0.16, 0.05", true, "bef opt=0.16 (-20%), aft opt=0.05 (-75%)"},  // better
      {"0.2, 0, 0.001", false, "bef opt=0.00 (-100%), aft opt=0.00 (-100%)"},  // above a perfect start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stats);
    model.undoLastOptimization();  // every case from the same start
    ASSERT_EQ(project().createProjectFile(), before);
    run = model.prepareOptimization();
    ASSERT_TRUE(run);
    corv::test::writeFile(run->scriptPath, output.substr(0, at) + statsLine + c.stats + ")\r" + output.substr(end));
    model.finishOptimization(*run);
    EXPECT_EQ(model.valuesKept(), !c.applied);
    EXPECT_EQ(project().createProjectFile() == before, !c.applied);
    const bool said = model.statusText.find("the values were kept") != std::string::npos;
    EXPECT_EQ(said, !c.applied) << model.statusText;
    EXPECT_EQ(model.statusText.rfind(std::string("Errors: unadj=0.20, ") + c.shown + ".  ", 0), 0u) << model.statusText;
    if (!c.applied) {
      EXPECT_EQ(image(0).photometric.x, 0);
      EXPECT_EQ(image(2).photometric.t, 0);
      EXPECT_EQ(project().colPhotometricPoints.count(), 0u);
    } else {
      EXPECT_NE(image(0).photometric.x, 0);
    }
    EXPECT_TRUE(model.hasUndo());  // the charts of the run can still be seen
  }
}

// An optimization that had no pixel pair to compare measured nothing: its
// errors of 0 are not shown as a perfect result, and nothing is applied. The
// settings' thresholds (from a settings file the dialog never checked) leave
// no pixel exposed well enough; the real corvweave runs, and its output with
// the points taken out stands for an optimizer that reports errors anyway.
TEST_F(PhotometricTest, AnOptimizationWithoutPointsSaysItDidNothing) {
  ASSERT_TRUE(addThreeViewsOfOneScene());
  model.open();
  model.adjust = {true, false, false, false, false};
  const std::string before = project().createProjectFile();
  cMinimalProcessRunner runner;

  // With usable thresholds the same photographs give points (and a result).
  auto run = model.prepareOptimization();
  ASSERT_TRUE(run);
  runner.RunProcess(run->commandLine);
  const std::string output = readFile(run->scriptPath);
  model.finishOptimization(*run);
  EXPECT_FALSE(model.noPoints());
  EXPECT_NE(project().createProjectFile(), before);
  model.undoLastOptimization();
  ASSERT_EQ(project().createProjectFile(), before);

  std::string withoutPoints;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    end = end == std::string::npos ? output.size() : end + 1;
    if (output.compare(at, 2, "z ") != 0) withoutPoints += output.substr(at, end - at);
    at = end;
  }
  const std::string statsLine = "# Mean error stats (unadjusted, before optimization, after optimization) = (";
  const std::size_t stats = withoutPoints.find(statsLine);
  ASSERT_NE(stats, std::string::npos);
  withoutPoints = withoutPoints.substr(0, stats) + statsLine + "0.2, 0.16, 0)\r" +
                  withoutPoints.substr(withoutPoints.find('\n', stats));

  struct Case {
    const char* what;
    std::function<void(const PhotometricAdjustModel::OptimizationRun&)> run;
  };
  const Case cases[] = {
      {"no pixel between the thresholds",
       [&](const auto& r) {
         ASSERT_NE(readFile(r.scriptPath).find(" o5 u250"), std::string::npos);
         runner.RunProcess(r.commandLine);
       }},
      {"errors reported without points", [&](const auto& r) { corv::test::writeFile(r.scriptPath, withoutPoints); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().setPhotometricOptimizerDefaults();
    if (std::string(c.what).rfind("no pixel", 0) == 0) {
      settings().photometricOverexposureThreshold = 5;
      settings().photometricUnderexposureThreshold = 250;
    }
    run = model.prepareOptimization();
    ASSERT_TRUE(run);
    c.run(*run);
    model.finishOptimization(*run);
    EXPECT_TRUE(model.noPoints());
    EXPECT_TRUE(model.valuesKept());
    EXPECT_EQ(project().createProjectFile(), before);
    EXPECT_EQ(project().colPhotometricPoints.count(), 0u);
    EXPECT_EQ(model.statusText.rfind("Nothing optimized: no pixel pair of the images could be compared", 0), 0u)
        << model.statusText;
    EXPECT_EQ(model.statusText.find("aft opt"), std::string::npos) << model.statusText;
    model.undoLastOptimization();
  }
  settings().setPhotometricOptimizerDefaults();
}

// "Show summary charts": the page of the last optimization's output goes into
// a new file of the temporary folder, which is opened with its default program.
TEST_F(PhotometricTest, TheSummaryPageIsWrittenAndOpened) {
  addImages(2);
  model.open();
  auto run = model.prepareOptimization();
  ASSERT_TRUE(run);
  corv::test::writeFile(run->scriptPath, readFile(run->scriptPath) +
                                             "### Optimized output produced by corvweave ###\r\n"
                                             "# === HTML Summary ===\r\n<!DOCTYPE html>\r\n<html lang=\"en\">\r\n"
                                             "<body>charts</body>\r\n</html>\r\n# after\r\n");
  model.finishOptimization(*run);
  ASSERT_TRUE(model.hasUndo());

  // xdg-open replaced by a recorder of its argument.
  const fs::path bin = temp / "bin";
  fs::create_directories(bin);
  corv::test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (temp / "opened").string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  corv::desk::test::ScopedEnv path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
  model.showSummaryCharts(false);
  for (int i = 0; i < 100 && !fs::exists(temp / "opened"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string page = readFile(temp / "opened");
  EXPECT_EQ(fs::path(page).parent_path(), temp.path());
  EXPECT_EQ(fs::path(page).filename().string().rfind("qrvsummary_1_", 0), 0u) << page;
  EXPECT_EQ(readFile(page), "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<body>charts</body>\r\n</html>\r\n");
  EXPECT_TRUE(project().colFilenamesToCleanUp.count() > 0) << "removed when the program ends";
}
