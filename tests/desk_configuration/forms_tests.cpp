// The configuration and photometric forms, offscreen: values through the real
// widgets, keys, the states while an optimization runs, and every form laid
// out without a cut-off control. With CORV_SHOTS_DIR set, each form (and each
// Preferences tab) is also written there as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/workflow/gui/formPostProcess.h"
#include "desk/workflow/gui/formPreProcessConfig.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmBlendingProgramConfig.h"
#include "desk/workflow/gui/frmPhotometricPresetLoad.h"
#include "desk/workflow/gui/frmPhotometricPresetSave.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/gui/frmProcessingOptions.h"
#include "desk/workflow/gui/frmStackingProgramConfig.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"

using namespace corv::desk;
using corv::test::child;
using corv::test::readFile;
namespace fs = std::filesystem;

namespace {

// Gives each test fresh default settings and a new project, both held by app_, with the settings
// file and the temporary folder under the test's own temp directory. Tests change settings through
// s() and images through project(), then open a form on them and compare the same objects
// afterwards.
class FormsTest : public corv::desk::test::DeskTest {
 protected:
  FormsTest() {
    // Comes first because Qt needs an application object before a widget can be built.
    corv::test::qtApp();
    app_.settings = std::make_shared<cSettings>();
    s().setDefaults();
    // Points saveToDisk at the test's own folder, so the settings file can be written and compared
    // byte by byte.
    s().m_inifile = (temp / "corvdesk.ini").string();
    // The folder has to exist: Preferences refuses a temporary folder that does not, as the
    // typed-values test shows.
    fs::create_directories(temp / "tmp");
    s().temporaryDirectory = (temp / "tmp").string();
    installProject(std::make_shared<cPTObject>());
  }

  cSettings& s() { return *app_.settings; }
  cPTObject& project() { return *app_.project; }

  // Adds images numbered from 1, all 480 by 360 with a 50 degree lens, and yaws 30 apart: three
  // images get -30, 0 and 30.
  void addImages(int count) {
    for (int k = 1; k <= count; ++k) {
      auto fd = std::make_shared<cFileData>();
      fd->name = "/photos/DSC_000" + std::to_string(k) + ".jpg";
      fd->width = 480;
      fd->height = 360;
      fd->lens_FOV = 50;
      fd->yaw = static_cast<float>(k * 30 - 60);
      project().addFileData(fd);
    }
  }

  // Every visible label, check box, option and button lies inside the window
  // and is at least as wide and high as its text needs.
  static void expectNothingCutOff(QWidget& window, const std::string& what) {
    // Widgets are nested, so each position is mapped to window coordinates before it is compared
    // with this rectangle.
    const QRect inside(QPoint(0, 0), window.size());
    for (QWidget* w : window.findChildren<QWidget*>()) {
      // Skips what is hidden within the window, including the pages of tabs that are not current.
      // A form with tabs therefore has to be checked once per tab.
      if (!w->isVisibleTo(&window)) continue;
      const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
      if (!text) continue;
      const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
      EXPECT_TRUE(inside.contains(r)) << what << ": " << w->objectName().toStdString() << " "
                                      << (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text().toStdString() : "");
      const QSize need = w->minimumSizeHint();
      // A wrapping label trades width for height, so its minimum size hint is no measure of
      // cut-off text. It has still passed the check that it lies inside the window.
      if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) continue;
      EXPECT_GE(w->width(), need.width()) << what << ": " << w->objectName().toStdString();
      EXPECT_GE(w->height(), need.height()) << what << ": " << w->objectName().toStdString();
    }
  }

  // A picture for people to look at, when a folder is named.
  static void shot(QWidget& window, const std::string& name) { EXPECT_TRUE(corv::test::saveShot(window, name)); }

  // Shows the window, lets it lay out, checks and photographs it.
  static void look(QWidget& window, const std::string& name) {
    window.show();
    // Runs the event loop so that the show and layout events are handled; before that the sizes
    // measured below would not be final.
    QTest::qWait(20);
    expectNothingCutOff(window, name);
    shot(window, name);
  }
};

}  // namespace

