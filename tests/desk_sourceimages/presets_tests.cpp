// The rules of the lens presets dialog, the lens calculator and the small
// parameter dialogs.
#include <gtest/gtest.h>

#include "desk/mainwindow/lenscalculatorform.h"
#include "desk/mainwindow/lenspresets.h"
#include "desk/mainwindow/smalldialogs.h"
#include "desk/services/conversions.h"
#include "tests/desk_sourceimages/fixture.h"

namespace corv::desk::test {
namespace {

// Two presets as the presets file holds them (CR LF line ends).
const char* const kPresetsFile =
    "\"Wide\" 97.5 0 0 -0.0123 0 1.5 -2 0 0 1.6 \"My wide zoom\"\r\n"
    "\"Fish\" 180 3 0 0.01 0 0 0 0 0 1 \"Circular\"\r\n";

// Starts from the two-preset file, already loaded into the dialog's logic. Changes are made to the
// rows in memory and reach the file through save, so a test can compare the file before and after.
class PresetsTest : public SourceTabTest {
 protected:
  PresetsTest() {
    file = (temp / "lens_settings.txt").string();
    corv::test::writeFile(file, kPresetsFile);
    // The name must be set before load, which reads the presets from that file.
    presets.database.databaseName = file;
    presets.load();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : presets.rows) out.push_back(r.preset.name);
    return out;
  }
  // Borrows its lens values from whichever row is first at the time, so a test should rely on just
  // the name and description. at() throws if there are no rows.
  cLensData edited(const std::string& name, const std::string& description = "d") {
    cLensData p = presets.rows.at(0).preset;
    p.name = name;
    p.description = description;
    return p;
  }

