// The projection configuration dialog and the centre picker as windows.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "desk/preview/gui/formCenterPicker.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/project/cPTObject.h"
#include "desk/project/lensoperations.h"
#include "tests/desk_preview_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

class ProjectionDialogTest : public GuiTest {};

TEST_F(ProjectionDialogTest, OpensOnThePageOfItsProjection) {
  frmProjectionConfiguration dialog;
  // The dialog has not been shown yet, so isVisible would be false for its children whatever their
  // state; isVisibleTo asks whether the button would appear once the dialog does.
  EXPECT_FALSE(dialog.action(9)->isVisibleTo(&dialog)) << "Apply / ReDraw only for the preview viewer";
  // Pairs of projection code and expected page. Codes 29 and 22 share page 5; 13 stands between
  // them and moves the dialog to page 6, so 22 cannot pass on a page left over from 29.
  const std::pair<int, int> cases[] = {{14, 0}, {17, 1}, {26, 2}, {25, 3}, {28, 4}, {29, 5}, {13, 6}, {22, 5}};
  for (const auto& [projection, page] : cases) {
    dialog.setProjection(projection);
    EXPECT_EQ(dialog.pages()->currentIndex(), page) << projection;
  }
  // Render every page for people to look at.
  dialog.resize(dialog.sizeHint());
  dialog.show();
  for (int page = 0; page < dialog.pages()->count(); ++page) {
    dialog.pages()->setCurrentIndex(page);
    saveShot(dialog.grab().toImage(), "projection-dialog-page" + std::to_string(page) + ".png");
  }
}

TEST_F(ProjectionDialogTest, SlidersPresetsAndOk) {
  s().projectionRectiCylindricalTransitionStart = 60;
  frmProjectionConfiguration dialog;
  dialog.setProjection(21);
  QTest::mouseClick(dialog.preset(1), Qt::LeftButton);  // "Miller 1"
  EXPECT_EQ(dialog.preset(1)->text(), "Miller 1");
  EXPECT_EQ(dialog.slider(4)->value(), 31);
  EXPECT_EQ(dialog.sliderText(4)->text(), "31");
  // This slider counts in hundredths, 250 for 2.5, and slider 13 likewise stores 100 as 1.0, while
  // slider 4 stores its value of 31 unscaled.
  dialog.slider(10)->setValue(250);
  EXPECT_EQ(dialog.sliderText(10)->text(), "2.5");
  dialog.slider(6)->setValue(30);
  const QString before = dialog.maximumFovLabel(13)->text();
  EXPECT_TRUE(before.startsWith("Maximum FOV: Horizontal=")) << before.toStdString();
  QTest::mouseClick(dialog.preset(9), Qt::LeftButton);  // Rectilindrical "Rectilinear"
  EXPECT_EQ(dialog.slider(13)->value(), 100);
  EXPECT_EQ(dialog.slider(8)->value(), 130) << "the other Rectilinear preset's sliders stay";
  EXPECT_DOUBLE_EQ(s().projectionCylindricalEquidistantStandardLatitude, 45) << "nothing stored before OK";
  // Buttons are reached by number: 0 accepts and stores, 1 cancels, 6 resets. Presets and sliders
  // are numbered separately: preset 1 moves slider 4 and preset 9 moves slider 13.
  QTest::mouseClick(dialog.action(0), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(s().projectionCylindricalEquidistantStandardLatitude, 31);
  EXPECT_DOUBLE_EQ(s().projectionRectiPerspectiveYawFactor, 2.5);
  EXPECT_DOUBLE_EQ(s().projectionRectiCylindricalTransitionEnd, 60);
  EXPECT_DOUBLE_EQ(s().projectionRectilindricalYawFactor, 1.0);
}

TEST_F(ProjectionDialogTest, HybridSeamsAndResetThenCancel) {
  s().projectionHybridQuadrant1 = 3;
  frmProjectionConfiguration dialog;
  dialog.setProjection(26);
  // Quadrant 4 equirectangular: only the seam below the centre breaks.
  dialog.quadrant(0)->setCurrentIndex(dialog.quadrant(0)->findData(1));
  dialog.quadrant(3)->setCurrentIndex(dialog.quadrant(3)->findData(2));
  EXPECT_EQ(dialog.seamMark(0)->property("compatible").toBool(), true);
  EXPECT_EQ(dialog.seamMark(1)->property("compatible").toBool(), true);
  EXPECT_EQ(dialog.seamMark(2)->property("compatible").toBool(), false);
  EXPECT_EQ(dialog.seamMark(3)->property("compatible").toBool(), true);
  EXPECT_EQ(dialog.seamMark(2)->text(), QString::fromUtf8("\u2718"));
  dialog.resize(dialog.sizeHint());
  dialog.show();
  saveShot(dialog.grab().toImage(), "projection-dialog-hybrid-seam.png");
  EXPECT_EQ(dialog.quadrant(0)->findData(26), -1) << "the quadrants offer no Hybrid";
  // Reset writes to the settings at once and Cancel does not take it back: below, quadrant 1 is 1
  // and not the 3 set at the start, and quadrant 4 is 1 and not the 2 chosen in the dialog.
  QTest::mouseClick(dialog.action(6), Qt::LeftButton);
  QTest::mouseClick(dialog.action(1), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(s().projectionHybridQuadrant1, 1);
  EXPECT_EQ(s().projectionHybridQuadrant2, 0);
  EXPECT_EQ(s().projectionHybridQuadrant3, 0);
  EXPECT_EQ(s().projectionHybridQuadrant4, 1);
}

class CenterPickerTest : public GuiTest {
 protected:
  // The file name is fixed, so a second call in one test replaces the first picture. The first
  // fill covers the whole image because a new QImage has undefined pixels.
  std::string photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(120, 160, 200));
    painter.fillRect(0, h * 2 / 3, w, h / 3, QColor(90, 120, 60));
    painter.end();
    const std::string name = path("reference.jpg");
    image.save(QString::fromStdString(name), "JPEG", 95);
    return name;
  }
};