// Loads settings into the dialog, walks through all the tabs and presses OK. Any value that loses
// precision or changes its spelling between setting, box and setting again would show up as a
// difference in the saved file.
TEST_F(FormsTest, PreferencesTabsLayOutAndOkWithoutEditsKeepsTheFileByteIdentical) {
  s().radius = 30;  // shown as typed text
  s().autoSizePaddingFactor = 1.35f;
  s().previewPercent = 35;
  s().useInternalPreviewViewer = 0;
  s().useSystemDefaultViewer = 0;
  s().gps_map_url = "https://example.org/?%lat%,%lon%";
  ASSERT_TRUE(s().saveToDisk());
  // Taken after a save from the same settings object, so the comparison at the end covers just
  // what the dialog did.
  const std::string before = readFile(s().m_inifile);

  formPreferences dialog(s());
  auto* tabs = child<QTabWidget>(dialog, "SSTab1");
  ASSERT_EQ(tabs->count(), 8);
  QStringList captions;
  for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
  EXPECT_EQ(captions.join(","), "Files/Dirs,Display,Behavior,Advanced,Plugins,Misc,Autocreate,GPS");
  int refreshes = 0;
  // Counts the calls, so the test can tell that one OK refreshes the screens once.
  dialog.model().refreshScreens = [&] { ++refreshes; };
  dialog.show();
  for (int i = 0; i < tabs->count(); ++i) {
    // The layout check passes over hidden pages, so each tab is made current and given time to lay
    // out first.
    tabs->setCurrentIndex(i);
    QTest::qWait(10);
    expectNothingCutOff(dialog, "Preferences " + tabs->tabText(i).toStdString());
    // The slash in "Files/Dirs" would name a folder, so it becomes an underscore: the first
    // picture is preferences_0_files_dirs.
    shot(dialog, "preferences_" + std::to_string(i) + "_" + tabs->tabText(i).replace('/', '_').toLower().toStdString());
  }
  // Controls follow their masters.
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(child<QLineEdit>(dialog, "txtHelperPrograms_1")->isVisible());
  const auto clickOption = [&](const char* name) {
    auto* option = child<QRadioButton>(dialog, name);
    // Clicks near the left edge, where the round indicator is. A radio button reacts to its
    // indicator and text, and the middle of a wide one may lie beyond both.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
  };
  clickOption("optPreviewViewer_0");
  EXPECT_FALSE(child<QLineEdit>(dialog, "txtHelperPrograms_1")->isVisible());
  // Besides showing the box again, this returns the choice to the state the dialog opened in,
  // which the byte comparison at the end depends on.
  clickOption("optPreviewViewer_1");
  EXPECT_TRUE(child<QLineEdit>(dialog, "txtHelperPrograms_1")->isVisible());

  QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(refreshes, 1);
  // OK changes the settings object; saving it again brings the file up to date with whatever OK
  // stored.
  ASSERT_TRUE(s().saveToDisk());
  EXPECT_EQ(readFile(s().m_inifile), before);
}

