#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desk/cpeditor/viewergeometry.h"

namespace corv::desk {
namespace {

TEST(ViewerMagnification, OutOfRangeValuesBecomeOneAndTheLabelIsAPercentage) {
  struct Case {
    float in, out;
    const char* text;
  } cases[] = {{0.005f, 1.0f, "100%"}, {1.5f, 1.0f, "100%"}, {0.01f, 1.0f, "100%"}, {0.0f, 1.0f, "100%"},
               {0.5f, 0.5f, "50%"},    {0.25f, 0.25f, "25%"}, {0.125f, 0.125f, "13%"}, {1.0f, 1.0f, "100%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeViewerMagnification(c.in), c.out);
    EXPECT_EQ(magnificationText(normalizeViewerMagnification(c.in)), c.text);
  }
}

TEST(ViewerMagnification, FitAndRoundingBetweenViewerAndImagePixels) {
  EXPECT_FLOAT_EQ(fitMagnification({400, 300}, {2000, 1000}), 0.2f);
  EXPECT_FLOAT_EQ(fitMagnification({400, 300}, {1000, 2000}), 0.15f);
  EXPECT_EQ(scaledPictureSize({9000, 6001}, 0.5f), (SizeI{4500, 3000}));  // 3000.5 to even
  EXPECT_EQ(viewerToImagePixel(101, 0.5f), 202);
  EXPECT_EQ(viewerToImagePixel(5, 2.0f), 2);  // 2.5 to even
  EXPECT_EQ(imageToViewerPixel(7, 0.5f), 4);  // 3.5 to even
}

// A point lies on the photograph: its last pixel is on it, one pixel beyond
// (the background around a picture smaller than its viewer) is not.
TEST(ViewerMagnification, AViewerPositionIsOnThePictureUpToItsLastPixel) {
  struct Case {
    double x, y;
    float m;
    std::optional<PointI> pixel;
  } cases[] = {
      {0, 0, 0.25f, PointI{0, 0}},
      {299, 224, 0.25f, PointI{1196, 896}},   // the last pixel shown of 1200 x 900
      {300, 10, 0.25f, std::nullopt},          // one beyond on the right
      {10, 225, 0.25f, std::nullopt},          // one beyond below
      {299.9, 10, 0.25f, std::nullopt},        // within the last pixel shown, past the photograph's
      {511, 174, 0.25f, std::nullopt},         // 2044 x 696: far beside it
      {599, 449, 0.5f, PointI{1198, 898}},
      {600, 449, 0.5f, std::nullopt},
      {1199, 899, 1.0f, PointI{1199, 899}},
      {1200, 0, 1.0f, std::nullopt},
      {0, 900, 1.0f, std::nullopt},
      {-0.2, 5, 1.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " at " + std::to_string(c.m));
    EXPECT_EQ(imagePixelOnPicture(c.x, c.y, {1200, 900}, c.m), c.pixel);
  }
}

TEST(ScrollBars, SizedToTheViewerWithoutA16BitLimit) {
  struct Case {
    std::int64_t viewer, container;
    std::int32_t max, large, small;
    bool enabled;
  } cases[] = {
      {2000, 400, 1600, 533, 21, true},
      {400, 400, 0, 1, 1, false},
      {300, 400, 0, 1, 1, false},
      {401, 400, 1, 0, 1, true},
      {60000, 1000, 59000, 19666, 738, true},  // beyond 32767: still a working bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer);
    const ScrollBarState b = sizeScrollBar(c.viewer, c.container);
    EXPECT_EQ(b.min, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(b.max, c.max);
    EXPECT_EQ(b.enabled, c.enabled);
    if (c.enabled) {
      EXPECT_EQ(b.largeChange, c.large);
      EXPECT_EQ(b.smallChange, c.small);
    }
  }
  ScrollBarState wide = sizeScrollBar(60000, 1000);
  EXPECT_EQ(wide.clamp(45000), 45000);
  EXPECT_EQ(wide.clamp(70000), 59000);
  EXPECT_EQ(wide.clamp(-5), 0);
}

TEST(ScrollBars, ShiftMovesTheOtherBarByTheSameDistanceAndCtrlToTheSameValue) {
  ScrollBarState other = sizeScrollBar(2000, 400);
  other.value = 100;
  EXPECT_EQ(mirroredScrollValue(50, 80, other, false), 130);
  EXPECT_EQ(mirroredScrollValue(50, 80, other, true), 80);
  EXPECT_EQ(mirroredScrollValue(80, 50, other, false), 70);
  other.value = 1590;
  EXPECT_EQ(mirroredScrollValue(50, 80, other, false), 1600);  // stops at its end
  other.max = 60;  // shorter than the new value: stays
  EXPECT_EQ(mirroredScrollValue(50, 80, other, false), std::nullopt);
  other = ScrollBarState{};  // disabled
  EXPECT_EQ(mirroredScrollValue(0, 10, other, true), std::nullopt);
}

TEST(Wheel, BarChoiceAndStepsClampedAtBothEnds) {
  // Vertical when exactly one or all three hold.
  EXPECT_EQ(wheelScrollAxis(false, true, false), ScrollAxis::Vertical);    // side by side: plain wheel scrolls down
  EXPECT_EQ(wheelScrollAxis(false, false, false), ScrollAxis::Horizontal); // one above the other
  EXPECT_EQ(wheelScrollAxis(true, true, false), ScrollAxis::Horizontal);   // a tilt swaps
  EXPECT_EQ(wheelScrollAxis(false, true, true), ScrollAxis::Horizontal);   // a middle click swaps
  EXPECT_EQ(wheelScrollAxis(true, true, true), ScrollAxis::Vertical);
  EXPECT_EQ(wheelScrollAxis(true, false, false), ScrollAxis::Vertical);

  ScrollBarState bar = sizeScrollBar(2000, 400);  // small change 21
  bar.value = 100;
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Vertical, -120), 121);  // towards the user: down
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Vertical, 120), 79);
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Horizontal, 120), 121);  // right
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Vertical, -240), 142);
  bar.value = 0;
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Vertical, 120), 0);
  bar.value = bar.max;
  EXPECT_EQ(wheelScrollValue(bar, ScrollAxis::Vertical, -120), 1600);
}

