// The viewer's mouse, keys and buttons on a stitched preview (stand-in
// stitcher): exit codes, clicks and drags, control points picked, deleted and
// drawn, the field-of-view boxes and the automatic adjustments.
#include <cmath>

#include "desk/services/conversions.h"
#include "tests/desk_preview/preview_fixture.h"

namespace corv::desk::test {
namespace {

class InteractionTest : public PreviewTest {
 protected:
  // Three images, a control point between the first two, stitched and shown.
  cPreviewSession& stitched(int images = 3) {
    makeProject(images);
    auto point = std::make_shared<cControlPoint>();
    point->Image1 = mainProject->fileDataForIndex(1)->name;
    point->image2 = mainProject->fileDataForIndex(2)->name;
    point->x1 = 390;
    point->y1 = 150;
    point->x2 = 10;
    point->y2 = 150;
    point->optimizerDistance = 2;
    mainProject->colControlPoints.add(point);
    s().previewViewerShowCPs = 1;
    cPreviewSession& session = open();
    session.activate();
    EXPECT_EQ(session.previewHistory().size(), 2u);
    return session;
  }
  // Where the control point was drawn.
  std::pair<int, int> drawnPoint(cPreviewSession& session) {
    const auto points = session.hitIndex().inBox(-100000, -100000, 100000, 100000);
    EXPECT_FALSE(points.empty());
    if (points.empty()) return {0, 0};
    return {points[0]->projected_x, points[0]->projected_y};
  }
  void click(cPreviewSession& session, PreviewButton button, int x, int y, bool shift = false, bool ctrl = false,
             bool alt = false) {
    session.mousePressed(button, x, y);
    session.mouseReleased(button, shift, ctrl, alt, x, y);
  }
  void drag(cPreviewSession& session, PreviewButton button, int x1, int y1, int x2, int y2, bool shift = false) {
    session.mousePressed(button, x1, y1);
    session.mouseMoved(button, button == PreviewButton::Left, button == PreviewButton::Right, shift, x2, y2);
    session.mouseReleased(button, shift, false, false, x2, y2);
  }
};

TEST_F(InteractionTest, ExitCodes) {
  struct Case {
    const char* what;
    std::function<void(cPreviewSession&)> action;
    int code;
  };
  const Case cases[] = {
      {"OK", [](cPreviewSession& s) { s.closeViewer(previewexit::OK); }, 0},
      {"Cancel", [](cPreviewSession& s) { s.closeViewer(previewexit::Cancel); }, 1},
      {"Esc", [](cPreviewSession& s) { s.keyPressed(27); }, 1},
      {"P", [](cPreviewSession& s) { s.keyPressed('p'); }, 11},
      {"Adjust Exposures...", [](cPreviewSession& s) { s.closeViewer(previewexit::Photometric); }, 11},
  };
  for (const Case& c : cases) {
    cPreviewSession& session = stitched();
    const std::size_t k = sessions.size() - 1;
    c.action(session);
    EXPECT_EQ(session.exitCode, c.code) << c.what;
    EXPECT_EQ(window(k).hides, 1) << c.what;
  }
}

TEST_F(InteractionTest, AltClickOnAControlPointClosesWithTen) {
  cPreviewSession& session = stitched();
  const auto [x, y] = drawnPoint(session);
  click(session, PreviewButton::Left, x + 40, y + 40, false, false, true);  // empty canvas
  EXPECT_EQ(window().hides, 0);
  EXPECT_EQ(session.lastSelectedCP, nullptr);
  click(session, PreviewButton::Left, x + 2, y - 1, false, false, true);
  EXPECT_EQ(window().hides, 1);
  EXPECT_EQ(session.exitCode, previewexit::GoToControlPoint);
  ASSERT_NE(session.lastSelectedCP, nullptr);
  EXPECT_EQ(session.lastSelectedCP->x1, 390);
}

// A Ctrl-click 3 pixels off deletes the point from both projects at once;
// 5 pixels off deletes nothing. Cancel does not bring it back.
TEST_F(InteractionTest, CtrlClickDeletesFromBothProjects) {
  cPreviewSession& session = stitched();
  const auto [x, y] = drawnPoint(session);
  click(session, PreviewButton::Left, x + 5, y, false, true);
  EXPECT_EQ(mainProject->colControlPoints.count(), 1u);
  EXPECT_EQ(session.PTObject()->colControlPoints.count(), 1u);
  click(session, PreviewButton::Left, x + 3, y, false, true);
  EXPECT_EQ(mainProject->colControlPoints.count(), 0u);
  EXPECT_EQ(session.PTObject()->colControlPoints.count(), 0u);
  EXPECT_EQ(session.previewHistory().size(), 2u) << "a deletion shows the view again, it makes no new one";
  session.closeViewer(previewexit::Cancel);
  EXPECT_EQ(mainProject->colControlPoints.count(), 0u);
}

TEST_F(InteractionTest, ClickRecentresAndTwoPixelsMakeADrag) {
  cPreviewSession& session = stitched();
  const int cx = canvas().width() / 2, cy = canvas().height() / 2;
  // One pixel of movement is a click: the view is recentred there.
  session.mousePressed(PreviewButton::Left, cx + 100, cy);
  session.mouseMoved(PreviewButton::Left, true, false, false, cx + 101, cy);
  session.mouseReleased(PreviewButton::Left, false, false, false, cx + 101, cy);
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_GT(std::fabs(session.yaw()), 5.0f);
  EXPECT_EQ(session.PTObject()->colControlPoints.count(), 1u);
  // Two pixels: a vertical line control point (the equirectangular view keeps verticals straight).
  drag(session, PreviewButton::Left, cx, cy - 30, cx + 2, cy + 30);
  EXPECT_EQ(session.previewHistory().size(), 3u);
  ASSERT_EQ(session.PTObject()->colControlPoints.count(), 2u);
  EXPECT_EQ(session.PTObject()->colControlPoints.item(2)->alignmentCode, 1);
  EXPECT_EQ(mainProject->colControlPoints.count(), 1u) << "new points reach the project only with the copy";
  // With Shift a horizontal line, which this view does not draw straight.
  drag(session, PreviewButton::Left, cx - 30, cy, cx + 30, cy, true);
  EXPECT_EQ(messages("Cannot add horizontal line...\r\n\r\nhorizontal features are not rendered as straight lines"),
            1u);
  EXPECT_EQ(session.PTObject()->colControlPoints.count(), 2u);
}

TEST_F(InteractionTest, HorizontalLineInAFisheyeViewIsRefused) {
  cPreviewSession& session = stitched();
  session.projectionSelected(3);
  session.screen.fovText = {"180", "120"};
  session.applyRedraw();
  ASSERT_EQ(session.projection(), 3);
  const int cx = canvas().width() / 2, cy = canvas().height() / 2;
  drag(session, PreviewButton::Left, cx - 20, cy + 5, cx + 20, cy + 5, true);
  EXPECT_EQ(messages("Cannot add horizontal line..."), 1u);
  EXPECT_EQ(session.PTObject()->colControlPoints.count(), 1u);
}

TEST_F(InteractionTest, RightDragRollsAndRecentres) {
  cPreviewSession& session = stitched();
  const int cx = session.centreX(), cy = session.centreY();
  session.mousePressed(PreviewButton::Right, cx, cy);
  session.mouseMoved(PreviewButton::Right, false, true, false, cx, cy + 40);
  EXPECT_NEAR(session.gridRoll(), 0.0f, 1e-4);
  session.mouseMoved(PreviewButton::Right, false, true, false, cx + 80, cy);
  EXPECT_NEAR(session.gridRoll(), 90.0f, 1e-4);
  session.mouseMoved(PreviewButton::Right, false, true, false, cx + 40, cy - 40);
  EXPECT_NEAR(session.gridRoll(), 45.0f, 1e-4);
  session.mouseReleased(PreviewButton::Right, false, false, false, cx + 40, cy - 40);
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_NEAR(std::fabs(session.roll()), 45.0f, 0.5f);
  EXPECT_EQ(session.gridRoll(), 0.0f) << "every new view starts without a marked roll";
}

// The boxes hold a turn still to be made: Re-Draw makes it once and the
// boxes read 0 again, so a second Re-Draw only draws.
TEST_F(InteractionTest, ReDrawTurnsByTheBoxesOnce) {
  cPreviewSession& session = stitched();
  session.screen.yprText = {"10", "0", "0"};
  session.redrawClicked();
  EXPECT_NEAR(session.yaw(), 10.0f, 1e-3);
  EXPECT_EQ(session.screen.yprText, (std::array<std::string, 3>{"0", "0", "0"}));
  session.redrawClicked();
  EXPECT_NEAR(session.yaw(), 10.0f, 1e-3);
  EXPECT_EQ(session.previewHistory().size(), 4u);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(InteractionTest, FieldOfViewButtonsAndBoxes) {
  cPreviewSession& session = stitched();
  session.screen.fovText = {"100", "0.5"};
  keys->keys.shift = true;
  session.fovButtonClicked(1);
  EXPECT_EQ(session.screen.fovText[0], "105");
  keys->keys = {false, true, false};
  session.fovButtonClicked(1);
  EXPECT_EQ(session.screen.fovText[0], "105.1");
  keys->keys = {};
  session.fovButtonClicked(2);
  EXPECT_EQ(session.screen.fovText[1], "1");
  EXPECT_EQ(session.previewHistory().size(), 2u) << "the buttons only change the boxes";
  // A box that holds no field of view is refused: the view is not turned
  // and the box shows the view's value again; then the other box.
  const std::string shownFov = vbTextSingle(session.previewHistory().back().fov);
  const std::string shownVfov = vbTextSingle(session.previewHistory().back().vfov);
  session.screen.fovText = {"0", "abc"};
  session.keyPressed('r');
  EXPECT_EQ(session.previewHistory().size(), 2u);
  EXPECT_EQ(session.screen.fovText, (std::array<std::string, 2>{shownFov, "abc"}));
  session.keyPressed('r');
  EXPECT_EQ(session.previewHistory().size(), 2u);
  EXPECT_EQ(session.screen.fovText, (std::array<std::string, 2>{shownFov, shownVfov}));
  EXPECT_EQ(dialogs->texts("messageBox"),
            (std::vector<std::string>{
                "The horizontal field of view must be a number above 0 degrees, not \"0\".",
                "The vertical field of view must be a number above 0 degrees, not \"abc\"."}));
  session.keyPressed('r');
  ASSERT_EQ(session.previewHistory().size(), 3u);
  // H adds a degree to the horizontal box and reprojects; with Shift it takes one.
  const float before = session.fov();
  session.keyPressed('h');
  EXPECT_FLOAT_EQ(session.fov(), before + 1);
  keys->keys.shift = true;
  session.keyPressed('H');
  EXPECT_FLOAT_EQ(session.fov(), before);
}

TEST_F(InteractionTest, StatusPanels) {
  cPreviewSession& session = stitched();
  session.screen.showControlPoints = false;
  session.updateStatusPanels(10, 20);
  EXPECT_EQ(session.screen.panelSize, "Size: " + std::to_string(canvas().width()) + "x" +
                                          std::to_string(canvas().height()));
  EXPECT_EQ(session.screen.panelXY, "X,Y: 10,20");
  EXPECT_EQ(session.screen.panelYPR.rfind("Yaw,Pitch: ", 0), 0u);
  session.screen.showControlPoints = true;
  const auto [x, y] = drawnPoint(session);
  session.updateStatusPanels(x + 1, y);
  EXPECT_EQ(session.screen.panelSize, "Images: 1,2  Dist: 2.0");
}

TEST_F(InteractionTest, ImageNumbersAndOutlines) {
  s().previewViewerShowImageBorders = 1;
  cPreviewSession& session = stitched(13);
  std::map<std::string, DlText> numbers;
  std::vector<DlCircle> fills;
  for (const DlText& text : session.screen.overlays.all<DlText>()) numbers[text.text] = text;
  for (const DlCircle& circle : session.screen.overlays.all<DlCircle>())
    if (circle.fill) fills.push_back(circle);
  ASSERT_EQ(numbers.size(), 13u);
  EXPECT_EQ(numbers["7"].pointSize, 10);
  EXPECT_EQ(numbers["12"].pointSize, 8);
  EXPECT_TRUE(numbers["12"].bold);
  ASSERT_EQ(fills.size(), 13u);
  EXPECT_EQ(fills[11].fill, (RgbColor{255, 50, 50}));
  EXPECT_EQ(fills[12].fill, (RgbColor{10, 180, 10}));
  EXPECT_EQ(fills[0].radius, 13);
  EXPECT_EQ(canvas().burns, 1) << "stage 1 draws the outlines into the composite";
}

TEST_F(InteractionTest, AutomaticAdjustments) {
  cPreviewSession& session = stitched();
  // The images span -120..120 degrees of yaw: already centred.
  session.correctYaw();
  EXPECT_EQ(session.previewHistory().size(), 2u);
  session.keyPressed('R');
  session.keyPressed('R');
  session.correctYaw();
  EXPECT_EQ(session.previewHistory().size(), 5u);
  EXPECT_NEAR(session.yaw(), 0.0f, 0.01f);
  // Correct Pitch asks first when the project has vertical lines; No stops.
  for (int k = 0; k < 2; ++k) {
    auto line = std::make_shared<cControlPoint>();
    line->Image1 = line->image2 = session.PTObject()->fileDataForIndex(1)->name;
    line->x1 = line->x2 = 100 + k;
    line->y1 = 10;
    line->y2 = 290;
    line->alignmentCode = 1;
    session.PTObject()->colControlPoints.add(line);
  }
  dialogs->answers.push_back(vb::No);
  session.correctPitch();
  EXPECT_EQ(messages("This project has vertical line control points."), 1u);
  EXPECT_EQ(session.previewHistory().size(), 5u);
}

TEST_F(InteractionTest, AutosizeWithoutACompositeDoesNothing) {
  makeProject(3);
  cPreviewSession& session = open();
  EXPECT_FALSE(session.autosizeFOV(-1));
  session.autosizeClicked();
  EXPECT_TRUE(stitcherRuns().empty());
  EXPECT_EQ(session.screen.fovText[0], "--");
}

TEST_F(InteractionTest, ClosingWhileBusyOnlyAsksToStop) {
  cPreviewSession& session = stitched();
  bool closedInside = false;
  pump->onPump = [&] {
    if (!session.currentlyProcessing()) return;
    session.closeViewer(previewexit::OK);
    closedInside = window().hides > 0;
  };
  session.keyPressed('R');
  pump->onPump = nullptr;
  EXPECT_FALSE(closedInside);
  EXPECT_TRUE(session.cancelRequested());
  EXPECT_EQ(session.previewHistory().size(), 3u);
  session.closeViewer(previewexit::OK);
  EXPECT_EQ(window().hides, 1);
  EXPECT_EQ(session.exitCode, previewexit::OK);
}

TEST_F(InteractionTest, OkTurnsTheCopyOnce) {
  cPreviewSession& session = stitched();
  const float yaw1 = session.PTObject()->fileDataForIndex(1)->yaw;
  session.keyPressed('R');
  session.keyPressed('R');
  session.closeViewer(previewexit::OK);
  session.closeViewer(previewexit::OK);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(1)->yaw, yaw1 + 2, 1e-3);
  EXPECT_EQ(s().previewViewerShowCPs, 1);
}

class ViewTest : public InteractionTest {};

// Shift held at opening: the first view keeps the project's field of view;
// otherwise it is sized to the images.
TEST_F(ViewTest, FirstViewSizedOrKeptAsAsked) {
  makeProject(3);
  mainProject->full_FOV = 200;
  cPreviewSession& sized = open();
  sized.activate();
  ASSERT_EQ(sized.previewHistory().size(), 2u);
  EXPECT_NEAR(sized.fov(), 300.0f, 0.5f) << "three 60-degree images 120 degrees apart";
  cPreviewSession& kept = open();
  kept.autoSizeParamsUponInitialDisplay = false;
  kept.activate();
  ASSERT_EQ(kept.previewHistory().size(), 2u);
  EXPECT_FLOAT_EQ(kept.fov(), 200.0f);
  EXPECT_EQ(kept.screen.fovText[0], "200");
}

// A view taller than the container is shrunk to fit its height.
TEST_F(ViewTest, TallViewShrinksToTheContainer) {
  cPreviewSession& session = stitched();
  window().containerHeight = 100;
  session.projectionSelected(0);
  session.screen.fovText = {"90", "120"};
  session.applyRedraw();
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_EQ(session.panoHeight(), 100);
  EXPECT_LT(session.panoWidth(), 100);
  EXPECT_EQ(canvas().height(), 100);
}

// The user-defined projection: its file goes to the stitcher with "-p", in
// the viewer's folder, and is gone after the run.
TEST_F(ViewTest, UserDefinedProjectionFileGoesWithMinusP) {
  cPreviewSession& session = stitched();
  session.projectionSelected(25);
  session.applyRedraw();
  const std::string last = stitcherRuns().back();
  const std::string file = session.folder() + "qrv_projection01.txt";
  EXPECT_NE(last.find("[-p] [" + file + "]"), std::string::npos) << last;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(path("tmp/qrv_projection01.txt")));
}

// Switching the photometric adjustments off and on stitches twice, keeps the
// field of view and the orientation the user made.
TEST_F(ViewTest, PhotometricSwitchRestitchesAndKeepsTheView) {
  cPreviewSession& session = stitched();
  session.screen.fovText = {"300", "60"};
  session.keyPressed('R');
  const std::string fov = session.screen.fovText[0];
  const float yaw1 = session.PTObject()->fileDataForIndex(1)->yaw;
  const std::size_t runs = stitcherRuns().size();
  session.screen.photometric = false;
  session.togglePhotometricAdjustments();
  session.screen.photometric = true;
  session.togglePhotometricAdjustments();
  EXPECT_EQ(stitcherRuns().size(), runs + 8) << "two stages of three layers and a view each";
  EXPECT_EQ(session.screen.fovText[0], fov);
  EXPECT_FLOAT_EQ(session.fov(), 300.0f);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(1)->yaw, yaw1 + 1, 1e-3);
  EXPECT_FLOAT_EQ(session.yaw(), 0.0f);
  EXPECT_EQ(session.previewHistory().size(), 2u);
  EXPECT_EQ(filesIn(session.folder()).size(), 2u);
}

