// The Source Images and Lens and Global Settings tabs of the real main
// window, driven offscreen as a user drives them: the Add dialog, drops, the
// list's buttons and pop-up menu, the lens boxes and their live conversion,
// and the Tools entries of these tabs.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/frmInterpolateParams.h"
#include "desk/cpeditor/gui/frmNumericalTransform.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/formProperties.h"
#include "desk/mainwindow/gui/dialogs/frmImageSelect.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/services/QtDialogs.h"
#include "desk/preview/gui/formCenterPicker.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/services/conversions.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_metadata/gpstable.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Scripted answers, except that the open dialog is the real one.
class RealOpenDialog : public ScriptedDialogs {
 public:
  std::vector<FileDialogRequest> requests;
  std::vector<std::string> openFileDialog(const FileDialogRequest& request) override {
    requests.push_back(request);
    return QtDialogs().openFileDialog(request);
  }
};

class SourceTabsTest : public WindowTest {
 protected:
  std::string jpeg(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(90, 140, 200));
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "JPG"));
    return path.string();
  }

  // Images in the project (their files need not exist), shown on tab 0.
  void addImages(MainWindow& w, std::initializer_list<const char*> names, int width = 3000, int height = 2000) {
    for (const char* name : names) {
      auto f = std::make_shared<cFileData>();
      f->name = (temp.path() / name).string();
      f->width = width, f->height = height, f->lens_FOV = 50;
      project().addFileData(f);
    }
    w.form().showActiveTab(-1, true);
  }

  static QTreeWidget* list(MainWindow& w) { return w.sourceImagesPage()->listViewSourceImages(); }
  static QStringList column(MainWindow& w, int c) {
    QStringList out;
    for (int i = 0; i < list(w)->topLevelItemCount(); ++i) out << list(w)->topLevelItem(i)->text(c);
    return out;
  }
  static QStringList shortNames(MainWindow& w) {
    QStringList out;
    for (const QString& path : column(w, srccol::FileName)) out << QString::fromStdString(fs::path(path.toStdString()).filename().string());
    return out;
  }
  static QStringList projectNames(cPTObject& p) {
    QStringList out;
    for (const auto& f : p.colImageFiles) out << QString::fromStdString(fs::path(f->name).filename().string());
    return out;
  }
  // A click on a row of the source list (Ctrl adds it to the selection).
  static void clickRow(MainWindow& w, int row, Qt::MouseButton button = Qt::LeftButton,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTreeWidgetItem* item = list(w)->topLevelItem(row - 1);
    const QPoint at = list(w)->visualItemRect(item).center();
    QTest::mouseClick(list(w)->viewport(), button, modifiers, at);
    QApplication::processEvents();  // the list's handlers run once it has taken the click
  }
  static void drop(QWidget* target, const std::vector<std::string>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
    data.setUrls(urls);
    // The window system's order: the drag enters, then the files are dropped.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
  }
  // Opens a modal dialog and answers it as soon as it is up; false when no
  // such dialog came.
  template <class Dialog>
  static bool answerWhenShown(const std::function<void(Dialog&)>& answer, const std::function<void()>& open) {
    bool seen = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(top);
        if (!dialog || !dialog->isVisible()) continue;
        look.stop();
        seen = true;
        answer(*dialog);
        return;
      }
    });
    look.start();
    open();
    look.stop();
    return seen;
  }
  std::vector<std::string> messageTexts() const { return dialogs->texts("messageBox"); }
};

// ---- Adding images ---------------------------------------------------------------------

TEST_F(SourceTabsTest, AddDialogListsTheChosenPhotographsInNameOrderWhateverTheirCase) {
  const fs::path folder = temp.path() / "Holiday";
  jpeg(folder / "B.jpg", 64, 48);
  jpeg(folder / "a.jpg", 64, 48);
  jpeg(folder / "c.JPG", 64, 48);
  writeFile(folder / "notes.txt", "not a photograph\n");
  auto real = std::make_shared<RealOpenDialog>();
  dialogs = real;
  app_.setDialogs(dialogs);
  auto w = openWindow();
  project().currentProjectName = (folder / "trip.cvn").string();

  // The user selects everything the dialog lists and presses Open.
  QStringList listed;
  int tries = 0;
  std::function<void()> chooseAll = [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* view = dialog ? dialog->findChild<QListView*>("listView") : nullptr;
    if (!view || view->model()->rowCount(view->rootIndex()) < 3) {
      if (++tries < 500) QTimer::singleShot(10, chooseAll);
      else if (dialog) dialog->reject();
      return;
    }
    QTest::qWait(100);  // anything the folder still holds has come in by now
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
      listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
    view->selectAll();
    static_cast<QDialog*>(dialog)->accept();
  };
  QTimer::singleShot(0, chooseAll);
  QTest::mouseClick(w->sourceImagesPage()->cmdAddRemove(0), Qt::LeftButton);

  ASSERT_EQ(real->requests.size(), 1u);
  EXPECT_EQ(real->requests[0].title, "Open Image File(s)");
  EXPECT_EQ(real->requests[0].initialFolder, folder.string());
  listed.sort(Qt::CaseInsensitive);
  EXPECT_EQ(listed, (QStringList{"a.jpg", "B.jpg", "c.JPG"}));
  EXPECT_EQ(shortNames(*w), (QStringList{"a.jpg", "B.jpg", "c.JPG"}));
  EXPECT_EQ(column(*w, 0), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(column(*w, srccol::Width), (QStringList{"64", "64", "64"}));
  EXPECT_EQ(projectNames(project()), (QStringList{"a.jpg", "B.jpg", "c.JPG"}));
}

TEST_F(SourceTabsTest, DroppedFilesOfAnotherTypeAreReportedAsIgnored) {
  auto w = openWindow();
  const std::string photo = jpeg(temp.path() / "IMG_0001.jpg", 80, 60);
  const std::string notes = (temp.path() / "notes.txt").string();
  writeFile(notes, "not a photograph\n");
  const std::string old = (temp.path() / "old.pp2").string();
  fs::copy_file(photo, old);

  drop(list(*w)->viewport(), {notes, photo, old});
  EXPECT_EQ(shortNames(*w), (QStringList{"IMG_0001.jpg"}));
  for (const std::string& ignored : {notes, old})
    EXPECT_NE(std::find(status->shown.begin(), status->shown.end(), "Ignoring: " + ignored), status->shown.end())
        << ignored;
  // The file that is no picture says why; the refused pp2 file says nothing.
  const auto texts = messageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Error encountered while trying to load image: " + notes + "\r\nCannot determine image dimensions");
  EXPECT_EQ(dialogs->calls.back().title, "Load Error: -20000");
}

TEST_F(SourceTabsTest, TurnedPhotographAndMissingFileAreShownAsSuch) {
  auto w = openWindow();
  const std::string turned = jpeg(temp.path() / "turned.jpg", 60, 40);
  const auto r =
      corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-Orientation=6", "-n", turned});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string gone = jpeg(temp.path() / "gone.jpg", 3000, 2000);
  drop(w.get(), {turned, gone});  // anywhere on the window
  ASSERT_EQ(shortNames(*w), (QStringList{"gone.jpg", "turned.jpg"}));

  // Orientation 6: the stored grid stays, the sizes carry the quarter turn.
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Width), "60 (+90)");
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Height), "40 (+90)");
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Roll), "90");
  EXPECT_NE(list(*w)->topLevelItem(0)->text(srccol::Size), "0");
  EXPECT_NE(list(*w)->topLevelItem(0)->foreground(1).color(), QColor(Qt::red));

  fs::remove(gone);
  QTest::keyClick(w.get(), Qt::Key_F3);
  QTest::keyClick(w.get(), Qt::Key_F2);
  QTreeWidgetItem* missing = list(*w)->topLevelItem(0);
  EXPECT_EQ(missing->text(srccol::Size), "0");
  for (int c : {0, srccol::FileName, srccol::Width}) EXPECT_EQ(missing->foreground(c).color(), QColor(255, 0, 0)) << c;
  EXPECT_NE(list(*w)->topLevelItem(1)->foreground(1).color(), QColor(255, 0, 0));
}

