// The optimizer output window: the optimizer's output script, the graded
// summary under it, and OK (take the optimized values) or Cancel.
#pragma once

#include <QDialog>

#include "desk/workflow/workflowhost.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corv::desk {

class formPTOutput : public QDialog {
  Q_OBJECT

 public:
  explicit formPTOutput(QWidget* parent = nullptr);

  // Fills the window: the text box (cut to kOutputDisplayLimit characters
  // when it cannot hold the whole text), the label, and the button that takes
  // the focus when the window shows. The check box shows the setting
  // showAdditionalCPInfo from the start and changes it at once.
  void populate(const OptimizerOutputContent& content);
  // outputaction::None until a button was pressed, then OK or Cancel.
  int actionIndex() const { return actionIndex_; }
  int focusButton() const { return focusButton_; }

  // Loads the window, shows it modally and gives its answer.
  static int run(const OptimizerOutputContent& content, QWidget* parent);

  QPlainTextEdit* txtPTOutput = nullptr;
  QLabel* Label1 = nullptr;
  QCheckBox* chkShowAdditionalCPInfo = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void choose(int action);

  int actionIndex_ = outputaction::None;
  int focusButton_ = outputaction::OK;
};

}  // namespace corv::desk
