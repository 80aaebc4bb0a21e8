// The batch queue window offscreen with the real final stitch: corvcmd runs
// each entry's processing batch file, corvweave stitches, and the queue reads
// the outcome from the log file. A good, an unreadable and a failing entry;
// Run pressed again while a batch file runs, and Cancel pressed while one runs.
// Like corvdesk, this program lives in the program folder beside corvcmd,
// corvrun, corvweave and the tools the batch file calls.
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <map>

#include "desk/services/cSettings.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/gui/QtWorkflowForms.h"
#include "desk/workflow/gui/formBatch.h"
#include "desk/workflow/gui/frmProcessing.h"
#include "desk/workflow/workflowhost.h"
#include "platform/ini.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/desk_unattended/fixture.h"
#include "tests/support/qt_offscreen.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {
namespace {

using corv::test::writeFile;

class BatchRunTest : public UnattendedTest {
 protected:
  BatchRunTest() : windowOwner((corv::test::qtApp(), std::make_unique<formBatch>())), window(*windowOwner) {
    pump->onPump = [this] {
      QApplication::processEvents();
      if (duringRun && window.queue().running()) {
        auto action = std::move(duringRun);
        duringRun = nullptr;
        action();
      }
    };
    s().launchFinalImage = 0;
  }

  // A project of photographs at their true places, written as JPEG (format 7).
  std::string project(const std::string& name, const std::vector<std::string>& photos, const std::vector<int>& yaws) {
    return writePhotographProject(temp / (name + ".cvn"), photos, yaws, 7);
  }

  void addEntry(const std::string& projectPath, const std::string& output) {
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = projectPath;
    entry->outputName = output;
    s().colBatchProjects.add(entry, projectPath);
  }

  QString status(int row) { return list()->topLevelItem(row)->text(2); }
  QTreeWidget* list() { return window.findChild<QTreeWidget*>("lvBatch"); }
  QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }

  const fs::path state = temp / "state";
  corv::test::ScopedEnv stateHome{"XDG_STATE_HOME", state.c_str()};
  std::unique_ptr<formBatch> windowOwner;
  formBatch& window;
  std::function<void()> duringRun;
};

