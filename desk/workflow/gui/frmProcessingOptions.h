// "Processing Options": the stages of the final panorama with one status line
// per stage. Opened modally by the main window's button
// "Stitching/Blending/Stacking Options..."; OK stores into the project and the
// settings, Cancel and Escape close without storing.
//
//   frmProcessingOptions dialog(*app().project, settings(), mainWindow);
//   dialog.refreshScreens = [mainWindow] { mainWindow->refreshScreensAfterPreferencesChange(); };
//   dialog.exec();
#pragma once

#include <QDialog>

#include <array>
#include <functional>

#include "desk/workflow/processingoptions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corv::desk {

class formPreferences;

class frmProcessingOptions : public QDialog {
  Q_OBJECT

 public:
  frmProcessingOptions(cPTObject& project, cSettings& settings, QWidget* parent = nullptr);
  ProcessingOptionsModel& model() { return model_; }

  // Run after the Preferences dialog opened by a "Configure..." button was
  // closed with OK (refreshScreensAfterPreferencesChange of the main window).
  std::function<void()> refreshScreens;
  // Lends the Preferences dialog opened by a "Configure..." button what the
  // opener of Preferences lends it (the dialogs of other parts of the program).
  std::function<void(formPreferences&)> preparePreferences;

  // The status lines and enabled frames after the model.
  void refreshStatus();

 public slots:
  void accept() override;

 private:
  void configure(int stage);
  void save();

  ProcessingOptionsModel model_;
  cPTObject& project_;
  cSettings& settings_;
  QCheckBox *preProcess_, *deleteInputs_, *postProcess_, *removeIntermediate_, *crop_;
  QComboBox* format_;
  QButtonGroup *bitDepth_, *stacking_;
  QLabel *bitDepthLabel_, *interpolator_;
  std::array<QLabel*, 5> status_{};  // pre-processing, stitching, stacking, blending, cropping
  QGroupBox *stackingFrame_, *blendingFrame_, *croppingFrame_;
  std::array<QPushButton*, 5> configure_{};
};

}  // namespace corv::desk
