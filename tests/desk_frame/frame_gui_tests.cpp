// The main window driven offscreen through its real forms.
#include <sys/stat.h>

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <functional>

#include "desk/cpeditor/gui/CloseUpWindow.h"
#include "desk/cpeditor/gui/ImageViewer.h"
#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/aboutinfo.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/StepKeyFilter.h"
#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/gui/dialogs/AboutDialog.h"
#include "desk/mainwindow/gui/services/MessageWindow.h"
#include "desk/mainwindow/gui/services/QtDialogs.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/mainwindow/gui/services/SimpleMessageWindow.h"
#include "desk/mainwindow/gui/services/TimedMessageDialog.h"
#include "desk/mainwindow/gui/services/TinyNoteWindow.h"
#include "desk/mainwindow/menumodel.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Base fixture of the window tests. It adds one helper to WindowTest, for tests in which the place
// of the keyboard focus matters; tests that call QTest::keyClick on the window itself bypass the
// focused control.
class FrameGuiTest : public WindowTest {
 protected:
  // A key as the window system delivers it: to the focused control.
  static void press(MainWindow& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Focus is a property of the whole application, so it may be null or lie in another top-level
    // window. The key goes to the focused control only if that control belongs to w, otherwise to
    // w itself, so that a leftover dialog cannot swallow it.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == &w ? focus : static_cast<QWidget*>(&w), key, modifiers);
  }
};

// Checks both ways of changing the step, the function keys and the toolbar buttons, against the
// current tab, the visible page and the checked state of the button.
TEST_F(FrameGuiTest, FunctionKeysAndToolbarSwitchSteps) {
  auto w = openWindow();
  EXPECT_EQ(w->currentTab(), 0);
  // Indexed by tab number, so F2 stands for tab 0 and F6 for tab 4.
  const int keys[5] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6};
  // The order avoids starting with tab 0, which is already shown, and never names the same tab
  // twice in a row. Each key press therefore has to change something for the check after it to
  // pass.
  for (int tab : {2, 4, 1, 3, 0}) {
    QTest::keyClick(w.get(), static_cast<Qt::Key>(keys[tab]));
    EXPECT_EQ(w->currentTab(), tab);
    // All five pages are asked, not just the wanted one, so a page left visible beneath the new
    // one is noticed as well.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(w->page(k)->isVisible(), k == tab) << tab << " " << k;
  }
  for (int tab : {3, 1, 4}) {
    // Action names count from one while tabs count from zero: tab 3 belongs to "Toolbar1_4". The
    // click goes to the button the toolbar made for the action, which covers the route through the
    // toolbar rather than triggering the action directly.
    auto* button = qobject_cast<QToolButton*>(w->stepToolBar()->widgetForAction(w->action(QString("Toolbar1_%1").arg(tab + 1))));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->currentTab(), tab);
    EXPECT_TRUE(w->action(QString("Toolbar1_%1").arg(tab + 1))->isChecked());
  }
}

// The step tabs on any side of the frames: the strip is as thick as one row of
// tabs, and the frames keep the rest of the window, also after the layout ran
// again (a resize) with the strip already turned.
TEST_F(FrameGuiTest, TabStripOnEverySideLeavesTheFramesTheirRoom) {
  struct Case {
    int position;
    bool upright;  // the tabs stand on the left or right of the frames
  };
  // Positions 0 and 1 lay the strip flat, 2 and 3 stand it upright. The flag tells the
  // measurements below which of width and height is the thickness and which the length.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(c.position);
    // The text has to be in settingsFile before openWindow is called, because the strip's position
    // is to be in force from the window's start.
    settingsFile = engineSettings() + "ShowScreenTabs=1\r\nScreenTabPosition=" + std::to_string(c.position) + "\r\n";
    auto w = openWindow();
    // Two different sizes, since resizing a widget to the size it already has sends no resize
    // event and the layout would not run a second time.
    w->resize(1200, 760);
    w->resize(1280, 800);
    QApplication::processEvents();
    auto* strip = w->findChild<QTabBar*>("SSTabMainHeaders");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    const int thickness = c.upright ? strip->width() : strip->height();
    const int length = c.upright ? strip->height() : strip->width();
    EXPECT_LT(thickness, 80);
    const QRect frame = w->page(0)->geometry();
    EXPECT_EQ(length, c.upright ? frame.height() : frame.width());
    const QWidget* tabControl = w->findChild<QWidget*>("SSTabMain");
    ASSERT_NE(tabControl, nullptr);
    // The 40 pixels are slack for margins. In a control 700 high with a strip 30 thick, the frame
    // has to be higher than 630; a layout that reserved the strip's length instead of its
    // thickness would fall far below that.
    if (c.upright) EXPECT_GT(frame.width(), tabControl->width() - thickness - 40);
    else EXPECT_GT(frame.height(), tabControl->height() - thickness - 40);
    EXPECT_FALSE(frame.intersects(strip->geometry()));
  }
}

// Preferences' OK choosing the outside preview viewer while the Create step
// is shown: the preview's size row and script button take their room, every
// control of the step whole and on it, at 1024 x 700 and at 800 x 600; back
// to the own viewer likewise.
TEST_F(FrameGuiTest, TheCreateStepKeepsItsControlsWholeWhenThePreviewViewerChanges) {
  auto w = openWindow();
  QTest::keyClick(w.get(), Qt::Key_F6);
  CreatePage* page = w->createPage();
  for (const QSize size : {QSize(1024, 700), QSize(800, 600)}) {
    w->resize(size);
    QApplication::processEvents();
    // The outside viewer comes first and the own viewer second, so each window size sees the extra
    // controls appear and then go away again on the same page.
    for (const int own : {0, 1}) {
      SCOPED_TRACE(std::to_string(size.width()) + (own ? " own viewer" : " outside viewer"));
      settings().useInternalPreviewViewer = static_cast<std::int16_t>(own);
      // Changing the setting alone moves nothing on the screen; this call makes the window take it
      // up, and the events processed after it let pending layout work finish before anything is
      // measured.
      w->refreshScreensAfterPreferencesChange();
      QApplication::processEvents();
      // Stops the test here when the step did not switch, because the measurements below would
      // then describe the wrong arrangement. isVisibleTo asks whether the button would be seen
      // with the page shown, whatever the state of the windows around it.
      ASSERT_EQ(page->cmdShowScript(0)->isVisibleTo(page), own == 0);
      int controls = 0;
      for (QWidget* c : page->findChildren<QWidget*>()) {
        // Only push buttons and line edits are measured, and only those on view; a hidden control
        // may keep an old position outside the page without harm.
        if (!c->isVisibleTo(page) || !(qobject_cast<QPushButton*>(c) || qobject_cast<QLineEdit*>(c))) continue;
        ++controls;
        // findChildren also returns controls inside nested containers, whose own position is
        // relative to their parent. Mapping the top left corner to the page gives all of them one
        // coordinate system before the comparison with the page's rectangle.
        const QRect onPage(c->mapTo(page, QPoint(0, 0)), c->size());
        EXPECT_GE(c->height(), c->minimumSizeHint().height()) << c->objectName().toStdString();
        EXPECT_TRUE(page->rect().contains(onPage)) << c->objectName().toStdString();
      }
      // Keeps the loop from passing on nothing: if the search found no controls, none of the
      // checks inside it would have run.
      EXPECT_GE(controls, 10);
      if (own == 0) EXPECT_GT(page->cmdRunPTools(0)->y(), page->cmdShowScript(0)->geometry().bottom());
    }
  }
}

