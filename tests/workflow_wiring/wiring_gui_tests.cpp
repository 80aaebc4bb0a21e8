// The Optimizer and Preview and Create tabs and the workflow's dialogs in the
// real main window, offscreen, with the real corvweave (and PToptimizer):
// Manual Optimize with OK and Cancel of the output window, Cancel Optimize in
// Manual Optimize's place, the check lists and their pop-up menu, the size
// and script buttons, the preview viewer and what the project takes back from
// it, the photometric dialog's optimization (Escape and Close during the run),
// Preferences and Processing Options. This program lives in the program
// folder, beside corvweave and corvrun, as corvdesk does.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/stalefolders.h"
#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/frmControlPointInfo.h"
#include "desk/cpeditor/gui/frmSelectBoxes.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/dialogs/frmLinkChoice.h"
#include "desk/mainwindow/gui/dialogs/frmParamEdit.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/preview/gui/PreviewPictureView.h"
#include "desk/preview/gui/frmPreviewViewer.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cPhotometricDataPoint.h"
#include "desk/services/consoleservices.h"
#include "desk/services/conversions.h"
#include "desk/workflow/gui/formPTOutput.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmAutoOptimizePresets.h"
#include "desk/workflow/gui/frmAutopanoConfiguration.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/gui/frmProcessingOptions.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/workflowhost.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/photometric/photo_views.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"
#include "tests/support/synthetic_project.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::synthetic::Problem;
using corv::test::child;
using corv::test::click;
using corv::synthetic::View;

// Acts on the first modal window of type T that shows while the test waits
// for something else (the action that opens it runs its own event loop, in
// which the timer fires).
template <class T>
class OnModal {
 public:
  // ready: the window is acted on once it says so (it may be busy first).
  explicit OnModal(std::function<void(T&)> act, std::function<bool(T&)> ready = {})
      : act_(std::move(act)), ready_(std::move(ready)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!w || !w->isVisible() || (ready_ && !ready_(*w))) return;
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
  std::function<bool(T&)> ready_;
};

// Runs a check at every pass of the event loop while the test's action runs
// (also in the loops that wait for a child process).
class Sampler {
 public:
  explicit Sampler(std::function<void()> sample) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, std::move(sample));
    timer_.start();
  }

 private:
  QTimer timer_;
};

