// A text typed into a number field is taken only when it is a number written
// whole ("+5", " 12.5 ", "1,5", "1e2"); anything else ("abc", "3abc", "0+5")
// is refused with a message naming the field, as a number beyond what the
// project holds is, and so is a lens value or count that cannot be (a
// multiplier of 0, a negative count of ignored pixels, an image 0 wide).
// What a field shows is what the project holds: a project saved after each
// case reopens with exactly what the window showed. Driven offscreen through
// the window's own forms.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <cmath>
#include <limits>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/dialogs/frmParamEdit.h"
#include "desk/mainwindow/gui/dialogs/frmPresetNameEntry.h"
#include "desk/mainwindow/sourcelist.h"
#include "desk/services/conversions.h"
#include "tests/desk_frame/window_fixture.h"

namespace corv::desk::test {
namespace {

// Acts on the first modal window of type T that shows while the test waits
// for the action that opened it.
template <class T>
class OnModal {
 public:
  explicit OnModal(std::function<void(T&)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!w || !w->isVisible()) return;
      timer_.stop();
      ++seen;
      act_(*w);
    });
    timer_.start();
  }
  int seen = 0;

 private:
  QTimer timer_;
  std::function<void(T&)> act_;
};

const std::string kSingle = " must be a number from -3.402823E+38 to 3.402823E+38, not \"";

class TypedTextTest : public WindowTest {
 protected:
  // Three photographs, saved as `path`; with `linked` off every image keeps
  // its own lens values.
  void makeProject(MainWindow& w, bool linked = true) {
    cPTObject& p = project();
    for (int k = 0; k < 3; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = (temp.path() / ("IMG_000" + std::to_string(k + 1) + ".jpg")).string();
      // The photographs are there: opening the project again reads them.
      QImage picture(300, 200, QImage::Format_RGB32);
      picture.fill(QColor(40 * k, 120, 200));
      ASSERT_TRUE(picture.save(QString::fromStdString(f->name), "JPG"));
      f->width = 300, f->height = 200, f->lens_FOV = 65, f->yaw = 40.f * static_cast<float>(k);
      f->pitch = 2, f->roll = 1;
      p.addFileData(f);
    }
    p.lens_FOV = 65;
    p.propogateLensParamsToImages(true, true, true, true, true, true, true, true);
    if (!linked) p.link_a = p.link_b = p.link_c = p.link_d = p.link_e = p.link_g = p.link_t = p.link_FOV = false;
    w.form().showActiveTab(-1, true);
    ASSERT_TRUE(w.form().saveAndUpdateRecentlyUsed(path, false));
  }

  // File, Save; then the saved file opened again in the same window: no
  // question is asked on the way (the project was just saved).
  void saveAndReopen(MainWindow& w) {
    const std::size_t asked = dialogs->count("messageBox");
    w.action("mnuFile_3")->trigger();
    w.form().openProject(path);
    QApplication::processEvents();
    std::string said;
    for (const auto& call : dialogs->calls) said += call.kind + ": " + call.title + ": " + call.text + "\n";
    EXPECT_EQ(dialogs->count("messageBox"), asked) << said;
  }
  std::string saved() const { return corv::test::readFile(path); }

  std::string lastMessage() const {
    const auto texts = dialogs->texts("messageBox");
    return texts.empty() ? std::string("no message") : texts.back();
  }
  // Types into a box as a user does, then leaves it with Tab.
  static void typeAndLeave(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
  }
  static void type(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
  }

