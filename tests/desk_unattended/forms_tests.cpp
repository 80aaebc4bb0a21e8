// The windows of the finders, the batch queue, the noise-reduction preview and
// Project Properties: built offscreen with scripted services, driven with
// QTest and looked at through grab(). With CORV_SHOTS_DIR set, each window is
// also written there as a PNG for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTreeWidget>
#include <filesystem>

#include "desk/mainwindow/gui/dialogs/formProperties.h"
#include "desk/services/gui/screenfit.h"
#include "desk/services/interfaces.h"
#include "desk/workflow/gui/formBatch.h"
#include "desk/workflow/gui/frmAutopanoBatch.h"
#include "desk/workflow/gui/frmAutopanoConfiguration.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "platform/ini.h"
#include "tests/desk_unattended/fixture.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::child;
using corv::test::click;
using corv::test::colours;
using corv::test::shot;
using corv::test::writeFile;

class FormsTest : public UnattendedTest {
 protected:
  FormsTest() {
    corv::test::qtApp();
    pump->onPump = [] { QApplication::processEvents(); };
  }

  static void type(QWidget& w, const char* name, const QString& text) {
    QLineEdit* e = child<QLineEdit>(w, name);
    e->clear();
    QTest::keyClicks(e, text);
  }
  static void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
};

TEST_F(FormsTest, FinderBatchOptions) {
  frmAutopanoBatch dialog;
  dialog.options().imagesPerBatch = 60;
  dialog.options().repeatPerBatch = 30;
  dialog.populateFromSettings();
  EXPECT_EQ(child<QLineEdit>(dialog, "txtAutopanoImagesPerBatch")->text(), "60");
  const QImage image = shot(dialog, "autopano_batch");
  EXPECT_GT(image.width(), 400);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  type(dialog, "txtAutopanoImagesPerBatch", "12");
  type(dialog, "txtAutopanoRepeatPerBatch", "4.5");
  click(dialog, "cmdAction_0");
  // A fraction is refused naming its box; the dialog keeps what was typed.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(child<QLineEdit>(dialog, "txtAutopanoRepeatPerBatch")->text(), "4.5");
  EXPECT_EQ(dialog.options().exit_code, 1);
  type(dialog, "txtAutopanoRepeatPerBatch", "4");
  click(dialog, "cmdAction_0");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.options().exit_code, 0);
  EXPECT_EQ(dialog.options().imagesPerBatch, 12);
  EXPECT_EQ(dialog.options().repeatPerBatch, 4);
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.options().exit_code, 1);
}

TEST_F(FormsTest, FinderConfiguration) {
  s().panomaticLocation = "/opt/panomatic/panomatic";
  s().panomaticArguments = "-n 8";
  frmAutopanoConfiguration dialog(s());
  EXPECT_EQ(dialog.box(4)->text(), "/usr/bin/cpfind");
  EXPECT_EQ(dialog.box(8)->text(), "-n 8");
  EXPECT_FALSE(child<QLabel>(dialog, "lblMisc_1")->isVisibleTo(&dialog));
  shot(dialog, "finder_configuration");
  click(dialog, "cmdReset_2");
  EXPECT_EQ(dialog.box(8)->text(), "-n 2");
  type(dialog, "txtAutopano_6", "--multirow");
  dialogs->fileAnswers.push_back({"/usr/local/bin/cpfind"});
  click(dialog, "cmdBrowse_2");
  EXPECT_EQ(dialog.box(4)->text(), "/usr/local/bin/cpfind");
  EXPECT_EQ(dialog.box(6)->text(), "--multirow");  // typed text survives a Browse
  EXPECT_EQ(s().panomaticArguments, "-n 8");       // nothing stored before OK
  click(dialog, "cmdControls_0");
  EXPECT_EQ(s().panomaticArguments, "-n 2");
  EXPECT_EQ(s().CPFindArguments, "--multirow");
  EXPECT_EQ(s().CPFindLocation, "/usr/local/bin/cpfind");

  frmAutopanoConfiguration again(s());
  again.show();
  type(again, "txtAutopano_8", "-n 99");
  QTest::keyClick(&again, Qt::Key_Escape);
  EXPECT_EQ(s().panomaticArguments, "-n 2");
}