TEST_F(BatchRunTest, AGoodAnUnreadableAndAFailingEntryThroughTheRealFinalStitch) {
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  const std::string good = project("good", photos, yaws);
  // The failing entry names a photograph that is not there: the batch file's
  // check of its inputs fails and writes the log file.
  const std::string failing = project("failing", {photos[0], (temp / "photos" / "gone.jpg").string()}, {0, 30});
  const std::string unreadable = (temp / "unreadable.cvn").string();
  const std::string goodOut = (temp / "good panorama.jpg").string();
  addEntry(good, goodOut);
  addEntry(unreadable, (temp / "unreadable.jpg").string());
  addEntry(failing, (temp / "failing.jpg").string());

  window.queue().open();
  lendFinalStitch(window.queue());
  auto real = window.queue().launcher;
  int launches = 0;
  window.queue().launcher = [&](const std::vector<std::string>& lines, const std::string& batchPath) {
    ++launches;
    return real(lines, batchPath);
  };
  window.render();
  window.show();
  ASSERT_TRUE(button("cmdAction_40")->isEnabled());
  // Run again while the first batch file runs: refused, the run goes on.
  bool pressedAgain = false;
  duringRun = [&] {
    pressedAgain = true;
    EXPECT_EQ(status(0), "Running");
    EXPECT_FALSE(button("cmdAction_40")->isEnabled());
    window.pressButton(40);
  };

  QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);

  EXPECT_TRUE(pressedAgain);
  EXPECT_EQ(launches, 2);
  EXPECT_EQ(status(0), "Complete");
  EXPECT_EQ(status(1), "Project Read Error");
  const BatchQueueRow& failed = window.queue().rows.at(2);
  EXPECT_TRUE(fs::exists(failed.tag)) << failed.tag;
  EXPECT_EQ(failed.status, "Error...Check " + failed.tag + " for details");
  // The log file named lies where the run's files were kept, not in the
  // private folder that goes when the program ends.
  EXPECT_EQ(fs::path(failed.tag).parent_path().parent_path(), state / "Corvanta" / "failed-runs");
  EXPECT_EQ(corv::test::readFile(failed.tag), "At least one input file to be used for stitching cannot be found\r\n");
  const QSize made = QImageReader(QString::fromStdString(goodOut)).size();
  EXPECT_EQ(made.width(), 900);
  EXPECT_FALSE(fs::exists(temp / "failing.jpg"));
  EXPECT_TRUE(window.findChild<QLabel*>("labelStatus")->text().startsWith("Finished: Elapsed Time: "));

  s().m_inifile = (temp / "corvdesk.ini").string();
  ASSERT_TRUE(s().saveToDisk());
  platform::IniFile ini;
  ASSERT_EQ(ini.load(s().m_inifile), 0);
  EXPECT_EQ(ini.get("General", "BatchProject_1_ScriptName"), good);
  EXPECT_EQ(ini.get("General", "BatchProject_1_OutputName"), goodOut);
  EXPECT_EQ(ini.get("General", "BatchProject_1_Status"), "Complete");
  EXPECT_EQ(ini.get("General", "BatchProject_1_Use"), "False");
  EXPECT_EQ(ini.get("General", "BatchProject_2_Status"), "Project Read Error");
  EXPECT_EQ(ini.get("General", "BatchProject_3_Status"), failed.status);
  EXPECT_EQ(ini.get("General", "BatchProject_3_Use"), "False");

  // Every entry again; Cancel while the first batch file runs: the window
  // goes, that entry is finished and stored, the others wait for the next Run.
  for (int r = 1; r <= 3; ++r) {
    window.queue().selectedRow = r;
    window.queue().resetSelected();
  }
  window.render();
  launches = 0;
  duringRun = [&] {
    QTest::mouseClick(button("cmdAction_50"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
  };
  QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);
  EXPECT_EQ(launches, 1);
  EXPECT_FALSE(window.queue().running());
  ASSERT_EQ(s().colBatchProjects.count(), 3u);
  EXPECT_EQ(s().colBatchProjects.item(1)->status, "Complete");
  EXPECT_TRUE(s().colBatchProjects.item(3)->use);
}

// Through the real final stitch, with "remove intermediate files" on and
// off: an entry whose layers would land on another project's photographs is
// refused untouched, whole in its status; an entry's own earlier panorama is
// replaced, and so are its earlier layers, left with the clean-up off.
TEST_F(BatchRunTest, TheQueueReplacesOnlyItsOwnEarlierPanorama) {
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  const std::string blended = writePhotographProject(temp / "blended.cvn", photos, yaws, 14);
  const fs::path other = temp / "other";
  fs::create_directories(other);
  for (int k = 1; k <= 5; ++k) writeFile(other / ("IMG_000" + std::to_string(k) + ".tif"), "another project's");
  addEntry(blended, (other / "IMG_").string());
  const std::string pano = (temp / "out" / "pano").string();
  fs::create_directories(temp / "out");
  fs::copy_file(blended, temp / "second.cvn");
  addEntry((temp / "second.cvn").string(), pano);
  s().removeIntermediateFiles = 1;
  window.queue().open();
  lendFinalStitch(window.queue());
  window.render();
  window.show();
  auto runRow = [&](int row) {
    window.queue().selectedRow = row;
    window.queue().resetSelected();
    window.render();
    QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);
    return window.queue().rows.at(static_cast<std::size_t>(row - 1)).status;
  };

  QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);
  EXPECT_EQ(status(0).toStdString(), "Error...The output name " + (other / "IMG_").string() +
                                         " is in use: the run would write " + (other / "IMG_0001.tif").string() +
                                         ", which is there already, and a run that asks nobody writes over no file "
                                         "it did not make. Nothing was deleted or written: move the file away or "
                                         "choose another output name.");
  for (int k = 1; k <= 5; ++k)
    EXPECT_EQ(corv::test::readFile(other / ("IMG_000" + std::to_string(k) + ".tif")), "another project's");
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 5);
  EXPECT_EQ(status(1), "Complete");
  EXPECT_TRUE(fs::exists(pano + ".tif"));
  EXPECT_FALSE(fs::exists(pano + "0000.tif")) << "removed with the clean-up";

  // Its own earlier panorama is replaced.
  const auto earlier = fs::last_write_time(pano + ".tif");
  EXPECT_EQ(runRow(2), "Complete");
  EXPECT_NE(fs::last_write_time(pano + ".tif"), earlier);
  EXPECT_FALSE(fs::exists(pano + ".tif.previous"));

  // With the clean-up off the layers stay, and the next run replaces them:
  // they are its own first run's.
  s().removeIntermediateFiles = 0;
  EXPECT_EQ(runRow(2), "Complete");
  ASSERT_TRUE(fs::exists(pano + "0000.tif"));
  const auto layerTime = fs::last_write_time(pano + "0000.tif");
  EXPECT_EQ(runRow(2), "Complete");
  EXPECT_NE(fs::last_write_time(pano + "0000.tif"), layerTime);
  EXPECT_TRUE(fs::exists(pano + ".tif"));
  for (const auto& e : fs::directory_iterator(temp / "out"))
    EXPECT_EQ(e.path().string().find(".previous"), std::string::npos) << e.path();
}