  static QTreeWidget* list(MainWindow& w) { return w.sourceImagesPage()->listViewSourceImages(); }
  static void clickRow(MainWindow& w, int row) {
    QTreeWidgetItem* item = list(w)->topLevelItem(row - 1);
    QTest::mouseClick(list(w)->viewport(), Qt::LeftButton, Qt::NoModifier, list(w)->visualItemRect(item).center());
    QApplication::processEvents();
  }
  // The parameter columns of a row of the source list (Yaw to t).
  static std::vector<QString> rowCells(MainWindow& w, int row) {
    std::vector<QString> cells;
    for (int column = srccol::Yaw; column <= srccol::T; ++column)
      cells.push_back(list(w)->topLevelItem(row - 1)->text(column));
    return cells;
  }
  static std::size_t cellOfBox(int box) { return static_cast<std::size_t>(parameterBoxColumn(box) - srccol::Yaw); }
  // The lens boxes the project stores (all but the two focal lengths, which
  // are derived from the field of view each time).
  static std::vector<QString> storedLensBoxes(MainWindow& w) {
    std::vector<QString> boxes;
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14}) boxes.push_back(w.lensPage()->txtLensParams(k)->text());
    return boxes;
  }

  std::string path = (temp.path() / "three.cvn").string();
};

// ---- Step 1: Modify Image Parameters ---------------------------------------------------------------

TEST_F(TypedTextTest, StepOneTakesOnlyNumbersWrittenWhole) {
  auto w = openWindow();
  makeProject(*w, false);
  SourceImagesPage* page = w->sourceImagesPage();
  struct Case {
    int box;
    const char* typed;
    const char* message;  // the start of the refusal; nullptr: taken
    const char* shown;    // the row's cell once taken
  };
  const std::string fov = "The horizontal field of view of a Rectilinear (Normal Lenses) lens must be above 0 and below "
                          "180 degrees, not \"";
  const Case cases[] = {
      {0, "abc", "Yaw", nullptr},         {2, "0+5", "Roll", nullptr},   {9, "3abc", "g", nullptr},
      {10, "1.5.2", "t", nullptr},        {3, "-", "a", nullptr},        {1, "1e400", "Pitch", nullptr},
      {6, "abc", nullptr, nullptr},       {0, "+5", nullptr, "5"},       {1, " 12.5 ", nullptr, "12.5"},
      {2, "1e2", nullptr, "100"},         {8, "1,5", nullptr, "1.5"},    {6, "7E1", nullptr, "70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in box " + std::to_string(c.box));
    const bool refused = c.shown == nullptr;
    clickRow(*w, 1);
    const std::vector<QString> before = rowCells(*w, 1);
    const std::size_t messages = dialogs->count("messageBox");
    // Another box typed in the same go: taken with the case, or shown back with it.
    const int other = c.box == 1 ? 0 : 1;
    type(page->txtYawPitchRoll(other), "3");
    type(page->txtYawPitchRoll(c.box), c.typed);
    QTest::mouseClick(page->cmdYawPitchRollUpdate(0), Qt::LeftButton);

    if (refused) {
      const std::string expected = (c.message ? std::string(c.message) + kSingle : fov) + c.typed +
                                   "\". Nothing was updated.";
      EXPECT_EQ(lastMessage(), expected);
      EXPECT_EQ(rowCells(*w, 1), before);
      // Every box shows the photograph's value again, the other box typed too.
      for (int box = 0; box <= 10; ++box)
        EXPECT_EQ(page->txtYawPitchRoll(box)->text(), before[cellOfBox(box)]) << box;
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), messages) << lastMessage();
      const std::vector<QString> after = rowCells(*w, 1);
      EXPECT_EQ(after[cellOfBox(c.box)], c.shown);
      EXPECT_EQ(after[cellOfBox(other)], "3");
      EXPECT_EQ(page->txtYawPitchRoll(c.box)->text(), c.shown);
    }

    // Saved and opened again: the row shows what it showed.
    const std::vector<QString> shown = rowCells(*w, 1);
    saveAndReopen(*w);
    EXPECT_EQ(rowCells(*w, 1), shown);
    EXPECT_EQ(dialogs->count("messageBox"), messages + (refused ? 1 : 0));
  }
}

// ---- Step 2: the lens boxes ---------------------------------------------------------------------------