TEST(AutoScroll, StepsTowardsThePointerAndStopsWhenTheBarCannotMove) {
  ViewerBars bars;
  bars.h = sizeScrollBar(1000, 300);  // max 700
  bars.v = sizeScrollBar(200, 300);   // disabled
  std::int32_t x = 2000, y = -5;
  AutoScrollStep s = autoScrollStep(x, y, {1000, 200}, {300, 300}, bars, 3);
  EXPECT_EQ(x, 1000);  // clamped to the viewer
  EXPECT_EQ(y, 0);
  EXPECT_TRUE(s.movedH);
  EXPECT_EQ(s.h, 3);
  EXPECT_FALSE(s.movedV);
  // At the end of the bar nothing moves any more, so a loop over steps ends.
  bars.h.value = 699;
  x = 1000;
  s = autoScrollStep(x, y, {1000, 200}, {300, 300}, bars, 3);
  EXPECT_EQ(s.h, 700);
  EXPECT_TRUE(s.moved());
  bars.h.value = 700;
  s = autoScrollStep(x, y, {1000, 200}, {300, 300}, bars, 3);
  EXPECT_FALSE(s.moved());
  // Left of the visible part: back by the amount.
  bars.h.value = 300;
  x = 100;
  s = autoScrollStep(x, y, {1000, 200}, {300, 300}, bars, 3);
  EXPECT_EQ(s.h, 297);
}

TEST(SnapToPoint, CentredTargetClampedToTheBar) {
  const ScrollBarState bar = sizeScrollBar(2000, 400);  // max 1600
  EXPECT_EQ(centredScrollValue(1000, 1.0f, 400, bar), 800);
  EXPECT_EQ(centredScrollValue(1000, 0.5f, 400, bar), 300);
  EXPECT_EQ(centredScrollValue(1990, 1.0f, 400, bar), 1600);  // beyond max
  EXPECT_EQ(centredScrollValue(50, 1.0f, 400, bar), 0);       // negative
}

TEST(Arrangement, PointsRightInTheLeftImageAndLeftInTheRightGoSideBySide) {
  const DisplayedImage a{4000, 3000, 1}, b{4000, 3000, 1};
  const ArrangementSums s = sumPairOffsets({{3800, 1500, 200, 1600}, {3900, 1400, 100, 1500}}, a, b);
  EXPECT_EQ(s.sx1, 3700);  // (1800 + 1900)
  EXPECT_EQ(s.sy1, -100);
  EXPECT_EQ(s.sx2, -3700);
  EXPECT_EQ(s.sy2, 100);
  EXPECT_EQ(s.logText(), "im1 lr, tb=3700,-100     im2 lr, tb=-3700,100");
  EXPECT_EQ(chooseViewerOrientation(s, a, b), std::optional<bool>(true));
  ViewerBars b1, b2;
  b1.h = sizeScrollBar(2000, 500);
  b1.v = sizeScrollBar(1500, 500);
  b2 = b1;
  const BarTargets t = controlPointTargets(s, true, 0.5f, a, b, {2000, 1500}, {2000, 1500}, b1, b2);
  EXPECT_EQ(t.h1, 1500);  // max: the right edge
  EXPECT_EQ(t.h2, 0);     // min: the left edge
  // Along the splitter: the mean position, 0.5 x (1500 - 50) x 1000 / 1500.
  EXPECT_EQ(t.v1, 483);
  EXPECT_EQ(t.v2, 517);
}

