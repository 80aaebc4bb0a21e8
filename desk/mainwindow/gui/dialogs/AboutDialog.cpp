/*
 * Builds the About box in its constructor from the texts that aboutTexts returns. A two-column
 * grid holds the icon on the left and title, version and description on the right, with the
 * separator, disclaimer and buttons below across both columns. The child widgets carry object
 * names, through which label finds a text line later.
 */
#include "desk/mainwindow/gui/dialogs/AboutDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "desk/mainwindow/aboutinfo.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

using gui::qs;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  const AboutTexts t = aboutTexts();
  setWindowTitle(qs(t.caption));
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  auto* icon = new QLabel(this);
  icon->setObjectName("picIcon");
  // Falls back to the style's desktop icon when the application has set no window icon, so the
  // corner is not left blank.
  icon->setPixmap(QApplication::windowIcon().isNull()
                      ? style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(48, 48)
                      : QApplication::windowIcon().pixmap(48, 48));
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  auto* title = gui::makeLabel(this, "lblTitle", qs(t.title));
  QFont f = title->font();
  f.setBold(true);
  // Scales the default font rather than fixing a size: a 10 point font gives a 16 point title.
  f.setPointSizeF(f.pointSizeF() * 1.6);
  title->setFont(f);
  grid->addWidget(title, 0, 1);
  grid->addWidget(gui::makeLabel(this, "lblVersion", qs(t.version)), 1, 1);
  auto* description = gui::makeLabel(this, "lblDescription", qs(t.description));
  description->setWordWrap(true);
  grid->addWidget(description, 2, 1);
  // Starts empty; the text can be filled in later through label("lblPanoToolsVersion").
  grid->addWidget(gui::makeLabel(this, "lblPanoToolsVersion", ""), 3, 1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, 4, 0, 1, 2);
  auto* disclaimer = gui::makeLabel(this, "lblDisclaimer", qs(t.disclaimer));
  disclaimer->setWordWrap(true);
  grid->addWidget(disclaimer, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  auto* info = gui::makeButton(this, "cmdSysInfo", "&System Info...");
  auto* ok = gui::makeButton(this, "cmdOK", "OK");
  // Makes Enter press OK, although System Info stands before it in the row.
  ok->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(info);
  buttons->addWidget(ok);
  grid->addLayout(buttons, 6, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(info, &QPushButton::clicked, this, [] {
    // No system information program is registered on this system.
    app().dialogs().messageBox("System Information Is Unavailable At This Time", vb::OKOnly, "");
  });
  setMinimumWidth(460);
}

// Gives null when no QLabel child has that name, so callers must check an uncertain name.
// "picIcon" is found too, being a QLabel.
QLabel* AboutDialog::label(const char* name) const { return findChild<QLabel*>(name); }

}  // namespace corv::desk
