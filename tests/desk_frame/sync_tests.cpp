// Screen and project kept in step: what each tab shows of the project and
// what it takes back.
#include "desk/mainwindow/screensync.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "tests/desk_frame/frame_fixture.h"

namespace corv::desk::test {
namespace {

// Checks the round trip between a project and its screens: a test fills a lens, create or
// optimizer screen from the project, changes it as a user would, hands it back and reads the
// project. What the combo boxes offer depends on the stitcher path in the settings, so the
// constructor sets that path before it fills them. The boxes keep what they were filled with, and
// a test that changes the stitcher and wants them to follow has to fill them again.
class Sync : public FrameTest {
 protected:
  Sync() {
    settings().PTStitcherLocation = "/opt/corvanta/corvweave";
    settings().PTOptimizerLocation = "/opt/corvanta/corvweave";
    sync.populateGlobalComboBoxes();
  }

  // Sets only a name and a size and writes no picture to disk. The caller shares the object with
  // the project, so it can see what a sync wrote to the image.
  std::shared_ptr<cFileData> addImage(const std::string& name) {
    auto f = std::make_shared<cFileData>();
    f->name = (temp.path() / name).string();
    f->width = 3000;
    f->height = 2000;
    project().addFileData(f);
    return f;
  }

  // Keeps the order of the items, so a test can check positions as well as presence.
  std::vector<int> codes(const std::vector<ComboItem>& items) {
    std::vector<int> out;
    for (const auto& i : items) out.push_back(i.code);
    return out;
  }

