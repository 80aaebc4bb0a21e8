// Control-point thinning and the project's whole-panorama members.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desk/project/cImageMath.h"
#include "desk/project/cPTObject.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

// Builds small projects in memory and checks what the thinning, levelling, measuring and layout
// members make of them. A test adds images first, then points that name those images, calls one
// member and compares the survivors by id. The returned pointers are the objects the project works
// on, so a test can see changes made to a point or image after it was added. Messages to the user
// are read back from the fixture's dialogs.
class ProjectGeometry : public ::testing::Test, public test::DeskFixture {
 protected:
  std::shared_ptr<cFileData> addImage(const std::string& name, float yaw = 0, float pitch = 0, float roll = 0,
                                      std::int32_t stackID = 0) {
    auto f = std::make_shared<cFileData>();
    f->name = name;
    f->width = 1000;
    f->height = 750;
    f->lens_FOV = 50;
    f->yaw = yaw;
    f->pitch = pitch;
    f->roll = roll;
    f->stackID = stackID;
    project.addFileData(f);
    return f;
  }
  // A code other than 0 makes a line point, which the thinning tests expect to be kept outside the
  // limit. The default distance of -1 ranks ahead of measured distances when points are sorted.
  std::shared_ptr<cControlPoint> addPoint(const std::string& a, const std::string& b, int x1, int y1,
                                          float distance = -1, int code = 0) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = a;
    cp->image2 = b;
    cp->x1 = x1;
    cp->y1 = y1;
    cp->x2 = x1 + 5;
    cp->y2 = y1 + 5;
    cp->optimizerDistance = distance;
    cp->alignmentCode = static_cast<std::int16_t>(code);
    CPCollection one;
    one.add(cp);
    project.addControlPoints(one);
    return cp;
  }
  // Ids are listed in collection order, so comparing them checks the order thinning leaves as well
  // as which points survive.
  std::vector<std::int32_t> ids() const {
    std::vector<std::int32_t> out;
    for (const auto& cp : project.colControlPoints) out.push_back(cp->id);
    return out;
  }
  cPTObject project;
};

TEST_F(ProjectGeometry, ThinByDistanceKeepsTheBestAndEveryLinePoint) {
  addImage("a.jpg");
  addImage("b.jpg");
  addImage("c.jpg");
  const auto line1 = addPoint("a.jpg", "a.jpg", 1, 1, -1, 1);
  const float distances[] = {2.5f, -1, 0.7f, 4, -1};
  std::vector<std::shared_ptr<cControlPoint>> pair;
  // Odd points are stored from b to a, so the five count as one pair only if thinning ignores
  // direction.
  for (int i = 0; i < 5; ++i) pair.push_back(addPoint(i % 2 ? "b.jpg" : "a.jpg", i % 2 ? "a.jpg" : "b.jpg", i * 10, 0,
                                                      distances[i]));
  const auto line2 = addPoint("b.jpg", "c.jpg", 2, 2, -1, 2);
  const auto other = addPoint("c.jpg", "b.jpg", 7, 7, 9);
  ASSERT_EQ(project.thinControlPoints(3, false), 0);
  // Line points come first, then the pair by rising distance: -1, -1 and 0.7 stay within the limit
  // of 3, while 2.5 and 4 go. The two equal distances keep the order they were added in. The
  // single b-c point is under the limit despite its distance of 9.
  const std::vector<std::int32_t> expected = {line1->id, line2->id, pair[1]->id, pair[4]->id, pair[2]->id, other->id};
  EXPECT_EQ(ids(), expected);
  // The ordinary points were put lower image first.
  EXPECT_EQ(pair[1]->Image1, "a.jpg");
  // Added as c to b, so the swap also reaches a pair that loses no points.
  EXPECT_EQ(other->Image1, "b.jpg");
}

TEST_F(ProjectGeometry, ThinByGeographyKeepsTheSpread) {
  addImage("a.jpg");
  addImage("b.jpg");
  const auto p0 = addPoint("a.jpg", "b.jpg", 0, 0);
  const auto p1 = addPoint("a.jpg", "b.jpg", 1, 0);
  const auto p2 = addPoint("a.jpg", "b.jpg", 10, 0);
  // Sits between the others but takes none of the two places the limit allows.
  const auto line = addPoint("a.jpg", "b.jpg", 3, 3, -1, 1);
  ASSERT_EQ(project.thinByGeography(2), 0);
  // The points at 0 and 1 crowd each other; dropping the one at 1 leaves the pair 10 apart rather
  // than 9.
  const std::vector<std::int32_t> expected = {line->id, p0->id, p2->id};
  EXPECT_EQ(ids(), expected);
  // The survivors keep their nearest-neighbour record.
  const auto* nn = std::get_if<NearestNeighbour>(&p0->tag);
  ASSERT_NE(nn, nullptr);
  EXPECT_EQ(nn->getKey(), p2->id);
  // The recorded value is the squared distance: x runs from 0 to 10, giving 100.
  EXPECT_FLOAT_EQ(nn->getValue(), 100);
  // Down to nothing: a lone point has no neighbour, the loop ends.
  ASSERT_EQ(project.thinByGeography(0), 0);
  // Even a limit of 0 leaves one ordinary point, beside the line point.
  EXPECT_EQ(project.colControlPoints.count(), 2u);
}