// Text typed into a box is not confirmed with Enter or by moving the focus; leaving the step with
// a function key is what has to carry it into the project. A Lens value and a Create value are
// tried, one a float and one a whole number.
TEST_F(FrameGuiTest, ValueTypedOnATabIsInTheProjectAfterSwitching) {
  auto w = openWindow();
  QTest::keyClick(w.get(), Qt::Key_F3);
  QLineEdit* fov = w->lensPage()->txtLensParams(0);
  fov->setFocus();
  // Selecting everything first makes the typed characters replace the old value; otherwise "72.5"
  // would be joined to whatever the box showed.
  fov->selectAll();
  QTest::keyClicks(fov, "72.5");
  QTest::keyClick(w.get(), Qt::Key_F6);
  EXPECT_FLOAT_EQ(project().lens_FOV, 72.5f);
  QLineEdit* width = w->createPage()->txtPanoSize(2);
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, "4321");
  QTest::keyClick(w.get(), Qt::Key_F2);
  EXPECT_EQ(project().full_width, 4321);
}

// ---- Screen and project kept in step --------------------------------------------------

// A project saved, its tabs visited, saved again: the file does not change.
TEST_F(FrameGuiTest, LeavingAndReenteringEveryTabLeavesTheProjectFileAsItWas) {
  // One project to send through the tabs. build changes the project after its three photographs
  // were added, so it may use the one-based indices 1 to 3 of fileDataForIndex.
  struct Case {
    const char* name;
    const char* stitcher;
    std::function<void(cPTObject&)> build;
  };
  // The values are ones a screen could easily damage when it reads its controls back: numbers with
  // more digits than a short display has, numbers beyond a list's usual entries, and options that
  // matter to one stitcher but not to another. Any rounding or resetting shows up as a changed
  // file.
  const Case cases[] = {
      {"response curve only", "/opt/corvanta/corvweave",
       [](cPTObject& p) { p.fileDataForIndex(2)->photometric.i = 0.125; }},
      {"camera values with 9 significant digits", "/opt/corvanta/corvweave",
       [](cPTObject& p) {
         auto f = p.fileDataForIndex(1);
         // Nine significant digits are more than a float holds reliably, and the sizes run from
         // thousandths to hundreds, so a display with a fixed number of decimals would lose digits
         // from some of them.
         f->camera.a = 1.23456789, f->camera.b = -0.123456789, f->camera.c = 12.3456789;
         f->camera.d = 0.00123456789, f->camera.e = 123.456789, f->camera.f = -9.87654321;
       }},
      {"projection 27, output format 13", "/opt/corvanta/corvweave",
       [](cPTObject& p) {
         p.projection = 27;
         p.output_file_format = 13;
       }},
      {"PTStitcher options and unlinked lenses", "/usr/bin/PTStitcher",
       [](cPTObject& p) {
         p.morphToFit = 1;
         p.color_correct_mode = 1;
         p.link_a = false;
         p.link_FOV = false;
         // Both lens links are off at this point, so single photographs can carry values of their
         // own; here a and the field of view differ from those of the other images and have to
         // stay different.
         p.fileDataForIndex(2)->lens_a = 0.0123457f;
         p.fileDataForIndex(3)->lens_FOV = 61.25f;
         p.interpolatorSetting = 9;
         p.referenceImage = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = openWindow();
    // The case's stitcher, in place of the one the settings file named.
    settings().PTStitcherLocation = c.stitcher;
    // Set after openWindow, like the stitcher above, because opening the window takes the settings
    // from the file and would replace values given earlier.
    settings().PTOptimizerLocation = "/opt/corvanta/corvweave";
    cPTObject& p = project();
    for (int k = 0; k < 3; ++k) {
      auto f = std::make_shared<cFileData>();
      f->name = (temp.path() / ("img" + std::to_string(k) + ".jpg")).string();
      f->width = 3000, f->height = 2000, f->lens_FOV = 50, f->yaw = 40.f * k;
      p.addFileData(f);
    }
    c.build(p);
    // The photographs and options were put into the project directly, past the screens. The form
    // therefore has to drop what it remembers as shown and draw the active tab again; otherwise
    // its next reading of the controls could bring back the values of the empty project.
    w->form().sync().forgetShownValues();
    w->form().showActiveTab(-1, true);
    const std::string path = (temp.path() / "tabs.cvn").string();
    ASSERT_EQ(w->form().saveProject(path, false), path);
    // The program's own first save is the reference, not a text written by hand, so the test asks
    // just one thing: whether visiting the tabs alters anything.
    const std::string saved = corv::test::readFile(path);
    // The second round catches a change that builds on the first, such as a value rounded once
    // more each time it is shown. Each round ends on F2, so the second save happens on the tab the
    // first one started from.
    for (int round = 0; round < 2; ++round)
      for (Qt::Key key : {Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F2}) QTest::keyClick(w.get(), key);
    ASSERT_EQ(w->form().saveProject(path, false), path);
    EXPECT_EQ(corv::test::readFile(path), saved);
    // Gives the next case an empty project. Without it the three photographs of this case would
    // still be there and the indices used by build would point at the old ones.
    installProject(std::make_shared<cPTObject>());
  }
}

// ---- Keys ------------------------------------------------------------------------------

TEST_F(FrameGuiTest, ALetterTypedIntoTheScriptBoxDoesNotStartAStitch) {
  // Single letters work as keys of the Create step, P for the preview and C for the final picture,
  // and must do so only outside text boxes. The counters stand for the stitches that would have
  // been started.
  auto w = openWindow();
  int previews = 0, creates = 0;
  // The connection is asserted because a handler that was never attached would leave the counter
  // at zero and let the first checks pass for the wrong reason.
  ASSERT_TRUE(w->connectButton("cmdRunPTools_0", [&] { ++previews; }));
  ASSERT_TRUE(w->connectButton("cmdRunPTools_1", [&] { ++creates; }));
  QTest::keyClick(w.get(), Qt::Key_F6);
  QPlainTextEdit* script = w->createPage()->txtScript();
  // A hidden widget does not receive the keyboard focus, so the script box is shown first,
  // whatever viewer setting is in force.
  script->show();
  script->setFocus();
  // The text contains both shortcut letters. It has to arrive in the box complete, with neither
  // counter moving.
  QTest::keyClicks(script, "p c");
  EXPECT_EQ(previews, 0);
  EXPECT_EQ(creates, 0);
  EXPECT_EQ(script->toPlainText(), "p c");
  // Outside a text box the letters are the step's keys.
  w->createPage()->comboGlobalOptions()->setFocus();
  // The presses that follow go to the focused control. If the focus had stayed in the script box,
  // the letters would be typed there and the counts below would mean nothing.
  ASSERT_EQ(QApplication::focusWidget(), w->createPage()->comboGlobalOptions());
  press(*w, Qt::Key_P);
  EXPECT_EQ(previews, 1);
  press(*w, Qt::Key_C);
  EXPECT_EQ(creates, 1);
  // With Ctrl held no shortcut applies.
  press(*w, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(previews, 1);
  // A disabled button is not pressed by its key.
  w->createPage()->cmdRunPTools(0)->setEnabled(false);
  press(*w, Qt::Key_P);
  EXPECT_EQ(previews, 1);
  // A hidden one is: with the internal preview viewer "Show/Edit Script" is
  // not shown, and S still shows the script.
  int scripts = 0;
  ASSERT_TRUE(w->connectButton("cmdShowScript_0", [&] { ++scripts; }));
  auto* showScript = qobject_cast<QAbstractButton*>(w->control("cmdShowScript_0"));
  ASSERT_NE(showScript, nullptr);
  showScript->hide();
  press(*w, Qt::Key_S);
  EXPECT_EQ(scripts, 1);
}

// A step reached by its function key takes the keyboard focus itself, wherever
// the focus was: the step's letter keys act at once and are typed into none
// of its boxes (P after F6 starts a preview, the Horiz FOV box keeps its text).
TEST_F(FrameGuiTest, AfterAStepKeyTheStepsLettersAreNotTypedIntoABox) {
  // In each case the focus is put on some control of a step, then F6 and P are pressed the way a
  // user would. The result is read from the count of previews and from the text of the Horiz FOV
  // box.
  auto w = openWindow();
  int previews = 0;
  ASSERT_TRUE(w->connectButton("cmdRunPTools_0", [&] { ++previews; }));
  struct Case {
    const char* name;
    Qt::Key step;
    std::function<QWidget*(MainWindow&)> focus;
  };
  // The starting points differ in kind: a list, a text box, another list, and a control of the
  // Create step itself. In the last case F6 is pressed with that step already shown, so the focus
  // has to be right even when no tab changes.
  const Case cases[] = {
      {"the source list", Qt::Key_F2, [](MainWindow& m) -> QWidget* { return m.sourceImagesPage()->listViewSourceImages(); }},
      {"a lens box", Qt::Key_F3, [](MainWindow& m) -> QWidget* { return m.lensPage()->txtLensParams(0); }},
      {"the reference list", Qt::Key_F5, [](MainWindow& m) -> QWidget* { return m.optimizerPage()->lvOptimizeParams(5); }},
      {"the Create step itself", Qt::Key_F6, [](MainWindow& m) -> QWidget* { return m.createPage()->comboGlobalOptions(); }},
  };
  // The preview counter runs on over all cases, so the expected number grows with it: 1 after the
  // first case, 4 after the last.
  int expected = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    press(*w, k.step);
    QWidget* before = k.focus(*w);
    before->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), before);
    press(*w, Qt::Key_F6);
    ASSERT_EQ(w->currentTab(), 4);
    // Uses the key filter's own test for a text box, the one that decides whether a letter is
    // typed or acts as a shortcut.
    EXPECT_FALSE(StepKeyFilter::isEditableText(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
    QLineEdit* horizontal = w->createPage()->txtPanoramaParams(0);
    // Read after the step is shown and before P is pressed, because entering the step may itself
    // fill the box.
    const QString fov = horizontal->text();
    press(*w, Qt::Key_P);
    EXPECT_EQ(previews, ++expected);
    EXPECT_EQ(horizontal->text(), fov);
  }
}

// A Control Points page that records the keys it is given.
class RecordingPage : public StepPage {
 public:
  // Key codes in the order in which they arrived, with modifier keys listed as keys of their own.
  std::vector<int> keys;
  bool handleKey(QKeyEvent* event) override {
    // Releases and other key events are passed over, so one click of a key leaves one entry.
    if (event->type() != QEvent::KeyPress) return false;
    keys.push_back(event->key());
    // Claims N and declines everything else, which lets the test see that a declined key is
    // recorded too.
    return event->key() == Qt::Key_N;
  }
};

// Covers the forwarding of keys to the third step: the page put in by the test hears them while
// its step is shown and no longer hears them afterwards. The page is handed to the window and the
// test does not delete it.
TEST_F(FrameGuiTest, ControlPointKeysGoToTheControlPointsPage) {
  auto w = openWindow();
  QTest::keyClick(w.get(), Qt::Key_F4);
  EXPECT_EQ(w->currentTab(), 2);
  // The placeholder takes no keys; the menus still work.
  QTest::keyClick(w.get(), Qt::Key_F5);
  EXPECT_EQ(w->currentTab(), 3);
  auto* page = new RecordingPage;
  w->replaceControlPointsPage(page);
  EXPECT_EQ(w->controlPointsPage(), page);
  QTest::keyClick(w.get(), Qt::Key_F4);
  EXPECT_TRUE(page->isVisible());
  // The change to this step may already have left an entry, so the list is emptied and holds just
  // the presses made below.
  page->keys.clear();
  press(*w, Qt::Key_N);
  press(*w, Qt::Key_S, Qt::ShiftModifier);
  // Three entries from two presses: QTest sends the Shift key itself before a key with
  // ShiftModifier, so the list reads N, Shift, S.
  EXPECT_EQ(page->keys, (std::vector<int>{Qt::Key_N, Qt::Key_Shift, Qt::Key_S}));
  // On another step the page hears nothing.
  QTest::keyClick(w.get(), Qt::Key_F2);
  press(*w, Qt::Key_N);
  // Still the three entries from before; the N pressed on the first step was not added.
  EXPECT_EQ(page->keys.size(), 3u);
}

// A page whose layout fails while the test asks it to.
class FailingLayoutPage : public StepPage {
 public:
  // Starts as false so that the page can be put into the window and laid out normally; the test
  // chooses the moment of the failure.
  bool fail = false;
  void layoutPage(const cMainLayout&) override {
    // The error's text comes from its Visual Basic number, and the test looks for that text,
    // "Overflow", in the log.
    if (fail) throw VbError(vberr::Overflow);
  }
};

// A failed layout is logged and the window leaves the maximized state for
// 80 % of the screen.
TEST_F(FrameGuiTest, ALayoutErrorGivesTheWindowEightyPercentOfTheScreen) {
  auto w = openWindow();
  auto* page = new FailingLayoutPage;
  w->replaceControlPointsPage(page);
  // Turned on before the failure is provoked, since the message is written while the window is
  // being maximized.
  logToFile();
  page->fail = true;
  w->showMaximized();
  const QSize screen = w->screen()->size();
  // Multiplying before dividing keeps the whole-number arithmetic useful: a screen 1024 wide gives
  // 8192 / 10 = 819, whereas 8 / 10 on its own would be 0.
  const QSize wanted(screen.width() * 8 / 10, screen.height() * 8 / 10);
  // Changes of the window state arrive through the event loop, so the test waits for both
  // conditions together, for up to five seconds, instead of checking right after the call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMaximized() && w->size() == wanted; }, 5000))
      << w->size().width() << "x" << w->size().height();
  // Ends the failures before the window is torn down, so that a later layout does not throw again.
  page->fail = false;
  EXPECT_NE(logText().find("resize error: Overflow"), std::string::npos);
}

// ---- Menus -----------------------------------------------------------------------------

TEST_F(FrameGuiTest, EveryMenuEntryIsThereByItsNameWithCaptionAndShortcut) {
  auto w = openWindow();
  // The menu model is the reference. Every named entry must have an action, and every one that is
  // not a separator must also show the caption and shortcut the model gives it.
  for (const MenuEntry& e : mainMenuEntries()) {
    if (e.name.empty()) {
      continue;
    }
    QAction* a = w->action(QString::fromStdString(e.name));
    ASSERT_NE(a, nullptr) << e.name;
    // A caption of "-" marks a separator, which has a name but no text or shortcut to compare.
    if (e.caption == "-") continue;
    EXPECT_EQ(a->text().toStdString(), e.caption) << e.name;
    EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromStdString(e.shortcut))) << e.name;
  }
  for (const MenuEntry& e : popupMenuEntries()) {
    if (!e.name.empty()) {
      EXPECT_NE(w->action(QString::fromStdString(e.name)), nullptr) << e.name;
    }
  }
  // Entries another piece of work brings are disabled until it connects them
  // ("Apply Parameters From Another Image..." stays so); a handler connected
  // later runs beside the ones there.
  EXPECT_FALSE(w->action("mnuSourceApplyParams")->isEnabled());
  int batches = 0;
  ASSERT_TRUE(w->connectAction("mnuTools_1", [&] { ++batches; }));
  // Connecting a handler is what enables the entry, and the shortcut pressed next shows that the
  // enabled action reaches the handler exactly once.
  EXPECT_TRUE(w->action("mnuTools_1")->isEnabled());
  QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(batches, 1);
  // The layout image needs a preview stitcher (the workflow lends the program's).
  w->setPreviewStitcher({});
  EXPECT_FALSE(w->action("mnuCreateLayoutImage")->isEnabled());
  // The stitcher is never run here. The presence of a function is enough to enable the entry, as
  // its absence was enough to disable it.
  w->setPreviewStitcher([](const std::string&, const std::string&, bool) { return true; });
  EXPECT_TRUE(w->action("mnuCreateLayoutImage")->isEnabled());
  EXPECT_TRUE(w->action("mnuFile_1")->isEnabled());
  EXPECT_FALSE(w->action("mnuQRVInterpolate")->isVisible());
  EXPECT_NE(w->control("lvOptimizeParams_13"), nullptr);
  EXPECT_NE(w->control("cmdParameterUtilities_33"), nullptr);
  EXPECT_NE(w->control("txtLensParams_14"), nullptr);
  EXPECT_NE(w->control("comboGlobalOptions_2"), nullptr);
}

