#include "desk/mainwindow/gui/wiring/UnattendedWiring.h"

#include <QObject>
#include <QPointer>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/autocreaterun.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/finders.h"
#include "desk/workflow/gui/formBatch.h"
#include "desk/workflow/gui/frmAutopanoBatch.h"

namespace corv::desk {

namespace {

class UnattendedWiring : public QObject {
 public:
  explicit UnattendedWiring(MainWindow& window) : QObject(&window), w_(window) {
    setObjectName("unattendedWiring");
    w_.connectButton("cmdAutoCreate", [this] { guarded([this] { runAutoCreate(); }); });
    w_.connectButton("cmdAutopanoSelected", [this] { guarded([this] { generateControlPoints(); }); });
    w_.connectAction("mnuTools_1", [this] { guarded([this] { showBatchQueue(); }); });
    if (auto* step = dynamic_cast<ControlPointsStep*>(w_.controlPointsPage())) {
      QPointer<ControlPointsPage> page(step->page());
      page->setControlPointFinder([this, page](const cRect* left, const cRect* right) {
        if (!page) return;
        guarded([&] {
          const auto [leftImage, rightImage] = page->controlPointEditorImages();
          if (leftImage.empty() || rightImage.empty()) return;
          generateControlPointsForDisplayedPair(leftImage, rightImage, left, right);
        });
      });
    }
    // After every finder run the visible tab shows the points (the Control
    // Points tab its markers, the source list its counts).
    setControlPointsImportedHandler([this] { w_.form().showActiveTab(-1, true); });
  }
  ~UnattendedWiring() override { setControlPointsImportedHandler(nullptr); }

 private:
  // One handler at a time: the window keeps working while the finder, the
  // optimizer or a batch file run, and could start another on the same files.
  void guarded(const std::function<void()>& handler) {
    if (busy_) return;
    busy_ = true;
    gui::guarded("", handler);
    busy_ = false;
  }

  // The screen into the project first, as every workflow action does.
  void takeScreen() { w_.form().updateFromCurrentScreen(); }

  std::vector<std::string> selectedImages() {
    cSourceList& list = w_.form().sourceList();
    w_.sourceImagesPage()->readInto(list);
    std::vector<std::string> paths;
    for (const SourceListRow& row : list.rows)
      if (row.selected) paths.push_back(row.key);
    return paths;
  }

  // Auto-Create, or with Shift Auto-Align; no message of its own (its
  // questions answer themselves), the final panorama started without waiting.
  void runAutoCreate() {
    const bool align = app().keyState().modifiers().shift;
    takeScreen();
    AutoCreateOptions options;
    options.saveProject = [this] {
      return w_.form().saveAndUpdateRecentlyUsed(currentProjectName(), false);
    };
    autoCreate(false, align, options);
    w_.form().showActiveTab(-1, false);
  }

  static std::string currentProjectName() { return app().project ? app().project->currentProjectName : std::string(); }

  // "Generate Controlpoints": the selected images, with messages; with Shift
  // the batch options first, then overlapping batches.
  void generateControlPoints() {
    const KeyModifiers keys = app().keyState().modifiers();
    const std::vector<std::string> selected = selectedImages();
    takeScreen();
    if (keys.shift) {
      frmAutopanoBatch dialog(&w_);
      dialog.options().imagesPerBatch = 60;
      dialog.options().repeatPerBatch = 30;
      dialog.populateFromSettings();
      dialog.exec();
      if (dialog.options().exit_code != 0) return;
      RunCPPickerOnSelectedImagesInBatches(selected, true, dialog.options().imagesPerBatch,
                                           dialog.options().repeatPerBatch);
    } else if (selected.empty()) {
      // Nothing to give the finder: say so instead of running it on nothing.
      app().dialogs().messageBox("No images are selected.  Select the images in which to find control points first.",
                                 vb::Information, "");
    } else {
      corv::desk::generateControlPoints(selected, true, 0, nullptr, keys.ctrl);
    }
    w_.form().showActiveTab(-1, false);
  }

  // Tools, "Batch Process": one window, not modal; opening it again shows
  // the stored queue unless a run is still going on.
  void showBatchQueue() {
    takeScreen();
    if (!batch_) {
      batch_ = new formBatch(&w_);
      lendFinalStitch(batch_->queue());
    } else if (!batch_->queue().running()) {
      batch_->queue().open();
    }
    batch_->render();
    batch_->show();
    batch_->raise();
    batch_->activateWindow();
  }

  MainWindow& w_;
  QPointer<formBatch> batch_;
  bool busy_ = false;
};

}  // namespace

QObject* wireUnattendedWork(MainWindow& window) { return new UnattendedWiring(window); }

}  // namespace corv::desk
