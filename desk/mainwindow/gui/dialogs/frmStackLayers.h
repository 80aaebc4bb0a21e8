// "Stack / Layer Configuration": a layer ID for the selected images of a
// stack. Modal, without a close box; Esc is Cancel.
#pragma once

#include <QDialog>

#include "desk/mainwindow/smalldialogs.h"

class QLineEdit;

namespace corv::desk {

class frmStackLayers : public QDialog {
  Q_OBJECT

 public:
  explicit frmStackLayers(QWidget* parent = nullptr);

  frmStackLayersLogic& logic() { return logic_; }
  // -1 when cancelled.
  int layerID() const { return logic_.layerID(); }
  // Values outside 1 to 31999 are ignored.
  void setLayerID(int id);

  void accept() override;
  void reject() override;

 protected:
  bool event(QEvent* event) override;

 private:
  frmStackLayersLogic logic_;
  QLineEdit* text_ = nullptr;
};

}  // namespace corv::desk
