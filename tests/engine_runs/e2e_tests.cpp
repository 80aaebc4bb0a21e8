// The engine runs on the real programs, as the main window starts them:
// Manual Optimize through corvweave and PToptimizer, Cancel Optimize during a
// long corvweave run, a JPEG preview shown through xdg-open, and Create
// through corvcmd, corvweave and enblend. This program lives in the build's
// program folder, beside corvweave, corvcmd and corvrun, as corvdesk does.
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "desk/project/scripttext.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/consoleservices.h"
#include "desk/workflow/createtab.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/workflowcommon.h"
#include "tests/engine_runs/engine_fixture.h"
#include "tests/support/synthetic_project.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {
namespace {

using corv::synthetic::Problem;
using corv::synthetic::View;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class EndToEndTest : public EngineTest {
 protected:
  // The views as the project's images (with the problem's size and lens) and
  // the problem's points as control points, rounded to whole pixels.
  void describe(const Problem& problem) {
    describePanorama(project(), problem);
    addImages(static_cast<int>(problem.views.size()), problem.width, problem.height);
    for (auto& im : project().colImageFiles) {
      im->lens_FOV = project().lens_FOV;
      im->lens_b = 0;
    }
    describePoints(project(), problem);
  }

  // Three views with known yaw, pitch and roll; the project starts from rough guesses.
  Problem threeViews() {
    const Problem problem = threeViewProblem();
    describe(problem);
    image(2).yaw = 30;
    image(3).yaw = -30;
    return problem;
  }

  void expectRecovered(const Problem& problem, double tolerance) {
    for (int k = 2; k <= 3; ++k) {
      const View& v = problem.views[static_cast<std::size_t>(k - 1)];
      EXPECT_NEAR(image(k).yaw, v.yaw, tolerance) << k;
      EXPECT_NEAR(image(k).pitch, v.pitch, tolerance) << k;
      EXPECT_NEAR(image(k).roll, v.roll, tolerance) << k;
    }
  }

  std::string optimizer(const std::string& which) {
    return which == "corvweave" ? corv::test::programPath("corvweave").string() : "/usr/bin/PToptimizer";
  }
};

class ManualOptimizeTest : public EndToEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ManualOptimizeTest, OkTakesTheRecoveredOrientationCancelLeavesTheProjectAsSaved) {
  if (std::string(GetParam()) == "PToptimizer" && !fs::exists("/usr/bin/PToptimizer")) GTEST_SKIP();
  s().PTOptimizerLocation = optimizer(GetParam());
  const Problem problem = threeViews();
  const std::string saved = project().createProjectFile();
  ASSERT_FALSE(saved.empty());

  // Cancel: nothing the run did stays.
  forms->answers = {outputaction::Cancel};
  runPanoTools(panotools::ManualOptimize);
  ASSERT_EQ(forms->shown.size(), 1u) << (messages().empty() ? "" : messages()[0]);
  EXPECT_EQ(project().createProjectFile(), saved);
  EXPECT_EQ(image(2).yaw, 30);

  // OK: the optimizer's values.
  forms->answers = {outputaction::OK};
  runPanoTools(panotools::ManualOptimize);
  ASSERT_EQ(forms->shown.size(), 2u);
  expectRecovered(problem, 0.05);
  EXPECT_EQ(project().projectStatus, 100);
  EXPECT_GE(project().avgControlPointDist_LastOptimized, 0);
  EXPECT_LT(project().avgControlPointDist_LastOptimized, 1.0);
  EXPECT_NE(project().createProjectFile(), saved);
  EXPECT_TRUE(window->called("refreshSourceImagesListView"));

  const OptimizerOutputContent& shown = forms->shown.back();
  EXPECT_NE(shown.label.find("After optimization, the Average Control Point Distance (ACPD) is "), std::string::npos);
  EXPECT_NE(shown.text.find("c n0 N1"), std::string::npos);
  EXPECT_TRUE(messages().empty()) << messages()[0];
}

INSTANTIATE_TEST_SUITE_P(Optimizers, ManualOptimizeTest, ::testing::Values("corvweave", "PToptimizer"));

