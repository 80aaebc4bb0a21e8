// What the stage-program dialogs share: the frame of an outside program
// (location with "Browse...", arguments with "Reset") and the dialog that
// mirrors a plain model in its boxes.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <functional>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QWidget;

namespace corv::desk {

struct ProgramFrame {
  QGroupBox* frame = nullptr;
  QGridLayout* grid = nullptr;  // rows 0..3 used; more may follow
  QLineEdit* location = nullptr;   // txtLocation_<index>
  QLineEdit* arguments = nullptr;  // txtArgs_<index>
  QPushButton* browse = nullptr;   // cmdBrowse_<index>
  QPushButton* reset = nullptr;    // cmdReset_<index>
};
// A frame with "<location caption>", the location box and "Browse...", then
// "Command line arguments:", the arguments box and "Reset"; added to the layout.
ProgramFrame addProgramFrame(QWidget& parent, QBoxLayout& layout, const QString& frameCaption,
                             const QString& locationCaption, int index);

// A configuration dialog over a plain model: load() shows the model in the
// boxes, save() copies the boxes into the model, store() keeps the model's
// values, or refuses them (false, after its message): the dialog then stays
// open with what was typed. OK saves and stores; Cancel and Escape close
// without storing.
class ModelDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;

 public slots:
  void accept() override;

 protected:
  virtual void load() = 0;
  virtual void save() = 0;
  virtual bool store() = 0;

  // A button the model answers (Browse..., Reset, a preset): the boxes go to
  // the model, the model acts, the boxes show the model again.
  void throughModel(const std::function<void()>& action);
  // Browse... and Reset of a program frame: the model's browse and reset of
  // program `index`.
  template <class Model>
  void bindProgramFrame(const ProgramFrame& frame, Model& model, int index) {
    connect(frame.browse, &QPushButton::clicked, this,
            [this, &model, index] { throughModel([&model, index] { model.browse(index); }); });
    connect(frame.reset, &QPushButton::clicked, this,
            [this, &model, index] { throughModel([&model, index] { model.reset(index); }); });
  }
};

}  // namespace corv::desk