// "Autosize FOV" of a half turn in Squeezed Rectilinear, the view rendered by
// corvweave: the fields of view are what the projection shows of the
// photographs, and the picture has a sensible size that the composite fills
// along the horizon and, at the sides, from top to bottom. The fields came
// from corners the projection cannot show: 159.9 x 179 degrees, and a picture
// 14 pixels wide.
TEST_F(ViewTest, AutosizeOfAHalfTurnInSqueezedRectilinearGivesAUsablePicture) {
  makeProject(7, 50);
  for (int k = 1; k <= 7; ++k) mainProject->fileDataForIndex(k)->yaw = -65.0f + 130.0f * (k - 1) / 6;
  PreviewWorkflow workflow;
  workflow.runOptimizer = [](const std::string&) { return std::string(); };  // no results: positions stay
  cPreviewSession& session = open(workflow);
  window().containerWidth = 800;
  window().containerHeight = 500;
  session.activate();
  ASSERT_EQ(session.previewHistory().size(), 2u);
  s().PTStitcherLocation = corv::test::programPath("corvweave").string();

  session.projectionSelected(14);
  session.applyRedraw();  // shown in Squeezed Rectilinear
  ASSERT_EQ(session.previewHistory().size(), 3u);
  session.autosizeClicked();
  ASSERT_EQ(session.previewHistory().size(), 4u) << (dialogs->texts("messageBox").empty() ? "" : dialogs->texts("messageBox")[0]);
  EXPECT_EQ(session.projection(), 14);
  EXPECT_NEAR(session.fov(), 159.9, 0.1) << "as wide as Squeezed Rectilinear shows";
  const std::string vfovText = session.screen.fovText[1];
  const float vfov = std::stof(vfovText);
  EXPECT_GT(vfov, 60);
  EXPECT_LT(vfov, 130);
  const int W = session.panoWidth(), H = session.panoHeight();
  EXPECT_GE(W, 500);
  EXPECT_GE(H, 200);
  EXPECT_LE(H, 500);

  corv::test::Raster8 view;
  ASSERT_FALSE(canvas().pictures.empty());
  ASSERT_TRUE(corv::test::readTiff(canvas().pictures.back().file, view, {3, 4}));
  const auto covered = [&](int x, int y) {
    x -= view.x0;
    y -= view.y0;
    if (x < 0 || y < 0 || x >= view.width || y >= view.height) return false;
    const std::uint8_t* p = view.at(x, y);
    return view.channels == 4 ? p[3] > 0 : (p[0] | p[1] | p[2]) != 0;
  };
  int horizon = 0;
  for (int x = 0; x < W; ++x) horizon += covered(x, H / 2) ? 1 : 0;
  EXPECT_GE(horizon, W * 97 / 100);
  // At the sides from top to bottom (near the corners, which the squeeze
  // rounds off); above and below the middle nothing.
  const int mx = W / 50 + 1, my = H / 10;
  for (int x : {mx, W - 1 - mx}) {
    int first = H, last = -1;
    for (int y = 0; y < H; ++y)
      if (covered(x, y)) first = std::min(first, y), last = std::max(last, y);
    EXPECT_LE(first, my) << "column " << x;
    EXPECT_GE(last, H - 1 - my) << "column " << x;
  }
  EXPECT_FALSE(covered(W / 2, my));
  EXPECT_FALSE(covered(W / 2, H - 1 - my));

  // "Re-Optimize" with Squeezed Rectilinear chosen sizes the new view alike.
  useStandIn("corvweave");
  session.optimizePreview();
  EXPECT_EQ(session.projection(), 14);
  EXPECT_NEAR(session.fov(), 159.9, 0.1);
  EXPECT_EQ(session.screen.fovText[1], vfovText);
  EXPECT_EQ(session.panoWidth(), W);
  EXPECT_EQ(session.panoHeight(), H);
}

}  // namespace
}  // namespace corv::desk::test
