// The Source Images pop-up's commands on the selected images: linking
// parameters, stacks and layers, interpolation.
#include <gtest/gtest.h>

#include "tests/desk_sourceimages/fixture.h"

namespace corv::desk::test {
namespace {

class ImageOpsTest : public SourceTabTest {
 protected:
  // Images a .. (count) under /pictures, listed.
  void images(int count) {
    for (int k = 0; k < count; ++k) addImage("/pictures/" + std::string(1, static_cast<char>('a' + k)) + ".jpg");
    tab.refreshFileList();
  }
  std::shared_ptr<cFileData> image(int position) { return project->fileDataForIndex(position); }
};

TEST_F(ImageOpsTest, LinkingCopiesAndLinksTheSelectedImages) {
  images(3);
  image(1)->yaw = 20;
  image(1)->lens_FOV = 70;
  list.currentRow = 2;
  select({2, 3});
  editor.imageAnswers.push_back(1);
  ops.promptAndApplyParamsFromImage(true, true);
  EXPECT_EQ(editor.instructions, std::vector<std::string>{"Select image to which parameters should be linked:"});
  EXPECT_EQ(editor.likelyFiles, std::vector<std::string>{"/pictures/b.jpg"});
  for (int k : {2, 3}) {
    EXPECT_EQ(image(k)->link_yaw, "/pictures/a.jpg");
    EXPECT_EQ(image(k)->link_v, "/pictures/a.jpg");
    EXPECT_EQ(image(k)->link_camera_H, "/pictures/a.jpg");
    EXPECT_FLOAT_EQ(image(k)->yaw, 20);
    EXPECT_FLOAT_EQ(image(k)->lens_FOV, 70);
  }
  EXPECT_EQ(image(1)->link_yaw, "");
  EXPECT_EQ(host.refreshes, std::vector<int>{-1});
  EXPECT_EQ(list.row(2).cell(srccol::Yaw), "20");  // refreshed from the project

  // Cancelling the choice changes nothing.
  select({1});
  ops.promptAndApplyParamsFromImage(true, true);
  EXPECT_EQ(image(1)->link_yaw, "");
}

TEST_F(ImageOpsTest, LinkingRefusesChains) {
  images(4);
  // b is linked to a.
  image(2)->linkParamsTo(*image(1));
  tab.refreshFileList();

  struct Case {
    const char* what;
    std::vector<int> selected;
    int source;
    bool refused;
  };
  const Case cases[] = {
      {"a source that is itself linked", {3}, 2, true},
      {"a target others link to", {1}, 3, true},
      {"a target whose linked images are relinked with it", {1, 2}, 3, false},
  };
  for (const auto& c : cases) {
    project->resetAll();
    images(4);
    image(2)->linkParamsTo(*image(1));
    tab.refreshFileList();
    list.deselectAll();
    for (int r : c.selected) list.row(r).selected = true;
    editor.imageAnswers.push_back(c.source);
    const auto before = project->createProjectFile();
    const auto messages = dialogs->count("messageBox");
    ops.promptAndApplyParamsFromImage(true, true);
    if (c.refused) {
      EXPECT_EQ(project->createProjectFile(), before) << c.what;
      EXPECT_EQ(dialogs->count("messageBox"), messages + 1) << c.what;
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), messages) << c.what;
    }
    // Whatever happened, no image links to an image that is linked itself.
    for (const auto& fd : project->colImageFiles)
      if (!fd->link_yaw.empty()) { EXPECT_EQ(project->fileDataForFilename(fd->link_yaw)->link_yaw, "") << c.what; }
  }
  // The source among the selected images is not linked to itself.
  project->resetAll();
  images(2);
  select({1, 2});
  editor.imageAnswers.push_back(1);
  ops.promptAndApplyParamsFromImage(true, true);
  EXPECT_EQ(image(1)->link_yaw, "");
  EXPECT_EQ(image(2)->link_yaw, "/pictures/a.jpg");
}

TEST_F(ImageOpsTest, StackGroups) {
  images(4);
  select({2, 3});
  ops.stackMenuItem(stackmenu::CreateGroup);
  EXPECT_EQ(image(2)->stackID, 1);
  EXPECT_EQ(image(2)->stackLayer, 1);
  EXPECT_EQ(image(3)->stackLayer, 2);
  EXPECT_EQ(list.row(3).cell(srccol::StackLayer), "1 : 2");

  select({1, 2, 3, 4});
  auto checks = tab.prepareStackMenu();
  EXPECT_FALSE(checks.blendBeforeStacking);
  EXPECT_TRUE(checks.blendAfterStacking);
  select({2});
  ops.stackMenuItem(stackmenu::BlendBefore);  // the whole stack
  EXPECT_TRUE(image(3)->blendBeforeStacking);
  select({2, 3});
  checks = tab.prepareStackMenu();
  EXPECT_TRUE(checks.blendBeforeStacking);
  EXPECT_FALSE(checks.blendAfterStacking);
  image(3)->blendBeforeStacking = false;
  tab.refreshFileList();
  select({2, 3});
  checks = tab.prepareStackMenu();  // a mix: neither
  EXPECT_FALSE(checks.blendBeforeStacking);
  EXPECT_FALSE(checks.blendAfterStacking);

  select({3});
  ops.stackMenuItem(stackmenu::RemoveFromGroup);
  EXPECT_EQ(image(3)->stackID, 0);
  EXPECT_EQ(image(3)->stackLayer, 0);

  // Auto-detection: a and b at the same place, c and d far apart.
  project->resetAll();
  images(4);
  image(3)->yaw = 90;
  image(4)->yaw = 180;
  select({1, 2, 3, 4});
  ops.stackMenuItem(stackmenu::AutoDetect);
  EXPECT_EQ(image(1)->stackID, image(2)->stackID);
  EXPECT_GT(image(1)->stackID, 0);
  EXPECT_EQ(image(3)->stackID, 0);
}