TEST(Arrangement, PointsAboveAndBelowStackTheViewersAndTurnedImagesSwapTheirSides) {
  const DisplayedImage a{4000, 3000, 1}, b{4000, 3000, 1};
  const ArrangementSums s = sumPairOffsets({{2000, 2900, 2000, 100}}, a, b);
  EXPECT_EQ(chooseViewerOrientation(s, a, b), std::optional<bool>(false));
  // Mixed: keep.
  const ArrangementSums mixed = sumPairOffsets({{3900, 1500, 2000, 100}}, a, b);
  EXPECT_EQ(chooseViewerOrientation(mixed, a, b), std::nullopt);
  // An image turned a quarter (orientation 6) is 3000 wide and 4000 high on screen.
  const DisplayedImage turned{4000, 3000, 6};
  EXPECT_EQ(turned.displayed(), (SizeI{3000, 4000}));
  const ArrangementSums t = sumPairOffsets({{2000, 0, 2000, 1500}}, turned, b);
  // The stored top edge lies at the right in the turned picture (its last column, 2999).
  EXPECT_EQ(t.sx1, 1499);
  EXPECT_EQ(t.sy1, 0);
}

TEST(Arrangement, WithoutPointsTheSharedEdgesShowAndDisabledBarsStay) {
  ViewerBars b1, b2;
  b1.h = sizeScrollBar(2000, 400);
  b1.v = sizeScrollBar(1001, 400);  // max 601
  b2.h = sizeScrollBar(2000, 400);
  b2.v = sizeScrollBar(300, 400);  // disabled
  BarTargets t = sharedEdgeTargets(true, b1, b2);
  EXPECT_EQ(t.h1, 1600);
  EXPECT_EQ(t.h2, 0);
  EXPECT_EQ(t.v1, 300);  // 300.5 to even
  EXPECT_EQ(t.v2, std::nullopt);
  t = sharedEdgeTargets(false, b1, b2);
  EXPECT_EQ(t.v1, 601);
  EXPECT_EQ(t.v2, std::nullopt);
  EXPECT_EQ(t.h1, 800);
  EXPECT_EQ(t.h2, 800);
}

TEST(CloseUp, ZoomStaysWithinOneAndTwenty) {
  float offset = 0;
  for (int i = 0; i < 5; ++i) offset = clampCloseUpZoomOffset(2.0f, offset - 0.5f);
  EXPECT_FLOAT_EQ(offset, -1.0f);
  offset = 0;
  for (int i = 0; i < 40; ++i) offset = clampCloseUpZoomOffset(2.0f, offset + 0.5f);
  EXPECT_FLOAT_EQ(offset, 18.0f);
  EXPECT_FALSE(floatingCloseUpView(10, 10, {53, 53}, 0.0f, 0.0f).has_value());
  EXPECT_FALSE(staticCloseUpView(10, 10, {53, 53}, 0.0f, 0.2f).has_value());  // rounds to 0
}

TEST(CloseUp, TheCentrePixelShowsThePointersPixelAtEveryZoomAndSize) {
  for (double z : {1.0, 1.5, 2.0, 2.5, 3.0, 7.0, 20.0}) {
    for (SizeI w : {SizeI{53, 53}, SizeI{54, 40}, SizeI{249, 105}, SizeI{1, 1}}) {
      SCOPED_TRACE(std::to_string(z) + " " + std::to_string(w.width) + "x" + std::to_string(w.height));
      const auto v = floatingCloseUpView(1034, 512, w, static_cast<float>(z), 0);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->imagePixelAt(v->windowCx, v->windowCy).x, 1034);
      EXPECT_EQ(v->imagePixelAt(v->windowCx, v->windowCy).y, 512);
      // Every image pixel is z window pixels wide (the pixels at both edges may be cut).
      const int span = v->imagePixelAt(w.width - 1, 0).x - v->imagePixelAt(0, 0).x + 1;
      EXPECT_NEAR(span, w.width / z, 2.0);
      EXPECT_EQ(v->source.x, v->imagePixelAt(0, 0).x);
    }
  }
  const auto s = staticCloseUpView(100, 80, {53, 53}, 2.4f, 0.0f);  // zoom rounded to 2
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->zoom, 2.0);
  EXPECT_EQ(s->imagePixelAt(s->windowCx, s->windowCy).x, 100);
  EXPECT_EQ(staticCloseUpCircle({53, 53}, 10), (RectI{15, 15, 20, 20}));
}

