// Levelling, rolling, the morph-to-fit regeneration and the QRVInterpolate runs.
#include <cmath>

#include "desk/project/scripttext.h"
#include "desk/workflow/levelroll.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/runpanotools.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// The optimizer path leads to the recorder, which copies the script's image lines into its results
// unchanged. Any change of yaw, pitch or roll seen in these tests therefore comes from the
// program's own calculation, not from an optimizer.
class LevelRollTest : public EngineTest {
 protected:
  LevelRollTest() {
    s().PTOptimizerLocation = fakeProgram("corvweave");
    project().projection = 2;
    project().full_FOV = 360;
  }
  // Six images around the horizon, 60 degrees apart, level.
  void ring() {
    addImages(6);
    // Image 1 stands at -180, image 2 at -120 and image 6 at 120, which closes the circle with
    // equal gaps.
    for (int k = 1; k <= 6; ++k) image(k).yaw = -180.0f + 60.0f * (k - 1);
    project().referenceImage = 2;
  }
  // The largest absolute value of one angle over all images, the angle being chosen by a member
  // pointer. Signs are dropped because a tilt raises one side of the ring and lowers the other, so
  // a sum or mean could be near zero on a crooked panorama.
  float largest(float cFileData::*value) {
    float m = 0;
    for (const auto& im : project().colImageFiles) m = std::max(m, std::fabs((*im).*value));
    return m;
  }
};

TEST_F(LevelRollTest, ATiltedRingIsLevelledByAPitchChangeOfTheWholePanorama) {
  ring();
  project().numericalTransform(0, 8, 0);
  // Tilting the ring by 8 degrees shows as pitch at yaw 0 and as roll towards the sides, about 8 ×
  // sin 60 = 6.9 degrees at yaw 60. Without this check the test could pass on a ring that was
  // level from the start.
  ASSERT_GT(largest(&cFileData::roll), 4.0f);
  // The log box must be replaced by the run's own text, not added to.
  window->boxText[scriptbox::Optimizer] = "old text";
  EXPECT_TRUE(autoLevel(true, true));
  EXPECT_LT(largest(&cFileData::roll), 0.5f);
  EXPECT_LT(largest(&cFileData::pitch), 0.5f);
  EXPECT_EQ(messages(), std::vector<std::string>{"Updated project with new values. "});
  EXPECT_EQ(window->boxText[scriptbox::Optimizer], "Attempting to level horizon by reducing roll difference");
  EXPECT_FALSE(window->boxVisible[scriptbox::Optimizer]) << "hidden at the end";
}

TEST_F(LevelRollTest, ImagesSpanningTooLittleYawAreNotLevelled) {
  addImages(2);
  image(2).yaw = 5;
  // The roll gives levelling something to correct, so an unchanged project shows a refusal and not
  // merely that there was nothing to do.
  image(2).roll = 3;
  // The text of the whole project is compared, which catches a change to any saved value and not
  // just to the angles.
  const std::string before = project().createProjectFile();
  EXPECT_FALSE(autoLevel(true, true));
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Could not level horizon\r\n\r\nImages are not sufficiently distributed along x axis"});
  EXPECT_EQ(project().createProjectFile(), before);
  dialogs->calls.clear();
  // With both flags off the refusal shows no message, and the return value alone tells the caller.
  EXPECT_FALSE(autoLevel(false, false));
  EXPECT_TRUE(messages().empty());
}

TEST_F(LevelRollTest, TheSuggestedRollTurnsThePanoramaAroundTheReferenceImage) {
  ring();
  // The ring rolled by 5 degrees about the reference image's axis (image 2, at yaw -120).
  project().numericalTransform(120, 0, 0);
  // A roll turns about yaw 0, so the order matters: the first turn brings image 2 there from -120,
  // the roll follows, and the last turn takes it back.
  project().numericalTransform(0, 0, 5);
  project().numericalTransform(-120, 0, 0);
  // Images 60 or 120 degrees from the axis get a pitch of about 5 × sin 60 = 4.3 degrees, just
  // enough for this limit.
  ASSERT_GT(largest(&cFileData::pitch), 4.0f);
  autoRotate(true);
  EXPECT_LT(largest(&cFileData::pitch), 0.5f);
  ASSERT_EQ(messages().size(), 1u);
  const std::string prefix = "Roll adjusted by ";
  ASSERT_EQ(messages()[0].rfind(prefix, 0), 0u);
  // std::stod stops at the space before "degrees". The sign is negative because the adjustment
  // undoes the roll of +5.
  EXPECT_NEAR(std::stod(messages()[0].substr(prefix.size())), -5.0, 0.05) << messages()[0];
  EXPECT_EQ(messages()[0].substr(messages()[0].size() - 8), " degrees");

  // Already level: nothing changes, the adjustment is still reported.
  dialogs->calls.clear();
  const std::string before = project().createProjectFile();
  autoRotate(true);
  EXPECT_EQ(messages(), std::vector<std::string>{"Roll adjusted by 0.00 degrees"});
  EXPECT_EQ(project().createProjectFile(), before);
}