TEST_F(SourceTabsTest, DroppedProjectFileOpensAndWithShiftAddsItsImages) {
  auto w = openWindow();
  cPTObject other;
  for (const char* name : {"far1.jpg", "far2.jpg"}) {
    auto f = std::make_shared<cFileData>();
    f->name = (temp.path() / "other" / name).string();
    f->width = 400, f->height = 300, f->lens_FOV = 70;
    other.addFileData(f);
  }
  const std::string otherPath = (temp.path() / "other.cvn").string();
  writeFile(otherPath, other.createProjectFile());
  addImages(*w, {"here.jpg"});

  keys->keys.shift = true;
  drop(list(*w)->viewport(), {otherPath});
  keys->keys.shift = false;
  EXPECT_EQ(shortNames(*w), (QStringList{"here.jpg", "far1.jpg", "far2.jpg"}));

  dialogs->answers = {vb::No};  // not saving the work before the other project opens
  drop(list(*w)->viewport(), {otherPath});
  EXPECT_EQ(project().currentProjectName, otherPath);
  EXPECT_EQ(shortNames(*w), (QStringList{"far1.jpg", "far2.jpg"}));

  drop(list(*w)->viewport(), {otherPath, otherPath + ".cvn"});
  ASSERT_FALSE(messageTexts().empty());
  EXPECT_EQ(messageTexts().back(), "Can only load one project file at a time!");
}

// ---- The list's buttons -----------------------------------------------------------------------

TEST_F(SourceTabsTest, UpAndDownChangeTheImageOrderInTheSavedProject) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg", "three.jpg"});
  QPushButton* up = w->sourceImagesPage()->cmdAddRemove(2);
  QPushButton* down = w->sourceImagesPage()->cmdAddRemove(3);

  clickRow(*w, 3);
  QTest::mouseClick(up, Qt::LeftButton);
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(shortNames(*w), (QStringList{"three.jpg", "one.jpg", "two.jpg"}));
  // The moved image stays selected; at the top it goes no further.
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_TRUE(list(*w)->topLevelItem(0)->isSelected());
  EXPECT_EQ(shortNames(*w), (QStringList{"three.jpg", "one.jpg", "two.jpg"}));
  EXPECT_EQ(column(*w, 0), (QStringList{"1", "2", "3"}));  // the numbers stay where they are

  clickRow(*w, 2);
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(shortNames(*w), (QStringList{"three.jpg", "two.jpg", "one.jpg"}));

  const std::string path = (temp.path() / "order.cvn").string();
  ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
  const std::string saved = corv::test::readFile(path);
  const auto at = [&](const char* name) { return saved.find((temp.path() / name).string()); };
  ASSERT_NE(at("one.jpg"), std::string::npos);
  EXPECT_LT(at("three.jpg"), at("two.jpg"));
  EXPECT_LT(at("two.jpg"), at("one.jpg"));
  EXPECT_EQ(projectNames(project()), (QStringList{"three.jpg", "two.jpg", "one.jpg"}));
}

