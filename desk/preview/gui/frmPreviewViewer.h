// The interactive preview viewer's window. It shows the session's canvas and
// state and forwards every click, key and mouse event to the session
// (cPreviewSession), which holds all the rules.
//
// How the workflow opens it (runInternalPreviewViewer, for the Preview button):
//
//   frmPreviewViewer viewer(app().project->clone(), {}, mainWindow);
//   viewer.session().autoSizeParamsUponInitialDisplay = !app().keyState().modifiers().shift;
//   viewer.session().stitchAndDisplayUponActivate = true;
//   viewer.exec();                               // stage 1 runs once the window is up
//   const int code = viewer.session().exitCode;  // previewexit: 0, 1, 10 or 11 (not exec()'s value)
//   // 1: take nothing. Otherwise take projection(), fov(), vfovText(),
//   // lastSelectedCP, projectHasBeenOptimized and the copy PTObject()
//   // (takeYPRAndControlPoints), then let the viewer go: its folder goes with it.
//
// The empty PreviewWorkflow uses the workflow's validateStitchScript and
// runOptimizer; deleted control points leave app().project at once.
#pragma once

#include <QDialog>

#include <array>
#include <memory>

#include "desk/preview/cPreviewSession.h"
#include "desk/preview/gui/QImageLayerCanvas.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QStatusBar;

namespace corv::desk {

class PreviewPictureView;

class frmPreviewViewer : public QDialog, private IPreviewWindow {
  Q_OBJECT
 public:
  // project: the copy to work on. mainProject: where deleted control points go
  // at once (the program's project when none is given).
  explicit frmPreviewViewer(std::shared_ptr<cPTObject> project, PreviewWorkflow workflow = {},
                            QWidget* parent = nullptr, std::shared_ptr<cPTObject> mainProject = nullptr);
  ~frmPreviewViewer() override;

  cPreviewSession& session() { return *session_; }
  const QImageLayerCanvas& canvas() const { return canvas_; }
  PreviewPictureView* picture() const { return picture_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  // IPreviewWindow
  void containerSize(int& width, int& height) override;
  void screenSize(int& width, int& height) override;
  void place(const PreviewPlacement& placement) override;
  PreviewPlacement placement() override;
  void layoutWindow() override;
  void refresh() override;
  void hideWindow() override;

  void buildControls();
  // The picture takes the keyboard focus (the letter keys turn the view).
  void focusPicture();
  void setUpScrollBars();
  void openProjectionConfiguration();

  QImageLayerCanvas canvas_;
  std::unique_ptr<cPreviewSession> session_;
  bool activated_ = false;
  bool refreshing_ = false;
  int centredRequests_ = 0;

  QWidget* pictureContainer_ = nullptr;
  PreviewPictureView* picture_ = nullptr;
  QScrollBar* hScroll_ = nullptr;
  QScrollBar* vScroll_ = nullptr;
  QLabel* instructions_ = nullptr;
  QGroupBox* controls_ = nullptr;
  QGroupBox* adjustments_ = nullptr;
  std::array<QLineEdit*, 2> txtFOV_{};
  std::array<QPushButton*, 4> cmdFOV_{};
  std::array<QLineEdit*, 3> txtYPR_{};
  QPushButton* cmdAutosize_ = nullptr;
  QComboBox* comboProjection_ = nullptr;
  QPushButton* cmdConfigure_ = nullptr;
  QCheckBox* chkGrid_ = nullptr;
  QCheckBox* chkCPs_ = nullptr;
  QCheckBox* chkBorders_ = nullptr;
  QCheckBox* chkPhotometric_ = nullptr;
  QPushButton* cmdRedraw_ = nullptr;
  QPushButton* cmdUndo_ = nullptr;
  QPushButton* cmdOptimize_ = nullptr;
  QPushButton* cmdPhotometric_ = nullptr;
  std::array<QPushButton*, 3> cmdTransform_{};
  QPushButton* cmdOK_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QStatusBar* status_ = nullptr;
  QWidget* panelMisc_ = nullptr;
  QLabel* panelSize_ = nullptr;
  QLabel* panelXY_ = nullptr;
  QLabel* panelYPR_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace corv::desk
