// The project object: defaults and reset, images and control points, lens
// values, links and the reference image, triangles and morph-to-fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "project_fixture.h"

using namespace corv::desk;
using corv::desk::test::addTestImage;
using corv::desk::test::ProjectTest;
using Strings = std::vector<std::string>;

namespace {

// Writes each point as Image1-image2:x1 in collection order, so one comparison checks which points
// are there, their order and which way round they are. Tests give each point its own x1 as a mark:
// an A-B point with x1 1 and x2 10 reads A-B:1, and B-A:10 once turned round.
Strings names(const CPCollection& c) {
  Strings out;
  for (const auto& cp : c) out.push_back(cp->Image1 + "-" + cp->image2 + ":" + std::to_string(cp->x1));
  return out;
}

TEST_F(ProjectTest, NewProjectDefaults) {
  // Has to be set before the project is built, because a new project copies this command line from
  // the settings as it is constructed.
  settings().LastUsed_postProcessingCmdLine = "post %f";
  cPTObject p;
  EXPECT_EQ(p.colImageFiles.count(), 0u);
  EXPECT_EQ(p.referenceImage, -1);
  // The f suffix matters: the member is a float, and comparing it with the double 0.0001 would
  // fail on rounding.
  EXPECT_EQ(p.lens_b, 0.0001f);
  EXPECT_TRUE(p.link_a && p.link_b && p.link_c && p.link_d && p.link_e && p.link_g && p.link_t && p.link_FOV);
  EXPECT_TRUE(p.optimize_b);
  EXPECT_FALSE(p.optimize_a || p.optimize_c || p.optimize_d || p.optimize_e || p.optimize_g || p.optimize_t ||
               p.optimize_FOV);
  EXPECT_EQ(p.currentProjectName, "Untitled Project.cvn");
  EXPECT_EQ(p.postProcessCmdLine, "post %f");
  EXPECT_EQ(p.full_height, 2000);
  EXPECT_EQ(p.color_correct_mode, 3);
  // The map stays null until updateFilenameIndexMap builds it, so code that reads it must allow
  // for null.
  EXPECT_EQ(p.filenameIndexMap, nullptr);
  ASSERT_TRUE(p.projectMetadata());
  ASSERT_TRUE(p.photometricOptions());
  EXPECT_TRUE(p.photometricOptions()->adjust_exposure);
}

// Each collection gets at least one entry first, so a sum of zero after the reset proves that all
// four were emptied; counts are unsigned and cannot cancel out.
TEST_F(ProjectTest, ResetAllKeepsCleanUpListAndPhotometricOptions) {
  addImage("a.jpg");
  addImage("b.jpg");
  addCP("a.jpg", "b.jpg", 1, 1, 2, 2);
  auto pdp = std::make_shared<cPhotometricDataPoint>();
  project->addPhotometricDataPoint(pdp);
  project->colTriangles.add(std::make_shared<cTriangle>());
  project->colFilenamesToCleanUp.add("/tmp/x.txt");
  // Holding both old objects keeps their addresses in use, so the pointer comparisons below really
  // tell a kept object from a newly made one.
  const auto options = project->photometricOptions();
  const auto metadata = project->projectMetadata();
  project->lens_FOV = 10;
  project->optimize_a = true;
  project->resetAll();
  EXPECT_EQ(project->colImageFiles.count() + project->colControlPoints.count() +
                project->colPhotometricPoints.count() + project->colTriangles.count(),
            0u);
  // The clean-up list names files on disk rather than project content, and it outlives the reset
  // together with the photometric options object.
  EXPECT_EQ(project->colFilenamesToCleanUp.count(), 1u);
  EXPECT_EQ(project->photometricOptions(), options);
  EXPECT_NE(project->projectMetadata(), metadata);
  EXPECT_EQ(project->lens_FOV, 50);
  EXPECT_FALSE(project->optimize_a);
}

// resetLensParameters is narrower than resetAll: it restores values and links but not what the
// optimizer may change. optimize_b is set to false here, the opposite of a new project's value, so
// a reset that touched it would show.
TEST_F(ProjectTest, ResetLensParametersLeavesOptimizeFlags) {
  project->link_b = false;
  project->lens_b = 3;
  project->optimize_b = false;
  project->lens_ignore_top = 5;
  project->LENS_TYPE = 3;
  project->resetLensParameters();
  EXPECT_TRUE(project->link_b);
  EXPECT_EQ(project->lens_b, 0.0001f);
  EXPECT_FALSE(project->optimize_b);
  EXPECT_EQ(project->lens_ignore_top, 0);
  EXPECT_EQ(project->LENS_TYPE, 0);
}

// The last-used project behind the settings has no copy of its own for these values: reads come
// from the installed project and writes go into it. 72.5 and 0.25 are exact in both float and
// double, so the equality checks survive the conversion.
TEST_F(ProjectTest, SettingsFileTakesTheInstalledProjectsLensValues) {
  project->lens_FOV = 72.5f;
  project->projection = 4;
  project->postProcessCmdLine = "cmd";
  ILastUsedProject& lu = settings().lastUsedProject();
  EXPECT_EQ(lu.lastUsedValue(LastUsedValue::FOV), 72.5);
  EXPECT_EQ(lu.lastUsedValue(LastUsedValue::OutputProjection), 4);
  EXPECT_EQ(lu.postProcessCmdLine(), "cmd");
  lu.setLastUsedValue(LastUsedValue::LensType, 2);
  lu.setLastUsedValue(LastUsedValue::b, 0.25);
  lu.setPostProcessCmdLine("other");
  EXPECT_EQ(project->LENS_TYPE, 2);
  EXPECT_EQ(project->lens_b, 0.25f);
  EXPECT_EQ(project->postProcessCmdLine, "other");
  // Writing through the settings must change the installed project in place and not put another
  // object there.
  EXPECT_EQ(app_.project, project);
}

// Two comparison rules live side by side. The collection's key ignores letter case, so adding and
// fileDataForFilename treat a.jpg and A.jpg as one, while includesFile and indexForFilename want
// the exact spelling.
TEST_F(ProjectTest, ImageNamesAndPositions) {
  logToFile();
  addImage("/p/A.jpg");
  auto dup = std::make_shared<cFileData>();
  dup->name = "/p/a.jpg";
  project->addFileData(dup);  // differs only in letter case: refused
  EXPECT_EQ(project->colImageFiles.count(), 1u);
  EXPECT_NE(logText().find("This key is already associated"), std::string::npos);
  EXPECT_FALSE(project->includesFile("/p/a.jpg"));
  EXPECT_EQ(project->fileDataForFilename("/p/a.jpg")->name, "/p/A.jpg");
  try {
    project->fileDataForFilename("/p/none.jpg");
    // Reached only if the look-up returned instead of throwing; an unknown name must raise error
    // 5, invalid procedure call or argument.
    ADD_FAILURE();
  } catch (const VbError& e) {
    EXPECT_EQ(e.number(), 5);
  }

  addImage("/p/B.jpg")->useWhenStitching = false;
  addImage("/p/C.jpg")->useWhenStitching = false;
  // With true, only images used for stitching are counted. A counts 1, and B and C add nothing, so
  // C gets 1 although it is switched off itself. With false it gets its plain position, 3. An
  // unknown or empty name gives -1 in either numbering shown here.
  EXPECT_EQ(project->indexForFilename("/p/C.jpg", true), 1);
  EXPECT_EQ(project->indexForFilename("/p/C.jpg", false), 3);
  EXPECT_EQ(project->indexForFilename("/p/c.jpg", false), -1);  // exact names only
  EXPECT_NE(logText().find("Could not find indexForFilename: /p/c.jpg"), std::string::npos);
  EXPECT_EQ(project->indexForFilename("", false), -1);
  // Positions run from 1 to the count, so 0 and 4 both fall outside a list of three and give null,
  // or an empty name from filenameForIndex.
  EXPECT_EQ(project->fileDataForIndex(0), nullptr);
  EXPECT_EQ(project->fileDataForIndex(4), nullptr);
  EXPECT_EQ(project->filenameForIndex(2), "/p/B.jpg");
  EXPECT_EQ(project->filenameForIndex(-3), "");
  // None of the three paths is created by the test, so all count as missing; true leaves out B and
  // C, which are not used for stitching.
  EXPECT_EQ(project->getMissingFileCount(false), 3);
  EXPECT_EQ(project->getMissingFileCount(true), 1);

  // Optimizer indexes start at 0 and number only the images with useControlPoint set. With B out,
  // A is 0 and C is 1; B itself gets A's 0, and -1 is left for a name the project does not hold.
  project->fileDataForIndex(2)->useControlPoint = false;
  EXPECT_EQ(project->optimizerIndexForFilename("/p/A.jpg"), 0);
  EXPECT_EQ(project->optimizerIndexForFilename("/p/B.jpg"), 0);  // the nearest earlier one
  EXPECT_EQ(project->optimizerIndexForFilename("/p/C.jpg"), 1);
  EXPECT_EQ(project->optimizerIndexForFilename("/p/X.jpg"), -1);

  project->updateFilenameIndexMap();
  ASSERT_TRUE(project->filenameIndexMap);
  // The map holds positions counted from 1 over all images, the same number indexForFilename gives
  // with false.
  EXPECT_EQ(project->filenameIndexMap->item("/p/C.jpg"), 3);
}

// The three points form a ring, a-b, b-c and c-a, so removing b must take exactly two of them.
// Image c links to b in three different kinds of field and to a in one, which shows that links are
// cleared by target and not wholesale.
TEST_F(ProjectTest, RemovingAnImageDropsItsPointsAndTheLinksToIt) {
  logToFile();
  auto a = addImage("a.jpg");
  auto b = addImage("b.jpg");
  auto c = addImage("c.jpg");
  addCP("a.jpg", "b.jpg", 1, 1, 1, 1);
  addCP("b.jpg", "c.jpg", 2, 2, 2, 2);
  addCP("c.jpg", "a.jpg", 3, 3, 3, 3);
  c->link_a = "b.jpg";
  c->link_yaw = "a.jpg";
  c->link_camera_H = "b.jpg";
  c->link_photometric_response_curve = "b.jpg";
  project->removeFile("B.JPG");  // the collection's key ignores case
  EXPECT_EQ(project->colImageFiles.count(), 2u);
  EXPECT_EQ(names(project->colControlPoints), (Strings{"c.jpg-a.jpg:3"}));
  EXPECT_EQ(c->link_a, "");
  EXPECT_EQ(c->link_camera_H, "");
  EXPECT_EQ(c->link_photometric_response_curve, "");
  EXPECT_EQ(c->link_yaw, "a.jpg");

  // Failed removals are logged and not thrown. An unknown name and a position outside 1 to 2 give
  // different messages, and neither changes the list.
  project->removeFile("none.jpg");
  project->removeFile(7);
  project->removeFile(0);
  EXPECT_EQ(project->colImageFiles.count(), 2u);
  EXPECT_NE(logText().find("Remove file: Invalid procedure call or argument"), std::string::npos);
  EXPECT_NE(logText().find("Remove file: Subscript out of range"), std::string::npos);
  // Removing a moves c from position 2 to 1 and takes the last point, c-a, with it.
  project->removeFile(1);
  EXPECT_EQ(project->filenameForIndex(1), "c.jpg");
  EXPECT_EQ(project->colControlPoints.count(), 0u);
}

// The order of the calls matters: controlPointsForImages turns stored points round, and the later
// look-up with true removes the points it returns. Each expectation is built on the project as the
// earlier calls left it.
TEST_F(ProjectTest, PairLookUps) {
  addImage("A");
  addImage("B");
  addImage("C");
  addCP("A", "B", 1, 0, 10, 0);
  addCP("B", "A", 2, 0, 20, 0);
  addCP("A", "C", 3, 0, 30, 0, 1);
  addCP("C", "B", 4, 0, 40, 0);
  // Untouched, last project point first.
  EXPECT_EQ(names(project->getAllControlPointsForImageNames("B", "A", false)), (Strings{"B-A:2", "A-B:1"}));
  // Position 9 names no image and gives an empty collection here, whereas
  // getControlPointsForImageIndexes answers nullopt for a bad position. Callers of the second must
  // test the optional before using it.
  EXPECT_EQ(names(project->getAllControlPointsForImagePair(1, 9, false)), Strings{});
  // Reversed points are turned round in the project too.
  EXPECT_EQ(names(project->controlPointsForImages("B", "A")), (Strings{"B-A:10", "B-A:2"}));
  EXPECT_EQ(project->colControlPoints.item(1)->Image1, "B");
  EXPECT_EQ(project->getControlPointsForImageIndexes(0, 1), std::nullopt);
  EXPECT_EQ(project->getControlPointsForImageIndexes(1, 4), std::nullopt);
  EXPECT_EQ(names(*project->getControlPointsForImageIndexes(1, 3)), (Strings{"A-C:3"}));

  // The second argument is an alignment code and -1 accepts every code. Image A is in points 1, 2
  // and 3, and only point 3 has code 1.
  EXPECT_EQ(project->getControlPointCount(1, -1), 3);
  EXPECT_EQ(project->getControlPointCount(1, 1), 1);
  // The 2 is an alignment code and not an image: C and B do share a point, but no point of C has
  // code 2.
  EXPECT_FALSE(project->hasControlPoints(3, 2));
  EXPECT_EQ(project->getControlPointCount(9, -1), 0);  // no such image
  // Works from the last point to the first: C-B:4, then B-A:2, then the first point, which reads
  // B-A:10 since it was turned round above. The true removes them, so just A-C:3, which does not
  // name B, is left in the project.
  EXPECT_EQ(names(project->getAllControlPointsForImage(2, true, 0)), (Strings{"C-B:4", "B-A:2", "B-A:10"}));
  EXPECT_EQ(names(project->colControlPoints), (Strings{"A-C:3"}));
}

// Code 0 is an ordinary point, 1 a vertical line and 2 a horizontal line; codes for further lines
// start at 3.
TEST_F(ProjectTest, AlignmentCodes) {
  EXPECT_EQ(project->getNextAvailableCPAlignLineCode(), 3);
  addCP("A", "B", 0, 0, 0, 0, 0);
  addCP("A", "B", 0, 0, 0, 0, 2);
  EXPECT_EQ(project->getNextAvailableCPAlignLineCode(), 3);
  // A single point with code 2 is not enough; the answer becomes true with the second one.
  EXPECT_FALSE(project->hasHorizontalLineControlPoints());
  addCP("A", "B", 0, 0, 0, 0, 2);
  EXPECT_TRUE(project->hasHorizontalLineControlPoints());
  EXPECT_FALSE(project->hasVerticalLineControlPoints());
  addCP("A", "B", 0, 0, 0, 0, 5);
  addCP("A", "B", 0, 0, 0, 0, 1);
  // The next code is one above the highest in use and never below 3. The highest here is 5, so the
  // result is 6, and the unused 3 and 4 are not handed out.
  EXPECT_EQ(project->getNextAvailableCPAlignLineCode(), 6);
  // Both start at 9 so that the expected counts can only come from the call, which overwrites them
  // and does not add to them.
  std::int16_t v = 9, h = 9;
  project->getLineCPCount(v, h);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(h, 2);
}

// Two points are the same when images and coordinates agree either way round. Finding and removing
// compare full paths, while isControlPointUnique looks at the file names without their folders, so
// a point can be unfindable and still not unique.
TEST_F(ProjectTest, MatchingAndUniqueness) {
  auto cp = addCP("/x/A", "/x/B", 1, 2, 3, 4);
  cControlPoint reversed;
  reversed.Image1 = "/x/B";
  reversed.image2 = "/x/A";
  reversed.x1 = 3, reversed.y1 = 4, reversed.x2 = 1, reversed.y2 = 2;
  EXPECT_EQ(cPTObject::getIndexOfCPMatchingCP(reversed, project->colControlPoints), 1);
  EXPECT_EQ(project->getControlPointMatchingCP(reversed), cp);
  cControlPoint elsewhere = reversed;
  elsewhere.Image1 = "/y/B";
  elsewhere.image2 = "/y/A";
  EXPECT_EQ(cPTObject::getIndexOfCPMatchingCP(elsewhere, project->colControlPoints), -1);
  EXPECT_FALSE(cPTObject::isControlPointUnique(elsewhere, project->colControlPoints));  // folders ignored
  // A different x1 is enough to make the point unique although the file names still agree.
  elsewhere.x1 = 99;
  EXPECT_TRUE(cPTObject::isControlPointUnique(elsewhere, project->colControlPoints));
  project->removeControlPointMatching(elsewhere);
  EXPECT_EQ(project->colControlPoints.count(), 1u);
  project->removeControlPointMatching(reversed);
  EXPECT_EQ(project->colControlPoints.count(), 0u);

  cControlPoint swapped;
  swapped.Image1 = "b";
  swapped.image2 = "a";
  // Sets one field of each kind: x1 must move to x2 and previous_y2 to previous_y1, while
  // projected_x has no partner on the other side and must stay.
  swapped.x1 = 1, swapped.previous_y2 = 8, swapped.projected_x = 5;
  cPTObject::setLowerImageNameAsLeft(swapped);
  EXPECT_EQ(swapped.Image1, "a");
  EXPECT_EQ(swapped.x2, 1);
  EXPECT_EQ(swapped.previous_y1, 8);
  EXPECT_EQ(swapped.projected_x, 5);
}

// Both indexes map a text key to a collection of points, since different points can share a key.
// The first two points differ in every coordinate and still meet under metric 14, so a metric
// match alone does not make two points equal.
TEST_F(ProjectTest, IndexesByTagAndPositionMetric) {
  logToFile();
  auto p1 = addCP("A", "B", 1, 2, 3, 4);  // metric 14
  auto p2 = addCP("A", "B", 2, 1, 4, 3);  // metric 14
  auto p3 = addCP("A", "B", 0, 0, 0, 0);
  p1->tag = std::string("x");
  p3->tag = std::string("x");
  const auto byMetric = project->hashCPsByPositionMetric(project->colControlPoints);
  ASSERT_EQ(byMetric.count(), 2u);
  EXPECT_EQ(byMetric.item("14").count(), 2u);
  EXPECT_EQ(byMetric.item("0").item(1), p3);
  const auto byTag = project->hashCPsByTag(project->colControlPoints);
  EXPECT_EQ(byTag.item("x").count(), 2u);
  // p2 was given no tag, and an unset tag is indexed under the key 0 and not left out.
  EXPECT_EQ(byTag.item("0").item(1), p2);
  EXPECT_NE(logText().find("hashCPsByTag: indexed 3 control points out of 3"), std::string::npos);
  // A tag holding a NearestNeighbour cannot serve as a text key. The whole call then fails with
  // error 13, type mismatch, naming the method as its source.
  p2->tag = NearestNeighbour(1, 2.0f);
  try {
    project->hashCPsByTag(project->colControlPoints);
    ADD_FAILURE();
  } catch (const VbError& e) {
    EXPECT_EQ(e.number(), 13);
    EXPECT_EQ(e.source(), "hashCPsByTag");
  }
}

// For image A, B is counted three times, from points 1, 3 and 4, and C once, from point 2. The
// last point does not name A and adds nothing.
TEST_F(ProjectTest, CommonImages) {
  addImage("A");
  addImage("B");
  addImage("C");
  addCP("A", "B", 0, 0, 0, 0);
  addCP("C", "A", 0, 0, 0, 0);
  addCP("B", "A", 0, 0, 0, 0);
  addCP("A", "b", 0, 0, 0, 0);  // keys ignore case: counts for B
  addCP("B", "C", 0, 0, 0, 0);
  KeyedCollection<std::int16_t> images;
  KeyedCollection<std::int32_t> counts;
  project->getCommonImages(1, images, counts);
  ASSERT_EQ(images.count(), 2u);
  // The collections are not in project order: C, position 3, comes before B, position 2. Entry n
  // of images belongs with entry n of counts.
  EXPECT_EQ(images.item(1), 3);
  EXPECT_EQ(counts.item(1), 1);
  EXPECT_EQ(images.item(2), 2);
  EXPECT_EQ(counts.item(2), 3);
  // An unknown image empties the collections passed in, so results of an earlier call cannot be
  // taken for its answer.
  project->getCommonImages(9, images, counts);
  EXPECT_EQ(images.count(), 0u);

  const auto names = project->getImagesWithControlPoints();
  // The spelling b adds no fourth name, because the keys ignore letter case.
  ASSERT_EQ(names.count(), 3u);
  EXPECT_EQ(names.item(3), "C");

  // Takes out the point that spells B as b, leaving A-B, C-A, B-A and B-C before C-C is added.
  project->colControlPoints.remove(4);
  addCP("C", "C", 0, 0, 0, 0);
  const auto table = project->getAllCommonInfo();
  // Three images give four rows: row and column 0 stay unused, so that image positions index the
  // table directly. The table is symmetric, and the C-C point counts once on the diagonal.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[1][2], 2);
  EXPECT_EQ(table[2][1], 2);
  EXPECT_EQ(table[1][3], 1);
  EXPECT_EQ(table[3][3], 1);
  EXPECT_EQ(table[0][1], 0);
  // One point naming an image outside the project spoils the whole result: the table comes back
  // empty and the error goes to a message box, not to the caller as an exception.
  addCP("A", "gone", 0, 0, 0, 0);
  EXPECT_TRUE(project->getAllCommonInfo().empty());
  EXPECT_EQ(dialogs->calls.back().text, "getAllCommonInfo 5: Invalid procedure call or argument");
}

TEST_F(ProjectTest, PhotometricPointsAndMaskCounts) {
  auto p = std::make_shared<cPhotometricDataPoint>();
  p->Image1 = "a";
  project->addPhotometricDataPoint(p);
  auto again = std::make_shared<cPhotometricDataPoint>(*p);
  // A different r1 does not make it a new point, so the second one is recognised as a duplicate.
  // The caller's pointer is then switched to the stored point, and the 9 is gone with the copy.
  again->r1 = 9;
  project->addPhotometricDataPoint(again);
  EXPECT_EQ(project->colPhotometricPoints.count(), 1u);
  EXPECT_EQ(again, p);  // the caller holds the stored point

  cPTObject other;
  auto q = std::make_shared<cPhotometricDataPoint>();
  other.addPhotometricDataPoint(q);
  other.copyPhotometricDataPointsFromProject(*project);
  EXPECT_EQ(other.colPhotometricPoints.count(), 2u);
  EXPECT_EQ(other.colPhotometricPoints.item(2), p);  // the same objects
  // Emptying the source must not empty the other project: both collections share the points, but
  // each holds its own pointers to them.
  project->removeAllPhotometricDataPoints();
  EXPECT_EQ(other.colPhotometricPoints.count(), 2u);

  // Starting at -1 shows that the call writes its results even when the project has no images.
  std::int32_t polygons = -1, images = -1;
  project->getPolygonData(polygons, images);
  EXPECT_EQ(polygons + images, 0);
  auto a = addImage("a");
  addImage("b");
  auto c = addImage("c");
  auto tri = std::make_shared<cPolygon>();
  tri->addCoord(0, 0);
  a->addPolygon(tri);
  c->addPolygon(tri->clone());
  auto other2 = tri->clone();
  other2->addCoord(5, 5);
  c->addPolygon(other2);
  // One polygon on a and two on c make three polygons on two images; b has none and is not
  // counted.
  project->getPolygonData(polygons, images);
  EXPECT_EQ(polygons, 3);
  EXPECT_EQ(images, 2);
  EXPECT_EQ(project->getPolygonCount(), 3);
}

// Values travel both ways: propogateLensParamsToImages pushes the chosen project values to every
// image, and takeLensParamsFromImage pulls one image's values into the project.
TEST_F(ProjectTest, LensValuesBetweenProjectAndImages) {
  logToFile();
  project->propogateLensParamsToImages(false, false, false, false, false, false, false, true);
  EXPECT_NE(logText().find("Propogating project-global lens params to all images"), std::string::npos);
  auto a = addImage("a");
  auto b = addImage("b");
  a->lens_a = 0.3f;
  project->lens_FOV = 80;
  project->lens_a = 0.7f;
  // Each flag stands for one lens value, the first for lens_a and the last for the field of view.
  // With only the last set, image a takes 80 and keeps its own lens_a of 0.3.
  project->propogateLensParamsToImages(false, false, false, false, false, false, false, true);
  EXPECT_EQ(a->lens_FOV, 80);
  EXPECT_EQ(a->lens_a, 0.3f);
  project->propogateLensParamsToImages(true, false, false, false, false, false, false, false);
  EXPECT_EQ(b->lens_a, 0.7f);

  b->lens_FOV = 20;
  b->lens_t = 0.1f;
  // The argument is a position counted from 1, so 2 is image b.
  project->takeLensParamsFromImage(2);
  EXPECT_EQ(project->lens_FOV, 20);
  EXPECT_EQ(project->lens_t, 0.1f);
  EXPECT_NE(logText().find("Populating project-global lens params from image index #2"), std::string::npos);
  project->takeLensParamsFromImage(3);  // outside the list: nothing changes
  project->takeLensParamsFromImage(0);
  EXPECT_EQ(project->lens_FOV, 20);
  project->lens_FOV = 44;
  project->applyProjectLensFOVtoImageLensFOV();
  EXPECT_EQ(a->lens_FOV, 44);
  a->yaw = 5;
  b->roll = 3;
  project->resetYawPitchRoll();
  EXPECT_EQ(a->yaw + b->roll, 0);

  EXPECT_FALSE(project->usesCameraParams() || project->usesCameraRoll() || project->optimizesCameraParams());
  // One image with a non-zero value is enough to change the answer for the whole project. This one
  // turns on the roll and YPR answers, and XYZ stays off until the other image is changed below.
  b->camera.c = 1;
  EXPECT_TRUE(project->usesCameraRoll());
  EXPECT_TRUE(project->usesCameraYPR());
  EXPECT_FALSE(project->usesCameraXYZ());
  a->camera.e = 2;
  EXPECT_TRUE(project->usesCameraXYZ());
  // Using camera values and optimizing them are separate questions: the non-zero values above do
  // not answer the second, which depends on the images' optimize flags.
  a->optimize_camera_B = true;
  EXPECT_TRUE(project->optimizesCameraParams());
}

// An empty project gives 0, which is no valid position. On a tie the first image wins: 30 stands
// at positions 2 and 3, and the result is 2.
TEST_F(ProjectTest, SmallestFieldOfView) {
  EXPECT_EQ(project->getImageIndexForImageWithSmallestFOV(), 0);
  for (float fov : {50.f, 30.f, 30.f}) addImage("img" + std::to_string(project->colImageFiles.count()))->lens_FOV = fov;
  EXPECT_EQ(project->getImageIndexForImageWithSmallestFOV(), 2);
}

TEST_F(ProjectTest, ReferenceImageChoice) {
  logToFile();
  // The middle image, (count + 1) / 2 with halves to the even neighbour.
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 4}};
  // Traced: 4 images give 2.5 and so 2, 6 give 3.5 and so 4, 8 give 4.5 and so 4. An empty project
  // gives 0.5 and so 0, which names no image.
  for (const auto& [count, expected] : table) {
    cPTObject p;
    for (int i = 0; i < count; ++i) {
      auto fd = std::make_shared<cFileData>();
      fd->name = "i" + std::to_string(i);
      p.addFileData(fd);
    }
    EXPECT_EQ(p.assignReferenceImage(false), expected) << count;
    EXPECT_EQ(p.referenceImage, expected);
  }
  // With false the choice is made silently, so the loop above must not have opened a message box.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);

  for (int i = 0; i < 4; ++i) addImage("i" + std::to_string(i));
  // A new project holds -1, which is not valid even when there are images; something has to call
  // assignReferenceImage before getReferenceImage gives a record.
  EXPECT_FALSE(project->isReferenceImageValid());
  EXPECT_EQ(project->getReferenceImage(), nullptr);
  EXPECT_NE(logText().find("Warning: Attempt to retrieve reference image when invalid"), std::string::npos);
  EXPECT_EQ(project->assignReferenceImage(true), 2);
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].text, "Assigning Image #2 as reference image");
  EXPECT_EQ(dialogs->calls[0].title, "Information");
  // A valid choice is kept although the middle image would be 2; only an invalid one, such as 5 in
  // a list of four, is replaced.
  project->referenceImage = 3;
  EXPECT_EQ(project->assignReferenceImage(true), 3);
  EXPECT_EQ(dialogs->calls.size(), 1u);  // valid: nothing shown
  EXPECT_EQ(project->getReferenceImage()->name, "i2");
  project->referenceImage = 5;  // beyond the list
  EXPECT_EQ(project->getReferenceImage(), nullptr);
  EXPECT_EQ(project->assignReferenceImage(false), 2);
}