// The reference image and the colour-correction reference are kept as
// numbers but stand for photographs: every remove and move keeps them on
// their photograph, so that the saved keys, the v line (the one image whose
// position is not optimized) and the Optimizer step agree. When the
// photograph itself goes, the project has none, as a new project has none.
TEST_F(SourceTabsTest, TheReferenceImagesFollowTheirPhotographThroughRemovesAndMoves) {
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> act;
    QStringList order;           // the images afterwards
    const char* reference;       // "" none
    const char* colorReference;  // "" none
  };
  const auto click = [](int row, int button) {
    return [row, button](MainWindow& w) {
      clickRow(w, row);
      QTest::mouseClick(w.sourceImagesPage()->cmdAddRemove(button), Qt::LeftButton);
    };
  };
  const int remove = 1, up = 2, down = 3;
  const Case cases[] = {
      {"Remove row 1", click(1, remove), {"IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"}, "IMG_0003.jpg",
       "IMG_0004.jpg"},
      {"Up on row 3", click(3, up), {"IMG_0001.jpg", "IMG_0003.jpg", "IMG_0002.jpg", "IMG_0004.jpg"},
       "IMG_0003.jpg", "IMG_0004.jpg"},
      {"Down on row 3", click(3, down), {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0004.jpg", "IMG_0003.jpg"},
       "IMG_0003.jpg", "IMG_0004.jpg"},
      {"Up on row 4", click(4, up), {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0004.jpg", "IMG_0003.jpg"},
       "IMG_0003.jpg", "IMG_0004.jpg"},
      {"Remove Image 1 from Project in the editor",
       [](MainWindow& w) {
         QTest::keyClick(&w, Qt::Key_F4);
         qobject_cast<ControlPointsStep*>(w.controlPointsPage())->page()->editor().removeImageFromProject(1);
       },
       {"IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"}, "IMG_0003.jpg", "IMG_0004.jpg"},
      {"Remove the reference photograph", click(3, remove), {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0004.jpg"}, "",
       "IMG_0004.jpg"},
      {"Remove the colour reference photograph", click(4, remove),
       {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}, "IMG_0003.jpg", ""},
  };
  const auto text = [](const QStringList& names) { return names.join(", ").toStdString(); };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    installProject(std::make_shared<cPTObject>());
    auto w = openWindow();
    addImages(*w, {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"});
    // As the Optimizer step leaves it: image 3 is the reference, its position not optimized.
    project().referenceImage = 3;
    const auto reference = project().fileDataForIndex(3);
    reference->optimizeYaw = reference->optimizePitch = reference->optimizeRoll = false;
    project().color_correct_ref_image_select_mode = 1;
    project().color_correct_ref_image_num = 4;
    w->form().showActiveTab(-1, true);

    k.act(*w);

    // The Optimizer step (the list's order taken into the project) selects
    // the reference image and anchors that one.
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(text(projectNames(project())), text(k.order));
    const OptimizerScreen shown = w->optimizerPage()->values();
    QStringList selected, anchored;
    for (std::size_t i = 0; i < shown.lists[5].size(); ++i)
      if (shown.lists[5][i].selected) selected << k.order.at(static_cast<int>(i));
    for (std::size_t i = 0; i < shown.lists[0].size(); ++i)
      if (!shown.lists[0][i].checked) anchored << k.order.at(static_cast<int>(i));
    const QStringList expected = *k.reference ? QStringList{k.reference} : QStringList{};
    EXPECT_EQ(text(selected), text(expected));
    EXPECT_EQ(text(anchored), text(expected));

    const std::string path = (temp.path() / "reference.cvn").string();
    ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
    std::istringstream saved(corv::test::readFile(path));
    QStringList images, unoptimized;
    std::string referenceKey, colorKey, selectKey, vLine;
    for (std::string line; std::getline(saved, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("#-imgfile ", 0) == 0)
        images << QString::fromStdString(fs::path(line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1)).filename().string());
      if (line.rfind("#-ReferenceImage ", 0) == 0) referenceKey = line.substr(17);
      if (line.rfind("#-ColorCorrectRefImage ", 0) == 0) colorKey = line.substr(23);
      if (line.rfind("#-ColorCorrectSelectMode ", 0) == 0) selectKey = line.substr(25);
      if (line.rfind("v ", 0) == 0) vLine = line + " ";
    }
    EXPECT_EQ(text(images), text(k.order));
    for (int i = 0; i < images.size(); ++i)
      if (vLine.find(" y" + std::to_string(i) + " ") == std::string::npos) unoptimized << images[i];
    EXPECT_EQ(text(unoptimized), text(expected)) << vLine;
    EXPECT_EQ(referenceKey, *k.reference ? std::to_string(images.indexOf(k.reference) + 1) : "-1");
    EXPECT_EQ(colorKey, *k.colorReference ? std::to_string(images.indexOf(k.colorReference) + 1) : "0");
    EXPECT_EQ(selectKey, *k.colorReference ? "1" : "0");
  }
}

TEST_F(SourceTabsTest, ClickedRowFillsTheBoxesAndTheRowButtonsWriteTheImages) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg", "three.jpg"});
  project().fileDataForIndex(2)->yaw = 40;
  project().fileDataForIndex(2)->roll = 3;
  w->form().showActiveTab(-1, true);
  SourceImagesPage* page = w->sourceImagesPage();

  clickRow(*w, 2);
  EXPECT_EQ(page->txtYawPitchRoll(0)->text(), "40");
  EXPECT_EQ(page->txtYawPitchRoll(2)->text(), "3");
  page->txtYawPitchRoll(0)->setText("-12.5");
  QTest::mouseClick(page->cmdYawPitchRollUpdate(0), Qt::LeftButton);
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, -12.5f);  // at once, not only when the tab is left
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Yaw), "-12.5");

  // Reset Selected puts the row back; the image takes it when the tab is left.
  QTest::mouseClick(page->cmdYawPitchRollUpdate(1), Qt::LeftButton);
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Yaw), "0");
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Roll), "0");
  QTest::keyClick(w.get(), Qt::Key_F3);
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 0);
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->roll, 0);

  // Select All, then Remove.
  QTest::keyClick(w.get(), Qt::Key_F2);
  QTest::mouseClick(page->cmdAddRemove(6), Qt::LeftButton);
  EXPECT_EQ(list(*w)->selectedItems().size(), 3);
  clickRow(*w, 1);
  QTest::mouseClick(page->cmdAddRemove(1), Qt::LeftButton);
  EXPECT_EQ(shortNames(*w), (QStringList{"two.jpg", "three.jpg"}));
  EXPECT_EQ(projectNames(project()), (QStringList{"two.jpg", "three.jpg"}));
}

