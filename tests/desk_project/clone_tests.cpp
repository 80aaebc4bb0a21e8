// A project's copy shares nothing with its source: every collection and every
// record is walked, then everything in the copy is changed and the source is
// checked against its earlier state.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "project_fixture.h"

using namespace corv::desk;
using corv::desk::test::ProjectTest;

namespace {

// Every value of the project that a change could reach, as text.
std::string dump(const cPTObject& p) {
  // The stream keeps its default precision of six significant digits, so a smaller difference
  // between two values would not show; the tests therefore change values in large steps, such as a
  // field of view from 61 to 1.
  std::ostringstream o;
  o << p.LENS_TYPE << ' ' << p.output_file_format << ' ' << p.output_bit_depth << ' ' << p.projection << ' '
    << p.lens_ignore_left << p.lens_ignore_right << p.lens_ignore_top << p.lens_ignore_bottom << ' '
    << p.color_correct_mode << p.color_correct_ref_image_select_mode << p.color_correct_ref_image_num << ' '
    << p.preview_width << 'x' << p.preview_height << ' ' << p.full_width << 'x' << p.full_height << ' '
    << p.morphToFit << ' ' << p.full_FOV << ' ' << p.full_feather_Width << ' ' << p.avgControlPointDist_LastOptimized
    << ' ' << p.medControlPointDist_LastOptimized << ' ' << p.maxControlPointDist_LastOptimized << ' '
    << p.projectStatus << ' ' << p.currentProjectName << ' ' << p.interpolatorSetting << ' ' << p.gamma << ' '
    << p.focal_length_multiplier << ' ' << p.usePeriodAsDecimalSeparator << ' ' << p.referenceImage << ' '
    << p.bPostProcess << p.postProcessCmdLine << p.bPreProcess << ' ' << p.lens_FOV << ' ' << p.lens_a << ' '
    << p.lens_b << ' ' << p.lens_c << ' ' << p.lens_d << ' ' << p.lens_e << ' ' << p.lens_g << ' ' << p.lens_t << ' '
    << p.optimize_a << p.optimize_b << p.optimize_c << p.optimize_d << p.optimize_e << p.optimize_g << p.optimize_t
    << p.optimize_FOV << ' ' << p.link_a << p.link_b << p.link_c << p.link_d << p.link_e << p.link_g << p.link_t
    << p.link_FOV << ' ' << p.runBlenderOnOutput << p.stackerProgramMode << '\n';
  // Images are written in collection order, so two projects with the same images in a different
  // order give different text.
  for (const auto& fd : p.colImageFiles) {
    o << "image " << fd->toString() << " | camera " << fd->camera.g << ',' << fd->camera.H << " | links";
    // linkFields() yields pointers to members, so a link listed there is compared without being
    // named here.
    for (auto field : cFileData::linkFields()) o << ' ' << (*fd).*field;
    o << " | flags " << fd->optimizeYaw << fd->optimizePitch << fd->optimizeRoll << fd->optimize_a << fd->optimize_b
      << fd->optimize_c << fd->optimize_d << fd->optimize_e << fd->optimize_g << fd->optimize_t << fd->optimize_FOV
      << fd->optimize_camera_A << fd->optimize_camera_H << fd->optimize_photometric_exposure
      << fd->optimize_photometric_response_curve << fd->useControlPoint << fd->useWhenStitching
      << fd->usewhenPhotometricOptimize << " | stack " << fd->stackID << '/' << fd->stackLayer << '/'
      << fd->blendBeforeStacking << " | grid " << fd->row << ',' << fd->column << " | masks";
    for (const auto& poly : fd->polygons) o << ' ' << poly->inverse << poly->toString();
    o << '\n';
  }
  for (const auto& cp : p.colControlPoints) {
    o << "cp " << cp->toString() << ' ' << cp->Image1 << ' ' << cp->image2 << ' ' << cp->previous_x1
      << cp->previous_y1 << cp->previous_x2 << cp->previous_y2 << ' ' << cp->projected_x << ',' << cp->projected_y
      << ' ' << cp->optimizerDistance << ' ' << cp->color << ' ' << cp->useMorphToFit << cp->useWhenOptimizing
      << cp->highlighted_gui << ' ' << cp->id << ' ' << cp->dateAdded.toText() << ' ' << tagText(cp->tag) << '\n';
  }
  // Keys are reached by position, and positions start at 1. With no points the count is 0 and the
  // loop is skipped.
  for (std::size_t i = 1; i <= p.colPhotometricPoints.count(); ++i) {
    const auto& pdp = p.colPhotometricPoints.item(i);
    o << "pdp " << p.colPhotometricPoints.keyAt(i) << " = " << pdp->toString() << ' ' << pdp->corrected_error << ' '
      << pdp->uncorrected_error << '\n';
  }
  for (const auto& t : p.colTriangles) {
    cTriangle copy = *t;  // toString reorders: describe a copy
    o << "triangle " << copy.toString() << '\n';
  }
  for (const auto& n : p.colFilenamesToCleanUp) o << "cleanup " << n << '\n';
  const cProjectMetadata& md = *p.projectMetadata();
  o << "meta " << md.exif_source_image << '|' << md.shutter << '|' << md.aperture << '|' << md.focal_length << '|'
    << md.camera_model << '|' << md.name << '|' << md.location << '|' << md.comment << '|' << md.dateTime << '|'
    << md.gpsData.latitude << ',' << md.gpsData.longitude << ',' << md.gpsData.altitude << ','
    << md.gpsData.date_time.toText() << ',' << md.gpsData.datum << '\n';
  const cPhotometricOptions& po = *p.photometricOptions();
  o << "options " << po.reference_image << po.adjust_exposure << po.adjust_whitebalance << po.adjust_vignette_params
    << po.adjust_vignette_ctr << po.adjust_response_curve << po.balance_exposure << '\n';
  return o.str();
}

// Fills the source project so that each collection walked by dump() has at least one entry: two
// images, two control points, one photometric point, one triangle and one clean-up name. The
// counts checked after the changes rely on these numbers.
class CloneTest : public ProjectTest {
 protected:
  // GoogleTest builds a new fixture for each test, so what one test does to the project does not
  // reach the next.
  CloneTest() {
    auto a = addImage("/p/a.jpg");
    auto b = addImage("/p/b.jpg");
    // A new record has a yaw of 0, so a copy that dropped this value would print 0 instead of 10.
    a->yaw = 10;
    a->camera.a = 1;
    a->camera.H = 2;
    a->photometric.v = 0.5;
    a->link_b = "/p/b.jpg";
    a->stackID = 3;
    auto poly = std::make_shared<cPolygon>();
    poly->addCoord(0, 0);
    poly->addCoord(10, 0);
    poly->addCoord(0, 10);
    a->addPolygon(poly);
    // Only the second image gets a reduced version here, which is why the copy's item 2 is the one
    // checked for a null pointer.
    b->smallVersion = std::make_shared<cFileData>();
    auto cp = addCP("/p/a.jpg", "/p/b.jpg", 1, 2, 3, 4);
    // Only this point is given a morph line, and only the first of its two, so the walks below
    // have to test both pointers before use.
    cp->morphLine1 = std::make_shared<cMorphLine>();
    cp->morphLine1->imageName = "/p/a.jpg";
    cp->tag = std::string("t");
    // A second point, running from b to a, leaves the copy with one control point after its first
    // is removed.
    addCP("/p/b.jpg", "/p/a.jpg", 5, 6, 7, 8, 2);
    auto pdp = std::make_shared<cPhotometricDataPoint>();
    pdp->Image1 = "/p/a.jpg";
    pdp->x1 = 3.5;
    project->addPhotometricDataPoint(pdp);
    auto t = std::make_shared<cTriangle>();
    t->init(0, 0, 10, 0, 0, 10);
    t->imageName = "/p/a.jpg";
    project->colTriangles.add(t);
    project->colFilenamesToCleanUp.add("/tmp/one");
    project->projectMetadata()->name = "Pano";
    project->projectMetadata()->gpsData.latitude = 45;
    project->photometricOptions()->reference_image = "/p/a.jpg";
    project->lens_FOV = 61;
    project->projection = 5;
    project->referenceImage = 2;
    project->currentProjectName = "/p/x.cvn";
    project->optimize_FOV = true;
    project->link_c = false;
    project->full_FOV = 270;
    project->gamma = 2.2f;
    project->postProcessCmdLine = "post";
    // Set to 1 so that the 0 expected in the copy shows a count that was not carried over.
    project->eventHandlerCount = 1;
    // Comes after both images are added, so the source has an index of them while the copy's index
    // is expected to be empty.
    project->updateFilenameIndexMap();
  }
};

TEST_F(CloneTest, CopyIsCompleteAndSharesNoObject) {
  const auto copy = project->clone();
  // Equal text shows that the values were copied, but says nothing about sharing: two projects
  // holding the same records would print alike. The address check below covers that.
  EXPECT_EQ(dump(*copy), dump(*project));
  EXPECT_EQ(copy->eventHandlerCount, 0);
  EXPECT_EQ(copy->morph_to_fit_errors_encountered(), 0);
  // Stops the test on a null map, because the next line dereferences it.
  ASSERT_TRUE(copy->filenameIndexMap);
  EXPECT_EQ(copy->filenameIndexMap->count(), 0u);  // empty until rebuilt
  EXPECT_FALSE(copy->statusUpdate);

  // Plain addresses let records of different types share one set. Both projects stay alive during
  // the comparison, so an address found in both sets means one object with two owners.
  std::set<const void*> source;
  const auto collect = [](std::set<const void*>& into, const cPTObject& p) {
    into.insert(p.projectMetadata().get());
    into.insert(p.photometricOptions().get());
    for (const auto& fd : p.colImageFiles) {
      into.insert(fd.get());
      // Null pointers are left out here and for the morph lines: a null in both sets would be
      // reported as a shared object.
      if (fd->smallVersion) into.insert(fd->smallVersion.get());
      for (const auto& poly : fd->polygons) {
        into.insert(poly.get());
        // A mask holds its points by pointer too, so a new polygon with the old point list would
        // still share them.
        for (const auto& pt : poly->points) into.insert(pt.get());
      }
    }
    for (const auto& cp : p.colControlPoints) {
      into.insert(cp.get());
      if (cp->morphLine1) into.insert(cp->morphLine1.get());
      if (cp->morphLine2) into.insert(cp->morphLine2.get());
    }
    for (const auto& pdp : p.colPhotometricPoints) into.insert(pdp.get());
    for (const auto& t : p.colTriangles) into.insert(t.get());
  };
  collect(source, *project);
  std::set<const void*> copied;
  collect(copied, *copy);
  for (const void* object : copied) EXPECT_FALSE(source.count(object)) << "shared object";
  // The reduced version is neither shared nor duplicated, so cleanup() on the copy has no reduced
  // files of the source to delete.
  EXPECT_EQ(copy->colImageFiles.item(2)->smallVersion, nullptr);

  // The copy finds its images by name; its points keep their identity.
  EXPECT_EQ(copy->fileDataForFilename("/P/A.JPG")->yaw, 10);
  EXPECT_EQ(copy->colControlPoints.item(1)->id, project->colControlPoints.item(1)->id);
  // Compares the copy's key with the ID of the source's point, so both the key and the order have
  // to survive the copy.
  EXPECT_EQ(copy->colPhotometricPoints.keyAt(1), project->colPhotometricPoints.item(1)->getID());
}

TEST_F(CloneTest, ChangingEverythingInTheCopyLeavesTheSourceAsItWas) {
  // Taken before clone(), so a clone that altered its own source would fail the last comparison
  // too.
  const std::string before = dump(*project);
  const auto copy = project->clone();

  // Scalars.
  copy->LENS_TYPE = 2;
  copy->lens_FOV = 1;
  copy->lens_a = 0.3f;
  copy->projection = 0;
  copy->referenceImage = 1;
  copy->currentProjectName = "other.cvn";
  copy->optimize_FOV = false;
  copy->link_c = true;
  copy->postProcessCmdLine = "changed";
  copy->resetLensParameters();
  // Every control point and its morph lines.
  for (const auto& cp : copy->colControlPoints) {
    // The loop variable is a constant reference to a pointer, not to the record, so these writes
    // reach the object that the collection holds.
    cp->Image1 = "z";
    cp->x1 = 500;
    cp->updateX2Y2(9, 9);
    cp->optimizerDistance = 3;
    cp->useMorphToFit = true;
    cp->tag = std::string("changed");
    if (cp->morphLine1) cp->morphLine1->imageName = "changed";
  }
  // Removed only after the loop, so the collection does not change while it is walked and this
  // point was altered as well.
  copy->colControlPoints.remove(1);
  // Every image record, its camera, photometric values, links and masks.
  for (const auto& fd : copy->colImageFiles) {
    fd->name += ".x";
    fd->yaw = 99;
    fd->lens_FOV = 1;
    fd->camera.a = 42;
    fd->camera.H = 42;
    fd->photometric.v = 42;
    // The name was changed first, so the record now links to itself under a name such as
    // "/p/a.jpg.x". No name is put in the exposure link by this call, hence the separate line that
    // follows.
    fd->linkParamsTo(*fd);
    fd->link_photometric_exposure = "x";
    fd->optimizeAll(false);
    // optimizeAll() does not touch this flag, so it needs its own change.
    fd->optimize_photometric_exposure = true;
    fd->useWhenStitching = false;
    fd->stackID = 77;
    fd->row = 4;
    for (const auto& poly : fd->polygons) {
      poly->inverse = true;
      for (const auto& pt : poly->points) pt->x += 5;
      // Added after the inner loop, so the point list does not grow while it is walked. The
      // triangle now has the corners (5,0), (15,0), (5,10) and (1,1).
      poly->addCoord(1, 1);
    }
    // Created inside the loop so that each image gets a mask of its own.
    auto extra = std::make_shared<cPolygon>();
    extra->addCoord(3, 3);
    fd->addPolygon(extra);
  }
  copy->fileDataForIndex(1)->deletePolygonsContainingPoint(1, 1);
  // The second image leaves only after its record was altered; a shared record would carry those
  // changes into the source.
  copy->removeFile(2);
  // Photometric points, triangles, clean-up names.
  for (const auto& pdp : copy->colPhotometricPoints) {
    pdp->r1 = 200;
    pdp->corrected_error = 1;
  }
  // Emptying the list tests only the container. The values written just before would reveal points
  // that are shared.
  copy->removeAllPhotometricDataPoints();
  for (const auto& t : copy->colTriangles) {
    t->swapImages();
    t->ax = 123;
  }
  copy->colTriangles.add(std::make_shared<cTriangle>());
  copy->colFilenamesToCleanUp.add("/tmp/two");
  // Metadata and photometric options.
  copy->projectMetadata()->name = "Other";
  copy->projectMetadata()->gpsData.latitude = -1;
  copy->photometricOptions()->init();
  // Set after init() so that init() cannot undo it.
  copy->photometricOptions()->balance_exposure = true;

  // Without this check the next one could pass simply because dump() showed none of the changes.
  EXPECT_NE(dump(*copy), before);
  EXPECT_EQ(dump(*project), before);
  EXPECT_EQ(project->colImageFiles.count(), 2u);
  EXPECT_EQ(project->colControlPoints.count(), 2u);
  EXPECT_EQ(project->colPhotometricPoints.count(), 1u);
}

TEST_F(CloneTest, StatusEventReachesOnlyItsOwnListener) {
  std::vector<std::string> seen;
  project->statusUpdate = [&](std::string& m) { seen.push_back(m); };
  // Cloned after the listener is attached, so there is one that could wrongly be carried over.
  const auto copy = project->clone();
  // With no listener on the copy, raising the event has to pass quietly. A shared listener would
  // leave "copy" and "source" in the list.
  copy->raiseStatusUpdate("copy");
  project->raiseStatusUpdate("source");
  EXPECT_EQ(seen, std::vector<std::string>{"source"});
}

}  // namespace
