// "Lens Presets": the presets of the presets file in a list, with Add New,
// Edit, Delete and Use buttons, a pop-up menu on the list, Save and Cancel.
// Not modal; the rules live in frmLensDataLogic.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "desk/mainwindow/lenspresets.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace corv::desk {

class frmLensData : public QDialog {
  Q_OBJECT

 public:
  // Reads the presets file (presetsFile, or the user's own when empty).
  frmLensData(IEditorDialogs& editor, std::function<void()> onApplied, const std::string& presetsFile = {},
              QWidget* parent = nullptr);

  frmLensDataLogic& logic() { return logic_; }
  // Shows the logic's rows, selection and description.
  void render();
  // cmdLensSettings(index): 0 Save, 1 Cancel, 2 Delete Selected, 3 Edit
  // Selected..., 4 Use Selected, 6 Add New...
  void pressButton(int index);
  QMenu* popupMenu() const { return popup_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void afterAction();
  void fitColumns();

  frmLensDataLogic logic_;
  QTreeWidget* list_ = nullptr;
  QLabel* description_ = nullptr;
  std::array<QPushButton*, 7> buttons_{};
  QMenu* popup_ = nullptr;
  bool rendering_ = false;
};

}  // namespace corv::desk
