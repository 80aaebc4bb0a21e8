// The Optimizer tab's lists and buttons and the Preview and Create tab's
// sizes, as their handlers change them.
#include <cmath>

#include "desk/workflow/createtab.h"
#include "desk/workflow/optimizertab.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// Three images and a lists model to match: the Lens list has one row for each of eight parameters,
// told apart by tag, and the other lists have one row per image. Image and row numbers in the
// helpers count from 1, while the row vectors count from 0, so image 3 is lists.lists[list][2].
class OptimizerTabTest : public EngineTest {
 protected:
  OptimizerTabTest() {
    addImages(3);
    for (int list = 0; list < optlist::Count; ++list) {
      if (list == optlist::Lens) {
        for (const char* tag : {"FOV", "a", "b", "c", "d", "e", "g", "t"}) lists.lists[list].push_back({tag});
      } else {
        lists.lists[list].resize(3);
      }
    }
  }
  std::vector<bool> checks(int list) {
    std::vector<bool> out;
    for (const auto& row : lists.lists[list]) out.push_back(row.checked);
    return out;
  }
  void select(int list, std::initializer_list<int> rows) {
    for (int r : rows) lists.setSelected(list, r, true);
  }

  OptimizerListsModel lists;
};

TEST_F(OptimizerTabTest, TheReferenceImageIsLeftFixedAndSelected) {
  setReferenceImage(lists, 2);
  for (int list : {optlist::Yaw, optlist::Pitch, optlist::Roll, optlist::D, optlist::E})
    EXPECT_EQ(checks(list), (std::vector<bool>{true, false, true})) << list;
  EXPECT_EQ(checks(optlist::A), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(getSelectedReferenceImage(lists), 2);
  EXPECT_EQ(lists.focusedList, optlist::Reference);
  // With three images, 1 to 3 are valid; 0 and -1 lie below and 4 above, and each leaves the
  // earlier choice in place.
  for (int outside : {0, 4, -1}) {
    setReferenceImage(lists, outside);
    EXPECT_EQ(getSelectedReferenceImage(lists), 2) << outside;
  }

  // Clicking the list: nothing without a selection, else that image.
  lists.setSelected(optlist::Reference, 2, false);
  referenceListClicked(lists, project());
  EXPECT_EQ(project().referenceImage, -1);
  lists.setSelected(optlist::Reference, 3, true);
  referenceListClicked(lists, project());
  EXPECT_EQ(project().referenceImage, 3);
  EXPECT_EQ(checks(optlist::Yaw), (std::vector<bool>{true, true, false}));
}

TEST_F(OptimizerTabTest, AllAndNoneButtons) {
  struct Case {
    int button;
    int list;
    bool all;
  } cases[] = {{3, optlist::Yaw, true},  {4, optlist::Yaw, false}, {5, optlist::Pitch, true}, {8, optlist::Roll, false},
               {9, optlist::A, true},    {12, optlist::B, false},  {15, optlist::FOV, true},  {23, optlist::T, true},
               {24, optlist::T, false},  {29, optlist::UseControlPoints, true}};
  for (const Case& c : cases) {
    // listOfAllNoneButton returns the list and reports All or None through the reference; in this
    // table odd buttons check all rows and even ones clear them.
    bool all = false;
    EXPECT_EQ(listOfAllNoneButton(c.button, all), c.list) << c.button;
    EXPECT_EQ(all, c.all) << c.button;
    EXPECT_EQ(parameterUtilityClicked(c.button, lists, project(), 0), TabRefresh::AfterOptimizerTab);
    EXPECT_EQ(checks(c.list), std::vector<bool>(3, c.all)) << c.button;
  }
  // The control-points list takes yaw, pitch and roll along with setting 1 only.
  parameterUtilityClicked(3, lists, project(), 0);
  // Button 30 clears the control-points list. With the last argument 0 the yaw marks set by button
  // 3 survive; with 1 the same press clears yaw, pitch and roll as well.
  parameterUtilityClicked(30, lists, project(), 0);
  EXPECT_EQ(checks(optlist::Yaw), std::vector<bool>(3, true));
  parameterUtilityClicked(30, lists, project(), 1);
  for (int list : {optlist::Yaw, optlist::Pitch, optlist::Roll}) EXPECT_EQ(checks(list), std::vector<bool>(3, false));
  useControlPointsChanged(lists, 2, true, 1);
  EXPECT_EQ(checks(optlist::Pitch), (std::vector<bool>{false, true, false}));
}

TEST_F(OptimizerTabTest, ResetKeepsTheReferenceImageAndEqualizeCentresTheYaws) {
  project().referenceImage = 1;
  image(1).yaw = 10, image(2).yaw = 50, image(3).yaw = 90;
  image(1).roll = 1, image(2).roll = 2, image(3).roll = 3;
  // Button 31 sets the yaws of all images but the reference image 1 to 0, so 10 stays while 50 and
  // 90 go; button 33 below does the same for the rolls.
  parameterUtilityClicked(31, lists, project(), 0);
  EXPECT_EQ(image(1).yaw, 10);
  EXPECT_EQ(image(2).yaw, 0);
  EXPECT_EQ(image(3).yaw, 0);
  EXPECT_EQ(image(2).roll, 2) << "only the yaws";
  parameterUtilityClicked(33, lists, project(), 0);
  EXPECT_EQ(image(1).roll, 1);
  EXPECT_EQ(image(3).roll, 0);

  image(1).yaw = 10, image(2).yaw = 50, image(3).yaw = 90;
  // Button 0 needs the yaws set anew after the reset. It shifts them all by one amount: 10, 50 and
  // 90 centre on 50, so subtracting 50 gives -40, 0 and 40, and the reference image moves too.
  EXPECT_EQ(parameterUtilityClicked(0, lists, project(), 0), TabRefresh::AfterOptimizerTab);
  EXPECT_NEAR(image(1).yaw, -40, 1e-4);
  EXPECT_NEAR(image(3).yaw, 40, 1e-4);
}

TEST_F(OptimizerTabTest, ModifyValuesReplacesOrAddsForEverySelectedImage) {
  image(1).yaw = 1, image(2).yaw = 2, image(3).yaw = 12.5f;
  std::vector<std::string> prompts;
  bool addChosen = true;
  std::string entered = "10";
  // Stands in for the input dialog: it notes the name, the value shown and whether add was preset,
  // then answers. addChosen and entered are captured by reference, so changing them between calls
  // changes the next answer.
  const ModifiedValuePrompt prompt = [&](bool& add, const std::string& current, const std::string& name) {
    prompts.push_back(name + "=" + current + (add ? " add" : ""));
    add = addChosen;
    return entered;
  };
  EXPECT_EQ(modifyValues(lists, optlist::Yaw, project(), prompt), TabRefresh::None) << "nothing selected";
  EXPECT_TRUE(prompts.empty());

  select(optlist::Yaw, {1, 2, 3});
  EXPECT_EQ(modifyValues(lists, optlist::Yaw, project(), prompt), TabRefresh::AfterOptimizerTab);
  // Images that differ (1, 2 and 12.5) are shown as a star, and add comes in as false. The prompt
  // turns it on, so 10 is added to each: 11, 12 and 22.5.
  EXPECT_EQ(prompts.back(), "Yaw=*");
  EXPECT_EQ(image(1).yaw, 11);
  EXPECT_EQ(image(2).yaw, 12);
  EXPECT_EQ(image(3).yaw, 22.5f);

  // One row: its value is shown; the new value replaces it.
  lists.lists[optlist::FOV][2].selected = true;
  image(3).lens_FOV = 62.5f;
  addChosen = false;
  // A comma counts as the decimal sign: "55,5" is stored as 55.5. Only image 3 is selected in this
  // list, so image 1 keeps the project's value.
  entered = "55,5";
  modifyValues(lists, optlist::FOV, project(), prompt);
  EXPECT_EQ(prompts.back(), "Lens FOV=62.5");
  EXPECT_EQ(image(3).lens_FOV, 55.5f);
  EXPECT_EQ(image(1).lens_FOV, project().lens_FOV);

  // An empty answer keeps the values.
  entered = "";
  // The three yaw rows are still selected, so it is the empty answer alone that stops the change.
  modifyValues(lists, optlist::Yaw, project(), prompt);
  EXPECT_EQ(image(1).yaw, 11);

  // The lens list changes the project's value of the row's parameter.
  entered = "0.02";
  lists.lists[optlist::Lens][2].selected = true;  // "b"
  modifyValues(lists, optlist::Lens, project(), prompt);
  EXPECT_EQ(prompts.back(), "b=0.0001");
  EXPECT_EQ(project().lens_b, 0.02f);
  lists.lists[optlist::Lens][2].selected = false;
  lists.lists[optlist::Lens][0].selected = true;  // "FOV"
  modifyValues(lists, optlist::Lens, project(), prompt);
  EXPECT_EQ(prompts.back(), "Lens FOV=50");
  lists.lists[optlist::Lens][0].tag = "q";
  modifyValues(lists, optlist::Lens, project(), prompt);
  EXPECT_EQ(messages(), std::vector<std::string>{"Sorry, this parameter can't be changed on this screen"});
}

TEST_F(OptimizerTabTest, LinkingRefusesASourceThatIsItselfLinked) {
  select(optlist::A, {2, 3});
  std::vector<std::pair<int, int>> asked;
  int chosen = 1;
  // Answers for the user: a positive number is the source image, 0 unlinks and -1 cancels. asked
  // keeps the arguments of each call.
  const LinkSourceChooser choose = [&](int count, int suggested) {
    asked.push_back({count, suggested});
    return chosen;
  };
  image(1).link_a = image(3).name;
  // The check comes after the question: the chooser is asked once, then the choice of image 1 is
  // refused because it follows image 3, and no target is touched.
  EXPECT_EQ(linkParameters(lists, optlist::A, project(), choose), TabRefresh::None);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Cannot link target images to image 1 (" + image(1).name +
                            "), because image 1 is already linked to another image.\r\n\r\nUnlink image 1 first, and "
                            "try again."});
  EXPECT_EQ(image(2).link_a, "");

  image(1).link_a.clear();
  EXPECT_EQ(linkParameters(lists, optlist::A, project(), choose), TabRefresh::FromProject);
  EXPECT_EQ(image(2).link_a, image(1).name);
  EXPECT_EQ(image(3).link_a, image(1).name);
  EXPECT_EQ(image(2).link_b, "") << "only the list's parameter";

  // Unlinked, the images keep the value they shared with image 1.
  image(1).lens_a = 0.03f;
  // The targets start at 0 so that a copy shows: unlinking must clear the link and write image 1's
  // 0.03 into both. Without the copy they would fall back to 0.
  image(2).lens_a = image(3).lens_a = 0;
  chosen = 0;  // unlink
  linkParameters(lists, optlist::A, project(), choose);
  EXPECT_EQ(image(2).link_a, "");
  EXPECT_EQ(image(2).lens_a, 0.03f);
  EXPECT_EQ(image(3).lens_a, 0.03f);
  chosen = -1;  // cancel
  image(2).link_a = "x";
  EXPECT_EQ(linkParameters(lists, optlist::A, project(), choose), TabRefresh::None);
  EXPECT_EQ(image(2).link_a, "x");
  // Linking an image to itself leaves it alone.
  chosen = 2;
  select(optlist::Yaw, {2, 3});
  linkParameters(lists, optlist::Yaw, project(), choose);
  EXPECT_EQ(image(2).link_yaw, "");
  EXPECT_EQ(image(3).link_yaw, image(2).name);
}

