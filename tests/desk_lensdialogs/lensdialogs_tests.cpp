// The lens presets dialog, the lens calculator and the small parameter
// dialogs as windows: built offscreen with a project and scripted services,
// driven with QTest, looked at through grab(). With CORV_SHOTS_DIR set, each
// form is also written there as a PNG for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"
#include "desk/mainwindow/gui/dialogs/QtPictureSize.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/frmImageSelect.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/dialogs/frmLinkChoice.h"
#include "desk/mainwindow/gui/dialogs/frmParamEdit.h"
#include "desk/mainwindow/gui/dialogs/frmPresetNameEntry.h"
#include "desk/mainwindow/gui/dialogs/frmStackLayers.h"
#include "desk/mainwindow/picturesize.h"
#include "tests/desk_sourceimages/fixture.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

using corv::test::child;
using corv::test::click;
using corv::test::colours;
using corv::test::shot;

// Three presets in the format the dialog reads and writes: a quoted name, the field of view, the
// lens type, further numbers and a quoted description. For "Kit lens" that gives a field of view
// of 64.5, type 0 and, two numbers on, -0.004 as lens_b. Tests compare saved files with this text
// byte for byte, so the number formatting and the CRLF line ends matter as much as the values.
const char* const kPresetsFile =
    "\"Wide zoom 10-22\" 97.5 0 0 -0.0123 0 1.5 -2 0 0 1.6 \"Canon EF-S 10-22 at 10 mm\"\r\n"
    "\"Fish\" 180 3 0 0.01 0 0 0 0 0 1 \"Circular fisheye\"\r\n"
    "\"Kit lens\" 64.5 0 0 -0.004 0 0 0 0 0 1.6 \"18-55 at 18 mm\"\r\n";

// Builds on the source tab fixture, which supplies the project, the scripted editor and message
// services and the temporary directory. Each test gets its own instance, so a presets file changed
// by one test is written afresh for the next.
class DialogTest : public SourceTabTest {
 protected:
  DialogTest() {
    // Qt requires an application object before the first widget is constructed, so this comes
    // ahead of everything a test body builds.
    corv::test::qtApp();
    presetsFile = (temp / "lens_settings.txt").string();
    corv::test::writeFile(presetsFile, kPresetsFile);
  }

  std::string presetsFile;
};

TEST_F(DialogTest, LensPresetsDialog) {
  int applied = 0;
  frmLensData dialog(editor, [&] { ++applied; }, presetsFile);
  auto* list = child<QTreeWidget>(dialog, "lvLensSettings");
  // The first row is current as soon as the dialog opens. The description column stays hidden, and
  // its text appears in the label below instead.
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(presetcol::Name), "Wide zoom 10-22");
  EXPECT_EQ(list->topLevelItem(1)->text(presetcol::Type), "Fisheye (Equidistant, Full-frame)");
  EXPECT_TRUE(list->isColumnHidden(presetcol::Description));
  EXPECT_EQ(child<QLabel>(dialog, "lblDescription")->text(), "Canon EF-S 10-22 at 10 mm");

  const QImage image = shot(dialog, "lens_presets");
  const QRect listArea = list->geometry();
  EXPECT_GT(colours(image, listArea), 4);  // rows drawn, not a blank list

  // A click shows the row's description; Edit with another row's name keeps the row.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
  EXPECT_EQ(child<QLabel>(dialog, "lblDescription")->text(), "Circular fisheye");
  // A copy of the clicked row, which is index 1 here because rows counts from 0. Only the name is
  // changed, to one that differs from "Kit lens" in letter case alone, so the refusal below shows
  // that names are compared without regard to case.
  cLensData renamed = dialog.logic().rows[1].preset;
  renamed.name = "kit LENS";
  // The scripted editor hands this answer back when the Edit button asks for a preset, so it has
  // to be queued before the click.
  editor.presetAnswers.push_back(renamed);
  click(dialog, "cmdLensSettings_3");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(1)->text(presetcol::Name), "Fish");
  EXPECT_EQ(dialogs->calls.back().text, "Error editing new lens preset: Key is not unique in collection");

  // Delete, then Cancel: the file is unchanged.
  click(dialog, "cmdLensSettings_2");
  // Deleting takes the row out of the list at once, but the file is written only on Save. That is
  // why Cancel can still leave all three presets on disk.
  EXPECT_EQ(list->topLevelItemCount(), 2);
  click(dialog, "cmdLensSettings_1");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(corv::test::readFile(presetsFile), kPresetsFile);
}

