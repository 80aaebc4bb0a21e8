// What the user types into the window is taken whole or refused with a
// message, never half: a number the project cannot hold or a lens value the
// stitcher cannot draw stays out of the project and off the screen, a save
// writes every photograph and point or nothing, a value typed back is saved,
// and no error of a dialog's handler ends the program. Driven offscreen
// through the window's own controls, under the program's own application
// object.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/formProperties.h"
#include "desk/mainwindow/gui/services/GuardedApplication.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cProjectMetadata.h"
#include "desk/services/conversions.h"
#include "desk/services/vberror.h"
#include "tests/desk_frame/window_fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Shared ground for the tests below: makeProject() puts a known project into the window and saves
// it as `path`, type() and clickRow() act on the window's own controls, and save() triggers File,
// Save. Results are then read from three sides that must agree: the control's text, the project
// object, and the saved text through saved() and firstOLineValue(). Messages are taken from the
// calls recorded in `dialogs`.
class TypedValuesTest : public WindowTest {
 protected:
  // The program's application object, made before any test's window.
  static void SetUpTestSuite() { useProgramApplication(); }

  // Five photographs (their files need not exist), each joined to the next
  // by a control point; the project saved as `path`.
  void makeProject(MainWindow& w) {
    cPTObject& p = project();
    // The yaws run 0, 30, 60, 90, 120. The first photograph's 0 matters: the refusal test on the
    // first tab types 45 over it and expects the list to go on showing "0".
    for (int k = 0; k < 5; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = (temp.path() / ("IMG_000" + std::to_string(k + 1) + ".jpg")).string();
      f->width = 3000, f->height = 2000, f->lens_FOV = 58.36f, f->yaw = 30.f * static_cast<float>(k);
      f->pitch = 2, f->roll = 1;
      p.addFileData(f);
    }
    // Photograph indexes start at 1, so k from 1 to 4 joins 1-2, 2-3, 3-4 and 4-5. The photographs
    // must already be in the project, since the points take their names from it. The resulting
    // four points make an added one number 5 in the test of a save that cannot be written.
    for (int k = 1; k < 5; ++k) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = p.filenameForIndex(k), cp->image2 = p.filenameForIndex(k + 1);
      cp->x1 = 2900, cp->y1 = 1000 + k, cp->x2 = 100, cp->y2 = 1000 + k;
      p.colControlPoints.add(cp);
    }
    p.lens_FOV = 58.36f;
    w.form().showActiveTab(-1, true);
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(w.form().saveAndUpdateRecentlyUsed(path, false));
  }

  void save(MainWindow& w) { w.action("mnuFile_3")->trigger(); }
  std::string saved() const { return corv::test::readFile(path); }
  static int linesStartingWith(const std::string& text, const std::string& start) {
    int n = 0;
    // The newline is part of what is searched for, so a match is the start of a line and not a
    // letter inside one; a first line with no newline before it is not counted. Stepping one past
    // each match keeps the search from finding it again.
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The value of a letter (" v58.36") on the first o line (or p line) of the saved project.
  std::string firstOLineValue(char letter, const char* kind = "o") const {
    // The line is cut at its '\r', then the value is what stands between the space and letter and
    // the next space. In "p w3000 v100" the " v" is at 7, the value starts at 9, and as no space
    // follows, the cut runs to the end and gives "100". A missing line or letter comes back as a
    // text such as "no v", which shows up readably in a failed comparison.
    const std::string text = saved();
    const std::size_t line = text.find(std::string("\n") + kind + " ");
    if (line == std::string::npos) return std::string("no ") + kind + " line";
    const std::string o = text.substr(line + 1, text.find('\r', line + 1) - line - 1);
    const std::size_t at = o.find(std::string(" ") + letter);
    if (at == std::string::npos) return "no " + std::string(1, letter);
    return o.substr(at + 2, o.find(' ', at + 2) - at - 2);
  }

  static QTreeWidget* list(MainWindow& w) { return w.sourceImagesPage()->listViewSourceImages(); }
  static void clickRow(MainWindow& w, int row) {
    // Rows count from 1 like the project's photographs, while the tree counts from 0. The click
    // goes to the viewport because visualItemRect() gives its rectangle in viewport coordinates.
    QTreeWidgetItem* item = list(w)->topLevelItem(row - 1);
    QTest::mouseClick(list(w)->viewport(), Qt::LeftButton, Qt::NoModifier, list(w)->visualItemRect(item).center());
    QApplication::processEvents();
  }
  // Types into a box as a user does: the box has the focus, its text is replaced.
  static void type(QLineEdit* box, const QString& text, Qt::FocusReason how = Qt::MouseFocusReason) {
    // Selecting everything first makes the typed keys replace the old text instead of adding to
    // it. The text is left unfinished in the box: the caller decides whether Tab, a button or a
    // save makes the window judge it.
    box->setFocus(how);
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  std::string lastMessage() const {
    const auto texts = dialogs->texts("messageBox");
    return texts.empty() ? std::string("no message") : texts.back();
  }

  std::string path = (temp.path() / "five.cvn").string();
};

// ---- Step 1: Modify Image Parameters -------------------------------------------------------------

TEST_F(TypedValuesTest, ANumberThePhotographCannotHoldIsRefusedAndTheSaveKeepsEveryPhotograph) {
  auto w = openWindow();
  makeProject(*w);
  // Kept whole, so that the save at the end can be compared character by character and not just by
  // its count of lines.
  const std::string before = saved();
  ASSERT_EQ(linesStartingWith(before, "o "), 5);
  ASSERT_EQ(linesStartingWith(before, "c "), 4);
  SourceImagesPage* page = w->sourceImagesPage();

  struct Case {
    int box;
    int column;
    const char* typed;
    const char* message;
  };
  const std::string single = " must be a number from -3.402823E+38 to 3.402823E+38, not ";
  // "1e400" is too large even for a double, while "-1e39" and "4e38" fit a double but lie beyond
  // the 3.402823E+38 of a float, so both kinds of overflow are tried. "-5" and "180" are ordinary
  // numbers that fail the lens's own range, 180 being its excluded upper end; their null message
  // selects the field of view's wording.
  const Case cases[] = {
      {0, srccol::Yaw, "1e400", "Yaw"},
      {1, srccol::Pitch, "-1e39", "Pitch"},
      {2, srccol::Roll, "4e38", "Roll"},
      {4, srccol::B, "1e400", "b"},
      {10, srccol::T, "-1e400", "t"},
      {6, srccol::FOV, "-5", nullptr},
      {6, srccol::FOV, "180", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in box " + std::to_string(c.box));
    clickRow(*w, 1);
    const QString shown = list(*w)->topLevelItem(0)->text(c.column);
    // The click on the row must have filled the boxes. Without this check, a box that never
    // followed the list could pass the later comparisons by accident.
    ASSERT_EQ(page->txtYawPitchRoll(c.box)->text(), shown);
    type(page->txtYawPitchRoll(0), "45");  // another box's edit is not taken either
    type(page->txtYawPitchRoll(c.box), c.typed);
    QTest::mouseClick(page->cmdYawPitchRollUpdate(0), Qt::LeftButton);

    const std::string expected =
        c.message ? std::string(c.message) + single + "\"" + c.typed + "\". Nothing was updated."
                  : std::string("The horizontal field of view of a Rectilinear (Normal Lenses) lens must be above 0 "
                                "and below 180 degrees, not \"") +
                        c.typed + "\". Nothing was updated.";
    EXPECT_EQ(lastMessage(), expected);
    EXPECT_EQ(page->txtYawPitchRoll(c.box)->text(), shown);
    EXPECT_EQ(list(*w)->topLevelItem(0)->text(c.column), shown);
    // In the first case box 0 is itself the refused one and "1e400" replaces the 45; in the others
    // the 45 is a valid edit waiting beside the bad one. Either way the update is all or nothing,
    // and yaw stays 0.
    EXPECT_EQ(list(*w)->topLevelItem(0)->text(srccol::Yaw), "0");
    EXPECT_EQ(project().colImageFiles.count(), 5u);
    EXPECT_EQ(project().fileDataForIndex(1)->yaw, 0.f);
  }

  // File, Save: every photograph and point, as before.
  save(*w);
  EXPECT_EQ(saved(), before);
  // One message for each refused case and none from the save, which shows that no refused text was
  // still waiting in a box.
  EXPECT_EQ(dialogs->count("messageBox"), std::size(cases));
}

// A save that cannot write a point writes nothing: the file stays as it was.
TEST_F(TypedValuesTest, ASaveThatCannotWriteEveryPointLeavesTheFileAsItWas) {
  auto w = openWindow();
  makeProject(*w);
  const std::string before = saved();
  const std::string gone = (temp.path() / "gone.jpg").string();
  struct Case {
    bool firstImage;  // the point's first photograph is the one not in the project
  };
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.firstImage);
    auto cp = std::make_shared<cControlPoint>();
    // The missing photograph is tried at either end of the point, since both names have to be
    // found among the project's photographs before the point can be written.
    cp->Image1 = c.firstImage ? gone : project().filenameForIndex(1);
    cp->image2 = c.firstImage ? project().filenameForIndex(2) : gone;
    project().colControlPoints.add(cp);
    save(*w);
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(lastMessage(), "Error creating project file: \r\nControl point 5 is on " + gone +
                                 ", which is not one of the project's photographs. The project file was not written.");
    // The point was the fifth, after the four of makeProject(). Taking it out again makes the next
    // round's point number 5 too, and leaves a whole project for the last save.
    project().colControlPoints.remove(5);
  }
  save(*w);
  EXPECT_EQ(saved(), before);
}