// The first dialog meets three bad values, one per OK, and stays open until the last is corrected.
// The later blocks open new dialogs on the same settings, so they start from what the first one
// stored.
TEST_F(FormsTest, PreferencesTypedValuesBadTemporaryFolderAndEscape) {
  {
    formPreferences dialog(s());
    dialog.show();
    auto* scroll = child<QLineEdit>(dialog, "txtScrollAmount");
    // keyClicks inserts into the text already there, so the box is emptied before typing.
    scroll->clear();
    QTest::keyClicks(scroll, "250");
    auto* scale = child<QComboBox>(dialog, "comboPreviewScale");
    scale->setCurrentText("12%");  // typed outside the list
    auto* temporary = child<QLineEdit>(dialog, "txtHelperPrograms_3");
    // This folder is never created. The scroll speed and the preview scale are bad at this moment
    // too, yet one message appears: OK stops at the first refusal.
    temporary->setText(QString::fromStdString((temp / "nowhere").string()));
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_EQ(dialogs->count("messageBox"), 1u);
    EXPECT_EQ(s().scrollAmount, 3);
    temporary->setText(QString::fromStdString((temp / "tmp").string()));
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    // 250 is out of range: refused naming the box, its tab shown, nothing stored.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialogs->texts("messageBox").back(),
              "The viewer scroll speed must be a whole number from 1 to 200, not \"250\".");
    // The refusal also moves the dialog to the tab that holds the box, so the user sees what has
    // to be corrected.
    EXPECT_EQ(child<QTabWidget>(dialog, "SSTab1")->currentIndex(), static_cast<int>(PreferencesTab::Behavior));
    EXPECT_EQ(scroll->text(), "250");
    EXPECT_EQ(s().scrollAmount, 3);
    scroll->setText("150");
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    // A preview scale typed outside the list is refused the same way.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialogs->texts("messageBox").back(),
              "The preview panorama size must be one of the list's values (5%, 10%, 15%, 20%, 25%, 30%, 35%, 40%, "
              "45%, 50%), not \"12%\".");
    EXPECT_EQ(scale->currentText(), "12%");
    // 150 is a valid speed but is still not stored, because another box was refused. Checking has
    // to finish for the whole dialog before anything is written to the settings.
    EXPECT_EQ(s().scrollAmount, 3);
    EXPECT_EQ(s().previewPercent, 20);
    // The bare number is matched to the "25%" item, so leaving out the sign is no error, unlike
    // 12, which is not in the list.
    scale->setCurrentText("25");  // an item without its "%"
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(s().scrollAmount, 150);
    EXPECT_EQ(s().previewPercent, 25);
  }
  {
    formPreferences dialog(s());
    dialog.show();
    child<QLineEdit>(dialog, "txtScrollAmount")->setText("150");
    // The setting is 1 at this point, so if Escape stored the edits it would turn to 0.
    child<QCheckBox>(dialog, "chkShowWizard")->setChecked(false);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(s().scrollAmount, 150);
    EXPECT_EQ(s().showWizard, 1);
  }
  {
    // The Misc multiplier shows on the Autocreate tab after a change of tab.
    formPreferences dialog(s());
    dialog.show();
    dialog.showTab(PreferencesTab::Misc);
    child<QCheckBox>(dialog, "chkOverrideFocalLengthMultiuplier")->setChecked(true);
    child<QLineEdit>(dialog, "txtFocalLengthMultiplier")->setText("1.6");
    // The typed multiplier is carried over when the tab changes, before any OK. The box here is
    // disabled because the override on the Misc tab now decides the value, and a label points
    // there.
    dialog.showTab(PreferencesTab::Autocreate);
    auto* multiplier = child<QLineEdit>(dialog, "txtAutoCreateFOV_1");
    EXPECT_EQ(multiplier->text(), "1.6");
    EXPECT_FALSE(multiplier->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog, "lblSeeMiscTab")->isVisible());
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(s().autoCreateDefaultMultiplier, 1.6f);
  }
  {
    // Buttons of dialogs that other parts of the program lend stay disabled without them.
    formPreferences dialog(s());
    dialog.show();
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdConfigure_0_1")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdConfigure_1_1")->isEnabled());
    // This button needs no lent dialog, which shows that the disabling is decided button by
    // button.
    EXPECT_TRUE(child<QPushButton>(dialog, "cmdConfigure_1_0")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdAutoOptimizerSettings")->isEnabled());
  }
}

// A box of Preferences that the program cannot work with is refused at OK
// naming it, on its own tab; nothing of that OK is stored, and the dialog
// shows what the settings hold when it opens again.
TEST_F(FormsTest, PreferencesRefuseWhatTheProgramCannotWorkWith) {
  // One refusal: the box to fill, the tab the dialog must turn to, the text typed and the whole
  // message expected.
  struct Case {
    const char* box;
    PreferencesTab tab;
    const char* typed;
    const char* message;
  };
  // The rows cover a blank that counts as empty, numbers beyond either end of a range, and "nan",
  // which parses as a floating-point number but fails comparisons with any limit. Numbers are
  // quoted back in the message as typed.
  const Case cases[] = {
      {"txtHelperPrograms_4", PreferencesTab::FilesDirs, "",
       "The Temporary Script Name must not be empty: Corvanta cannot work without it."},
      {"txtGPSFileExtension", PreferencesTab::GPS, " ",
       "The GPX file extension must not be empty: Corvanta cannot work without it."},
      {"txtScrollAmount", PreferencesTab::Behavior, "500",
       "The viewer scroll speed must be a whole number from 1 to 200, not \"500\"."},
      {"txtScrollAmount", PreferencesTab::Behavior, "-3",
       "The viewer scroll speed must be a whole number from 1 to 200, not \"-3\"."},
      {"txtControlPointFrequency", PreferencesTab::Behavior, "0",
       "The spacing of control points created from lines (pixels) must be a whole number from 5 to 1000, not "
       "\"0\"."},
      {"txtMagnifierRatio", PreferencesTab::Misc, "0",
       "The image viewer magnification size ratio increment must be a number from 0.01 to 0.99, not \"0\"."},
      {"txtPaddingFactor", PreferencesTab::Display, "nan",
       "The Auto Size parameters FOV adjustment factor (percent) must be a whole number from 50 to 200, not \"nan\"."},
      {"txtAutoCreateFailThreshold", PreferencesTab::Autocreate, "nan",
       "The ACPD threshold must be a number of at least 0, not \"nan\"."},
  };
  // The state that the settings file must still have after each refused OK.
  ASSERT_TRUE(s().saveToDisk());
  const std::string file = readFile(s().m_inifile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.box) + " " + c.typed);
    // Forgets the messages of the previous row, so the comparison below sees this row's message
    // alone.
    dialogs->calls.clear();
    formPreferences dialog(s());
    dialog.show();
    auto* box = child<QLineEdit>(dialog, c.box);
    // Kept to make the box valid again later and to check that a new dialog shows the same text.
    const QString shown = box->text();
    box->setText(c.typed);
    // These two edits are valid in themselves. They are made along with the bad one so that a
    // partly stored OK would show in the settings and in the saved file.
    child<QCheckBox>(dialog, "chkAutoCreateFailThreshold")->setChecked(true);
    child<QCheckBox>(dialog, "chkShowWizard")->setChecked(false);
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{c.message});
    EXPECT_EQ(child<QTabWidget>(dialog, "SSTab1")->currentIndex(), static_cast<int>(c.tab));
    EXPECT_EQ(box->text(), c.typed);
    EXPECT_EQ(s().showWizard, 1) << "nothing of the refused OK is stored";
    // Writes the settings out after the refusal, so that a change in a setting not checked by name
    // here would also be found.
    ASSERT_TRUE(s().saveToDisk());
    EXPECT_EQ(readFile(s().m_inifile), file);
    // Typed back, OK stores the rest of the dialog.
    box->setText(shown);
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(s().showWizard, 0);
    formPreferences again(s());
    EXPECT_EQ(child<QLineEdit>(again, c.box)->text(), shown);
    // The accepted OK stored both check boxes. They are set back and saved so that the next row
    // starts from the same contents as the file read before the loop.
    s().showWizard = 1;
    s().autoCreateFailThresholdSetting = 0;
    ASSERT_TRUE(s().saveToDisk());
  }
}

