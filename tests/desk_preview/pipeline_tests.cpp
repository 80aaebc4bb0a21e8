// Stage 1 and stage 2 through the real corvrun and the stand-in stitcher:
// batches, command files, parallel runs, temporary files, the history, Undo,
// re-optimizing and two viewers at once.
#include <algorithm>
#include <fstream>
#include <regex>

#include "desk/preview/layerbatches.h"
#include "tests/desk_preview/preview_fixture.h"

namespace corv::desk::test {
namespace {

int highestRunning(const std::string& file) {
  std::ifstream in(file);
  int running = 0, highest = 0;
  in >> running >> highest;
  return highest;
}

TEST(PreviewBatches, ImagesGoInBatchesOfTheProcessCount) {
  struct Case {
    int images, size;
    std::vector<std::pair<int, int>> batches;
  };
  const Case cases[] = {
      {10, 4, {{1, 4}, {5, 4}, {9, 2}}},
      {3, 1, {{1, 1}, {2, 1}, {3, 1}}},
      {4, 8, {{1, 4}}},
      {0, 4, {}},
      {2, 0, {{1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> got;
    for (const PreviewBatch& b : previewBatches(c.images, c.size)) got.emplace_back(b.first, b.count);
    EXPECT_EQ(got, c.batches) << c.images << " images, " << c.size << " at a time";
  }
  EXPECT_EQ(previewBatchSize(3), 3);
  ScopedEnv one("NUMBER_OF_PROCESSORS", "1");
  EXPECT_EQ(previewBatchSize(0), 1);
}

TEST(PreviewBatches, TemporaryNamesTakeTheFirstFreeCounter) {
  corv::test::TempDir dir;
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(previewTempName(folder, ".tif"), folder + "qrv_preview_0000.tif");
  corv::test::writeFile(dir / "qrv_preview_0000.tif", "x");
  EXPECT_EQ(previewTempName(folder, ".tif"), folder + "qrv_preview_0001.tif");
  EXPECT_EQ(previewTempName(folder, ""), folder + "qrv_preview_0000");
  EXPECT_EQ(previewWorkFolder(folder, "qrvTemp", 3), folder + "qrvTemp03/");
  EXPECT_EQ(layerStitcherLine("/x/corvweave", "/t/p_0001", true, "s.txt"), "\"/x/corvweave\" -o \"/t/p_0001\" -c \"s.txt\"");
  EXPECT_EQ(layerStitcherLine("/x/PTmender", "/t/p_0001", false, "s.txt"), "\"/x/PTmender\" -o \"/t/p_0001\" \"s.txt\"");
}

// 10 images and 4 processes: three command files of 8, 8 and 4 lines, work
// folders 01 to 04 (01 and 02 in the last), never more than 4 stitchers at
// once, every layer painted at its offset, and nothing left after unload.
TEST_F(PreviewTest, StageOneRunsBatchesThroughCorvrunAndCleansUp) {
  ScopedEnv slow("CORV_STANDIN_MS", "500");
  makeProject(10);
  cPreviewSession& session = open();
  session.activate();

  const auto files = commandFiles();
  ASSERT_EQ(files.size(), 3u);  // the reprojection runs the stitcher directly
  std::vector<std::size_t> lines;
  for (std::size_t k = 0; k < 3; ++k) lines.push_back(files[k].size());
  EXPECT_EQ(lines, (std::vector<std::size_t>{8, 8, 4}));
  const std::regex folderLine("#" + session.folder() + "qrvTemp0([1-4])/");
  const std::regex stitchLine("\"" + s().PTStitcherLocation + "\" -o \"" + session.folder() +
                              "qrv_preview_0000_00(\\d\\d)\" -c \"qrv_\\d{8}_\\d{6}_stitch_preview\\.txt\"");
  int image = 0;
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t line = 0; line < files[k].size(); line += 2) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(files[k][line], m, folderLine)) << files[k][line];
      EXPECT_EQ(std::stoi(m[1]), static_cast<int>(line / 2 + 1));
      ASSERT_TRUE(std::regex_match(files[k][line + 1], m, stitchLine)) << files[k][line + 1];
      EXPECT_EQ(std::stoi(m[1]), ++image);
    }
  EXPECT_EQ(image, 10);
  EXPECT_LE(highestRunning(path("running.txt")), 4);
  EXPECT_GE(highestRunning(path("running.txt")), 2) << "the layers of a batch run side by side";

  // Every layer painted once, in image order, left to right as their yaws.
  ASSERT_EQ(canvas().layers.size(), 10u);
  for (std::size_t k = 1; k < 10; ++k) EXPECT_GT(canvas().layers[k].x, canvas().layers[k - 1].x);
  ASSERT_EQ(session.previewHistory().size(), 2u);
  EXPECT_EQ(session.previewHistory()[0].projection, 2);
  EXPECT_TRUE(fs::exists(session.previewHistory()[0].filename));
  EXPECT_TRUE(fs::exists(session.previewFileName()));
  EXPECT_EQ(session.previewFileName(), session.folder() + "qrv_preview_00000000.tif");
  // While the viewer is open, its folder holds the composite and the view only.
  auto held = filesIn(session.folder());
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"qrv_preview_0000.tif", "qrv_preview_00000000.tif"}));
  EXPECT_EQ(session.folder().rfind(app_.privateTemporaryFolder(), 0), 0u) << "inside corvdesk's private folder";

  const std::string folder = session.folder();
  session.unload();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(filesIn(root / "tmp").empty());
}

