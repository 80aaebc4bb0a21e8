// Tab 3, "Optimizer": which values of which images the optimizer may change
// (the fourteen check lists lvOptimizeParams), the reference image, the
// parameter utilities (cmdParameterUtilities 0-33), the run buttons
// (cmdRunPTools 2-6), the script button and box. The page copies its widgets
// to and from OptimizerScreen and places them with the layout arithmetic.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/screenvalues.h"

namespace corv::desk {

class OptimizerPage : public StepPage {
  Q_OBJECT

 public:
  explicit OptimizerPage(QWidget* parent = nullptr);

  QListWidget* lvOptimizeParams(int index) const { return lists_.at(static_cast<std::size_t>(index)); }
  QPushButton* cmdParameterUtilities(int index) const { return utilities_.at(static_cast<std::size_t>(index)); }
  // labelMisc 2-6 and 14-21; nullptr for another index.
  QLabel* labelMisc(int index) const;
  // cmdRunPTools 2 "Manual Optimize", 3 "Auto-Optimize", 4 "Auto-Level",
  // 5 "Auto-Rotate", 6 "Cancel Optimize" (hidden until an optimizer runs).
  QPushButton* cmdRunPTools(int index) const;
  QPushButton* cmdShowScript() const { return showScript_; }  // cmdShowScript(2)
  QPushButton* cmdConfigureOptimizer() const { return configureOptimizer_; }
  QPushButton* cmdShowCameraParams() const { return cameraParams_; }
  QPushButton* cmdSetCenterPanoPoint() const { return setCenter_; }
  QCheckBox* chkShutdownAfterAutoOptimize() const { return shutdown_; }
  QGroupBox* framePanoCenter() const { return panoCenter_; }
  QGroupBox* frmLensParams() const { return lensParams_; }
  QGroupBox* frmOptimizer() const { return runOptimizer_; }
  QGroupBox* frameTransform() const { return transform_; }
  QPlainTextEdit* txtScript() const { return script_; }  // txtScript(1)
  // The pop-up menu "CheckUncheck" of the check lists.
  QMenu* popupMenu() const { return popup_; }

  OptimizerScreen values() const;
  void setValues(const OptimizerScreen& values);

  void registerDesignSizes(cMainLayout& layout) const override;
  void layoutPage(const cMainLayout& layout) override;
  void clearForNewProject() override;

 private:
  std::array<QListWidget*, kOptimizerListCount> lists_{};
  std::array<QPushButton*, kParameterUtilityCount> utilities_{};
  std::array<QLabel*, 22> labels_{};
  std::array<QPushButton*, 7> run_{};
  QPushButton* showScript_;
  QPushButton* configureOptimizer_;
  QPushButton* cameraParams_;
  QPushButton* setCenter_;
  QCheckBox* shutdown_;
  QGroupBox* panoCenter_;
  QGroupBox* lensParams_;
  QGroupBox* runOptimizer_;
  QGroupBox* transform_;
  QPlainTextEdit* script_;
  QMenu* popup_;
  QWidget* body_;  // holds the controls; scrolls in a frame too narrow for them
};

}  // namespace corv::desk