TEST_F(DialogTest, LensPresetsSaveAndApply) {
  addImage("/pictures/a.jpg");
  // Both dialogs in this test share the counter. The final check for exactly 1 therefore also
  // shows that deleting and saving in the first dialog never reported an applied preset.
  int applied = 0;
  {
    frmLensData dialog(editor, [&] { ++applied; }, presetsFile);
    dialog.show();
    // selectRow counts from 1, so this is "Wide zoom 10-22". The call goes to the logic directly
    // and not through the list widget, hence the explicit render to bring the window into step.
    dialog.logic().selectRow(1);
    dialog.render();
    click(dialog, "cmdLensSettings_2");  // delete the first
    click(dialog, "cmdLensSettings_0");  // save
    EXPECT_FALSE(dialog.isVisible());
  }
  // The two remaining lines come back exactly as they were read, in the same order, numbers such
  // as -0.004 included.
  EXPECT_EQ(corv::test::readFile(presetsFile),
            "\"Fish\" 180 3 0 0.01 0 0 0 0 0 1 \"Circular fisheye\"\r\n"
            "\"Kit lens\" 64.5 0 0 -0.004 0 0 0 0 0 1.6 \"18-55 at 18 mm\"\r\n");

  // A second dialog reads the file the first one saved, so item 1 is now "Kit lens" and no longer
  // "Fish".
  frmLensData dialog(editor, [&] { ++applied; }, presetsFile);
  dialog.show();
  auto* list = child<QTreeWidget>(dialog, "lvLensSettings");
  const QPoint row = list->visualItemRect(list->topLevelItem(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
  // A double click applies the preset and closes the dialog. The values land both in the project's
  // own lens_FOV and in the data of image 1.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
  EXPECT_EQ(applied, 1);
  EXPECT_FLOAT_EQ(project->lens_FOV, 64.5f);
  EXPECT_FLOAT_EQ(project->fileDataForIndex(1)->lens_b, -0.004f);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogTest, LensPresetsPopupMenu) {
  frmLensData dialog(editor, {}, presetsFile);
  dialog.show();
  auto* list = child<QTreeWidget>(dialog, "lvLensSettings");
  const QPoint at = list->visualItemRect(list->topLevelItem(2)).center();
  // Emitting the signal stands in for a right click at that point. The handler selects the row
  // under the pointer before the menu opens, so Delete acts on that row: item 2 in the widget is
  // selectedRow 3 in the logic.
  emit list->customContextMenuRequested(at);
  EXPECT_EQ(dialog.logic().selectedRow, 3);
  QMenu* menu = dialog.popupMenu();
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[1]->text(), "Delete");
  menu->actions()[1]->trigger();
  // The menu does not block, as the lines above run while it is open, so the test puts it away
  // itself.
  menu->hide();
  EXPECT_EQ(list->topLevelItemCount(), 2);
}

TEST_F(DialogTest, LensCalculator) {
  formLensCalculator calc;
  calc.showForImage(nullptr, project.get());
  EXPECT_EQ(calc.entry(2)->text(), "3000");
  // With the 3000 x 2000 image, a focal length of 18 and a frame 36 wide, the horizontal angle is
  // 2 * atan(18 / 18) = 90 degrees. The frame height is 36 * 2000 / 3000 = 24, so the vertical
  // angle is 2 * atan(12 / 18) = 67.38 degrees.
  calc.entry(0)->setText("18");
  click(calc, "cmdCompute_0");
  EXPECT_NEAR(calc.entry(4)->text().toDouble(), 90, 1e-3);
  EXPECT_NEAR(calc.entry(5)->text().toDouble(), 67.38, 0.01);
  EXPECT_TRUE(calc.entry(4)->isReadOnly());

  // Text that is no number gives a message naming the field, its range and what was typed. The
  // results of the previous calculation stay in place.
  calc.entry(3)->setText("tall");
  click(calc, "cmdCompute_0");
  EXPECT_EQ(dialogs->calls.back().text, "The height must be a number from 1 to 2147483647, not \"tall\".");
  EXPECT_NEAR(calc.entry(4)->text().toDouble(), 90, 1e-3);
  calc.entry(3)->setText("2000");
  // The second button computes the other way round: from a field of view of 90 degrees back to the
  // focal length, 18 / tan(45) = 18.
  calc.entry(1)->setText("90");
  click(calc, "cmdCompute_1");
  EXPECT_NEAR(calc.entry(6)->text().toDouble(), 18, 1e-3);

  const QImage image = shot(calc, "lens_calculator");
  EXPECT_GT(colours(image, image.rect()), 4);
}

TEST_F(DialogTest, PresetEditorRefusesQuotes) {
  frmLensData owner(editor, {}, presetsFile);
  cLensData preset = owner.logic().rows[0].preset;
  frmPresetNameEntry entry(&owner);
  // The editor holds a pointer to this local copy and writes to it only when the input is
  // accepted. The copy must outlive the editor's use of it, and the row in the owner dialog is not
  // touched.
  entry.setMyLensData(&preset);
  // The tag carries the outcome to the caller. It is set to "1" beforehand, stays so after Escape
  // and becomes "0" once the preset is accepted.
  entry.setTag("1");
  EXPECT_EQ(child<QLineEdit>(entry, "txtName")->text(), "Wide zoom 10-22");
  EXPECT_EQ(child<QLineEdit>(entry, "txtLensParam_3")->text(), "97.5");
  EXPECT_EQ(child<QComboBox>(entry, "comboLensTypes")->currentData().toInt(), 0);
  shot(entry, "lens_preset_editor");

  child<QLineEdit>(entry, "txtName")->setText("Say \"cheese\"");
  click(entry, "cmdAction_0");
  EXPECT_TRUE(entry.isVisible());
  EXPECT_EQ(dialogs->calls.back().text, "Cannot use the quote character in the name or description fields");
  EXPECT_EQ(preset.name, "Wide zoom 10-22");
  // An empty name is refused too, and the editor keeps what was typed.
  for (const char* name : {"", "  "}) {
    child<QLineEdit>(entry, "txtName")->setText(name);
    child<QLineEdit>(entry, "txtLensParam_3")->setText("88");
    click(entry, "cmdAction_0");
    EXPECT_TRUE(entry.isVisible());
    // rfind with start position 0 can match only at the beginning, so this checks how the message
    // starts and leaves the rest of its wording open.
    EXPECT_EQ(dialogs->calls.back().text.rfind("Preset Name must not be empty", 0), 0u) << dialogs->calls.back().text;
    EXPECT_EQ(child<QLineEdit>(entry, "txtName")->text(), name);
    EXPECT_EQ(child<QLineEdit>(entry, "txtLensParam_3")->text(), "88");
    EXPECT_EQ(preset.name, "Wide zoom 10-22");
    EXPECT_EQ(preset.v, 97.5f);
  }
  QTest::keyClick(&entry, Qt::Key_Escape);
  EXPECT_FALSE(entry.isVisible());
  EXPECT_EQ(entry.tag(), "1");

  entry.show();
  child<QLineEdit>(entry, "txtName")->setText("Wide");
  child<QComboBox>(entry, "comboLensTypes")->setCurrentIndex(2);
  click(entry, "cmdAction_0");
  EXPECT_FALSE(entry.isVisible());
  EXPECT_EQ(entry.tag(), "0");
  EXPECT_EQ(preset.name, "Wide");
  EXPECT_EQ(preset.f, 2);
}

// A preset's field of view is one the stitcher draws its lens type with;
// a refused one changes nothing of the preset.
TEST_F(DialogTest, PresetEditorRefusesAFieldOfViewItsLensTypeCannotHave) {
  frmLensData owner(editor, {}, presetsFile);
  cLensData preset = owner.logic().rows[0].preset;
  ASSERT_EQ(preset.v, 97.5f);
  frmPresetNameEntry entry(&owner);
  entry.setMyLensData(&preset);
  struct Case {
    int lensType;
    const char* fov;
    const char* range;  // nullptr: taken
  };
  // The limit depends on the lens type: 200 degrees is refused for type 0 but taken for type 2.
  // The accepted case has to come last, because it overwrites the preset that the refused cases
  // expect to find still at 97.5 and type 0.
  for (const Case& c : {Case{0, "-5", "Rectilinear (Normal Lenses) lens must be above 0 and below 180 degrees"},
                        Case{0, "200", "Rectilinear (Normal Lenses) lens must be above 0 and below 180 degrees"},
                        Case{2, "400", "Fisheye (Equidistant) lens must be above 0 and at most 360 degrees"},
                        Case{2, "200", nullptr}}) {
    SCOPED_TRACE(c.fov);
    // Repeated on each round, since an accepted round closes the editor and changes its tag.
    entry.setTag("1");
    entry.show();
    auto* types = child<QComboBox>(entry, "comboLensTypes");
    // Looks the entry up by its stored type number, so the test does not depend on the order of
    // the entries in the box.
    types->setCurrentIndex(types->findData(c.lensType));
    child<QLineEdit>(entry, "txtLensParam_3")->setText(c.fov);
    click(entry, "cmdAction_0");
    if (c.range) {
      EXPECT_TRUE(entry.isVisible());
      EXPECT_EQ(dialogs->calls.back().text,
                std::string("The horizontal field of view of a ") + c.range + ", not \"" + c.fov + "\".");
      EXPECT_EQ(preset.v, 97.5f);
      EXPECT_EQ(preset.f, 0);
    } else {
      EXPECT_FALSE(entry.isVisible());
      EXPECT_EQ(preset.v, 200.f);
      EXPECT_EQ(preset.f, 2);
    }
  }
}

TEST_F(DialogTest, ImageSelectLinkChoiceAndParameterEdit) {
  addImage("/pictures/IMG_0001.JPG");
  addImage("/pictures/IMG_0001b.JPG");
  addImage("/pictures/IMG_0002.JPG");

  frmImageSelect select(*project);
  select.setInstructions("Select image to which parameters should be linked:");
  // The suggestion is not the named image itself but the one with a similar name: row 1 is
  // IMG_0001b.JPG, while IMG_0001.JPG sits in row 0.
  select.setLikelySelection("/pictures/IMG_0001.JPG");
  auto* images = child<QListWidget>(select, "listImages");
  EXPECT_EQ(images->currentRow(), 1);
  shot(select, "image_select");
  const QPoint third = images->visualItemRect(images->item(2)).center();
  QTest::mouseClick(images->viewport(), Qt::LeftButton, {}, third);
  QTest::mouseDClick(images->viewport(), Qt::LeftButton, {}, third);
  // List rows count from 0 and project images from 1, so row 2 is image 3.
  EXPECT_EQ(select.projectIndex(), 3);

  frmLinkChoice link(*project);
  link.setTargetImageCount(2);
  link.setSourceImageIndex(1);
  EXPECT_EQ(child<QLabel>(link, "lblInfo")->text(), "Select source image with which to link 2 target images: ");
  auto* combo = child<QComboBox>(link, "comboLinkChoices");
  // Three images and one extra entry at the top. That entry has index 0 and stands for no image,
  // so the combo index equals the image index.
  EXPECT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->currentText(), "1: IMG_0001.JPG");
  shot(link, "link_choice");
  combo->setCurrentIndex(0);
  QTest::keyClick(&link, Qt::Key_Return);
  EXPECT_EQ(link.sourceImageIndex(), 0);

  frmParamEdit edit;
  edit.setMessage("Current Value: 12.5");
  edit.setValue("12.5");
  shot(edit, "param_edit");
  EXPECT_EQ(child<QLabel>(edit, "Label1")->text(), "Current Value: 12.5");
  EXPECT_EQ(child<QLineEdit>(edit, "txtValue")->text(), "12.5");
  // Only the release of the key is sent, to the text field and not to the form, because that is
  // the event this form acts on. Escape yields an empty value, even though the field held "12.5".
  QTest::keyRelease(child<QLineEdit>(edit, "txtValue"), Qt::Key_Escape);
  EXPECT_FALSE(edit.isVisible());
  EXPECT_EQ(edit.value(), "");
  edit.show();
  child<QLineEdit>(edit, "txtValue")->setText("3");
  QTest::keyRelease(child<QLineEdit>(edit, "txtValue"), Qt::Key_Return);
  EXPECT_EQ(edit.value(), "3");
}