TEST_F(ProjectGeometry, ThinCollectionWithDistanceThreshold) {
  CPCollection col;
  // These points go into a loose collection and not into the project, and differ in position only
  // by x1.
  const auto make = [&](int x, float d, int code) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = "a.jpg";
    cp->image2 = "b.jpg";
    cp->x1 = x;
    cp->optimizerDistance = d;
    cp->alignmentCode = static_cast<std::int16_t>(code);
    col.add(cp);
    return cp;
  };
  const auto l1 = make(0, -1, 1);
  const auto far = make(100, 5.1f, 0);
  const auto at = make(200, 5, 0);
  const auto l2 = make(300, -1, 2);
  const auto never = make(400, -1, 0);
  // Four or five points never reach the limit of 10, so whatever disappears here went because of
  // the distance threshold of 5.
  project.thinImagePairCollectionByGeography(col, 10, 5);
  std::vector<std::int32_t> got;
  for (const auto& cp : col) got.push_back(cp->id);
  // The threshold is inclusive: 5 stays and 5.1 goes, while -1 counts as within it. Line points
  // end up behind the ordinary ones, last added first.
  const std::vector<std::int32_t> expected = {at->id, never->id, l2->id, l1->id};
  EXPECT_EQ(got, expected);
  (void)far;

  // A pair whose every point lies beyond the threshold keeps them (thinned by
  // spread only): the pair is what ties its two images together.
  CPCollection seam;
  std::vector<std::int32_t> offIds;
  for (int x : {0, 50, 100}) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = "a.jpg";
    cp->image2 = "b.jpg";
    cp->x1 = x;
    cp->optimizerDistance = 40;
    seam.add(cp);
    offIds.push_back(cp->id);
  }
  project.thinImagePairCollectionByGeography(seam, 10, 5);
  got.clear();
  for (const auto& cp : seam) got.push_back(cp->id);
  EXPECT_EQ(got, offIds);
}

TEST_F(ProjectGeometry, ThinPairByOptimizedDistanceCountsTheRemoved) {
  addImage("a.jpg");
  addImage("b.jpg");
  addImage("c.jpg");
  // Distances run 4, 3, 2, 1, so the best two are the last added.
  for (int i = 0; i < 4; ++i) addPoint("a.jpg", "b.jpg", i, i, static_cast<float>(4 - i));
  addPoint("a.jpg", "b.jpg", 9, 9, -1, 1);
  addPoint("a.jpg", "b.jpg", 8, 8, -1, 2);
  const auto keep = addPoint("a.jpg", "c.jpg", 1, 1, 50);
  // The pair is given by 1-based image numbers, followed by how many ordinary points to keep. The
  // two line points are not counted, so 7 points become 5.
  EXPECT_EQ(project.thinImagePairByOptimizedDistance(1, 2, 2), 2);
  EXPECT_EQ(project.colControlPoints.count(), 5u);
  // The untouched pair moves to the front, and the thinned pair follows by rising distance.
  EXPECT_EQ(project.colControlPoints.item(1)->id, keep->id);
  EXPECT_FLOAT_EQ(project.colControlPoints.item(2)->optimizerDistance, 1);
  EXPECT_FLOAT_EQ(project.colControlPoints.item(3)->optimizerDistance, 2);
}

TEST_F(ProjectGeometry, ThinByStackKeepsLinksOnTheFirstImageOfAStack) {
  addImage("a1.jpg", 0, 0, 0, 1);
  addImage("a2.jpg", 0, 0, 0, 1);
  addImage("b.jpg", 40, 0, 0, 0);
  addImage("c1.jpg", 80, 0, 0, 2);
  addImage("c2.jpg", 80, 0, 0, 2);
  const auto a1b = addPoint("a1.jpg", "b.jpg", 1, 1);
  // Goes because a1.jpg, the first image of the same stack, already links to b.jpg.
  addPoint("a2.jpg", "b.jpg", 2, 2);
  const auto a1a2 = addPoint("a1.jpg", "a2.jpg", 3, 3);
  const auto c1b = addPoint("c1.jpg", "b.jpg", 4, 4);
  addPoint("b.jpg", "c2.jpg", 5, 5);
  const auto c2a2 = addPoint("c2.jpg", "a2.jpg", 6, 6);  // the only link between the two stacks
  project.thinByStackingGroup(true);
  const std::vector<std::int32_t> expected = {a1b->id, a1a2->id, c1b->id, c2a2->id};
  EXPECT_EQ(ids(), expected);
  // Stack ids must come out usable: none negative, and an image outside any stack still at 0.
  for (const auto& f : project.colImageFiles) EXPECT_GE(f->stackID, 0);
  EXPECT_EQ(project.fileDataForFilename("b.jpg")->stackID, 0);
  // Stops the test here if no message was shown, since back() on an empty list is undefined.
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().text, "Removed 2 control points from project");
}