QPushButton* buttonWithText(QWidget& parent, const QString& text) {
  for (QPushButton* b : parent.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// The window as the program starts it, on the settings file naming this
// build's engine as stitcher and optimizer.
class WiringTest : public WindowTest {
 protected:
  WiringTest() {
    app_.setEventPump(std::make_shared<QtEventPump>());
    fs::create_directories(temp.path() / "tmp");
  }

  void afterSettingsRead() override {
    settings().temporaryDirectory = (temp.path() / "tmp").string();
    settings().processorCount = 2;
  }

  // A project built in code, shown as if it had been opened.
  static void showProject(MainWindow& w) {
    w.form().sync().forgetShownValues();
    w.form().showActiveTab(-1, true);
  }

  cFileData& image(int k) { return *project().colImageFiles.item(static_cast<std::size_t>(k)); }

  // The views of a synthetic problem as the project's images (no files: the
  // optimizer reads only the script), its points as control points.
  void describe(const Problem& problem) {
    cPTObject& p = project();
    describePanorama(p, problem);
    for (std::size_t k = 0; k < problem.views.size(); ++k) {
      auto im = std::make_shared<cFileData>();
      im->name = (temp.path() / ("view" + std::to_string(k + 1) + ".jpg")).string();
      im->width = problem.width;
      im->height = problem.height;
      im->lens_FOV = p.lens_FOV;
      p.addFileData(im);
    }
    describePoints(p, problem);
  }

  // Three views with known orientation; the project starts from rough guesses.
  Problem threeViews() {
    const Problem problem = threeViewProblem();
    describe(problem);
    image(2).yaw = 30;
    image(3).yaw = -30;
    return problem;
  }

  // Three photographs of a striped scene, 120 degrees each, all around.
  void sceneProject() {
    QImage scene(1200, 300, QImage::Format_RGB32);
    QPainter painter(&scene);
    for (int x = 0; x < 1200; x += 40)
      painter.fillRect(x, 0, 40, 300, QColor::fromHsv((x / 40 * 37) % 360, 160, 90 + (x / 40 % 5) * 30));
    painter.end();
    cPTObject& p = project();
    p.LENS_TYPE = 4;
    p.lens_FOV = 120;
    p.projection = 2;
    p.full_FOV = 360;
    p.full_width = 1200;
    p.full_height = 300;
    for (int k = 0; k < 3; ++k) {
      auto im = std::make_shared<cFileData>();
      im->name = (temp.path() / ("photo " + std::to_string(k + 1) + ".jpg")).string();
      ASSERT_TRUE(scene.copy(k * 400, 0, 400, 300).save(QString::fromStdString(im->name), "JPEG", 95));
      im->width = 400;
      im->height = 300;
      im->lens_FOV = 120;
      im->yaw = static_cast<float>(-120 + 120 * k);
      p.addFileData(im);
    }
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = image(2).name;
    cp->image2 = image(3).name;
    cp->x1 = 360, cp->y1 = 150, cp->x2 = 40, cp->y2 = 150;
    p.colControlPoints.add(cp);
  }

  std::string saved(MainWindow& w) {
    const std::string path = (temp.path() / "project.cvn").string();
    EXPECT_EQ(w.form().saveProject(path, false), path);
    return corv::test::readFile(path);
  }

  std::size_t messages(const std::string& start) {
    std::size_t n = 0;
    for (const auto& text : dialogs->texts("messageBox")) n += text.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

// ---- Optimizer tab --------------------------------------------------------------------------

class ManualOptimizeTest : public WiringTest, public ::testing::WithParamInterface<const char*> {};

// Manual Optimize from the tab: the output window's Cancel leaves the saved
// project byte-identical, OK takes the recovered orientation. While corvweave
// runs, Cancel Optimize stands in Manual Optimize's place.
TEST_P(ManualOptimizeTest, OkAndCancelOfTheOutputWindow) {
  const bool own = std::string(GetParam()) == "corvweave";
  if (!own && !fs::exists("/usr/bin/PToptimizer")) GTEST_SKIP();
  auto w = openWindow();
  if (!own) settings().PTOptimizerLocation = "/usr/bin/PToptimizer";
  const Problem problem = threeViews();
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F5);
  ASSERT_EQ(w->currentTab(), 3);
  OptimizerPage& page = *w->optimizerPage();
  const std::string before = saved(*w);

  int runningSamples = 0, cancelShown = 0;
  Sampler sampler([&] {
    if (!optimizerRunning()) return;
    ++runningSamples;
    if (page.cmdRunPTools(6)->isVisible() && !page.cmdRunPTools(2)->isVisible()) ++cancelShown;
  });
  {
    OnModal<formPTOutput> output([](formPTOutput& f) { click(f, "cmdAction2"); });
    QTest::mouseClick(page.cmdRunPTools(2), Qt::LeftButton);
    ASSERT_EQ(output.seen, 1) << (dialogs->calls.empty() ? "" : dialogs->calls[0].text);
  }
  EXPECT_EQ(saved(*w), before);
  EXPECT_EQ(image(2).yaw, 30);
  EXPECT_TRUE(page.cmdRunPTools(2)->isVisible());
  EXPECT_FALSE(page.cmdRunPTools(6)->isVisible());

  // With "Show Additional Control Point Information" the list window follows OK.
  settings().showAdditionalCPInfo = 1;
  std::string label;
  {
    OnModal<formPTOutput> output([&](formPTOutput& f) {
      label = f.findChild<QLabel*>("Label1")->text().toStdString();
      click(f, "cmdAction1");
    });
    QApplication::setActiveWindow(w.get());
    page.lvOptimizeParams(0)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), page.lvOptimizeParams(0));
    QTest::keyClick(page.lvOptimizeParams(0), Qt::Key_O);  // the tab's key for Manual Optimize
    ASSERT_EQ(output.seen, 1);
  }
  EXPECT_NE(label.find("After optimization, the Average Control Point Distance (ACPD) is "), std::string::npos);
  for (int k = 2; k <= 3; ++k) {
    const View& v = problem.views[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(image(k).yaw, v.yaw, 0.05) << k;
    EXPECT_NEAR(image(k).pitch, v.pitch, 0.05) << k;
    EXPECT_NEAR(image(k).roll, v.roll, 0.05) << k;
  }
  // The tab shows the new values.
  EXPECT_EQ(page.lvOptimizeParams(0)->item(1)->text(), "Img2 (40)");
  auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage());
  ASSERT_NE(step, nullptr);
  ASSERT_NE(step->page()->controlPointInfoWindow(), nullptr);
  EXPECT_TRUE(step->page()->controlPointInfoWindow()->isVisible());
  EXPECT_NE(saved(*w), before);
  EXPECT_GT(runningSamples, 0);
  if (own) EXPECT_EQ(cancelShown, runningSamples) << "Cancel Optimize in Manual Optimize's place all through the run";
  else EXPECT_EQ(cancelShown, 0) << "no stop file, no Cancel Optimize for another optimizer";
}

INSTANTIATE_TEST_SUITE_P(Optimizers, ManualOptimizeTest, ::testing::Values("corvweave", "PToptimizer"));

// Cancel Optimize pressed during a long corvweave run ends it within two
// seconds; the output window then shows what the optimizer had so far.
TEST_F(WiringTest, CancelOptimizeButtonEndsALongRun) {
  auto w = openWindow();
  app_.setClock(std::make_shared<SystemClock>());
  settings().optimizerFTol1 = 1e-10;
  settings().optimizerFTol2 = 1e-10;
  // At the normal priority: at the idle one (the default) the run would wait
  // for the other tests of a parallel suite, and this measures Cancel.
  settings().threadPriority = 32;
  const Problem problem = thirtyViewProblem();
  describe(problem);
  for (int k = 2; k <= 30; ++k) image(k).yaw += 0.7f, image(k).pitch -= 0.4f;
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F5);
  OptimizerPage& page = *w->optimizerPage();

  QElapsedTimer running, sincePressed;
  Sampler press([&] {
    if (!optimizerRunning() || sincePressed.isValid()) return;
    if (!running.isValid()) running.start();
    if (running.elapsed() < 800) return;
    sincePressed.start();
    QTest::mouseClick(page.cmdRunPTools(6), Qt::LeftButton);
  });
  qint64 untilWindow = -1;
  OnModal<formPTOutput> output([&](formPTOutput& f) {
    untilWindow = sincePressed.isValid() ? sincePressed.elapsed() : -1;
    click(f, "cmdAction2");
  });
  QTest::mouseClick(page.cmdRunPTools(2), Qt::LeftButton);
  ASSERT_EQ(output.seen, 1);
  ASSERT_TRUE(sincePressed.isValid());
  EXPECT_GE(untilWindow, 0);
  EXPECT_LT(untilWindow, 2000);
  EXPECT_FALSE(fs::exists(optimizerStopFileName()));
}

