// The Optimizer tab's fourteen check lists (lvOptimizeParams) as the tab's
// handlers see them (IOptimizerLists). Changes made here raise no item signals,
// so a handler's own changes are not taken for the user's clicks.
#pragma once

#include "desk/workflow/optimizertab.h"

class QListWidgetItem;

namespace corv::desk {

class OptimizerPage;

class OptimizerPageLists : public IOptimizerLists {
 public:
  explicit OptimizerPageLists(OptimizerPage& page) : page_(page) {}

  int rowCount(int list) override;
  bool isChecked(int list, int row) override;
  void setChecked(int list, int row, bool checked) override;
  bool isSelected(int list, int row) override;
  void setSelected(int list, int row, bool selected) override;
  std::string rowTag(int list, int row) override;
  void focusList(int list) override;

 private:
  QListWidgetItem* item(int list, int row) const;
  OptimizerPage& page_;
};

}  // namespace corv::desk