// Thirty views in three rows, thousands of points, tolerances too tight to
// stop early: a corvweave run of many seconds.
TEST_F(EndToEndTest, CancelOptimizeFromTheEventPumpEndsALongRunWithinTwoSecondsWithItsResults) {
  app_.setClock(std::make_shared<SystemClock>());
  s().PTOptimizerLocation = optimizer("corvweave");
  s().optimizerFTol1 = 1e-10;
  s().optimizerFTol2 = 1e-10;
  // At the normal priority: at the idle one (the default) the run would wait
  // for the other tests of a parallel suite, and this measures Cancel.
  s().threadPriority = 32;
  const Problem problem = thirtyViewProblem();
  describe(problem);
  for (int k = 2; k <= 30; ++k) image(k).yaw += 0.7f, image(k).pitch -= 0.4f;

  // A stop file from an earlier run lies in the way.
  app_.privateTemporaryFolder();
  writeFile(optimizerStopFileName(), "");

  const Clock::time_point started = Clock::now();
  Clock::time_point pressed{};
  pump->onPump = [&] {
    if (pressed == Clock::time_point{} && Clock::now() - started > std::chrono::milliseconds(2500)) {
      pressed = Clock::now();
      cancelOwnOptimizer();
    }
  };
  forms->answers = {outputaction::OK};
  forms->onShow = [&](const OptimizerOutputContent&) { pump->onPump = nullptr; };
  const std::size_t before = window->runningStates.size();
  runPanoTools(panotools::ManualOptimize);
  const Clock::time_point ended = Clock::now();
  std::printf("Cancel Optimize pressed %.2f s after the start; the window was back %.2f s later\n",
              seconds(pressed - started), seconds(ended - pressed));
  ASSERT_NE(pressed, Clock::time_point{}) << "the run ended by itself after " << seconds(ended - started)
                                          << " s: the stale stop file stopped it, or it was too short";
  ASSERT_EQ(window->runningStates.size(), before + 2);
  ASSERT_EQ(forms->shown.size(), 1u) << "the results so far were shown";
  EXPECT_NE(forms->shown[0].text.find("### Optimized output produced by corvweave ###"), std::string::npos);
  // The window came back within two seconds of the press (including the
  // second the press itself waits for the engine to see the file).
  EXPECT_LT(seconds(ended - pressed), 2.0) << "ended " << seconds(ended - pressed) << " s after the press";
  EXPECT_FALSE(fs::exists(optimizerStopFileName()));
  EXPECT_EQ(project().projectStatus, 100);
}

// Cancel Optimize while corvweave pauses after its results: the pause ends
// and the results are shown, as after a Cancel during the run.
TEST_F(EndToEndTest, CancelOptimizeEndsThePauseAfterCompletion) {
  s().PTOptimizerLocation = optimizer("corvweave");
  s().optimizerPause = 30;
  const Problem problem = threeViews();
  const std::string scriptPath = project().getOptimizerTemporaryScriptName();
  bool pressed = false;
  pump->onPump = [&] {
    // The results are in the file: the optimizer is done and pauses.
    std::string text;
    if (!pressed && readWholeFile(scriptPath, text) && text.find("\n*") != std::string::npos &&
        text.find("# Image No") != std::string::npos) {
      pressed = true;
      cancelOwnOptimizer();
    }
  };
  forms->answers = {outputaction::OK};
  forms->onShow = [&](const OptimizerOutputContent&) { pump->onPump = nullptr; };
  const Clock::time_point started = Clock::now();
  runPanoTools(panotools::ManualOptimize);
  ASSERT_TRUE(pressed);
  // Far less than the 30 seconds of the pause.
  EXPECT_LT(seconds(Clock::now() - started), 20.0);
  ASSERT_EQ(forms->shown.size(), 1u);
  expectRecovered(problem, 0.05);
  EXPECT_FALSE(fs::exists(optimizerStopFileName()));
}