// ---- Project lifecycle -------------------------------------------------------------------

class LifecycleGui : public FrameGuiTest {
 protected:
  // Three photographs in a folder with a blank, and a project of them.
  std::string makeProject(MainWindow& w, const std::string& name) {
    const fs::path folder = temp.path() / "My Panoramas";
    fs::create_directories(folder);
    cPTObject& p = project();
    for (int k = 0; k < 3; ++k) {
      // The names run from IMG_0001 to IMG_0003. The test for untitled projects relies on them,
      // since the name it expects is built from the first and the last photograph.
      const fs::path image = folder / ("IMG_000" + std::to_string(k + 1) + ".jpg");
      QImage picture(120, 80, QImage::Format_RGB32);
      picture.fill(QColor(40 * k, 100, 200));
      // Real pictures are written because some tests display them. The checks in this helper are
      // EXPECT, not ASSERT, because it returns a value and ASSERT may only be used in functions
      // returning void.
      EXPECT_TRUE(picture.save(QString::fromStdString(image.string())));
      auto f = std::make_shared<cFileData>();
      f->name = image.string();
      // Width and height have to agree with the 120 x 80 picture written above. The yaw steps by
      // 30 degrees, giving 0, 30 and 60.
      f->width = 120, f->height = 80, f->lens_FOV = 50, f->yaw = 30.f * k;
      p.addFileData(f);
    }
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = p.filenameForIndex(1), cp->image2 = p.filenameForIndex(2);
    cp->x1 = 100, cp->y1 = 40, cp->x2 = 20, cp->y2 = 41;
    p.colControlPoints.add(cp);
    // The project was filled without the window's knowledge, so the active tab is drawn again
    // before the save; otherwise the list on the first step would still be empty.
    w.form().showActiveTab(-1, true);
    const std::string path = (folder / name).string();
    // Saves and also enters the path in the list of recent projects, on which the tests of that
    // list depend.
    EXPECT_TRUE(w.form().saveAndUpdateRecentlyUsed(path, false));
    return path;
  }
};

