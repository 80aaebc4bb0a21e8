// The projection configuration dialog ("Projection Configuration"): fifteen
// sliders with their texts, presets, the Hybrid quadrants with seam marks,
// the user-defined formulas and the maximum-FOV labels, over the plain model
// cProjectionConfig. Modal; the main window and the preview viewer open it:
//
//   frmProjectionConfiguration dialog(parent);
//   dialog.setProjection(code);              // the page shown first
//   dialog.setApplyRedraw([&] { ... });      // preview viewer only: shows "Apply / ReDraw"
//   dialog.exec();                           // OK stores into the settings
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "desk/preview/cProjectionConfig.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QVBoxLayout;

namespace corv::desk {

class frmProjectionConfiguration : public QDialog {
  Q_OBJECT
 public:
  explicit frmProjectionConfiguration(QWidget* parent = nullptr);

  void setProjection(std::int32_t projection);
  std::int32_t projection() const { return projection_; }
  // Shows "Apply / ReDraw", which stores the values and runs the callback.
  void setApplyRedraw(std::function<void()> applyRedraw);

  cProjectionConfig& model() { return model_; }
  QTabWidget* pages() const { return tabs_; }
  QSlider* slider(int index) const { return sliders_[static_cast<std::size_t>(index)]; }
  QLineEdit* sliderText(int index) const { return texts_[static_cast<std::size_t>(index)]; }
  // cmdAction: 0 OK, 1 Cancel, 2..8 "Reset Defaults", 9 "Apply / ReDraw".
  QPushButton* action(int index) const { return actions_[static_cast<std::size_t>(index)]; }
  // The button of a preset (its index in projectionPresets()).
  QPushButton* preset(int index) const;
  QComboBox* quadrant(int index) const { return quadrants_[static_cast<std::size_t>(index)]; }
  QLabel* seamMark(int index) const { return seams_[static_cast<std::size_t>(index)]; }
  QLabel* maximumFovLabel(std::int32_t projection) const;

 private:
  // The dialog's pages, one tab each, in tab order, and its buttons.
  void buildSqueezedRectilinearPage();
  void buildRectiCylindricalPage();
  void buildHybridPage();
  void buildUserDefinedPage();
  void buildCylindricalVariantsPage();
  void buildRectilinearVariantsPage();
  void buildRectiPerspectivePage();
  void buildButtons(QVBoxLayout* outer);
  // A new tab: the page and its column.
  std::pair<QWidget*, QVBoxLayout*> addPage(const char* caption);
  // A row of preset buttons: indexes into projectionPresets().
  QWidget* presetRow(QWidget* parent, std::initializer_list<int> presets);
  // The page's "Reset Defaults" (cmdAction index), right-aligned below its frames.
  void addResetButton(int index, QWidget* parent, QBoxLayout* layout);
  QWidget* sliderRow(int index, const char* caption);
  void fromModel();
  void toModel();
  void updateTexts();
  void updateMaximumFovLabels();
  void updateSeamMarks();
  void store();

  cProjectionConfig model_;
  std::int32_t projection_ = 0;
  std::function<void()> applyRedraw_;
  bool loading_ = false;
  QTabWidget* tabs_ = nullptr;
  std::array<QSlider*, 15> sliders_{};
  std::array<QLineEdit*, 15> texts_{};
  std::array<QPushButton*, 10> actions_{};
  std::array<QLineEdit*, 4> formulas_{};
  std::array<QComboBox*, 4> quadrants_{};
  std::array<QLabel*, 4> seams_{};
  QLabel* maxSqueezed_ = nullptr;
  QLabel* maxRectilindrical_ = nullptr;
  QLabel* maxPerspective_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> presetButtons_;
};

}  // namespace corv::desk