// A lens value is judged when its box is left, with a message naming the
// field: the box shows its value again and every other box stays as it was;
// the save that follows writes, without a second word, what the tab shows.
TEST_F(TypedTextTest, StepTwoJudgesEveryLensBoxWhenItIsLeft) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  LensPage* lens = w->lensPage();
  const std::string multiplier = "The focal length multiplier must be a number of at least 0.001, not \"";
  auto pixels = [](const char* side) {
    return std::string("Ignore Pixels ") + side + " must be a number from 0 to 2147483647, not \"";
  };
  struct Case {
    int box;
    const char* typed;
    std::string message;  // the start of the refusal; empty: taken
    const char* shown;    // the box once the project is opened again
  };
  const Case cases[] = {
      {1, "abc", "a" + kSingle, nullptr},
      {13, "3abc", "g" + kSingle, nullptr},
      {3, "0.001", "", "0.001"},
      {1, "1e400", "a" + kSingle, nullptr},  // c above stays taken
      {5, "0+5", "e" + kSingle, nullptr},
      {6, "0", multiplier, nullptr},
      {6, "-1.5", multiplier, nullptr},
      {6, "abc", multiplier, nullptr},
      {6, "1e400", multiplier, nullptr},
      {7, "-5", pixels("Left"), nullptr},
      {10, "1e400", pixels("Bottom"), nullptr},
      {9, "12abc", pixels("Top"), nullptr},
      {8, "-0.4", pixels("Right"), nullptr},
      {2, "+0.01", "", "0.01"},
      {4, " 12.5 ", "", "12.5"},
      {13, "1e2", "", "100"},
      {14, "1,5", "", "1.5"},
      {8, "12", "", "12"},
      {7, "12.5", "", "12"},  // a count of pixels is a whole number
      {6, "1,5", "", "1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in box " + std::to_string(c.box));
    QLineEdit* box = lens->txtLensParams(c.box);
    const std::vector<QString> before = storedLensBoxes(*w);
    const QString focal = lens->txtLensParams(11)->text(), focal35 = lens->txtLensParams(12)->text();
    const std::size_t messages = dialogs->count("messageBox");
    typeAndLeave(box, c.typed);
    if (!c.message.empty()) {
      EXPECT_EQ(lastMessage(), c.message + c.typed + "\".");
      EXPECT_EQ(dialogs->count("messageBox"), messages + 1);
      EXPECT_EQ(storedLensBoxes(*w), before);
      EXPECT_EQ(lens->txtLensParams(11)->text(), focal);
      EXPECT_EQ(lens->txtLensParams(12)->text(), focal35);
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), messages) << lastMessage();
      EXPECT_EQ(box->text(), c.shown);
    }
    const std::vector<QString> shown = storedLensBoxes(*w);
    saveAndReopen(*w);
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_EQ(dialogs->count("messageBox"), messages + (c.message.empty() ? 0 : 1)) << lastMessage();
    EXPECT_EQ(storedLensBoxes(*w), shown);
  }
  EXPECT_NE(saved().find("#-FocalLengthMultiplier 1.5"), std::string::npos);
}

// A save made while a value the tab cannot take is still in its box (the
// box not left): the value is refused with its message, everything else is
// written, and the tab shows what was written.
TEST_F(TypedTextTest, ASaveWithARefusedValueInItsBoxWritesTheRest) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  LensPage* lens = w->lensPage();
  struct Case {
    int box;
    const char* typed;
    std::string message;
  };
  const Case cases[] = {
      {1, "1e400", "a" + kSingle + "1e400\"."},
      {2, "abc", "b" + kSingle + "abc\"."},
      {10, "1e400", "Ignore Pixels Bottom must be a number from 0 to 2147483647, not \"1e400\"."},
      {6, "0", "The focal length multiplier must be a number of at least 0.001, not \"0\"."},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    // c, typed and left before: taken with the save.
    const std::string cText = "0.00" + std::to_string(++n);
    const float c = mcSng(cText);
    typeAndLeave(lens->txtLensParams(3), QString::fromStdString(cText));
    const QString kept = lens->txtLensParams(k.box)->text();
    const std::size_t messages = dialogs->count("messageBox");
    type(lens->txtLensParams(k.box), k.typed);
    w->action("mnuFile_3")->trigger();
    EXPECT_EQ(dialogs->count("messageBox"), messages + 1);
    EXPECT_EQ(lastMessage(), k.message);
    EXPECT_EQ(lens->txtLensParams(k.box)->text(), kept);
    EXPECT_EQ(project().lens_c, c);
    EXPECT_NE(saved().find(" c" + cText + " "), std::string::npos) << saved();
    const std::vector<QString> shown = storedLensBoxes(*w);
    saveAndReopen(*w);
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_EQ(storedLensBoxes(*w), shown);
  }
}