TEST_F(LifecycleGui, SavedClosedReopenedAndSavedAgainIsByteIdentical) {
  auto w = openWindow();
  const std::string path = makeProject(*w, "round trip.cvn");
  const std::string first = corv::test::readFile(path);
  w->form().fileNew();
  EXPECT_EQ(project().colImageFiles.count(), 0u);
  EXPECT_EQ(w->sourceImagesPage()->listViewSourceImages()->topLevelItemCount(), 0);
  // The path is passed in quotation marks, as on a command line, and must come back without them.
  // The blanks in the folder and in the file name make the quoting matter.
  ASSERT_EQ(w->form().openProjectFile("\"" + path + "\""), path);
  EXPECT_EQ(w->windowTitle().toStdString(), path);
  EXPECT_EQ(w->sourceImagesPage()->listViewSourceImages()->topLevelItemCount(), 3);
  for (Qt::Key key : {Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F2}) QTest::keyClick(w.get(), key);
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);  // File, Save
  EXPECT_EQ(corv::test::readFile(path), first);
  // No box at all also means no question about saving: neither opening the project nor visiting
  // its tabs counted as a change.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

// File, Save (Ctrl+S) of an untitled project beside its photographs, where
// their project may stand already: the name steps past every name something
// stands under, numbered as Auto-Create numbers its project, and whatever
// stood there stays byte for byte; nothing is asked.
TEST_F(LifecycleGui, SavingAnUntitledProjectNeverWritesOverAnother) {
  // projects lists the files placed beside the photographs before the save, and saved is the name
  // the program has to choose. With the plain name and _0001 both taken, for example, it must
  // arrive at _0002.
  const struct {
    const char* name;
    std::vector<const char*> projects;  // projects standing beside the photographs
    bool folder;                        // a folder at the first name
    const char* saved;
  } cases[] = {
      {"a free name", {}, false, "IMG_0001-IMG_0003.cvn"},
      {"the project of the photographs", {"IMG_0001-IMG_0003.cvn"}, false, "IMG_0001-IMG_0003_0001.cvn"},
      {"it and the first number", {"IMG_0001-IMG_0003.cvn", "IMG_0001-IMG_0003_0001.cvn"}, false,
       "IMG_0001-IMG_0003_0002.cvn"},
      {"a folder", {}, true, "IMG_0001-IMG_0003_0001.cvn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp.path() / "My Panoramas";
    // Every case uses the same folder, so files saved by the previous one are removed first; they
    // would occupy names and shift the numbering.
    fs::remove_all(folder);
    installProject(std::make_shared<cPTObject>());
    auto w = openWindow();
    makeProject(*w, "scratch.cvn");
    // makeProject has to save under some name. Removing that file and resetting the project's name
    // afterwards leaves an untitled project beside nothing but its photographs.
    fs::remove(folder / "scratch.cvn");
    project().currentProjectName = "Untitled Project.cvn";
    // The inner folder makes the outer one non-empty, and its survival is checked below, so a save
    // that removed the folder to gain the name would be noticed.
    if (c.folder) fs::create_directories(folder / "IMG_0001-IMG_0003.cvn" / "inside");
    // Each file's content includes its own name, so one overwritten or exchanged with another
    // would be recognised.
    for (const char* name : c.projects) corv::test::writeFile(folder / name, std::string("points of ") + name);

    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);  // File, Save

    const fs::path saved = folder / c.saved;
    EXPECT_EQ(project().currentProjectName, saved.string());
    EXPECT_EQ(w->windowTitle().toStdString(), saved.string());
    ASSERT_TRUE(fs::is_regular_file(saved));
    // Finding the third photograph's path in the new file shows that the project itself was
    // written there, not just an empty file created under the name.
    EXPECT_NE(corv::test::readFile(saved).find((folder / "IMG_0003.jpg").string()), std::string::npos);
    for (const char* name : c.projects)
      EXPECT_EQ(corv::test::readFile(folder / name), std::string("points of ") + name);
    // Compared with the case's flag, so the check works in both directions: the folder is still
    // there where it was made, and none exists in the other cases.
    EXPECT_EQ(fs::is_directory(folder / "IMG_0001-IMG_0003.cvn" / "inside"), c.folder);
    EXPECT_EQ(dialogs->count("messageBox"), 0u);
    EXPECT_EQ(dialogs->count("saveFile"), 0u);
  }
}

