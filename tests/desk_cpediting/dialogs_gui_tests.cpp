/*
 * Drives six dialogs of the control point editor through their real widgets and compares the
 * outcome with the project, the settings or the logic object behind them. PageTest supplies the
 * project, the scripted message boxes and the key state. Pictures and points go into the project
 * before a page or dialog is built from it, and events are processed after show() before a
 * screenshot is taken. Modal steps such as the pop-up menu are replaced by callbacks that return
 * at once, so the tests never wait for a user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "desk/cpeditor/gui/frmControlPointInfo.h"
#include "desk/cpeditor/gui/frmControlPointSettings.h"
#include "desk/cpeditor/gui/frmInterpolateParams.h"
#include "desk/cpeditor/gui/frmNumericalTransform.h"
#include "desk/cpeditor/gui/frmQRVinterpolateOptions.h"
#include "desk/cpeditor/gui/frmSelectBoxes.h"
#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

// Texts of one column in displayed order, top to bottom, so a single comparison covers both the
// values and the sorting.
QStringList columnTexts(QTreeWidget* list, int column) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
  return out;
}

TEST_F(PageTest, TheControlPointListWindowSortsShowsThinsAndStaysOnTop) {
  for (int i = 1; i <= 3; ++i) addPicture("img" + std::to_string(i) + ".png", 640, 480);
  const std::string a = project->filenameForIndex(1), b = project->filenameForIndex(2),
                    c = project->filenameForIndex(3);
  // The first three belong to images 1 and 2, the last three to images 2 and 3, so each pair has
  // points to spare for the thinning below. A distance of -1 is listed as "--".
  const float distances[] = {2.5f, -1, 12.25f, 0.75f, 3, -1};
  for (int i = 0; i < 6; ++i) addCP(i < 3 ? a : b, i < 3 ? b : c, 20 + 30 * i, 40, 25 + 30 * i, 44)->optimizerDistance =
                                  distances[i];
  settings().thinCount = 30;
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  frmControlPointInfo* info = page->showControlPointInfo();
  ASSERT_TRUE(info);
  QCoreApplication::processEvents();
  EXPECT_TRUE(info->isVisible());
  EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(info->windowTitle(), "Control Point Information");
  EXPECT_EQ(info->thinCount()->currentText(), "30");
  QTreeWidget* list = info->list();
  ASSERT_EQ(list->topLevelItemCount(), 6);
  EXPECT_EQ(list->columnCount(), 12);
  // Opened sorted by the stack column, descending; the distance header sorts
  // by value, the other way round on every click.
  list->header()->sectionClicked(8);
  // The two points at -1 come last in ascending and first in descending order: they rank above
  // every number, although -1 is below them all.
  EXPECT_EQ(columnTexts(list, 8), (QStringList{"   0.750", "   2.500", "   3.000", "  12.250", "--", "--"}));
  list->header()->sectionClicked(8);
  EXPECT_EQ(columnTexts(list, 8), (QStringList{"--", "--", "  12.250", "   3.000", "   2.500", "   0.750"}));
  // Both figures include the two points at -1. The average is (2.5 - 1 + 12.25 + 0.75 + 3 - 1) / 6
  // = 2.75. The median is the lower of the two middle values of -1, -1, 0.75, 2.5, 3, 12.25, not
  // their mean.
  EXPECT_EQ(info->statistics()->text(), "Statistics:    3 images.   6 control points.   Average CP distance: 2.75   "
                                        "Median CP distance: 0.75");
  saveShot(*info, "cp-list-window.png");

  // A double-click shows the point's pair in the editor.
  emit list->itemDoubleClicked(list->topLevelItem(3), 0);  // 3.000: the point between images 2 and 3
  EXPECT_EQ(page->editor().leftImageIndex, 2);
  EXPECT_EQ(page->editor().rightImageIndex, 3);

  // The settings command through the pop-up menu.
  list->topLevelItem(0)->setSelected(true);
  list->topLevelItem(1)->setSelected(true);
  // Stays -1 if the callback is never called, so the check for 0 below also proves that the menu
  // command reached it.
  int presetOptimize = -1;
  // Takes the place of the modal dialog. The list window has to give up its stay-on-top flag while
  // the dialog is open, or it could cover it, and must have the flag back afterwards.
  info->runSettingsDialog = [&presetOptimize, info](frmControlPointSettingsLogic& s) {
    presetOptimize = s.optimizeIndex;
    EXPECT_FALSE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Choosing option 1 and calling updateFromGUI() replaces the user's click; both selected
    // points then show "No" in column 9.
    s.optOptimize = 1;
    s.updateFromGUI();
  };
  // The returned action is carried out as if the user had picked it. Actions are found by object
  // name, so renaming one makes findChild() return null here.
  info->runMenu = [](QMenu& menu, const QPoint&) { return menu.findChild<QAction*>("mnuControl_2"); };
  info->popupMenu(QPoint(10, 10));
  EXPECT_EQ(presetOptimize, 0);
  EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(columnTexts(list, 9).count("No"), 2);
  // Delete through the menu.
  list->topLevelItem(0)->setSelected(true);
  info->runMenu = [](QMenu& menu, const QPoint&) { return menu.findChild<QAction*>("mnuControl_0"); };
  info->popupMenu(QPoint(10, 10));
  // Exactly one point goes, so the two-row selection made for the settings command must not carry
  // over into this one.
  EXPECT_EQ(project->colControlPoints.count(), 5u);
  EXPECT_EQ(list->topLevelItemCount(), 5);

  // Thin by distance with a typed count; Esc closes without storing it.
  info->thinCount()->setEditText("1");
  // Thins with the count typed in the box, not with the stored 30.
  info->button(1)->click();
  EXPECT_EQ(project->colControlPoints.count(), 2u);  // one point per pair
  QTest::keyClick(info, Qt::Key_Escape);
  EXPECT_FALSE(info->isVisible());
  EXPECT_EQ(settings().thinCount, 30);
  // Close stores it.
  info = page->showControlPointInfo();
  // 7 differs from the stored 30 and from the 1 typed earlier, so the check cannot pass on a
  // leftover value.
  info->thinCount()->setEditText("7");
  info->button(0)->click();
  EXPECT_EQ(settings().thinCount, 7);
}

TEST_F(PageTest, ControlPointSettingsShowsNoChoiceForMixedPointsAndDisablesMorphing) {
  frmControlPointSettingsLogic logic;
  // 100 matches neither radio button, so both stay clear.
  logic.optimizeIndex = 100;
  logic.morphIndex = 100;
  logic.bShowMorphOptions = false;
  frmControlPointSettings dialog(logic);
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog.optOptimize(0)->isChecked() || dialog.optOptimize(1)->isChecked());
  EXPECT_FALSE(dialog.morphFrame()->isEnabled());
  saveShot(dialog, "cp-settings-dialog.png");
  // Accepting without a choice has to keep the 100. Falling back to 0 or 1 would force one value
  // on points that differ.
  dialog.accept();
  EXPECT_EQ(logic.optimizeIndex, 100);
  logic.optimizeIndex = 1;
  frmControlPointSettings again(logic);
  again.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(again.optOptimize(1)->isChecked());
  // The button now says 0 while the logic holds 1, so a dialog that wrote back on cancel would be
  // noticed.
  again.optOptimize(0)->setChecked(true);
  again.reject();
  EXPECT_EQ(logic.optimizeIndex, 1);  // Cancel keeps the values
}

TEST_F(PageTest, SelectImagesByHalvesWithShiftAndCancelChangesNothing) {
  addPicture("a.png", 400, 300);
  addPicture("b.png", 400, 300);
  project->fileDataForIndex(1)->yaw = 20;
  project->fileDataForIndex(2)->yaw = -40;
  project->link_FOV = true;
  // At 50 degrees wide, image 1 covers yaw -5 to 45 and image 2 covers -65 to -15. Only image 2 is
  // centred in the left half, but image 1 overlaps it by 5 degrees.
  project->lens_FOV = 50;
  {
    frmSelectBoxes dialog(project);
    dialog.show();
    QCoreApplication::processEvents();
    saveShot(dialog, "cp-select-images.png");
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.quadrantButton(0)->toolTip(), "Select all images in left part of panorama (i.e. yaw<=0)");
    dialog.quadrantButton(0)->click();  // left without Shift: image 2
    EXPECT_EQ(dialog.list()->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog.list()->item(0)->checkState(), Qt::Checked);
    // Shift comes from the fixture's key state, not from the click, so it is set just before the
    // click and released right after it.
    keys->keys.shift = true;
    dialog.quadrantButton(0)->click();  // with Shift image 1 reaches into the left half
    keys->keys.shift = false;
    EXPECT_EQ(dialog.list()->item(0)->checkState(), Qt::Unchecked);
    dialog.reject();
  }
  // The quadrant clicks changed check marks only; the project's flags wait for accept().
  EXPECT_TRUE(project->fileDataForIndex(1)->useWhenStitching);
  EXPECT_TRUE(project->fileDataForIndex(2)->useWhenStitching);
  frmSelectBoxes dialog(project);
  dialog.list()->item(0)->setCheckState(Qt::Unchecked);
  dialog.accept();
  EXPECT_FALSE(project->fileDataForIndex(1)->useWhenStitching);
  EXPECT_TRUE(project->fileDataForIndex(2)->useWhenStitching);
}

TEST_F(PageTest, InterpolationDialogChecksRowsRefusesTooFewEndsAndCancelClearsTheParameters) {
  for (int i = 1; i <= 5; ++i) addPicture("img" + std::to_string(i) + ".png", 100, 80);
  frmInterpolateParams dialog(project, {1, 2, 3, 4, 5});
  dialog.show();
  QCoreApplication::processEvents();
  saveShot(dialog, "cp-interpolation.png");
  ASSERT_EQ(dialog.list()->count(), 5);
  EXPECT_EQ(dialog.list()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.list()->item(2)->checkState(), Qt::Checked);
  // The rows are locked until method 2 is chosen.
  EXPECT_FALSE(dialog.list()->isEnabled());
  dialog.method(2)->click();
  EXPECT_TRUE(dialog.list()->isEnabled());
  // Leaves at most the last row unchecked, which is too few for accept() to go through.
  for (int i = 0; i < 4; ++i) dialog.list()->item(i)->setCheckState(Qt::Checked);
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());  // refused with the message
  EXPECT_EQ(dialogs->calls.back().text, frmInterpolateParamsLogic::kTooFewUnchecked);
  dialog.reject();
  // Read after a cancel, the answer has to be empty, so a caller that ignores the dialog's result
  // still finds nothing to interpolate.
  const InterpolationAnswer answer = dialog.answer();
  EXPECT_FALSE(answer.yaw || answer.pitch || answer.roll);
  EXPECT_TRUE(answer.rows.empty());
  EXPECT_FALSE(dialog.parameter(0)->isChecked());
}

TEST_F(PageTest, QRVInterpolateOptionsSwitchModesAndRunOnOk) {
  addPicture("a.png", 100, 80);
  addPicture("b.png", 100, 80);
  frmQRVinterpolateOptions dialog(project);
  std::vector<std::string> runs;
  dialog.logic().startQRVInterpolate = [&runs](const std::string& s, const std::string& n) { runs.push_back(n + "|" + s); };
  dialog.setOutputPrefix("/out/a_b");
  dialog.setImages(1, 2);
  // Called once the prefix and the images are set, so that the boxes are filled from them.
  dialog.populateGUI();
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.outputName()->text(), "/out/a_b");
  // A child of a hidden dialog reports isVisible() as false whatever its own state, so this check
  // means something only after show().
  EXPECT_FALSE(dialog.scriptBox()->isVisible());
  EXPECT_EQ(dialog.box(2)->text(), "0.2");
  saveShot(dialog, "cp-qrvinterpolate-simple.png");
  dialog.complexity(1)->click();
  EXPECT_TRUE(dialog.scriptBox()->isVisible());
  EXPECT_TRUE(dialog.scriptBox()->toPlainText().contains(" c0.25 "));
  saveShot(dialog, "cp-qrvinterpolate-advanced.png");
  // An emptied script must not reach the callback, even when the dialog is accepted.
  dialog.scriptBox()->clear();
  dialog.accept();
  EXPECT_TRUE(runs.empty());
}

TEST_F(PageTest, NumericalTransformReadsCommasAndIgnoresEscAndEnter) {
  frmNumericalTransform dialog;
  dialog.show();
  QCoreApplication::processEvents();
  saveShot(dialog, "cp-numerical-transform.png");
  dialog.box(0)->setText("1,5");
  dialog.box(2)->setText("-3");
  // An ordinary QDialog rejects on Esc and presses its default button on Enter; this one must stay
  // open through both.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(dialog.box(0), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  dialog.findChild<QPushButton*>("cmdControls_0")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.exitCode(), 0);
  // The decimal comma gives 1.5. Both values are exact in binary, so plain equality will do.
  EXPECT_EQ(dialog.yaw(), 1.5);
  EXPECT_EQ(dialog.roll(), -3);
}

}  // namespace
}  // namespace corv::desk::test
