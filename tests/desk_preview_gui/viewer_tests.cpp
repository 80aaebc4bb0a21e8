// The preview viewer end to end, offscreen, with the real corvrun and
// corvweave on a generated scene: the composite and the view appear, R turns
// the view and Undo brings it back, a stitcher that writes nothing leaves the
// history alone, and every way of closing gives its exit code.
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "desk/preview/gui/PreviewPictureView.h"
#include "desk/preview/gui/frmPreviewViewer.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/project/cPTObject.h"
#include "desk/services/conversions.h"
#include "tests/desk_preview_gui/gui_fixture.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {
namespace {

class ViewerTest : public GuiTest {
 protected:
  ViewerTest() {
    const fs::path bin = corv::test::programPath("corvweave").parent_path();
    s().PTStitcherLocation = (bin / "corvweave").string();
    s().processorCount = 2;
    s().previewViewerWidth = 1100;
    s().previewViewerHeight = 760;
    s().previewViewerShowCPs = 1;
    s().previewViewerShowImageBorders = 1;
    programFolder = bin.string();
    makeScene();
  }

  // A 360 x 90 degree equirectangular scene of stripes and discs, cut into
  // three photographs of 120 degrees at yaw -120, 0 and 120.
  void makeScene() {
    QImage scene(1200, 300, QImage::Format_RGB32);
    QPainter painter(&scene);
    for (int x = 0; x < 1200; x += 40)
      painter.fillRect(x, 0, 40, 300, QColor::fromHsv((x / 40 * 37) % 360, 160, 90 + (x / 40 % 5) * 30));
    painter.setBrush(QColor(250, 250, 240));
    for (int k = 0; k < 12; ++k) painter.drawEllipse(QPoint(50 + k * 100, 80 + (k % 3) * 60), 28, 28);
    painter.fillRect(0, 200, 1200, 6, QColor(20, 20, 20));
    painter.end();
    project = std::make_shared<cPTObject>();
    project->LENS_TYPE = 4;
    project->lens_FOV = 120;
    project->lens_b = 0;
    project->projection = 2;
    project->full_FOV = 360;
    project->full_width = 1200;
    project->full_height = 300;
    project->currentProjectName = path("scene.cvn");
    for (int k = 0; k < 3; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = path("photo " + std::to_string(k + 1) + ".jpg");
      ASSERT_TRUE(scene.copy(k * 400, 0, 400, 300).save(QString::fromStdString(image->name), "JPEG", 95));
      image->width = 400;
      image->height = 300;
      image->lens_FOV = 120;
      image->yaw = static_cast<float>(-120 + 120 * k);
      project->addFileData(image);
    }
    auto point = std::make_shared<cControlPoint>();
    point->Image1 = project->fileDataForIndex(1)->name;
    point->image2 = project->fileDataForIndex(2)->name;
    point->x1 = 360;
    point->y1 = 150;
    point->x2 = 40;
    point->y2 = 150;
    point->optimizerDistance = 6;
    project->colControlPoints.add(point);
    app_.project = project;
  }

  std::unique_ptr<frmPreviewViewer> openViewer() {
    auto viewer = std::make_unique<frmPreviewViewer>(project->clone(), PreviewWorkflow{}, nullptr, project);
    viewer->session().programFolder = programFolder;
    viewer->session().stitchAndDisplayUponActivate = true;
    viewer->show();
    const bool ready = QTest::qWaitFor(
        [&] { return viewer->session().previewHistory().size() >= 2 || !viewer->isVisible(); }, 120000);
    EXPECT_TRUE(ready);
    EXPECT_EQ(viewer->session().previewHistory().size(), 2u);
    return viewer;
  }