// Switches between two output formats, one that blends and crops and one that does neither, and
// checks that the status lines and the enabled controls follow at once. Project and settings are
// checked after OK.
TEST_F(FormsTest, ProcessingOptionsFollowTheChosenFormat) {
  addImages(3);
  s().enblendLocation = "/bin/true";
  frmProcessingOptions dialog(project(), s());
  look(dialog, "processing_options");
  auto* format = child<QComboBox>(dialog, "comboStitcherOutputFormat");
  // Items are found by the format number kept as their data, so the test does not depend on their
  // order or captions.
  format->setCurrentIndex(format->findData(14));
  EXPECT_EQ(child<QLabel>(dialog, "lblBlendingStatus")->text(), "Blending performed by Enblend");
  EXPECT_EQ(child<QLabel>(dialog, "lblCroppingStatus")->text(), "Blended image will be cropped");
  EXPECT_TRUE(child<QCheckBox>(dialog, "chkRemoveIntermediateImages")->isEnabled());
  QTest::mouseClick(child<QCheckBox>(dialog, "chkCropBlendedImage"), Qt::LeftButton);
  EXPECT_EQ(child<QLabel>(dialog, "lblCroppingStatus")->text(), "Blended image will not be cropped");
  shot(dialog, "processing_options_blended");
  format->setCurrentIndex(format->findData(10));
  EXPECT_EQ(child<QLabel>(dialog, "lblStackingStatus")->text(), "No stacking performed");
  EXPECT_EQ(child<QLabel>(dialog, "lblBlendingStatus")->text(), "No blending performed");
  EXPECT_EQ(child<QLabel>(dialog, "lblCroppingStatus")->text(), "No cropping performed");
  // With no blending there is nothing to crop or stack and no intermediate images to remove, so
  // these choices are disabled.
  EXPECT_FALSE(child<QCheckBox>(dialog, "chkCropBlendedImage")->isEnabled());
  EXPECT_FALSE(child<QRadioButton>(dialog, "optStackBehavior_1")->isEnabled());
  EXPECT_FALSE(child<QCheckBox>(dialog, "chkRemoveIntermediateImages")->isEnabled());
  // Back to the blending format before OK. The crop box was unticked earlier, and that choice has
  // to survive the change to the other format and back.
  format->setCurrentIndex(format->findData(14));
  QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_0"), Qt::LeftButton);
  EXPECT_TRUE(project().runBlenderOnOutput);
  EXPECT_EQ(project().output_file_format, 14);
  EXPECT_EQ(s().croppedFinalOutput, 0);
}

