// Tab 4, "Preview and Create": the panorama's field of view, feather and
// output format, the preview and final sizes with their +/- buttons, Auto
// Size, image selection and processing options, the Preview and Create
// buttons, and the script box. The page copies its widgets to and from
// CreateScreen.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>
#include <vector>

#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/screenvalues.h"

class QVBoxLayout;

namespace corv::desk {

class CreatePage : public StepPage {
  Q_OBJECT

 public:
  explicit CreatePage(QWidget* parent = nullptr);

  QGroupBox* framePanoramaParams() const { return params_; }
  QGroupBox* framePreview() const { return preview_; }
  QGroupBox* frameFinal() const { return final_; }
  // 0 "Horiz FOV", 1 "Feather".
  QLineEdit* txtPanoramaParams(int index) const { return panoParams_.at(static_cast<std::size_t>(index)); }
  // 0, 1 preview width and height; 2, 3 final width and height.
  QLineEdit* txtPanoSize(int index) const { return sizes_.at(static_cast<std::size_t>(index)); }
  // 0 "+", 1 "-" of the preview; 2 "+", 3 "-" of the final panorama.
  QPushButton* cmdChangeSize(int index) const { return changeSize_.at(static_cast<std::size_t>(index)); }
  // 0 "Show/Edit Script" of the preview, 1 of the final panorama.
  QPushButton* cmdShowScript(int index) const { return showScript_.at(static_cast<std::size_t>(index)); }
  // 0 "Preview", 1 "Create".
  QPushButton* cmdRunPTools(int index) const { return run_.at(static_cast<std::size_t>(index)); }
  QPushButton* cmdAutoSize() const { return autoSize_; }            // cmdAutoSize(0)
  QPushButton* cmdSelectImages() const { return selectImages_; }    // "Select Images..."
  QPushButton* cmdProcessingOptions() const { return options_; }    // "Stitching/Blending/Stacking Options..."
  QComboBox* comboGlobalOptions() const { return outputFormat_; }   // comboGlobalOptions(2)
  QPlainTextEdit* txtScript() const { return script_; }             // txtScript(0)

  CreateScreen values() const;
  void setValues(const CreateScreen& values);
  void setComboItems(const std::vector<ComboItem>& items);

  void registerDesignSizes(cMainLayout& layout) const override;
  void layoutPage(const cMainLayout& layout) override;

 private:
  QGroupBox* params_;
  QGroupBox* preview_;
  QGroupBox* final_;
  std::array<QLineEdit*, 2> panoParams_{};
  std::array<QLineEdit*, 4> sizes_{};
  std::array<QPushButton*, 4> changeSize_{};
  std::array<QPushButton*, 2> showScript_{};
  std::array<QPushButton*, 2> run_{};
  std::array<QLabel*, 3> featherLabels_{};
  std::array<QWidget*, 4> previewSizeLabels_{};
  QPushButton* autoSize_;
  QPushButton* selectImages_;
  QPushButton* options_;
  QComboBox* outputFormat_;
  QPlainTextEdit* script_;
  QVBoxLayout* previewButtons_ = nullptr;
};

}  // namespace corv::desk