TEST_F(DialogTest, StackLayers) {
  frmStackLayers layers;
  layers.setLayerID(4);
  auto* text = child<QLineEdit>(layers, "txtLayerID");
  EXPECT_EQ(text->text(), "4");
  shot(layers, "stack_layers");
  // Every text that is no layer ID is refused with a message, the dialog open.
  struct Case {
    const char* typed;
    const char* message;
  };
  // 99999999999 does not fit a 32-bit integer, yet it is reported as out of range and not as
  // non-numeric. 1e400 is beyond what a double can hold and counts as not numeric, as does 3abc
  // with its trailing letters.
  for (const Case& c : {Case{"32000", "Layer ID must be greater than 0 and less than 32000"},
                        Case{"99999999999", "Layer ID must be greater than 0 and less than 32000"},
                        Case{"1e400", "Layer ID must be numeric"}, Case{"3abc", "Layer ID must be numeric"},
                        Case{"2.5", "Layer ID must be a whole number"}}) {
    text->setText(c.typed);
    // The first two cases share one message, so comparing the text alone could pass on the
    // previous round's. The count proves that this click produced exactly one new message.
    const std::size_t calls = dialogs->calls.size();
    click(layers, "cmdAction_0");
    EXPECT_TRUE(layers.isVisible()) << c.typed;
    ASSERT_EQ(dialogs->calls.size(), calls + 1) << c.typed;
    EXPECT_EQ(dialogs->calls.back().text, c.message);
    EXPECT_EQ(text->text(), c.typed);
  }
  text->setText("7");
  click(layers, "cmdAction_0");
  EXPECT_FALSE(layers.isVisible());
  EXPECT_EQ(layers.layerID(), 7);
  layers.show();
  // Cancelling yields -1, even though 7 was accepted just before.
  QTest::keyClick(&layers, Qt::Key_Escape);
  EXPECT_EQ(layers.layerID(), -1);
}

