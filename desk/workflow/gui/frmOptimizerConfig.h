// The optimizer configuration dialog: distance metric, strategy, tolerances,
// evaluation limit, pause and scale factors of the suite's own optimizer and
// the photometric optimizer's options. OK stores them in the settings, Reset
// shows the defaults, Cancel and Escape change nothing.
#pragma once

#include <QDialog>
#include <array>

#include "desk/workflow/optimizerconfig.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corv::desk {

class frmOptimizerConfig : public QDialog {
  Q_OBJECT

 public:
  explicit frmOptimizerConfig(QWidget* parent = nullptr);

  void updateGUIFromSettings();
  bool updateSettingsFromGUI();  // false when a field was refused (said)
  void resetDefaults();

  // The controls, by the names the settings table gives them.
  std::array<QRadioButton*, 2> optDistMetric{};
  std::array<QRadioButton*, 3> optStrategy{};
  std::array<QLineEdit*, 2> txtStrategyTolerance{};
  QLineEdit* txtMaxFev = nullptr;
  QLineEdit* txtOptimizerPause = nullptr;
  std::array<QLineEdit*, 4> txtOptimizerScaleFactor{};
  QLineEdit* txtPhotometricEvalPoints = nullptr;
  QLineEdit* txtPhotometricKeepPoints = nullptr;
  QLineEdit* txtPhotometricDownsampleInterations = nullptr;
  QLineEdit* txtPhotometricOverexposureThreshold = nullptr;
  QLineEdit* txtPhotometricUnderexposureThreshold = nullptr;
  QLineEdit* txtPhotometricRegionCount = nullptr;
  std::array<QPushButton*, 3> cmdAction{};  // &OK, &Cancel, &Reset

 private:
  void fill(const OptimizerConfigValues& values);
  OptimizerConfigValues values() const;
  std::array<QLineEdit*, 6> photometricBoxes() const;
};

}  // namespace corv::desk