TEST_F(LifecycleGui, ControlPointMenusActOnTheDisplayedPair) {
  auto w = openWindow();
  makeProject(*w, "points.cvn");
  QTest::keyClick(w.get(), Qt::Key_F4);  // the pair 1 and 2 on the Control Points tab
  // These entries work on a pair of images, so they must be enabled once the Control Points step
  // shows one.
  for (const char* name : {"mnuShowAllControlPoints", "mnuMicropositionAll", "mnuAddCornerControlPoints",
                           "mnuTriangulateLeft", "mnuTriangulateRight", "mnuSwapAllTriangles",
                           "mnuDeleteTrianglesLeft", "mnuDeleteTrianglesRight"})
    EXPECT_TRUE(w->action(name)->isEnabled()) << name;

  w->action("mnuShowAllControlPoints")->trigger();
  QWidget* list = nullptr;
  // The test has no pointer to the list window, so it looks for it by its title among the visible
  // top-level windows.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "Control Point Information") list = top;
  ASSERT_NE(list, nullptr);
  list->close();

  const std::size_t before = project().colControlPoints.count();
  w->action("mnuAddCornerControlPoints")->trigger();
  // One point for each corner. The count is compared with the one taken just before, so the point
  // that makeProject adds does not matter.
  EXPECT_EQ(project().colControlPoints.count(), before + 4);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

// "Move Control Point" from a point's own menu, and before its new place is
// clicked the project is saved, another step is shown or the window closes:
// the point stays the project's. The file holds every point where it was (as
// saved before the move), Step 1's CP Info counts it, and the move is over.
TEST_F(LifecycleGui, APointBeingMovedIsKeptBySavingSwitchingStepsAndClosing) {
  // One way of leaving a move unfinished. closes tells whether the window is gone afterwards, in
  // which case its pages cannot be examined any more.
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> act;
    bool closes;
  };
  const auto ctrlS = [](MainWindow& w) { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); };
  const Case cases[] = {
      {"Ctrl+S", ctrlS, false},
      {"File, Save", [](MainWindow& w) { w.action("mnuFile_3")->trigger(); }, false},
      {"Step 1, then Ctrl+S",
       [&](MainWindow& w) {
         QTest::keyClick(&w, Qt::Key_F2);
         ctrlS(w);
       },
       false},
      {"Step 4, then File, Exit, Yes", [](MainWindow& w) {
         QTest::keyClick(&w, Qt::Key_F5);
         w.action("mnuFile_40")->trigger();
       },
       true},
      {"the close box on Step 3, Yes", [](MainWindow& w) { w.close(); }, true},
      // What every tool that works on the project does first with Step 3 shown.
      {"a tool on the project", [](MainWindow& w) { w.form().updateFromCurrentScreenUnlessControlPoints(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installProject(std::make_shared<cPTObject>());
    auto w = openWindow();
    const std::string path = makeProject(*w, "moving.cvn");
    cPTObject& p = project();
    const std::string a = p.filenameForIndex(1), b = p.filenameForIndex(2), d = p.filenameForIndex(3);
    // Each row holds x1, y1, x2, y2 for a point between images 1 and 2. With the one from
    // makeProject that pair has four points; the point between images 2 and 3 added below makes
    // five in all.
    const int more[][4] = {{60, 20, 5, 25}, {80, 65, 10, 60}, {30, 50, 2, 50}};
    for (const auto& m : more) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = a, cp->image2 = b, cp->x1 = m[0], cp->y1 = m[1], cp->x2 = m[2], cp->y2 = m[3];
      p.colControlPoints.add(cp);
    }
    auto other = std::make_shared<cControlPoint>();
    other->Image1 = b, other->image2 = d, other->x1 = 110, other->y1 = 30, other->x2 = 15, other->y2 = 33;
    p.colControlPoints.add(other);
    ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
    // The reference is read after all five points are saved and before the move begins, so any
    // point lost, shifted or written in another order changes the comparison.
    const std::string saved = corv::test::readFile(path);
    std::size_t cLines = 0;
    // Counts the lines starting with "c ", which hold the control points. The leading line break
    // in the search keeps a "c " in the middle of a line from being counted.
    for (std::size_t at = saved.find("\nc "); at != std::string::npos; at = saved.find("\nc ", at + 1)) ++cLines;
    ASSERT_EQ(cLines, 5u);

    // Step 3, the pair 1 and 2; the second point's menu, "Move Control Point".
    QTest::keyClick(w.get(), Qt::Key_F4);
    auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage());
    ASSERT_NE(step, nullptr);
    ControlPointsPage* page = step->page();
    cControlPointEditor& editor = page->editor();
    // Replaces the display of the context menu, which would wait for a user. It answers with the
    // enabled move entry, or with null for nothing chosen, in which case the assertion on
    // controlPointBeingMoved fails.
    page->runMenu = [](QMenu& menu, const QPoint&) -> QAction* {
      for (QAction* action : menu.findChildren<QAction*>())
        if (action->objectName() == "mnuMoveControlPoint" && action->isEnabled()) return action;
      return nullptr;
    };
    const double m = editor.getViewerMagnification();
    ImageViewer* left = page->viewer(1);
    // Turns the picture position (60, 20) into a position in the visible part of the viewer: times
    // the magnification, minus the scrolled distance. At magnification 2 with an offset of (10, 0)
    // the click lands on (110, 40).
    const QPoint at = QPoint(static_cast<int>(std::lround(60 * m)), static_cast<int>(std::lround(20 * m))) -
                      left->scrollOffset();
    QTest::mouseClick(left->viewport(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_NE(page->lastMenu(), nullptr);
    ASSERT_EQ(page->lastMenu()->objectName(), "mnuControlPoint");
    ASSERT_TRUE(editor.controlPointBeingMoved);
    // While it is moved, the point is out of the project's collection, so four of five remain.
    // Anything that saves or counts at this moment has to put it back first.
    ASSERT_EQ(p.colControlPoints.count(), 4u) << "taken out while it moves";

    // The answer for the question about saving, which the cases that close the window are meant to
    // say Yes to.
    dialogs->answers = {vb::Yes};
    c.act(*w);

    EXPECT_EQ(corv::test::readFile(path), saved) << "every point, where it was";
    EXPECT_EQ(project().colControlPoints.count(), 5u);
    if (c.closes) {
      EXPECT_FALSE(w->isVisible());
      continue;
    }
    EXPECT_FALSE(editor.controlPointBeingMoved) << "the move is over";
    // The markers of the unfinished move must be gone from both pictures, or the editor would look
    // as if it still waited for the new place.
    EXPECT_TRUE(left->clickMarkers().empty());
    EXPECT_TRUE(page->viewer(2)->clickMarkers().empty());
    QTest::keyClick(w.get(), Qt::Key_F2);
    QTreeWidget* list = w->sourceImagesPage()->listViewSourceImages();
    ASSERT_GE(list->topLevelItemCount(), 2);
    // Reads as the total followed by the count for each partner image. Image 1 has four points,
    // all with image 2; image 2 has those four and one with image 3, hence five.
    EXPECT_EQ(list->topLevelItem(0)->text(srccol::CPInfo).toStdString(), "4: 4(i2)");
    EXPECT_EQ(list->topLevelItem(1)->text(srccol::CPInfo).toStdString(), "5: 4(i1), 1(i3)");
  }
}

TEST_F(LifecycleGui, TheRecentListIsInTheSettingsFileAfterClosing) {
  auto w = openWindow();
  const std::string older = makeProject(*w, "older.cvn");
  // Puts in an empty project directly, so that the second makeProject starts without the first
  // one's photographs.
  installProject(std::make_shared<cPTObject>());
  w->form().newProject();
  const std::string newer = makeProject(*w, "newer.cvn");
  // The newest project takes entry 1. The action's data carries the full path, needed to open it,
  // while its text shows just the file name.
  EXPECT_EQ(w->action("mnuRecentFiles_1")->data().toString().toStdString(), newer);
  EXPECT_EQ(w->action("mnuRecentFiles_1")->text().toStdString(), "newer.cvn");
  EXPECT_TRUE(w->action("mnuRecentFiles_0")->isVisible());
  EXPECT_TRUE(w->close());
  const std::string ini = corv::test::readFile(settings().m_inifile);
  // Oldest first: the newest is the last key.
  EXPECT_NE(ini.find("RecentlyUsed_1=" + older + "\r\nRecentlyUsed_2=" + newer + "\r\n"), std::string::npos) << ini;
}

// The settings file over a start of the window and its close, as the user
// keeps it: the lines the program does not own and the bytes of a file it
// could not read stay as they were.
class SettingsFileGui : public LifecycleGui {
 protected:
  // What the window said while it started (openWindow forgets it after).
  void afterSettingsRead() override { startMessages = dialogs->texts("messageBox"); }
  // A copy taken during the start, which lets a test examine messages that are no longer in the
  // dialogs' record once openWindow has returned.
  std::vector<std::string> startMessages;

  // A start of the program: settings and a project of its own, nothing from before.
  std::unique_ptr<MainWindow> start() {
    // The settings object is replaced, not just reset, so a value found after the start can only
    // come from the defaults or from the file.
    app_.settings = std::make_shared<cSettings>();
    settings().setDefaults();
    installProject(std::make_shared<cPTObject>());
    return openWindow();
  }
};

// The search resumes behind the inserted text. That is necessary here, because one replacement
// below contains the text it replaces: "\r\nZoomFactor=" sits inside its own substitute and would
// be found again without end. from must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Puts the byte-order mark in front and widens each byte to two, so 'A' becomes 00 41 in
// big-endian and 41 00 in little-endian order. The result is correct for ASCII text only.
std::string utf16(const std::string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

TEST_F(SettingsFileGui, AStartAndACloseLeaveTheSettingsFileByteForByte) {
  // The file the program writes, with a magnification and a recent project of the user's.
  {
    auto w = openWindow();
    makeProject(*w, "recent.cvn");
    settings().zoomFactor = 3.5f;
    ASSERT_TRUE(w->close());
  }
  const std::string written = corv::test::readFile(settings().m_inifile);
  // Both lines serve as anchors or evidence later. If either were missing, the replacements below
  // would do nothing or the values read at the next start would prove nothing.
  ASSERT_NE(written.find("\r\nRecentlyUsed_1="), std::string::npos) << written;
  ASSERT_NE(written.find("\r\nZoomFactor=3.5\r\n"), std::string::npos) << written;
  // The user's additions stand in four places: a comment on the first line, an unknown key in the
  // middle of a known section, a whole section between two known ones, and a comment right below a
  // section's heading.
  const std::string kept =
      "; my settings\r\n" +
      replaceAll(replaceAll(written, "\r\nZoomFactor=", "\r\nmyOwnKey=1\r\nZoomFactor="), "\r\n[Advanced]\r\n",
                 "\r\n\r\n[My Section]\r\nkey=value\r\n\r\n[Advanced]\r\n; scrolling\r\n");
  // read tells whether the program can take values from the file. Either way the bytes must be the
  // same after the close.
  const struct {
    const char* name;
    std::string bytes;
    bool read;
  } cases[] = {
      {"UTF-8", written, true},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + written, true},
      {"LF line ends", replaceAll(written, "\r\n", "\n"), true},
      {"comments, a section and a key of the user's", kept, true},
      {"the same with a byte-order mark and LF line ends", "\xEF\xBB\xBF" + replaceAll(kept, "\r\n", "\n"), true},
      {"UTF-16 LE", utf16(kept, false), false},
      {"UTF-16 BE", utf16(kept, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settingsFile = c.bytes;
    auto w = start();
    // Read: the magnification and the recent project of the file; else the defaults.
    EXPECT_EQ(settings().zoomFactor, c.read ? 3.5f : 2.0f);
    EXPECT_EQ(settings().colRecentlyUsedProjects.size(), c.read ? 1u : 0u);
    std::size_t told = 0;
    // Counts the messages beginning with this text; rfind with position 0 matches at the start
    // only. A count is used so that a warning given twice fails as well.
    for (const std::string& text : startMessages)
      if (text.rfind("Could not read the settings file " + settings().m_inifile + ": it is saved as UTF-16 text", 0) == 0)
        ++told;
    EXPECT_EQ(told, c.read ? 0u : 1u);
    ASSERT_TRUE(w->close());
    // The window is destroyed before the file is read, so anything written during its destruction
    // is included in the comparison.
    w.reset();
    EXPECT_EQ(corv::test::readFile(settings().m_inifile), c.bytes);
    EXPECT_EQ(dialogs->count("messageBox"), 0u) << "told once, at the start";
  }
}

TEST_F(LifecycleGui, AFreshStartRemembersTheOneProjectItSaved) {
  auto w = openWindow();
  // With no recent project the heading entry is hidden, which shows that the list really starts
  // empty.
  EXPECT_FALSE(w->action("mnuRecentFiles_0")->isVisible());
  const std::string path = makeProject(*w, "only.cvn");
  EXPECT_TRUE(w->close());
  const std::string ini = corv::test::readFile(settings().m_inifile);
  EXPECT_NE(ini.find("RecentlyUsed_1=" + path + "\r\n"), std::string::npos) << ini;
}

TEST_F(LifecycleGui, ACorruptProjectFileLeavesThePreviousProjectOnScreen) {
  auto w = openWindow();
  const std::string good = makeProject(*w, "good.cvn");
  // A shared pointer is kept, not an address: it holds the previous project alive, so a newly made
  // one cannot appear at the same address and pass for it.
  const auto before = app_.project;
  const std::string bad = (temp.path() / "bad.cvn").string();
  // The photograph's lines come before the bad value. Reading therefore fails with part of the
  // file already taken in, and none of that part may reach the project on screen.
  corv::test::writeFile(bad, "# Script file\r\n#-imgfile 10 10 \"/x/other.jpg\"\r\n"
                             "o  f0 y0 p0 r0 v50 n\"/x/other.jpg\"\r\n#-MorphToFitSetting 1E30\r\n"
                             "# End of script\r\n");
  dialogs->fileAnswers = {{bad}};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);  // File, Open
  EXPECT_EQ(app_.project, before);
  EXPECT_EQ(w->windowTitle().toStdString(), good);
  EXPECT_EQ(w->sourceImagesPage()->listViewSourceImages()->topLevelItemCount(), 3);
  // The list still names the first photograph of the previous project, not the other.jpg of the
  // rejected file.
  EXPECT_EQ(w->sourceImagesPage()->listViewSourceImages()->topLevelItem(0)->text(1).toStdString(),
            project().filenameForIndex(1));
}

TEST_F(LifecycleGui, ClosingWithChangesKeepsRunningOnCancelAndOnAFailedSave) {
  auto w = openWindow();
  const std::string path = makeProject(*w, "changed.cvn");
  const std::string saved = corv::test::readFile(path);
  QTest::keyClick(w.get(), Qt::Key_F6);
  QLineEdit* width = w->createPage()->txtPanoSize(2);
  width->setFocus();
  width->selectAll();
  // The new width is typed but the step is not left. Closing has to notice a change that so far
  // exists only in the box.
  QTest::keyClicks(width, "5555");
  // Cancel.
  dialogs->answers = {vb::Cancel};
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  // Makes sure that the close was refused because of the question about saving, and not for some
  // other reason.
  EXPECT_EQ(dialogs->calls.back().title, "Save?");
  // Yes onto a read-only file.
  ::chmod(path.c_str(), 0444);
  // Two answers, because the failed write brings up a second box after the question about saving;
  // its text is checked below.
  dialogs->answers = {vb::Yes, vb::Yes};
  EXPECT_FALSE(w->close());
  ::chmod(path.c_str(), 0644);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(corv::test::readFile(path), saved);
  EXPECT_EQ(dialogs->calls.back().text.rfind("Error writing " + path, 0), 0u);
  // No: the program ends, the file as it was.
  dialogs->answers = {vb::No};
  // The typed width is still in the box, so the question comes again, and No has to end the
  // program without writing it.
  EXPECT_TRUE(w->close());
  EXPECT_EQ(corv::test::readFile(path), saved);
}

TEST_F(LifecycleGui, ANewProjectLeavesNoCloseUpOfThePreviousOne) {
  auto w = openWindow();
  makeProject(*w, "close-ups.cvn");
  QTest::keyClick(w.get(), Qt::Key_F4);
  auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage());
  ASSERT_NE(step, nullptr);
  ControlPointsPage* page = step->page();
  // The pointer over the left picture, a click on it: both close-ups show its pixels.
  page->editor().containerMouseMove(1, 60, 40);
  // The two close-ups are filled in different ways, one by the pointer's movement and one by a
  // request for a fixed place, so both have to be opened for the test to cover them.
  page->editor().showStaticCloseUp(60, 40, 1);
  ASSERT_TRUE(page->floatingCloseUp()->isVisible());
  ASSERT_TRUE(page->staticCloseUp()->isVisible());
  ASSERT_FALSE(page->floatingCloseUp()->shownImage().isNull());

  dialogs->answers = {vb::No};
  w->form().fileNew();
  // Hiding is not enough. The picture has to be dropped too, or the old project's pixels would be
  // seen the next time a close-up is shown.
  for (CloseUpWindow* closeUp : {page->floatingCloseUp(), page->staticCloseUp()}) {
    EXPECT_FALSE(closeUp->isVisible()) << closeUp->objectName().toStdString();
    EXPECT_TRUE(closeUp->shownImage().isNull()) << closeUp->objectName().toStdString();
  }
  QTest::keyClick(w.get(), Qt::Key_F4);  // the new project's (empty) Control Points tab
  EXPECT_FALSE(page->floatingCloseUp()->isVisible());
  EXPECT_FALSE(page->staticCloseUp()->isVisible());
}

// ---- Timed question ----------------------------------------------------------------------

TEST_F(FrameGuiTest, TimedQuestionAnswersWithItsDefault) {
  // Run out: the default answer.
  {
    // The count shown starts one below the seconds given, 9 for 10. Three seconds later it is 6,
    // more time makes it 16, 15 seconds on the dialog is still open, and one more second closes
    // it.
    TimedMessageDialog d("Stitch now?", timedstyle::YesNo, vb::No, 10, {"Auto-Create", 480, 180});
    EXPECT_EQ(d.windowTitle().toStdString(), "Auto-Create");
    EXPECT_EQ(d.size(), QSize(480, 180));
    EXPECT_EQ(d.countdownText().toStdString(), "Time remaining: 9 seconds");
    // Buttons are numbered from zero in the order of the style, so button 1 of Yes and No is the
    // No that was given as default.
    EXPECT_TRUE(d.button(1)->isDefault());
    d.show();
    clock->advance(3000);
    // The time is the fake clock's, but the dialog looks at it from a real timer. The short wait
    // lets that timer run and take up the new time.
    QTest::qWait(150);
    EXPECT_EQ(d.countdownText().toStdString(), "Time remaining: 6 seconds");
    QTest::mouseClick(d.moreTimeButton(), Qt::LeftButton);
    EXPECT_EQ(d.countdownText().toStdString(), "Time remaining: 16 seconds");
    clock->advance(15000);
    QTest::qWait(150);
    EXPECT_TRUE(d.isVisible());
    clock->advance(1000);
    QTest::qWait(150);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.answer(), vb::No);
  }
  // Esc: the default, not Cancel.
  {
    // Given without a title, so the program's name has to appear. Yes is the default although the
    // style has a Cancel button, which keeps the two possible meanings of Esc apart.
    TimedMessageDialog d("Stitch now?", timedstyle::YesNoCancel, vb::Yes, 30);
    EXPECT_EQ(d.windowTitle().toStdString(), "Corvanta");
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.answer(), vb::Yes);
  }
  // A button.
  {
    TimedMessageDialog d("Which?", timedstyle::FinalPreviewCancel, vb::Cancel, 30);
    // The third button is the default here and the second is clicked, so an answer of No can only
    // come from the click.
    EXPECT_TRUE(d.button(2)->isDefault());
    d.show();
    QTest::mouseClick(d.button(1), Qt::LeftButton);
    EXPECT_EQ(d.answer(), vb::No);
  }
  // Through the dialogs interface: modal, and the clock runs it out.
  QTimer::singleShot(50, [this] { clock->advance(60000); });
  // The call does not return until the question is answered. The timer started above fires inside
  // it and moves the clock 60 seconds on, well past the 5 allowed.
  EXPECT_EQ(QtDialogs().timedQuestion("Go?", timedstyle::OKCancel, vb::Cancel, 5), vb::Cancel);
}