// A row edit goes into the project once: images added later from another
// tab (File, Add Image(s)) do not put it back over what changed since.
TEST_F(SourceTabsTest, ARowEditIsTakenIntoTheProjectOnlyOnce) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg"});
  project().fileDataForIndex(2)->yaw = 40;
  w->form().showActiveTab(-1, true);
  clickRow(*w, 2);
  QTest::mouseClick(w->sourceImagesPage()->cmdYawPitchRollUpdate(1), Qt::LeftButton);  // Reset Selected
  QTest::keyClick(w.get(), Qt::Key_F5);
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 0);

  project().fileDataForIndex(2)->yaw = 33;  // turned by the optimizer
  dialogs->fileAnswers = {{jpeg(temp.path() / "three.jpg", 3000, 2000)}};
  w->action("mnuFile_12")->trigger();
  EXPECT_EQ(projectNames(project()), (QStringList{"one.jpg", "two.jpg", "three.jpg"}));
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 33);
  QTest::keyClick(w.get(), Qt::Key_F2);
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Yaw), "33");
}

TEST_F(SourceTabsTest, ControlPointButtonShowsTheSelectedPairOnTheControlPointsTab) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg", "three.jpg"}, 120, 80);
  auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage());
  ASSERT_NE(step, nullptr);
  QPushButton* button = w->sourceImagesPage()->cmdAddRemove(5);
  EXPECT_TRUE(button->isEnabled());

  list(*w)->clearSelection();
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_FALSE(messageTexts().empty());
  EXPECT_EQ(messageTexts().back(), "No image(s) selected");
  EXPECT_EQ(w->currentTab(), 0);

  clickRow(*w, 3);
  clickRow(*w, 1, Qt::LeftButton, Qt::ControlModifier);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(w->currentTab(), 2);
  EXPECT_EQ(step->page()->editor().leftImageIndex, 1);
  EXPECT_EQ(step->page()->editor().rightImageIndex, 3);
}

TEST_F(SourceTabsTest, SetReferencePointTurnsTheReferenceImageToThePickedCentre) {
  auto w = openWindow();
  auto f = std::make_shared<cFileData>();
  f->name = jpeg(temp.path() / "reference.jpg", 300, 200);
  f->width = 300, f->height = 200, f->lens_FOV = 60;
  project().addFileData(f);
  project().lens_FOV = 60;
  project().referenceImage = 1;
  w->form().showActiveTab(-1, true);

  std::string shownFile;
  std::pair<float, float> picked{0, 0};
  ASSERT_TRUE(answerWhenShown<formCenterPicker>(
      [&](formCenterPicker& picker) {
        EXPECT_EQ(w->currentTab(), steptab::Optimizer);  // the menu switched there first
        shownFile = picker.picker().filename;
        picker.picker().leftPress(10, 10, false);  // up and to the left of the middle
        picked = {picker.picker().yaw, picker.picker().pitch};
        picker.ok()->click();
      },
      [&] { w->action("mnuHelpers_5")->trigger(); }));
  EXPECT_EQ(shownFile, f->name);
  ASSERT_GT(std::fabs(picked.first), 1);
  ASSERT_GT(std::fabs(picked.second), 1);
  EXPECT_EQ(vbTextSingle(f->yaw), vbTextSingle(picked.first));
  EXPECT_EQ(vbTextSingle(f->pitch), vbTextSingle(picked.second));
  // The Optimizer tab is shown; back on Source Images the list shows the
  // image's new place.
  EXPECT_EQ(w->currentTab(), steptab::Optimizer);
  w->selectStep(steptab::SourceImages);
  EXPECT_EQ(list(*w)->topLevelItem(0)->text(srccol::Yaw).toStdString(), vbTextSingle(f->yaw));
}

TEST_F(SourceTabsTest, NumericalTransformTurnsEveryImage) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg"});
  project().fileDataForIndex(2)->yaw = 40;
  w->form().showActiveTab(-1, true);
  ASSERT_TRUE(answerWhenShown<frmNumericalTransform>(
      [](frmNumericalTransform& dialog) {
        dialog.box(0)->setText("12,5");
        dialog.accept();
      },
      [&] { w->action("mnuNumericalTransform")->trigger(); }));
  EXPECT_NEAR(project().fileDataForIndex(1)->yaw, 12.5, 1e-4);
  EXPECT_NEAR(project().fileDataForIndex(2)->yaw, 52.5, 1e-4);
  EXPECT_EQ(list(*w)->topLevelItem(0)->text(srccol::Yaw).toStdString(),
            vbTextSingle(project().fileDataForIndex(1)->yaw));
}

TEST_F(SourceTabsTest, ProjectPropertiesShowTheSummaryOfTheProjectOnScreen) {
  auto w = openWindow();
  addImages(*w, {"one.jpg", "two.jpg"});
  QApplication::setActiveWindow(w.get());
  QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
  auto* first = w->findChild<formProperties*>();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->logic().lblProjectProperties.starts_with("Image Count: 2\r\nTotal Image Pixel Count: 12,000,000"))
      << first->logic().lblProjectProperties;
  first->hide();
  const QPointer<formProperties> firstWindow = first;
  // Another project (opened since) gets a window of its own.
  installProject(std::make_shared<cPTObject>());
  w->form().showActiveTab(-1, true);
  w->action("mnuFile_16")->trigger();
  const auto windows = w->findChildren<formProperties*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(firstWindow.isNull());
  EXPECT_TRUE(windows.front()->logic().lblProjectProperties.starts_with("Image Count: 0"));
}

