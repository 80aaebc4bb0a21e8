// frmTip: the always-on-top wizard window with the tip of the current step,
// More and Back for linked tips, "Show Wizard" and Close. The logic is
// cTipWindow's; this window shows what it decides.
#pragma once

#include <QDialog>
#include <memory>

#include "desk/mainwindow/cWizard.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace corv::desk {

class TipWindow : public QDialog, public ITipView {
  Q_OBJECT

 public:
  TipWindow(cWizard& wizard, QWidget* parent = nullptr);

  cTipWindow& logic() { return logic_; }
  void display(const TipDisplay& display) override;
  void hideTip() override;

  QString caption() const;
  QString text() const;
  QPushButton* moreButton() const { return more_; }
  QPushButton* backButton() const { return back_; }
  QCheckBox* showWizardBox() const { return showWizard_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  cTipWindow logic_;
  QFrame* area_;
  QLabel* title_;
  QPlainTextEdit* text_;
  QCheckBox* showWizard_;
  QPushButton* back_;
  QPushButton* more_;
  QPushButton* close_;
  bool placed_ = false;
};

}  // namespace corv::desk