// ---- Dialogs and message windows ---------------------------------------------------------

// Clicks the button with that text in the message box that is open next.
void answerNextMessageBox(const QString& text) {
  // To be called before the box is opened: opening it blocks, and the queued function runs inside
  // the box's own event loop, where it is the active modal widget.
  QTimer::singleShot(0, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
      if (b->text().remove('&') == text) b->click();
  });
}

TEST_F(FrameGuiTest, MessageBoxesGiveVisualBasicAnswers) {
  QtDialogs qt;
  answerNextMessageBox("No");
  // The style is a sum of Visual Basic constants for buttons, icon and default button, which the
  // dialogs have to take apart again. The answer comes back as a Visual Basic constant as well.
  EXPECT_EQ(qt.messageBox("Save?", vb::YesNoCancel + vb::Question, "Save"), vb::No);
  answerNextMessageBox("Cancel");
  EXPECT_EQ(qt.messageBox("Go on?", vb::OKCancel, ""), vb::Cancel);
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Corvanta");  // an empty title is the program's
    EXPECT_EQ(box->text(), "line one\nline two");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // DefaultButton2 means the second button, which is No for a Yes and No box. Return then
    // presses it, so the result confirms the default a second time.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(qt.messageBox("line one\r\nline two", vb::YesNo + vb::Exclamation + vb::DefaultButton2, ""), vb::No);
}

