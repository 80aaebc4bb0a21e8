// What the main project takes back from the preview viewer: nothing after
// Cancel; otherwise orientation, control points, projection, field of view and
// the size that goes with them; the photometric points; and what comes next.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "desk/preview/cPreviewSession.h"
#include "desk/preview/previewhandover.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPhotometricDataPoint.h"
#include "desk/services/cSettings.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {
namespace {

using Kind = PreviewFollowUp::Kind;

class HandOverTest : public DeskTest {
 protected:
  HandOverTest() {
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    makeProject();
  }

  // Three photographs of 60 degrees at yaw -50, 0 and 50, one control point,
  // one photometric point.
  void makeProject() {
    installProject(std::make_shared<cPTObject>());
    cPTObject& p = project();
    p.projection = 1;
    p.full_FOV = 200;
    p.full_width = 2400;
    p.full_height = 700;
    p.lens_FOV = 60;
    for (int k = 0; k < 3; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = "/photos/IMG_" + std::to_string(k + 1) + ".jpg";
      image->width = 800;
      image->height = 600;
      image->lens_FOV = 60;
      image->yaw = static_cast<float>(-50 + 50 * k);
      p.addFileData(image);
    }
    addPoint(p, 1, 2);
    auto point = photometricPoint();
    p.addPhotometricDataPoint(point);
  }

  cPTObject& project() { return *app_.project; }

  static std::shared_ptr<cPhotometricDataPoint> photometricPoint() { return std::make_shared<cPhotometricDataPoint>(); }

  static void addPoint(cPTObject& p, int i, int j) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = p.fileDataForIndex(i)->name;
    cp->image2 = p.fileDataForIndex(j)->name;
    cp->x1 = 700, cp->y1 = 300, cp->x2 = 100, cp->y2 = 300;
    p.colControlPoints.add(cp);
  }

  // The viewer's copy, turned and with one more point, seen in equirectangular
  // at the given field of view.
  PreviewViewerResult viewerResult(int exitCode, float fov, const std::string& vfov) {
    auto copy = project().clone();
    for (auto& image : copy->colImageFiles) image->yaw += 5, image->pitch = 2;
    addPoint(*copy, 2, 3);
    PreviewViewerResult r;
    r.exitCode = exitCode;
    r.copy = copy;
    r.projection = 2;
    r.fov = fov;
    r.vfovText = vfov;
    r.lastSelectedCP = copy->colControlPoints.item(2);
    return r;
  }
};

TEST_F(HandOverTest, CancelTakesNothing) {
  const std::string before = project().createProjectFile();
  const PreviewFollowUp follow = takeBackFromPreviewViewer(project(), viewerResult(previewexit::Cancel, 150, "60"));
  EXPECT_EQ(follow.kind, Kind::Nothing);
  EXPECT_EQ(project().createProjectFile(), before);
  EXPECT_EQ(project().colPhotometricPoints.count(), 1u);
}

// Exit codes 0, 10 and 11 take the copy's orientation, points, projection and
// field of view; the photometric points stay only for the photometric dialog
// on a project the viewer did not optimize.
TEST_F(HandOverTest, OtherExitCodesTakeTheViewAndSayWhatComesNext) {
  struct Case {
    int code;
    bool optimized;
    Kind next;
    bool photometricKept;
  };
  const Case cases[] = {
      {previewexit::OK, false, Kind::ShowActiveTab, false},
      {previewexit::OK, true, Kind::ShowActiveTab, false},
      {previewexit::GoToControlPoint, false, Kind::ShowControlPoint, false},
      {previewexit::Photometric, false, Kind::PhotometricDialog, true},
      {previewexit::Photometric, true, Kind::PhotometricDialog, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.optimized);
    makeProject();
    PreviewViewerResult r = viewerResult(c.code, 150, "60");
    r.projectHasBeenOptimized = c.optimized;
    const PreviewFollowUp follow = takeBackFromPreviewViewer(project(), r);
    EXPECT_EQ(follow.kind, c.next);
    EXPECT_EQ(project().colPhotometricPoints.count(), c.photometricKept ? 1u : 0u);
    EXPECT_EQ(project().fileDataForIndex(1)->yaw, -45.0f);
    EXPECT_EQ(project().fileDataForIndex(3)->pitch, 2.0f);
    EXPECT_EQ(project().colControlPoints.count(), 2u);
    EXPECT_EQ(project().projection, 2);
    EXPECT_EQ(project().full_FOV, 150.0f);
    if (c.next == Kind::ShowControlPoint) {
      EXPECT_EQ(follow.controlPoint, r.lastSelectedCP);
      EXPECT_EQ(follow.leftImage, 2);
      EXPECT_EQ(follow.rightImage, 3);
    }
  }
}

// The width follows the field of view; in equirectangular the height is the
// width times vertical over horizontal field of view. A decimal comma is read.
TEST_F(HandOverTest, TheSizeFollowsTheFieldsOfView) {
  takeBackFromPreviewViewer(project(), viewerResult(previewexit::OK, 100, "50"));
  const int width100 = project().full_width;
  EXPECT_GT(width100, 100);
  EXPECT_NEAR(project().full_height, width100 / 2.0, 1.0);

  makeProject();
  takeBackFromPreviewViewer(project(), viewerResult(previewexit::OK, 200, "37,5"));
  EXPECT_NEAR(project().full_width, 2.0 * width100, 1.0);
  EXPECT_NEAR(project().full_height, project().full_width * 37.5 / 200.0, 1.0);
}

// A viewer closed with OK before any view appeared ("--" in its vertical box)
// keeps the project's size instead of making it 0 pixels high.
TEST_F(HandOverTest, NoViewKeepsTheSize) {
  takeBackFromPreviewViewer(project(), viewerResult(previewexit::OK, 150, "--"));
  EXPECT_EQ(project().full_width, 2400);
  EXPECT_EQ(project().full_height, 700);
  EXPECT_EQ(project().full_FOV, 150.0f);
}

// A picked point whose images the project no longer has shows nothing; a
// copy with another number of images is refused with a message and changes
// nothing.
TEST_F(HandOverTest, PointsAndCopiesThatDoNotFit) {
  PreviewViewerResult r = viewerResult(previewexit::GoToControlPoint, 150, "60");
  r.lastSelectedCP = std::make_shared<cControlPoint>(*r.lastSelectedCP);
  r.lastSelectedCP->image2 = "/elsewhere/IMG_9.jpg";
  EXPECT_EQ(takeBackFromPreviewViewer(project(), r).kind, Kind::Nothing);

  makeProject();
  const std::string before = project().createProjectFile();
  r = viewerResult(previewexit::OK, 150, "60");
  auto smaller = r.copy->clone();
  smaller->removeFile(smaller->fileDataForIndex(3)->name);
  r.copy = smaller;
  EXPECT_EQ(takeBackFromPreviewViewer(project(), r).kind, Kind::Nothing);
  EXPECT_EQ(project().createProjectFile(), before);
  EXPECT_EQ(dialogs->count("messageBox"), 1u);
}

}  // namespace
}  // namespace corv::desk::test