// Auto-Optimize from the tab: the optimizer's progress in the tab's script
// box (in the place of the individual lens lists, which come back after),
// the summary question answered No, the orientation recovered.
TEST_F(WiringTest, AutoOptimizeShowsItsProgressInTheScriptBox) {
  auto w = openWindow();
  const Problem problem = threeViews();
  project().link_b = false;  // the individual lens lists show
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F5);
  OptimizerPage& page = *w->optimizerPage();
  ASSERT_TRUE(page.frmLensParams()->isVisible());
  settings().autoOptimizerInstructions = "opyaw, opyaw_oppitch_oproll";
  dialogs->answers = {vb::No};

  bool boxInPlaceOfLists = false;
  QString progress;
  Sampler sampler([&] {
    if (!optimizerRunning()) return;
    boxInPlaceOfLists = page.txtScript()->isVisible() && !page.frmLensParams()->isVisible();
    progress = page.txtScript()->toPlainText();
  });
  QTest::mouseClick(page.cmdRunPTools(3), Qt::LeftButton);
  EXPECT_TRUE(boxInPlaceOfLists);
  EXPECT_TRUE(progress.startsWith("Auto-optimizing using reference image 1")) << progress.toStdString();
  EXPECT_TRUE(progress.contains("2. Processing:  opyaw_oppitch_oproll")) << progress.toStdString();
  ASSERT_EQ(messages("Auto-optimizer complete."), 1u);
  EXPECT_FALSE(page.txtScript()->isVisible());
  EXPECT_TRUE(page.frmLensParams()->isVisible());
  EXPECT_EQ(w->currentTab(), 3);
  for (int k = 2; k <= 3; ++k) EXPECT_NEAR(image(k).yaw, problem.views[static_cast<std::size_t>(k - 1)].yaw, 0.05) << k;
}

