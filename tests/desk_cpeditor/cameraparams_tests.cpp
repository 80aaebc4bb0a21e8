/*
 * Exercises the camera parameters dialog without a window: first the model behind its lists and
 * value boxes, then the rules for the dialog's stored size and place. Loading a project gives the
 * model one row of checks and one local image copy per image, and checks, typed values and resets
 * change those copies. The project changes when updateModelFromLocalModel writes them back. List 0
 * is the simple list, and lists 1 to 6 stand for camera a to f, with roll (c) as list 3.
 */
#include <gtest/gtest.h>

#include "desk/cpeditor/cameraparams.h"
#include "desk/services/cSettings.h"
#include "tests/desk_project/project_fixture.h"

namespace corv::desk::test {
namespace {

// Project indexes start at 1 while rows and localImages start at 0, so fileDataForIndex(2) and
// rows[1] are the same image.
class CameraParams : public ProjectTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 5; ++i) addImage("/p/img" + std::to_string(i) + ".jpg");
  }
  cCameraParamsModel model;
};

TEST_F(CameraParams, RollIsOfferedWhenAnImageUsesIt) {
  model.load(*project);
  EXPECT_FALSE(model.cameraRollEnabled);
  EXPECT_EQ(model.rotationLabel(), "Camera Yaw,Pitch:");
  project->fileDataForIndex(3)->camera.c = 0.5;
  model.load(*project);
  EXPECT_TRUE(model.cameraRollEnabled);
  EXPECT_EQ(model.rotationLabel(), "Camera Yaw,Pitch,Roll:");
  // Clearing the value leaves the flag on another image as the sole reason to offer roll, so each
  // of the two reasons is tested alone.
  project->fileDataForIndex(3)->camera.c = 0;
  project->fileDataForIndex(2)->optimize_camera_C = true;
  model.load(*project);
  EXPECT_TRUE(model.cameraRollEnabled);
}

// The arguments are list and row. List 1 shows two decimals (1.2345 gives 1.23) and list 4 shows
// four (0.123456 gives 0.1235), while a plain zero has none. The file name's first letter becomes
// a capital.
TEST_F(CameraParams, RowTexts) {
  auto fd = project->fileDataForIndex(2);
  fd->camera.a = 1.2345;
  fd->camera.d = 0.123456;
  auto turned = project->fileDataForIndex(3);
  turned->yaw = 30;
  turned->pitch = -10;
  model.load(*project);
  EXPECT_EQ(model.rowText(0, 2), "Img3 (Azm,Elv)=(30,-10)");
  EXPECT_EQ(model.rowText(1, 1), "Img2 (1.23)");
  EXPECT_EQ(model.rowText(4, 1), "Img2 (0.1235)");
  EXPECT_EQ(model.rowText(2, 0), "Img1 (0)");
  EXPECT_EQ(model.rowText(cCameraParamsModel::kRollList, 0), "Img1");  // roll not offered
}

TEST_F(CameraParams, TheSimpleCheckSetsEveryParameterButRoll) {
  model.load(*project);
  // This has to follow load, which works the flag out again from the images and would find no roll
  // here.
  model.cameraRollEnabled = true;  // offered, as with Shift
  model.listMouseUp(0, 1, true);
  const auto& row = model.rows[1];
  for (int list : {1, 2, 4, 5, 6}) EXPECT_TRUE(row.checked[static_cast<std::size_t>(list)]) << list;
  EXPECT_FALSE(row.checked[cCameraParamsModel::kRollList]);
  EXPECT_TRUE(row.checked[0]);
  const auto& image = *model.localImages[1];
  EXPECT_TRUE(image.optimize_camera_A && image.optimize_camera_B && image.optimize_camera_D &&
              image.optimize_camera_E && image.optimize_camera_F);
  EXPECT_FALSE(image.optimize_camera_C);
  // Unchecking every parameter list unchecks the image in the simple list.
  for (int list : {1, 2, 4, 5, 6}) {
    model.listMouseUp(list, 1, false);
    // With lists 1, 2, 4 and 5 cleared, list 6 alone still holds the simple check. Clearing it too
    // takes the check away.
    EXPECT_EQ(model.rows[1].checked[0], list != 6) << list;
  }
  // All and None of a parameter list, and of the simple list.
  model.parameterUtility(6);  // list 3 (roll), "All"
  // The codes used here fit twice the list number, plus one for none: 6 is list 3 with all, 0 and
  // 1 are the simple list.
  EXPECT_TRUE(model.rows[4].checked[3]);
  // Roll alone is enough to check the image in the simple list, although the simple check does not
  // set roll.
  EXPECT_TRUE(model.rows[4].checked[0]);
  // None on the simple list also clears the roll checks just set, unlike its check, which leaves
  // roll alone.
  model.parameterUtility(1);  // "Check None"
  for (const auto& r : model.rows)
    for (bool c : r.checked) EXPECT_FALSE(c);
}