TEST_F(ProjectGeometry, LevelAndMeasureThroughTheProject) {
  // Nine images at yaws -80 to 80, so image number 1 is at -80 and number 7 at 40.
  for (int k = -4; k <= 4; ++k) addImage("i" + std::to_string(k + 4) + ".jpg", 20.0f * k);
  project.LENS_TYPE = 0;
  project.lens_FOV = 50;
  project.link_FOV = true;
  project.projection = 2;
  project.numericalTransform(0, 6, 0);
  float pitchChange = 0;
  const float yawBefore = project.colImageFiles.item(1)->yaw;
  ASSERT_EQ(project.levelHorizon(pitchChange), 0);
  // levelHorizon only reports the correction; the images move when the test passes it to
  // numericalTransform.
  EXPECT_EQ(project.colImageFiles.item(1)->yaw, yawBefore);
  EXPECT_NEAR(pitchChange, -6, 0.3);
  project.numericalTransform(0, pitchChange, 0);
  float l = 0, lr = 0, r = 0, rr = 0;
  project.getExtremeYawAndRoll(l, lr, r, rr);
  // A row tilted in pitch leaves its two end images rolled opposite ways, so nearly equal rolls
  // show that it is level again.
  EXPECT_LT(std::fabs(rr - lr), 0.5);

  // The roll search on a copy of the rolled project.
  project.numericalTransform(0, 0, 4);
  auto copy = project.clone();
  const float roll = cRollCalculator().getBestRotation(*copy, false);
  EXPECT_NEAR(roll, -4, 0.05);

  // Sizes, nearest image, equalising, taking positions.
  float fov = 0, fovU = 0, vfovU = 0;
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(project.determinePanoDimensions(fov, fovU, vfovU, w, h));
  EXPECT_GT(w, 0);
  EXPECT_EQ(project.getImageClosestToPanoPosition(-80, 0), 1);
  EXPECT_EQ(project.getImageClosestToPanoPosition(41, 0), 7);
  project.colImageFiles.item(1)->yaw += 10;
  // Moving the first image from about -80 to -70 makes the extremes -70 and 80. Their midpoint is
  // 5, hence a shift of -5; centring on the mean of the nine yaws would give only about -1.1.
  EXPECT_NEAR(project.equalizeParams(0), -5, 0.01);
  cPTObject other;
  EXPECT_FALSE(project.takeYPRAndControlPoints(other));
  EXPECT_EQ(dialogs->calls.back().text, "Error: takeYPR: Incompatible number of images");
}

TEST_F(ProjectGeometry, LayoutProjectLaysImagesOnAGrid) {
  addImage("a.jpg", 0, 0, 0);
  addImage("b.jpg", 0, 0, 0);   // same direction: same column, offset
  addImage("c.jpg", 60, 0, 90);  // portrait
  addImage("d.jpg", 0, 60, 0);   // a row above
  project.LENS_TYPE = 0;
  project.lens_FOV = 50;
  auto layout = project.getComponentMosaicProject();
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->LENS_TYPE, 4);
  EXPECT_EQ(layout->projection, 2);
  EXPECT_EQ(layout->output_file_format, 7);
  // Each sheet has its own width here, 0.95 for a landscape and about 1.28 for a portrait, which
  // one linked value could not hold.
  EXPECT_FALSE(layout->link_FOV);
  ASSERT_EQ(layout->colImageFiles.count(), 4u);
  const auto a = layout->fileDataForFilename("a.jpg");
  const auto b = layout->fileDataForFilename("b.jpg");
  const auto c = layout->fileDataForFilename("c.jpg");
  const auto d = layout->fileDataForFilename("d.jpg");
  EXPECT_NEAR(b->yaw - a->yaw, 0.02, 1e-4);
  // Images facing the same way share a cell, each a step of 0.02 right and down from the one
  // before, so none is hidden completely.
  EXPECT_NEAR(b->pitch - a->pitch, -0.02, 1e-4);
  EXPECT_NEAR(c->yaw - a->yaw, 1, 1e-4);
  // Rolled by 90 degrees, the 750 side fills the column width of 1, so the stored 1000 side spans
  // 1000/750, about 1.333, less the margin of 0.05.
  EXPECT_NEAR(c->lens_FOV, 1000.0f / 750.0f - 0.05f, 1e-4);
  EXPECT_NEAR(a->lens_FOV, 0.95f, 1e-6);
  EXPECT_GT(d->pitch, a->pitch);
  // A landscape sheet one unit wide is 750/1000 high. The portrait in the lower row would have
  // given a step of about 1.333.
  EXPECT_NEAR(d->pitch - a->pitch, 0.75, 1e-3);  // the upper row's tallest sheet
  EXPECT_GT(layout->full_width, 0);
  // The source project is untouched.
  EXPECT_EQ(project.fileDataForFilename("c.jpg")->roll, 90);
  EXPECT_EQ(project.fileDataForFilename("d.jpg")->pitch, 60);
}

}  // namespace
}  // namespace corv::desk
