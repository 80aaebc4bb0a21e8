#include "desk/workflow/gui/formPTOutput.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <new>

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/optimizeroutput.h"

namespace corv::desk {

namespace {

QString fromText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

}  // namespace

formPTOutput::formPTOutput(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Optimizer Output"));
  setObjectName(QStringLiteral("formPTOutput"));

  txtPTOutput = new QPlainTextEdit(this);
  txtPTOutput->setObjectName(QStringLiteral("txtPTOutput"));
  txtPTOutput->setReadOnly(true);
  txtPTOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtPTOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  Label1 = new QLabel(QStringLiteral("Panorama Tools Results:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setWordWrap(true);
  Label1->setTextFormat(Qt::PlainText);
  Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);

  chkShowAdditionalCPInfo = new QCheckBox(QStringLiteral("Show Additional Control Point Information"), this);
  chkShowAdditionalCPInfo->setObjectName(QStringLiteral("chkShowAdditionalCPInfo"));
  chkShowAdditionalCPInfo->setChecked(settings().showAdditionalCPInfo != 0);
  connect(chkShowAdditionalCPInfo, &QCheckBox::toggled, this,
          [](bool on) { settings().showAdditionalCPInfo = on ? 1 : 0; });

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdAction1"));
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdAction2"));
  for (QPushButton* b : {cmdOK, cmdCancel}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(90);
  }
  connect(cmdOK, &QPushButton::clicked, this, [this] { choose(outputaction::OK); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { choose(outputaction::Cancel); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(chkShowAdditionalCPInfo);
  buttons->addStretch(1);
  buttons->addWidget(cmdCancel);
  buttons->addWidget(cmdOK);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  layout->addWidget(txtPTOutput, 1);
  layout->addWidget(Label1);
  layout->addLayout(buttons);
  resize(900, 680);
}

void formPTOutput::populate(const OptimizerOutputContent& content) {
  const QString text = fromText(content.text);
  try {
    txtPTOutput->setPlainText(text);
  } catch (const std::bad_alloc&) {
    txtPTOutput->setPlainText(fromText(truncateForDisplay(content.text, kOutputDisplayLimit)));
  }
  Label1->setText(fromText(content.label));
  focusButton_ = content.focusButton;
}

void formPTOutput::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once the window has painted, the chosen button takes the focus.
  QTimer::singleShot(0, this, [this] {
    QPushButton* button = focusButton_ == outputaction::Cancel ? cmdCancel : cmdOK;
    button->setFocus(Qt::OtherFocusReason);
    if (!button->hasFocus()) debugOutput("Error setting focus ");
  });
}

void formPTOutput::reject() { choose(outputaction::Cancel); }

void formPTOutput::choose(int action) {
  actionIndex_ = action;
  hide();
  done(action == outputaction::OK ? QDialog::Accepted : QDialog::Rejected);
}

int formPTOutput::run(const OptimizerOutputContent& content, QWidget* parent) {
  formPTOutput window(parent);
  window.populate(content);
  window.exec();
  return window.actionIndex() == outputaction::OK ? outputaction::OK : outputaction::Cancel;
}

}  // namespace corv::desk
