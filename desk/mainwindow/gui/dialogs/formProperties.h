// "Project Properties": the project's summary and its metadata (camera
// settings, name, place, date, comment, GPS position with the look-up, the
// day's sunrise and sunset, a web map). Not modal; its buttons hide it and the
// next showing fills it again. The rules live in cProjectProperties.
#pragma once

#include <QDialog>
#include <array>

#include "desk/mainwindow/projectproperties.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace corv::desk {

class formProperties : public QDialog {
  Q_OBJECT

 public:
  explicit formProperties(cPTObject& project, QWidget* parent = nullptr);

  cProjectProperties& logic() { return logic_; }
  // File, Properties: the summary text, every box from the project, then shown.
  void showProperties(const std::string& summary);
  // The logic's boxes into the controls, and back.
  void render();
  void takeBoxes();

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  cProjectProperties logic_;
  QLabel* summary_ = nullptr;
  QLineEdit *shutter_ = nullptr, *aperture_ = nullptr, *focal_ = nullptr;
  QLineEdit *name_ = nullptr, *location_ = nullptr, *date_ = nullptr;
  QPlainTextEdit* comment_ = nullptr;
  std::array<QLineEdit*, 3> gps_{};
  QLabel* elevationLabel_ = nullptr;
  QLabel* trackPoint_ = nullptr;
  QLabel* sun_ = nullptr;
};

}  // namespace corv::desk