  std::string file;
  int applied = 0;
  // The callback counts how often a preset was applied to the project.
  frmLensDataLogic presets{editor, [this] { ++applied; }};
};

TEST_F(PresetsTest, LoadShowsTheRows) {
  ASSERT_EQ(names(), (std::vector<std::string>{"Wide", "Fish"}));
  // After the name, a file line holds the field of view, the lens type code, the parameters from a
  // onwards, the multiplier and the description. Code 0 is shown as a type name rather than a
  // number.
  const auto& wide = presets.rows[0].cells;
  EXPECT_EQ(wide[presetcol::FOV], "97.5");
  EXPECT_EQ(wide[presetcol::Type], "Rectilinear (Normal Lenses)");
  EXPECT_EQ(wide[presetcol::B], "-0.0123");
  EXPECT_EQ(wide[presetcol::Mult], "1.6");
  EXPECT_EQ(presets.rows[1].cells[presetcol::Type], "Fisheye (Equidistant, Full-frame)");
  // selectedRow counts from 1 while the rows vector counts from 0, so this is Wide, and its
  // description is in the label.
  EXPECT_EQ(presets.selectedRow, 1);
  EXPECT_EQ(presets.descriptionLabel, "My wide zoom");
  presets.selectRow(2);
  EXPECT_EQ(presets.descriptionLabel, "Circular");
  EXPECT_EQ(lensPresetHeaders()[presetcol::A], std::string("a "));
}

TEST_F(PresetsTest, SaveWritesThePresetsFileAndCancelLeavesIt) {
  presets.selectRow(1);
  presets.deleteSelectedData();
  presets.cancel();
  EXPECT_TRUE(presets.closed);
  // Cancel drops the deletion: the file still has both presets, byte for byte.
  EXPECT_EQ(corv::test::readFile(file), kPresetsFile);

  // A fresh dialog, since the first one has closed with Wide already deleted from its rows.
  frmLensDataLogic again{editor, {}};
  again.database.databaseName = file;
  again.load();
  // Saving unchanged rows must reproduce the file exactly, including the CR LF line ends and
  // number texts such as -0.0123.
  again.save();
  EXPECT_TRUE(again.closed);
  EXPECT_EQ(corv::test::readFile(file), kPresetsFile);

  // A new preset from the project's values goes at the end.
  project->lens_FOV = 65;
  project->LENS_TYPE = 2;
  project->focal_length_multiplier = 1.5f;
  cLensData added;
  // The 0.0001 checks that small values are written as plain decimals, without an exponent.
  added.setData("Kit", 65, 2, 0, 0.0001f, 0, 0, 0, 0, 0, 1.5f);
  added.description = "18-55";
  editor.presetAnswers.push_back(added);
  // The editor is offered the project's lens values with an empty name; the queued answer then
  // replaces them, and that is what gets saved.
  again.addNewLensData();
  ASSERT_EQ(editor.presetsShown.size(), 1u);
  EXPECT_EQ(editor.presetsShown[0].name, "");
  EXPECT_FLOAT_EQ(editor.presetsShown[0].v, 65);
  EXPECT_EQ(editor.presetsShown[0].f, 2);
  again.save();
  EXPECT_EQ(corv::test::readFile(file),
            std::string(kPresetsFile) + "\"Kit\" 65 2 0 0.0001 0 0 0 0 0 1.5 \"18-55\"\r\n");
}

TEST_F(PresetsTest, EditMovesTheRowToTheEndAndRefusedNamesKeepIt) {
  presets.selectRow(1);
  editor.presetAnswers.push_back(edited("Wider"));
  // An edit takes the row out and adds the result at the end, so Wide, Fish becomes Fish, Wider.
  presets.editSelectedData();
  EXPECT_EQ(names(), (std::vector<std::string>{"Fish", "Wider"}));

  // A name another row has (any letter case): the original row stays.
  presets.selectRow(2);
  editor.presetAnswers.push_back(edited("FISH"));
  presets.editSelectedData();
  EXPECT_EQ(names(), (std::vector<std::string>{"Fish", "Wider"}));
  EXPECT_EQ(dialogs->calls.back().text, "Error editing new lens preset: Key is not unique in collection");

  // An invalid name: the original row stays, then a new preset is offered.
  presets.selectRow(1);
  editor.presetAnswers.push_back(edited(""));
  // Two answers are needed: the edit uses the first, and the new preset offered after the refusal
  // uses this one.
  editor.presetAnswers.push_back(std::nullopt);  // the new preset is cancelled
  presets.editSelectedData();
  EXPECT_EQ(names(), (std::vector<std::string>{"Fish", "Wider"}));
  EXPECT_EQ(dialogs->calls.back().title, "Invalid Name");
  // The two spaces are correct, as the refused name between them is empty.
  EXPECT_EQ(dialogs->calls.back().text, "Sorry, the name  cannot be used...");

  // Cancel in the editor changes nothing.
  presets.selectRow(1);
  editor.presetAnswers.push_back(std::nullopt);
  presets.editSelectedData();
  EXPECT_EQ(names(), (std::vector<std::string>{"Fish", "Wider"}));
}

TEST_F(PresetsTest, NamesTheFileCannotCarryAreRefused) {
  // The file puts names in double quotes, one preset to a line, so a quote or line break inside a
  // name would make the line unreadable. After the refusal the editor opens again and takes the
  // second answer.
  editor.presetAnswers.push_back(edited("Say \"cheese\""));
  editor.presetAnswers.push_back(edited("Fine"));
  presets.addNewLensData();
  EXPECT_EQ(dialogs->calls.front().title, "Invalid Name");
  EXPECT_EQ(names(), (std::vector<std::string>{"Wide", "Fish", "Fine"}));
  // Called directly, the row function throws instead of showing a message, so callers have to
  // handle the error.
  EXPECT_THROW(presets.addLensDataToGUI(edited("two\nlines")), VbError);
}

TEST_F(PresetsTest, UnknownLensTypesAreKeptButNotApplied) {
  corv::test::writeFile(file, std::string(kPresetsFile) + "\"Odd\" 50 7 0 0 0 0 0 0 0 1 \"type 7\"\r\n"
                                                          "\"Far\" 50 60 0 0 0 0 0 0 0 1 \"type 60\"\r\n");
  presets.load();
  // Four rows, not six: loading again replaces the two rows the constructor loaded.
  ASSERT_EQ(names().size(), 4u);
  EXPECT_EQ(presets.rows[2].cells[presetcol::Type], "");
  presets.selectRow(3);
  const auto before = project->LENS_TYPE;
  // Type 7 has no known name, so applying stops with a message before the project is changed or
  // the callback runs.
  presets.loadLensData();
  EXPECT_EQ(dialogs->calls.back().text, "Error finding lens type");
  EXPECT_EQ(project->LENS_TYPE, before);
  EXPECT_EQ(applied, 0);
  presets.save();
  // The codes 7 and 60 survive although the type cell of such a row is blank, so saving must use
  // the preset and not the displayed text.
  EXPECT_EQ(corv::test::readFile(file), std::string(kPresetsFile) + "\"Odd\" 50 7 0 0 0 0 0 0 0 1 \"type 7\"\r\n"
                                                                    "\"Far\" 50 60 0 0 0 0 0 0 0 1 \"type 60\"\r\n");
}

TEST_F(PresetsTest, ApplyingWritesEveryLensValueIntoEveryImage) {
  const auto a = addImage("/pictures/a.jpg");
  // With linking off, the image values below show that applying a preset writes to the images
  // regardless of the link flags.
  project->link_FOV = false;
  project->link_b = false;
  presets.selectRow(1);
  presets.loadLensData();
  EXPECT_FLOAT_EQ(project->lens_FOV, 97.5f);
  EXPECT_FLOAT_EQ(project->focal_length_multiplier, 1.6f);
  EXPECT_FLOAT_EQ(project->lens_d, 1.5f);
  EXPECT_FLOAT_EQ(a->lens_FOV, 97.5f);
  EXPECT_FLOAT_EQ(a->lens_b, -0.0123f);
  // A successful apply runs the callback once and closes the dialog.
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(presets.closed);
}

TEST(LensPresetLayout, ColumnWidths) {
  // Of 9000, the name takes 20 percent (1800) and the type 14 percent (1260); FOV and Mult each
  // get a ninth of the remaining 5940, which is 660. The description has no width because the
  // label below the list shows it.
  const auto w = frmLensDataLogic::columnWidths(9000);
  EXPECT_EQ(w[presetcol::Name], 1800);
  EXPECT_EQ(w[presetcol::Type], 1260);
  EXPECT_EQ(w[presetcol::Description], 0);
  EXPECT_EQ(w[presetcol::FOV], 660);
  EXPECT_EQ(w[presetcol::Mult], 660);
}

TEST_F(SourceTabTest, LensCalculator) {
  formLensCalculatorLogic calc;
  // Boxes 0 to 3 are the inputs: focal length, field of view, width and height. Boxes 4 and 5 show
  // the horizontal and vertical field of view, and box 6 the focal length found from box 1.
  calc.showForImage(nullptr, project.get());  // an empty project: the defaults
  EXPECT_EQ(calc.txtEntry[0], "50");
  EXPECT_EQ(calc.txtEntry[1], "50");
  EXPECT_EQ(calc.txtEntry[2], "3000");
  EXPECT_EQ(calc.txtEntry[3], "2000");
  EXPECT_NEAR(mcSng(calc.txtEntry[4]), 39.6, 0.1);   // 2 atan(18 / 50)
  EXPECT_NEAR(mcSng(calc.txtEntry[6]), 38.6, 0.1);   // 18 / tan(25 degrees)

  calc.txtEntry[0] = "18";
  // At 18 mm the 36 mm wide frame gives 2 atan(18 / 18) = 90 degrees, and its 24 mm height gives 2
  // atan(12 / 18) = 67.38.
  EXPECT_TRUE(calc.compute(0));
  EXPECT_NEAR(mcSng(calc.txtEntry[4]), 90, 1e-3);
  EXPECT_NEAR(mcSng(calc.txtEntry[5]), 67.38, 0.01);

  calc.txtEntry[2] = "wide";
  // Kept to show that a refused input leaves the earlier result in place.
  const std::string previous = calc.txtEntry[4];
  EXPECT_FALSE(calc.compute(0));
  EXPECT_EQ(dialogs->calls.back().text, "The width must be a number from 1 to 2147483647, not \"wide\".");
  EXPECT_EQ(calc.txtEntry[4], previous);
  // A box the computation does not read does not stop it.
  calc.txtEntry[2] = "3000";
  calc.txtEntry[1] = "abc";
  EXPECT_TRUE(calc.compute(0));
  EXPECT_FALSE(calc.compute(1));
  // rfind with position 0 matches at the start alone, so this checks how the message begins.
  EXPECT_EQ(dialogs->calls.back().text.rfind("The horizontal field of view of a ", 0), 0u);

  // From an image: its size and FOV, the focal length derived.
  cFileData image;
  image.width = 3000;
  image.height = 2000;
  image.lens_FOV = 90;
  formLensCalculatorLogic forImage;
  forImage.showForImage(&image, project.get());
  EXPECT_NEAR(mcSng(forImage.txtEntry[0]), 18, 1e-3);
  EXPECT_NEAR(mcSng(forImage.txtEntry[5]), 67.38, 0.01);

  // Surrounding spaces, a decimal comma and an exponent are accepted; a trailing unit or an empty
  // text is not.
  EXPECT_TRUE(isNumberText(" 1,5 "));
  EXPECT_TRUE(isNumberText("-2e3"));
  EXPECT_FALSE(isNumberText("1.5mm"));
  EXPECT_FALSE(isNumberText(""));
}

TEST_F(SourceTabTest, SmallDialogs) {
  addImage("/pictures/IMG_0001.JPG");
  addImage("/pictures/IMG_0001b.JPG");
  addImage("/pictures/IMG_0002.JPG");

  frmLinkChoiceLogic link(*project);
  // Unlink takes position 0, so the position of an image in the list equals its image number.
  EXPECT_EQ(link.choices, (std::vector<std::string>{"Unlink", "1: IMG_0001.JPG", "2: IMG_0001b.JPG",
                                                    "3: IMG_0002.JPG"}));
  link.setTargetImageCount(1);
  EXPECT_EQ(link.lblInfo, "Select source image with which to link 1 target image: ");
  link.setTargetImageCount(3);
  EXPECT_EQ(link.lblInfo, "Select source image with which to link 3 target images: ");
  link.setSourceImageIndex(2);
  link.setSourceImageIndex(9);  // not in the list: the choice stays
  EXPECT_EQ(link.selectedChoice, 2);
  link.ok();
  EXPECT_EQ(link.sourceImageIndex(), 2);
  link.cancel();
  // -1 keeps Cancel apart from Unlink, which is choice 0.
  EXPECT_EQ(link.sourceImageIndex(), -1);

  frmParamEditLogic edit;
  edit.value = "12";
  edit.paint();
  EXPECT_EQ(edit.txtValue, "12");
  edit.cancel();
  EXPECT_EQ(edit.value, "");

  frmImageSelectLogic select(*project);
  EXPECT_EQ(select.entries[0], "1: /pictures/IMG_0001.JPG");
  select.setLikelySelection("/pictures/IMG_0001.JPG");
  EXPECT_EQ(select.selectedRow, 1);  // IMG_0001b.JPG
  // The index stays 0 until ok; then the zero-based row 1 becomes image number 2. Cancel brings
  // back 0.
  EXPECT_EQ(select.projectIndex(), 0);
  select.ok();
  EXPECT_EQ(select.projectIndex(), 2);
  select.cancel();
  EXPECT_EQ(select.projectIndex(), 0);

  frmStackLayersLogic layers;
  EXPECT_EQ(layers.layerID(), 1);
  // Layer IDs run from 1 to 31999, so 0 and 32000 are the nearest refused values. "abc" comes last
  // because the message checked below is the one for text.
  for (const char* bad : {"0", "32000", "abc"}) {
    layers.txtLayerID = bad;
    EXPECT_FALSE(layers.ok()) << bad;
  }
  EXPECT_EQ(dialogs->calls.back().text, "Layer ID must be numeric");
  for (const char* good : {"31999", "1"}) {
    layers.txtLayerID = good;
    EXPECT_TRUE(layers.ok()) << good;
  }
  layers.setLayerID(40000);
  // 40000 is out of range, so it is not taken and the box reads 1.
  EXPECT_EQ(layers.txtLayerID, "1");
  layers.cancel();
  EXPECT_EQ(layers.layerID(), -1);
}

TEST_F(SourceTabTest, PresetEditor) {
  frmPresetNameEntryLogic entry;
  ASSERT_FALSE(entry.lensTypes.empty());
  EXPECT_EQ(entry.lensTypes[0].code, 0);
  cLensData preset;
  preset.setData("Kit", 65, 2, 0.01f, 0, 0, 0, 0, 0, 0, 1.5f);
  // The editor keeps the pointer and writes into this preset on OK, so the preset must outlive the
  // editor's use of it.
  entry.setMyLensData(&preset);
  EXPECT_EQ(entry.txtName, "Kit");
  EXPECT_EQ(entry.txtLensParam[3], "65");
  // selectedLensType is a position in lensTypes, not the type code, so the code has to be looked
  // up through the list.
  EXPECT_EQ(entry.lensTypes[static_cast<std::size_t>(entry.selectedLensType)].code, 2);

  for (const char* field : {"name", "description"}) {
    // Both fields are reset on each pass, so the quote is in one field at a time and each check is
    // tested alone.
    entry.txtName = "Kit";
    entry.txtDescription = "plain";
    (std::string(field) == "name" ? entry.txtName : entry.txtDescription) = "a \"quoted\" word";
    const auto press = entry.press(0);
    EXPECT_FALSE(press.close) << field;
    EXPECT_EQ(press.tag, "") << field;  // the owner's Tag stays as it was (Cancel)
    EXPECT_EQ(dialogs->calls.back().text, "Cannot use the quote character in the name or description fields");
    // Refused input must leave the caller's preset untouched, down to its default description.
    EXPECT_EQ(preset.name, "Kit");
    EXPECT_EQ(preset.description, "No description");
  }
  entry.txtName = "Kit 2";
  entry.txtDescription = "ok";
  entry.txtLensParam[0] = "0,5";
  const auto ok = entry.press(0);
  EXPECT_TRUE(ok.close);
  // OK answers with tag "0" and Cancel with "1"; the empty tag above means that the owner's value
  // is not replaced.
  EXPECT_EQ(ok.tag, "0");
  EXPECT_EQ(preset.name, "Kit 2");
  EXPECT_FLOAT_EQ(preset.a, 0.5f);
  EXPECT_EQ(entry.press(1).tag, "1");
}

}  // namespace
}  // namespace corv::desk::test