// The check lists: All / None, the reference list, the control-point list's
// rule, and the pop-up menu with Check, Uncheck, Modify Values and Link.
TEST_F(WiringTest, CheckListsButtonsAndPopupMenu) {
  auto w = openWindow();
  threeViews();
  image(2).yaw = 10, image(3).yaw = 20;
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F5);
  OptimizerPage& page = *w->optimizerPage();
  QListWidget* yaw = page.lvOptimizeParams(0);

  // Show Script ("s"): the optimizer's script in the individual lens lists'
  // place; again hides it.
  project().link_b = false;
  w->form().showActiveTab(-1, true);
  ASSERT_TRUE(page.frmLensParams()->isVisible());
  QApplication::setActiveWindow(w.get());
  yaw->setFocus();
  QTest::keyClick(yaw, Qt::Key_S);
  ASSERT_TRUE(page.txtScript()->isVisible());
  EXPECT_FALSE(page.frmLensParams()->isVisible());
  EXPECT_TRUE(page.txtScript()->toPlainText().contains("\nv ")) << page.txtScript()->toPlainText().toStdString();
  QTest::mouseClick(page.cmdShowScript(), Qt::LeftButton);
  EXPECT_FALSE(page.txtScript()->isVisible());
  EXPECT_TRUE(page.frmLensParams()->isVisible());

  // "None" of the yaw list, then "All": the project follows once the tab is taken in.
  QTest::mouseClick(page.cmdParameterUtilities(4), Qt::LeftButton);
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(image(k).optimizeYaw) << k;
  QTest::mouseClick(page.cmdParameterUtilities(3), Qt::LeftButton);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(image(k).optimizeYaw) << k;

  // A click on image 2 in the reference list makes it the reference image.
  QListWidget* reference = page.lvOptimizeParams(5);
  QTest::mouseClick(reference->viewport(), Qt::LeftButton, {}, reference->visualItemRect(reference->item(1)).center());
  EXPECT_EQ(project().referenceImage, 2);
  EXPECT_EQ(yaw->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(yaw->item(0)->checkState(), Qt::Checked);

  // With the setting, the control-point list's rows carry the yaw, pitch and roll rows along.
  settings().controlPointSettingOption = 1;
  page.lvOptimizeParams(4)->item(2)->setCheckState(Qt::Unchecked);
  for (int list : {0, 1, 2}) EXPECT_EQ(page.lvOptimizeParams(list)->item(2)->checkState(), Qt::Unchecked) << list;

  // The pop-up menu on a list: entries per list, then one of them.
  auto popupOn = [&](int list, int row, std::function<void(QMenu&)> choose) {
    QListWidget* l = page.lvOptimizeParams(list);
    const QPoint at = l->visualItemRect(l->item(row)).center();
    l->clearSelection();
    l->item(row)->setSelected(true);
    QTimer::singleShot(50, [&choose] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      choose(*menu);
    });
    QTest::mouseClick(l->viewport(), Qt::RightButton, {}, at);
  };
  auto entry = [&](QMenu& menu, const char* name) {
    for (QAction* a : menu.actions())
      if (a->objectName() == name) return a;
    return static_cast<QAction*>(nullptr);
  };
  bool modifyShown = true, linkShown = true;
  popupOn(4, 0, [&](QMenu& m) {
    modifyShown = entry(m, "mnuCheckUseControlPoint_2")->isVisible();
    linkShown = entry(m, "mnuCheckUseControlPoint_11")->isVisible();
    m.close();
  });
  EXPECT_FALSE(modifyShown);
  EXPECT_FALSE(linkShown);
  popupOn(1, 0, [&](QMenu& m) {
    modifyShown = entry(m, "mnuCheckUseControlPoint_2")->isVisible();
    linkShown = entry(m, "mnuCheckUseControlPoint_11")->isVisible();
    m.close();
    entry(m, "mnuCheckUseControlPoint_1")->trigger();  // Uncheck
  });
  EXPECT_TRUE(modifyShown);
  EXPECT_TRUE(linkShown);
  EXPECT_EQ(page.lvOptimizeParams(1)->item(0)->checkState(), Qt::Unchecked);

  // Modify Values... on image 3's yaw: 5 added to 20.
  std::string prompt;
  {
    OnModal<frmParamEdit> edit([&](frmParamEdit& d) {
      prompt = d.findChild<QLabel*>("Label1")->text().toStdString();
      d.findChild<QRadioButton*>("optValueOption_1")->setChecked(true);
      auto* box = d.findChild<QLineEdit*>("txtValue");
      box->setText("5");
      d.accept();
    });
    popupOn(0, 2, [&](QMenu& m) {
      m.close();
      entry(m, "mnuCheckUseControlPoint_2")->trigger();
    });
    EXPECT_EQ(edit.seen, 1);
  }
  EXPECT_EQ(prompt, "Current Value:   Yaw = 20");
  EXPECT_EQ(image(3).yaw, 25);
  EXPECT_EQ(yaw->item(2)->text(), "Img3 (25)");

  // Link/Unlink... image 3's pitch to image 1.
  {
    OnModal<frmLinkChoice> link([](frmLinkChoice& d) {
      d.findChild<QComboBox*>("comboLinkChoices")->setCurrentIndex(1);
      d.accept();
    });
    popupOn(1, 2, [&](QMenu& m) {
      m.close();
      entry(m, "mnuCheckUseControlPoint_11")->trigger();
    });
    EXPECT_EQ(link.seen, 1);
  }
  EXPECT_EQ(image(3).link_pitch, image(1).name);
  EXPECT_EQ(page.lvOptimizeParams(1)->item(2)->text(), "Img3 (0) [=1]");
}

// ---- Preview and Create tab -------------------------------------------------------------

