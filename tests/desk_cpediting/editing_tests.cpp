/*
 * Drives the control point editor with viewer clicks, drags, keys and menu commands, and checks
 * both the project's points, masks and triangles and what the recording view was told to show. A
 * few tests call the pure helpers for row spacing, marker colour and mask snapping directly.
 * Images have to be added before refreshControlPointsTab(), which brings the displayed pair up to
 * date for the gestures that follow. Questions take their replies from the scripted answers in
 * order, and view.onPopup issues a menu command at the moment a menu would open.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desk/project/cPoint.h"
#include "desk/services/markercolor.h"
#include "tests/desk_cpediting/editing_fixture.h"

namespace corv::desk::test {
namespace {

// Opened in binary mode so that CRLF line ends arrive unchanged; the mask file checks compare them
// byte for byte.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Searches every dialog call since the start of the test, not just the latest, so a text that an
// earlier step already produced would match as well.
bool said(const ScriptedDialogs& d, const std::string& text) {
  for (const auto& c : d.calls)
    if (c.text.find(text) != std::string::npos) return true;
  return false;
}

// ---- Rows of points from two lines ----------------------------------------------------------

TEST(RowsFromLines, CountsStepsAndSpacingsThatCannotWalk) {
  // The count is the shorter length divided by the spacing, but at least 2 for the two ends. 1000
  // and 600 every 100 give 600 / 100 = 6 in either order; 50 every 100 would give 0 and is raised
  // to 2. A spacing of zero or less also gives 2, which keeps it out of the division.
  struct {
    std::int32_t l1, l2, f, points;
  } cases[] = {{1000, 600, 100, 6}, {600, 1000, 100, 6}, {1000, 1000, 100, 10}, {50, 1000, 100, 2},
               {1000, 600, 0, 2},   {1000, 600, -5, 2},  {1000, 600, 1, 600}};
  for (const auto& c : cases)
    EXPECT_EQ(rowPointCount(c.l1, c.l2, c.f), c.points) << c.l1 << "," << c.l2 << " every " << c.f;
  // A vertical line takes the slope 99999: the step is almost (0, f).
  const LineWalk down = lineWalk({{100, 200}, {100, 800}}, 1.0f, 100);
  EXPECT_EQ(down.length, 600);
  // With that slope a step of 100 moves x by about 100 / 99999 = 0.001, too little to shift a
  // point by a pixel.
  EXPECT_LT(down.dx, 0.01);
  EXPECT_NEAR(down.dy, 100, 1e-6);
  // At half size the image pixels double; leftwards and upwards negate the step.
  const LineWalk back = lineWalk({{400, 300}, {100, 0}}, 0.5f, 100);
  // The viewer line is 300 by 300, so 424.26 long; divided by the size 0.5 that is 848.53 image
  // pixels, rounded to 849. The step itself is not doubled: 70.7107 each way is still 100 image
  // pixels along the diagonal.
  EXPECT_EQ(back.length, 849);  // 424.26 viewer pixels
  EXPECT_NEAR(back.dx, -70.7107, 1e-3);
  EXPECT_NEAR(back.dy, -70.7107, 1e-3);
}

TEST_F(EditingTest, TwoDrawnLinesPlaceARowEndingAtTheEndsOfBothLines) {
  addImages(2, {2000, 1500});
  editor.refreshControlPointsTab();
  drag(1, {100, 100}, {1100, 100}, MouseButton::Left);
  ASSERT_TRUE(editor.rubberLines[0]);
  EXPECT_EQ(pointCount(), 0u);  // one line waits for the other
  EXPECT_FALSE(view.drag[0].empty());
  drag(2, {100, 200}, {100, 800}, MouseButton::Left);
  ASSERT_EQ(pointCount(), 6u);
  // The left line is 1000 long and the right one 600, so the shorter one limits the row to 600 /
  // 100 = 6 points. The first five advance by 100 on both lines. The sixth is put on the line
  // ends, hence the jumps from 500 to 1100 and from 600 to 800.
  const std::int32_t x1[6] = {100, 200, 300, 400, 500, 1100};
  const std::int32_t y2[6] = {200, 300, 400, 500, 600, 800};
  for (std::size_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(point(i)->x1, x1[i - 1]) << i;
    EXPECT_EQ(point(i)->y1, 100) << i;
    EXPECT_EQ(point(i)->x2, 100) << i;
    EXPECT_EQ(point(i)->y2, y2[i - 1]) << i;
  }
  EXPECT_NE(point(1)->color, point(2)->color);  // the palette in turn
  EXPECT_FALSE(editor.rubberLines[0] || editor.rubberLines[1]);
  EXPECT_EQ(view.rows.size(), 6u);
  EXPECT_EQ(project->projectStatus, 10);

  // Without a positive spacing the row is its two end points, at once.
  for (std::int16_t f : {0, -20}) {
    // Starts each round from an empty project, since the count below would otherwise include the
    // earlier points.
    project->colControlPoints = CPCollection();
    settings().controlPointFrequency = f;
    drag(1, {100, 100}, {1100, 100}, MouseButton::Left);
    drag(2, {100, 200}, {100, 800}, MouseButton::Left);
    ASSERT_EQ(pointCount(), 2u) << f;
    EXPECT_EQ(point(2)->x1, 1100);
    EXPECT_EQ(point(2)->y2, 800);
  }
}

// ---- A point from two clicks --------------------------------------------------------------------

TEST_F(EditingTest, TwoClicksPlaceAPointAndOneImageInBothViewersIsRefused) {
  addImages(2);
  editor.refreshControlPointsTab();
  // Only stores the left half; a point needs a click in each viewer.
  click(1, 120, 80);
  EXPECT_EQ(pointCount(), 0u);
  EXPECT_FALSE(view.clicks[0].empty());  // the pending half's marker
  click(2, 300, 210);
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1)->Image1, name(1));
  EXPECT_EQ(point(1)->x1, 120);
  EXPECT_EQ(point(1)->y2, 210);
  // (-1, -1) means that no half is pending. If the old click stayed, the next click in the right
  // viewer would complete another point with it.
  EXPECT_EQ(editor.leftClick, (PointI{-1, -1}));
  // The colour contrasts with the clicked pixel (80, 80, 77 in the sized picture).
  EXPECT_EQ(point(1)->color, contrastingMarkerColor(colorValue({120, 80, 77})));

  // The same image in both viewers.
  editor.rightImageIndex = 1;
  // The index was set directly, so the editor has to be refreshed before the clicks to show the
  // new pair.
  editor.refreshControlPointsTab();
  click(1, 10, 10);
  click(2, 20, 20);
  EXPECT_EQ(pointCount(), 1u);
  EXPECT_TRUE(said(*dialogs, "A control point with horizontal and vertical alignment cannot be added to the same image."));
  // A line point in one image is asked for.
  view.alignmentOption = 1;
  // One answer for each question: No discards the first pair of clicks and Yes lets the second
  // pair become a point.
  dialogs->answers = {vb::No, vb::Yes};
  click(1, 10, 10);
  click(2, 20, 20);
  EXPECT_EQ(pointCount(), 1u);
  click(1, 10, 10);
  click(2, 20, 20);
  ASSERT_EQ(pointCount(), 2u);
  EXPECT_EQ(point(2)->alignmentCode, 1);
}

// The first two expected colours are the same number written in two ways, as 128 * 255 + 128 and
// 128 * 256 are both 32768. A pixel value of -1 is therefore accepted and gets the same marker
// colour as black.
TEST(ClickColour, ContrastingComponentsOfTheClickedPixel) {
  struct {
    std::int32_t pixel, colour;
  } cases[] = {{-1, 128 * 256 + 128 * 65536}, {0, 128 * 65536 + 128 * 255 + 128}, {200, 128 * 65536 + 129 * 255 + 72}};
  for (const auto& c : cases) EXPECT_EQ(contrastingMarkerColor(c.pixel), c.colour) << c.pixel;
}

TEST_F(EditingTest, TheShiftSuggestionMovesTheRightHalfOnlyWhenAccepted) {
  addImages(2, {400, 300});
  loader->pictures[name(1)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 0, 0);
  // What lies at (200, 150) in the left picture lies at (200 + 3, 150 - 2) = (203, 148) in this
  // one, which is the position the editor has to suggest.
  loader->pictures[name(2)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 3, -2);
  settings().repositionControlPoints = 1;
  editor.refreshControlPointsTab();
  dialogs->answers = {vb::Yes, vb::No, vb::Cancel};
  // The same two clicks are answered differently each time: Yes takes the suggested position, No
  // keeps the clicked one, and Cancel drops the point. Three rounds therefore leave two points.
  for (int round = 0; round < 3; ++round) {
    click(1, 200, 150);
    click(2, 200, 150);
  }
  ASSERT_EQ(pointCount(), 2u);  // Cancel adds nothing
  EXPECT_EQ(point(1)->x2, 203);
  EXPECT_EQ(point(1)->y2, 148);
  EXPECT_TRUE(point(1)->hasBeenMicroPositioned());
  EXPECT_EQ(point(2)->x2, 200);
  EXPECT_FALSE(point(2)->hasBeenMicroPositioned());
  EXPECT_EQ(dialogs->count("tinyNote"), 3u);
  EXPECT_TRUE(said(*dialogs, "    Suggested Position: [203,148]"));
  EXPECT_TRUE(view.drag[1].empty());  // the rectangle went with the question
}

TEST_F(EditingTest, TheFirstClickGlidesThePointerByTheOffsetOfThePairsOnePoint) {
  addImages(2, {2000, 1500});
  addCP(name(1), name(2), 100, 100, 130, 90);
  editor.refreshControlPointsTab();
  click(1, 200, 200);
  ASSERT_FALSE(view.glides.empty());
  // The existing point is offset by (130 - 100, 90 - 100) = (30, -10), so a click at (200, 200)
  // sends the pointer to (230, 190).
  EXPECT_EQ(view.glides.back(), (PointI{230, 190}));
  // Not for line points.
  view.glides.clear();
  // Drops the half left by the first click. Otherwise the click below would not be the first of a
  // new point, and the missing glide would prove nothing about line points.
  editor.clearCoordinates();
  view.alignmentOption = 1;
  click(1, 200, 200);
  EXPECT_TRUE(view.glides.empty());
}

// ---- Right clicks, menus, boxes -------------------------------------------------------------------

TEST_F(EditingTest, ARightClickFindsAPointWithinRadiusMinusOneAndNotAtTheRadius) {
  addImages(2);
  settings().radius = 5;
  auto cp = addCP(name(1), name(2), 300, 200, 500, 400);
  editor.refreshControlPointsTab();
  // 4 pixels off in both directions still hits, although the straight distance is 5.66: each axis
  // is tested on its own against the radius of 5. At (305, 200) a single axis is 5 off, and the
  // viewer's own menu opens instead.
  click(1, 304, 196, MouseButton::Right);
  ASSERT_EQ(view.pointMenus.size(), 1u);
  EXPECT_EQ(editor.popupControlPoint, cp);
  EXPECT_EQ(view.pointMenus[0].checkedAlignment, 0);
  EXPECT_EQ(view.pointMenus[0].newLineCaption, "Align with new straight line (t3)");
  click(1, 305, 200, MouseButton::Right);
  EXPECT_EQ(view.pointMenus.size(), 1u);
  ASSERT_EQ(view.viewerMenus.size(), 1u);
  EXPECT_EQ(view.viewerMenus[0].tag, "1|305|200");
  EXPECT_FALSE(view.viewerMenus[0].maskRegionEntriesEnabled);
  // In the other viewer the point's other half is tested.
  click(2, 496, 404, MouseButton::Right);
  EXPECT_EQ(view.pointMenus.size(), 2u);
  // A press and release 6 pixels apart is a drag, not a click.
  editor.viewerMouseDown(1, MouseButton::Right, 300, 200);
  editor.viewerMouseUp(1, MouseButton::Right, 306, 200);
  EXPECT_EQ(view.pointMenus.size(), 2u);

  // The menu's commands act on the point found.
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::Alignment, 2); };
  // onPopup runs during this click, so the command has been carried out by the time click()
  // returns. It stays set until replaced, and each later right click on the point would repeat it.
  click(1, 300, 200, MouseButton::Right);
  EXPECT_EQ(cp->alignmentCode, 2);
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::NewLine); };
  click(1, 300, 200, MouseButton::Right);
  EXPECT_EQ(cp->alignmentCode, 3);
  EXPECT_EQ(view.pointMenus.back().alignmentCaptions.size(), 3u);
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::UseWhenOptimizing, 0); };
  click(1, 300, 200, MouseButton::Right);
  EXPECT_FALSE(cp->useWhenOptimizing);
  // The displayed row has to follow the change in the point without a further refresh by the
  // caller.
  EXPECT_EQ(view.rows[0].cells[7], "No");
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::Delete); };
  click(1, 300, 200, MouseButton::Right);
  EXPECT_EQ(pointCount(), 0u);
  EXPECT_TRUE(view.rows.empty());
}

TEST_F(EditingTest, ABoxRemovesThePointsOnItsBorderToo) {
  addImages(2, {2000, 1500});
  addCP(name(1), name(2), 100, 100, 900, 900);  // a corner of the box
  addCP(name(1), name(2), 200, 130, 900, 910);  // on the right edge
  addCP(name(1), name(2), 201, 130, 900, 920);  // just outside
  addCP(name(1), name(2), 150, 120, 100, 110);  // inside
  editor.refreshControlPointsTab();
  // The box spans x 100 to 200 and y 100 to 150 with both ends included, so a point at x 200 goes
  // and one at x 201 stays.
  drag(1, {100, 100}, {200, 150}, MouseButton::Right);
  EXPECT_TRUE(view.drag[0].empty());  // the box is gone after its action
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1)->x1, 201);
  // At half size the box is scaled back to image pixels; in the right
  // viewer the right halves count.
  editor.setViewerMagnification(0.5f);
  editor.refreshControlPointsTab();
  // Drawn from the lower right to the upper left, so the corners have to be put in order first.
  // The remaining point's right half at (900, 920) is exactly a corner of the scaled box, as 2 *
  // 450 = 900 and 2 * 460 = 920, and still counts.
  drag(2, {450, 460}, {400, 450}, MouseButton::Right);  // image 800..900 x 900..920
  EXPECT_EQ(pointCount(), 0u);
}

TEST_F(EditingTest, ShiftBoxesInBothViewersGoToTheFinder) {
  addImages(2, {2000, 1500});
  editor.refreshControlPointsTab();
  std::vector<std::string> runs;
  // Records the two boxes in place of a real search. The first argument is the box of the left
  // viewer, the second that of the right one.
  editor.controlPointFinder = [&runs](const cRect* a, const cRect* b) {
    runs.push_back(a->toString() + " " + b->toString());
  };
  keys->keys.shift = true;
  drag(1, {10, 20}, {110, 70}, MouseButton::Right);
  EXPECT_TRUE(runs.empty());  // waits for the second box
  EXPECT_TRUE(editor.isSelectionBoxVisible(1));
  drag(2, {300, 300}, {200, 250}, MouseButton::Right);
  ASSERT_EQ(runs.size(), 1u);
  // Each box reads left:top:width:height. The second was drawn backwards from (300, 300) to (200,
  // 250) and comes out with its upper left corner first and positive sizes.
  EXPECT_EQ(runs[0], "10:20:100:50 200:250:100:50");
  EXPECT_FALSE(editor.isSelectionBoxVisible(1));
}

// ---- Moving a point ------------------------------------------------------------------------------

TEST_F(EditingTest, AMovedPointComesBackWithItsSettingsAndSurvivesAPairChange) {
  addImages(3);
  auto cp = addCP(name(1), name(2), 300, 200, 320, 210, 1);
  cp->color = 0x123456;
  cp->useWhenOptimizing = false;
  editor.refreshControlPointsTab();
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::Move); };
  click(1, 300, 200, MouseButton::Right);
  // Move takes the point out of the project at once and keeps it in controlPointBeingMoved until
  // it is placed again or put back.
  EXPECT_EQ(pointCount(), 0u);
  ASSERT_TRUE(editor.controlPointBeingMoved);
  EXPECT_EQ(editor.rightClick, (PointI{320, 210}));  // the other half waits
  // Otherwise another right click on a point would issue Move again.
  view.onPopup = nullptr;
  // The clicked half is replaced and joins the half that was waiting. Colour, alignment code and
  // the optimizing flag come from the point being moved, not from the defaults of a new one.
  click(1, 350, 220);
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1)->x1, 350);
  EXPECT_EQ(point(1)->y1, 220);
  EXPECT_EQ(point(1)->x2, 320);
  EXPECT_EQ(point(1)->y2, 210);
  EXPECT_EQ(point(1)->color, 0x123456);
  EXPECT_EQ(point(1)->alignmentCode, 1);
  EXPECT_FALSE(point(1)->useWhenOptimizing);
  EXPECT_FALSE(editor.controlPointBeingMoved);

  // Move, then another pair: the point goes back as it was.
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::Move); };
  // Started from the right viewer this time, so the left half is the one that waits.
  click(2, 320, 210, MouseButton::Right);
  EXPECT_EQ(pointCount(), 0u);
  EXPECT_EQ(editor.leftClick, (PointI{350, 220}));
  // N goes on to the pair of images 2 and 3. The half-moved point cannot be finished there, so it
  // has to be put back before the pair changes, or it would be lost.
  editor.keyDown('N', {}, false);
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1)->x1, 350);
  EXPECT_EQ(point(1)->x2, 320);
  EXPECT_EQ(point(1)->color, 0x123456);
  EXPECT_FALSE(editor.controlPointBeingMoved);
  // A click on the new pair makes no use of the moved point.
  click(1, 10, 10);
  click(2, 20, 20);
  EXPECT_EQ(pointCount(), 2u);
  EXPECT_EQ(point(2)->Image1, name(2));
  EXPECT_NE(point(2)->color, 0x123456);

  // Move, then the pictures swap: the pending half goes with its picture.
  editor.keyDown('P', {}, false);
  // onPopup still holds the Move command set earlier, so this right click starts a move. P has
  // brought back the pair of images 1 and 2, where the point is.
  click(1, 350, 220, MouseButton::Right);
  EXPECT_EQ(editor.rightClick, (PointI{320, 210}));
  editor.keyDown('S', {}, false);
  EXPECT_EQ(editor.leftClick, (PointI{320, 210}));
  // After the swap image 1 is in the right viewer, so its new position is clicked there while the
  // half on image 2 waits on the left.
  click(2, 360, 230);
  cControlPoint expected;
  expected.Image1 = name(1);
  expected.image2 = name(2);
  expected.x1 = 360;
  expected.y1 = 230;
  expected.x2 = 320;
  expected.y2 = 210;
  // Looked up by images and coordinates, so the point's place in the collection does not matter.
  EXPECT_TRUE(project->getControlPointMatchingCP(expected));
  EXPECT_EQ(pointCount(), 2u);
}

TEST_F(EditingTest, AMovedPointCancelledInTheSuggestionGoesBack) {
  addImages(2, {400, 300});
  loader->pictures[name(1)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 0, 0);
  loader->pictures[name(2)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 3, -2);
  addCP(name(1), name(2), 100, 100, 103, 98);
  editor.refreshControlPointsTab();
  settings().repositionControlPoints = 1;
  view.onPopup = [this] { editor.controlPointMenuCommand(ControlPointCommand::Move); };
  click(1, 100, 100, MouseButton::Right);
  // Cancelling the suggestion for a new point adds nothing. For a point being moved that would
  // delete it, so the point has to return with both of its old halves, and the click at (200, 150)
  // is forgotten.
  dialogs->answers = {vb::Cancel};
  click(1, 200, 150);
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1)->x1, 100);
  EXPECT_EQ(point(1)->x2, 103);
}

// ---- Micro-positioning -----------------------------------------------------------------------------

class MicroPositioningTest : public EditingTest {
 protected:
  // Gives both images the same noise, the right one shifted by (3, -2). A left position (x, y)
  // thus has its true match at (x + 3, y - 2), and the tests can name exact results.
  void SetUp() override {
    addImages(2, {400, 300});
    loader->pictures[name(1)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 0, 0);
    loader->pictures[name(2)] = std::make_shared<NoisePicture>(SizeI{400, 300}, 3, -2);
  }
};

TEST_F(MicroPositioningTest, APairShiftedBy3AndMinus2IsCorrectedAtFullAndHalfSizeAndQUndoes) {
  // Corrections are stored in image pixels, so the results have to be the same at both display
  // sizes.
  for (float m : {1.0f, 0.5f}) {
    SCOPED_TRACE(m);
    // The points of the first round are already corrected and would hide a failure at half size.
    project->colControlPoints = CPCollection();
    auto a = addCP(name(1), name(2), 200, 150, 200, 150);
    auto line = addCP(name(1), name(2), 120, 100, 120, 100, 1);  // a line point stays
    auto b = addCP(name(1), name(2), 300, 100, 300, 100);
    editor.setViewerMagnification(m);
    editor.refreshControlPointsTab();
    EXPECT_TRUE(editor.keyDown('M', {}, false));
    EXPECT_EQ(a->x2, 203);
    EXPECT_EQ(a->y2, 148);
    EXPECT_EQ(b->x2, 303);
    EXPECT_EQ(b->y2, 98);
    EXPECT_EQ(line->x2, 120);
    // The list text is padded to seven characters, and it has to show the new x2 without a refresh
    // from here.
    EXPECT_EQ(view.rows[0].cells[2], "    203");
    // A second pass changes nothing.
    editor.keyDown('M', {}, false);
    EXPECT_EQ(a->x2, 203);
    EXPECT_EQ(b->x2, 303);
    // Q undoes the newest point's refinement, and again refines it.
    editor.keyDown('Q', {}, false);
    EXPECT_EQ(b->x2, 300);
    EXPECT_EQ(b->y2, 100);
    // The flag has to be cleared with the position, as the next Q refines the point again instead
    // of undoing it a second time.
    EXPECT_FALSE(b->hasBeenMicroPositioned());
    editor.keyDown('Q', {}, false);
    EXPECT_EQ(b->x2, 303);
  }
  // A message box would mean that some point could not be positioned; not even the second pass may
  // cause one.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(MicroPositioningTest, APointAtTheBorderAsksAndNoEndsTheWalk) {
  auto border = addCP(name(1), name(2), 3, 150, 3, 150);
  auto inside = addCP(name(1), name(2), 200, 150, 200, 150);
  editor.refreshControlPointsTab();
  // The wait is measured on the fixture's clock, by the difference in ticks before and after the
  // command.
  const std::uint32_t before = clock->tick;
  // The point at x 3 is too close to the edge to be positioned, which raises a question. No ends
  // the whole walk, so the second point is left alone although it could have been corrected.
  dialogs->answers = {vb::No};
  editor.micropositionDisplayedPair();
  EXPECT_GE(clock->tick - before, 2000u);  // the two seconds of waiting
  ASSERT_GE(dialogs->calls.size(), 2u);
  EXPECT_EQ(dialogs->calls[0].text.find("Error: Could not microposition control point"), 0u);
  EXPECT_EQ(dialogs->calls[1].text, "Microposition failed...aborting");
  EXPECT_EQ(border->x2, 3);
  EXPECT_EQ(inside->x2, 200);  // the walk ended there
  EXPECT_EQ(view.broughtToFront, 1);
}

TEST_F(MicroPositioningTest, AllPairsOfTheProjectInTurnAndTwiceChangesNothing) {
  addImage(name(3), 400, 300);
  // This picture is shifted by (-4, 1), so the point at (100, 100) has its match at (96, 101). The
  // different shift shows whether each pair is compared with its own pictures.
  loader->pictures[name(3)] = std::make_shared<NoisePicture>(SizeI{400, 300}, -4, 1);
  auto a = addCP(name(2), name(1), 203, 148, 200, 150);  // stored the other way round
  auto c = addCP(name(1), name(3), 100, 100, 100, 100);
  editor.refreshControlPointsTab();
  editor.micropositionAllControlPoints();
  // The lower name first, then refined.
  EXPECT_EQ(a->Image1, name(1));
  // Once its halves are exchanged the point runs from (200, 150) to (203, 148), which is already
  // the true match, so refining leaves it where it is.
  EXPECT_EQ(a->x2, 203);
  EXPECT_EQ(c->x2, 96);
  EXPECT_EQ(c->y2, 101);
  editor.micropositionAllControlPoints();
  EXPECT_EQ(c->x2, 96);
  // The editor is left showing the last pair it worked on, images 1 and 3.
  EXPECT_EQ(editor.rightImageIndex, 3);
}

// ---- Masks ---------------------------------------------------------------------------------------

TEST(MaskSnapping, VerticesNearAnEdgeGoOnePixelOutsideInFullSizePixels) {
  // A vertex within 10 screen pixels of an edge snaps to -1 or to the full width or height, just
  // outside the picture, so that the mask takes in the border pixels too. Each axis is decided
  // separately. At full size 1990 is 10 from 2000 and snaps, while 1989 is 11 away and stays.
  struct {
    PointI vertex;
    SizeI image;
    float m;
    PointI snapped;
  } cases[] = {
      {{8, 100}, {2000, 1500}, 0.5f, {-1, 100}},      // 4 screen pixels inside at half size
      {{21, 100}, {2000, 1500}, 0.5f, {21, 100}},     // 10.5 screen pixels: stays
      {{1990, 1495}, {2000, 1500}, 1.0f, {2000, 1500}},
      {{1989, 700}, {2000, 1500}, 1.0f, {1989, 700}},
      {{2995, 3992}, {3000, 4000}, 1.0f, {3000, 4000}},  // a turned image's own size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snapMaskVertex(c.vertex, c.image, c.m), c.snapped) << c.vertex.x << "," << c.vertex.y;
  }
  // 10 screen pixels at half size are 10 / 0.5 = 20 image pixels.
  EXPECT_EQ(maskSnapTolerance(0.5f), 20);
}

TEST_F(EditingTest, AMaskDrawnOnATurnedImageCoversItsBorderInTheStoredGrid) {
  addImages(2, {400, 300});
  project->fileDataForIndex(1)->orientation = 6;  // shown 300 wide and 400 high
  // The loader has to deliver the picture in its turned size, because clicks and snapping work on
  // what is shown, while the project keeps the stored 400 by 300.
  loader->sizes[name(1)] = {300, 400};
  editor.refreshControlPointsTab();
  keys->keys = {false, true, true};  // Alt + Ctrl
  // Each of the three clicks is within 10 pixels of two edges and snaps to a corner: (5, 5) to
  // (-1, -1), (295, 4) to (300, -1) and (296, 396) to (300, 400).
  click(1, 5, 5);
  click(1, 295, 4);
  click(1, 296, 396);
  ASSERT_TRUE(editor.polygonsBeingDrawn[0]);
  EXPECT_EQ(editor.polygonsBeingDrawn[0]->count(), 3);
  EXPECT_EQ(view.overlay[0].all<DlCircle>().size(), 3u);  // its nodes are drawn
  click(1, 2, 3);  // near the first vertex: closes without a vertex of its own
  EXPECT_FALSE(editor.polygonsBeingDrawn[0]);
  const auto& masks = project->fileDataForIndex(1)->polygons;
  ASSERT_EQ(masks.count(), 1u);
  const auto& p = *masks.item(1);
  ASSERT_EQ(p.count(), 3);
  // (-1, -1), (300, -1), (300, 400) shown are (-1, 300), (-1, -1), (400, -1) stored.
  const PointI stored[3] = {{-1, 300}, {-1, -1}, {400, -1}};
  // A shown (x, y) is stored as (y, 299 - x). For the first vertex that makes (-1, 299 + 1) = (-1,
  // 300). The collection counts from 1, hence i + 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.points.item(static_cast<std::size_t>(i + 1))->x, stored[i].x) << i;
    EXPECT_EQ(p.points.item(static_cast<std::size_t>(i + 1))->y, stored[i].y) << i;
  }

  // A double-click with Alt + Ctrl closes a polygon; its release adds nothing.
  click(2, 50, 50);
  click(2, 150, 50);
  click(2, 150, 150);
  // The mouse release that ends a double-click arrives after the polygon is closed. It must not
  // begin a new polygon, and polygonJustClosed has to be false again afterwards, or the next real
  // click would be swallowed.
  editor.viewerDoubleClick(2);
  editor.viewerMouseUp(2, MouseButton::Left, 150, 150);
  EXPECT_FALSE(editor.polygonsBeingDrawn[1]);
  EXPECT_EQ(project->fileDataForIndex(2)->polygons.count(), 1u);
  EXPECT_FALSE(editor.polygonJustClosed);
  // Two vertices cannot close.
  click(2, 10, 200);
  click(2, 20, 250);
  // A refused close keeps the two vertices, so drawing can go on.
  EXPECT_FALSE(editor.closePolygon(2));
  EXPECT_TRUE(editor.polygonsBeingDrawn[1]);
}

TEST_F(EditingTest, MaskFilesRoundTripWithCRLFAndLoadedCopiesAreIndependent) {
  addImages(3);
  editor.refreshControlPointsTab();
  auto quad = std::make_shared<cPolygon>();
  quad->addCoord(10, 20);
  quad->addCoord(300, 20);
  quad->addCoord(300, 400);
  quad->addCoord(10, 400);
  quad->inverse = true;
  project->fileDataForIndex(1)->addPolygon(quad);
  const std::string base = (temp / "masks").string();
  dialogs->textAnswers = {base};
  editor.saveMasksToFile(1);
  const std::string path = base + ".txt";  // a name without a period gets ".txt"
  // m1 marks the inverse mask, and the vertices follow in drawing order as x and y pairs.
  EXPECT_EQ(readAll(path), "r i0 m1 x10 y20 x300 y20 x300 y400 x10 y400\r\n");
  EXPECT_EQ(settings().lastUsed_PolygonFile, path);
  // Saving over it asks; No writes nothing.
  dialogs->textAnswers = {path};
  // The name is given first and the question about overwriting comes second. Image 2 has no masks,
  // so a write despite No would empty the file.
  dialogs->answers = {vb::No};
  editor.saveMasksToFile(2);
  EXPECT_TRUE(said(*dialogs, path + " exists.  Overwrite?"));
  // 43 characters and the CRLF, the same as before.
  EXPECT_EQ(readAll(path).size(), 45u);
  // An image without masks gives an empty file.
  dialogs->textAnswers = {(temp / "none.txt").string()};
  editor.saveMasksToFile(2);
  EXPECT_EQ(readAll((temp / "none.txt").string()), "");

  dialogs->fileAnswers = {{path}};
  editor.loadMasksFromFile(cControlPointEditor::kAllImages);
  // Loading into all images skips a polygon that an image already has, so repeated loads do not
  // pile up copies.
  EXPECT_EQ(project->fileDataForIndex(1)->polygons.count(), 1u);  // already held
  ASSERT_EQ(project->fileDataForIndex(2)->polygons.count(), 1u);
  ASSERT_EQ(project->fileDataForIndex(3)->polygons.count(), 1u);
  EXPECT_TRUE(project->fileDataForIndex(2)->polygons.item(1)->inverse);
  // Inverting the mask of image 2 (at a point it masks: outside, as it is inverted) leaves image 3's alone.
  editor.invertMaskAt(2, 500, 500);
  EXPECT_TRUE(project->fileDataForIndex(2)->polygons.item(1)->inverse == false);
  EXPECT_TRUE(project->fileDataForIndex(3)->polygons.item(1)->inverse);

  // A file with bad lines: the good one is loaded, the others are reported.
  const std::string mixed = (temp / "mixed.txt").string();
  // Of the five lines one is a comment, which is passed over silently, and one is a valid
  // triangle. The three reported ones have only two vertices, a y where an x is due, and no i
  // entry.
  std::ofstream(mixed, std::ios::binary) << "# comment\r\nr i0 m0 x10 y20 x300 y20\r\nr i0 m0 x1 y1 x50 y1 x50 y50\r\n"
                                            "r i0 m0 y5 x1 y1 x5 y5\r\nr m0 x1 y1 x5 y1 x5 y5\r\n";
  dialogs->fileAnswers = {{mixed}};
  editor.loadMasksFromFile(1);
  EXPECT_EQ(project->fileDataForIndex(1)->polygons.count(), 2u);
  EXPECT_TRUE(said(*dialogs, "3 line(s) of the mask file"));
  EXPECT_TRUE(said(*dialogs, "r i0 m0 x10 y20 x300 y20"));
  // A cancelled dialog does nothing.
  editor.loadMasksFromFile(1);
  // The single file answer was used up by the load above, so this dialog returns no file.
  EXPECT_EQ(project->fileDataForIndex(1)->polygons.count(), 2u);
}

TEST_F(EditingTest, CopiedMasksAreIndependentAndTheMenuEntriesFollowTheClick) {
  addImages(3);
  editor.refreshControlPointsTab();
  auto tri = std::make_shared<cPolygon>();
  tri->addCoord(100, 100);
  tri->addCoord(400, 100);
  tri->addCoord(100, 400);
  project->fileDataForIndex(1)->addPolygon(tri);
  // The right click opens the menu and also fixes the place that the mask commands below act on.
  click(1, 150, 150, MouseButton::Right);
  ASSERT_EQ(view.viewerMenus.size(), 1u);
  EXPECT_TRUE(view.viewerMenus[0].maskRegionEntriesEnabled);
  editor.maskMenuCommand(maskmenu::CopyToAll);
  ASSERT_EQ(project->fileDataForIndex(2)->polygons.count(), 1u);
  // Compares the pointers: a shared polygon would be inverted in every image at once.
  EXPECT_NE(project->fileDataForIndex(2)->polygons.item(1), tri);
  editor.maskMenuCommand(maskmenu::Invert);
  EXPECT_TRUE(tri->inverse);
  EXPECT_FALSE(project->fileDataForIndex(2)->polygons.item(1)->inverse);
  EXPECT_FALSE(project->fileDataForIndex(3)->polygons.item(1)->inverse);
  // Image 1's polygon is inverted by now and image 2's is not, yet no second copy is added. The
  // test for equal polygons therefore does not look at the inverse flag.
  editor.copyAllMasksToAllImages(1);  // image 2 already holds an equal polygon
  EXPECT_EQ(project->fileDataForIndex(2)->polygons.count(), 1u);
  click(1, 600, 600, MouseButton::Right);  // outside the inverted triangle: in its mask
  EXPECT_TRUE(view.viewerMenus.back().maskRegionEntriesEnabled);
  editor.maskMenuCommand(maskmenu::Delete);
  EXPECT_EQ(project->fileDataForIndex(1)->polygons.count(), 0u);
}

// ---- Triangles, the list, thinning ------------------------------------------------------------------

TEST_F(EditingTest, TrianglesOfThePairSwapDeleteAndTriangulateThroughTheProgram) {
  addImages(3);
  auto t = std::make_shared<cTriangle>();
  t->imageName = name(1);
  t->imageName2 = name(2);
  t->init(10, 10, 50, 10, 10, 50);
  project->colTriangles.add(t);
  // Belongs to images 1 and 3, so it is not part of the displayed pair. Drawing, swapping and
  // deleting all have to pass it by.
  auto other = std::make_shared<cTriangle>();
  other->imageName = name(1);
  other->imageName2 = name(3);
  project->colTriangles.add(other);
  addCP(name(2), name(1), 5, 6, 7, 8);
  addCP(name(1), name(2), 15, 16, 17, 18);
  editor.refreshControlPointsTab();
  EXPECT_EQ(view.overlay[0].all<DlHatchedPolygon>().size(), 1u);
  editor.swapDisplayedPairTriangles();
  EXPECT_EQ(t->imageName, name(2));
  EXPECT_EQ(other->imageName, name(1));
  EXPECT_EQ(view.overlay[1].all<DlHatchedPolygon>().size(), 1u);  // now in the right viewer
  editor.deleteDisplayedImageTriangles(2);
  EXPECT_EQ(project->colTriangles.count(), 1u);

  // Triangulation needs the interpolation program.
  EXPECT_FALSE(editor.canTriangulate());
  // Without a triangulator this call has to return quietly; the recorder is installed only
  // afterwards.
  editor.triangulateDisplayedImage(2);
  std::vector<std::string> runs;
  // Records the image number and each point's x1. The second point is stored with image 2 as its
  // second half, so its halves have to be exchanged on the way for 17 to appear as x1.
  editor.triangulator = [&runs](const CPCollection& points, int image) {
    std::string r = std::to_string(image) + ":";
    for (const auto& cp : points) r += " " + std::to_string(cp->x1);
    runs.push_back(r);
  };
  editor.triangulateDisplayedImage(2);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], "1: 5 17");  // image 2's positions first, 0-based image number 1

  editor.addCornerControlPointsToDisplayedPair();
  // The two existing points and one for each of the four corners.
  EXPECT_EQ(pointCount(), 6u);
  EXPECT_EQ(view.rows.size(), 6u);
}

TEST_F(EditingTest, ListRemovalsFindTheirPointsInASortedListAndThinningKeepsTheCount) {
  addImages(2);
  auto a = addCP(name(1), name(2), 10, 10, 11, 11);
  auto b = addCP(name(1), name(2), 20, 20, 21, 21);
  auto c = addCP(name(1), name(2), 30, 30, 31, 31);
  editor.refreshControlPointsTab();
  // Shown sorted c, b, a; the first selected row is b's (position 1).
  view.rowOrder = {c->id, b->id, a->id};
  // The position counts from 0 in the displayed order, which differs from the project's order a,
  // b, c. The row has to be traced to its point by id.
  view.selectedPosition = 1;
  editor.removeControlPointByListViewSelection();
  EXPECT_EQ(pointCount(), 2u);
  EXPECT_FALSE(project->getControlPointMatchingCP(*b));
  EXPECT_EQ(view.selectedPosition, 0);
  view.rowOrder = {c->id, a->id};
  // Point a is last in the list but first in the project, so using the row number as an index
  // would remove c instead.
  view.selectedId = a->id;
  editor.removeSelectedListControlPoint();
  ASSERT_EQ(pointCount(), 1u);
  EXPECT_EQ(point(1), c);

  // With c the pair now has ten points, and H thins them to the stored count of 4.
  for (int i = 0; i < 9; ++i) addCP(name(1), name(2), 100 + 50 * i, 100 + 40 * i, 100, 100)->optimizerDistance = 1.0f + i;
  settings().thinCount = 4;
  editor.keyDown('H', {}, false);
  EXPECT_EQ(pointCount(), 4u);
  EXPECT_EQ(view.rows.size(), 4u);
}

}  // namespace
}  // namespace corv::desk::test
