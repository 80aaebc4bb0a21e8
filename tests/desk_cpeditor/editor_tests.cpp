/*
 * Drives one editor through keys, clicks, wheel turns and scroll events, then compares its own
 * state with what reached view, loader, dialogs and the log. A test usually adds images, sets the
 * settings the first load depends on, and calls refreshControlPointsTab, which loads the chosen
 * pair; events follow only then. Writing leftImageIndex or rightImageIndex directly changes
 * nothing on screen until that refresh. Calls number the viewers 1 and 2, while the arrays bars,
 * strips, shown and overlay use 0 and 1. The visible part of a viewer is 400 x 300, so a bar's max
 * is the shown size less 400 or 300, and most numbers below follow from that.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/desk_cpeditor/editor_fixture.h"

namespace corv::desk::test {
namespace {

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(EditorTest, SteppingOverAPairDecodesOnlyTheNewImage) {
  addImages(5);
  logToFile();
  editor.refreshControlPointsTab();
  EXPECT_EQ(loader->decoded, (std::vector<std::string>{name(1), name(2)}));

  editor.keyDown('N', {}, false);
  // The pair goes from 1, 2 to 2, 3. The left viewer takes image 2 from the right one, so only
  // image 3 is decoded: 2 + 1 = 3.
  EXPECT_EQ(loader->decoded.size(), 3u);
  EXPECT_EQ(loader->decoded.back(), name(3));
  EXPECT_NE(logText().find("Left image already loaded in right viewer...swapping"), std::string::npos);
  EXPECT_EQ(selectedCaption(1), "2");
  EXPECT_EQ(selectedCaption(2), "3");
  EXPECT_EQ(editor.leftPictureName, name(2));
  EXPECT_EQ(view.shown[0], editor.leftPicture);

  editor.keyDown('P', {}, false);  // back: the right viewer takes the left picture first
  EXPECT_EQ(loader->decoded.size(), 4u);
  EXPECT_EQ(loader->decoded.back(), name(1));
  EXPECT_NE(logText().find("Right image already loaded in left viewer...swapping"), std::string::npos);

  // Past the last image the pair wraps to image 1, below 1 to the last.
  editor.leftImageIndex = 4;
  editor.rightImageIndex = 5;
  editor.refreshControlPointsTab();
  // Taken after the refresh, so the cost of loading pair 4, 5 stays out of the sums that follow.
  const std::size_t before = loader->decoded.size();
  editor.keyDown('N', {}, false);
  EXPECT_EQ(selectedCaption(1), "5");
  EXPECT_EQ(selectedCaption(2), "1");
  EXPECT_EQ(loader->decoded.size(), before + 1);
  // Forward to 1, 2 and back to 5, 1. Each step reuses one picture and reads one, which with the
  // step before makes 3.
  editor.keyDown('N', {}, false);
  editor.keyDown('P', {}, false);
  EXPECT_EQ(selectedCaption(1), "5");
  EXPECT_EQ(selectedCaption(2), "1");
  EXPECT_EQ(loader->decoded.size(), before + 3);  // one image per step, also across the wrap
  // Shift+N: left forward, right back.
  editor.keyDown('N', {true, false, false}, false);
  // From the pair 5, 1 both sides wrap in opposite directions: left 5 + 1 becomes 1, right 1 - 1
  // becomes 5.
  EXPECT_EQ(editor.leftImageIndex, 1);
  EXPECT_EQ(editor.rightImageIndex, 5);
}

TEST_F(EditorTest, SteppingAcrossATabStripPageLoadsTheRightImage) {
  addImages(600);
  // Images 249 and 250 are the last two of the first page. One step therefore turns only the right
  // strip's page, and the second step turns the left one's, so the strips are on different pages
  // in between.
  editor.leftImageIndex = 249;
  editor.rightImageIndex = 250;
  editor.refreshControlPointsTab();
  editor.keyDown('N', {}, false);
  EXPECT_EQ(editor.rightImageIndex, 251);
  EXPECT_EQ(selectedCaption(2), "251");
  // pageStart is the number of images before the page: 250 for the page that begins with image
  // 251, 0 for the first. "Prev" takes the first position there, so a tab's position and its image
  // number differ by another amount than on the first page.
  EXPECT_EQ(view.strips[1].pageStart, 250);
  EXPECT_EQ(view.strips[1].tabs.front().caption, "Prev");
  EXPECT_EQ(editor.rightPictureName, name(251));
  EXPECT_EQ(loader->decoded.back(), name(251));
  editor.keyDown('N', {}, false);
  EXPECT_EQ(selectedCaption(1), "251");
  EXPECT_EQ(view.strips[0].pageStart, 250);
  EXPECT_EQ(editor.leftPictureName, name(251));
  EXPECT_EQ(editor.rightPictureName, name(252));
  // Wrapping from the last page to the first.
  editor.leftImageIndex = 599;
  editor.rightImageIndex = 600;
  editor.refreshControlPointsTab();
  editor.keyDown('N', {}, false);
  EXPECT_EQ(selectedCaption(2), "1");
  EXPECT_EQ(view.strips[1].pageStart, 0);
  EXPECT_EQ(editor.rightPictureName, name(1));
}

TEST_F(EditorTest, NextAndPrevTabsMoveThePage) {
  addImages(600);
  editor.refreshControlPointsTab();
  TabStripModel& left = editor.strips[0];
  ASSERT_EQ(left.tabs.back().key, "Next");
  // The last argument is a zero-based position in the strip, not an image number. "Next" chooses
  // the first image of the following page, 251, and "Prev" the last image of the page before, 250.
  editor.tabStripMouseUp(1, MouseButton::Left, static_cast<int>(left.tabs.size()) - 1);
  EXPECT_EQ(editor.leftImageIndex, 251);
  EXPECT_EQ(selectedCaption(1), "251");
  EXPECT_EQ(editor.leftPictureName, name(251));
  editor.tabStripMouseUp(1, MouseButton::Left, 0);  // "Prev"
  EXPECT_EQ(editor.leftImageIndex, 250);
  EXPECT_EQ(selectedCaption(1), "250");
  // A right click offers the image's removal, not for "Prev" and "Next".
  EXPECT_EQ(editor.tabStripMouseUp(1, MouseButton::Right, 3), 4);
  // The strip is back on the first page, without "Prev", so position 3 above was image 4. The last
  // position is "Next", and 0 says that no image belongs to it.
  EXPECT_EQ(editor.tabStripMouseUp(1, MouseButton::Right, static_cast<int>(editor.strips[0].tabs.size()) - 1), 0);
  editor.removeImageFromProject(4);
  EXPECT_EQ(project->colImageFiles.count(), 599u);
  EXPECT_GE(view.activeTabShows, 1);
}

TEST_F(EditorTest, ChoosingATabMarksTheOtherStripAndFillsTheTooltip) {
  addImages(6);
  for (int i = 0; i < 12; ++i) addCP(name(4), name(5), i, i, i, i);
  editor.leftImageIndex = 1;
  editor.rightImageIndex = 4;
  editor.refreshControlPointsTab();
  editor.tabStripMouseUp(1, MouseButton::Left, 4);  // image 5 on the left strip
  // The right strip still shows image 4 as chosen, but its caption must be rebuilt by a click on
  // the left strip: image 4 shares twelve points with image 5 and none with image 1.
  EXPECT_EQ(view.strips[1].tabs[3].caption, "4* (12)");
  EXPECT_TRUE(view.strips[0].toolTip.ends_with("Img#4 (12)  "));
}

TEST_F(EditorTest, MagnificationKeysAndTheLabel) {
  addImages(2, {1000, 800});
  // A value below the range becomes 1, not the nearest limit.
  editor.setViewerMagnification(0.005f);
  EXPECT_EQ(editor.getViewerMagnification(), 1.0f);
  EXPECT_EQ(view.magnificationText, "100%");
  editor.refreshControlPointsTab();
  editor.keyDown(vbkey::OpenBracket, {}, false);
  EXPECT_EQ(editor.getViewerMagnification(), 0.5f);
  EXPECT_EQ(view.magnificationText, "50%");
  EXPECT_EQ(view.shownMagnification[0], 0.5f);
  EXPECT_EQ(view.bars[0].h.max, 100);  // 500 wide in 400
  editor.keyDown(vbkey::CloseBracket, {}, false);
  EXPECT_EQ(editor.getViewerMagnification(), 1.0f);
  editor.keyDown(vbkey::OpenBracket, {true, false, false}, false);  // fit: 400 / 1000, 300 / 800
  // Of the two ratios, 0.4 and 0.375, the smaller one is taken; with 0.4 the picture would be 320
  // high in 300.
  EXPECT_FLOAT_EQ(editor.getViewerMagnification(), 0.375f);
  editor.keyDown(vbkey::CloseBracket, {true, false, false}, false);
  EXPECT_EQ(editor.getViewerMagnification(), 1.0f);
  EXPECT_EQ(loader->decoded.size(), 2u);  // zooming never reads the files again
}

TEST_F(EditorTest, CloseUpZoomKeysStopAtOneAndTwenty) {
  settings().zoomFactor = 2;
  for (int i = 0; i < 5; ++i) editor.keyDown(vbkey::Minus, {}, false);
  // The offset is added to zoomFactor and the sum is limited, not the offset itself: 2 - 1 = 1
  // here and 2 + 18 = 20 below. Another zoomFactor would move both ends.
  EXPECT_FLOAT_EQ(editor.getCloseUpZoomOffset(), -1.0f);
  for (int i = 0; i < 40; ++i) editor.keyDown(vbkey::Plus, {true, false, false}, false);
  EXPECT_FLOAT_EQ(editor.getCloseUpZoomOffset(), 18.0f);
  // 5 + 40 presses: those that no longer change the zoom count as well.
  EXPECT_EQ(view.mouseMoves, 45);  // the close-up redraws at once
}

TEST_F(EditorTest, CloseUpFollowsThePointerAndIsOffWithZoomFactorZero) {
  addImages(2, {2000, 1500});
  // With autoScrollSet on, the load would leave the left bar at its right end, and the positions
  // below count on bars at 0.
  settings().autoScrollSet = 0;
  editor.refreshControlPointsTab();
  editor.containerMouseMove(1, 150, 100);  // magnification 1
  ASSERT_TRUE(view.floatingView.has_value());
  EXPECT_EQ(view.floatingView->centerX, 150);
  EXPECT_EQ(view.floatingView->zoom, 2.0);
  ASSERT_TRUE(view.floatingAt.has_value());
  // 94: the container's left edge at 5, plus the pointer at 150 with the bar at 0, less 61, which
  // is the window's 53 pixels and a gap of 8.
  EXPECT_EQ(view.floatingAt->x, 5 + 150 - 61);
  EXPECT_EQ(view.coordinates[0], "150x100");
  EXPECT_TRUE(view.floatingVisible);
  editor.hideFloatingCloseUp();
  EXPECT_FALSE(view.floatingVisible);

  settings().zoomFactor = 0;
  editor.updateCloseUpVisibility();
  EXPECT_FALSE(view.floatingVisible);
  // Emptied first, because the view left by the earlier mouse move would hide whether
  // showZoomedImage produced a new one.
  view.floatingView.reset();
  editor.showZoomedImage(150, 100, 1, 1);
  EXPECT_FALSE(view.floatingView.has_value());
  EXPECT_FALSE(view.floatingVisible);

  editor.keyDown('L', {}, false);
  editor.keyDown('D', {}, false);
  EXPECT_EQ(view.brightened, 2);
}

TEST_F(EditorTest, ShiftMirrorsScrollingAndCtrlKeepsTheSameValue) {
  addImages(2, {2000, 1500});
  settings().autoScrollSet = 0;
  editor.refreshControlPointsTab();
  ASSERT_EQ(editor.bars[0].h.max, 1600);
  ASSERT_EQ(editor.bars[0].h.smallChange, 21);

  keys->keys = {true, true, false};  // Shift and Ctrl
  // With Ctrl the right bar takes the value itself; with Shift alone, below, it takes the
  // distance: 600 - 500 = 100, then 550 - 600 = -50.
  editor.followScroll(1, ScrollAxis::Horizontal, 500);
  EXPECT_EQ(editor.bars[1].h.value, 500);
  EXPECT_EQ(view.bars[1].h.value, 500);
  keys->keys = {true, false, false};  // Shift: the same distance
  editor.followScroll(1, ScrollAxis::Horizontal, 600);
  EXPECT_EQ(editor.bars[1].h.value, 600);
  editor.followScroll(1, ScrollAxis::Horizontal, 550);
  EXPECT_EQ(editor.bars[1].h.value, 550);
  keys->keys = {};  // no Shift: the other stays
  editor.followScroll(1, ScrollAxis::Horizontal, 700);
  EXPECT_EQ(editor.bars[1].h.value, 550);
  EXPECT_EQ(editor.bars[0].h.value, 700);

  // Right after a step without Shift the next Shift step mirrors.
  keys->keys = {true, false, false};
  editor.followScroll(1, ScrollAxis::Horizontal, 750);
  // The distance counts from the left bar's last value, 700, although that step was not mirrored:
  // 550 + 50 = 600. Counted from the last mirrored value, 550, the right bar would jump by 200.
  EXPECT_EQ(editor.bars[1].h.value, 600);
  // The other bar at its end cannot follow; the next step mirrors again.
  keys->keys = {true, true, false};
  editor.followScroll(1, ScrollAxis::Horizontal, 1600);
  EXPECT_EQ(editor.bars[1].h.value, 1600);
  keys->keys = {};
  editor.followScroll(1, ScrollAxis::Horizontal, 1000);
  keys->keys = {true, false, false};
  editor.followScroll(1, ScrollAxis::Horizontal, 1100);
  // 1600 + 100 is cut to the end of the bar, and the excess is not remembered: the next step back
  // by 50 gives 1550 at once.
  EXPECT_EQ(editor.bars[1].h.value, 1600);
  editor.followScroll(1, ScrollAxis::Horizontal, 1050);
  EXPECT_EQ(editor.bars[1].h.value, 1550);
  EXPECT_FALSE(editor.scrollEchoToggle);
}

TEST_F(EditorTest, WheelScrollsTheViewerUnderThePointerWithinItsBar) {
  addImages(2, {2000, 1500});
  settings().autoScrollSet = 0;
  editor.refreshControlPointsTab();
  const std::int32_t step = editor.bars[0].v.smallChange;
  editor.wheelMoved(1, -120, false);  // towards the user: down
  EXPECT_EQ(editor.bars[0].v.value, step);
  EXPECT_EQ(view.bars[0].v.value, step);
  editor.wheelMoved(1, 120, false);
  // One notch up more than down, so the last one would leave the bar below 0 if the value were not
  // limited.
  editor.wheelMoved(1, 120, false);
  EXPECT_EQ(editor.bars[0].v.value, 0);
  for (int i = 0; i < 200; ++i) editor.wheelMoved(1, -120, false);
  EXPECT_EQ(editor.bars[0].v.value, editor.bars[0].v.max);
  editor.wheelMoved(0, -120, false);  // over neither viewer
  EXPECT_EQ(editor.bars[1].v.value, 0);
  // A horizontal tilt, and the middle click, move the other bar.
  editor.wheelMoved(2, 120, true);
  EXPECT_EQ(editor.bars[1].h.value, editor.bars[1].h.smallChange);
  // The middle click is remembered and swaps the bars for later wheel turns, as a tilt does for
  // one. Side by side a plain turn is vertical, so after the click it is horizontal. The sign
  // differs as well: +120 moves right on the horizontal bar but up on the vertical one.
  editor.viewerMouseUp(2, MouseButton::Middle, 10, 10);
  editor.wheelMoved(2, 120, false);
  EXPECT_EQ(editor.bars[1].h.value, 2 * editor.bars[1].h.smallChange);
}

TEST_F(EditorTest, ScrollingUntilVisibleEndsWhenTheBarStops) {
  addImages(2, {2000, 1500});
  settings().autoScrollSet = 0;
  editor.refreshControlPointsTab();
  editor.scrollUntilVisible(1990, 10, 1);
  // 1990 - 400 = 1590: scrolling ends as soon as the point touches the visible edge, 10 short of
  // the bar's end.
  EXPECT_EQ(editor.bars[0].h.value, 1590);
  editor.scrollUntilVisible(50000, 50000, 1);  // beyond the picture: ends at the bars' ends
  EXPECT_EQ(editor.bars[0].h.value, 1600);
  EXPECT_EQ(editor.bars[0].v.value, 1200);
  std::int32_t x = 100, y = 100;
  EXPECT_FALSE(editor.scrollViewerIfNeeded(x, y, 2));  // visible: nothing moves
}

TEST_F(EditorTest, TheSelectedRowsPointIsHighlightedByItsIdentity) {
  addImages(2);
  addCP(name(1), name(2), 100, 100, 110, 100);
  addCP(name(1), name(2), 300, 200, 310, 200);
  const auto third = addCP(name(1), name(2), 500, 400, 510, 400);
  editor.setViewerMagnification(1);
  editor.refreshControlPointsTab();
  ASSERT_EQ(view.rows.size(), 3u);
  // The list sorted descending shows the third point in its first row.
  view.selectedId = third->id;
  editor.showControlPointMarkers();
  const auto rects = view.overlay[0].all<DlRect>();
  ASSERT_EQ(rects.size(), 4u);  // three markers and the highlighted one
  // The highlight is drawn after the markers, hence index 3. It is 16 pixels square around the
  // point: 500 - 8 = 492 and 400 - 8 = 392, and 510 - 8 = 502 in the right viewer.
  EXPECT_EQ(rects[3].rect, (RectI{492, 392, 16, 16}));
  EXPECT_EQ(view.overlay[1].all<DlRect>()[3].rect, (RectI{502, 392, 16, 16}));
  // The index labels count the points of the pair.
  const auto texts = view.overlay[0].all<DlText>();
  // The highlight adds a rectangle but no label, so there are three texts for four rectangles.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2].text, "3");
  // An id of 0 means that no row is selected.
  view.selectedId = 0;
  editor.showControlPointMarkers();
  EXPECT_EQ(view.overlay[0].all<DlRect>().size(), 3u);
}

TEST_F(EditorTest, RedrawsArrivingDuringARedrawCollapseIntoOne) {
  addImages(2);
  addCP(name(1), name(2), 100, 100, 110, 100);
  editor.refreshControlPointsTab();
  // Logging starts after the refresh, so redraws made by the load cannot add to the exact counts
  // below.
  logToFile();
  int overlays = 0;
  view.onSetOverlay = [&](int viewer) {
    // A redraw sets the overlay of both viewers; looking at one of them makes overlays the number
    // of redraws.
    if (viewer != 1) return;
    // Only the first redraw asks for more. Asking in each one would keep the queue filled and the
    // redraw would not end.
    if (++overlays == 1) {
      editor.showControlPointMarkers();  // paints arriving while drawing
      editor.showControlPointMarkers();
    }
  };
  editor.showControlPointMarkers();
  const std::string log = logText();
  // The outer call holds depth 1, so the two calls made inside it find 2 and 3 and return without
  // drawing. The outer call then draws once more for both of them, and the depth must return to 0
  // or later redraws would be turned away.
  EXPECT_EQ(count(log, "showControlPointMarkers: Exiting: queue depth=2"), 1);
  EXPECT_EQ(count(log, "showControlPointMarkers: Exiting: queue depth=3"), 1);
  EXPECT_EQ(count(log, "showControlPointMarkers: Recursing"), 1);
  EXPECT_EQ(overlays, 2);  // one further complete redraw
  EXPECT_EQ(editor.markerQueueDepth, 0);

  // refreshPictures refuses to start again while it runs.
  editor.refreshBusy = true;
  // The flag set by hand plays a refresh still in progress; the call may only log and return.
  editor.refreshPictures();
  EXPECT_NE(logText().find("refreshPictures: busy"), std::string::npos);
}

TEST_F(EditorTest, ArrangementWithoutPointsShowsTheSharedEdges) {
  addImages(2, {2000, 1500});
  editor.refreshControlPointsTab();  // autoScrollSet on: arranged after each load
  EXPECT_EQ(editor.bars[0].h.value, 1600);
  EXPECT_EQ(editor.bars[1].h.value, 0);
  // Along the splitter both pictures show their middle, 1200 / 2 = 600. Across it the left one
  // shows its right end and the right one its left end.
  EXPECT_EQ(editor.bars[0].v.value, 600);
  EXPECT_EQ(editor.bars[1].v.value, 600);
}

TEST_F(EditorTest, ArrangementFromPointsChangesTheOrientation) {
  addImages(2, {2000, 1500});
  // True means side by side. It is set opposite to what the point calls for, so that the load has
  // something to change.
  settings().imageWindowVertical = true;
  addCP(name(1), name(2), 1000, 1400, 1000, 100);  // bottom of the left, top of the right image
  logToFile();
  editor.refreshControlPointsTab();
  EXPECT_FALSE(settings().imageWindowVertical);
  EXPECT_GE(view.layouts, 1);
  EXPECT_EQ(editor.bars[0].v.value, editor.bars[0].v.max);
  EXPECT_EQ(editor.bars[1].v.value, 0);
  // The sums are distances from the picture's centre at (1000, 750): 1400 - 750 = 650 for the left
  // image, 100 - 750 = -650 for the right, and 0 across. With the whole offset vertical the
  // viewers are stacked.
  EXPECT_NE(logText().find("im1 lr, tb=0,650     im2 lr, tb=0,-650"), std::string::npos);
}

TEST_F(EditorTest, SwappingExchangesPicturesWithoutReading) {
  addImages(3);
  editor.refreshControlPointsTab();
  // Kept before the key, since the two members exchange their values.
  const auto left = editor.leftPicture, right = editor.rightPicture;
  editor.keyDown('S', {}, false);
  EXPECT_EQ(editor.leftPicture, right);
  EXPECT_EQ(editor.rightPicture, left);
  EXPECT_EQ(view.shown[0], right);
  EXPECT_EQ(editor.leftImageIndex, 2);
  EXPECT_EQ(editor.leftPictureName, name(2));
  EXPECT_EQ(selectedCaption(1), "2");
  EXPECT_EQ(loader->decoded.size(), 2u);
  EXPECT_FALSE(editor.swappingImages);
}

TEST_F(EditorTest, ZoomAndRecentreMirrorsWithoutPointsAndFollowsANearPoint) {
  addImages(2, {2000, 1500});
  editor.setViewerMagnification(0.5f);
  editor.refreshControlPointsTab();
  keys->keys = {false, false, true};  // Alt: zoom in
  editor.viewerMouseUp(1, MouseButton::Left, 700, 375);  // image (1400, 750)
  EXPECT_EQ(editor.getViewerMagnification(), 1.0f);
  // The clicked pixel goes to the middle of the visible part: 1400 - 200 = 1200 and 750 - 150 =
  // 600.
  EXPECT_EQ(editor.bars[0].h.value, 1200);
  EXPECT_EQ(editor.bars[0].v.value, 600);
  // Side by side the right image shows the mirrored x: 2000 - 1400.
  EXPECT_EQ(editor.bars[1].h.value, 400);
  // Only the direction across the splitter is mirrored. The right image is centred on (600, 750):
  // 600 - 200 = 400 above, and 750 - 150 = 600 here as on the left.
  EXPECT_EQ(editor.bars[1].v.value, 600);
  ASSERT_EQ(view.glides.size(), 1u);
  // The pointer follows the clicked pixel to its place at the new magnification, 1400 x 1.
  EXPECT_EQ(view.glides[0], (PointI{1400, 750}));

  // With a point near the click the other image moves by its offset.
  addCP(name(1), name(2), 1000, 700, 300, 650);
  keys->keys = {false, true, false};  // Ctrl: zoom out
  // At magnification 1 the click is image pixel (1400, 750). The point's offset, 300 - 1000 = -700
  // and 650 - 700 = -50, leads to (700, 700) in the right image, where mirroring would give (600,
  // 750). Halved to 350, less 200 and 150, that makes the bars 150 and 200.
  editor.viewerMouseUp(1, MouseButton::Left, 1400, 750);
  EXPECT_EQ(editor.getViewerMagnification(), 0.5f);
  // (700, 700) at half size, centred in 400 x 300.
  EXPECT_EQ(editor.bars[1].h.value, 150);
  EXPECT_EQ(editor.bars[1].v.value, 200);
  // Alt and Ctrl together zoom nothing (that is mask drawing).
  keys->keys = {false, true, true};
  editor.viewerMouseUp(1, MouseButton::Left, 100, 100);
  EXPECT_EQ(editor.getViewerMagnification(), 0.5f);
}

TEST_F(EditorTest, ZoomAndRecentreOnATurnedImageCentresTheClickedPixel) {
  addImages(2, {2000, 1500});
  // Set before the refresh, because the orientation takes effect when the picture is loaded.
  project->fileDataForIndex(1)->orientation = 3;  // upside down: shown turned half a turn
  editor.setViewerMagnification(0.5f);
  editor.refreshControlPointsTab();
  keys->keys = {false, false, true};
  editor.viewerMouseUp(1, MouseButton::Left, 700, 375);  // shown pixel (1400, 750)
  // The click is already in shown pixels: 1400 - 200 = 1200. Turned back to stored pixels it would
  // be 1999 - 1400 = 599, and the bar would stand at 399.
  EXPECT_EQ(editor.bars[0].h.value, 1200);
  EXPECT_EQ(editor.bars[0].v.value, 600);
}

TEST_F(EditorTest, SwappingPicturesOfDifferentSizesFitsTheBarsToThem) {
  addImage(name(1), 2000, 1500);
  loader->sizes[name(1)] = {2000, 1500};
  addImage(name(2), 800, 600);
  loader->sizes[name(2)] = {800, 600};
  settings().autoScrollSet = 0;
  editor.refreshControlPointsTab();
  EXPECT_EQ(editor.bars[0].h.max, 1600);
  EXPECT_EQ(editor.bars[1].h.max, 400);
  editor.keyDown('S', {}, false);
  // The bars must be sized again with the pictures: 800 - 400 = 400. A bar still reaching 1600
  // would scroll the small picture out of its viewer.
  EXPECT_EQ(editor.bars[0].h.max, 400);
  EXPECT_EQ(editor.bars[1].h.max, 1600);
  EXPECT_EQ(view.bars[1].v.max, 1200);
}

TEST_F(EditorTest, KeysWithCtrlOrAltAreNotTheTabsAndZoomPointersFollowThem) {
  addImages(3);
  editor.refreshControlPointsTab();
  EXPECT_FALSE(editor.keyDown('N', {false, true, false}, false));
  EXPECT_FALSE(editor.keyDown('N', {false, false, true}, false));
  EXPECT_EQ(editor.leftImageIndex, 1);
  // The last argument says whether the pointer is over a viewer. Shape 2 goes with Ctrl, which
  // zooms out on a click, and shape 1 with Alt, which zooms in.
  EXPECT_TRUE(editor.keyDown(vbkey::Control, {false, true, false}, true));
  EXPECT_EQ(view.pointerShape, 2);
  editor.keyUp(vbkey::Control);
  EXPECT_EQ(view.pointerShape, 0);
  EXPECT_TRUE(editor.keyDown(vbkey::Alt, {false, false, true}, true));
  EXPECT_EQ(view.pointerShape, 1);
  // Ctrl and Alt together zoom nothing, so the shape must go back to 0 although Alt alone had set
  // it to 1.
  editor.keyDown('X', {false, true, true}, true);
  EXPECT_EQ(view.pointerShape, 0);
  // Not over a viewer the modifier keys change nothing.
  EXPECT_FALSE(editor.keyDown(vbkey::Control, {false, true, false}, false));
  EXPECT_EQ(view.pointerShape, 0);
  // The editing keys; "A" only once the program lends the editor a finder.
  for (int key : std::initializer_list<int>{'H', 'M', 'Q', vbkey::Enter, vbkey::ContextMenu})
    EXPECT_TRUE(editor.keyDown(key, {}, false)) << key;
  EXPECT_EQ(view.simulatedClicks, (std::vector<int>{1, 2}));
  EXPECT_FALSE(editor.keyDown('A', {}, false));
  int finderRuns = 0;
  // Adds one only when both rectangles are null, so a result of 1 also shows that the key hands
  // over no regions.
  editor.controlPointFinder = [&finderRuns](const cRect* a, const cRect* b) { finderRuns += !a && !b; };
  EXPECT_TRUE(editor.keyDown('A', {}, false));
  EXPECT_EQ(finderRuns, 1);
  // The shortcut list.
  EXPECT_TRUE(editor.keyDown(vbkey::Slash, {true, false, false}, false));
  ASSERT_EQ(dialogs->count("longText"), 1u);
}

TEST_F(EditorTest, ClickMarkersAndTheStaticCloseUp) {
  addImages(2);
  editor.setViewerMagnification(0.5f);
  editor.refreshControlPointsTab();
  // The click in view (the arranged bars may have scrolled it away).
  editor.setScrollValue(1, ScrollAxis::Horizontal, 0);
  editor.setScrollValue(1, ScrollAxis::Vertical, 0);
  editor.leftClick = {100, 50};
  editor.showClickMarkers();
  const auto circles = view.clicks[0].all<DlCircle>();
  ASSERT_EQ(circles.size(), 1u);
  // leftClick is in image pixels and the marker in viewer pixels: (100, 50) at half size is (50,
  // 25). The close-up keeps the image pixel, 100.
  EXPECT_EQ(circles[0].centre, (PointI{50, 25}));
  EXPECT_EQ(circles[0].color, (RgbColor{255, 255, 255}));  // pixel (100, 50, 77) is dark
  ASSERT_TRUE(view.staticView.has_value());
  EXPECT_EQ(view.staticView->centerX, 100);
  EXPECT_TRUE(view.clicks[1].empty());
  // Scrolled out of view, the click keeps its marker but has no close-up
  // beside a place that is not shown.
  editor.setScrollValue(1, ScrollAxis::Horizontal, 60);
  // The visible part now begins at 60 and the marker lies at 50, so it is 10 pixels out of view.
  editor.showClickMarkers();
  EXPECT_EQ(view.clicks[0].all<DlCircle>().size(), 1u);
  EXPECT_FALSE(view.staticView.has_value());
  editor.clearCoordinates();
  EXPECT_TRUE(view.clicks[0].empty());
  EXPECT_FALSE(view.staticView.has_value());
}

TEST_F(EditorTest, AnUnreadableImageIsReportedAndTheViewerKeepsItsPicture) {
  addImages(3);
  editor.refreshControlPointsTab();
  const auto before = editor.rightPicture;
  loader->failing = name(3);
  editor.keyDown('N', {}, false);
  // Must stop the test when no dialog came, since back() on an empty list is undefined.
  ASSERT_GE(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls.back().text, "Error loading image: " + name(3) + "\r\nFile not found");
  EXPECT_EQ(dialogs->calls.back().title, "Error 53");
  // The failed load of image 3 leaves the picture of image 2 in the right viewer instead of
  // emptying it.
  EXPECT_EQ(editor.rightPicture, before);
}

TEST_F(EditorTest, AnEmptyProjectShowsNothing) {
  editor.refreshControlPointsTab();
  EXPECT_TRUE(view.strips[0].tabs.empty());
  EXPECT_FALSE(view.shown[0]);
  EXPECT_TRUE(view.rows.empty());
  // With no images there is no index to wrap to, so these keys must do nothing and raise no error
  // dialog.
  editor.keyDown('N', {}, false);
  editor.keyDown('S', {}, false);
  editor.keyDown('B', {}, false);
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(EditorTest, ShowingAPointChoosesItsPairAndCentresIt) {
  addImages(4, {2000, 1500});
  // The point names image 3 first and image 1 second, and the viewers keep that order instead of
  // sorting the pair.
  const auto cp = addCP(name(3), name(1), 1500, 900, 600, 700);
  editor.showControlPointInViewers(*cp);
  EXPECT_EQ(editor.leftImageIndex, 3);
  EXPECT_EQ(editor.rightImageIndex, 1);
  EXPECT_EQ(view.tabActivations, 1);
  // Each bar centres its own side of the point at magnification 1: 1500 - 200 and 900 - 150 on the
  // left, 600 - 200 and 700 - 150 on the right.
  EXPECT_EQ(editor.bars[0].h.value, 1300);
  EXPECT_EQ(editor.bars[0].v.value, 750);
  EXPECT_EQ(editor.bars[1].h.value, 400);
  EXPECT_EQ(editor.bars[1].v.value, 550);
  EXPECT_FALSE(editor.showSelectedImagesInControlPointsTab({}));
  EXPECT_EQ(dialogs->calls.back().text, "No image(s) selected");
  // A single selected image goes into both viewers.
  EXPECT_TRUE(editor.showSelectedImagesInControlPointsTab({4}));
  EXPECT_EQ(editor.leftImageIndex, 4);
  EXPECT_EQ(editor.rightImageIndex, 4);
}

}  // namespace
}  // namespace corv::desk::test