// Project Properties opens from the File menu for every photograph of the
// EXIF GPS table (every GPS tag in every TIFF type and count, time stamps with
// fractions up to 59.999, date stamps blank, partial and malformed, altitudes
// with every reference) as the first of a project's two images: no value
// keeps the window from opening or shows an error in its place, and its boxes
// show the position the photograph holds.
TEST_F(SourceTabsTest, ProjectPropertiesOpenForEveryPhotographOfTheGpsTable) {
  auto w = openWindow();
  const std::vector<GpsTagRow> rows = gpsTagTable();
  const fs::path folder = temp.path() / "table";
  fs::create_directories(folder);
  std::size_t opened = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GpsTagRow& row = rows[i];
    SCOPED_TRACE(describeGpsRow(row));
    installProject(std::make_shared<cPTObject>());
    for (const char* suffix : {"", " b"}) {
      auto f = std::make_shared<cFileData>();
      f->name = (folder / ("row " + std::to_string(i) + suffix + ".jpg")).string();
      writeFile(f->name, gpsTablePhotograph(row));
      f->width = 64, f->height = 48, f->lens_FOV = 50;
      project().addFileData(f);
    }
    w->form().showActiveTab(-1, true);
    const std::size_t before = messageTexts().size();
    w->action("mnuFile_16")->trigger();
    const auto windows = w->findChildren<formProperties*>();
    EXPECT_EQ(windows.size(), 1);
    if (windows.size() != 1) continue;
    EXPECT_TRUE(windows.front()->isVisible());
    EXPECT_TRUE(windows.front()->logic().lblProjectProperties.starts_with("Image Count: 2"));
    for (std::size_t m = before; m < messageTexts().size(); ++m)
      EXPECT_EQ(messageTexts()[m].find("Error showing project properties"), std::string::npos) << messageTexts()[m];
    const cGPSPoint& gps = project().projectMetadata()->gpsData;
    if (gps.latitude != 0 && gps.longitude != 0) {
      EXPECT_EQ(windows.front()->logic().txtGPSData[0], vbText(gps.latitude));
      EXPECT_EQ(windows.front()->logic().txtGPSData[1], vbText(gps.longitude));
    }
    opened += windows.front()->isVisible() ? 1 : 0;
    windows.front()->hide();
  }
  std::cout << "Project Properties opened for " << opened << " of " << rows.size() << " photographs\n";
}

// ---- The pop-up menu ------------------------------------------------------------------------------

TEST_F(SourceTabsTest, PopupMenuStacksTheSelectedImagesAndTicksTheirBlending) {
  auto w = openWindow();
  addImages(*w, {"dark.jpg", "mid.jpg", "bright.jpg"});
  QMenu* popup = w->popupMenu("Source Images");

  // A right click: the pop-up shows; its two blending entries say how the
  // selected images blend.
  struct Ticks {
    bool shown = false, before = false, after = false;
  };
  auto rightClick = [&](int row) {
    Ticks ticks;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (QApplication::activePopupWidget() != popup) return;
      ticks.shown = true;
      ticks.before = w->action("mnuStackControls_40")->isChecked();
      ticks.after = w->action("mnuStackControls_41")->isChecked();
      popup->close();
    });
    look.start();
    clickRow(*w, row, Qt::RightButton);
    look.stop();
    return ticks;
  };
  clickRow(*w, 1);
  clickRow(*w, 2, Qt::LeftButton, Qt::ShiftModifier);
  Ticks t = rightClick(2);
  EXPECT_TRUE(t.shown);
  EXPECT_FALSE(t.before);
  EXPECT_FALSE(t.after);

  w->action("mnuStackControls_20")->trigger();
  EXPECT_EQ(column(*w, srccol::StackLayer), (QStringList{"1 : 1", "1 : 2", "-"}));
  clickRow(*w, 1);
  clickRow(*w, 2, Qt::LeftButton, Qt::ShiftModifier);
  t = rightClick(1);
  EXPECT_FALSE(t.before);
  EXPECT_TRUE(t.after);
  EXPECT_EQ(w->form().sourceList().storedRowTag, "1");

  w->action("mnuStackControls_40")->trigger();
  EXPECT_EQ(column(*w, srccol::StackLayer), (QStringList{"1 : 1*", "1 : 2*", "-"}));
  clickRow(*w, 2);
  t = rightClick(2);
  EXPECT_TRUE(t.before);
  EXPECT_FALSE(t.after);

  // "Show Lens Calculator" for the row clicked last.
  w->action("mnuSourceLensCalculator")->trigger();
  formLensCalculator* calculator = w->editorDialogs().lensCalculator();
  ASSERT_NE(calculator, nullptr);
  EXPECT_TRUE(calculator->isVisible());
  EXPECT_EQ(calculator->findChild<QLineEdit*>("txtEntry_2")->text(), "3000");
  calculator->close();
}

TEST_F(SourceTabsTest, InterpolationFillsTheCheckedRowsBetweenTheirNeighbours) {
  auto w = openWindow();
  addImages(*w, {"left.jpg", "middle.jpg", "right.jpg"});
  project().fileDataForIndex(2)->yaw = 99;
  project().fileDataForIndex(3)->yaw = 40;
  w->form().showActiveTab(-1, true);
  QTest::mouseClick(w->sourceImagesPage()->cmdAddRemove(6), Qt::LeftButton);  // Select All
  ASSERT_TRUE(answerWhenShown<frmInterpolateParams>(
      [](frmInterpolateParams& dialog) {
        ASSERT_EQ(dialog.list()->count(), 3);
        dialog.parameter(0)->setChecked(true);
        for (int i = 0; i < 3; ++i) dialog.list()->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
        dialog.accept();
      },
      [&] { w->action("mnuSourceInterpolate")->trigger(); }));
  EXPECT_EQ(list(*w)->topLevelItem(1)->text(srccol::Yaw), "20");
  w->selectStep(1);
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 20);
}