TEST_F(FrameGuiTest, FileFiltersMatchEitherLetterCase) {
  // The Visual Basic form alternates description and patterns, separated by bars, so four parts
  // make two filters.
  const QStringList filters = qtNameFilters("Image Files (*.jpg;*.bmp;*.tif)|*.jpg;*.jpeg;*.bmp;*.tif|All Files (*.*)|*.*");
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].startsWith("Image Files (*.jpg;*.bmp;*.tif) ("));
  // Takes what follows the last bracket, drops the closing one and splits at the blanks. The last
  // bracket is the right one because the description has a pair of its own.
  const QStringList patterns = filters[0].mid(filters[0].lastIndexOf('(') + 1).chopped(1).split(' ');
  ASSERT_EQ(patterns.size(), 4);
  // The patterns are tried as expressions instead of being compared as text, so the test does not
  // depend on how the two letter cases are written in them.
  const QRegularExpression jpg(QRegularExpression::wildcardToRegularExpression(patterns[0]));
  EXPECT_TRUE(jpg.match("IMG_0001.JPG").hasMatch());
  EXPECT_TRUE(jpg.match("img_0001.jpg").hasMatch());
  EXPECT_FALSE(jpg.match("img_0001.png").hasMatch());
}

TEST_F(FrameGuiTest, StatusWindowShowsTheRelaysTextsWhileItLives) {
  auto status = std::make_shared<QtStatusWindow>();
  app_.setStatusWindow(status);
  {
    // The inner block sets the relay's lifetime: the status window may be shown as long as this
    // object exists and has to disappear with it.
    cEventHandler relay;
    relayStatus("Reading line 50");
    ASSERT_NE(status->window(), nullptr);
    EXPECT_TRUE(status->window()->isVisible());
    EXPECT_EQ(status->window()->message(), "Reading line 50");
    EXPECT_EQ(status->window()->windowTitle(), "Corvanta");
  }
  EXPECT_FALSE(status->window()->isVisible());
  relayStatus("nobody listens");
  EXPECT_FALSE(status->window()->isVisible());
}

