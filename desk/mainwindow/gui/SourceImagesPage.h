// Tab 0, "Source Images": the list of the project's photographs with its 25
// columns, the Add/Remove frame, Auto-Create and the control-point finder, the
// "Modify Image Parameters" frame and the EXIF line. The page shows the tab's
// state (cSourceList) and copies the user's selection and typing back into
// it; the buttons' handlers are connected by the window
// (MainWindow::connectButton).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <array>

#include "desk/mainwindow/gui/StepPage.h"
#include "desk/mainwindow/sourcelist.h"

namespace corv::desk {

class SourceImagesPage : public StepPage {
  Q_OBJECT

 public:
  explicit SourceImagesPage(QWidget* parent = nullptr);

  // Controls, by their names in the window.
  QTreeWidget* listViewSourceImages() const { return list_; }
  QGroupBox* frameAddRemove() const { return frameAddRemove_; }
  // 0 "&Add...", 1 "&Remove", 2 "&Up", 3 "&Down", 4 "&Preview", 5 "&Control Point", 6 "Se&lect All".
  QPushButton* cmdAddRemove(int index) const { return addRemove_.at(static_cast<std::size_t>(index)); }
  QPushButton* cmdAutoCreate() const { return autoCreate_; }
  QPushButton* cmdAutopanoSelected() const { return autopanoSelected_; }  // "Generate Controlpoints"
  QGroupBox* frameYawPitchRoll() const { return frameYawPitchRoll_; }
  // 0 yaw, 1 pitch, 2 roll, 3 a, 4 b, 5 c, 6 FOV, 7 d, 8 e, 9 g, 10 t.
  QLineEdit* txtYawPitchRoll(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
  QLabel* lblYawPitchRoll(int index) const { return boxLabels_.at(static_cast<std::size_t>(index)); }
  // 0 "Update &Selected", 1 "Rese&t Selected", 2 "R&eset All".
  QPushButton* cmdYawPitchRollUpdate(int index) const { return update_.at(static_cast<std::size_t>(index)); }
  QLabel* lblExif() const { return exif_; }
  // The pop-up menu "Source Images" (its entries are window actions by name).
  QMenu* popupMenu() const { return popup_; }

  // The selection, the current row and the parameter boxes into the state.
  void readInto(cSourceList& list) const;
  // The state onto the screen.
  void show(const cSourceList& list);
  // Sizes the columns to their contents (only with images and the setting on).
  void resizeSourceImagesColumnWidths(bool autoSize);

  void registerDesignSizes(cMainLayout& layout) const override;
  void layoutPage(const cMainLayout& layout) override;
  void clearForNewProject() override;

 private:
  QTreeWidget* list_;
  QGroupBox* frameAddRemove_;
  std::array<QPushButton*, 7> addRemove_{};
  QPushButton* autoCreate_;
  QPushButton* autopanoSelected_;
  QGroupBox* frameYawPitchRoll_;
  std::array<QLineEdit*, 11> boxes_{};
  std::array<QLabel*, 11> boxLabels_{};
  std::array<QPushButton*, 3> update_{};
  QLabel* exif_;
  QMenu* popup_;
  // The column widths (twips) last taken from the state.
  std::array<int, 25> appliedWidths_ = [] {
    std::array<int, 25> none{};
    none.fill(kWidthUnset);
    return none;
  }();
};

}  // namespace corv::desk