TEST_F(SourceTabsTest, LinkingToAnImageWithNoneChosenChangesNothing) {
  auto w = openWindow();
  addImages(*w, {"first.jpg", "second.jpg"});
  project().fileDataForIndex(1)->yaw = 10;
  project().fileDataForIndex(2)->yaw = 50;
  w->form().showActiveTab(-1, true);
  const std::string saved = project().createProjectFile();
  clickRow(*w, 2);
  // OK with the list focused but no image chosen (its current row is then the first).
  int currentRow = -2;
  EXPECT_TRUE(answerWhenShown<frmImageSelect>(
      [&](frmImageSelect& dialog) {
        auto* images = dialog.findChild<QListWidget*>("listImages");
        QApplication::setActiveWindow(&dialog);
        images->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        currentRow = images->currentRow();
        EXPECT_TRUE(images->selectedItems().isEmpty());
        dialog.findChild<QPushButton*>("cmdAction_0")->click();
      },
      [&] { w->action("mnuSourceLinkParams")->trigger(); }));
  EXPECT_EQ(currentRow, 0);
  EXPECT_EQ(project().createProjectFile(), saved);
  EXPECT_EQ(project().fileDataForIndex(2)->link_yaw, "");
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 50);

  // Image 1 chosen: image 2 is linked to it and takes its position.
  EXPECT_TRUE(answerWhenShown<frmImageSelect>(
      [&](frmImageSelect& dialog) {
        dialog.findChild<QListWidget*>("listImages")->setCurrentRow(0);
        dialog.findChild<QPushButton*>("cmdAction_0")->click();
      },
      [&] { w->action("mnuSourceLinkParams")->trigger(); }));
  EXPECT_EQ(project().fileDataForIndex(2)->link_yaw, project().filenameForIndex(1));
  EXPECT_FLOAT_EQ(project().fileDataForIndex(2)->yaw, 10);
}

// The lens values of the o lines of the Create script, one map per image.
std::vector<std::map<char, std::string>> scriptLensValues(cPTObject& p) {
  std::vector<std::map<char, std::string>> images;
  const auto script = p.createStitcherScript(false);
  EXPECT_TRUE(script.has_value());
  std::istringstream lines(script.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("o ", 0) != 0) continue;
    std::map<char, std::string> values;
    std::istringstream words(line.substr(2));
    for (std::string word; words >> word;)
      if (word.size() > 1 && std::string("vabcdegt").find(word[0]) != std::string::npos) values[word[0]] = word.substr(1);
    images.push_back(values);
  }
  return images;
}