TEST_F(FrameGuiTest, TinyNoteAppearsNearThePointerAndGoesByItself) {
  // Puts the pointer in a known place with room above and to the left, which is where the note is
  // expected to end up.
  QCursor::setPos(600, 400);
  TinyNoteWindow* note = TinyNoteWindow::showNote("Point added");
  // The note deletes itself. A QPointer turns null at that moment, whereas the plain pointer would
  // be left dangling and could not be asked.
  QPointer<TinyNoteWindow> alive(note);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), "Point added");
  EXPECT_LT(note->geometry().right(), 600);
  EXPECT_LT(note->geometry().bottom(), 400);
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 4000));
}

TEST_F(FrameGuiTest, LongTextWindowShowsTheTextAtItsSize) {
  // Queued before the call because longText blocks while the window is open. The checks run inside
  // it, and accept at their end lets the call return.
  QTimer::singleShot(0, [] {
    auto* w = qobject_cast<MessageWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(600, 300));
    // The text passed in has carriage returns; the window shows and copies it with plain line
    // feeds.
    EXPECT_EQ(w->message(), " ====== report ====== \n\nline");
    QTest::mouseClick(w->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), w->message());
    w->accept();
  });
  QtDialogs().longText(" ====== report ====== \r\n\r\nline", "", 600, 300);
}

TEST_F(FrameGuiTest, AboutBoxShowsThisBuild) {
  // The dialog is built but never shown, since its labels already carry their texts, which are
  // compared with the ones aboutTexts returns.
  AboutDialog about;
  const AboutTexts t = aboutTexts();
  EXPECT_EQ(about.windowTitle().toStdString(), t.caption);
  EXPECT_EQ(about.label("lblTitle")->text().toStdString(), t.title);
  EXPECT_EQ(about.label("lblVersion")->text().toStdString(), t.version);
  EXPECT_EQ(about.label("lblPanoToolsVersion")->text(), "");
}

}  // namespace
}  // namespace corv::desk::test