// Typed character by character, "1e400" passes through "1e4", a multiplier
// the lens tab could take: what the user has not finished feeds no other box,
// and a save with the box still being typed in judges it (the focal length
// too while it is the one typed) before anything is taken.
TEST_F(TypedTextTest, TextNotFinishedNeverFeedsTheFieldOfViewAndASaveJudgesTheFocalLength) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  LensPage* lens = w->lensPage();
  typeAndLeave(lens->txtLensParams(6), "4");
  w->action("mnuFile_3")->trigger();
  const auto savedFov = [&] {
    const std::string text = saved();
    const std::size_t line = text.find("\no ");
    const std::size_t at = text.find(" v", line);
    return text.substr(at + 2, text.find(' ', at + 2) - at - 2);
  };
  const std::string fov = savedFov();
  ASSERT_NE(fov, "65");  // the multiplier moved it
  struct Case {
    bool focalLength;  // "Focal Length:" chosen
    int box;
    const char* typed;
    std::string message;
  };
  const std::string multiplier = "The focal length multiplier must be a number of at least 0.001, not \"";
  const std::string focal = "The focal length must be a number above 0 mm, not \"";
  const Case cases[] = {
      {false, 6, "1e400", multiplier + "1e400\"."}, {false, 6, "abc", multiplier + "abc\"."},
      {false, 6, "3abc", multiplier + "3abc\"."},   {true, 11, "1e400", focal + "1e400\"."},
      {true, 11, "3abc", focal + "3abc\"."},        {true, 11, "-", focal + "-\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (c.focalLength) QTest::mouseClick(lens->optFOVFocal(1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    const std::vector<QString> shown = storedLensBoxes(*w);
    const QString focalShown = lens->txtLensParams(11)->text();
    const std::size_t messages = dialogs->count("messageBox");
    type(lens->txtLensParams(c.box), c.typed);
    w->action("mnuFile_3")->trigger();
    EXPECT_EQ(dialogs->count("messageBox"), messages + 1);
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(savedFov(), fov);
    EXPECT_EQ(storedLensBoxes(*w), shown);
    EXPECT_EQ(lens->txtLensParams(11)->text(), focalShown);
  }
  // A focal length typed whole is taken with the field of view it gives.
  QTest::mouseClick(lens->optFOVFocal(1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  type(lens->txtLensParams(11), "10");
  w->action("mnuFile_3")->trigger();
  EXPECT_NE(savedFov(), fov);
  EXPECT_EQ(lens->txtLensParams(0)->text().toStdString(), savedFov());
}

// ---- Step 4: Modify Values... -----------------------------------------------------------------------

TEST_F(TypedTextTest, ModifyValuesTakesOnlyNumbersWrittenWhole) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F5);
  OptimizerPage& page = *w->optimizerPage();
  // Modify Values... on image 2's pitch, the answer typed into the prompt. A
  // refused answer keeps the prompt open with what was typed: it is then
  // cancelled.
  bool stayed = false;
  QString kept;
  auto modify = [&](const char* typed) {
    stayed = false;
    QListWidget* pitch = page.lvOptimizeParams(1);
    const QPoint at = pitch->visualItemRect(pitch->item(1)).center();
    pitch->clearSelection();
    pitch->item(1)->setSelected(true);
    OnModal<frmParamEdit> edit([&, typed](frmParamEdit& d) {
      auto* box = d.findChild<QLineEdit*>("txtValue");
      box->selectAll();
      QTest::keyClicks(box, typed);
      d.accept();
      if (d.isVisible()) {
        stayed = true;
        kept = box->text();
        d.reject();
      }
    });
    QTimer::singleShot(50, [] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (a->objectName() == "mnuCheckUseControlPoint_2") {
          menu->close();
          a->trigger();
        }
    });
    QTest::mouseClick(pitch->viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(edit.seen, 1);
  };
  struct Case {
    const char* typed;
    float taken;  // NaN: refused
  };
  const float refused = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{"abc", refused},  {"0+5", refused}, {"3abc", refused}, {"1e400", refused},
                        {"+5", 5},         {" 12.5 ", 12.5f}, {"1e2", 100},     {"1,5", 1.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const float before = project().fileDataForIndex(2)->pitch;
    const QString row = page.lvOptimizeParams(1)->item(1)->text();
    const std::size_t messages = dialogs->count("messageBox");
    modify(c.typed);
    if (std::isnan(c.taken)) {
      EXPECT_EQ(lastMessage(), "Pitch" + kSingle + c.typed + "\".");
      EXPECT_TRUE(stayed);
      EXPECT_EQ(kept.toStdString(), c.typed);
      EXPECT_EQ(project().fileDataForIndex(2)->pitch, before);
      EXPECT_EQ(page.lvOptimizeParams(1)->item(1)->text(), row);
    } else {
      EXPECT_EQ(dialogs->count("messageBox"), messages) << lastMessage();
      EXPECT_EQ(project().fileDataForIndex(2)->pitch, c.taken);
    }
    const QString shown = page.lvOptimizeParams(1)->item(1)->text();
    saveAndReopen(*w);
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(page.lvOptimizeParams(1)->item(1)->text(), shown);
  }
}

