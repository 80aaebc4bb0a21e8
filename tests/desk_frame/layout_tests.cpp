// The main window's layout arithmetic, in twips.
#include <gtest/gtest.h>

#include "desk/mainwindow/cMainLayout.h"

namespace corv::desk {
namespace {

// Sizes are width, then height. The tests below repeat these numbers as literals (1500, 4000,
// 6600, 375), so a change here has to be carried into their expectations. lblExif and
// lvControlPoints have width 0 because the layout computes their widths.
cMainLayout withDesignSizes() {
  cMainLayout l;
  l.setDesignSize("frameYawPitchRoll", 9000, 1500);
  l.setDesignSize("frameAddRemove", 2000, 4000);
  l.setDesignSize("cmdAutoCreate", 2000, 500);
  l.setDesignSize("lblExif", 0, 300);
  l.setDesignSize("chkShutdownAfterAutoOptimize", 3000, 300);
  l.setDesignSize("frmOptimizer", 2200, 1400);
  l.setDesignSize("frameTransform", 2000, 1100);
  l.setDesignSize("cmdShowScript_2", 1400, 400);
  l.setDesignSize("cmdConfigureOptimizer", 1800, 400);
  l.setDesignSize("cmdSetCenterPanoPoint", 1600, 400);
  l.setDesignSize("cmdShowCameraParams", 1500, 400);
  l.setDesignSize("labelMisc_5", 0, 450);
  l.setDesignSize("labelMisc_6", 0, 450);
  l.setDesignSize("labelMisc_14", 0, 250);
  // The optimizer test relies on the height 375: the list above button 29 ends at M - 375 - e.
  for (int i = 0; i < 34; ++i) l.setDesignSize("cmdParameterUtilities_" + std::to_string(i), 700, 375);
  // The height 250 reappears as the offset of the yaw, pitch and roll lists below the middle.
  for (int i = 2; i <= 4; ++i) l.setDesignSize("labelMisc_" + std::to_string(i), 500, 250);
  l.setDesignSize("framePanoramaParams", 6600, 6000);
  l.setDesignSize("frameControlPointControls", 5000, 1800);
  l.setDesignSize("frameNavigationButtons", 2000, 1800);
  l.setDesignSize("lvControlPoints", 0, 2500);
  l.setDesignSize("labelMisc_22", 2000, 600);
  return l;
}

// The tab control takes 120 twips off the inner width and 80 off the height left under the
// toolbar: 15000 - 120 = 14880 and 10500 - 750 - 80 = 9670. The frame loses another 160 each way,
// plus 295 on the side with the headers. With hidden tabs its height is one twip less: 9670 - 161
// = 9509.
TEST(MainLayout, TabControlAndFramesFollowTheToolbarAndTabSettings) {
  struct Case {
    bool toolbar;
    // The side bearing the headers when tabs are shown: 0 moves the frame's top to 375, 2 moves
    // its left edge to 375, and 3 only narrows it to 14425.
    int position;
    bool tabs;
    TwipRect tabControl, frame;
  };
  // Inner area 15000 x 10500 twips, toolbar 750 high, tab headers 295.
  const Case cases[] = {
      {true, 1, false, {60, 750, 14880, 9670}, {80, 80, 14720, 9509}},
      {false, 1, false, {60, 0, 14880, 10420}, {80, 80, 14720, 10259}},
      {true, 0, true, {60, 750, 14880, 9670}, {80, 375, 14720, 9215}},
      {true, 2, true, {60, 750, 14880, 9670}, {375, 80, 14425, 9510}},
      {true, 3, true, {60, 750, 14880, 9670}, {80, 80, 14425, 9510}},
  };
  for (const Case& c : cases) {
    cMainLayout l = withDesignSizes();
    MainLayoutOptions o;
    o.showToolbar = c.toolbar;
    o.screenTabPosition = c.position;
    o.showScreenTabs = c.tabs;
    l.layoutAll(15000, 10500, 750, o);
    // A failure prints position and toolbar flag run together: "11" is position 1 with the
    // toolbar.
    EXPECT_EQ(l.tabControl(), c.tabControl) << c.position << c.toolbar;
    EXPECT_EQ(l.frame(), c.frame) << c.position << c.toolbar;
    EXPECT_EQ(l.frameWidth(), c.frame.width);
    EXPECT_EQ(l.frameHeight(), c.frame.height);
  }
}

TEST(MainLayout, SplitHalvesToEven) {
  cMainLayout l = withDesignSizes();
  MainLayoutOptions o;
  o.showToolbar = false;
  // Frame width = inner - 120 - 160: 5001 gives 2500.5 -> 2500; 5003 gives 2501.5 -> 2502.
  l.layoutAll(5001 + 280, 8000, 0, o);
  EXPECT_EQ(l.splitPosition(), 2500);
  l.layoutAll(5003 + 280, 8000, 0, o);
  EXPECT_EQ(l.splitPosition(), 2502);
}

TEST(MainLayout, SourceImagesTabPlacesTheListBetweenItsFrames) {
  cMainLayout l = withDesignSizes();
  l.layoutAll(15000, 10500, 750, {});
  // Width and height are read back from the layout, so the expectations hold whatever tab settings
  // the default options carry. e is the gap at edges and between controls, t the top of the
  // content.
  const int W = l.frameWidth(), H = l.frameHeight(), e = 80, t = 200;
  EXPECT_EQ(l.rect("frameYawPitchRoll"), (TwipRect{e, H - 1500 - e, 9000, 1500}));
  EXPECT_EQ(l.rect("frameAddRemove"), (TwipRect{W - 2000 - e, t, 2000, 4000}));
  EXPECT_EQ(l.rect("cmdAutoCreate"), (TwipRect{W - 2000 - e, t + 4000 + e, 2000, 500}));
  EXPECT_EQ(l.rect("lblExif"), (TwipRect{e, H - 1500 - e - 300 - e, W - 2 * e, 300}));
  const TwipRect list = l.rect("listViewSourceImages");
  EXPECT_EQ(list.left, e);
  EXPECT_EQ(list.top, t);
  EXPECT_EQ(list.right(), W - 2000 - e - e);
  // With the sizes above, the label's top is H - 1960, so the list ends at H - 2040.
  EXPECT_EQ(list.bottom(), l.rect("lblExif").top - e);
}

TEST(MainLayout, OptimizerColumnsNeverNarrowerThan1460Twips) {
  cMainLayout l = withDesignSizes();
  MainLayoutOptions o;
  o.showToolbar = false;
  // A frame 10950 twips wide would give 1460 exactly; narrower stays at 1460.
  for (int frameWidth : {8000, 10950, 18000}) {
    l.layoutAll(frameWidth + 280, 9000, 0, o);
    // Adding 0.5 before the cast rounds to the nearest twip: 8000 gives 1067, raised to 1460,
    // while 18000 gives 2400.
    const int expected = std::max(1460, static_cast<int>(0.13333333333333333 * frameWidth + 0.5));
    EXPECT_EQ(l.optimizerColumn(), expected) << frameWidth;
    EXPECT_EQ(l.rect("lvOptimizeParams_0").width, l.optimizerColumn());
    // The columns abut: only the 80 twip edge lies before the first.
    EXPECT_EQ(l.rect("lvOptimizeParams_1").left, 80 + l.optimizerColumn());
  }
}

TEST(MainLayout, OptimizerTabStacksItsControls) {
  cMainLayout l = withDesignSizes();
  l.layoutAll(19000, 11000, 750, {});
  const int W = l.frameWidth(), H = l.frameHeight(), e = 80, t = 200;
  // C is the width of one list column; M is the height at which the upper controls end and the
  // lower ones begin.
  const int C = l.optimizerColumn(), M = l.optimizerMiddle();
  const TwipRect check = l.rect("chkShutdownAfterAutoOptimize");
  EXPECT_EQ(check.right(), W - e);
  EXPECT_EQ(check.bottom(), H - e);
  const TwipRect run = l.rect("frmOptimizer");
  EXPECT_EQ(run.bottom(), check.top - e);
  EXPECT_EQ(l.rect("frameTransform").right(), run.left - e);
  EXPECT_EQ(l.rect("cmdShowScript_2").bottom(), check.top - e);
  EXPECT_EQ(l.rect("cmdConfigureOptimizer").bottom(), l.rect("cmdShowScript_2").top);
  // Reference frame and the lists above the middle.
  const TwipRect center = l.rect("framePanoCenter");
  // The frame is slightly wider than a column: for C = 2496 the product 2701.86 becomes 2702.
  EXPECT_EQ(center, (TwipRect{e, t, static_cast<int>(1.0824742268041236 * C + 0.5), M - t}));
  EXPECT_EQ(l.rect("cmdShowCameraParams").bottom(), M);
  EXPECT_EQ(l.rect("lvOptimizeParams_3").bottom(), M - 400 - e);
  EXPECT_EQ(l.rect("cmdParameterUtilities_29").bottom(), M);
  EXPECT_EQ(l.rect("lvOptimizeParams_4").bottom(), M - 375 - e);
  // Yaw, pitch and roll: the buttons at the bottom, the list down to "All".
  for (int k = 0; k < 3; ++k) {
    // Button k sits lowest, with button 2k + 3 directly on top: 0 pairs with 3, 1 with 5, 2 with
    // 7. Both are 375 high, so each list ends at H - 830.
    const TwipRect eq = l.rect("cmdParameterUtilities_" + std::to_string(k));
    const TwipRect all = l.rect("cmdParameterUtilities_" + std::to_string(2 * k + 3));
    const TwipRect list = l.rect("lvOptimizeParams_" + std::to_string(k));
    EXPECT_EQ(eq.bottom(), H - e);
    EXPECT_EQ(all.bottom(), eq.top);
    EXPECT_EQ(list.bottom(), all.top);
    EXPECT_EQ(list.top, M + e + 250);
  }
  // The individual lens frame fills the rest above the run buttons; the
  // script box takes the same place.
  const TwipRect lens = l.rect("frmLensParams");
  EXPECT_EQ(lens.left, l.rect("lvOptimizeParams_2").right() + e);
  EXPECT_EQ(lens.right(), W - 2 * e);
  EXPECT_EQ(lens.bottom(), run.top - e);
  EXPECT_EQ(l.rect("txtScript_1"), lens);
  // Its grid stays inside the frame.
  for (int j = 0; j < 8; ++j) {
    // Lists 6 to 13 have coordinates relative to the lens frame, hence the comparison with its
    // width and not its right edge.
    const TwipRect list = l.rect("lvOptimizeParams_" + std::to_string(6 + j));
    EXPECT_LE(list.right(), lens.width);
    EXPECT_GT(list.height, 0);
  }
  for (int i = 25; i <= 28; ++i) EXPECT_LE(l.rect("cmdParameterUtilities_" + std::to_string(i)).bottom(), lens.height);
}

TEST(MainLayout, CreateTabScriptBoxFillsTheRightSide) {
  cMainLayout l = withDesignSizes();
  l.layoutAll(15000, 10500, 750, {});
  const int W = l.frameWidth(), H = l.frameHeight();
  // The left edge is 80 + 6600 + 80 = 6760, just past framePanoramaParams.
  EXPECT_EQ(l.rect("txtScript_0"), (TwipRect{80 + 6600 + 80, 200, W - (80 + 6600 + 80) - 80, H - 200 - 80}));
}

TEST(MainLayout, ControlPointsTabHidesItsListsWhenTheViewersAreMaximised) {
  cMainLayout l = withDesignSizes();
  MainLayoutOptions o;
  o.maximizeImageWindows = true;
  l.layoutAll(15000, 10500, 750, o);
  EXPECT_TRUE(l.hidden("lvControlPoints"));
  // A hidden list still gets its rectangle, as wide as the split less 80 twips on either side.
  EXPECT_EQ(l.rect("lvControlPoints").width, l.splitPosition() - 160);
  o.maximizeImageWindows = false;
  // The same object is laid out again, so visibility has to follow the new options and not the
  // previous pass.
  l.layoutAll(15000, 10500, 750, o);
  EXPECT_FALSE(l.hidden("frameNavigationButtons"));
  EXPECT_EQ(l.rect("frameNavigationButtons").left, 80 + 5000 + 80);
}

}  // namespace
}  // namespace corv::desk
