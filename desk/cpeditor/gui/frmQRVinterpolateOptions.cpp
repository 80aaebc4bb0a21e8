/*
 * Collects the settings for an interpolation run in one of two modes and hands them to logic_. The
 * radio buttons set logic_.complexity, and showMode shows either the three number boxes or the
 * script text. populateGUI fills the script and the output name from the logic, and accept copies
 * every text back before the logic decides whether the dialog may close.
 * showQRVInterpolateOptionsDialog puts these steps in the order they need.
 */
#include "desk/cpeditor/gui/frmQRVinterpolateOptions.h"

#include <QFormLayout>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/dialogbuttons.h"
#include "desk/workflow/levelroll.h"

namespace corv::desk {

frmQRVinterpolateOptions::frmQRVinterpolateOptions(std::shared_ptr<cPTObject> project, QWidget* parent)
    : QDialog(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("frmQRVinterpolateOptions"));
  setWindowTitle(QStringLiteral("QRVInterpolate Options"));

  auto* mode = new QGroupBox(QStringLiteral("QRVInterpolate Options "), this);
  auto* modeRow = new QHBoxLayout(mode);
  const char* captions[2] = {"Simple", "Advanced"};
  for (int i = 0; i < 2; ++i) {
    complexity_[i] = new QRadioButton(QString::fromLatin1(captions[i]), mode);
    complexity_[i]->setObjectName(QStringLiteral("optComplexity_%1").arg(i));
    modeRow->addWidget(complexity_[i]);
    // The logic holds the mode and the visible parts follow it, so the value is stored before
    // showMode reads it.
    connect(complexity_[i], &QRadioButton::clicked, this, [this, i] {
      logic_.complexity = i;
      showMode();
    });
  }
  modeRow->addStretch(1);
  // setChecked does not emit clicked, so this marks the button without touching logic_.complexity.
  // The showMode call at the end goes by the logic's own value.
  complexity_[0]->setChecked(true);

  simple_ = new QGroupBox(QStringLiteral("Image Output Controls "), this);
  auto* form = new QFormLayout(simple_);
  const char* labels[3] = {"Start (0=left):", "End (1=Right):", "Increment:"};
  const char* names[3] = {"txtA", "txtB", "txtC"};
  // Pointers to the logic's texts let one loop give the boxes their starting values. The order A,
  // B, C must match the indices 0, 1, 2 that accept reads back.
  const std::string* values[3] = {&logic_.txtA, &logic_.txtB, &logic_.txtC};
  for (int i = 0; i < 3; ++i) {
    boxes_[i] = new QLineEdit(QString::fromStdString(*values[i]), simple_);
    boxes_[i]->setObjectName(QString::fromLatin1(names[i]));
    boxes_[i]->setMaximumWidth(100);
    form->addRow(QString::fromLatin1(labels[i]), boxes_[i]);
  }

  script_ = new QPlainTextEdit(this);
  script_->setObjectName(QStringLiteral("txtQRVInterpolateScript"));
  script_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Long lines scroll sideways instead of wrapping, so each line on screen is one line of the
  // script.
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* outputFrame = new QGroupBox(QStringLiteral("Output Name"), this);
  auto* outputRow = new QHBoxLayout(outputFrame);
  output_ = new QLineEdit(outputFrame);
  output_->setObjectName(QStringLiteral("txtOutputName"));
  auto* browse = new QPushButton(QStringLiteral("Browse..."), outputFrame);
  browse->setObjectName(QStringLiteral("cmdBrowse"));
  // Without this, Enter could open the file dialog while Browse has the focus, because QDialog
  // makes a focused auto-default button the default one.
  browse->setAutoDefault(false);
  // The local variable browse hides the method of the same name, hence the explicit this->.
  connect(browse, &QPushButton::clicked, this, [this] { this->browse(); });
  outputRow->addWidget(output_, 1);
  outputRow->addWidget(browse);

  const DialogButtons buttons =
      makeDialogButtons(this, QStringLiteral("&Ok"), QStringLiteral("&Cancel"), QStringLiteral("cmdControls"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mode);
  layout->addWidget(simple_);
  layout->addWidget(script_, 1);
  layout->addWidget(outputFrame);
  layout->addStretch(0);  // takes the room the hidden script box leaves
  layout->addLayout(buttons.row);
  // With a fixed height the group boxes do not grow with the window. The spare height goes to the
  // script box, or to the stretch below while that box is hidden.
  for (QWidget* w : {static_cast<QWidget*>(mode), static_cast<QWidget*>(simple_), static_cast<QWidget*>(outputFrame)})
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  resize(560, 420);
  // Comes last because showMode uses both simple_ and script_, which must exist by then.
  showMode();
}

// The prefix and the images must be set in the logic before this call. The start, end and
// increment boxes are not refreshed and keep the texts they got in the constructor.
void frmQRVinterpolateOptions::populateGUI() {
  logic_.populateGUI(*project_);
  output_->setText(QString::fromStdString(logic_.txtOutputName));
  script_->setPlainText(QString::fromStdString(logic_.script));
}

// Hiding a part does not clear it, so a script edited under Advanced is still there after a switch
// to Simple and back.
void frmQRVinterpolateOptions::showMode() {
  simple_->setVisible(logic_.complexity == 0);
  script_->setVisible(logic_.complexity == 1);
}

void frmQRVinterpolateOptions::browse() {
  FileDialogRequest request;
  request.title = "Choose Output Name Prefix";
  request.filter = "All Files (*.*)|*.*";
  // The current name is offered as the starting point. If the user cancels, no name comes back and
  // the box keeps its text.
  request.initialName = output_->text().toStdString();
  try {
    if (const auto chosen = app().dialogs().saveFileDialog(request))
      output_->setText(QString::fromStdString(*chosen));
  } catch (const std::exception&) {
    // the file dialog's errors are ignored
  }
}

// Texts of both modes are copied, including those of the hidden part, because ok() works on the
// logic and not on the widgets. When it returns false the dialog stays open with everything as
// typed.
void frmQRVinterpolateOptions::accept() {
  logic_.txtA = boxes_[0]->text().toStdString();
  logic_.txtB = boxes_[1]->text().toStdString();
  logic_.txtC = boxes_[2]->text().toStdString();
  logic_.script = script_->toPlainText().toStdString();
  logic_.txtOutputName = output_->text().toStdString();
  if (!logic_.ok(*project_)) return;
  QDialog::accept();
}

void showQRVInterpolateOptionsDialog(QWidget* parent, const std::string& outputPrefix, int leftImage,
                                     int rightImage) {
  // The constructor and accept use the project without testing it, so the dialog is not opened
  // when there is none.
  if (!app().project) return;
  frmQRVinterpolateOptions dialog(app().project, parent);
  // Set before exec, since pressing OK inside it is what needs this function.
  dialog.logic().startQRVInterpolate = [](const std::string& script, const std::string& outputName) {
    startQRVInterpolate(script, outputName);
  };
  dialog.setOutputPrefix(outputPrefix);
  dialog.setImages(leftImage, rightImage);
  // Follows the two setters because it derives the shown texts from what they stored.
  dialog.populateGUI();
  dialog.exec();
}

}  // namespace corv::desk