TEST_F(OptimizerTabTest, ThePopUpMenu) {
  EXPECT_FALSE(checkMenuShowsModifyValues(optlist::UseControlPoints));
  EXPECT_TRUE(checkMenuShowsModifyValues(optlist::Lens));
  EXPECT_FALSE(checkMenuShowsLinkUnlink(optlist::Lens));
  EXPECT_FALSE(checkMenuShowsLinkUnlink(optlist::UseControlPoints));
  EXPECT_TRUE(checkMenuShowsLinkUnlink(optlist::Roll));
  // Answers that change nothing, an empty text and a cancel, so whatever the menu does in this
  // test comes from the check marks alone.
  const ModifiedValuePrompt noPrompt = [](bool&, const std::string&, const std::string&) { return std::string(); };
  const LinkSourceChooser noChoice = [](int, int) { return -1; };
  select(optlist::UseControlPoints, {1, 3});
  EXPECT_EQ(checkMenuClicked(checkmenu::Check, optlist::UseControlPoints, lists, project(), 1, noPrompt, noChoice),
            TabRefresh::None);
  EXPECT_EQ(checks(optlist::UseControlPoints), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(checks(optlist::Roll), (std::vector<bool>{true, false, true})) << "with setting 1";
  checkMenuClicked(checkmenu::Uncheck, optlist::UseControlPoints, lists, project(), 0, noPrompt, noChoice);
  EXPECT_EQ(checks(optlist::UseControlPoints), std::vector<bool>(3, false));
  EXPECT_EQ(checks(optlist::Roll), (std::vector<bool>{true, false, true}));
  checkMenuClicked(7, optlist::Yaw, lists, project(), 0, noPrompt, noChoice);
  EXPECT_EQ(messages(), std::vector<std::string>{"Unknown menu option!"});
}

class CreateTabTest : public EngineTest {};

TEST_F(CreateTabTest, PlusAndMinusScaleTheSizesByTheAugmentFactor) {
  // The fields are preview width and height, full width and height, then the field of view.
  // Buttons 0 and 1 enlarge and shrink the preview, 2 and 3 the full size.
  PanoramaSizeTexts boxes{"200", "100", "1000", "600", "100"};
  changePanoramaSize(2, boxes, 1.05f, false);
  EXPECT_EQ(boxes.fullWidth, "1050");
  EXPECT_EQ(boxes.fullHeight, "630");
  EXPECT_EQ(boxes.previewWidth, "200");
  // Minus divides: 1050 / 1.05 is 1000 again, where taking 5 percent off would leave 997.5.
  changePanoramaSize(3, boxes, 1.05f, false);
  EXPECT_EQ(boxes.fullWidth, "1000");
  EXPECT_EQ(boxes.fullHeight, "600");
  changePanoramaSize(0, boxes, 1.05f, true);
  EXPECT_EQ(boxes.previewWidth, "210");
  EXPECT_EQ(boxes.previewHeight, "105");
  EXPECT_EQ(boxes.fieldOfView, "105") << "Shift: the field of view too";
  changePanoramaSize(1, boxes, 1.05f, true);
  EXPECT_EQ(boxes.fieldOfView, "100");
  // Factors this far from 1 are ignored; if they were accepted, 20 would make the width 20000 and
  // 0.001 would make it 1.
  for (float factor : {20.0f, 0.001f}) {
    changePanoramaSize(2, boxes, factor, true);
    EXPECT_EQ(boxes.fullWidth, "1000") << factor;
  }
}

TEST_F(CreateTabTest, AutoSizeFromTheImages) {
  PanoramaSizeTexts boxes{"a", "b", "c", "d", "e"};
  EXPECT_FALSE(autoSizePanoramaParameters(project(), true, -1, boxes));
  EXPECT_EQ(boxes.fullWidth, "c") << "an empty project changes nothing";
  EXPECT_TRUE(messages().empty());

  addImages(3);
  project().projection = 1;
  project().lens_FOV = 60;
  // Yaws of -50, 0 and 50 with lenses of 60 degrees reach from -80 to 80, about 160 degrees, which
  // the bounds below allow for.
  for (int k = 1; k <= 3; ++k) image(k).lens_FOV = 60, image(k).yaw = -50.0f + 50.0f * (k - 1);
  EXPECT_TRUE(autoSizePanoramaParameters(project(), true, -1, boxes));
  const int fov = std::stoi(boxes.fieldOfView);
  EXPECT_GE(fov, 150);
  EXPECT_LE(fov, 200);
  const int width = std::stoi(boxes.fullWidth), height = std::stoi(boxes.fullHeight);
  EXPECT_GT(width, height);
  EXPECT_EQ(std::stoi(boxes.previewWidth), static_cast<int>(std::lround(width * 0.2)));
  EXPECT_EQ(std::stoi(boxes.previewHeight), static_cast<int>(std::lround(height * 0.2)));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(pump->pumps, 1) << "events run once after sizing";

  // A requested field of view scales the size.
  PanoramaSizeTexts half{};
  // Half the angle at the same scale needs half the width; the tolerance, 2 percent of the full
  // width, leaves room for rounding.
  autoSizePanoramaParameters(project(), true, static_cast<float>(fov) / 2, half);
  EXPECT_NEAR(std::stoi(half.fullWidth), width / 2, 0.02 * width);
}

// The field of view box is rounded up to a whole degree, but never beyond what
// the projection can show: a half turn in transverse Mercator or Lambert's
// azimuthal projection (179 degrees at most) is not sent to the stitcher as a
// panorama of 180 degrees, which neither can render.
TEST_F(CreateTabTest, AutoSizeFieldOfViewIsOneTheProjectionCanShow) {
  project().lens_FOV = 50;
  addImages(7);
  // Yaws run from -65 to 65 in steps of 130/6. With 25 degrees of lens on either side the outer
  // edges lie at about -90 and 90, a half turn, which comes out as 181 after rounding up, or as
  // 179 where the projection stops there.
  for (int k = 1; k <= 7; ++k) image(k).yaw = -65.0f + 130.0f * (k - 1) / 6;
  const struct {
    int projection;
    const char* fieldOfView;
  } cases[] = {{6, "179"}, {9, "179"}, {11, "179"}, {2, "181"}, {1, "181"}};
  for (const auto& c : cases) {
    project().projection = c.projection;
    PanoramaSizeTexts boxes;
    ASSERT_TRUE(autoSizePanoramaParameters(project(), false, -1, boxes));
    EXPECT_EQ(boxes.fieldOfView, c.fieldOfView) << "projection " << c.projection;
  }
}

}  // namespace
}  // namespace corv::desk::test