// ---- Step 2: a value typed back -------------------------------------------------------------------

TEST_F(TypedValuesTest, ALensValueTypedBackToWhatItWasIsSavedAndUsed) {
  {
    auto first = openWindow();
    makeProject(*first);
    // Set directly in the project and saved a second time, so that the file the cases open holds a
    // b of -0.005, which the second case expects to find in its box.
    project().lens_b = -0.005f;
    ASSERT_TRUE(first->form().saveAndUpdateRecentlyUsed(path, false));
  }
  struct Case {
    int box;
    char letter;
    const char* opened;
    const char* other;
  };
  for (const Case& c : {Case{0, 'v', "58.36", "65"}, Case{2, 'b', "-0.005", "0.01"}, Case{-1, 'v', "100", "200"}}) {
    SCOPED_TRACE(c.letter);
    // A new project object for each case: what the window shows after opening can then come from
    // the file alone. The file itself carries over, with the values earlier cases saved.
    installProject(std::make_shared<cPTObject>());
    auto w = openWindow();
    w->form().openProject(path);
    // Box -1: the panorama's field of view on the Preview and Create tab.
    const bool panorama = c.box < 0;
    QTest::keyClick(w.get(), panorama ? Qt::Key_F6 : Qt::Key_F3);
    QLineEdit* box = panorama ? w->createPage()->txtPanoramaParams(0) : w->lensPage()->txtLensParams(c.box);
    ASSERT_EQ(box->text(), c.opened);
    // Away from the opened value, back to it, and away again: 65, 58.36, 65 in the first case. The
    // middle step is the one at risk, because the text equals what the file was opened with and
    // could be mistaken for no change, leaving 65 in the project.
    for (const char* value : {c.other, c.opened, c.other}) {
      type(box, value);
      QTest::keyClick(box, Qt::Key_Tab);
      save(*w);
      EXPECT_EQ(firstOLineValue(c.letter, panorama ? "p" : "o"), value);
      if (panorama) continue;
      // What Create runs and what the Lens Calculator shows.
      const std::string script = project().create_o_line(*project().fileDataForIndex(1), true, true, false);
      // The spaces on both sides make the match exact: " v65 " is not found in a line that holds
      // v65.5.
      EXPECT_NE(script.find(std::string(" ") + c.letter + value + " "), std::string::npos) << script;
    }
    if (c.box == 0) {
      // The loop ended on the other value, 65. Typing 58.36 once more makes the calculator's field
      // of view tell whether it follows the latest value or an earlier one.
      type(box, c.opened);
      QTest::keyClick(box, Qt::Key_Tab);
      save(*w);
      w->action("mnuShowLensCalculator")->trigger();
      auto* calculator = w->findChild<formLensCalculator*>();
      ASSERT_NE(calculator, nullptr);
      EXPECT_EQ(calculator->entry(1)->text(), c.opened);
      calculator->close();
    }
  }
}