TEST_F(CameraParams, ValueBoxesOfTheSelectedImages) {
  project->fileDataForIndex(2)->camera.a = 5;
  project->fileDataForIndex(1)->camera.d = 0.25;
  project->fileDataForIndex(2)->camera.d = 0.25;
  model.load(*project);
  model.rows[0].selected = true;
  model.rows[1].selected = true;
  model.updateParameterValueBoxes();
  EXPECT_EQ(model.valueFrameCaption, "Modify Parameter Values (img1, img2)");
  // Boxes 0 to 5 hold a to f. The two images differ in a (0 and 5), which shows as "*", while
  // equal values show as the number.
  EXPECT_EQ(model.valueBoxes[0], "*");
  EXPECT_EQ(model.valueBoxes[1], "0");
  EXPECT_EQ(model.valueBoxes[3], "0.25");
  for (int i = 2; i < 5; ++i) model.rows[static_cast<std::size_t>(i)].selected = true;
  model.updateParameterValueBoxes();
  // The caption names three images at most; with five selected the rest become "...".
  EXPECT_EQ(model.valueFrameCaption, "Modify Parameter Values (img1, img2, img3, ...)");
  for (auto& r : model.rows) r.selected = false;
  model.updateParameterValueBoxes();
  EXPECT_EQ(model.valueFrameCaption, "Modify Parameter Values");
  EXPECT_EQ(model.valueBoxes[0], "*");  // no selection: the texts stay

  // "Update": "*" and empty boxes leave their parameter; a box that holds no
  // number written whole is refused naming it, and no image changes.
  model.rows[0].selected = true;
  model.rows[1].selected = true;
  // These fail in different ways: letters, a number with a tail, a value beyond the float range, a
  // blank that is not an empty box, and a sign without digits.
  for (const char* typed : {"abc", "2.5x", "1e400", " ", "-"}) {
    // Good values stand on both sides of the bad box, so a model that wrote box by box would
    // already have changed camera.d when it reached the refusal.
    model.valueBoxes = {"*", "", "7", "1,5", typed, "2.5"};
    const std::size_t messages = dialogs->calls.size();
    EXPECT_FALSE(model.updateLocalModelFromParameterValueBoxes()) << typed;
    ASSERT_EQ(dialogs->calls.size(), messages + 1) << typed;
    EXPECT_EQ(dialogs->calls.back().text,
              "Camera Y must be a number from -3.402823E+38 to 3.402823E+38, not \"" + std::string(typed) + "\".");
    EXPECT_EQ(model.localImages[1]->camera.d, 0.25) << typed;
    EXPECT_EQ(model.localImages[0]->camera.f, 0) << typed;
  }
  // Numbers written whole are taken ("1,5" is 1.5).
  model.valueBoxes = {"*", "", "7", "1,5", "0", "2.5"};
  EXPECT_TRUE(model.updateLocalModelFromParameterValueBoxes());
  EXPECT_EQ(model.localImages[1]->camera.a, 5);
  // The star left both images their own a, 5 and 0, rather than making them equal.
  EXPECT_EQ(model.localImages[0]->camera.a, 0);
  EXPECT_EQ(model.localImages[0]->camera.b, 0);
  EXPECT_EQ(model.localImages[0]->camera.c, 0);  // roll is not offered
  EXPECT_FLOAT_EQ(static_cast<float>(model.localImages[1]->camera.d), 1.5f);
  EXPECT_EQ(model.localImages[1]->camera.e, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(model.localImages[0]->camera.f), 2.5f);
  EXPECT_EQ(model.localImages[2]->camera.f, 0);  // not selected
  EXPECT_EQ(project->fileDataForIndex(2)->camera.d, 0.25);  // nothing reaches the project before OK
}