  std::string programFolder;
  std::shared_ptr<cPTObject> project;
};

// Composite and view; R turns, Undo restores; a stitcher that writes nothing
// changes no history; OK gives 0; nothing is left on disk afterwards.
TEST_F(ViewerTest, CompositeViewTurnUndoAndAFailingStitcher) {
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  const QImage first = viewer->canvas().image().copy();
  EXPECT_GT(litShare(first), 0.5) << "the view shows the scene";
  const QImage composite(QString::fromStdString(session.previewHistory()[0].filename));
  ASSERT_FALSE(composite.isNull());
  EXPECT_GT(litShare(composite), 0.9) << "the three layers fill the composite";
  EXPECT_EQ(composite.width(), session.previewHistory()[0].width);
  saveShot(viewer->grab().toImage(), "preview-viewer.png");

  // The first key goes where the opening viewer sends it: to the widget that
  // holds the focus (no text box, which would swallow the letter).
  viewer->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
  QWidget* focused = QApplication::focusWidget();
  EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr);
  QTest::keyClick(focused ? focused : viewer.get(), Qt::Key_R);
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_FLOAT_EQ(session.yaw(), 1.0f);
  const QImage turned = viewer->canvas().image().copy();
  EXPECT_GT(differingShare(first, turned), 0.05) << "turning moves the picture";
  const auto undoButton = [&] {
    for (QPushButton* b : viewer->findChildren<QPushButton*>())
      if (b->text() == "Undo") return b;
    return static_cast<QPushButton*>(nullptr);
  }();
  ASSERT_NE(undoButton, nullptr);
  QTest::mouseClick(undoButton, Qt::LeftButton);
  ASSERT_EQ(session.previewHistory().size(), 2u);
  EXPECT_FLOAT_EQ(session.compositeRecord()->yaw, 0.0f);
  EXPECT_LT(differingShare(first, viewer->canvas().image()), 0.001) << "Undo shows the first view again";

  // A stitcher that writes nothing.
  const std::string engine = s().PTStitcherLocation;
  s().PTStitcherLocation = "/bin/true";
  QTest::keyClick(viewer.get(), Qt::Key_R);
  EXPECT_EQ(messages("Cannot find output file from stitcher: "), 1u);
  EXPECT_EQ(session.previewHistory().size(), 2u);
  s().PTStitcherLocation = engine;
  QTest::keyClick(viewer.get(), Qt::Key_L);  // back to yaw 0 from the turn that was asked for
  ASSERT_EQ(session.previewHistory().size(), 3u);
  EXPECT_NEAR(session.yaw(), 0.0f, 1e-4);
  QTest::keyClick(viewer.get(), Qt::Key_R);
  ASSERT_EQ(session.previewHistory().size(), 4u);
  QTest::mouseClick(undoButton, Qt::LeftButton);
  EXPECT_EQ(session.previewHistory().size(), 3u);
  EXPECT_LT(differingShare(first, viewer->canvas().image()), 0.001);

  const std::string folder = session.folder();
  for (QPushButton* b : viewer->findChildren<QPushButton*>())
    if (b->text() == "&OK") QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_EQ(session.exitCode, previewexit::OK);
  EXPECT_EQ(viewer->result(), previewexit::OK);
  viewer.reset();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(noFilesIn(root / "tmp"));
}