// ---- Step 2 and the Lens Calculator: the stitcher's ranges ----------------------------------------------------

TEST_F(TypedValuesTest, AFieldOfViewTheStitcherCannotDrawIsRefusedWhenTyped) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  LensPage* lens = w->lensPage();
  QComboBox* types = lens->comboGlobalOptions(0);
  struct Case {
    int lensType;
    const char* typed;
    const char* range;  // nullptr: taken
  };
  // The same number is judged by the lens type: 180 is refused for type 0 and taken for type 1.
  // For types 1 and 2 the upper end belongs to the range, so 361 is the value tried beyond it. A
  // number too large to hold, "1e400", gets the message about the range as well.
  const Case cases[] = {
      {0, "-5", "Rectilinear (Normal Lenses) lens must be above 0 and below 180 degrees"},
      {0, "0", "Rectilinear (Normal Lenses) lens must be above 0 and below 180 degrees"},
      {0, "180", "Rectilinear (Normal Lenses) lens must be above 0 and below 180 degrees"},
      {0, "179.5", nullptr},
      {1, "180", nullptr},
      {1, "361", "Panoramic (Cylindrical) lens must be above 0 and at most 360 degrees"},
      {2, "360", nullptr},
      {2, "361", "Fisheye (Equidistant) lens must be above 0 and at most 360 degrees"},
      {4, "1e400", "PSphere (Equirectangular) lens must be above 0 and at most 360 degrees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lensType) + " " + c.typed);
    // The type is looked up by its data because its place in the list need not equal its number.
    // The check after it makes sure the project has changed type before a value is typed for it.
    types->setCurrentIndex(types->findData(c.lensType));
    ASSERT_EQ(project().LENS_TYPE, c.lensType);
    lens->optFOVFocal(0)->click();
    // Read afresh in each case and after the type is set, because a value taken by one case is
    // what the next refusal has to leave alone: 361 for type 1 follows a 180 that was taken.
    const float kept = project().lens_FOV;
    const QString before = lens->txtLensParams(0)->text();
    dialogs->calls.clear();
    // Coming into the box as the window comes back (from another window) counts as well.
    type(lens->txtLensParams(0), c.typed, c.lensType == 2 ? Qt::ActiveWindowFocusReason : Qt::MouseFocusReason);
    QTest::keyClick(lens->txtLensParams(0), Qt::Key_Tab);
    save(*w);
    if (c.range) {
      EXPECT_EQ(lastMessage(),
                std::string("The horizontal field of view of a ") + c.range + ", not \"" + c.typed + "\".");
      EXPECT_EQ(lens->txtLensParams(0)->text(), before);
      EXPECT_EQ(project().lens_FOV, kept);
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), 0u) << lastMessage();
      EXPECT_EQ(firstOLineValue('v'), c.typed);
    }
  }

  // A focal length that is no length: refused, the boxes keep their values.
  types->setCurrentIndex(types->findData(0));
  lens->optFOVFocal(0)->click();
  // The last value taken above was 360, which a rectilinear lens cannot have. A valid 90 is put in
  // first, so that the focal length box has a sound value to keep when "0" and "-18" are refused.
  type(lens->txtLensParams(0), "90");
  QTest::keyClick(lens->txtLensParams(0), Qt::Key_Tab);
  lens->optFOVFocal(1)->click();
  const QString focal = lens->txtLensParams(11)->text();
  for (const char* typed : {"0", "-18"}) {
    type(lens->txtLensParams(11), typed);
    QTest::keyClick(lens->txtLensParams(11), Qt::Key_Tab);
    EXPECT_EQ(lastMessage(), std::string("The focal length must be a number above 0 mm, not \"") + typed + "\".");
    EXPECT_EQ(lens->txtLensParams(11)->text(), focal);
    EXPECT_NEAR(mcSng(lens->txtLensParams(0)->text().toStdString()), 90, 1e-3);
  }

  // The Lens Calculator works with the rectilinear formulas.
  w->action("mnuShowLensCalculator")->trigger();
  auto* calculator = w->findChild<formLensCalculator*>();
  ASSERT_NE(calculator, nullptr);
  // Both results are noted before anything is computed. A refused input must leave them standing,
  // so that no result appears for numbers that were not accepted.
  const QString hfov = calculator->entry(4)->text(), focalResult = calculator->entry(6)->text();
  struct Compute {
    int entry;
    const char* typed;
    const char* button;
    const char* message;
  };
  for (const Compute& c :
       {Compute{0, "0", "cmdCompute_0", "The focal length must be a number above 0 mm, not \"0\"."},
        Compute{1, "180", "cmdCompute_1",
                "The horizontal field of view of a Rectilinear (Normal Lenses) lens must be above 0 and below 180 "
                "degrees, not \"180\"."}}) {
    SCOPED_TRACE(c.typed);
    // The input is put back at the end of the round; otherwise the bad focal length of the first
    // round would still be there when the second tests the field of view.
    const QString kept = calculator->entry(c.entry)->text();
    calculator->entry(c.entry)->setText(c.typed);
    QTest::mouseClick(calculator->findChild<QPushButton*>(c.button), Qt::LeftButton);
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(calculator->entry(4)->text(), hfov);
    EXPECT_EQ(calculator->entry(6)->text(), focalResult);
    calculator->entry(c.entry)->setText(kept);
  }
  calculator->close();
}