// "Configure..." of the stitching stage opens Preferences on "Files/Dirs";
// after OK the stitching line names the stitcher chosen there.
TEST_F(FormsTest, ProcessingOptionsConfigureOpensPreferencesOnItsTab) {
  addImages(2);
  frmProcessingOptions dialog(project(), s());
  // The form passes its own callback on to the Preferences dialog it opens; the count shows that
  // OK there reaches it once.
  int refreshes = 0;
  dialog.refreshScreens = [&] { ++refreshes; };
  int lent = 0;
  dialog.preparePreferences = [&](formPreferences&) { ++lent; };
  dialog.show();
  // Starts as a tab that neither button opens, so the check would fail if the queued function
  // never ran.
  PreferencesTab shown = PreferencesTab::GPS;
  // Queued before the click because the click opens a modal dialog and does not return until that
  // closes. The timer fires inside the dialog's own event loop, finds it as the active modal
  // widget and ends it.
  QTimer::singleShot(0, [&] {
    auto* preferences = qobject_cast<formPreferences*>(QApplication::activeModalWidget());
    ASSERT_NE(preferences, nullptr);
    shown = preferences->currentTab();
    preferences->findChild<QLineEdit*>("txtHelperPrograms_0")->setText("/usr/bin/PTmender");
    QTest::mouseClick(preferences->findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
  });
  QTest::mouseClick(child<QPushButton>(dialog, "cmdConfigure_1"), Qt::LeftButton);
  EXPECT_EQ(shown, PreferencesTab::FilesDirs);
  // The hook gets the dialog before it is shown, once per opening, so the caller can lend it what
  // it needs.
  EXPECT_EQ(lent, 1);
  EXPECT_EQ(refreshes, 1);
  // The line shows the program's name without its folder, and the count comes from the two images
  // added above.
  EXPECT_EQ(child<QLabel>(dialog, "lblStitchingStatus")->text(), "[2 images] Stitching/remapping performed by PTmender");

  QTimer::singleShot(0, [&] {
    auto* preferences = qobject_cast<formPreferences*>(QApplication::activeModalWidget());
    ASSERT_NE(preferences, nullptr);
    shown = preferences->currentTab();
    // Closing without OK is enough here, since this time just the opening tab is of interest.
    preferences->reject();
  });
  QTest::mouseClick(child<QPushButton>(dialog, "cmdConfigure_0"), Qt::LeftButton);
  EXPECT_EQ(shown, PreferencesTab::Plugins);
}

// Lays out the dialogs for the pre-processing, post-processing, stacking and blending programs,
// then tries the presets and the reset of stacking and the number check of blending.
TEST_F(FormsTest, StageProgramDialogsLayOut) {
  formPreProcessConfig pre(s());
  look(pre, "preprocess_config");
  project().postProcessCmdLine = "exiftool -overwrite_original %F";
  formPostProcess post(project());
  look(post, "postprocess_settings");
  frmStackingProgramConfig stacking(s());
  look(stacking, "stacking_program_config");
  auto* presets = child<QComboBox>(stacking, "cmbMeldara");
  presets->setCurrentIndex(2);
  // Qt emits activated when a user picks an item, not when code sets the index, so the signal is
  // sent by hand.
  emit presets->activated(2);
  EXPECT_EQ(child<QLineEdit>(stacking, "txtArgs_2")->text().toStdString(),
            "-p 1 --wMode 0 --wExposure 1 --wContrast 0 --wSaturation 0");
  // The list goes back to its first entry after filling in the arguments: it is a way to insert a
  // preset, not a record of which one is in use.
  EXPECT_EQ(presets->currentIndex(), 0);
  // Reset goes through the model with what the boxes hold: the arguments
  // return to the default, the location typed a moment ago stays.
  child<QLineEdit>(stacking, "txtLocation_0")->setText("/opt/enfuse");
  child<QLineEdit>(stacking, "txtArgs_0")->setText("-x");
  QTest::mouseClick(child<QPushButton>(stacking, "cmdReset_0"), Qt::LeftButton);
  EXPECT_EQ(child<QLineEdit>(stacking, "txtArgs_0")->text().toStdString(), cSettings::getEnfuseDefaultArgs());
  EXPECT_EQ(child<QLineEdit>(stacking, "txtLocation_0")->text(), "/opt/enfuse");

  // The blending form looks for this file in the folder it is given and shows the sub-region
  // controls when it is there.
  corv::test::writeFile(temp / "corvloop", "");
  frmBlendingProgramConfig blending(s(), temp.path().string());
  look(blending, "blending_program_config");
  EXPECT_TRUE(child<QLineEdit>(blending, "txtArgs_3")->isVisible());
  // A sub-region count that is no whole number of at least 2 is refused
  // naming it; the dialog stays open with what was typed.
  for (const char* typed : {"abc", "1", "2.5"}) {
    dialogs->calls.clear();
    child<QLineEdit>(blending, "txtArgs_3")->setText(typed);
    QTest::mouseClick(child<QPushButton>(blending, "cmdAction_0"), Qt::LeftButton);
    EXPECT_EQ(dialogs->texts("messageBox"),
              std::vector<std::string>{"The number of images above which sub-region blending is performed must be a "
                                       "whole number from 2 to 2147483647, not \"" + std::string(typed) + "\"."});
    EXPECT_TRUE(blending.isVisible());
    EXPECT_EQ(child<QLineEdit>(blending, "txtArgs_3")->text(), typed);
    EXPECT_EQ(s().smartblend_iterator_image_count, 24);
  }
  // Spaces around the number are ignored, and 2 is the lowest value accepted.
  child<QLineEdit>(blending, "txtArgs_3")->setText(" 2 ");
  QTest::mouseClick(child<QPushButton>(blending, "cmdAction_0"), Qt::LeftButton);
  EXPECT_FALSE(blending.isVisible());
  EXPECT_EQ(s().smartblend_iterator_image_count, 2);
  // The same settings with a folder that has no such file: the sub-region box and its label are
  // hidden.
  frmBlendingProgramConfig without(s(), (temp / "elsewhere").string());
  without.show();
  EXPECT_FALSE(child<QLineEdit>(without, "txtArgs_3")->isVisible());
  EXPECT_FALSE(child<QLabel>(without, "lblSubRegion")->isVisible());
}

// Checks what the keys R, Escape and P do and what each way of closing leaves behind, in the
// project and in the exit code.
TEST_F(FormsTest, PhotometricDialogKeysAndClosing) {
  addImages(3);
  // The collection counts from 1, so this is DSC_0001.jpg, the image the form shows first.
  project().colImageFiles.item(1)->photometric.x = 0.5;
  auto point = std::make_shared<cPhotometricDataPoint>();
  // Gives the project a point to lose, so that the count of 0 after closing means something.
  project().addPhotometricDataPoint(point);
  frmPhotometricSimple dialog;
  look(dialog, "photometric_adjustment");
  EXPECT_EQ(child<QComboBox>(dialog, "cmbCurrentImage")->currentText(), "1: DSC_0001.jpg");
  EXPECT_EQ(child<QLineEdit>(dialog, "txtPhotometric_0")->text(), "0.50");
  // Optimize depends on the caller having set a run function, and none is set here. The button
  // checked after it is Undo, disabled while there is nothing to undo.
  EXPECT_FALSE(child<QPushButton>(dialog, "cmdAction_3")->isEnabled()) << "no optimizer run lent";
  EXPECT_FALSE(child<QPushButton>(dialog, "cmdAction_2")->isEnabled());

  // "r" typed into a text box is text; on another control it resets all images.
  auto* exposure = child<QLineEdit>(dialog, "txtPhotometric_0");
  exposure->setFocus();
  QTest::keyClick(exposure, Qt::Key_R);
  // The letter lands behind the two decimals shown, and the image keeps 0.5 because typing alone
  // changes nothing in the project.
  EXPECT_EQ(exposure->text(), "0.50r");
  EXPECT_EQ(project().colImageFiles.item(1)->photometric.x, 0.5);
  auto* list = child<QListWidget>(dialog, "lvPhotometricOptimize");
  list->setFocus();
  QTest::keyClick(list, Qt::Key_R);
  EXPECT_EQ(project().colImageFiles.item(1)->photometric.x, 0);
  EXPECT_EQ(exposure->text(), "0.00");

  // Escape is Close: the photometric points go, the exit code is 0.
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.exitCode(), 0);
  EXPECT_EQ(project().colPhotometricPoints.count(), 0u);

  frmPhotometricSimple preview;
  preview.show();
  // P closes the form too, but with exit code 1, which lets the caller tell a wish for the preview
  // viewer from a plain Close.
  QTest::keyClick(child<QListWidget>(preview, "lvPhotometricOptimize"), Qt::Key_P);
  EXPECT_FALSE(preview.isVisible());
  EXPECT_EQ(preview.exitCode(), 1);
}