// The reference image and the colour-correction reference are positions that
// stand for photographs: removing an image before them moves them with their
// photograph, removing one after them leaves them, and removing their own
// photograph gives what a new project has.
TEST_F(ProjectTest, ReferenceImagesFollowTheirPhotographsWhenImagesAreRemoved) {
  struct Case {
    const char* name;
    std::function<void(cPTObject&)> remove;
    const char* reference;       // the photograph named afterwards; "" none
    const char* colorReference;  // likewise
  };
  const Case cases[] = {
      {"an image before them, by position", [](cPTObject& p) { p.removeFile(1); }, "c", "d"},
      {"an image before them, by name", [](cPTObject& p) { p.removeFile(std::string("B")); }, "c", "d"},
      {"an image after them", [](cPTObject& p) { p.removeFile(5); }, "c", "d"},
      {"the reference photograph", [](cPTObject& p) { p.removeFile(3); }, "", "d"},
      {"the colour reference photograph", [](cPTObject& p) { p.removeFile(std::string("d")); }, "c", ""},
      {"no image (an unknown name)", [](cPTObject& p) { p.removeFile(std::string("x")); }, "c", "d"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    cPTObject p;
    for (const char* name : {"a", "b", "c", "d", "e"}) addTestImage(p, name);
    // Position 3 is c and position 4 is d. Removing a or b must lower both numbers by one, to 2
    // and 3, so that they still name c and d.
    p.referenceImage = 3;
    p.color_correct_ref_image_select_mode = 1;
    p.color_correct_ref_image_num = 4;
    k.remove(p);
    // An empty text in the table means the photograph itself was removed, so the number must be
    // back at a new project's value: -1 for the reference image, and 0 for both colour fields.
    if (*k.reference) {
      // Has to be an ASSERT: getReferenceImage gives null for an invalid position, and the next
      // line dereferences it.
      ASSERT_TRUE(p.isReferenceImageValid());
      EXPECT_EQ(p.getReferenceImage()->name, k.reference);
    } else {
      EXPECT_EQ(p.referenceImage, -1);
    }
    if (*k.colorReference) {
      EXPECT_EQ(p.filenameForIndex(p.color_correct_ref_image_num), k.colorReference);
      EXPECT_EQ(p.color_correct_ref_image_select_mode, 1);
    } else {
      EXPECT_EQ(p.color_correct_ref_image_num, 0);
      EXPECT_EQ(p.color_correct_ref_image_select_mode, 0);
    }
  }
  // A number that names no image is left as it is.
  cPTObject p;
  for (const char* name : {"a", "b", "c"}) addTestImage(p, name);
  // 7 is beyond the three images, so it must stay 7 and not slide to 6 when an image before it
  // goes. The colour number likewise stays 0 and does not become -1.
  p.referenceImage = 7;
  p.removeFile(1);
  EXPECT_EQ(p.referenceImage, 7);
  EXPECT_EQ(p.color_correct_ref_image_num, 0);
}

// One photograph is one image, however its path is spelled: the project
// refuses every other spelling of a photograph it holds, as it refuses the
// same name in other letters.
TEST_F(ProjectTest, APhotographUnderAnotherSpellingOfItsPathIsRefused) {
  logToFile();
  const std::filesystem::path dir = temp.path() / "trip";
  std::filesystem::create_directories(dir / "sub");
  corv::test::writeFile(dir / "x.jpg", "photograph");
  corv::test::writeFile(dir / "other.jpg", "another photograph");
  // Neither link can be recognised by tidying up the path text. The hard link does not even point
  // at another name, so the check has to ask the file system whether both names lead to one file.
  std::filesystem::create_symlink(dir / "x.jpg", dir / "link.jpg");
  std::filesystem::create_hard_link(dir / "x.jpg", dir / "hard.jpg");
  const std::string x = (dir / "x.jpg").string();
  struct Case {
    std::string spelling;
    bool refused;
  };
  const std::string d = dir.string();
  // The first six all lead to x.jpg. The others must be accepted: missing.jpg and sub/x.jpg are
  // never created, and other.jpg is a different file, so a path that does not exist is no ground
  // for refusal.
  const Case cases[] = {
      {d + "/./x.jpg", true},          {d + "//x.jpg", true},           {d + "/sub/../x.jpg", true},
      {d + "/X.JPG", true},            {d + "/link.jpg", true},         {d + "/hard.jpg", true},
      {d + "/./missing.jpg", false},   {d + "/other.jpg", false},       {d + "/sub/x.jpg", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.spelling);
    cPTObject p;
    addTestImage(p, x);
    addTestImage(p, k.spelling);
    EXPECT_EQ(p.colImageFiles.count(), k.refused ? 1u : 2u);
    // For a refused spelling the look-up must find the stored first image; for an accepted one it
    // may give anything except that image.
    EXPECT_EQ(p.imageOfSamePhotograph(k.spelling) == p.colImageFiles.item(1), k.refused);
  }
  // A relative name is the file in the working folder.
  const auto working = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is put back before the expectations and
  // other tests do not run in the temporary folder.
  std::filesystem::current_path(dir);
  cPTObject p;
  addTestImage(p, x);
  addTestImage(p, "x.jpg");
  addTestImage(p, "sub/../other.jpg");
  addTestImage(p, d + "/other.jpg");
  std::filesystem::current_path(working);
  // Of the four, x and sub/../other.jpg are added; x.jpg and the full path of other.jpg are second
  // spellings of those two.
  EXPECT_EQ(p.colImageFiles.count(), 2u);
  EXPECT_NE(logText().find("Not adding x.jpg: it is the photograph " + x + ", already in the project"),
            std::string::npos);
}

TEST_F(ProjectTest, TriangleCommands) {
  logToFile();
  auto mk = [&](const std::string& a, const std::string& b, float off) {
    auto t = std::make_shared<cTriangle>();
    // Side 1 lies at off to off + 10 and side 2 is the same for every triangle, at 100 to 110.
    // With off 0, the point (2, 2) is inside side 1 and (102, 102) inside side 2.
    t->init(off, off, off + 10, off, off, off + 10);
    t->ax2 = 100, t->ay2 = 100, t->bx2 = 110, t->by2 = 100, t->cx2 = 100, t->cy2 = 110;
    t->imageName = a;
    t->imageName2 = b;
    project->colTriangles.add(t);
    return t;
  };
  mk("A", "B", 0);
  auto ba = mk("B", "A", 0);
  mk("A", "B", 50);
  // The names are compared in the order given, so both A-B triangles go and the B-A one stays,
  // though it joins the same images.
  project->deleteAllTrianglesVisibleInImage("A", "B");
  ASSERT_EQ(project->colTriangles.count(), 1u);
  EXPECT_EQ(project->colTriangles.item(1), ba);
  EXPECT_NE(logText().find("Deleting triangle: 3"), std::string::npos);

  // Called with (A, B) and a point inside on A's side: the stored (B, A) is found on its side 2.
  project->swapImagesForTriangleContainingPoint("A", "B", 102, 102);
  EXPECT_EQ(ba->imageName, "A");
  EXPECT_NE(logText().find("Swapping images for triangle: 1"), std::string::npos);
  // The swap exchanged the coordinates along with the names, so A's side now lies at 100 to 110.
  // Had this call found the triangle, its names would be turned back to B-A.
  project->swapImagesForTriangleContainingPoint("A", "B", 2, 2);  // not inside on A's side now
  EXPECT_EQ(ba->imageName, "A");
  project->deleteTriangleContainingPoint("A", "B", 50, 50);
  EXPECT_EQ(project->colTriangles.count(), 1u);
  project->deleteTriangleContainingPoint("A", "B", 102, 102);
  EXPECT_EQ(project->colTriangles.count(), 0u);
}

// A triangle stays only while all three of its vertices are still control points. t1 uses points 1
// to 3 and t2 uses 2 to 4, so removing the fourth point orphans t2 alone.
TEST_F(ProjectTest, OrphanedTrianglesGoWithTheirVertices) {
  auto p1 = addCP("A", "B", 0, 0, 10, 10);
  auto p2 = addCP("A", "B", 5, 0, 15, 10);
  auto p3 = addCP("A", "B", 0, 5, 10, 15);
  auto p4 = addCP("A", "B", 9, 9, 19, 19);
  project->removeOrphanedTriangles();  // none: nothing happens
  auto t1 = std::make_shared<cTriangle>();
  t1->init_from_cp(*p1, *p2, *p3, 1);
  auto t2 = std::make_shared<cTriangle>();
  t2->init_from_cp(*p2, *p3, *p4, 1);
  project->colTriangles.add(t1);
  project->colTriangles.add(t2);
  project->removeOrphanedTriangles();
  EXPECT_EQ(project->colTriangles.count(), 2u);
  project->colControlPoints.remove(4);
  project->removeOrphanedTriangles();
  ASSERT_EQ(project->colTriangles.count(), 1u);
  EXPECT_EQ(project->colTriangles.item(1), t1);
}

TEST_F(ProjectTest, CornerControlPoints) {
  addImage("A", 4000, 3000);
  addImage("B", 3000, 4000);
  project->addCornerControlPoints("A", "B");
  ASSERT_EQ(project->colControlPoints.count(), 4u);
  // The order is top left, bottom left, bottom right, top right. Pixels count from 0, so the far
  // corner is size minus one: 3999 and 2999 in the 4000 x 3000 image, 2999 and 3999 in the 3000 x
  // 4000 one.
  const int expected[4][4] = {{0, 0, 0, 0}, {0, 2999, 0, 3999}, {3999, 2999, 2999, 3999}, {3999, 0, 2999, 0}};
  for (int i = 0; i < 4; ++i) {
    const auto& cp = project->colControlPoints.item(static_cast<std::size_t>(i) + 1);
    EXPECT_EQ(cp->Image1, "A");
    EXPECT_EQ((std::vector<int>{cp->x1, cp->y1, cp->x2, cp->y2}),
              (std::vector<int>{expected[i][0], expected[i][1], expected[i][2], expected[i][3]}));
  }
  // Without a record for the second image its size is unknown, and no points are added.
  project->addCornerControlPoints("A", "missing");
  EXPECT_EQ(project->colControlPoints.count(), 4u);
}

// small_x numbers the lines from 0, so item(3) carries 2. A test can recognise a line by it after
// the collection itself is gone.
MorphLineCollection morphLines(const Strings& imageNames) {
  MorphLineCollection out;
  for (const auto& n : imageNames) {
    auto ml = std::make_shared<cMorphLine>();
    ml->imageName = n;
    ml->small_x = static_cast<float>(out.count());
    out.add(ml);
  }
  return out;
}

TEST_F(ProjectTest, MorphLinesAttachInPairs) {
  logToFile();
  auto ab = addCP("A", "B", 0, 0, 0, 0);
  auto line = addCP("A", "B", 0, 0, 0, 0, 1);
  auto other = addCP("A", "C", 0, 0, 0, 0);
  auto ab2 = addCP("A", "B", 0, 0, 0, 0);
  std::vector<std::string> status;
  project->statusUpdate = [&](std::string& m) { status.push_back(m); };

  const auto lines = morphLines({"B", "A", "A", "B"});
  project->applyMorphToFitDataToControlPoints(project->colControlPoints, lines);
  // (B, A) lines on an A-B point: morphLine1 takes the second line of the pair.
  EXPECT_EQ(ab->morphLine1, lines.item(2));
  EXPECT_EQ(ab->morphLine2, lines.item(1));
  EXPECT_EQ(line->morphLine1, nullptr);  // a line point uses up nothing
  EXPECT_EQ(other->morphLine1, nullptr);
  // This pair is stored as A, B, the same way round as the point, so morphLine1 takes its first
  // line, number 3.
  EXPECT_EQ(ab2->morphLine1, lines.item(3));
  EXPECT_EQ(status, Strings{"Applying morph-to-fit for ML# 0"});
  const std::string log = logText();
  EXPECT_NE(log.find("MTF: Skipping CP# 2 with alignment code: 1"), std::string::npos);
  EXPECT_NE(log.find("MTF: Skipping CP# 3...no morph-to-fit data found"), std::string::npos);
  EXPECT_NE(log.find("MTF: Assigning CP# 4 and ML#: 3"), std::string::npos);

  // An odd number of lines cannot be paired, so none is attached. The lines of the earlier run are
  // cleared all the same.
  project->applyMorphToFitDataToControlPoints(project->colControlPoints, morphLines({"A", "B", "A"}));
  EXPECT_EQ(dialogs->calls.back().text, "Error: Found an odd number of morph lines: 3");
  for (const auto& cp : project->colControlPoints) EXPECT_EQ(cp->morphLine1, nullptr);

  project->applyMorphToFitDataToControlPoints(project->colControlPoints,
                                              morphLines({"A", "B", "A", "B", "A", "B"}));
  EXPECT_EQ(dialogs->calls.back().text, "Error: No more control points to match with MTF Line# 5");
  EXPECT_EQ(ab2->morphLine1->small_x, 2);

  cPTObject empty;
  empty.applyMorphToFitDataToControlPoints(empty.colControlPoints, morphLines({"A", "B"}));
  EXPECT_EQ(dialogs->calls.back().text, "Error: No more control points to match with MTF Line# 1");

  // The count goes by the flag alone: the A-C point never received morph lines and is counted too.
  ab->useMorphToFit = true;
  other->useMorphToFit = true;
  EXPECT_EQ(project->getNumCPsForMorphToFit(), 2);
}

// The message appears even with a count of 0, so deciding whether to warn at all is up to the
// caller. The size in the text comes from full_width and full_height.
TEST_F(ProjectTest, InvalidMorphLinesWarning) {
  project->full_width = 3000;
  project->full_height = 1500;
  project->warnInvalidMorphToFitLines();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].text,
            "Corvanta found 0 invalid C lines in the script/project file.  \r\n"
            "C lines contain information about how the stitcher should morph a final panorama to fit all control "
            "points.  \r\nHowever, at least one of the coordinates specified in each of these invalid C lines lies "
            "outside the dimensions of the final image (3000 x 1500).\r\n\r\nYou'll need to run the optimizer "
            "before creating a final image to resolve this problem.");
}

