// The lens tab's focal-length fields, the EXIF button, the lens tab's
// handlers and the project-wide lens and position operations.
#include <gtest/gtest.h>

#include <cmath>

#include "desk/mainwindow/lenstab.h"
#include "desk/project/lensoperations.h"
#include "tests/desk_project/project_fixture.h"
#include "tests/desk_sourceimages/fixture.h"

namespace corv::desk::test {
namespace {

// Checks the conversions between field of view, focal length and 35 mm focal length, the EXIF
// values that feed them, the lens tab's handlers, and operations that act on the whole project.
// The figures travel as text in FocalLengthFields, and a box number says which one was edited: 0
// the field of view, 6 the multiplier, 11 the focal length. The conversion then rewrites the
// figures that depend on it, using the image size and lens type of the project. Dialog texts are
// read from the recorded calls, usually the last one.
class LensTest : public SourceTabTest {
 protected:
  LensTest() {
    // Whatever path is asked for, the reader is the same shared FakeExif, so a test can change its
    // focal length or multiplier between two calls.
    setExifReaderFactory([this](const std::string&) -> std::shared_ptr<IExifReader> { return exif; });
  }
  // The factory's lambda captures this fixture, so it must be removed before the fixture is gone;
  // otherwise a later test could call into a destroyed object.
  ~LensTest() override { setExifReaderFactory({}); }
  std::shared_ptr<FakeExif> exif = std::make_shared<FakeExif>();
  cLensTab lensTab{host, editor};
};

// Fields hold text with varying numbers of digits, so tests parse them and compare with a
// tolerance.
double number(const std::string& text) { return mcSng(text); }

TEST_F(LensTest, FocalLengthTable) {
  struct Case {
    int lensType;
    int width, height;
    const char* fov;
    const char* multiplier;
    double focal35, focal;
  };
  // The diagonal of 3000 x 2000 is 3605.55 pixels, so the width takes 43.2666 * 3000 / 3605.55 =
  // 36 mm.
  const double frame = 36.0;  // 3000 x 2000 on the 43.2666 mm diagonal
  // At 90 degrees the rectilinear formula gives 18 / tan(45) = 18 mm, types 2 and 3 give 36 / (pi
  // / 2) = 22.92 mm, and type 29 gives 9 / sin(22.5) = 23.52 mm. The real focal length is the 35
  // mm one divided by the multiplier: 18 / 1.5 = 12. A decimal comma counts as a decimal point.
  const Case cases[] = {
      {0, 3000, 2000, "90", "1", 18.0, 18.0},
      {0, 3000, 2000, "90", "1.5", 18.0, 12.0},
      {0, 3000, 2000, "90", "1,5", 18.0, 12.0},
      {2, 3000, 2000, "90", "1", frame / (M_PI / 2), frame / (M_PI / 2)},
      {3, 3000, 2000, "90", "2", frame / (M_PI / 2), frame / (M_PI / 2) / 2},
      {29, 3000, 2000, "90", "1", frame / 4 / std::sin(M_PI / 8), frame / 4 / std::sin(M_PI / 8)},
      {1, 3000, 2000, "90", "1", 18.0, 18.0},  // other types: the rectilinear formula
  };
  for (const auto& c : cases) {
    // The size comes from the project's images, so the previous case's image has to go before this
    // one is added.
    project->resetAll();
    project->LENS_TYPE = static_cast<std::int16_t>(c.lensType);
    addImage("/pictures/a.jpg", c.width, c.height);
    FocalLengthFields fields{c.fov, c.multiplier, "", "", ""};
    syncFocalLengthAndFOV(fields, 0, *project);
    EXPECT_NEAR(number(fields.focal35), c.focal35, 1e-4) << c.lensType << " " << c.multiplier;
    EXPECT_NEAR(number(fields.focalLength), c.focal, 1e-4) << c.lensType << " " << c.multiplier;
    EXPECT_EQ(fields.orientation, "Orientation: Landscape w:3000 h:2000");

    // And back from the focal length.
    fields.fov = "";
    // The field of view was blanked above, so 90 can only come back from the focal length and the
    // multiplier.
    syncFocalLengthAndFOV(fields, 11, *project);
    EXPECT_NEAR(number(fields.fov), 90, 1e-3) << c.lensType;
  }
  // The figures as a user reads them.
  project->resetAll();
  // With no images left the result is still 18.0, so an empty project is treated as a 3:2
  // landscape frame.
  FocalLengthFields fields{"90", "1.5", "", "", ""};
  syncFocalLengthAndFOV(fields, 0, *project);
  EXPECT_EQ(formatFixed(number(fields.focal35), 1, 1), "18.0");
  EXPECT_EQ(formatFixed(number(fields.focalLength), 1, 1), "12.0");
}

TEST_F(LensTest, WithoutImagesAndWithUnusableMultipliers) {
  // Zero, text, a tiny value and an empty box are all replaced by 1, which also avoids dividing by
  // zero; the focal length then equals the 35 mm one, 18.
  for (const char* multiplier : {"0", "abc", "0.0001", ""}) {
    FocalLengthFields fields{"90", multiplier, "", "", ""};
    syncFocalLengthAndFOV(fields, 0, *project);
    EXPECT_EQ(fields.multiplier, "1") << multiplier;
    EXPECT_EQ(fields.orientation, "Orientation: Landscape");
    EXPECT_NEAR(number(fields.focalLength), 18.0, 1e-4);
  }
  addImage("/pictures/portrait.jpg", 2000, 3000);
  FocalLengthFields fields{"", "1", "24", "", ""};
  // Box 6 keeps the focal length and derives the rest, so 24 * 1 gives a 35 mm focal length of 24.
  syncFocalLengthAndFOV(fields, 6, *project);
  EXPECT_EQ(fields.orientation, "Orientation: Portrait w:2000 h:3000");
  EXPECT_EQ(fields.focal35, "24");
}

TEST_F(LensTest, LiveConversionWaitsForDecimals) {
  struct Case {
    int box;
    const char* text;
    int lensType;
    LiveConversion expected;
  };
  // "1." and "1.0" may be the beginning of "1.05", so the multiplier box waits for a further
  // digit. For lens types without a formula the multiplier and focal length boxes refuse with a
  // message, while the field of view box does nothing and stays silent.
  const Case cases[] = {
      {6, "1.", 0, LiveConversion::Wait},   {6, "1.0", 0, LiveConversion::Wait},
      {6, "1,", 0, LiveConversion::Wait},   {6, "1.5", 0, LiveConversion::Convert},
      {0, "90", 0, LiveConversion::Convert}, {11, "20", 29, LiveConversion::Convert},
      {11, "20", 1, LiveConversion::Refuse}, {6, "1.5", 4, LiveConversion::Refuse},
      {0, "90", 1, LiveConversion::Nothing},
  };
  for (const auto& c : cases) {
    FocalLengthFields fields{"90", "1", "18", "", ""};
    (c.box == 0 ? fields.fov : c.box == 6 ? fields.multiplier : fields.focalLength) = c.text;
    const auto before = dialogs->calls.size();
    // A conversion changes fields in place, so the text as typed is kept separately.
    const FocalLengthFields entered = fields;
    EXPECT_EQ(lensTab.focalBoxKeyReleased(fields, c.box, c.lensType, entered), c.expected) << c.box << " " << c.text;
    if (c.expected == LiveConversion::Refuse) {
      // Fatal on failure, because back() on an empty list of calls would be undefined.
      ASSERT_EQ(dialogs->calls.size(), before + 1);
      EXPECT_EQ(dialogs->calls.back().text,
                "Sorry, can only translate between focal length and FOV for rectilinear and fisheye lenses");
      EXPECT_EQ(dialogs->calls.back().title, "Not smart enough!");
    } else {
      EXPECT_EQ(dialogs->calls.size(), before);
    }
    // focal35 starts out empty, so any text in it shows that the conversion ran.
    if (c.expected == LiveConversion::Convert) { EXPECT_FALSE(fields.focal35.empty()); }
  }
  // Typing "1.5" into the multiplier converts at once: the real focal length
  // stays, the 35 mm focal length and the field of view follow.
  FocalLengthFields fields{"90", "1.5", "18", "", ""};
  // 18 * 1.5 = 27 mm, and 2 atan(18 / 27) is about 67.38 degrees.
  lensTab.focalBoxKeyReleased(fields, 6, 0, fields);
  EXPECT_EQ(fields.focalLength, "18");
  EXPECT_EQ(fields.focal35, "27");
  EXPECT_NEAR(number(fields.fov), 2 * std::atan(18.0 / 27.0) * 180 / M_PI, 1e-3);
}

TEST_F(LensTest, ExifButton) {
  FocalLengthFields fields{"50", "1.5", "", "", ""};
  EXPECT_EQ(lensTab.calculateFromExif(fields), 0);  // no images: nothing
  EXPECT_TRUE(dialogs->calls.empty());

  const auto a = addImage("/pictures/a.jpg", 3000, 2000);
  const auto b = addImage("/pictures/b.jpg", 3000, 2000);
  exif->focal = "";
  // Result 1 means that no focal length was found: the user is told and the field stays empty.
  EXPECT_EQ(lensTab.calculateFromExif(fields), 1);
  EXPECT_EQ(dialogs->calls.back().title, "EXIF Data Information");
  EXPECT_EQ(dialogs->calls.back().buttons, vb::Information);
  EXPECT_EQ(fields.focalLength, "");

  exif->focal = "12";
  exif->multiplier = "";
  project->link_FOV = false;
  // Result 2 means a focal length without a multiplier. The field's own 1.5 is used instead, so 12
  // * 1.5 = 18 mm and the field of view becomes 90 degrees.
  EXPECT_EQ(lensTab.calculateFromExif(fields), 2);
  EXPECT_NE(dialogs->calls.back().text.find("found focal length information (12mm)"), std::string::npos);
  EXPECT_NE(dialogs->calls.back().text.find("multiplier value (1.5)"), std::string::npos);
  EXPECT_NEAR(project->lens_FOV, 90, 1e-3);
  EXPECT_NEAR(a->lens_FOV, 90, 1e-3);  // written into every image
  EXPECT_NEAR(b->lens_FOV, 90, 1e-3);

  exif->multiplier = "1";
  const auto messages = dialogs->calls.size();
  // With both values present the result is 0 and no message appears. The EXIF multiplier replaces
  // the field's 1.5, so 12 mm gives 2 atan(18 / 12), about 112.6 degrees.
  EXPECT_EQ(applyEXIFFocalLength(fields, false, *project), 0);
  EXPECT_EQ(dialogs->calls.size(), messages);
  EXPECT_EQ(fields.multiplier, "1");
  EXPECT_NEAR(project->lens_FOV, 2 * std::atan(18.0 / 12.0) * 180 / M_PI, 1e-3);
}

TEST_F(LensTest, LensTabHandlers) {
  EXPECT_EQ(cLensTab::globalBoxForLinkCheck(0), 1);
  EXPECT_EQ(cLensTab::globalBoxForLinkCheck(5), 13);
  EXPECT_EQ(cLensTab::globalBoxForLinkCheck(6), 14);
  EXPECT_EQ(cLensTab::globalBoxForLinkCheck(7), -1);
  EXPECT_EQ(cLensTab::editableFocalBox(1), 11);

  EXPECT_EQ(lensTab.projectionChanged(17), kConfigurableProjectionColor);
  EXPECT_EQ(project->projection, 17);
  EXPECT_EQ(lensTab.projectionChanged(16), kButtonFaceColor);
  // Without a selection the colour goes back to plain but the project keeps its last projection,
  // 16.
  EXPECT_EQ(lensTab.projectionChanged(std::nullopt), kButtonFaceColor);
  EXPECT_EQ(project->projection, 16);
  for (int code : {13, 14, 15, 17, 18, 21, 25, 26, 28, 29}) EXPECT_TRUE(isConfigurableProjection(code)) << code;
  for (int code : {0, 1, 12, 16, 27}) EXPECT_FALSE(isConfigurableProjection(code)) << code;

  lensTab.outputFormatChanged(14);
  EXPECT_TRUE(project->runBlenderOnOutput);
  // Unlike the projection, a missing output format does change the project: the blender flag is
  // cleared.
  lensTab.outputFormatChanged(std::nullopt);
  EXPECT_FALSE(project->runBlenderOnOutput);
  lensTab.lensTypeChanged(29);
  EXPECT_EQ(project->LENS_TYPE, 29);

  // Button 1 also has the host take the tab's values into the project, since a new preset is
  // offered with the project's lens values.
  lensTab.lensPresetButton(1);
  EXPECT_EQ(host.lensTabTaken, 1);
  EXPECT_EQ(editor.presetDialogs, std::vector<bool>{true});
  lensTab.lensPresetButton(0);
  EXPECT_EQ(editor.presetDialogs, (std::vector<bool>{true, false}));

  project->lens_FOV = 80;
  project->link_a = false;
  // Button 2 puts the lens values back to their defaults, 80 to 50 degrees here, and links them
  // again. The single refresh recorded below shows that the earlier handlers asked for none.
  lensTab.lensPresetButton(2);
  EXPECT_FLOAT_EQ(project->lens_FOV, 50);
  EXPECT_TRUE(project->link_a);
  EXPECT_EQ(host.refreshes, std::vector<int>{-1});
}

TEST_F(LensTest, NumericalTransformTurnsEveryImage) {
  const auto a = addImage("/pictures/a.jpg");
  const auto b = addImage("/pictures/b.jpg");
  b->yaw = 30;
  // A pure yaw turn adds to the yaw of level images, 0 to 10 and 30 to 40, and leaves the pitch at
  // 0.
  numericalTransformAllImages(*project, 10, 0, 0);
  EXPECT_NEAR(a->yaw, 10, 1e-4);
  EXPECT_NEAR(b->yaw, 40, 1e-4);
  EXPECT_NEAR(b->pitch, 0, 1e-4);
}

TEST_F(LensTest, ParametersFromAnotherProject) {
  const auto a = addImage((temp / "a.jpg").string());
  addImage((temp / "b.jpg").string());
  {
    // Lives just long enough to be written to disk; the import reads the file, not this object. It
    // holds two images, as many as the current project.
    cPTObject other;
    for (const char* n : {"x.jpg", "y.jpg"}) {
      auto image = std::make_shared<cFileData>();
      image->name = (temp / n).string();
      image->width = 4000;
      image->height = 3000;
      image->yaw = 25;
      other.addFileData(image);
    }
    corv::test::writeFile(temp / "other.cvn", other.createProjectFile());
  }
  // No path is queued yet, so the dialog returns an empty string and the project must stay the
  // same object.
  EXPECT_FALSE(applyParamsFromAnotherProject(host));  // dialog cancelled
  EXPECT_EQ(app().project, project);

  host.projectDialogAnswers.push_back((temp / "other.cvn").string());
  dialogs->answers.push_back(vb::No);
  EXPECT_TRUE(applyParamsFromAnotherProject(host));
  EXPECT_EQ(dialogs->calls.back().text, "Do you want to import the control points from other.cvn into the current project?");
  // The import installs a new project object, so the fixture's own pointer now refers to the old
  // one and the checks below go through app().
  ASSERT_NE(app().project, project);
  EXPECT_EQ(app().project->fileDataForIndex(1)->name, a->name);  // the current names, the other's values
  EXPECT_FLOAT_EQ(app().project->fileDataForIndex(1)->yaw, 25);
  EXPECT_EQ(host.refreshes, std::vector<int>{-1});
}

TEST_F(LensTest, ProjectSummary) {
  const auto a = addImage("/pictures/a.jpg", 4000, 3000);
  addImage("/pictures/b.jpg", 4000, 3000);
  // Two regions on one image tell the region count apart from the image count in the last summary
  // line. The pixel count is 2 * 4000 * 3000 = 24,000,000.
  a->polygons.add(std::make_shared<cPolygon>());
  a->polygons.add(std::make_shared<cPolygon>());
  project->avgControlPointDist_LastOptimized = 1.5f;
  project->medControlPointDist_LastOptimized = 0.25f;
  EXPECT_EQ(projectPropertiesSummary(*project),
            "Image Count: 2\r\nTotal Image Pixel Count: 24,000,000\r\n\r\nControl Point Count: 0\r\n"
            "Average Control Point Distance: 1.5\r\nMedian Control Point Distance: 0.25\r\n"
            "Masking Regions: 2 regions in 1 image");
}

TEST_F(LensTest, ReferencePointPicker) {
  int shown = 0;
  CenterPicker picker = [&](const CenterPickerRequest& r) {
    ++shown;
    EXPECT_EQ(r.imageNumber, 2);
    EXPECT_FLOAT_EQ(r.yaw, 5);
    return CenterPickerAnswer{true, true, 12.5f, -3, 2};
  };
  // An empty project gets a message and the picker is not called, which the counter confirms.
  EXPECT_FALSE(showCenterPicker(*project, picker));
  EXPECT_EQ(dialogs->calls.back().title, "No image selected");
  EXPECT_EQ(shown, 0);

  const auto a = addImage("/pictures/a.jpg");
  const auto b = addImage("/pictures/b.jpg");
  b->yaw = 5;
  // The reference number counts from 1, so this is b. Its yaw and pitch take the answer, while the
  // setting below spreads only the roll, 2, to a as well.
  project->referenceImage = 2;
  settings().setRollForAllImagesEqualToReferencePoint = true;
  EXPECT_TRUE(showCenterPicker(*project, picker));
  EXPECT_FLOAT_EQ(b->yaw, 12.5f);
  EXPECT_FLOAT_EQ(b->pitch, -3);
  EXPECT_FLOAT_EQ(a->roll, 2);
  EXPECT_FLOAT_EQ(a->yaw, 0);
}

}  // namespace
}  // namespace corv::desk::test