// "Update this image" takes every box or none: a box that holds no number a
// single holds is refused naming it, and the image keeps its values.
TEST_F(FormsTest, PhotometricBoxesThatHoldNoNumberAreRefused) {
  // Two images and one known exposure: after each refusal the value must still be 0.5.
  addImages(2);
  project().colImageFiles.item(1)->photometric.x = 0.5;
  frmPhotometricSimple dialog;
  dialog.show();
  struct Case {
    int box;
    const char* typed;
    const char* message;  // nullptr: taken
    double exposure;      // the image's exposure afterwards
  };
  // The largest single-precision number as the message prints it. The texts in the table end in a
  // minus sign, so adding this once gives the lower limit and once more the upper.
  const char* limit = "3.402823E+38";
  // "1e400" is too large even for a double, while "1e39" fits a double but not a single, so the
  // range must be checked against the smaller type. The last row shows a decimal comma being
  // taken. It has to come last, since it changes the exposure that the other rows expect to find.
  const Case cases[] = {
      {0, "nan", "The exposure must be a number from -", 0.5},
      {0, "abc", "The exposure must be a number from -", 0.5},
      {0, "1e400", "The exposure must be a number from -", 0.5},
      {1, "inf", "The white balance (red) must be a number from -", 0.5},
      {7, "1e39", "The vignetting centre offset (Q) must be a number from -", 0.5},
      {0, "-1,25", nullptr, -1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dialogs->calls.clear();
    auto* box = child<QLineEdit>(dialog, QString("txtPhotometric_%1").arg(c.box).toStdString().c_str());
    box->setText(c.typed);
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_4"), Qt::LeftButton);
    // The exposure is compared in the rows that test another box too: one bad box keeps the good
    // ones from being stored.
    EXPECT_DOUBLE_EQ(project().colImageFiles.item(1)->photometric.x, c.exposure);
    if (c.message) {
      ASSERT_EQ(dialogs->count("messageBox"), 1u);
      EXPECT_EQ(dialogs->texts("messageBox").back(),
                std::string(c.message) + limit + " to " + limit + ", not \"" + c.typed + "\".");
      EXPECT_EQ(box->text(), c.typed) << "the box keeps what was typed";
      EXPECT_EQ(project().colImageFiles.item(1)->photometric.y, 0);
      // Puts a valid number back. Otherwise the next row would click with two bad boxes, and the
      // message might name the wrong one.
      box->setText(c.box == 0 ? "0.50" : "0.00");
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), 0u);
      // After storing, the box is written anew from the number, so the comma turns into a point.
      EXPECT_EQ(box->text(), "-1.25");
    }
  }
}