// "Autosize FOV" disables the busy buttons while it redraws, the one that had
// the focus among them; "Re-Draw" is pressed after typing into a box. After
// either, the next letter turns the view and is typed into no box.
TEST_F(ViewerTest, KeysReachThePictureAfterEveryButton) {
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  viewer->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
  const auto buttonNamed = [&](const QString& text) {
    for (QPushButton* b : viewer->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return static_cast<QPushButton*>(nullptr);
  };
  const QList<QLineEdit*> boxes = viewer->findChildren<QLineEdit*>();
  const auto boxTexts = [&] {
    QStringList texts;
    for (QLineEdit* box : boxes) texts << box->text();
    return texts;
  };
  struct Case {
    const char* button;
    bool typeIntoABoxFirst;
  } cases[] = {{"Autosize FOV", false}, {"Re-Draw", true}, {"Undo", false}};
  for (const Case& c : cases) {
    QPushButton* button = buttonNamed(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    if (c.typeIntoABoxFirst) {
      QLineEdit* pitch = nullptr;
      for (QLineEdit* box : boxes)
        if (box->toolTip() == "Adjust pitch of preview image") pitch = box;
      ASSERT_NE(pitch, nullptr);
      pitch->setFocus();
      QTest::keyClick(pitch, Qt::Key_0);  // "00": no turn
    }
    button->setFocus();  // as a click leaves it
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.currentlyProcessing(); }, 120000));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr)
        << c.button << ": the focus went to " << (focused ? focused->toolTip().toStdString() : "nothing");
    const float yaw = session.yaw();
    const QStringList before = boxTexts();
    QTest::keyClick(focused ? focused : viewer.get(), Qt::Key_R);
    EXPECT_NEAR(session.yaw(), yaw + 1, 1e-4) << c.button << ": R turns the view";
    EXPECT_EQ(boxTexts(), before) << c.button << ": no box took the letter";
  }
}

