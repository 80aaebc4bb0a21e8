/*
 * Shows progress text from code that does not return to the event loop. showMessage() therefore
 * runs the loop itself, before and after showing the window, so that the text gets painted.
 */
#include "desk/mainwindow/gui/services/SimpleMessageWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

SimpleMessageWindow::SimpleMessageWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("formSimpleMessage");
  setWindowTitle(kProgramTitle);
  setModal(false);
  // Appearing must not take the focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  label_ = new QLabel(this);
  label_->setObjectName("lblMessage");
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setMinimumWidth(320);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("cmdOK");
  v->addWidget(label_, 1);
  v->addSpacing(8);
  v->addWidget(ok_, 0, Qt::AlignHCenter);
  // OK merely hides the window; the next showMessage() brings it back.
  connect(ok_, &QPushButton::clicked, this, &QDialog::hide);
  resize(360, 120);
}

void SimpleMessageWindow::showMessage(const std::string& text) {
  label_->setText(gui::displayText(text));
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  // An already visible window just gets the new text.
  if (!isVisible()) show();
  for (int i = 0; i < 9; ++i) QCoreApplication::processEvents();
}

QString SimpleMessageWindow::message() const { return label_->text(); }

}  // namespace corv::desk