// While an optimization runs, Close, Escape, the close box and "Show preview
// viewer" do nothing; only Cancel works.
TEST_F(FormsTest, PhotometricDialogCannotBeClosedWhileOptimizing) {
  // The form calls the run function from within the click on Optimize, so the checks made inside
  // that function see the form in its running state. The checks after the click see it restored.
  // The second half repeats this with an optimizer that cannot be cancelled.
  addImages(3);
  // The form decides from this location whether the optimizer is the program's own, and tells the
  // run function so in ownOptimizer.
  s().PTOptimizerLocation = "/opt/corvweave";
  project().colImageFiles.item(1)->photometric.x = 0.25;
  frmPhotometricSimple dialog;
  int cancels = 0;
  dialog.model().cancelOptimizer = [&](const std::string&) { ++cancels; };
  bool ran = false;
  dialog.model().runOptimizer = [&](const PhotometricAdjustModel::OptimizationRun& run) {
    ran = true;
    EXPECT_TRUE(run.ownOptimizer);
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdAction_3")->isVisible());
    auto* cancel = child<QPushButton>(dialog, "cmdAction_5");
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdAction_0")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, "cmdAction_10")->isEnabled());
    // Tries in turn Escape, the close box, P, the preview button and R. None may close the form or
    // reset an image, because the run is still using both.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    QTest::keyClick(child<QListWidget>(dialog, "lvPhotometricOptimize"), Qt::Key_P);
    QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_10"), Qt::LeftButton);
    QTest::keyClick(child<QListWidget>(dialog, "lvPhotometricOptimize"), Qt::Key_R);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(project().colImageFiles.item(1)->photometric.x, 0.25) << "no reset during the run";
    // The one button that must still work: it calls cancelOptimizer, counted once after the run.
    QTest::mouseClick(cancel, Qt::LeftButton);
  };
  // The run function was set after the form was built. Loading again makes the form notice it and
  // enable Optimize.
  dialog.loadFromModel();
  dialog.show();
  ASSERT_TRUE(child<QPushButton>(dialog, "cmdAction_3")->isEnabled());
  QTest::mouseClick(child<QPushButton>(dialog, "cmdAction_3"), Qt::LeftButton);
  // Without this, a click that never started a run would skip all the checks inside the function
  // unnoticed.
  EXPECT_TRUE(ran);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(child<QPushButton>(dialog, "cmdAction_3")->isVisible());
  EXPECT_TRUE(child<QPushButton>(dialog, "cmdAction_0")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(dialog, "cmdAction_2")->isEnabled()) << "undo after the run";
  // Escape was ignored during the run and closes the form again now, so the block ends with the
  // run.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());

  // Another optimizer has no stop file: Optimize stays, disabled, and no Cancel shows.
  s().PTOptimizerLocation = "/usr/bin/PToptimizer";
  frmPhotometricSimple other;
  other.model().runOptimizer = [&](const PhotometricAdjustModel::OptimizationRun& run) {
    EXPECT_FALSE(run.ownOptimizer);
    EXPECT_TRUE(child<QPushButton>(other, "cmdAction_3")->isVisible());
    EXPECT_FALSE(child<QPushButton>(other, "cmdAction_3")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(other, "cmdAction_5")->isVisible());
    EXPECT_FALSE(child<QPushButton>(other, "cmdAction_0")->isEnabled());
  };
  other.loadFromModel();
  other.show();
  QTest::mouseClick(child<QPushButton>(other, "cmdAction_3"), Qt::LeftButton);
  // The Close button comes back after this run as well, although no Cancel was offered.
  EXPECT_TRUE(child<QPushButton>(other, "cmdAction_0")->isEnabled());
}