// ---- The lens preset editor and the Lens Calculator -------------------------------------------------------

// A preset's multiplier is one the lens tab works with: a preset made with
// one and used shows on the lens tab what the project saves.
TEST_F(TypedTextTest, ThePresetEditorRefusesAMultiplierThatCannotBe) {
  auto w = openWindow();
  makeProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  struct Case {
    int box;
    const char* typed;
    std::string message;
  };
  const std::string multiplier = "The focal length multiplier must be a number of at least 0.001, not \"";
  const Case cases[] = {{8, "0", multiplier},          {8, "-1", multiplier},
                        {8, "abc", multiplier},        {0, "abc", "Distortion (a)" + kSingle},
                        {7, "3abc", "Vert. Shear (t)" + kSingle}, {4, "1e400", "Horiz. Shift (d)" + kSingle}};
  int refusals = 0;
  {
    OnModal<frmPresetNameEntry> editor([&](frmPresetNameEntry& d) {
      d.findChild<QLineEdit*>("txtName")->setText("Typed");
      for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* box = d.findChild<QLineEdit*>(QString("txtLensParam_%1").arg(c.box));
        const QString kept = box->text();
        box->setText(c.typed);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(lastMessage(), c.message + c.typed + "\".");
        refusals += 1;
        box->setText(kept);
      }
      d.findChild<QLineEdit*>("txtLensParam_8")->setText("1,5");
      QTest::mouseClick(d.findChild<QPushButton*>("cmdAction_0"), Qt::LeftButton);
    });
    QTest::mouseClick(w->lensPage()->cmdLensPreset(1), Qt::LeftButton);
    EXPECT_EQ(editor.seen, 1);
  }
  EXPECT_EQ(refusals, static_cast<int>(std::size(cases)));
  frmLensData* presets = w->editorDialogs().lensPresets();
  ASSERT_NE(presets, nullptr);
  auto* rows = presets->findChild<QTreeWidget*>("lvLensSettings");
  ASSERT_EQ(rows->topLevelItemCount(), 1);
  rows->setCurrentItem(rows->topLevelItem(0));
  QTest::mouseClick(presets->findChild<QPushButton*>("cmdLensSettings_4"), Qt::LeftButton);
  EXPECT_EQ(w->lensPage()->txtLensParams(6)->text(), "1.5");
  EXPECT_EQ(project().focal_length_multiplier, 1.5f);
  const std::vector<QString> shown = storedLensBoxes(*w);
  saveAndReopen(*w);
  QTest::keyClick(w.get(), Qt::Key_F3);
  EXPECT_EQ(storedLensBoxes(*w), shown);
  EXPECT_NE(saved().find("#-FocalLengthMultiplier 1.5"), std::string::npos);
}