TEST_F(WiringTest, CreateTabSizesScriptAndProcessingOptions) {
  auto w = openWindow();
  threeViews();
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F6);
  CreatePage& page = *w->createPage();

  page.txtPanoSize(2)->setText("1000");
  page.txtPanoSize(3)->setText("600");
  page.txtPanoramaParams(0)->setText("100");
  QTest::mouseClick(page.cmdChangeSize(2), Qt::LeftButton);
  EXPECT_EQ(page.txtPanoSize(2)->text(), "1050");
  EXPECT_EQ(page.txtPanoSize(3)->text(), "630");
  EXPECT_EQ(page.txtPanoramaParams(0)->text(), "100");
  QTest::mouseClick(page.cmdChangeSize(3), Qt::LeftButton);
  EXPECT_EQ(page.txtPanoSize(2)->text(), "1000");
  keys->keys.shift = true;
  QTest::mouseClick(page.cmdChangeSize(2), Qt::LeftButton);
  keys->keys.shift = false;
  EXPECT_EQ(page.txtPanoramaParams(0)->text(), "105");

  // Auto Size: the boxes get the size the images need; the project takes them with the tab.
  QTest::mouseClick(page.cmdAutoSize(), Qt::LeftButton);
  const int width = page.txtPanoSize(2)->text().toInt();
  EXPECT_GT(width, 0);
  EXPECT_NE(width, 1050);
  QTest::keyClick(w.get(), Qt::Key_F5);
  EXPECT_EQ(project().full_width, width);
  QTest::keyClick(w.get(), Qt::Key_F6);

  // Show/Edit Script shows the stitcher script; again hides it.
  QTest::mouseClick(page.cmdShowScript(1), Qt::LeftButton);
  ASSERT_TRUE(page.txtScript()->isVisible());
  EXPECT_TRUE(page.txtScript()->toPlainText().contains("\np w")) << page.txtScript()->toPlainText().toStdString();
  EXPECT_TRUE(page.txtScript()->hasFocus());
  QTest::mouseClick(page.cmdShowScript(1), Qt::LeftButton);
  EXPECT_FALSE(page.txtScript()->isVisible());

  // Processing Options shows the format chosen on the tab, not yet taken in.
  QComboBox* format = page.comboGlobalOptions();
  const int blended = format->findData(14);
  ASSERT_GE(blended, 0);
  format->setCurrentIndex(blended);
  int chosen = -1;
  {
    OnModal<frmProcessingOptions> options([&](frmProcessingOptions& d) {
      chosen = d.findChild<QComboBox*>("comboStitcherOutputFormat")->currentData().toInt();
      d.reject();
    });
    QTest::mouseClick(page.cmdProcessingOptions(), Qt::LeftButton);
    EXPECT_EQ(options.seen, 1);
  }
  EXPECT_EQ(chosen, 14);
  EXPECT_TRUE(project().runBlenderOnOutput);
  EXPECT_EQ(w->currentTab(), 4);

  // Select Images...: image 2 left out of the stitch.
  {
    OnModal<frmSelectBoxes> select([](frmSelectBoxes& d) {
      d.list()->item(1)->setCheckState(Qt::Unchecked);
      d.accept();
    });
    QTest::mouseClick(page.cmdSelectImages(), Qt::LeftButton);
    EXPECT_EQ(select.seen, 1);
  }
  EXPECT_TRUE(image(1).useWhenStitching);
  EXPECT_FALSE(image(2).useWhenStitching);
}

// Create with one of the project's photographs, or the project file,
// chosen as the output name, as a user would: the name is refused with its
// message before any question, and the input, the folder and the temporary
// folder stay as they were.
TEST_F(WiringTest, CreateRefusesAPhotographOfTheProjectAsTheOutputName) {
  auto w = openWindow();
  sceneProject();
  project().output_file_format = 7;  // JPEG
  const fs::path projectFile = temp.path() / "p2.cvn";
  project().currentProjectName = projectFile.string();
  corv::test::writeFile(projectFile, project().createProjectFile() + "\r\n");
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F6);
  // The regular files of a folder, and of its subfolders with deep.
  const auto listing = [](const fs::path& folder, bool deep) {
    std::vector<std::string> names;
    const auto take = [&](const fs::directory_entry& e) {
      if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName)
        names.push_back(e.path().string());
    };
    if (deep) std::for_each(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator(), take);
    else std::for_each(fs::directory_iterator(folder), fs::directory_iterator(), take);
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> folderBefore = listing(temp.path(), false);

  const struct {
    fs::path input;
    const char* is;
    const char* rule;
  } cases[] = {
      {image(2).name, " is one of the photographs of this project (", "a photograph it is made from"},
      {projectFile, " is the project file (", "the project file it is made from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.string());
    const std::string before = corv::test::readFile(c.input);
    const std::string chosen = (c.input.parent_path() / "." / c.input.filename()).string();
    dialogs->calls.clear();
    dialogs->textAnswers = {chosen};
    dialogs->answers = {vb::Yes, vb::Yes};  // what a hurried user answers to any question
    QTest::mouseClick(w->createPage()->cmdRunPTools(1), Qt::LeftButton);
    EXPECT_EQ(dialogs->count("saveFile"), 1u);
    EXPECT_EQ(dialogs->texts("messageBox"),
              std::vector<std::string>{"The output name " + chosen + c.is + c.input.string() +
                                       "). A run never writes over, moves or deletes " + c.rule +
                                       ": choose another output name."});
    EXPECT_EQ(corv::test::readFile(c.input), before);
    EXPECT_EQ(listing(temp.path(), false), folderBefore);
    EXPECT_EQ(listing(temp.path() / "tmp", true), std::vector<std::string>{}) << "no batch file, script or check file";
  }
}

