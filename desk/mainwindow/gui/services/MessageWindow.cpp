/*
 * Shows a read-only text in a fixed-width font with buttons to copy and close. There is no layout
 * object: resizeEvent places the three widgets by hand, so a new widget must be placed there too.
 * Line breaks are normalised on the way in, and copying takes the text as shown.
 */
#include "desk/mainwindow/gui/services/MessageWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

namespace {
constexpr int kMargin = 10;
}

MessageWindow::MessageWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmMessage");
  setWindowTitle(kProgramTitle);
  setSizeGripEnabled(true);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName("txtMessage");
  text_->setReadOnly(true);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  copy_ = gui::makeButton(this, "cmdCopy", "Copy to clipboard");
  close_ = gui::makeButton(this, "cmdClose", "Close");
  connect(copy_, &QPushButton::clicked, this, [this] {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_->toPlainText());
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  resize(600, 300);
}

void MessageWindow::setMessage(const std::string& text) { text_->setPlainText(gui::displayText(text)); }

QString MessageWindow::message() const { return text_->toPlainText(); }

void MessageWindow::setSize(int width, int height) { resize(width, height); }

void MessageWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isMinimized()) return;
  const QSize c = close_->sizeHint(), p = copy_->sizeHint();
  // Works up from the bottom edge. At 600 x 300 with buttons 24 high, they start at 266, and the
  // text is 580 x 246 from 10 to 256, which leaves one margin between them. The third margin in
  // the text's height is that gap.
  const int buttonTop = height() - kMargin - c.height();
  close_->setGeometry(width() - kMargin - c.width(), buttonTop, c.width(), c.height());
  copy_->setGeometry(kMargin, buttonTop, p.width(), p.height());
  text_->setGeometry(kMargin, kMargin, width() - 2 * kMargin, height() - 3 * kMargin - c.height());
}

}  // namespace corv::desk