TEST(CloseUp, GridStopsShortOfTheCentreAndTheWindowSitsUpLeftOfThePointer) {
  const CloseUpGrid g = closeUpGrid({54, 40}, 10);
  EXPECT_EQ(g.lines[0][1].x, 17);
  EXPECT_EQ(g.lines[1][0].x, 37);
  EXPECT_EQ(g.lines[2][1].y, 10);
  EXPECT_EQ(g.lines[3][0].y, 30);
  EXPECT_EQ(g.circle, (RectI{17, 10, 20, 20}));
  ViewerBars bars;
  bars.h = sizeScrollBar(2000, 400);
  bars.h.value = 100;
  // Offset -120 twips and 800 wide: the window ends 8 pixels left of the pointer.
  const PointI at = closeUpWindowPosition({10, 50}, 300, 200, bars, -120, {800, 800});
  EXPECT_EQ(at.x, 10 + 200 - 61);
  EXPECT_EQ(at.y, 50 + 200 - 61);
}

// The close-up beside the pointer stays on its viewer's container: where it
// would reach over the tab strip above, the other viewer or off the page, it
// takes the other side of the pointer at the same distance.
TEST(CloseUp, TheWindowBesideThePointerStaysOnItsContainer) {
  const RectI container{500, 40, 400, 300};  // a right viewer below its tab strip
  const SizeI window{53, 53};
  struct Case {
    const char* where;
    PointI pointer, at;
  } cases[] = {
      {"in the middle: up and left", {700, 200}, {639, 139}},
      {"near the top: below the pointer", {700, 60}, {639, 68}},
      {"near the left edge: right of the pointer", {520, 200}, {528, 139}},
      {"in the top left corner: both", {510, 45}, {518, 53}},
      {"at the last pixel up and left still fits", {561, 101}, {500, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const PointI placed{c.pointer.x - 61, c.pointer.y - 61};
    EXPECT_EQ(keepCloseUpOnContainer(placed, window, c.pointer, container), c.at);
  }
  // A container too small for the window on either side keeps the placement.
  EXPECT_EQ(keepCloseUpOnContainer({439, 19}, window, {500, 80}, {480, 60, 70, 70}), (PointI{439, 19}));
}

TEST(CloseUp, BrightnessMultipliesAndClamps) {
  struct Case {
    RgbColor in;
    float factor;
    RgbColor out;
  } cases[] = {{{100, 150, 200}, 2.0f, {200, 255, 255}},
               {{100, 150, 200}, 0.8f, {80, 120, 160}},
               {{0, 255, 1}, 2.0f, {0, 255, 2}},
               {{3, 5, 8}, 0.5f, {2, 2, 4}}};  // halves to even
  for (const Case& c : cases) EXPECT_EQ(brightenPixel(c.in, c.factor), c.out);
}

TEST(Layout, SideBySideAndStackedViewersAndATooSmallPage) {
  ViewerLayoutInput in;
  in.pageWidth = 1000;
  in.pageHeight = 700;
  in.edge = 5;
  in.tabStripTop = 13;
  in.tabStripHeight = 24;
  in.hScrollHeight = 16;
  in.vScrollWidth = 16;
  in.listTop = 500;
  ViewerLayout l = layoutViewers(in);
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.viewerHeight, 500 - 37 - 16 - 5);
  EXPECT_EQ(l.container[0], (RectI{5, 37, 479, 442}));
  EXPECT_EQ(l.container[1], (RectI{500, 37, 479, 442}));
  EXPECT_EQ(l.vScroll[0].x, 484);
  EXPECT_EQ(l.hScroll[1].y, 37 + 442);
  EXPECT_EQ(l.tabStrip[1].x, 500);
  in.maximize = true;
  EXPECT_EQ(layoutViewers(in).viewerHeight, 700 - 37 - 16 - 5);
  in.maximize = false;
  in.sideBySide = false;
  l = layoutViewers(in);
  EXPECT_EQ(l.container[0].height, 213);  // (442 - 16) / 2
  EXPECT_EQ(l.container[1].y, 37 + 213 + 16);
  EXPECT_EQ(l.tabStrip[1].x, 500);
  in.listTop = 40;  // nothing left for the viewers
  EXPECT_FALSE(layoutViewers(in).valid);
}

}  // namespace
}  // namespace corv::desk