TEST_F(PreviewTest, OnlyTheOwnEngineGetsMinusC) {
  makeProject(3);
  useStandIn("PTmender");
  open().activate();
  const auto files = commandFiles();
  ASSERT_FALSE(files.empty());
  for (const auto& line : files[0]) {
    if (line[0] != '#') {
      EXPECT_EQ(line.find(" -c"), std::string::npos) << line;
    }
  }
  ASSERT_EQ(stitcherRuns().size(), 4u);  // three layers, one reprojection
  EXPECT_EQ(stitcherRuns()[0].find("[-c]"), std::string::npos);
}

TEST_F(PreviewTest, MissingSourceImageClosesBeforeAnyStitch) {
  makeProject(3);
  fs::remove(mainProject->fileDataForIndex(2)->name);
  cPreviewSession& session = open();
  session.activate();
  EXPECT_EQ(messages("Cannot find 1 image(s) needed to generate preview"), 1u);
  EXPECT_EQ(session.exitCode, previewexit::Cancel);
  EXPECT_EQ(window().hides, 1);
  EXPECT_TRUE(stitcherRuns().empty());
}

// A stitcher that writes nothing: the stitch stops with its message, the
// viewer stays open without a composite, and the batch's files are gone at
// once; OK then changes nothing.
TEST_F(PreviewTest, StitcherWritingNothingStopsStageOneAndLeavesNoFiles) {
  makeProject(3);
  ScopedEnv none("CORV_STANDIN_NOTHING", "1");
  cPreviewSession& session = open();
  session.activate();
  EXPECT_EQ(messages("Cannot find output file 1/3 from stitcher: qrv_preview_0000_00010000.tif"), 1u);
  EXPECT_EQ(window().hides, 0);
  EXPECT_TRUE(session.previewHistory().empty());
  EXPECT_TRUE(filesIn(session.folder()).empty());
  const float yawBefore = session.PTObject()->fileDataForIndex(1)->yaw;
  session.closeViewer(previewexit::OK);
  EXPECT_EQ(session.exitCode, previewexit::Cancel);
  EXPECT_FLOAT_EQ(session.PTObject()->fileDataForIndex(1)->yaw, yawBefore);
  session.unload();
  EXPECT_TRUE(filesIn(root / "tmp").empty());
}

TEST_F(PreviewTest, UndoKeepsAViewWhoseReprojectionFailed) {
  makeProject(3);
  cPreviewSession& session = open();
  session.activate();
  ASSERT_EQ(session.previewHistory().size(), 2u);
  session.keyPressed('R');
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_FLOAT_EQ(session.yaw(), 1.0f);

  {
    ScopedEnv none("CORV_STANDIN_NOTHING", "1");
    session.keyPressed('R');  // fails: the history stays
    EXPECT_EQ(session.previewHistory().size(), 3u);
    session.undo();  // the restored view cannot be made: its entry stays
    EXPECT_EQ(messages("Cannot find output file from stitcher: "), 2u);
    ASSERT_EQ(session.previewHistory().size(), 2u);
    EXPECT_FLOAT_EQ(session.previewHistory().back().yaw, 0.0f);
  }
  session.keyPressed('R');
  session.keyPressed('R');
  ASSERT_EQ(session.previewHistory().size(), 4u);
  session.undo();
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_FLOAT_EQ(session.compositeRecord()->yaw, session.previewHistory().back().yaw);
  EXPECT_TRUE(fs::exists(session.previewFileName()));
  session.undo();
  session.undo();  // composite and one view always stay
  EXPECT_EQ(session.previewHistory().size(), 2u);
}