TEST_F(ImageOpsTest, LayerIDs) {
  images(4);
  for (int k : {1, 2}) image(k)->stackID = 7;
  image(1)->stackLayer = 1;
  image(2)->stackLayer = 2;
  image(3)->stackID = 8;
  image(3)->stackLayer = 1;
  tab.refreshFileList();

  // An image without a stack ID: nothing changes.
  select({4});
  ops.assignLayerIDToSelected();
  EXPECT_EQ(dialogs->calls.back().text,
            "Image(s) must be assigned a stack ID, before being assigned a layer ID.  Please assign a stack ID and "
            "try again.");
  EXPECT_TRUE(editor.layerPresets.empty());

  // Layer 2 for a: b held it in the same stack and moves to the smallest free ID (3).
  select({1});
  editor.layerAnswers.push_back(2);
  ops.assignLayerIDToSelected();
  EXPECT_EQ(editor.layerPresets.back(), 1);
  EXPECT_EQ(image(1)->stackLayer, 2);
  EXPECT_EQ(image(2)->stackLayer, 3);
  EXPECT_EQ(dialogs->calls.back().text,
            "Note: Assigned layer ID 2 to 1 image(s).\r\n\r\nNote: Reassigned layer ID for 1 images to 3 to ensure "
            "uniqueness of layer IDs within each stack.");

  // One ID for two images of one stack would leave a duplicate: refused before asking.
  select({1, 2});
  const auto asked = editor.layerPresets.size();
  ops.assignLayerIDToSelected();
  EXPECT_EQ(editor.layerPresets.size(), asked);
  EXPECT_EQ(image(1)->stackLayer, 2);
  EXPECT_EQ(image(2)->stackLayer, 3);

  // Images of different stacks may share it; a cancelled dialog changes nothing.
  select({1, 3});
  editor.layerAnswers.push_back(-1);
  ops.assignLayerIDToSelected();
  EXPECT_EQ(editor.layerPresets.back(), -1);  // no common layer
  EXPECT_EQ(image(3)->stackLayer, 1);
  select({1, 3});
  editor.layerAnswers.push_back(5);
  ops.assignLayerIDToSelected();
  EXPECT_EQ(image(1)->stackLayer, 5);
  EXPECT_EQ(image(3)->stackLayer, 5);

  // Within every stack, the layer IDs stay unique.
  for (const auto& x : project->colImageFiles)
    for (const auto& y : project->colImageFiles)
      if (x != y && x->stackID > 0 && x->stackID == y->stackID) { EXPECT_NE(x->stackLayer, y->stackLayer); }
}

TEST_F(ImageOpsTest, Interpolation) {
  images(5);
  image(1)->yaw = 0;
  image(5)->yaw = 40;
  image(1)->pitch = 10;
  image(5)->pitch = 10;
  tab.refreshFileList();

  select({1, 2});
  bool asked = false;
  ops.interpolateSelectedImages([&](const std::vector<int>&) {
    asked = true;
    return InterpolationAnswer{};
  });
  EXPECT_FALSE(asked);
  EXPECT_EQ(dialogs->calls.back().text, "Not enough images selected in order to interpolate");

  select({1, 2, 3, 4, 5});
  ops.interpolateSelectedImages([&](const std::vector<int>& rows) {
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5}));
    InterpolationAnswer answer;
    answer.yaw = true;
    for (int r : rows) answer.rows.push_back({"index" + std::to_string(r), r != 1 && r != 5});
    return answer;
  });
  EXPECT_EQ(list.row(2).cell(srccol::Yaw), "10");
  EXPECT_EQ(list.row(3).cell(srccol::Yaw), "20");
  EXPECT_EQ(list.row(4).cell(srccol::Yaw), "30");
  EXPECT_EQ(list.row(3).cell(srccol::Pitch), "0");  // not asked for
  EXPECT_FLOAT_EQ(image(3)->yaw, 0);                // the list first
  tab.updateProjectFromSourceList();
  EXPECT_FLOAT_EQ(image(3)->yaw, 20);

  // Outside the two fixed images the values are extrapolated.
  tab.refreshFileList();
  InterpolationAnswer beyond;
  beyond.yaw = true;
  beyond.rows = {{"index1", false}, {"index3", false}, {"index5", true}};
  image(3)->yaw = 20;
  ops.interpolateImagePositions(beyond);
  EXPECT_EQ(list.row(5).cell(srccol::Yaw), "40");

  // Every row checked: no end points.
  InterpolationAnswer all;
  all.yaw = true;
  all.rows = {{"index1", true}, {"index2", true}, {"index3", true}};
  ops.interpolateImagePositions(all);
  EXPECT_EQ(dialogs->calls.back().text,
            "Cannot interpolate...at least two images must unselected in order to have start/end points for "
            "interpolation");
  EXPECT_EQ(cImageOperations::key2Idx("index12"), 12);
}

}  // namespace
}  // namespace corv::desk::test