TEST_F(SourceTabsTest, UnlinkedLensValuesStayWhatTheImagesSharedAndNewPhotographsTakeThem) {
  auto w = openWindow();
  cPTObject& p = project();
  struct Value {
    char letter;
    float cPTObject::*shared;
    float cFileData::*own;
    float value;
    const char* text;
  };
  const Value values[] = {{'v', &cPTObject::lens_FOV, &cFileData::lens_FOV, 72.5f, "72.5"},
                          {'a', &cPTObject::lens_a, &cFileData::lens_a, 0.01f, "0.01"},
                          {'b', &cPTObject::lens_b, &cFileData::lens_b, 0.0001f, "0.0001"},
                          {'c', &cPTObject::lens_c, &cFileData::lens_c, -0.02f, "-0.02"},
                          {'d', &cPTObject::lens_d, &cFileData::lens_d, 3, "3"},
                          {'e', &cPTObject::lens_e, &cFileData::lens_e, -4, "-4"},
                          {'g', &cPTObject::lens_g, &cFileData::lens_g, 0.5f, "0.5"},
                          {'t', &cPTObject::lens_t, &cFileData::lens_t, -0.25f, "-0.25"}};
  for (const Value& v : values) p.*(v.shared) = v.value;
  // Photographs added as a user adds them, while every value is linked.
  drop(list(*w)->viewport(), {jpeg(temp.path() / "IMG_0001.jpg", 300, 200), jpeg(temp.path() / "IMG_0002.jpg", 300, 200)});
  ASSERT_EQ(p.colImageFiles.count(), 2u);
  // While linked the images' own values are not used (an older project's
  // images may carry none): unlinking does not bring them back.
  for (const auto& image : p.colImageFiles)
    for (const Value& v : values) (*image).*(v.own) = 0;

  // Every link box of the Lens tab unticked.
  QTest::keyClick(w.get(), Qt::Key_F3);
  for (int k = 0; k < 8; ++k) w->lensPage()->chkLinkParams(k)->click();
  QTest::keyClick(w.get(), Qt::Key_F2);
  ASSERT_FALSE(p.link_FOV || p.link_a || p.link_b || p.link_c || p.link_d || p.link_e || p.link_g || p.link_t);

  // A photograph added to the unlinked project.
  drop(list(*w)->viewport(), {jpeg(temp.path() / "IMG_0003.jpg", 300, 200)});
  ASSERT_EQ(p.colImageFiles.count(), 3u);
  const auto script = scriptLensValues(p);
  ASSERT_EQ(script.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    for (const Value& v : values) {
      EXPECT_EQ((*p.fileDataForIndex(static_cast<std::int32_t>(i + 1))).*(v.own), v.value) << i << v.letter;
      EXPECT_EQ(script[i].at(v.letter), v.text) << i << v.letter;
    }
}

// ---- Lens and Global Settings -----------------------------------------------------------------------

class LensTabTest : public SourceTabsTest {
 protected:
  void SetUp() override {
    w = openWindow();
    addImages(*w, {"wide.jpg"});  // 3000 x 2000
    QTest::keyClick(w.get(), Qt::Key_F3);
    lens = w->lensPage();
  }
  QLineEdit* box(int i) const { return lens->txtLensParams(i); }
  // Types into a box as a user does: the box has the focus, its text is replaced.
  void type(int i, const char* text) {
    box(i)->setFocus(Qt::MouseFocusReason);
    box(i)->selectAll();
    QTest::keyClicks(box(i), text);
  }
  // The user moves on to another control (the ignored pixels at the left).
  void leaveBox(int) { box(7)->setFocus(Qt::TabFocusReason); }
  static double value(QLineEdit* b) { return mcSng(b->text().toStdString()); }
  void chooseLensType(int code) {
    QComboBox* types = lens->comboGlobalOptions(0);
    types->setCurrentIndex(types->findData(code));
  }

  std::unique_ptr<MainWindow> w;
  LensPage* lens = nullptr;
};

TEST_F(LensTabTest, FocalLengthAndFieldOfViewFollowEachOtherAsTheUserTypes) {
  chooseLensType(0);
  type(0, "90");
  EXPECT_EQ(formatFixed(value(box(12)), 1, 1), "18.0");
  EXPECT_EQ(lens->lblOrientation()->text(), "Orientation: Landscape w:3000 h:2000");
  type(6, "1.5");
  EXPECT_EQ(formatFixed(value(box(11)), 1, 1), "18.0");  // the real focal length stays
  lens->optFOVFocal(0)->click();
  type(0, "90");
  EXPECT_EQ(formatFixed(value(box(11)), 1, 1), "12.0");

  // A text on its way to more decimals ("1.", "1.0") converts nothing until
  // the box is left; "1.5" converted at once.
  box(6)->setFocus(Qt::MouseFocusReason);
  box(6)->end(false);
  QTest::keyClick(box(6), Qt::Key_Backspace);
  EXPECT_EQ(box(6)->text(), "1.");
  QTest::keyClicks(box(6), "0");
  EXPECT_EQ(formatFixed(value(box(12)), 1, 1), "18.0");
  leaveBox(6);
  EXPECT_EQ(box(6)->text(), "1");
  EXPECT_EQ(formatFixed(value(box(12)), 1, 1), "12.0");

  // A multiplier of 0 counts as 1, but the box being typed in keeps the
  // user's text ("0" on its way to "0.5"); leaving it rewrites a 0 as 1.
  type(6, "0");
  EXPECT_EQ(box(6)->text(), "0");
  EXPECT_EQ(formatFixed(value(box(12)), 1, 1), "12.0");
  QTest::keyClicks(box(6), ".5");
  EXPECT_EQ(box(6)->text(), "0.5");
  EXPECT_EQ(formatFixed(value(box(12)), 1, 1), "6.0");
  type(6, "0");
  leaveBox(6);
  EXPECT_EQ(box(6)->text(), "1");

  // A fisheye converts with its own formula (36 mm frame / quarter turn).
  chooseLensType(2);
  EXPECT_EQ(project().LENS_TYPE, 2);
  type(0, "90");
  EXPECT_NEAR(value(box(12)), 36.0 / (M_PI / 2), 1e-3);

  // A panoramic lens has no conversion: typing a focal length says so.
  chooseLensType(1);
  lens->optFOVFocal(1)->click();
  type(11, "20");
  EXPECT_EQ(dialogs->calls.back().title, "Not smart enough!");
}

TEST_F(LensTabTest, PassingThroughTheBoxesChangesNothing) {
  // 52.4 degrees through the focal length and back come out as 52.40001.
  project().lens_FOV = 52.4f;
  for (const auto& f : project().colImageFiles) f->lens_FOV = 52.4f;
  QTest::keyClick(w.get(), Qt::Key_F2);
  QTest::keyClick(w.get(), Qt::Key_F3);
  const std::string path = (temp.path() / "still.cvn").string();
  ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
  const std::string saved = corv::test::readFile(path);

  auto passThrough = [&](int i) {
    box(i)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box(i), Qt::Key_Right);  // a key that changes nothing
    leaveBox(i);
  };
  lens->optFOVFocal(1)->click();
  passThrough(11);
  passThrough(6);
  lens->optFOVFocal(0)->click();
  passThrough(0);
  EXPECT_EQ(box(0)->text(), "52.4");
  QTest::keyClick(w.get(), Qt::Key_F2);
  ASSERT_TRUE(w->form().saveAndUpdateRecentlyUsed(path, false));
  EXPECT_EQ(corv::test::readFile(path), saved);
}

TEST_F(LensTabTest, LinkBoxesAndTheFovChoiceEnableWhatTheyGovern) {
  lens->optFOVFocal(1)->click();
  EXPECT_TRUE(box(11)->isEnabled());
  EXPECT_FALSE(box(0)->isEnabled());
  lens->optFOVFocal(0)->click();
  EXPECT_TRUE(box(0)->isEnabled());
  EXPECT_FALSE(box(11)->isEnabled());

  const int boxes[7] = {1, 2, 3, 4, 5, 13, 14};
  for (int k = 0; k < 7; ++k) {
    QCheckBox* link = lens->chkLinkParams(k);
    link->setChecked(true);
    EXPECT_TRUE(box(boxes[k])->isEnabled()) << k;
    link->click();
    EXPECT_FALSE(box(boxes[k])->isEnabled()) << k;
  }
  lens->chkLinkParams(7)->setChecked(true);
  lens->chkLinkParams(7)->click();
  EXPECT_FALSE(lens->frameFOV()->isEnabled());
  // Unlinked values are edited per image: the Source Images tab shows their columns.
  QTest::keyClick(w.get(), Qt::Key_F2);
  EXPECT_FALSE(project().link_a);
  EXPECT_FALSE(list(*w)->isColumnHidden(srccol::A));
  EXPECT_FALSE(list(*w)->isColumnHidden(srccol::FOV));
  EXPECT_TRUE(w->sourceImagesPage()->txtYawPitchRoll(6)->isVisible());
  // The frame of the boxes is laid out for them at once: its buttons keep
  // their whole captions.
  SourceImagesPage* page = w->sourceImagesPage();
  for (int i = 0; i < 3; ++i) {
    QPushButton* b = page->cmdYawPitchRollUpdate(i);
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
  }
  QWidget* frame = w->control("frameYawPitchRoll");
  ASSERT_NE(frame, nullptr);
  EXPECT_GE(frame->width(), frame->sizeHint().width());
}

