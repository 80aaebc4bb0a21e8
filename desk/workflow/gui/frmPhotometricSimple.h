// "Exposure, whitebalance and vignetting adjustment": the photometric values
// of the project's images and their optimization. Modal; it works on the
// program's project (app().project), which "Undo last optimization" replaces.
//
//   frmPhotometricSimple dialog(mainWindow);
//   dialog.exec();
//   if (dialog.exitCode() == 1) ...   // "Show preview viewer": make a new preview
//
// Keys (outside text boxes): Escape as Close, "c" summary charts, "o"
// optimize, "p" preview viewer, "r" reset all images.
#pragma once

#include <QDialog>

#include <array>

#include "desk/workflow/photometricadjust.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QStatusBar;

namespace corv::desk {

class frmPhotometricSimple : public QDialog {
  Q_OBJECT

 public:
  explicit frmPhotometricSimple(QWidget* parent = nullptr);

  PhotometricAdjustModel& model() { return model_; }
  int exitCode() const { return model_.exitCode; }
  // The widgets after the model (after a hook was lent, too).
  void loadFromModel();

 public slots:
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void saveToModel();
  void action(int index);
  void followOptimizing();
  bool handleKey(int key);

  PhotometricAdjustModel model_;
  QComboBox *currentImage_, *reference_;
  std::array<QLineEdit*, 8> parameters_{};
  QLabel *responseCurve_, *stops_, *statusLine_;
  QSlider* slider_;
  std::array<QCheckBox*, 5> adjust_{};
  QListWidget* optimizeList_;
  std::array<QPushButton*, 14> actions_{};  // cmdAction 0 .. 13
  QStatusBar* status_;
  bool filling_ = false;
};

}  // namespace corv::desk