// The "Numerical Transform" boxes through the viewer's own form: a turn is
// made once, from what the boxes show (Re-Draw pressed twice, or not at all
// before OK), and the reference photograph (yaw 0) of the copy the caller
// takes is rolled by exactly that. A value the viewer cannot take is refused
// with a message naming it: nothing turns, the box shows what is held, and
// OK keeps the viewer open.
TEST_F(ViewerTest, NumericalTransformIsTakenOnceAsTheBoxesShowIt) {
  const auto box = [](frmPreviewViewer& viewer, const QString& tip) {
    for (QLineEdit* b : viewer.findChildren<QLineEdit*>())
      if (b->toolTip() == tip) return b;
    return static_cast<QLineEdit*>(nullptr);
  };
  const auto button = [](frmPreviewViewer& viewer, const QString& text) {
    for (QPushButton* b : viewer.findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return static_cast<QPushButton*>(nullptr);
  };
  const auto type = [](QLineEdit* into, const QString& text) {
    into->setFocus();
    into->selectAll();
    QTest::keyClick(into, Qt::Key_Delete);
    QTest::keyClicks(into, text);
  };
  const QString yawTip = "Adjust yaw of preview image", pitchTip = "Adjust pitch of preview image",
                rollTip = "Adjust roll of preview image";
  const QString hfovTip = "The horizontal field of view of the preview image",
                vfovTip = "The vertical field of view of the preview image";

  // Taken once: the roll typed as the user types it, Re-Drawn 0, 1 or 2 times.
  struct Taken {
    const char* roll;
    int redraws;
  };
  for (const Taken& t : {Taken{"1.5", 2}, Taken{"1.5", 1}, Taken{"1,5", 0}}) {
    SCOPED_TRACE(std::string(t.roll) + ", Re-Draw " + std::to_string(t.redraws) + " times");
    auto viewer = openViewer();
    cPreviewSession& session = viewer->session();
    QLineEdit* roll = box(*viewer, rollTip);
    ASSERT_NE(roll, nullptr);
    type(roll, t.roll);
    for (int k = 0; k < t.redraws; ++k) {
      QTest::mouseClick(button(*viewer, "Re-Draw"), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !session.currentlyProcessing(); }, 120000));
      EXPECT_NEAR(session.roll(), 1.5f, 1e-4) << "after Re-Draw " << k + 1;
      EXPECT_EQ(roll->text(), "0") << "nothing is left to turn by";
    }
    EXPECT_EQ(session.previewHistory().size(), 2u + static_cast<std::size_t>(t.redraws));
    QTest::mouseClick(button(*viewer, "&OK"), Qt::LeftButton);
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(session.exitCode, previewexit::OK);
    const auto reference = session.PTObject()->fileDataForIndex(2);
    EXPECT_NEAR(reference->yaw, 0.0f, 1e-4);
    EXPECT_NEAR(reference->pitch, 0.0f, 1e-4);
    EXPECT_NEAR(reference->roll, 1.5f, 1e-4);
    EXPECT_EQ(dialogs->count("messageBox"), 0u);
  }

  // Refused, by Re-Draw and by OK.
  struct Refused {
    const QString* tip;
    const char* text;
    const char* message;
  };
  const Refused refused[] = {
      {&yawTip, "nan", "The yaw to turn the panorama by must be a number from -3.402823E+38 to 3.402823E+38, not \"nan\"."},
      {&pitchTip, "1e400", "The pitch to turn the panorama by must be a number from -3.402823E+38 to 3.402823E+38, not \"1e400\"."},
      {&rollTip, "abc", "The roll to turn the panorama by must be a number from -3.402823E+38 to 3.402823E+38, not \"abc\"."},
      {&yawTip, "2x", "The yaw to turn the panorama by must be a number from -3.402823E+38 to 3.402823E+38, not \"2x\"."},
      {&hfovTip, "0", "The horizontal field of view must be a number above 0 degrees, not \"0\"."},
      {&hfovTip, "-5", "The horizontal field of view must be a number above 0 degrees, not \"-5\"."},
      {&hfovTip, "nan", "The horizontal field of view must be a number above 0 degrees, not \"nan\"."},
      {&hfovTip, "abc", "The horizontal field of view must be a number above 0 degrees, not \"abc\"."},
      {&hfovTip, "1e400", "The horizontal field of view must be a number above 0 degrees, not \"1e400\"."},
      {&vfovTip, "0", "The vertical field of view must be a number above 0 degrees, not \"0\"."},
      {&vfovTip, "-5", "The vertical field of view must be a number above 0 degrees, not \"-5\"."},
  };
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  QLineEdit* roll = box(*viewer, rollTip);
  for (const Refused& r : refused) {
    for (const char* how : {"Re-Draw", "&OK"}) {
      SCOPED_TRACE(r.tip->toStdString() + " \"" + r.text + "\", " + how);
      QLineEdit* into = box(*viewer, *r.tip);
      ASSERT_NE(into, nullptr);
      const QString held = into->text();
      const bool turnBox = r.tip == &yawTip || r.tip == &pitchTip || r.tip == &rollTip;
      type(into, r.text);
      // A valid turn typed beside it is not made either.
      if (into != roll) type(roll, "2");
      const std::size_t views = session.previewHistory().size();
      const float rolled = session.compositeRecord()->roll;
      dialogs->calls.clear();
      QTest::mouseClick(button(*viewer, how), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !session.currentlyProcessing(); }, 120000));
      EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{r.message});
      EXPECT_TRUE(viewer->isVisible());
      EXPECT_EQ(session.previewHistory().size(), views);
      EXPECT_EQ(session.compositeRecord()->roll, rolled);
      EXPECT_EQ(into->text(), turnBox ? QString("0") : held) << "the box shows what is held";
      if (into != roll) type(roll, "0");
    }
  }
  QTest::mouseClick(button(*viewer, "&OK"), Qt::LeftButton);
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_EQ(session.exitCode, previewexit::OK);
  EXPECT_NEAR(session.PTObject()->fileDataForIndex(2)->roll, 0.0f, 1e-4);
}

