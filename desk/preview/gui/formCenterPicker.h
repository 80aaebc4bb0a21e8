// The panorama centre picker ("Panorama Center Picker"): the reference image
// with a blue vertical and a red horizon line through the picked point, over
// the plain model cCenterPicker. The main window opens it (runCenterPicker
// below does this):
//
//   formCenterPicker form(mainWindow);
//   cCenterPicker& p = form.picker();
//   p.filename = image.name; p.lensType = ...; p.imageNumber = n; p.fov = ...;
//   p.orientation = ...; p.yaw = ...; p.pitch = ...; p.roll = ...;
//   if (form.showImage()) {        // false: the picture could not be loaded
//     form.showMaximized();
//     form.exec();
//   }
//   if (p.centerSelected) { ... take p.yaw, p.pitch, p.roll ... }
//
// The caller owns the form; it never deletes itself.
#pragma once

#include <QDialog>
#include <QImage>

#include "desk/preview/cCenterPicker.h"
#include "desk/services/tabhost.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;

namespace corv::desk {

class CenterPickerPicture;

class formCenterPicker : public QDialog {
  Q_OBJECT
 public:
  explicit formCenterPicker(QWidget* parent = nullptr);
  ~formCenterPicker() override;

  cCenterPicker& picker() { return picker_; }
  // Loads (when needed) and shows the picture and places the reference point
  // from yaw, pitch and roll. True when shown (also for an empty file name);
  // false, after a message, when the picture cannot be loaded.
  bool showImage();
  bool readImageFromDisk();
  void updateStatusMessage();

  QWidget* picture() const;
  QPushButton* ok() const { return ok_; }
  QPushButton* cancel() const { return cancel_; }
  QPushButton* sizeButton(int index) const { return index == 0 ? plus_ : minus_; }
  QLabel* status() const { return status_; }
  const QImage& displayedPicture() const { return displayed_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  friend class CenterPickerPicture;
  void layoutForm();
  void setUpScrollBars();
  void finish(bool selected);
  void rescale(bool larger);

  cCenterPicker picker_;
  QImage loaded_;     // upright, at scale 1
  QImage displayed_;  // at the display scale
  QWidget* container_ = nullptr;
  CenterPickerPicture* picture_ = nullptr;
  QScrollBar* hScroll_ = nullptr;
  QScrollBar* vScroll_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QGroupBox* size_ = nullptr;
  QPushButton* plus_ = nullptr;
  QPushButton* minus_ = nullptr;
  QLabel* status_ = nullptr;
};

// The picker as the main window's "Set Reference Point" (showCenterPicker)
// asks for it: filled from the request, shown maximised and modal over
// `parent`, and answered with its values.
//
//   showCenterPicker(project, [&](const CenterPickerRequest& r) { return runCenterPicker(r, mainWindow); });
CenterPickerAnswer runCenterPicker(const CenterPickerRequest& request, QWidget* parent);

}  // namespace corv::desk
