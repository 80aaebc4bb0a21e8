// "Control Point Helper Program Configuration": location and arguments of the
// four control-point finders, each with Browse... and Reset. OK stores all
// eight boxes in the settings; Cancel and Escape leave them.
#pragma once

#include <QDialog>
#include <array>

#include "desk/workflow/finders.h"

class QLineEdit;

namespace corv::desk {

class cSettings;

class frmAutopanoConfiguration : public QDialog {
  Q_OBJECT

 public:
  explicit frmAutopanoConfiguration(cSettings& settings, QWidget* parent = nullptr);

  FinderConfiguration& model() { return model_; }
  // txtAutopano(0..9) (3 and 5 unused).
  QLineEdit* box(int index) const { return boxes_[static_cast<std::size_t>(index)]; }

  void accept() override;

 private:
  void load();
  void save();

  cSettings& settings_;
  FinderConfiguration model_;
  std::array<QLineEdit*, 10> boxes_{};
};

}  // namespace corv::desk