TEST_F(ViewerTest, ClosingGivesTheExitCodes) {
  {
    auto viewer = openViewer();
    QTest::keyClick(viewer.get(), Qt::Key_P);
    EXPECT_EQ(viewer->session().exitCode, previewexit::Photometric);
    EXPECT_FALSE(viewer->isVisible());
  }
  {
    auto viewer = openViewer();
    viewer->close();  // the close box
    EXPECT_EQ(viewer->session().exitCode, previewexit::Cancel);
    EXPECT_FALSE(viewer->isVisible());
  }
  {
    auto viewer = openViewer();
    const auto points = viewer->session().hitIndex().inBox(-99999, -99999, 99999, 99999);
    ASSERT_FALSE(points.empty());
    const QPoint at(points[0]->projected_x + 1, points[0]->projected_y + 2);
    QTest::mouseClick(viewer->picture(), Qt::LeftButton, Qt::AltModifier, at);
    EXPECT_EQ(viewer->session().exitCode, previewexit::GoToControlPoint);
    ASSERT_NE(viewer->session().lastSelectedCP, nullptr);
    EXPECT_EQ(viewer->session().lastSelectedCP->x1, 360);
    EXPECT_FALSE(viewer->isVisible());
  }
  EXPECT_TRUE(noFilesIn(root / "tmp"));
}

// "Configure...": the projection dialog opens modally; "Apply / ReDraw" stores
// its values and redraws the preview once while the dialog stays open.
TEST_F(ViewerTest, ApplyRedrawReprojectsOnceWithTheDialogOpen) {
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  session.projectionSelected(29);
  session.screen.fovText = {"120", "80"};
  QPushButton* configure = nullptr;
  for (QPushButton* b : viewer->findChildren<QPushButton*>())
    if (b->text() == "Configure...") configure = b;
  ASSERT_NE(configure, nullptr);
  std::size_t historyAfterApply = 0;
  bool stillOpen = false;
  int page = -1;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<frmProjectionConfiguration*>(QApplication::activeModalWidget());
    if (!dialog) return;
    page = dialog->pages()->currentIndex();
    dialog->slider(13)->setValue(100);
    QTest::mouseClick(dialog->action(9), Qt::LeftButton);
    historyAfterApply = session.previewHistory().size();
    stillOpen = dialog->isVisible();
    saveShot(dialog->grab().toImage(), "projection-dialog-from-viewer.png");
    QTest::mouseClick(dialog->action(1), Qt::LeftButton);
  });
  QTest::mouseClick(configure, Qt::LeftButton);
  EXPECT_EQ(page, 5);
  EXPECT_EQ(historyAfterApply, 3u);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(session.previewHistory().size(), 3u) << "closing the dialog redraws nothing";
  EXPECT_EQ(session.projection(), 29);
  EXPECT_DOUBLE_EQ(s().projectionRectilindricalYawFactor, 1.0);
  saveShot(viewer->grab().toImage(), "preview-viewer-rectilindrical.png");
}

// Re-Optimize through the workflow's optimizer run and the real corvweave:
// the points along the seams keep the images where they are, the results
// come back into the copy, and a new composite starts from yaw 0. The
// optimizer's script is the workflow's own file, which no reprojection
// touches.
// "Autosize FOV" sizes for the projection chosen in the list, also right
// after the choice, while the view still shows the projection before: the
// boxes and the new view are what Autosize gives once the view shows the
// chosen projection, and the boxes show the tenth of a degree at most (also
// where a projection's limit cut the field of view).
TEST_F(ViewerTest, AutosizeRightAfterChoosingAProjectionSizesForThatProjection) {
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  QComboBox* list = nullptr;
  for (QComboBox* box : viewer->findChildren<QComboBox*>())
    if (box->findText("Rectilinear") >= 0) list = box;
  QPushButton* autosize = nullptr;
  for (QPushButton* b : viewer->findChildren<QPushButton*>())
    if (b->text() == "Autosize FOV") autosize = b;
  ASSERT_NE(list, nullptr);
  ASSERT_NE(autosize, nullptr);
  const QRegularExpression tenths("^[0-9]+(\\.[0-9])?$");
  for (const char* name : {"Rectilinear", "Transverse Mercator", "Squeezed Rectilinear"}) {
    SCOPED_TRACE(name);
    const int index = list->findText(name);
    ASSERT_GE(index, 0);
    const int code = list->itemData(index).toInt();
    ASSERT_NE(session.projection(), code);
    list->setCurrentIndex(index);
    emit list->activated(index);
    QTest::mouseClick(autosize, Qt::LeftButton);
    ASSERT_EQ(session.projection(), code);
    const std::array<std::string, 2> boxes = session.screen.fovText;
    const cPreviewInfo view = session.previewHistory().back();
    for (const std::string& box : boxes) EXPECT_TRUE(tenths.match(QString::fromStdString(box)).hasMatch()) << box;
    EXPECT_EQ(vbTextSingle(view.fov), boxes[0]);

    QTest::mouseClick(autosize, Qt::LeftButton);  // now the view shows the chosen projection
    EXPECT_EQ(session.screen.fovText, boxes);
    EXPECT_EQ(session.previewHistory().back().width, view.width);
    EXPECT_EQ(session.previewHistory().back().height, view.height);
  }
  // Only the wide-angle question of the rectilinear views (answered Yes), no error.
  EXPECT_EQ(messages(""), messages("You have chosen to create an image with a FOV larger than 120 degrees"))
      << ::testing::PrintToString(dialogs->texts("messageBox"));
}

