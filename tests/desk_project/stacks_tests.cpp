// Stacks and layers: grouping by position, free numbers, layer numbering,
// blend-before-stacking consistency and compatible layers.
#include <gtest/gtest.h>

#include <vector>

#include "project_fixture.h"

using namespace corv::desk;
using corv::desk::test::ProjectTest;
using Strings = std::vector<std::string>;

namespace {

Strings texts(const NameCollection& c) { return Strings(c.begin(), c.end()); }

class StackTest : public ProjectTest {
 protected:
  std::shared_ptr<cFileData> image(const std::string& name, float yaw, float pitch, float fov = 40) {
    auto fd = addImage(name);
    fd->yaw = yaw;
    fd->pitch = pitch;
    fd->lens_FOV = fov;
    return fd;
  }
  std::vector<std::pair<int, int>> stacks() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& fd : project->colImageFiles) out.emplace_back(fd->stackID, fd->stackLayer);
    return out;
  }
};

TEST_F(StackTest, GroupingAtTheToleranceBoundary) {
  struct Case {
    bool linkFov;
    float projectFov, fovA, fovB, yawB, pitchB;
    bool grouped;
  };
  // Per-pair tolerance 0.025 x (FOV A + FOV B); with linked FOV 0.05 x the project's FOV.
  const Case cases[] = {
      {false, 50, 40, 40, 1.0f, 0, true},      // T = 2
      {false, 50, 40, 40, 2.0f, 0, false},     // exactly T: apart
      {false, 50, 40, 40, 1.999f, 0, true},
      {false, 50, 40, 40, 1.0f, 1.0f, false},  // yaw and pitch differences add up
      {false, 50, 40, 40, 0.5f, -1.4f, true},
      {false, 50, 20, 60, 1.99f, 0, true},     // the two FOVs are averaged
      {true, 40, 10, 10, 1.99f, 0, true},      // linked: the project's FOV counts
      {true, 40, 100, 100, 2.0f, 0, false},
      {false, 50, 40, 40, 361.0f, 0, false},   // yaw is not wrapped at 360
  };
  for (const Case& c : cases) {
    project->resetAll();
    project->link_FOV = c.linkFov;
    project->lens_FOV = c.projectFov;
    image("a", 0, 0, c.fovA);
    image("b", c.yawB, c.pitchB, c.fovB);
    std::optional<NameCollection> all;
    project->assignStackGroupsByPosition(all);
    const auto expected = c.grouped ? std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}
                                    : std::vector<std::pair<int, int>>{{0, 0}, {0, 0}};
    EXPECT_EQ(stacks(), expected) << c.yawB << "," << c.pitchB << " fov " << c.fovA << "/" << c.fovB;
  }
}

TEST_F(StackTest, ThreeImagesAtOnePlaceGetLayersOneTwoFour) {
  project->link_FOV = false;
  image("a", 10, 0);
  image("b", 10, 0);
  image("c", 10, 0);
  image("far", 90, 0);
  std::optional<NameCollection> all;
  project->assignStackGroupsByPosition(all);
  EXPECT_EQ(stacks(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 4}, {0, 0}}));
}

TEST_F(StackTest, OnlyListedOrStitchableImagesAreGrouped) {
  project->link_FOV = false;
  image("a", 0, 0);
  image("b", 0, 0)->useWhenStitching = false;
  image("c", 0, 0);
  auto keep = image("d", 50, 0);
  keep->stackID = 1;  // not listed: keeps its stack, and its ID is taken
  keep->stackLayer = 7;
  keep->blendBeforeStacking = true;
  std::optional<NameCollection> all;
  project->assignStackGroupsByPosition(all);
  ASSERT_TRUE(all);
  EXPECT_EQ(texts(*all), (Strings{"a", "c", "d"}));  // the list used is handed back
  // d was listed too and reset; a and c share the smallest free ID.
  EXPECT_EQ(stacks(), (std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {1, 2}, {0, 0}}));

  keep->stackID = 1;
  keep->stackLayer = 7;
  std::optional<NameCollection> list = NameCollection();
  list->add("b");
  list->add("a");
  project->assignStackGroupsByPosition(list);
  // a and b: stack 2 (1 is in use by c and d); c and d keep their values.
  EXPECT_EQ(stacks(), (std::vector<std::pair<int, int>>{{2, 2}, {2, 1}, {1, 2}, {1, 7}}));

  std::optional<NameCollection> bad = NameCollection();
  bad->add("nope");
  EXPECT_THROW(project->assignStackGroupsByPosition(bad), VbError);
}

TEST_F(StackTest, FreeStackAndLayerNumbers) {
  EXPECT_EQ(project->getFreeStackID(), 1);
  EXPECT_EQ(project->getFreeLayerID(1), 2);
  auto a = image("a", 0, 0);
  auto b = image("b", 0, 0);
  a->stackID = 1;
  b->stackID = 3;
  EXPECT_EQ(project->getFreeStackID(), 2);
  a->stackLayer = 1;
  b->stackLayer = 2;
  EXPECT_EQ(project->getFreeLayerID(0), 3);
  EXPECT_EQ(project->getFreeLayerID(3), 4);
  b->stackID = -1;  // temporary IDs are not positive but still "in use" only as themselves
  EXPECT_EQ(project->getFreeStackID(), 2);
  // All numbers taken: 32000.
  cPTObject full;
  for (int id = 1; id <= 31999; ++id) {
    auto fd = std::make_shared<cFileData>();
    fd->name = std::to_string(id);
    fd->stackID = id;
    fd->stackLayer = id;
    full.colImageFiles.add(fd, fd->name);
  }
  EXPECT_EQ(full.getFreeStackID(), 32000);
  EXPECT_EQ(full.getFreeLayerID(0), 32000);
}

