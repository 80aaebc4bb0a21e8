// Tab 1, "Lens and Global Settings": field of view and focal length, lens
// type, lens correction values and their links, the ignored frame, lens
// presets, projection and interpolator, and PTStitcher's morph-to-fit and
// colour-correction options. The page copies its widgets to and from
// LensScreen.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <array>
#include <cstdint>
#include <vector>

#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/screenvalues.h"

namespace corv::desk {

class LensPage : public StepPage {
  Q_OBJECT

 public:
  explicit LensPage(QWidget* parent = nullptr);

  // txtLensParams 0..14 (see LensScreen).
  QLineEdit* txtLensParams(int index) const { return lensParams_.at(static_cast<std::size_t>(index)); }
  // chkLinkParams 0 a, 1 b, 2 c, 3 d, 4 e, 5 g, 6 t, 7 FOV.
  QCheckBox* chkLinkParams(int index) const { return links_.at(static_cast<std::size_t>(index)); }
  QRadioButton* optFOVFocal(int index) const { return fovFocal_.at(static_cast<std::size_t>(index)); }
  QRadioButton* optMorphToFit(int index) const { return morph_.at(static_cast<std::size_t>(index)); }
  QRadioButton* optBlend(int index) const { return blend_.at(static_cast<std::size_t>(index)); }
  QRadioButton* optColorConstant(int index) const { return colorConstant_.at(static_cast<std::size_t>(index)); }
  QLineEdit* txtColorConstantImageNum() const { return colorConstantImageNum_; }
  // comboGlobalOptions 0 lens type, 1 projection, 3 interpolator.
  QComboBox* comboGlobalOptions(int index) const;
  QPushButton* cmdGetEXIF() const { return getExif_; }
  // 0 "Load...", 1 "Save...", 2 "Reset".
  QPushButton* cmdLensPreset(int index) const { return presets_.at(static_cast<std::size_t>(index)); }
  QPushButton* cmdProjectionConfig() const { return projectionConfig_; }
  QLabel* lblOrientation() const { return orientation_; }
  QGroupBox* frameFOV() const { return frameFOV_; }
  QGroupBox* frameMorphToFit() const { return frameMorph_; }
  QGroupBox* frameColorCorrection() const { return frameColor_; }

  // The "Configure..." button's colour as the window system gives colours
  // (&HBBGGRR; kButtonFaceColor for the style's own).
  void showConfigureColor(std::int32_t color);

  LensScreen values() const;
  void setValues(const LensScreen& values);
  void setComboItems(int which, const std::vector<ComboItem>& items);

 private:
  std::array<QLineEdit*, 15> lensParams_{};
  std::array<QCheckBox*, 8> links_{};
  std::array<QRadioButton*, 2> fovFocal_{};
  std::array<QRadioButton*, 3> morph_{};
  std::array<QRadioButton*, 4> blend_{};
  std::array<QRadioButton*, 2> colorConstant_{};
  QLineEdit* colorConstantImageNum_;
  QComboBox* lensType_;
  QComboBox* projection_;
  QComboBox* interpolator_;
  QPushButton* getExif_;
  std::array<QPushButton*, 3> presets_{};
  QPushButton* projectionConfig_;
  QLabel* orientation_;
  QGroupBox* frameFOV_;
  QGroupBox* frameMorph_;
  QGroupBox* frameColor_;
};

// Selects the combo box's entry with that code (none for -1 or a code it
// does not hold), and reads the selected entry's code back.
void selectComboCode(QComboBox* box, int code);
int selectedComboCode(const QComboBox* box);
void fillCombo(QComboBox* box, const std::vector<ComboItem>& items);

}  // namespace corv::desk