TEST_F(ViewerTest, ReOptimizeWithTheRealOptimizer) {
  s().PTOptimizerLocation = s().PTStitcherLocation;
  project->colControlPoints = CPCollection();
  for (int pair = 0; pair < 2; ++pair)
    for (int y : {40, 150, 260}) {
      auto point = std::make_shared<cControlPoint>();
      point->Image1 = project->fileDataForIndex(pair + 1)->name;
      point->image2 = project->fileDataForIndex(pair + 2)->name;
      point->x1 = 399;
      point->y1 = y;
      point->x2 = 0;
      point->y2 = y;
      project->colControlPoints.add(point);
    }
  auto viewer = openViewer();
  cPreviewSession& session = viewer->session();
  QTest::keyClick(viewer.get(), Qt::Key_R);
  ASSERT_FLOAT_EQ(session.yaw(), 1.0f);
  QPushButton* optimize = nullptr;
  for (QPushButton* b : viewer->findChildren<QPushButton*>())
    if (b->text() == "Re-Optimize") optimize = b;
  ASSERT_NE(optimize, nullptr);
  ASSERT_TRUE(optimize->isEnabled());
  QTest::mouseClick(optimize, Qt::LeftButton);
  EXPECT_TRUE(session.projectHasBeenOptimized);
  ASSERT_EQ(session.previewHistory().size(), 2u);
  EXPECT_FLOAT_EQ(session.compositeRecord()->yaw, 0.0f);
  const cPTObject& copy = *session.PTObject();
  // The reference image (nearest the centre) stays; the others keep 120 degrees to it.
  EXPECT_NEAR(copy.fileDataForIndex(2)->yaw, 1.0f, 0.2f);
  EXPECT_NEAR(copy.fileDataForIndex(3)->yaw - copy.fileDataForIndex(2)->yaw, 120.0f, 0.5f);
  EXPECT_NEAR(copy.fileDataForIndex(2)->yaw - copy.fileDataForIndex(1)->yaw, 120.0f, 0.5f);
  int measured = 0;
  for (const auto& point : copy.colControlPoints) measured += point->optimizerDistance >= 0 ? 1 : 0;

  EXPECT_EQ(measured, 6);
  const std::string optimizerScript = app_.privateTemporaryFolder() + s().tempScriptName;
  const std::string written = corv::test::readFile(optimizerScript);
  EXPECT_NE(written.find("Optimized output produced by corvweave"), std::string::npos);
  QTest::keyClick(viewer.get(), Qt::Key_R);
  EXPECT_EQ(corv::test::readFile(optimizerScript), written);
  saveShot(viewer->grab().toImage(), "preview-viewer-reoptimized.png");
}

}  // namespace
}  // namespace corv::desk::test
