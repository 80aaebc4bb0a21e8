// The auto-optimizer presets: five named instruction strings; OK (or a
// double-click on a row) makes the selected one the setting
// autoOptimizerInstructions.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace corv::desk {

class frmAutoOptimizePresets : public QDialog {
  Q_OBJECT

 public:
  explicit frmAutoOptimizePresets(QWidget* parent = nullptr);

  // The selected row into the setting (none selected: no change).
  void populateSettingsFromGUI();
  // The rows are filled when the dialog is made; nothing to take from the settings.
  void populateGUIFromSettings() {}
  void repositionElements();

  QTreeWidget* lvAutoOptimizerPresets = nullptr;
  QLabel* label = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace corv::desk