// Calls that search, clean up or number things must all cope with having no images, points or
// triangles, without throwing.
TEST_F(ProjectTest, EmptyProjectAnswersWithNeutralValues) {
  cPTObject p;
  std::int16_t v = 1, h = 1;
  p.getLineCPCount(v, h);
  EXPECT_EQ(v + h, 0);
  EXPECT_EQ(p.getAllControlPointsForImage(1, true, -1).count(), 0u);
  // The unused row 0 is there even without images, so a size of 1 is a good answer and an empty
  // table means failure.
  EXPECT_EQ(p.getAllCommonInfo().size(), 1u);
  EXPECT_EQ(p.getReferenceImage(), nullptr);
  EXPECT_EQ(p.assignReferenceImage(false), 0);
  p.takeLensParamsFromImage(1);
  // There is no image 1 to take values from, so the default field of view stays.
  EXPECT_EQ(p.lens_FOV, 50);
  p.removeOrphanedControlPoints();
  p.removeOrphanedLinks();
  p.removeOrphanedTriangles();
  p.setLowerImageNameAsLeftForAllCPs();
  p.enforceBlendBeforeStackingConsistency();
  // Stack numbers start at 1, so that is the first free one.
  EXPECT_EQ(p.getFreeStackID(), 1);
  EXPECT_EQ(p.getPreStackBlendCount(), 0);
  EXPECT_TRUE(p.getCompatibleLayersToStack().has_value());
  // Starts without a value to show that the call itself creates the collection, even when there is
  // nothing to put in it.
  std::optional<NameCollection> none;
  p.assignStackGroupsByPosition(none);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count(), 0u);
  EXPECT_EQ(p.getFileDataWithStackIDAndLayer(1, 1), nullptr);
}

}  // namespace