// Goes through the dialog that names a preset and then the one that loads it. The same load dialog
// and model are used for Escape, Cancel and a double click, so each step also shows that the
// result of the one before is replaced.
TEST_F(FormsTest, PresetDialogs) {
  frmPhotometricPresetSave save;
  save.setPresetName("EOS (f8.0, 24.0mm)");
  look(save, "photometric_preset_save");
  EXPECT_EQ(child<QLineEdit>(save, "txtPresetName")->text(), "EOS (f8.0, 24.0mm)");
  QTest::keyClick(&save, Qt::Key_Escape);
  EXPECT_EQ(save.presetName(), "");
  save.setPresetName("x");
  save.show();
  // The text in the box at OK wins over the name set before the dialog was shown.
  child<QLineEdit>(save, "txtPresetName")->setText("Sky at dusk");
  QTest::mouseClick(child<QPushButton>(save, "cmdAction_0"), Qt::LeftButton);
  EXPECT_EQ(save.presetName(), "Sky at dusk");

  const std::string file = (temp / "photometric_settings.txt").string();
  {
    cPhotometricPresets presets(file);
    // Two presets share camera and focal length and differ in aperture, so the aperture has to
    // decide between them; the third is for another camera.
    presets.addPreset("EOS 5D (f8.0, 24.0mm)", "X0.5 T-0.3 U0.1", "EOS 5D", "8", "24");
    presets.addPreset("EOS 5D (f11.0, 24.0mm)", "X0.2 T-0.2", "EOS 5D", "11", "24");
    presets.addPreset("Nikon D800 (f5.6, 50.0mm)", "I0.5", "Nikon D800", "5.6", "50");
    ASSERT_TRUE(presets.savePresets());
  }
  PresetLoadModel model(file);
  // 8.2 is 0.2 away from f8.0 and 2.8 away from f11.0, so the first row is highlighted. The label
  // still shows the image's own F8.2, not the preset's value.
  model.highlightClosestMatch("EOS 5D", 8.2, 24);
  frmPhotometricPresetLoad load(model);
  look(load, "photometric_preset_load");
  auto* list = child<QTreeWidget>(load, "lvPhotometricPresets");
  EXPECT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  EXPECT_EQ(child<QLabel>(load, "lblCurrImageExif")->text(), "EOS 5D | F8.2 | 24.0mm");
  // Escape acts as Load: the highlighted row for all images.
  load.show();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(load.isVisible());
  EXPECT_EQ(model.updateSettings, 2);
  ASSERT_TRUE(model.preset);
  EXPECT_EQ(model.preset->name, "EOS 5D (f8.0, 24.0mm)");
  // Cancel: nothing is loaded.
  load.show();
  QTest::mouseClick(child<QPushButton>(load, "cmdAction_1"), Qt::LeftButton);
  EXPECT_FALSE(load.isVisible());
  // Cancel has to clear what the earlier load left in the model, or the caller would apply that
  // preset after all.
  EXPECT_EQ(model.updateSettings, 0);
  EXPECT_FALSE(model.preset);
  // A double click loads the row.
  load.show();
  // Chooses a different target than before, seen below as 1 in updateSettings where the earlier
  // load gave 2.
  child<QRadioButton>(load, "optImageUpdate_1")->setChecked(true);
  // The rectangle is in the coordinates of the list's viewport, so the clicks go to the viewport
  // and not to the list itself.
  const QRect row = list->visualItemRect(list->topLevelItem(1));
  // A single click comes first, as it does for a user, and moves the selection from the
  // highlighted row to the second one.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_FALSE(load.isVisible());
  ASSERT_TRUE(model.preset);
  EXPECT_EQ(model.preset->name, "EOS 5D (f11.0, 24.0mm)");
  EXPECT_EQ(model.updateSettings, 1);
}