// A good, an unreadable and a failing entry; Run pressed again and Cancel
// pressed while the first batch file runs.
TEST_F(FormsTest, BatchQueueWindow) {
  const fs::path projects = temp / "projects";
  fs::create_directories(projects);
  auto makeProject = [&](const std::string& name) {
    cPTObject p;
    for (int k = 1; k <= 2; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = (projects / (name + std::to_string(k) + ".jpg")).string();
      image->width = 40;
      image->height = 30;
      image->lens_FOV = 60;
      writeFile(image->name, "jpeg");
      p.addFileData(image);
    }
    p.output_file_format = 7;
    p.currentProjectName = (projects / (name + ".cvn")).string();
    writeFile(p.currentProjectName, p.createProjectFile() + "\r\n");
    return p.currentProjectName;
  };
  const std::string good = makeProject("good"), bad = makeProject("bad");
  const std::string gone = (projects / "gone.cvn").string();
  s().PTStitcherLocation = (temp / "corvweave").string();
  s().launchFinalImage = 0;
  for (const auto& [project, output] : std::vector<std::pair<std::string, std::string>>{
           {good, (temp / "good.jpg").string()}, {gone, (temp / "gone.jpg").string()}, {bad, (temp / "bad.jpg").string()}}) {
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = project;
    entry->outputName = output;
    s().colBatchProjects.add(entry, project);
  }

  formBatch window;
  QTreeWidget* list = child<QTreeWidget>(window, "lvBatch");
  QPushButton* run = child<QPushButton>(window, "cmdAction_40");
  shot(window, "batch_queue_ready");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_FALSE(run->isEnabled());  // no final stitch lent yet
  EXPECT_FALSE(child<QCheckBox>(window, "chkBatchShutdown")->isEnabled());

  int launches = 0;
  bool pressedDuringRun = false;
  window.queue().launcher = [&](const std::vector<std::string>& lines, const std::string&) {
    ++launches;
    if (!pressedDuringRun) {
      pressedDuringRun = true;
      QApplication::processEvents();
      EXPECT_EQ(list->topLevelItem(0)->text(2), "Running");
      EXPECT_FALSE(run->isEnabled());
      window.pressButton(40);  // a second Run: refused
      EXPECT_EQ(launches, 1);
    }
    // The good entry makes its panorama; the bad one fails a stage.
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    if (text.find("_good.jpg.txt") != std::string::npos) {
      writeFile(temp / "good.jpg", "panorama");
    } else {
      const std::size_t at = text.find("logfile");
      const std::size_t open = text.rfind('"', at), close = text.find('"', at);
      writeFile(text.substr(open + 1, close - open - 1), "failed\r\n");
    }
    return 0;
  };
  window.render();
  EXPECT_TRUE(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_EQ(launches, 2);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Complete");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "Project Read Error");
  EXPECT_EQ(list->topLevelItem(2)->text(2).left(14), "Error...Check ");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(list->topLevelItem(r)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(child<QLabel>(window, "labelStatus")->text().left(24), "Finished: Elapsed Time: ");
  const QImage after = shot(window, "batch_queue_after_run");
  EXPECT_GT(colours(after, list->geometry()), 4);

  s().m_inifile = (temp / "corvdesk.ini").string();
  ASSERT_TRUE(s().saveToDisk());
  platform::IniFile ini;
  ASSERT_EQ(ini.load(s().m_inifile), 0);
  EXPECT_EQ(ini.get("General", "BatchProject_1_Status"), "Complete");
  EXPECT_EQ(ini.get("General", "BatchProject_2_Status"), "Project Read Error");
  EXPECT_EQ(ini.get("General", "BatchProject_3_Status").substr(0, 14), "Error...Check ");
  EXPECT_EQ(ini.get("General", "BatchProject_3_Use"), "False");

  // Cancel while an entry runs: the window goes, the run finishes that entry and stops.
  for (int r = 1; r <= 3; ++r) {
    window.queue().selectedRow = r;
    window.queue().resetSelected();
  }
  window.render();
  launches = 0;
  window.queue().launcher = [&](const std::vector<std::string>&, const std::string&) {
    ++launches;
    QTest::mouseClick(child<QPushButton>(window, "cmdAction_50"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    return 0;
  };
  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_EQ(launches, 1);
  EXPECT_FALSE(window.queue().running());
  EXPECT_EQ(s().colBatchProjects.item(1)->status, "Complete");
  EXPECT_TRUE(s().colBatchProjects.item(3)->use);  // not reached
}

// Why an entry did not run is shown whole: the status cell wraps a long
// reason over as many lines as it needs, while a short status keeps one line.
TEST_F(FormsTest, BatchQueueShowsALongStatusWhole) {
  // A reason of many words, and one whose path is longer than the column.
  const std::string reason =
      "Error...The output name /home/someone/Pictures/2024 walk/IMG_0003.jpg is one of the photographs of this "
      "project (/home/someone/Pictures/2024 walk/IMG_0003.jpg). A run never writes over, moves or deletes a "
      "photograph it is made from: choose another output name.";
  const std::string kept =
      "Error...Check /home/someone/.local/state/Corvanta/failed-runs/20240601_183002_Ab12Cd/"
      "qrv_20240601_183002_logfile_harbour_evening_at_the_old_pier.txt for details";
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"/p/a.cvn", "Complete"}, {"/p/b.cvn", reason}, {"/p/c.cvn", kept}};
  for (const auto& [p, status] : entries) {
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = p;
    entry->outputName = p + ".jpg";
    entry->status = status;
    s().colBatchProjects.add(entry, p);
  }
  formBatch window;
  window.show();
  QApplication::processEvents();
  QTreeWidget* list = child<QTreeWidget>(window, "lvBatch");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QFontMetrics metrics(list->font());
  const int width = list->columnWidth(2);
  // The lines the text takes in the column, broken between words or, for a
  // word longer than the column, inside it.
  const auto linesOf = [&](const std::string& text) {
    QTextLayout layout(QString::fromStdString(text), list->font());
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width - 8);
      ++lines;
    }
    layout.endLayout();
    return lines;
  };
  const QImage picture = list->viewport()->grab().toImage();
  for (int row : {1, 2}) {
    SCOPED_TRACE(entries[static_cast<std::size_t>(row)].second);
    const int lines = linesOf(entries[static_cast<std::size_t>(row)].second);
    ASSERT_GE(lines, 3) << "a reason of several lines";
    const QRect cell = list->visualRect(list->model()->index(row, 2));
    EXPECT_GE(cell.height(), lines * metrics.lineSpacing());
    // The last line is painted in the row: text in its lowest line.
    int ink = 0;
    for (int y = cell.bottom() - metrics.lineSpacing(); y < cell.bottom(); ++y)
      for (int x = cell.left(); x < cell.right(); ++x)
        if (qGray(picture.pixel(x, y)) < 128) ++ink;
    EXPECT_GT(ink, 10);
  }
  EXPECT_LT(list->visualItemRect(list->topLevelItem(0)).height(), 2 * metrics.height());
  shot(window, "batch_queue_long_status");
}

