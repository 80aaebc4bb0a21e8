/*
 * Drives the camera parameter dialog through its widgets and its model, and compares the lists it
 * shows with the project's image data. Checks, typed values and resets stay inside the dialog
 * until OK writes them to the project; rejecting the dialog drops them. The last test covers how
 * stored window settings decide the opening size.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "desk/cpeditor/gui/CameraParamsDialog.h"
#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

// Four images are added before each test, so row n of a list belongs to image n + 1.
class CameraDialog : public PageTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) addImage("/p/img" + std::to_string(i) + ".jpg");
  }
};

TEST_F(CameraDialog, ChecksValuesAndOk) {
  // Image 1 keeps yaw 0, so selecting both images later gives a mixed value, shown as "*".
  project->fileDataForIndex(2)->camera.a = 5;
  CameraParamsDialog dialog;
  dialog.setCameraRollEnabled(false);
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), "Camera Position Parameter Configuration");
  EXPECT_FALSE(dialog.list(3)->isVisible());  // roll not offered
  EXPECT_TRUE(dialog.list(1)->isVisible());
  ASSERT_EQ(dialog.list(0)->count(), 4);
  // Checking an image in the simple list checks its parameters in the lists.
  dialog.list(0)->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(dialog.list(1)->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.list(6)->item(1)->checkState(), Qt::Checked);
  // Roll is not offered, so checking the image must leave its roll unchecked.
  EXPECT_EQ(dialog.list(3)->item(1)->checkState(), Qt::Unchecked);
  // Two selected images with different yaw values.
  dialog.list(0)->item(0)->setSelected(true);
  dialog.list(0)->item(1)->setSelected(true);
  EXPECT_EQ(dialog.valueFrame()->title(), "Modify Parameter Values (img1, img2)");
  EXPECT_EQ(dialog.valueBox(0)->text(), "*");
  // A decimal comma is accepted. Value box 3 belongs to list 4, because list 0 is the simple list
  // of images and the parameter lists start at 1.
  dialog.valueBox(3)->setText("0,75");
  dialog.updateButton()->click();
  EXPECT_EQ(dialog.list(4)->item(0)->text(), "Img1 (0.75)");
  EXPECT_EQ(project->fileDataForIndex(1)->camera.d, 0);  // not before OK
  dialog.resetButton(1)->click();  // "Reset Values" of Camera Yaw: every image
  EXPECT_EQ(dialog.list(1)->item(1)->text(), "Img2 (0)");
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(static_cast<float>(project->fileDataForIndex(1)->camera.d), 0.75f);
  EXPECT_EQ(project->fileDataForIndex(2)->camera.a, 0);
  // The check set through the simple list is stored as an optimize flag by OK, separately from the
  // value.
  EXPECT_TRUE(project->fileDataForIndex(2)->optimize_camera_B);
  EXPECT_GT(settings().cameraParamsWidth, 0);

  // The picture is taken only when a folder for shots is set.
  if (!corv::test::shotsFolder().empty()) {
    CameraParamsDialog shot;
    shot.setCameraRollEnabled(true);
    shot.resize(900, 600);
    shot.show();
    QCoreApplication::processEvents();
    saveShot(shot, "camera-params.png");
  }
}

TEST_F(CameraDialog, CancelWritesNothing) {
  CameraParamsDialog dialog;
  dialog.show();
  dialog.model().parameterUtility(0);
  dialog.model().valueBoxes[0] = "9";
  // Row 0 is image 1. The 9 is applied to the selected row of the model, so there is a change for
  // the rejection to drop.
  dialog.model().rows[0].selected = true;
  dialog.model().updateLocalModelFromParameterValueBoxes();
  dialog.reject();
  EXPECT_FALSE(project->fileDataForIndex(1)->optimize_camera_A);
  EXPECT_EQ(project->fileDataForIndex(1)->camera.a, 0);
}

TEST_F(CameraDialog, StoredPlacementOpensMaximisedOrCutToTheScreen) {
  // A stored width and height of -1 mean maximised.
  settings().cameraParamsWidth = -1;
  settings().cameraParamsHeight = -1;
  {
    CameraParamsDialog dialog;
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMaximized);
  }
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  // Stored sizes count 15 units to a pixel: 400 * 15 opens 400 pixels high. The width is 500
  // pixels more than the screen offers, so it must be cut to the screen's width.
  settings().cameraParamsWidth = (screen.width() + 500) * 15;
  settings().cameraParamsHeight = 400 * 15;
  settings().cameraParamsLeft = 30 * 15;
  settings().cameraParamsTop = 20 * 15;
  CameraParamsDialog dialog;
  EXPECT_FALSE(dialog.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(dialog.width(), screen.width());
  EXPECT_EQ(dialog.height(), 400);
}

}  // namespace
}  // namespace corv::desk::test