TEST_F(LevelRollTest, AutoRotateWithoutAReferenceImageAsksFirst) {
  ring();
  project().referenceImage = -1;
  // Answering No has to leave the project without a reference image.
  answer({vb::No});
  autoRotate(true);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Corvanta cannot perform this action without assiging Do you want Corvanta to "
                           "automatically assign a reference image now?");
  EXPECT_EQ(project().referenceImage, -1);
  dialogs->calls.clear();
  autoRotate(false);
  EXPECT_TRUE(project().isReferenceImageValid()) << "assigned without asking";
  EXPECT_TRUE(messages().empty());

  // The Auto-Rotate button refreshes the window afterwards.
  runPanoTools(panotools::AutoRotate);
  // Just the last three calls are compared, since their order at the end is what matters here.
  const std::vector<std::string> tail(window->calls.end() - 3, window->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"refreshSourceImagesListView", "updateGUIFromProject", "showActiveTab -1"}));
}

TEST_F(LevelRollTest, MorphToFitIsRegeneratedWithADummyImageAsTheOnlyVariable) {
  addImages(3);
  addPoint(1, 2, 900, 400, 300, 400);
  addPoint(2, 3, 900, 300, 300, 300);
  project().morphToFit = 1;
  runPanoTools(panotools::RegenerateMorphToFit);
  // The optimizer script counts images from zero, so the three real ones are 0 to 2 and the dummy
  // is 3. "p3" frees its pitch alone, which keeps the real images where they are.
  EXPECT_EQ(recorded("vars"), std::vector<std::string>{"vars p3"});
  EXPECT_EQ(project().colImageFiles.count(), 3u) << "the dummy image is gone again";
  EXPECT_EQ(status->shown.front(), "Regenerating Morph-to-fit information...please wait");
  EXPECT_FALSE(status->visible);

  // Before a final stitch: asked when the setting says so.
  s().autoRegenerateMorphToFit = false;
  answer({vb::No});
  // Declining skips the regeneration but still yields a script, so the stitch can go on with the
  // old information.
  EXPECT_FALSE(getStitcherScript(false, true).empty());
  EXPECT_EQ(recorded("vars").size(), 1u);
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Update morph-to-fit?");
  answer({vb::Yes});
  getStitcherScript(false, true);
  // The records add up over the whole test: each regeneration adds one "vars" line, and an
  // unchanged count means that the optimizer was not started.
  EXPECT_EQ(recorded("vars").size(), 2u);
  s().autoRegenerateMorphToFit = true;
  getStitcherScript(false, false);
  EXPECT_EQ(recorded("vars").size(), 3u) << "regenerated without asking";
  getStitcherScript(true, true);
  EXPECT_EQ(recorded("vars").size(), 3u) << "never for a preview";
}

TEST_F(LevelRollTest, QRVInterpolateRuns) {
  addImages(2);
  addPoint(1, 2, 900, 400, 300, 400);
  s().QRVInterpolateLocation = fakeProgram("QRVInterpolate");
  const std::string script = runQRVInterpolate(createCLines(project().colControlPoints), 2);
  EXPECT_EQ(script, getTemporaryScriptName());
  EXPECT_EQ(recorded("QRVInterpolate"), std::vector<std::string>{"QRVInterpolate [" + script + "] [2]"});
  // Images 1 and 2 become n0 and N1, since the script counts from zero; small x and y belong to
  // the first image, capitals to the second.
  EXPECT_NE(readFile(script).find("c n0 N1 x900 y400 X300 Y400"), std::string::npos);
  EXPECT_EQ(project().projectStatus, 100);
  EXPECT_EQ(triangulateControlPoints(project().colControlPoints, 1), 0);
  EXPECT_EQ(project().colTriangles.count(), 0u) << "a program that writes no t lines leaves no triangles";

  startQRVInterpolate("the options", path("out/prefix"));
  // This start does not wait for the program to end, so its record may come late. It is the third,
  // after the direct run and the one made by the triangulation.
  EXPECT_EQ(waitForRecords("QRVInterpolate", 3).back(),
            "QRVInterpolate [PanoTools_Script.txt] [" + path("out/prefix") + "]");

  showQRVInterpolateOptions();
  EXPECT_TRUE(window->calls.empty()) << "no images in the editor";
  window->editorImages = {image(1).name, image(2).name};
  showQRVInterpolateOptions();
  // The suggested prefix joins the names of the two editor images in the photographs' folder, and
  // their numbers in the project follow.
  EXPECT_EQ(window->calls, std::vector<std::string>{"showQRVInterpolateOptionsDialog " + path("in/img1_img2") + " 1 2"});
}

}  // namespace
}  // namespace corv::desk::test