TEST_F(FormsTest, BatchQueueButtons) {
  for (const char* p : {"/p/a.cvn", "/p/b.cvn"}) {
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = p;
    entry->outputName = std::string(p) + ".jpg";
    s().colBatchProjects.add(entry, p);
  }
  formBatch window;
  window.show();
  QTreeWidget* list = child<QTreeWidget>(window, "lvBatch");
  list->setCurrentItem(list->topLevelItem(1));
  click(window, "cmdUpDown_0");
  EXPECT_EQ(list->topLevelItem(0)->text(0), "/p/b.cvn");
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(window.queue().rows[1].checked);
  click(window, "cmdAction_20");  // remove b
  ASSERT_EQ(list->topLevelItemCount(), 1);
  // Escape closes without storing: the list is back when the window opens again.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  window.show();
  EXPECT_EQ(list->topLevelItemCount(), 2);
  click(window, "cmdAction_20");
  click(window, "cmdAction_60");  // OK stores
  EXPECT_EQ(s().colBatchProjects.count(), 1u);
}

TEST_F(FormsTest, NoisePreview) {
  const std::string image = (temp / "test image.png").string();
  convert({"-size", "900x700", "gradient:white-black", image});
  // GREYCstoration stand-in: the negative of its input.
  const std::string program = recorder("greycstoration", temp / "record.txt", 0,
                                       "eval last=\\${$#}\n/usr/bin/convert \"$2\" -negate \"BMP3:$last\"\n");
  s().greyc_location = program;
  frmNoisePreviewer dialog(s());
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.param(greycbox::Dt)->text(), "50");
  EXPECT_EQ(dialog.param(greycbox::Location)->text(), QString::fromStdString(program));
  EXPECT_FALSE(child<QScrollBar>(dialog, "HScroll1")->isEnabled());
  ASSERT_TRUE(dialog.displayImage(image));
  EXPECT_TRUE(child<QScrollBar>(dialog, "HScroll1")->isEnabled());  // larger than its container
  EXPECT_TRUE(child<QScrollBar>(dialog, "VScroll1")->isEnabled());

  // A drag selects a crop; its preview comes back processed.
  QWidget* viewer = child<QWidget>(dialog, "pictureViewer");
  mouse(viewer, QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton);
  mouse(viewer, QEvent::MouseMove, {120, 600}, Qt::LeftButton);  // taller than the crop box: limited
  mouse(viewer, QEvent::MouseButtonRelease, {120, 600}, Qt::NoButton);
  ASSERT_FALSE(dialog.originalCrop().isNull());
  EXPECT_EQ(dialog.originalCrop().size(), QSize(100, 240));
  ASSERT_FALSE(dialog.processedCrop().isNull()) << (messages().empty() ? "" : messages().back());
  const QRgb before = dialog.originalCrop().pixel(10, 10), negated = dialog.processedCrop().pixel(10, 10);
  EXPECT_NEAR(qRed(negated), 255 - qRed(before), 2);
  EXPECT_FALSE(fs::exists(cNoisePreviewer::inputFile()));
  EXPECT_FALSE(fs::exists(cNoisePreviewer::outputFile()));
  const QImage picture = shot(dialog, "noise_preview");
  EXPECT_GT(colours(picture, child<QLabel>(dialog, "picOutputImage_1")->geometry()), 4);

  // OK with an iter that is no whole number stays open; a good one stores.
  type(dialog, "txtParam_4", "two");
  click(dialog, "cmdAction_0");
  EXPECT_TRUE(dialog.isVisible());
  type(dialog, "txtParam_4", "3");
  type(dialog, "txtParam_3", "1.7");
  click(dialog, "cmdAction_0");
  EXPECT_TRUE(dialog.isVisible()) << "an anisotropy above 1 is refused, not clamped";
  type(dialog, "txtParam_3", "1");
  click(dialog, "cmdAction_0");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(s().greyc_iter, 3);
  EXPECT_FLOAT_EQ(s().greyc_a, 1.0f);
}