TEST_F(DialogTest, EditorDialogsOpenTheForms) {
  addImage("/pictures/a.jpg", 3000, 2000);
  addImage("/pictures/b.jpg");
  QWidget main;
  int applied = 0;
  QtEditorDialogs forms(&main, [&] { ++applied; });

  // A modal choice, answered while it runs.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<frmImageSelect*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QListWidget*>("listImages")->setCurrentRow(1);
    dialog->accept();
  });
  EXPECT_EQ(forms.selectImage("Select image to which parameters should be linked:", ""), 2);

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<frmStackLayers*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("txtLayerID")->text(), "3");
    dialog->reject();
  });
  EXPECT_EQ(forms.chooseLayerID(3), -1);

  // The calculator for the project's first image, shown once.
  project->fileDataForIndex(1)->lens_FOV = 90;
  forms.showLensCalculator(nullptr);
  ASSERT_NE(forms.lensCalculator(), nullptr);
  EXPECT_NEAR(forms.lensCalculator()->entry(0)->text().toDouble(), 18, 1e-3);
  forms.showLensCalculator(nullptr);
  // The second call reuses the open window, so the main window still owns a single calculator.
  EXPECT_EQ(main.findChildren<formLensCalculator*>().size(), 1);
  forms.lensCalculator()->close();

  // "Save..." on the lens tab: the user's presets file, and at once the
  // editor for a preset made of the project's values.
  ScopedEnv config("XDG_CONFIG_HOME", temp.path().c_str());
  std::filesystem::create_directories(temp / "Corvanta");
  corv::test::writeFile(temp / "Corvanta" / "lens_settings.txt", kPresetsFile);
  project->lens_FOV = 72;
  // Queued before showLensPresets, because that call opens the preset editor modally and returns
  // only after this has filled in a name and accepted.
  QTimer::singleShot(0, [] {
    auto* editor = qobject_cast<frmPresetNameEntry*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLineEdit*>("txtLensParam_3")->text(), "72");
    editor->findChild<QLineEdit*>("txtName")->setText("Seventy-two");
    editor->pressButton(0);
  });
  forms.showLensPresets(true);
  ASSERT_NE(forms.lensPresets(), nullptr);
  auto* list = forms.lensPresets()->findChild<QTreeWidget*>("lvLensSettings");
  // The three presets from the file and the new one, appended at the end and so far held only in
  // the window.
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(3)->text(presetcol::Name), "Seventy-two");
  forms.showLensPresets(false);  // the open window, with its unsaved row
  EXPECT_EQ(main.findChildren<frmLensData*>().size(), 1);
  EXPECT_EQ(forms.lensPresets()->findChild<QTreeWidget*>("lvLensSettings")->topLevelItemCount(), 4);
  // Button 1 is Cancel: the added preset is dropped and the file keeps its three lines.
  forms.lensPresets()->pressButton(1);
  EXPECT_EQ(corv::test::readFile(temp / "Corvanta" / "lens_settings.txt"), kPresetsFile);
}

TEST_F(DialogTest, PictureLoaderMeasuresWhatTheHeadersDoNot) {
  const std::string png = magick("drawing.png", 70, 50);
  // Has to run before the reader is installed: without one the picture's size cannot be found and
  // the file is refused. The count of 1 further down shows that this attempt left no entry in the
  // project.
  EXPECT_FALSE(tab.addImageFromFilename(png));  // no picture reader yet
  installQtPictureSizeReader();
  EXPECT_TRUE(tab.addImageFromFilename(png));
  // The reader is set for the whole process, not for this project. It is removed before the
  // assertion that could end the test early, so later tests start without one.
  setPictureSizeReader({});
  ASSERT_EQ(project->colImageFiles.count(), 1u);
  EXPECT_EQ(project->fileDataForIndex(1)->width, 70);
  EXPECT_EQ(project->fileDataForIndex(1)->height, 50);
}

}  // namespace
}  // namespace corv::desk::test