// An entry through the real final stitch in each kind of output, with the
// clean-up on and off, in the window program (the entry's output shows in the
// queue's window). A picture of the user's at the entry's output name stops
// its first run: nothing deleted or written, the picture byte for byte. Once
// the entry has run, a run again replaces what it wrote while nobody changed
// it; the panorama retouched by the user stops the next run naming it, and
// stays as the user left it. Reset, and Run of an entry checked again, show
// no more of the last run's "Finished: ...".
TEST_F(BatchRunTest, AnEntryRunAgainReplacesOnlyItsOwnUnchangedOutputs) {
  ScopedWorkflowHost host(nullptr, std::make_shared<QtWorkflowForms>());
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  const struct {
    const char* name;
    int format;
    bool cleanUp;
    const char* final;  // the panorama the user retouches, after the output name
    const char* layer;  // a layer that stays with the clean-up off, after the output name
  } cases[] = {
      {"JPEG, clean-up on", 7, true, ".jpg", nullptr},
      {"JPEG, clean-up off", 7, false, ".jpg", nullptr},
      {"blended TIFF, clean-up on", 14, true, ".tif", nullptr},
      {"blended TIFF, clean-up off", 14, false, ".tif", "0000.tif"},
      {"layered TIFF, clean-up on", 11, true, "0001_cropped.tif", nullptr},
      {"layered TIFF, clean-up off", 11, false, "0001_cropped.tif", nullptr},
  };
  ProcessingView* view = window.processingView();
  QLabel* line = window.findChild<QLabel*>("labelStatus");
  // The end line of an entry's run, while the window shows it.
  auto endShown = [&] { return view->isVisible() && view->lblEnd->isVisible() ? view->lblEnd->text() : QString(); };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp / ("out" + std::to_string(++n));
    fs::create_directories(folder);
    const std::string pano = (folder / "pano").string();
    const std::string final = pano + c.final;
    const std::string project = writePhotographProject(folder / "entry.cvn", photos, yaws, c.format);
    if (c.format == 11) {
      // Layers only, no blend.
      std::string text = corv::test::readFile(project);
      const std::string blend = "#-RunBlenderProgramOnOutput -1";
      ASSERT_NE(text.find(blend), std::string::npos);
      text.replace(text.find(blend), blend.size(), "#-RunBlenderProgramOnOutput 0");
      corv::test::writeFile(project, text);
    }
    s().colBatchProjects = {};
    addEntry(project, pano);
    s().removeIntermediateFiles = c.cleanUp ? 1 : 0;
    window.queue().open();
    lendFinalStitch(window.queue());
    window.render();
    window.show();
    auto run = [&] {
      QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);
      return window.queue().rows.at(0).status;
    };
    auto reset = [&] {
      QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                        list()->visualItemRect(list()->topLevelItem(0)).center());
      QTest::mouseClick(button("cmdAction_30"), Qt::LeftButton);
    };
    auto listing = [&] {
      std::map<std::string, std::string> files;
      for (const auto& e : fs::directory_iterator(folder)) files[e.path().string()] = corv::test::readFile(e.path());
      return files;
    };
    // The multiple-file formats name their files themselves: their output name has no extension.
    const std::string refused = "Error...The output name " + (c.format == 7 ? final : pano) +
                                " is in use: the run would write " + final;
    const std::string nothing = " Nothing was deleted or written: move the file away or choose another output name.";

    // A picture of the user's at the name: the first run stops at it.
    corv::test::writeFile(final, "the user's own picture");
    auto before = listing();
    EXPECT_EQ(run(), refused + ", which is there already, and a run that asks nobody writes over no file it did "
                               "not make." + nothing);
    EXPECT_EQ(listing(), before);
    fs::remove(final);

    // The first run, and a run again of what it wrote, unchanged.
    reset();
    EXPECT_EQ(line->text(), "");
    ASSERT_EQ(run(), "Complete");
    EXPECT_TRUE(line->text().startsWith("Finished: Elapsed Time: "));
    QTRY_VERIFY(endShown().startsWith("Finished: "));
    ASSERT_TRUE(fs::exists(final));
    const auto firstTime = fs::last_write_time(final);
    if (c.layer) {
      EXPECT_TRUE(fs::exists(pano + c.layer));
    }
    reset();
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(endShown(), "");
    EXPECT_EQ(run(), "Complete");
    EXPECT_NE(fs::last_write_time(final), firstTime);
    if (c.layer) {
      EXPECT_TRUE(fs::exists(pano + c.layer));
    }
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().string().find(".previous"), std::string::npos) << e.path();

    // Retouched by the user, the entry checked again by hand: the run stops at
    // the panorama and shows nothing of the run before.
    QImage picture(QString::fromStdString(final));
    ASSERT_FALSE(picture.isNull());
    picture.setPixelColor(0, 0, Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(final)));
    before = listing();
    list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(run(), refused + ", which has changed since this entry's last run made it." + nothing);
    EXPECT_EQ(endShown(), "");
    EXPECT_EQ(listing(), before);
  }
}