TEST_F(LensTabTest, ProjectionColoursConfigureWhichOpensItsDialog) {
  QComboBox* projection = lens->comboGlobalOptions(1);
  QPushButton* configure = lens->cmdProjectionConfig();
  const QColor plain = configure->palette().color(QPalette::Button);
  projection->setCurrentIndex(projection->findData(17));
  EXPECT_EQ(project().projection, 17);
  EXPECT_EQ(configure->palette().color(QPalette::Button), QColor(0x80, 0x80, 0xFF));
  projection->setCurrentIndex(projection->findData(16));
  EXPECT_EQ(project().projection, 16);
  EXPECT_EQ(configure->palette().color(QPalette::Button), plain);

  int shownProjection = -1;
  bool applyShown = true;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<frmProjectionConfiguration*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shownProjection = dialog->projection();
    applyShown = dialog->action(9)->isVisible();
    dialog->reject();
  });
  QTest::mouseClick(configure, Qt::LeftButton);
  EXPECT_EQ(shownProjection, 16);
  EXPECT_FALSE(applyShown);

  // A refill colours the button for the project's projection.
  w->selectStep(0);
  project().projection = 17;
  w->selectStep(1);
  EXPECT_EQ(configure->palette().color(QPalette::Button), QColor(0x80, 0x80, 0xFF));

  // The output format box of the Create tab decides blending at once.
  QComboBox* format = w->createPage()->comboGlobalOptions();
  format->setCurrentIndex(format->findData(14));
  EXPECT_TRUE(project().runBlenderOnOutput);
  format->setCurrentIndex(format->findData(0));
  EXPECT_FALSE(project().runBlenderOnOutput);
}

TEST_F(LensTabTest, ToolsMenuOpensPresetsCalculatorAndTheReferencePointPicker) {
  writeFile(temp.path() / "config" / "Corvanta" / "lens_settings.txt",
            "\"Kit lens\" 64.5 0 0 -0.004 0 0 0 0 0 1.6 \"18-55 at 18 mm\"\r\n");
  box(0)->setText("72");
  QTest::keyClick(w.get(), Qt::Key_F8);
  frmLensData* presets = w->editorDialogs().lensPresets();
  ASSERT_NE(presets, nullptr);
  EXPECT_TRUE(presets->isVisible());
  EXPECT_FLOAT_EQ(project().lens_FOV, 72);  // the lens tab was taken in first
  auto* rows = presets->findChild<QTreeWidget*>("lvLensSettings");
  ASSERT_EQ(rows->topLevelItemCount(), 1);
  // Double-click applies the preset and the lens tab shows it.
  const QPoint kit = rows->visualItemRect(rows->topLevelItem(0)).center();
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, kit);
  QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, kit);
  QApplication::processEvents();
  EXPECT_FLOAT_EQ(project().lens_FOV, 64.5f);
  EXPECT_EQ(box(0)->text(), "64.5");
  EXPECT_EQ(box(6)->text(), "1.6");

  w->action("mnuShowLensCalculator")->trigger();
  ASSERT_NE(w->editorDialogs().lensCalculator(), nullptr);
  EXPECT_TRUE(w->editorDialogs().lensCalculator()->isVisible());
  w->editorDialogs().lensCalculator()->close();

  // Set Reference Point without a reference image explains itself.
  project().referenceImage = -1;
  QApplication::setActiveWindow(w.get());
  QTest::keyClick(w.get(), Qt::Key_F7);
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().title, "No image selected");
}

TEST_F(LensTabTest, ParametersFromAnotherProjectReplaceTheLensValues) {
  cPTObject other;
  auto f = std::make_shared<cFileData>();
  f->name = (temp.path() / "wide.jpg").string();
  f->width = 3000, f->height = 2000, f->lens_FOV = 97.5f;
  other.addFileData(f);
  other.lens_FOV = 97.5f;
  other.projection = 2;
  const std::string otherPath = (temp.path() / "donor.cvn").string();
  writeFile(otherPath, other.createProjectFile());

  dialogs->fileAnswers = {{otherPath}};
  dialogs->answers = {vb::No};
  const cPTObject* before = app_.project.get();
  w->action("mnuApplyParamsFromProject")->trigger();
  EXPECT_NE(app_.project.get(), before);
  EXPECT_FLOAT_EQ(project().lens_FOV, 97.5f);
  EXPECT_EQ(box(0)->text(), "97.5");
  EXPECT_EQ(selectedComboCode(lens->comboGlobalOptions(1)), 2);
}

// ---- What other work brings stays disabled ---------------------------------------------------------

TEST_F(SourceTabsTest, EntriesOfWorkNotHereYetStayDisabled) {
  auto w = openWindow();
  SourceImagesPage* page = w->sourceImagesPage();
  // Auto-Create and Generate Controlpoints are connected with their work.
  for (QPushButton* b : {page->cmdAutoCreate(), page->cmdAutopanoSelected()})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  for (const char* name : {"mnuSourceApplyParams"}) EXPECT_FALSE(w->action(name)->isEnabled()) << name;
  // Preview (button and pop-up entry) is the workflow's, connected with it.
  for (int i : {0, 1, 2, 3, 4, 5, 6}) EXPECT_TRUE(page->cmdAddRemove(i)->isEnabled()) << i;
  for (const char* name : {"mnuSourceLaunchPreview", "mnuFile_12", "mnuHelpers_5", "mnuShowLensPresets", "mnuShowLensCalculator",
                           "mnuApplyParamsFromProject", "mnuSourceAddImage", "mnuStackControls_30",
                           "mnuDeleteMasks", "mnuSourceLinkParams", "mnuSourceLaunchControlPoint",
                           "mnuSourceInterpolate", "mnuNumericalTransform", "mnuFile_16"})
    EXPECT_TRUE(w->action(name)->isEnabled()) << name;
  EXPECT_TRUE(w->lensPage()->cmdProjectionConfig()->isEnabled());
  EXPECT_TRUE(w->lensPage()->cmdLensPreset(2)->isEnabled());
}

}  // namespace
}  // namespace corv::desk::test