// Create into a folder that holds another project's photographs under the
// names of this run's layers, as a user would, answering No to the question
// about the first: that file is kept whole, the run stops before anything is
// touched and says the output name is in use, naming it.
TEST_F(WiringTest, CreateAnsweredNoKeepsTheFileAndStopsUntouched) {
  auto w = openWindow();
  sceneProject();
  project().output_file_format = 14;  // blended, from layers
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F6);
  const fs::path other = temp.path() / "other";
  fs::create_directories(other);
  for (int k = 1; k <= 5; ++k)
    corv::test::writeFile(other / ("IMG_000" + std::to_string(k) + ".tif"), "another project's " + std::to_string(k));
  // The files in the temporary folder (a folder of its own may come, with
  // the mark corvdesk writes into it).
  const auto tempFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(temp.path() / "tmp"))
      if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName)
        names.push_back(e.path().string());
    return names;
  };
  const std::vector<std::string> tempBefore = tempFiles();

  const std::string chosen = (other / "IMG_").string();
  dialogs->textAnswers = {chosen};
  dialogs->answers = {vb::No};
  QTest::mouseClick(w->createPage()->cmdRunPTools(1), Qt::LeftButton);
  const std::string kept = (other / "IMG_0001.tif").string();
  EXPECT_EQ(dialogs->texts("messageBox"),
            (std::vector<std::string>{"Output file already exists\r\n\r\n" + kept +
                                          "\r\n\r\n Do you want to delete this file?",
                                      "The output name " + chosen + " is in use: the run would write " + kept +
                                          ", which you chose to keep. Nothing was deleted or written: choose another "
                                          "output name."}));
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(corv::test::readFile(other / ("IMG_000" + std::to_string(k) + ".tif")),
              "another project's " + std::to_string(k));
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 5) << "no claim, no layer";
  EXPECT_EQ(tempFiles(), tempBefore) << "no batch file, script or check file";
}

// Create where a folder stands at a name the run derives from the output name
// (the panorama itself, one of its layers, the blend), as a user would,
// answering Yes to anything asked: nothing is asked - not even about a file at
// the chosen name itself, which is looked at only after every name - the run
// does not start, the message names the folder, and the folder, the file and
// the temporary folder stay as they were.
TEST_F(WiringTest, CreateRefusesAFolderAtADerivedNameBeforeTheRun) {
  auto w = openWindow();
  sceneProject();
  project().output_file_format = 14;  // blended, from layers
  project().runBlenderOnOutput = true;
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F6);
  const fs::path out = temp.path() / "out";
  // What a folder holds; only its files with filesOnly (a private folder of
  // the program's may come in the temporary folder).
  const auto everything = [](const fs::path& folder, bool filesOnly = false) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (!filesOnly || (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const struct {
    const char* folder;
    const char* chosen;
    bool fileAtChosen;  // an earlier panorama at the chosen name
  } cases[] = {
      {"pano.tif", "pano", false},
      {"pano0001.tif", "pano", false},
      {"pano_blended.tif", "pano.tif", true},
      {"pano0000.tif", "pano.tif", true},
      {"pano_blended.tif", "pano", false},
  };
  for (const auto& c : cases) {
    const char* name = c.folder;
    SCOPED_TRACE(std::string(name) + " choosing " + c.chosen);
    fs::remove_all(out);
    fs::create_directories(out / name / "the user's");
    if (c.fileAtChosen) corv::test::writeFile(out / c.chosen, "an earlier panorama");
    const std::vector<std::string> outBefore = everything(out), tempBefore = everything(temp.path() / "tmp", true);
    const std::string chosen = (out / c.chosen).string();
    dialogs->calls.clear();
    dialogs->textAnswers = {chosen};
    dialogs->answers = {vb::Yes, vb::Yes, vb::Yes};
    QTest::mouseClick(w->createPage()->cmdRunPTools(1), Qt::LeftButton);
    EXPECT_EQ(dialogs->texts("messageBox"),
              std::vector<std::string>{"The output name " + (out / "pano").string() +
                                       " is in use: the run would write " + (out / name).string() +
                                       ", which is a folder and is left as it is. Nothing was deleted or written: "
                                       "move the folder away or choose another output name."});
    EXPECT_EQ(everything(out), outBefore) << "no claim, no layer";
    if (c.fileAtChosen) EXPECT_EQ(corv::test::readFile(out / c.chosen), "an earlier panorama");
    EXPECT_EQ(everything(temp.path() / "tmp", true), tempBefore) << "no batch file, script or check file";
  }
}

// The preview viewer on a copy of the project, and what comes back: OK takes
// the view's field of view and size, the close box nothing, "P" the
// photometric dialog, Alt-click on a point shows it on the Control Points tab.
TEST_F(WiringTest, PreviewViewerHandOver) {
  auto w = openWindow();
  settings().previewViewerShowCPs = 1;
  sceneProject();
  showProject(*w);
  QTest::keyClick(w.get(), Qt::Key_F6);
  project().projectStatus = 200;  // what asking for a preview does first
  const std::string before = saved(*w);

  // The viewer as it opens from the Preview button, acted on once its first view shows.
  auto preview = [&](std::function<void(frmPreviewViewer&)> act) {
    OnModal<frmPreviewViewer> viewer(act, [](frmPreviewViewer& v) {
      return v.session().previewHistory().size() >= 2 && !v.session().currentlyProcessing();
    });
    QTest::mouseClick(w->createPage()->cmdRunPTools(0), Qt::LeftButton);
    EXPECT_EQ(viewer.seen, 1);
  };

  preview([](frmPreviewViewer& v) { v.close(); });
  EXPECT_EQ(saved(*w), before) << "the close box takes nothing";

  float fov = 0;
  std::string vfov;
  preview([&](frmPreviewViewer& v) {
    fov = v.session().fov();
    vfov = v.session().vfovText();
    QTest::mouseClick(buttonWithText(v, "&OK"), Qt::LeftButton);
  });
  EXPECT_GT(fov, 0);
  EXPECT_EQ(project().full_FOV, fov);
  EXPECT_EQ(w->createPage()->txtPanoramaParams(0)->text().toStdString(), vbTextSingle(fov)) << "the tab shows it";
  EXPECT_NEAR(project().full_height, project().full_width * std::stof(vfov) / fov, 1.5) << vfov;

  int photometric = 0;
  {
    OnModal<frmPhotometricSimple> dialog([&](frmPhotometricSimple& d) {
      ++photometric;
      click(d, "cmdAction_0");
    });
    preview([](frmPreviewViewer& v) { QTest::keyClick(&v, Qt::Key_P); });
  }
  EXPECT_EQ(photometric, 1);

  preview([](frmPreviewViewer& v) {
    const auto points = v.session().hitIndex().inBox(-99999, -99999, 99999, 99999);
    ASSERT_FALSE(points.empty());
    QTest::mouseClick(v.picture(), Qt::LeftButton, Qt::AltModifier,
                      QPoint(points[0]->projected_x + 1, points[0]->projected_y + 2));
  });
  EXPECT_EQ(w->currentTab(), 2);
  auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage());
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->page()->editor().leftImageIndex, 2);
  EXPECT_EQ(step->page()->editor().rightImageIndex, 3);
  // Every viewer took its folder with it.
  for (const auto& entry : fs::directory_iterator(app_.privateTemporaryFolder()))
    EXPECT_FALSE(entry.is_directory()) << entry.path();
}