TEST_F(FormsTest, ProjectProperties) {
  const std::string photo = (temp / "gps photo.jpg").string();
  convert({"-size", "64x48", "gradient:red-blue", photo});
  const auto r = corv::test::runProgram(
      "/usr/bin/exiftool", {"-q", "-overwrite_original", "-GPSLatitude=47.5", "-GPSLatitudeRef=N",
                            "-GPSLongitude=8.25", "-GPSLongitudeRef=E", "-GPSAltitude=100", "-GPSAltitudeRef=0",
                            "-GPSDateStamp=2010:05:12", "-GPSTimeStamp=10:23:05", photo});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  addImage(photo, 64, 48);
  project->projectMetadata()->name = "Harbour at dusk";
  project->projectMetadata()->dateTime = "2010-05-12 14:30:05";
  formProperties dialog(*project);
  dialog.showProperties("Image Count: 1\r\nTotal Image Pixel Count: 3,072");
  EXPECT_EQ(child<QLineEdit>(dialog, "txtImageName")->text(), "Harbour at dusk");
  click(dialog, "cmdGetGPSInfo");
  EXPECT_EQ(child<QLineEdit>(dialog, "txtGPSData_0")->text(), "47.5");
  EXPECT_EQ(child<QLineEdit>(dialog, "txtGPSData_2")->text(), "328.08");
  EXPECT_EQ(child<QLabel>(dialog, "lblGPSTrackPointDate")->text(), "Observation Date: 2010-05-12 10:23:05");
  EXPECT_EQ(child<QLabel>(dialog, "lblSunStats")->text().left(9), "Sunrise: ");
  const QImage picture = shot(dialog, "project_properties");
  EXPECT_GT(picture.width(), 500);
  QTest::keyClicks(child<QPlainTextEdit>(dialog, "txtComment"), "calm sea");
  // A latitude off the earth: OK says so and the dialog stays on that box.
  QLineEdit* latitude = child<QLineEdit>(dialog, "txtGPSData_0");
  latitude->setText("1e300");
  click(dialog, "cmdAction_0");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(messages().back(), "Latitude must be a number from -90 to 90 degrees, not \"1e300\".");
  EXPECT_EQ(project->projectMetadata()->comment, "");
  latitude->setText("47.5");
  click(dialog, "cmdAction_0");
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(project->projectMetadata()->comment, "calm sea");
  EXPECT_DOUBLE_EQ(project->projectMetadata()->gpsData.longitude, 8.25);
  EXPECT_FLOAT_EQ(project->projectMetadata()->gpsData.altitude, 100);
}