TEST_F(TypedTextTest, TheLensCalculatorRefusesAnImageThatIsNotThere) {
  auto w = openWindow();
  w->action("mnuShowLensCalculator")->trigger();
  formLensCalculator* calculator = w->editorDialogs().lensCalculator();
  ASSERT_NE(calculator, nullptr);
  calculator->entry(0)->setText("18");
  calculator->entry(1)->setText("90");
  QTest::mouseClick(calculator->findChild<QPushButton*>("cmdCompute_0"), Qt::LeftButton);
  ASSERT_NEAR(mcSng(calculator->entry(4)->text().toStdString()), 90, 0.05);
  struct Case {
    int entry;  // 2 width, 3 height
    const char* typed;
    const char* message;  // nullptr: taken
  };
  const Case cases[] = {
      {2, "0", "The width must be a number from 1 to 2147483647, not \"0\"."},
      {2, "-3000", "The width must be a number from 1 to 2147483647, not \"-3000\"."},
      {2, "0.4", "The width must be a number from 1 to 2147483647, not \"0.4\"."},
      {3, "0", "The height must be a number from 1 to 2147483647, not \"0\"."},
      {2, " 3000 ", nullptr},
      {2, "+3e3", nullptr},
      {3, "2000,0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const char* button : {"cmdCompute_0", "cmdCompute_1"}) {
      calculator->entry(4)->setText("-");
      calculator->entry(6)->setText("-");
      const std::size_t messages = dialogs->count("messageBox");
      calculator->entry(c.entry)->setText(c.typed);
      QTest::mouseClick(calculator->findChild<QPushButton*>(button), Qt::LeftButton);
      QLineEdit* result = calculator->entry(std::string(button) == "cmdCompute_0" ? 4 : 6);
      if (c.message) {
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(result->text(), "-");
      } else {
        EXPECT_EQ(dialogs->count("messageBox"), messages) << lastMessage();
        EXPECT_NEAR(mcSng(result->text().toStdString()), std::string(button) == "cmdCompute_0" ? 90 : 18, 0.05);
      }
    }
    calculator->entry(2)->setText("3000");
    calculator->entry(3)->setText("2000");
  }
  calculator->close();
}

// ---- A decimal comma -------------------------------------------------------------------------------

// Under a locale whose decimal point is a comma, "1,5" is typed as 1.5 in
// each form, and the project file still holds "1.5".
TEST_F(TypedTextTest, UnderADecimalCommaLocaleTheFormsTakeOneCommaFive) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  struct Restore {
    ~Restore() { std::setlocale(LC_ALL, "C"); }
  } restore;
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  auto w = openWindow();
  makeProject(*w);
  SourceImagesPage* page = w->sourceImagesPage();
  clickRow(*w, 1);
  type(page->txtYawPitchRoll(0), "1,5");
  QTest::mouseClick(page->cmdYawPitchRollUpdate(0), Qt::LeftButton);
  EXPECT_EQ(list(*w)->topLevelItem(0)->text(srccol::Yaw), "1.5");
  QTest::keyClick(w.get(), Qt::Key_F3);
  typeAndLeave(w->lensPage()->txtLensParams(6), "1,5");
  EXPECT_EQ(w->lensPage()->txtLensParams(6)->text(), "1.5");
  EXPECT_EQ(dialogs->count("messageBox"), 0u) << lastMessage();
  saveAndReopen(*w);
  EXPECT_EQ(project().fileDataForIndex(1)->yaw, 1.5f);
  EXPECT_EQ(project().focal_length_multiplier, 1.5f);
  EXPECT_NE(saved().find(" y1.5 "), std::string::npos);
  EXPECT_NE(saved().find("#-FocalLengthMultiplier 1.5"), std::string::npos);
}

}  // namespace
}  // namespace corv::desk::test