TEST_F(StackTest, LayerNumberingAndLookUps) {
  auto a = image("a", 0, 0);
  auto b = image("b", 0, 0);
  auto c = image("c", 0, 0);
  auto d = image("d", 0, 0);
  a->stackID = 5, a->stackLayer = 2;
  b->stackID = 5, b->stackLayer = 0;
  c->stackID = 5, c->stackLayer = -1;
  d->stackID = 0, d->stackLayer = 0;
  EXPECT_EQ(project->getMaxStackLayerForStackID(5), 2);
  EXPECT_EQ(project->getMaxStackLayerForStackID(6), 0);
  project->assignStackLayerIDs(project->colImageFiles);
  EXPECT_EQ(b->stackLayer, 3);
  EXPECT_EQ(c->stackLayer, 4);
  EXPECT_EQ(d->stackLayer, 0);  // no stack, no layer
  EXPECT_EQ(project->getFileDataWithStackIDAndLayer(5, 3), b);
  EXPECT_EQ(project->getFileDataWithStackIDAndLayer(5, 9), nullptr);
  EXPECT_TRUE(project->hasStackingGroups());
  d->stackID = 2;
  b->stackID = -3;
  EXPECT_EQ(project->getStackingGroupIDs(), (std::vector<std::int32_t>{5, 2}));
  EXPECT_EQ(texts(project->getAllStackIDs()), (Strings{"5", "-3", "2"}));
  EXPECT_EQ(texts(project->getAllLayerIDs()), (Strings{"2", "3", "4"}));
  EXPECT_EQ(texts(project->getFilenamesForStackingID(5)), (Strings{"a", "c"}));
  c->useWhenStitching = false;
  EXPECT_EQ(project->getCountOfImagesToStitchInStackGroup(5), 1);
}

TEST_F(StackTest, BlendBeforeStackingFollowsTheFirstImageOfEachStack) {
  auto a = image("a", 0, 0);
  auto b = image("b", 0, 0);
  auto c = image("c", 0, 0);
  auto d = image("d", 0, 0);
  a->stackID = b->stackID = 1;
  c->stackID = d->stackID = 2;
  a->blendBeforeStacking = false;
  b->blendBeforeStacking = true;
  c->blendBeforeStacking = true;
  project->enforceBlendBeforeStackingConsistency();
  EXPECT_FALSE(a->blendBeforeStacking || b->blendBeforeStacking);
  EXPECT_TRUE(c->blendBeforeStacking && d->blendBeforeStacking);
  project->setBlendBeforeStackingForStackID(0, true);  // 0: nothing
  EXPECT_FALSE(a->blendBeforeStacking);
  project->setBlendBeforeStackingForStackID(1, true);
  EXPECT_TRUE(a->blendBeforeStacking && b->blendBeforeStacking);
}

TEST_F(StackTest, StacksBlendedBeforeStackingAndTheirCount) {
  const struct {
    const char* name;
    int stack, layer;
    bool blend, stitch;
  } rows[] = {
      {"a", 1, 1, true, true}, {"b", 1, 2, true, true},  {"c", 2, 1, true, true},
      {"d", 2, 2, true, false}, {"e", 3, 0, true, true}, {"f", 3, 1, true, true}, {"g", 4, 1, false, true},
  };
  for (const auto& r : rows) {
    auto fd = image(r.name, 0, 0);
    fd->stackID = r.stack;
    fd->stackLayer = r.layer;
    fd->blendBeforeStacking = r.blend;
    fd->useWhenStitching = r.stitch;
  }
  const auto stitchable = project->getStacksToBeBlendedBeforeStacking(false);
  ASSERT_EQ(stitchable.count(), 3u);
  EXPECT_EQ(stitchable.item("1").count(), 2u);
  EXPECT_EQ(stitchable.item("2").count(), 1u);
  EXPECT_EQ(stitchable.item("3").count(), 1u);  // e has no layer
  EXPECT_EQ(project->getStacksToBeBlendedBeforeStacking(true).item("2").count(), 2u);
  // Stacks with only one stitchable image marked for blending do not count.
  EXPECT_EQ(project->getPreStackBlendCount(), 1);
}

TEST_F(StackTest, CompatibleLayers) {
  logToFile();
  // Layers 1 and 2 in stacks {5, 7}; layer 3 only in stack 5.
  const int rows[][2] = {{5, 1}, {5, 2}, {5, 3}, {7, 1}, {7, 2}};
  for (const auto& r : rows) {
    auto fd = image("s" + std::to_string(r[0]) + "l" + std::to_string(r[1]), 0, 0);
    fd->stackID = r[0];
    fd->stackLayer = r[1];
    fd->blendBeforeStacking = true;
  }
  auto excluded = image("x", 0, 0);
  excluded->stackID = 9, excluded->stackLayer = 1;  // not blended before stacking
  const auto layers = project->getCompatibleLayersToStack();
  ASSERT_TRUE(layers);
  ASSERT_EQ(layers->count(), 3u);
  EXPECT_EQ(texts(layers->item("1")), (Strings{"1", "2"}));
  EXPECT_EQ(texts(layers->item("2")), (Strings{"1", "2"}));
  EXPECT_EQ(texts(layers->item("3")), (Strings{"3"}));
  EXPECT_NE(logText().find("Layer 3 stackable with layers:\r\n3"), std::string::npos);

  // A temporary (negative) stack ID of an image whose layer is not listed: trapped.
  auto temp = image("t", 0, 0);
  temp->stackID = -2, temp->stackLayer = 8, temp->blendBeforeStacking = true;
  EXPECT_FALSE(project->getCompatibleLayersToStack());
  EXPECT_NE(logText().find("getCompatibleLayersToStack error 5: "), std::string::npos);
}

}  // namespace