// A picture that cannot be loaded: a message, false, and the form stays
// alive for its caller, which deletes it.
TEST_F(CenterPickerTest, UnreadablePictureLeavesTheFormToItsCaller) {
  QPointer<formCenterPicker> form = new formCenterPicker;
  form->picker().filename = path("missing.jpg");
  form->picker().fov = 50;
  EXPECT_FALSE(form->showImage());
  EXPECT_EQ(messages("Reference Point Picker: Cannot load image"), 1u);
  QCoreApplication::processEvents();
  // processEvents alone does not carry out a deleteLater outside a running event loop. Sending the
  // DeferredDelete events forces it, so a form that had scheduled its own deletion would be gone
  // by now and the QPointer null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(form.isNull());
  EXPECT_FALSE(form->picker().centerSelected);
  delete form.data();
  formCenterPicker empty;
  EXPECT_TRUE(empty.showImage()) << "no file name: nothing to show";
}

TEST_F(CenterPickerTest, PickRollZoomAndOk) {
  formCenterPicker form;
  cCenterPicker& p = form.picker();
  p.filename = photo(800, 600);
  p.lensType = 0;
  p.imageNumber = 2;
  p.fov = 60;
  p.orientation = 1;
  p.yaw = 12;
  p.pitch = -4;
  form.resize(1100, 800);
  form.show();
  ASSERT_TRUE(form.showImage());
  EXPECT_EQ(form.windowTitle(), "Reference Point Picker: reference.jpg [100%] (Image #2)");
  // The click is on the centre of the 800 x 600 picture, so yaw and pitch must go from 12 and -4
  // to 0. With 60 degrees over 800 pixels, a pixel is about 0.075 degrees and the tolerance is
  // under three pixels.
  QTest::mouseClick(form.picture(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
  EXPECT_NEAR(p.yaw, 0.0f, 0.2f);
  EXPECT_NEAR(p.pitch, 0.0f, 0.2f);
  EXPECT_TRUE(form.status()->text().contains("Reference Point (X,Y) = (400, 300)"));
  // Roll from a right drag up and to the right of the point.
  QTest::mousePress(form.picture(), Qt::RightButton, Qt::NoModifier, QPoint(400, 300));
  // A move event has no button of its own, so the held right button goes into the argument after
  // it. sendEvent delivers at once, before the release below.
  QMouseEvent move(QEvent::MouseMove, QPointF(500, 200), form.picture()->mapToGlobal(QPointF(500, 200)),
                   Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(form.picture(), &move);
  QTest::mouseRelease(form.picture(), Qt::RightButton, Qt::NoModifier, QPoint(500, 200));
  // From (400, 300) to (500, 200) is 100 right and 100 up; y grows downwards, so the angle is
  // atan2(-100, 100) = -45 degrees.
  EXPECT_NEAR(p.roll, -45.0f, 0.01f);
  saveShot(form.grab().toImage(), "centre-picker.png");
  // "[" halves the picture; the point keeps its place in the image.
  QTest::keyClick(&form, Qt::Key_BracketLeft);
  EXPECT_DOUBLE_EQ(p.scale(), 0.5);
  EXPECT_EQ(form.displayedPicture().width(), 400);
  // The reference point counts in displayed pixels: (400, 300) becomes (200, 150) at half scale.
  EXPECT_NEAR(p.referenceX(), 200, 1);
  EXPECT_NEAR(p.referenceY(), 150, 1);
  EXPECT_TRUE(form.windowTitle().contains("[50%]"));
  // OK with a roll of 45 degrees closes without asking.
  QTest::mouseClick(form.ok(), Qt::LeftButton);
  EXPECT_TRUE(p.centerSelected);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(CenterPickerTest, TurnedPictureIsShownUpright) {
  formCenterPicker form;
  cCenterPicker& p = form.picker();
  p.filename = photo(400, 300);  // stored landscape, EXIF orientation 6: shown portrait
  p.fov = 60;
  p.orientation = 6;
  ASSERT_TRUE(form.showImage());
  EXPECT_EQ(form.displayedPicture().width(), 300);
  EXPECT_EQ(form.displayedPicture().height(), 400);
  QTest::mouseClick(form.picture(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 200));
  // Nothing was dragged here, so the 90 degrees come from the orientation alone.
  EXPECT_EQ(p.roll, 90.0f);
  EXPECT_NEAR(p.yaw, 0.0f, 0.2f);
  EXPECT_NEAR(p.pitch, 0.0f, 0.2f);
  p.roll = 60;
  // The answer has to be queued before the click, because the question is asked while the click is
  // handled. No leaves centerSelected false.
  dialogs->answers.push_back(vb::No);
  QTest::mouseClick(form.ok(), Qt::LeftButton);
  EXPECT_FALSE(p.centerSelected);
  EXPECT_EQ(messages("The red line should be parallel with the horizon."), 1u);
  QTest::mouseClick(form.cancel(), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

// "Set Reference Point" of the main window through this picker: a click on the
// picture's centre and OK make the reference image look at yaw 0, pitch 0.
TEST_F(CenterPickerTest, SetReferencePointThroughTheMainWindowOperation) {
  cPTObject project;
  project.LENS_TYPE = 0;
  project.lens_FOV = 60;
  auto image = std::make_shared<cFileData>();
  image->name = photo(640, 480);
  image->width = 640;
  image->height = 480;
  image->yaw = 25;
  image->pitch = 8;
  image->roll = 3;
  project.addFileData(image);
  project.referenceImage = 1;
  // Once the picker is up (the operation pumps events before it opens it).
  QTimer answer;
  // showCenterPicker does not return until the picker is closed, so the clicks must come from a
  // timer that fires while it runs. Each tick looks for a visible picker and gives up until the
  // next if there is none.
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    formCenterPicker* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<formCenterPicker*>(w); f && f->isVisible()) form = f;
    if (!form) return;
    // Stopped before the clicks, so that events handled during them cannot start a second answer.
    answer.stop();
    QTest::mouseClick(form->picture(), Qt::LeftButton, Qt::NoModifier, QPoint(320, 240));
    QTest::mouseClick(form->ok(), Qt::LeftButton);
  });
  answer.start(20);
  EXPECT_TRUE(showCenterPicker(project, [](const CenterPickerRequest& r) { return runCenterPicker(r, nullptr); }));
  EXPECT_NEAR(image->yaw, 0.0f, 0.2f);
  EXPECT_NEAR(image->pitch, 0.0f, 0.2f);
  EXPECT_EQ(image->roll, 0.0f);

  // The timer is stopped by now and nothing would close a picker that opened: the operation has to
  // come back by itself, with the message and false.
  image->name = path("gone.jpg");
  EXPECT_FALSE(showCenterPicker(project, [](const CenterPickerRequest& r) { return runCenterPicker(r, nullptr); }));
  EXPECT_EQ(messages("Reference Point Picker: Cannot load image"), 1u);
}

}  // namespace
}  // namespace corv::desk::test