// In the window program the current entry's batch file shows its output in
// the queue's own window (no processing window of its own).
TEST_F(BatchRunTest, TheQueueWindowShowsTheCurrentEntrysOutput) {
  ScopedWorkflowHost host(nullptr, std::make_shared<QtWorkflowForms>());
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  const std::string goodOut = (temp / "good panorama.jpg").string();
  addEntry(project("good", photos, yaws), goodOut);
  window.queue().open();
  lendFinalStitch(window.queue());
  window.render();
  window.show();
  ProcessingView* view = window.processingView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->isVisible());

  QTest::mouseClick(button("cmdAction_40"), Qt::LeftButton);

  EXPECT_EQ(status(0), "Complete");
  EXPECT_TRUE(view->isVisible());
  ASSERT_TRUE(view->hasRun());
  QTest::qWait(150);
  const QString text = view->txtOutput->toPlainText();
  EXPECT_TRUE(text.contains("====== Starting Stitching/Remapping ======")) << text.toStdString();
  EXPECT_EQ(view->lblEnd->text().toStdString(), "Finished: " + goodOut);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<frmProcessing*>(w), nullptr);
  // Grown for the output, the window still lies within its screen, OK and Cancel in reach.
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << window.frameGeometry().y() << "+" << window.frameGeometry().height() << " on " << screen.height();
  QPushButton* ok = button("cmdAction_60");
  EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
}

}  // namespace
}  // namespace corv::desk::test