// ---- Step 5: the panorama's field of view and sizes --------------------------------------------------------

TEST_F(TypedValuesTest, APanoramaTheStitcherCannotMakeIsRefusedWhenTyped) {
  auto w = openWindow();
  makeProject(*w);
  project().projection = 0;  // rectilinear
  project().full_FOV = 100;
  project().full_width = 3000, project().full_height = 1500;
  // The values were set in the project directly, so it is saved before the tab is opened: the file
  // and the boxes then start from the same 100, 3000 and 1500.
  ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
  QTest::keyClick(w.get(), Qt::Key_F6);
  CreatePage* page = w->createPage();
  QLineEdit* fov = page->txtPanoramaParams(0);
  QLineEdit* width = page->txtPanoSize(2);
  QLineEdit* height = page->txtPanoSize(3);
  ASSERT_EQ(fov->text(), "100");
  const std::string range = "The panorama's field of view (Rectilinear) must be above 0 and below 180 degrees, not ";
  struct Case {
    QLineEdit* box;
    char letter;
    const char* typed;
    bool tab;             // left with Tab, else saved with the text still in the box
    std::string message;  // empty: taken
    const char* saved;    // the p line's value after a save
  };
  // The order counts, as all cases share one project. The width's refusals come before "3000.6"
  // and expect 3000; that case is rounded to 3001, which the pasted text further down must leave
  // in place. "3000000000" is a whole number but above 2147483647. Both ways of finishing are
  // mixed in, so that Tab and a save with the text still in the box are each seen refusing and
  // taking values.
  const Case cases[] = {
      {fov, 'v', "0", true, range + "\"0\".", "100"},
      {fov, 'v', "-5", false, range + "\"-5\".", "100"},
      {fov, 'v', "200", true, range + "\"200\".", "100"},
      {fov, 'v', "180", true, range + "\"180\".", "100"},
      {fov, 'v', "abc", true, range + "\"abc\".", "100"},
      {fov, 'v', "1e400", false, range + "\"1e400\".", "100"},
      {fov, 'v', "150", true, "", "150"},
      {width, 'w', "0", true, "The panorama's width must be a whole number from 1 to 2147483647, not \"0\".", "3000"},
      {width, 'w', "-100", false, "The panorama's width must be a whole number from 1 to 2147483647, not \"-100\".", "3000"},
      {width, 'w', "abc", true, "The panorama's width must be a whole number from 1 to 2147483647, not \"abc\".", "3000"},
      {width, 'w', "3000000000", false,
       "The panorama's width must be a whole number from 1 to 2147483647, not \"3000000000\".", "3000"},
      {width, 'w', "3000.6", true, "", "3001"},
      {height, 'h', "-100", true, "The panorama's height must be a whole number from 1 to 2147483647, not \"-100\".", "1500"},
      {height, 'h', "1e400", false, "The panorama's height must be a whole number from 1 to 2147483647, not \"1e400\".", "1500"},
      {height, 'h', "1200", false, "", "1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + c.typed + (c.tab ? " Tab" : " save"));
    const QString before = c.box->text();
    dialogs->calls.clear();
    type(c.box, c.typed);
    if (c.tab) QTest::keyClick(c.box, Qt::Key_Tab);
    // The save also follows a Tab. A text already refused there must not be judged a second time,
    // which is why the messages are compared as a whole list with one entry.
    save(*w);
    if (c.message.empty()) {
      EXPECT_EQ(dialogs->count("messageBox"), 0u) << lastMessage();
    } else {
      // Said once, and the box shows what the project holds.
      EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{c.message});
      EXPECT_EQ(c.box->text(), before);
    }
    // A fraction shows the whole number kept.
    EXPECT_EQ(c.box->text().toStdString(), c.saved);
    EXPECT_EQ(firstOLineValue(c.letter, "p"), c.saved);
  }
  // A text pasted with a line break is quoted with the break written out.
  dialogs->calls.clear();
  width->setFocus();
  width->selectAll();
  // Inserted in one go, since typed keys could not put a line break into the box. Without the
  // break the digits would read 3000000000, itself too large; the message has to show a backslash
  // and an n in its place, so that the quoted text stays on one line.
  width->insert("300000\n0000");
  save(*w);
  EXPECT_EQ(dialogs->texts("messageBox"),
            std::vector<std::string>{
                "The panorama's width must be a whole number from 1 to 2147483647, not \"300000\\n0000\"."});
  EXPECT_EQ(width->text(), "3001");

  // The project as saved opens with what was kept.
  installProject(std::make_shared<cPTObject>());
  // With a new project installed, the 150, 3001 and 1200 expected below have to come from the
  // file.
  auto reopened = openWindow();
  reopened->form().openProject(path);
  EXPECT_EQ(project().full_FOV, 150);
  EXPECT_EQ(project().full_width, 3001);
  EXPECT_EQ(project().full_height, 1200);

  // An equirectangular panorama may show a full turn.
  project().projection = 2;
  // The projection is changed before the tab is opened. The same box that refused 180 and 200
  // under projection 0 now takes 360, so its range follows the projection.
  QTest::keyClick(reopened.get(), Qt::Key_F6);
  dialogs->calls.clear();
  type(reopened->createPage()->txtPanoramaParams(0), "360");
  QTest::keyClick(reopened->createPage()->txtPanoramaParams(0), Qt::Key_Tab);
  save(*reopened);
  EXPECT_EQ(dialogs->count("messageBox"), 0u) << lastMessage();
  EXPECT_EQ(firstOLineValue('v', "p"), "360");
}