TEST_F(CameraParams, ResetAndOk) {
  for (int i = 1; i <= 5; ++i) {
    auto fd = project->fileDataForIndex(i);
    fd->camera.d = i;
    fd->camera.a = i;
    fd->optimize_camera_C = false;
  }
  project->fileDataForIndex(4)->optimize_camera_C = true;
  project->fileDataForIndex(4)->camera.c = 0;
  model.load(*project);
  // Image 4 has its roll flag set, so load has just turned this on. Turning it off tests that
  // hidden roll flags survive OK.
  model.cameraRollEnabled = false;  // the opener without Shift
  model.rows[0].selected = true;
  model.resetCameraValues(4);  // "Camera X": every image, also unselected ones
  for (const auto& img : model.localImages) {
    EXPECT_EQ(img->camera.d, 0);
    EXPECT_NE(img->camera.a, 0);
  }
  model.parameterUtility(0);  // check all
  // The local copy of image 5 still exists, and writing back must pass over it instead of failing
  // or adding the image again.
  project->removeFile(std::string("/p/img5.jpg"));  // removed while the dialog is open
  model.updateModelFromLocalModel(*project);
  EXPECT_EQ(project->colImageFiles.count(), 4u);
  for (int i = 1; i <= 4; ++i) {
    auto fd = project->fileDataForIndex(i);
    EXPECT_EQ(fd->camera.d, 0);
    EXPECT_TRUE(fd->optimize_camera_A);
    // Check all ran while roll was not offered, so images 1 to 3 keep false and image 4 keeps
    // true.
    EXPECT_EQ(fd->optimize_camera_C, i == 4);  // roll flags as they were
  }
  model.resetCameraValues(0);
  for (const auto& img : model.localImages) EXPECT_EQ(img->camera.a, 0);
}

TEST(CameraDialogPlacement, StoredSizeAndPlace) {
  // A width and height of -1 mean maximized; storing a maximized dialog writes the same pair.
  DialogPlacement p = cameraDialogPlacement(-1, -1, 0, 0, 28800, 16200);
  EXPECT_TRUE(p.maximized);
  p = cameraDialogPlacement(0, 5000, 10, 10, 28800, 16200);
  EXPECT_FALSE(p.maximized);
  EXPECT_FALSE(p.resize);
  p = cameraDialogPlacement(40000, 9000, 0, 300, 28800, 16200);
  EXPECT_TRUE(p.resize);
  EXPECT_EQ(p.width, 28800);  // cut to the screen
  EXPECT_EQ(p.height, 9000);
  EXPECT_FALSE(p.move);       // a zero left keeps the place
  // A negative left still counts as a stored place and is moved to the screen edge, unlike zero,
  // which means no place.
  p = cameraDialogPlacement(9000, 6000, -300, 450, 28800, 16200);
  EXPECT_TRUE(p.move);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 450);

  cSettings s;
  storeCameraDialogPlacement(s, true, 100, 100, 5, 5);
  EXPECT_EQ(s.cameraParamsWidth, -1);
  EXPECT_EQ(s.cameraParamsHeight, -1);
  // The left of 5 passed for a maximized dialog is not stored.
  EXPECT_EQ(s.cameraParamsLeft, 0);
  storeCameraDialogPlacement(s, false, 12000.4, 9000.6, 150, 300);
  // Sizes are rounded to whole units: 12000.4 gives 12000 and 9000.6 gives 9001.
  EXPECT_EQ(s.cameraParamsWidth, 12000);
  EXPECT_EQ(s.cameraParamsHeight, 9001);
}

}  // namespace
}  // namespace corv::desk::test