// ---- The photometric dialog ----------------------------------------------------------------------

// F12 opens the dialog with the optimizer runs lent: Optimize runs corvweave on
// views with known exposure differences and recovers them; Escape, Close and
// the close box during the run do nothing.
TEST_F(WiringTest, PhotometricDialogOptimizesThroughCorvweaveAndCannotBeClosedWhileItRuns) {
  auto w = openWindow();
  corv::test::PhotoViewSet views;
  views.views = {{-30.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0, 0.0}, {30.0, 0.3, 0.0, 0.0, 0.0}};
  ASSERT_TRUE(corv::test::writePhotoViews(temp.path(), views));
  cPTObject& p = project();
  p.projection = 2;
  p.full_FOV = 120;
  p.full_width = 1200;
  p.full_height = 400;
  p.LENS_TYPE = 0;
  p.lens_FOV = 50;
  for (std::size_t k = 0; k < 3; ++k) {
    auto view = std::make_shared<cFileData>();
    view->name = (temp.path() / ("view" + std::to_string(k) + ".tif")).string();
    view->width = views.width;
    view->height = views.height;
    view->lens_FOV = 50;
    view->yaw = static_cast<float>(views.views[k].yaw);
    p.addFileData(view);
  }
  showProject(*w);

  int samples = 0, closedDuringRun = 0;
  bool optimizeEnabled = false;
  OnModal<frmPhotometricSimple> dialog([&](frmPhotometricSimple& d) {
    optimizeEnabled = child<QPushButton>(d, "cmdAction_3")->isEnabled();
    for (int k = 1; k <= 4; ++k) d.findChild<QCheckBox*>(QString("chkPhotometricAdjustment_%1").arg(k))->setChecked(false);
    d.findChild<QCheckBox*>("chkPhotometricAdjustment_0")->setChecked(true);
    Sampler during([&] {
      if (!d.model().optimizing()) return;
      ++samples;
      QTest::keyClick(&d, Qt::Key_Escape);
      click(d, "cmdAction_0");
      d.close();
      if (!d.isVisible()) ++closedDuringRun;
    });
    click(d, "cmdAction_3");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(child<QPushButton>(d, "cmdAction_2")->isEnabled()) << "Undo after the run";
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  QTest::keyClick(w.get(), Qt::Key_F12);
  ASSERT_EQ(dialog.seen, 1);
  EXPECT_TRUE(optimizeEnabled);
  EXPECT_GT(samples, 0) << "the dialog was tried while the optimizer ran";
  EXPECT_EQ(closedDuringRun, 0);
  const double reference = image(2).photometric.x;
  EXPECT_NEAR(image(1).photometric.x - reference, -1.0, 0.05);
  EXPECT_NEAR(image(3).photometric.x - reference, 0.3 - 1.0, 0.05);
  EXPECT_EQ(p.colPhotometricPoints.count(), 0u) << "Close drops the photometric points";
}

// ---- Source Images ----------------------------------------------------------------------------

// The Source Images tab's Preview shows the selected image with the default
// viewer (xdg-open, a recorder here); without a selection it says so. The
// layout image is stitched as a JPEG preview and shown the same way.
TEST_F(WiringTest, SourceImagePreviewAndLayoutImage) {
  const fs::path bin = temp.path() / "bin";
  fs::create_directories(bin);
  const fs::path record = temp.path() / "opened.txt";
  writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.string() + ".tmp\"\nmv \"" + record.string() +
                                  ".tmp\" \"" + record.string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
  auto w = openWindow();
  sceneProject();
  showProject(*w);
  ASSERT_EQ(w->currentTab(), 0);
  QPushButton* preview = w->sourceImagesPage()->cmdAddRemove(4);
  QTest::mouseClick(preview, Qt::LeftButton);
  EXPECT_EQ(messages("An image must be selected before it can be previewed"), 1u);

  QTreeWidget* list = w->sourceImagesPage()->listViewSourceImages();
  list->setCurrentItem(list->topLevelItem(1));
  QTest::mouseClick(preview, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record); }, 5000));
  EXPECT_EQ(corv::test::readFile(record), image(2).name + "\n");

  // Tools, Create Layout Image: stitched by corvweave as a JPEG preview and shown.
  fs::remove(record);
  QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(record); }, 20000));
  const std::string layout = project().getLayoutImageName();
  EXPECT_EQ(corv::test::readFile(record), layout + "\n");
  const QImage picture(QString::fromStdString(layout));
  EXPECT_FALSE(picture.isNull()) << layout;
}