TEST_F(EndToEndTest, AJpegPreviewIsRenderedByCorvweaveAndHandedToXdgOpen) {
  fakeProgram("xdg-open");
  const std::string pathList = (root / "fake").string() + ":" + std::getenv("PATH");
  ScopedEnv searchPath("PATH", pathList.c_str());
  s().PTStitcherLocation = corv::test::programPath("corvweave").string();
  s().useInternalPreviewViewer = 0;
  s().useSystemDefaultViewer = 1;
  threeViews();
  project().preview_width = 360;
  project().preview_height = 180;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {"-size", "120x80", "gradient:red-blue", image(k).name})
                  .exitCode,
              0);
    image(k).width = 120;
    image(k).height = 80;
  }
  runPanoTools(panotools::Preview);
  EXPECT_TRUE(messages().empty()) << messages()[0];
  // xdg-open is started without waiting: give it a moment to write its record.
  for (int i = 0; i < 100 && recorded("xdg-open").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto opened = recorded("xdg-open");
  ASSERT_EQ(opened.size(), 1u);
  const std::string jpeg = opened[0].substr(10, opened[0].size() - 11);
  EXPECT_EQ(jpeg.rfind(app_.privateTemporaryFolder() + "QRV_TempImage1_20100512143005_f2_v360.jpg", 0), 0u) << jpeg;
  EXPECT_EQ(readFile(jpeg).substr(0, 2), "\xFF\xD8") << "a JPEG";
  EXPECT_EQ(project().projectStatus, 200);
}