// Two viewers at once: separate folders; unloading one leaves the other whole.
TEST_F(PreviewTest, TwoViewersSideBySideKeepTheirOwnFiles) {
  makeProject(3);
  cPreviewSession& first = open();
  cPreviewSession& second = open();
  first.activate();
  second.activate();
  ASSERT_EQ(first.previewHistory().size(), 2u);
  ASSERT_EQ(second.previewHistory().size(), 2u);
  EXPECT_NE(first.folder(), second.folder());
  first.unload();
  EXPECT_TRUE(fs::exists(second.previewHistory()[0].filename));
  EXPECT_TRUE(fs::exists(second.previewFileName()));
  second.keyPressed('R');
  EXPECT_EQ(second.previewHistory().size(), 3u);
  second.unload();
  EXPECT_TRUE(filesIn(root / "tmp").empty());
}

// Re-Optimize: the orientation is folded into the copy, the optimizer runs on
// a script of its own while nothing else can start, the old composite and
// view go, and a new stage 1 starts from yaw 0.
TEST_F(PreviewTest, ReOptimizeFoldsTheOrientationAndRunsAlone) {
  makeProject(3);
  const std::string optimizerScript = path("tmp/PanoTools_Script.txt");
  cPreviewSession* viewer = nullptr;
  std::string panel;
  std::size_t historyDuringRun = 0, runsDuringRun = 0;
  std::string fovDuringRun;
  PreviewWorkflow workflow;
  std::string written;
  workflow.runOptimizer = [&](const std::string& script) {
    corv::test::writeFile(optimizerScript, script);
    written = script;
    panel = viewer->screen.panelSize;
    // Everything that would stitch, turn or resize waits for the optimizer.
    const std::string fov = viewer->screen.fovText[0];
    viewer->undo();
    viewer->fovButtonClicked(1);
    viewer->autosizeClicked();
    viewer->applyRedraw();
    viewer->keyPressed('R');
    viewer->redrawClicked();
    viewer->optimizePreview();
    historyDuringRun = viewer->previewHistory().size();
    runsDuringRun = stitcherRuns().size();
    fovDuringRun = viewer->screen.fovText[0] == fov ? "same" : viewer->screen.fovText[0];
    return optimizerScript;
  };
  cPreviewSession& session = open(workflow);
  viewer = &session;
  session.activate();
  const std::size_t runsBefore = stitcherRuns().size();
  const float yawBefore = session.PTObject()->fileDataForIndex(1)->yaw;
  session.keyPressed('R');
  ASSERT_FLOAT_EQ(session.yaw(), 1.0f);
  const std::string oldComposite = session.previewHistory()[0].filename;

  session.optimizePreview();
  EXPECT_EQ(panel.rfind("Opt: E ", 0), 0u) << panel;
  EXPECT_EQ(historyDuringRun, 0u);
  EXPECT_EQ(runsDuringRun, runsBefore + 1);
  EXPECT_EQ(fovDuringRun, "same");
  EXPECT_TRUE(session.projectHasBeenOptimized);
  ASSERT_EQ(session.previewHistory().size(), 2u);
  EXPECT_FLOAT_EQ(session.compositeRecord()->yaw, 0.0f);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(1)->yaw, yawBefore + 1.0f, 1e-3);
  // The reprojections used the viewer's own script; the optimizer's file is as it was written.
  EXPECT_EQ(corv::test::readFile(optimizerScript), written);
  auto held = filesIn(session.folder());
  EXPECT_EQ(held.size(), 2u) << "only the new composite and view";
  EXPECT_EQ(oldComposite, session.previewHistory()[0].filename);  // the freed name is taken again

  session.closeViewer(previewexit::OK);
  EXPECT_EQ(session.exitCode, previewexit::OK);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(1)->yaw, yawBefore + 1.0f, 1e-3);
  session.unload();
  fs::remove(optimizerScript);
  EXPECT_TRUE(filesIn(root / "tmp").empty());
}