// ---- Preferences --------------------------------------------------------------------------------

// Ctrl+P: one Preferences window, not modal; its "Settings..." opens the
// auto-optimizer presets; clearing the recent list empties the menu at once.
TEST_F(WiringTest, PreferencesFromTheMenu) {
  auto w = openWindow();
  w->form().addToRecentProjects((temp.path() / "old.cvn").string());
  ASSERT_NE(w->action("mnuRecentFiles_1"), nullptr);
  QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
  auto* preferences = w->findChild<formPreferences*>();
  ASSERT_NE(preferences, nullptr);
  EXPECT_TRUE(preferences->isVisible());
  EXPECT_FALSE(preferences->isModal());
  w->action("mnuFile_20")->trigger();
  EXPECT_EQ(w->findChildren<formPreferences*>().size(), 1u);

  auto* settingsButton = child<QPushButton>(*preferences, "cmdAutoOptimizerSettings");
  EXPECT_TRUE(settingsButton->isEnabled());
  {
    OnModal<frmAutoOptimizePresets> presets([](frmAutoOptimizePresets& d) {
      d.lvAutoOptimizerPresets->setCurrentItem(d.lvAutoOptimizerPresets->topLevelItem(1));
      QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    });
    QTest::mouseClick(settingsButton, Qt::LeftButton);
    EXPECT_EQ(presets.seen, 1);
  }
  EXPECT_EQ(preferences->findChild<QLineEdit*>("txtAutoOptimizerString")->text(),
            "opyaw, opyaw_oppitch, opyaw_oppitch_oproll, opyaw_oppitch_oproll_opb");

  // The Plugins tab's "Configure..." buttons open their dialogs, those of the
  // control-point finders and of GREYCstoration included.
  std::map<std::string, int> opened;
  for (QPushButton* b : preferences->findChildren<QPushButton*>()) {
    if (!b->isEnabled() || b->text() != "Configure...") continue;
    OnModal<QDialog> dialog([&](QDialog& d) {
      ++opened[d.metaObject()->className()];
      d.reject();
    });
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(dialog.seen, 1);
  }
  EXPECT_EQ(opened["corv::desk::frmAutopanoConfiguration"], 4) << "one button per control-point finder";
  EXPECT_EQ(opened["corv::desk::frmNoisePreviewer"], 1);
  EXPECT_EQ(opened["corv::desk::formPreProcessConfig"], 1);

  click(*preferences, "cmdClearRecentlyUsed");
  EXPECT_EQ(w->action("mnuRecentFiles_1"), nullptr);
  QTest::mouseClick(preferences->findChild<QPushButton*>("cmdAction_1"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->findChildren<formPreferences*>().empty(); }, 2000));
}

}  // namespace
}  // namespace corv::desk::test