// Every window within the screen it opens on: one larger than the screen is
// made smaller, one reaching past an edge is moved back; one that fits stays
// where it is.
TEST(ScreenFit, WindowsStayWithinTheirScreen) {
  const QRect area(0, 30, 1280, 770);  // below a panel 30 pixels high
  struct Case {
    QRect frame, fitted;
  } cases[] = {
      {QRect(100, 100, 600, 400), QRect(100, 100, 600, 400)},  // fits: unchanged
      {QRect(100, 300, 820, 740), QRect(100, 60, 820, 740)},   // grown past the foot: moved up
      {QRect(900, 40, 600, 400), QRect(680, 40, 600, 400)},    // past the right edge: moved left
      {QRect(-50, 0, 300, 200), QRect(0, 30, 300, 200)},       // above and left of the area
      {QRect(0, 0, 1600, 1200), QRect(0, 30, 1280, 770)},      // larger than the screen: made smaller
  };
  for (const Case& c : cases) EXPECT_EQ(fitFrameInto(c.frame, area), c.fitted) << c.frame.x() << "," << c.frame.y();

  corv::test::qtApp();
  keepWindowsOnScreen();
  QWidget big;
  const QRect screen = big.screen()->availableGeometry();
  big.resize(screen.width() + 300, screen.height() + 200);
  big.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&big));
  EXPECT_TRUE(screen.contains(big.frameGeometry())) << big.frameGeometry().width() << "x" << big.frameGeometry().height();
  // Grown after it was shown, near the foot of the screen.
  QWidget growing;
  growing.resize(200, 100);
  growing.move(screen.left() + 20, screen.bottom() - 150);
  growing.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&growing));
  growing.resize(200, screen.height() - 40);
  QTest::qWait(50);
  EXPECT_TRUE(screen.contains(growing.frameGeometry()))
      << growing.frameGeometry().y() << "+" << growing.frameGeometry().height();
}

}  // namespace
}  // namespace corv::desk::test