  cScreenSync sync;
};

TEST_F(Sync, ComboBoxesOfferWhatTheEnginesCanDo) {
  const std::vector<int> projections = codes(projectionComboItems({}));
  EXPECT_EQ(projections.front(), 0);
  // The list has gaps yet still ends at 29, so a position in the box can't be used as a projection
  // code.
  for (int hidden : {12, 27, 28}) EXPECT_EQ(std::count(projections.begin(), projections.end(), hidden), 0);
  EXPECT_EQ(projections.back(), 29);
  // The codes passed in are left out: without 1 and 2, the entry after 0 is 3.
  EXPECT_EQ(codes(projectionComboItems({1, 2})).at(1), 3);
  // Code 6 stands first and 0 third, which is why a selection has to go through the code and not
  // the index.
  EXPECT_EQ(codes(interpolatorComboItems()), (std::vector<int>{6, 5, 0, 1, 2, 3, 4, 7, 8, 9}));
  const std::vector<int> formats = codes(outputFormatComboItems());
  EXPECT_EQ(std::count(formats.begin(), formats.end(), 13), 0);  // PTStitcher only
  EXPECT_EQ(std::count(formats.begin(), formats.end(), 16), 1);  // PSB: own stitcher
  const std::vector<int> lensTypes = codes(lensTypeComboItems());
  EXPECT_EQ(std::count(lensTypes.begin(), lensTypes.end(), 3), 0);
  EXPECT_GT(lensTypes.size(), 5u);

  // The item functions read the path at each call, so the new setting counts at once, without
  // filling the boxes again.
  settings().PTStitcherLocation = "/usr/bin/PTStitcher";
  EXPECT_EQ(codes(projectionComboItems({})).back(), 7);
  EXPECT_EQ(codes(interpolatorComboItems()).size(), 8u);
  const std::vector<int> ptFormats = codes(outputFormatComboItems());
  EXPECT_EQ(std::count(ptFormats.begin(), ptFormats.end(), 13), 1);
  EXPECT_EQ(std::count(ptFormats.begin(), ptFormats.end(), 16), 0);
  // Code 3, which the other engine's list lacks, is offered here.
  EXPECT_EQ(codes(lensTypeComboItems()), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(Sync, SelectingByCodeFallsBackOnce) {
  // The codes are unsorted, so an index can't pass for a code.
  const std::vector<ComboItem> items = {{"a", 5}, {"b", 1}, {"c", 9}};
  // The result is an index: code 9 sits at 2. When the code is missing the fallback code is looked
  // up, so 12 with fallback 1 gives 1; when both are missing the first item is taken.
  EXPECT_EQ(selectComboItemByData(items, 9, 1), 2);
  EXPECT_EQ(selectComboItemByData(items, 12, 1), 1);
  EXPECT_EQ(selectComboItemByData(items, 12, 7), 0);
  EXPECT_EQ(selectComboItemByData(items, 12, -1), 0);
  // An empty list has no first item to fall back on, hence -1.
  EXPECT_EQ(selectComboItemByData({}, 1, 1), -1);
  // The second argument is the greatest number of decimals: 12.45 is not rounded up at one place,
  // a small value is not written with an exponent, and -3 gets no trailing zeros.
  EXPECT_EQ(formatValueInParentheses(12.45, 1), " (12.4)");
  EXPECT_EQ(formatValueInParentheses(0.00012345, 4), " (0.0001)");
  EXPECT_EQ(formatValueInParentheses(-3, 2), " (-3)");
}

TEST_F(Sync, CodesTheBoxesDoNotOfferAreKeptWhenTheTabIsLeft) {
  // Each code is one its box lacks under the stitcher set below, so the screen can only show a
  // fallback, which must not overwrite the project.
  project().projection = 12;
  project().output_file_format = 13;
  project().interpolatorSetting = 8;
  settings().PTStitcherLocation = "/usr/bin/PTmender";  // interpolator 8 is the own engine's
  // The constructor filled the boxes for the other stitcher.
  sync.populateGlobalComboBoxes();
  LensScreen lens = sync.updateGUIFromProject(project());
  EXPECT_EQ(lens.projection, 1);  // the box shows its fallback
  // The screen goes back untouched, still showing 1, and the project must keep its 12.
  sync.updateProjectFromLensTab(lens, project());
  EXPECT_EQ(project().projection, 12);
  EXPECT_EQ(project().interpolatorSetting, 8);
  CreateScreen create = sync.updateCreateTabFromProject(project());
  EXPECT_EQ(create.outputFormat, 1);
  sync.updateProjectFromGUI(create, project());
  EXPECT_EQ(project().output_file_format, 13);
  // A choice the user makes is taken.
  lens = sync.updateGUIFromProject(project());
  // 2 differs from the fallback 1 on show, so this is a real change.
  lens.projection = 2;
  sync.updateProjectFromLensTab(lens, project());
  EXPECT_EQ(project().projection, 2);
}

// Morph-to-fit is PTStitcher's: leaving the Lens tab with any other stitcher
// switches it off, whatever the project held; colour correction stays.
TEST_F(Sync, LeavingTheLensTabKeepsMorphToFitOnlyForPTStitcher) {
  struct Case {
    const char* stitcher;
    int chosen;    // the morph-to-fit button on the screen
    int expected;  // the project's value afterwards
  };
  for (const Case& c : {Case{"/opt/corvanta/corvweave", 1, 0}, Case{"/usr/bin/PTmender", 2, 0},
                        Case{"/usr/bin/PTStitcher", 2, 2}, Case{"/usr/bin/PTStitcher", 0, 0}}) {
    SCOPED_TRACE(std::string(c.stitcher) + " " + std::to_string(c.chosen));
    settings().PTStitcherLocation = c.stitcher;
    // Starts at 1, which no case expects afterwards, so a sync that left the field alone would
    // fail in all four.
    project().morphToFit = 1;
    project().color_correct_mode = 1;
    LensScreen lens = sync.updateGUIFromProject(project());
    lens.morphToFit = c.chosen;
    sync.updateProjectFromLensTab(lens, project());
    EXPECT_EQ(project().morphToFit, c.expected);
    EXPECT_EQ(project().color_correct_mode, 1);
  }
}

TEST_F(Sync, BlendedOutputTurnsTheBlenderOnAndIsShownAgain) {
  CreateScreen create = sync.updateCreateTabFromProject(project());
  create.outputFormat = 14;
  sync.updateProjectFromGUI(create, project());
  EXPECT_EQ(project().output_file_format, 14);
  EXPECT_TRUE(project().runBlenderOnOutput);
  // The screen is built anew from the project, so format 14 has to survive being stored along with
  // the blender flag.
  EXPECT_EQ(sync.updateCreateTabFromProject(project()).outputFormat, 14);
  create = sync.updateCreateTabFromProject(project());
  // The flag follows the format both ways: a plain format switches the blender off again.
  create.outputFormat = 1;
  sync.updateProjectFromGUI(create, project());
  EXPECT_FALSE(project().runBlenderOnOutput);
}

TEST_F(Sync, WholeNumberBoxesThatAreNoNumbersKeepTheirValue) {
  project().full_width = 3000;
  project().lens_ignore_top = 12;
  project().full_FOV = 100;
  CreateScreen create = sync.updateCreateTabFromProject(project());
  create.sizes[2] = "wide";
  create.fov = "abc";  // refused, as the width: the panorama keeps both
  // One refused box doesn't stop the check of the next: the single call reports the field of view
  // first, then the width, and returns false.
  EXPECT_FALSE(sync.updateProjectFromGUI(create, project()));
  EXPECT_EQ(project().full_width, 3000);
  EXPECT_EQ(project().full_FOV, 100);
  ASSERT_EQ(dialogs->count("messageBox"), 2u);
  // Finding the text at position 0 means the message starts with it; the rest is left open.
  EXPECT_EQ(dialogs->calls[0].text.rfind("The panorama's field of view (", 0), 0u) << dialogs->calls[0].text;
  EXPECT_EQ(dialogs->calls[1].text, "The panorama's width must be a whole number from 1 to 2147483647, not \"wide\".");
  LensScreen lens = sync.updateGUIFromProject(project());
  lens.lensParams[9] = "12.5.1";
  sync.updateProjectFromLensTab(lens, project());
  EXPECT_EQ(project().lens_ignore_top, 12);
  // On the lens settings screen the message names the field.
  EXPECT_EQ(dialogs->calls.back().text, "Ignore Pixels Top must be a number from 0 to 2147483647, not \"12.5.1\".");
}

TEST_F(Sync, LensValuesAndLinksReachTheImages) {
  auto a = addImage("a.jpg");
  auto b = addImage("b.jpg");
  LensScreen lens = sync.updateGUIFromProject(project());
  // Wider than high makes it landscape; the size is that of the images added above.
  EXPECT_EQ(lens.orientation, "Orientation: Landscape w:3000 h:2000");
  EXPECT_FALSE(lens.showMorphToFitFrame);
  lens.lensParams[0] = "75";
  lens.linkParams[1] = false;  // b per image from now on
  lens.lensParams[2] = "0.02";
  sync.updateProjectFromLensTab(lens, project());
  EXPECT_EQ(project().lens_FOV, 75.f);
  // The one value typed reaches both images as well as the project.
  EXPECT_EQ(a->lens_FOV, 75.f);
  EXPECT_EQ(b->lens_FOV, 75.f);
  EXPECT_FALSE(project().link_b);
  // The focal-length boxes follow from the field of view (rectilinear,
  // 3000 x 2000 at 90 degrees: an 18 mm lens).
  project().lens_FOV = 90;
  project().focal_length_multiplier = 1.5f;
  lens = sync.updateGUIFromProject(project());
  // 90 degrees across a 36 mm frame gives 18 / tan(45) = 18 mm; divided by the multiplier 1.5, the
  // other box shows 12.
  EXPECT_NEAR(mcSng(lens.lensParams[12]), 18.0, 1e-4);
  EXPECT_NEAR(mcSng(lens.lensParams[11]), 12.0, 1e-4);
  EXPECT_EQ(lens.lensParams[6], "1.5");
}

TEST_F(Sync, OptimizerListsFollowTheLinks) {
  auto a = addImage("a.jpg");
  auto b = addImage("b.jpg");
  b->yaw = 12.5f;
  b->link_yaw = a->name;
  b->lens_a = 0.012345f;
  project().referenceImage = 2;
  OptimizerScreen s = sync.populateOptimizerLists(project());
  // One shared entry for each of the eight lens links that are switched off further down.
  EXPECT_EQ(s.lists[3].size(), 8u);
  EXPECT_FALSE(s.lensFrameVisible);
  EXPECT_EQ(s.lists[3][0].key, "all_images_FOV");
  EXPECT_EQ(s.lists[3][0].text, "FOV (50)");
  // The link is stored as a file name but shown as the number of the image it points to.
  EXPECT_EQ(s.lists[0][1].text, "Img2 (12.5) [=1]");
  EXPECT_EQ(s.lists[4][1].text, "Img2");
  EXPECT_TRUE(s.utilityVisible[0]);   // a yaw is not 0
  EXPECT_FALSE(s.utilityVisible[1]);  // every pitch is
  // referenceImage counts from 1 and the rows from 0, so 2 selects row 1.
  EXPECT_TRUE(s.lists[5][1].selected);
  EXPECT_TRUE(s.configureOptimizerVisible);

  project().link_a = project().link_b = project().link_c = project().link_d = false;
  project().link_e = project().link_g = project().link_t = project().link_FOV = false;
  s = sync.populateOptimizerLists(project());
  // With no lens value shared the common list empties, and the per-image lens lists take its
  // place.
  EXPECT_TRUE(s.lists[3].empty());
  EXPECT_TRUE(s.lensFrameVisible);
  EXPECT_EQ(s.lists[6][1].text, "Img2 (0.0123)");
  EXPECT_TRUE(s.utilityVisible[25]);
  // Taken back: check states, the reference image, per-image lens flags.
  s.lists[1][0].checked = false;
  s.lists[6][1].checked = false;
  // Each row has its own selected flag, so moving the reference means clearing one row and setting
  // another.
  s.lists[5][1].selected = false;
  s.lists[5][0].selected = true;
  sync.updateOptimizerSettings(s, project());
  EXPECT_FALSE(a->optimizePitch);
  EXPECT_FALSE(b->optimize_a);
  EXPECT_EQ(project().referenceImage, 1);

  project().referenceImage = 5;  // names no image
  // Filling the lists also writes to the project: with two images, reference 5 is reset to -1.
  sync.populateOptimizerLists(project());
  EXPECT_EQ(project().referenceImage, -1);
}

}  // namespace
}  // namespace corv::desk::test