TEST_F(EndToEndTest, CreateThroughCorvcmdCorvweaveAndEnblendWithBlanksAndPercentInTheTemporaryFolder) {
  if (!fs::exists("/usr/bin/enblend") || !fs::exists("/usr/bin/convert")) GTEST_SKIP() << "needs enblend and convert";
  fakeProgram("xdg-open");
  const std::string pathList = (root / "fake").string() + ":" + std::getenv("PATH");
  ScopedEnv searchPath("PATH", pathList.c_str());
  const fs::path tmp = root / "tmp dir 100% %TEMP%";
  fs::create_directories(tmp);
  fs::create_directories(root / "out");
  s().temporaryDirectory = tmp.string();
  s().PTStitcherLocation = corv::test::programPath("corvweave").string();
  s().enblendLocation = "/usr/bin/enblend";
  s().launchFinalImage = 0;

  // Two overlapping photographs of one scene.
  const std::string scene = path("scene.png");
  ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {"-size", "600x300", "plasma:fractal", "-blur", "0x2", scene})
                .exitCode,
            0);
  fs::create_directories(root / "in");
  const char* crops[] = {"360x300+0+0", "360x300+240+0"};
  const float yaws[] = {-20, 20};
  for (int k = 0; k < 2; ++k) {
    auto im = std::make_shared<cFileData>();
    im->name = path("in/photo " + std::to_string(k + 1) + ".jpg");
    ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {scene, "-crop", crops[k], "+repage", im->name}).exitCode, 0);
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
  window->outputImageName = path("out/pano");

  runPanoTools(panotools::Create);
  ASSERT_TRUE(messages().empty()) << messages()[0];
  ASSERT_TRUE(window->called("promptForOutputImageFileName"));
  const std::int32_t pid = lastBatchProcessId();
  ASSERT_GT(pid, 0);
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
  while (shelledProcessRunning(pid) && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(shelledProcessRunning(pid)) << "the batch file did not end";

  // The batch file, its command files and scripts were written to the folder
  // with blanks and "%", and ran to one blended panorama.
  std::vector<std::string> logs;
  for (const auto& e : fs::recursive_directory_iterator(tmp))
    if (e.path().filename().string().find("logfile") != std::string::npos) logs.push_back(readFile(e.path()));
  EXPECT_TRUE(logs.empty()) << logs[0];
  ASSERT_TRUE(fs::exists(root / "out/pano.tif"));
  TIFF* t = TIFFOpen(path("out/pano.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFClose(t);
  EXPECT_GT(w, 400u);
  EXPECT_LE(w, 600u);
  EXPECT_GT(h, 200u);
}

// Auto Size of a half turn in projections that cannot show every corner of
// it, and Create through corvcmd and corvweave: the picture has a sensible
// size, and what the photographs show of the scene fills it from side to side
// and from top to bottom (at the sides, where these projections stretch the
// photographs upwards) and along the horizon. Squeezed Rectilinear gave
// 159.9 x 179 degrees and a picture 37 times taller than wide.
TEST_F(EndToEndTest, AutoSizedHalfTurnsFillTheirPictureInProjectionsThatCannotShowEveryCorner) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "needs convert";
  fakeProgram("xdg-open");
  const std::string pathList = (root / "fake").string() + ":" + std::getenv("PATH");
  ScopedEnv searchPath("PATH", pathList.c_str());
  fs::create_directories(root / "out");
  s().PTStitcherLocation = corv::test::programPath("corvweave").string();
  s().launchFinalImage = 0;

  // Seven photographs 50 degrees wide covering 180 degrees, 4 pixels a degree.
  fs::create_directories(root / "in");
  const std::string photo = path("in/photo.tif");
  ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {"-size", "200x150", "gradient:#f08040-#4080f0", "-depth", "8", photo}).exitCode,
            0);
  for (int k = 0; k < 7; ++k) {
    auto im = std::make_shared<cFileData>();
    im->name = path("in/photo" + std::to_string(k + 1) + ".tif");
    fs::copy_file(photo, im->name);
    im->width = 200;
    im->height = 150;
    im->lens_FOV = 50;
    im->lens_b = 0;
    im->yaw = -65.0f + 130.0f * k / 6;
    project().addFileData(im);
  }
  project().lens_FOV = 50;
  project().lens_b = 0;
  project().output_file_format = 10;  // one TIFF
  project().runBlenderOnOutput = false;

  for (int projection : {14, 0, 15, 6}) {
    SCOPED_TRACE("projection " + std::to_string(projection));
    project().projection = projection;
    PanoramaSizeTexts boxes;
    ASSERT_TRUE(autoSizePanoramaParameters(project(), false, -1, boxes));
    project().full_width = std::stoi(boxes.fullWidth);
    project().full_height = std::stoi(boxes.fullHeight);
    project().full_FOV = std::stof(boxes.fieldOfView);
    const int W = project().full_width, H = project().full_height;
    EXPECT_GE(W, 500);
    EXPECT_LE(W, 800);  // about 160 to 180 degrees at 4 pixels a degree
    EXPECT_GE(H, W / 5);
    EXPECT_LE(H, W);

    const std::string out = "out/pano" + std::to_string(projection);
    window->outputImageName = path(out);
    // Wide rectilinear and transverse Mercator panoramas ask first.
    const bool asks = projection == 0 || projection == 6;
    if (asks) answer({vb::Yes});
    const std::size_t before = messages().size();
    runPanoTools(panotools::Create);
    ASSERT_EQ(messages().size(), before + (asks ? 1 : 0)) << messages().back();
    const std::int32_t pid = lastBatchProcessId();
    ASSERT_GT(pid, 0);
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    while (shelledProcessRunning(pid) && Clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(shelledProcessRunning(pid)) << "the batch file did not end";

    corv::test::Raster8 picture;
    ASSERT_TRUE(corv::test::readTiff(path(out + ".tif"), picture, {3, 4}));
    EXPECT_EQ(picture.width, W);
    EXPECT_EQ(picture.height, H);
    const auto covered = [&](int x, int y) {
      const std::uint8_t* p = picture.at(x, y);
      return picture.channels == 4 ? p[3] > 0 : (p[0] | p[1] | p[2]) != 0;
    };
    int horizon = 0;
    for (int x = 0; x < W; ++x) horizon += covered(x, H / 2) ? 1 : 0;
    EXPECT_GE(horizon, W * 97 / 100) << "the horizon row";
    // Near the edges (at the sides of a rectilinear panorama of 160 degrees
    // one pixel of a photograph spans seven of the picture, and the engine
    // renders from the first pixel centre that lands on the canvas).
    const int mx = W / 50 + 1, my = H / 50 + 1;
    bool top = false, bottom = false, left = false, right = false;
    for (int x = 0; x < W; ++x) {
      top = top || covered(x, my);
      bottom = bottom || covered(x, H - 1 - my);
    }
    for (int y = 0; y < H; ++y) {
      left = left || covered(mx, y);
      right = right || covered(W - 1 - mx, y);
    }
    EXPECT_TRUE(top && bottom) << "the picture is taller than the photographs reach";
    EXPECT_TRUE(left && right) << "the picture is wider than the photographs reach";
  }
}

}  // namespace
}  // namespace corv::desk::test