// ---- Project Properties and the program's guard -------------------------------------------------------------

TEST_F(TypedValuesTest, PropertiesRefuseANumberBeyondWhatTheProgramHolds) {
  auto w = openWindow();
  makeProject(*w);
  // Qt matches a window's shortcut only while that window is active, so Ctrl+R would open nothing
  // without this.
  QApplication::setActiveWindow(w.get());
  QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
  auto* properties = w->findChild<formProperties*>();
  ASSERT_NE(properties, nullptr);
  struct Case {
    int box;
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {2, "1e400", "Elevation must be a number"},  {0, "1e400", "Latitude must be a number from -90 to 90 degrees"},
      {1, "-1e400", "Longitude must be a number from -180 to 180 degrees"},
      {0, "500", "Latitude must be a number from -90 to 90 degrees"},  // as "abc", "500" and "nan" were
      {2, "nan", "Elevation must be a number"},    {2, "abc", "Elevation must be a number"},
  };
  const auto& metadata = project().projectMetadata();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto* box = properties->findChild<QLineEdit*>(QString("txtGPSData_%1").arg(c.box));
    ASSERT_NE(box, nullptr);
    const QString kept = box->text();
    box->setText(c.typed);
    QTest::mouseClick(properties->findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
    EXPECT_EQ(lastMessage(), std::string(c.message) + ", not \"" + c.typed + "\".");
    // The dialog stays open for correction, and none of the three numbers reaches the project, not
    // even those whose boxes were valid.
    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(metadata->gpsData.latitude, 0);
    EXPECT_EQ(metadata->gpsData.longitude, 0);
    EXPECT_EQ(metadata->gpsData.altitude, 0);
    // Putting the old text back leaves one bad box per case. It also makes the last click on the
    // button a valid one, which has to close the dialog.
    box->setText(kept);
  }
  QTest::mouseClick(properties->findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
  EXPECT_FALSE(properties->isVisible());
}

// What Properties shows is what the project keeps: a typed date is kept (or
// refused, naming the box), an elevation comes back as typed, in feet or in
// metres; saved and opened again, the boxes show the same.
TEST_F(TypedValuesTest, PropertiesKeepTheDateAndElevationAsShown) {
  struct Case {
    int units;  // 0 feet, 1 metres
    const char* date;
    const char* elevation;
    const char* refused;  // the message, or nothing when kept
  };
  // Dates are tried with dashes, with colons and empty, and must come back in the form typed.
  // "2011-13-45 99:00:00" has the right shape but a month 13, a day 45 and an hour 99, so the
  // shape alone is not enough. The elevations include negative ones and hundredths, where a
  // conversion between units would show a rounding error.
  const Case cases[] = {
      {0, "2011-06-01 14:05:33", "-12.5", nullptr},
      {0, "2010:05:12 14:30:05", "328.08", nullptr},
      {0, "", "0.01", nullptr},
      {0, "1999-12-31 23:59:59", "-1339.99", nullptr},
      {1, "2011-06-01 14:05:33", "12.5", nullptr},
      {1, "2011-06-01 14:05:33", "-3.25", nullptr},
      {1, "2011-06-01 14:05:33", "8848.86", nullptr},
      {0, "yesterday", "5", "Date/Time must be a date such as YYYY-MM-DD hh:mm:ss, or empty, not \"yesterday\"."},
      {0, "2011-13-45 99:00:00", "5", "Date/Time must be a date such as YYYY-MM-DD hh:mm:ss, or empty, not \"2011-13-45 99:00:00\"."},
  };
  {
    auto first = openWindow();
    makeProject(*first);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " / " + c.elevation + (c.units ? " m" : " ft"));
    settings().gps_elevation_units = static_cast<std::int16_t>(c.units);
    installProject(std::make_shared<cPTObject>());
    auto w = openWindow();
    w->form().openProject(path);
    // Each case opens the file the one before it saved, so a known date and elevation are set
    // here. They differ from all the typed ones, and a refusal can be recognised by finding them
    // unchanged.
    project().projectMetadata()->dateTime = "2000:01:01 00:00:00";  // typed earlier
    project().projectMetadata()->dateTimeTyped = true;
    project().projectMetadata()->gpsData.altitude = 7.f;
    QApplication::setActiveWindow(w.get());
    QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
    auto* properties = w->findChild<formProperties*>();
    ASSERT_NE(properties, nullptr);
    auto* date = properties->findChild<QLineEdit*>("txtDate");
    auto* elevation = properties->findChild<QLineEdit*>("txtGPSData_2");
    ASSERT_NE(date, nullptr);
    ASSERT_NE(elevation, nullptr);
    EXPECT_EQ(date->text().toStdString(), "2000:01:01 00:00:00");
    date->setText(c.date);
    elevation->setText(c.elevation);
    QTest::mouseClick(properties->findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
    if (c.refused) {
      EXPECT_EQ(lastMessage(), c.refused);
      EXPECT_TRUE(properties->isVisible());
      EXPECT_EQ(project().projectMetadata()->dateTime, "2000:01:01 00:00:00");
      EXPECT_EQ(project().projectMetadata()->gpsData.altitude, 7.f);
      // Closed without taking anything. Nothing is saved either, so the file stays as the last
      // accepted case left it.
      properties->reject();
      continue;
    }
    ASSERT_FALSE(properties->isVisible()) << lastMessage();
    EXPECT_EQ(date->text().toStdString(), c.date);
    save(*w);
    // For the empty date this looks for the key and its space alone; that the date is really empty
    // is shown by the reopened dialog's box below.
    EXPECT_NE(saved().find(std::string("#-ImageDateTime ") + c.date), std::string::npos);
    // The window goes before the new project is installed, so the second window has only the file
    // to show.
    w.reset();

    installProject(std::make_shared<cPTObject>());
    auto again = openWindow();
    again->form().openProject(path);
    QApplication::setActiveWindow(again.get());
    QTest::keyClick(again.get(), Qt::Key_R, Qt::ControlModifier);
    auto* reopened = again->findChild<formProperties*>();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->findChild<QLineEdit*>("txtDate")->text().toStdString(), c.date);
    EXPECT_EQ(reopened->findChild<QLineEdit*>("txtGPSData_2")->text().toStdString(), c.elevation);
    reopened->reject();
  }
  settings().gps_elevation_units = 0;
}

// An error that still escapes the handler of a dialog's control is shown,
// and the program goes on.
TEST_F(TypedValuesTest, AnErrorEscapingADialogsHandlerIsShownAndTheProgramGoesOn) {
  // Qt does not carry exceptions through its event loop: one that leaves a handler has to be
  // caught in the application object. Under a plain QApplication the throw below would end the
  // test program, so the type is checked first.
  ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
  QDialog dialog;
  auto* button = new QPushButton("OK", &dialog);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, &dialog, [&clicks] {
    // Counted before the throw, so the count rises although the handler never finishes.
    ++clicks;
    throw VbError(vberr::Overflow, "Error parsing expression into double", "mCDbl");
  });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The second round is the real proof: the button still reaches its handler after the first
  // error, and that error too is shown, in a message of its own.
  for (int k = 1; k <= 2; ++k) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, k);
    ASSERT_EQ(dialogs->count("messageBox"), static_cast<std::size_t>(k));
    // The message carries the error's description and the title its number; the source name
    // "mCDbl" appears in neither.
    EXPECT_EQ(dialogs->calls.back().text, "Error parsing expression into double");
    EXPECT_EQ(dialogs->calls.back().title, "Error 6");
  }
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace corv::desk::test