// After Re-Optimize whose new stage 1 fails, OK does not turn the copy a
// second time: there is no composite, so nothing is taken.
TEST_F(PreviewTest, FailedStageOneAfterReOptimizeDoesNotTurnTwice) {
  makeProject(3);
  PreviewWorkflow workflow;
  workflow.runOptimizer = [this](const std::string& script) {
    corv::test::writeFile(path("opt.txt"), script);
    setenv("CORV_STANDIN_NOTHING", "1", 1);
    return path("opt.txt");
  };
  cPreviewSession& session = open(workflow);
  session.activate();
  const float yawBefore = session.PTObject()->fileDataForIndex(2)->yaw;
  session.keyPressed('R');
  session.optimizePreview();
  EXPECT_EQ(messages("Cannot find output file 1/3 from stitcher"), 1u);
  EXPECT_EQ(session.compositeRecord(), nullptr);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(2)->yaw, yawBefore + 1.0f, 1e-3);
  session.closeViewer(previewexit::OK);
  EXPECT_EQ(session.exitCode, previewexit::Cancel);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(2)->yaw, yawBefore + 1.0f, 1e-3);
  session.unload();
  EXPECT_TRUE(filesIn(root / "tmp").empty());
}

TEST_F(PreviewTest, OptimizerProjectionModeFollowsTheLineControlPoints) {
  struct Case {
    int horizontalLines;
    float fov;
    std::string start, end;
  };
  const Case cases[] = {
      {2, 120, "Opt: R ", ""},
      {2, 360, "Opt: E ", ""},
      {0, 120, "Opt: E ", ") "},
  };
  for (const Case& c : cases) {
    makeProject(2, c.fov / 2);
    for (auto& image : mainProject->colImageFiles) image->yaw = image->yaw * c.fov / 360.0f;
    for (int k = 0; k < c.horizontalLines; ++k) {
      auto line = std::make_shared<cControlPoint>();
      line->Image1 = mainProject->fileDataForIndex(1)->name;
      line->image2 = mainProject->fileDataForIndex(2)->name;
      line->x1 = 10 + k;
      line->y1 = 100;
      line->x2 = 300;
      line->y2 = 110;
      line->alignmentCode = 2;
      mainProject->colControlPoints.add(line);
    }
    std::string panel;
    PreviewWorkflow workflow;
    cPreviewSession* viewer = nullptr;
    workflow.runOptimizer = [&](const std::string&) {
      panel = viewer->screen.panelSize;
      return std::string();
    };
    cPreviewSession& session = open(workflow);
    viewer = &session;
    session.activate();
    session.optimizePreview();
    EXPECT_EQ(panel.rfind(c.start, 0), 0u) << panel;
    if (!c.end.empty()) {
      EXPECT_EQ(panel.substr(panel.size() - c.end.size()), c.end) << panel;
    }
  }
}

// While a stitch runs, closing only asks it to stop: the batch running ends,
// its layers are painted, no further batch starts, and the viewer closes with 1.
TEST_F(PreviewTest, CancelDuringStageOneEndsAfterTheRunningBatch) {
  makeProject(6);
  s().processorCount = 2;
  cPreviewSession& session = open();
  pump->onPump = [&] {
    if (commandFiles().size() == 2) session.closeViewer(previewexit::OK);
  };
  session.activate();
  pump->onPump = nullptr;
  EXPECT_TRUE(session.cancelRequested());
  EXPECT_EQ(commandFiles().size(), 2u);
  EXPECT_EQ(canvas().layers.size(), 4u);
  EXPECT_EQ(session.exitCode, previewexit::Cancel);
  EXPECT_EQ(window().hides, 1);
}

// The canvas follows the window, but a minimised window does not make it
// vanish and a huge one does not make it giant.
TEST_F(PreviewTest, CanvasSizeIsClampedAndBounded) {
  makeProject(3);
  cPreviewSession& tiny = open();
  window(0).containerWidth = 0;
  window(0).containerHeight = -20;
  tiny.activate();
  ASSERT_EQ(tiny.previewHistory().size(), 2u);
  EXPECT_GE(tiny.previewHistory()[0].width, kMinimumContainerSide / 2);
  EXPECT_GE(canvas(0).width(), 1);
  EXPECT_GE(canvas(0).height(), 1);

  cPreviewSession& huge = open();
  window(1).containerWidth = 100000;
  window(1).containerHeight = 90000;
  huge.activate();
  ASSERT_EQ(huge.previewHistory().size(), 2u);
  EXPECT_LE(huge.previewHistory()[0].width, kMaximumCanvasSide);
  EXPECT_LE(canvas(1).width(), kMaximumCanvasSide);
  EXPECT_LE(canvas(1).height(), kMaximumCanvasSide);
}

}  // namespace
}  // namespace corv::desk::test
