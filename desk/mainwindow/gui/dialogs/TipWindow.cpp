/*
 * Shows wizard tips in a small tool window that lays out its own controls instead of using Qt
 * layouts. Clicks go straight to logic_, which holds this window as its ITipView and drives it
 * through display and hideTip. display fills the controls, places the window on the first showing
 * and then runs the layout again. The placed_ flag is the only state the window keeps about
 * itself.
 */
#include "desk/mainwindow/gui/dialogs/TipWindow.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

namespace {
// The one spacing unit of resizeEvent: gaps are multiples or fractions of it, such as 4 * m
// between More and Close and m / 2 under the title.
const int m = twipsToPixels(100);
}

// logic_ receives this window before any child widget exists, so the constructor of cTipWindow
// must not call display.
TipWindow::TipWindow(cWizard& wizard, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), logic_(wizard, this) {
  setObjectName("frmTip");
  setWindowTitle("Wizard");
  setModal(false);
  setAttribute(Qt::WA_ShowWithoutActivating);
  area_ = new QFrame(this);
  area_->setObjectName("picTip");
  area_->setAutoFillBackground(true);
  QPalette white = area_->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  area_->setPalette(white);
  area_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  title_ = new QLabel(area_);
  title_->setObjectName("lblTipTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  title_->setFont(bold);
  text_ = new QPlainTextEdit(area_);
  text_->setObjectName("txtTip");
  text_->setReadOnly(true);
  text_->setFrameStyle(QFrame::NoFrame);
  text_->setPalette(white);
  showWizard_ = gui::makeCheck(this, "chkShowWizard", "&Show Wizard");
  back_ = gui::makeButton(this, "cmdBack", "Back");
  more_ = gui::makeButton(this, "cmdMore", "More");
  close_ = gui::makeButton(this, "cmdClose", "Close");
  connect(more_, &QPushButton::clicked, this, [this] { logic_.more(); });
  connect(back_, &QPushButton::clicked, this, [this] { logic_.back(); });
  connect(close_, &QPushButton::clicked, this, [this] { logic_.close(); });
  // Uses clicked, not toggled: setChecked in display does not emit clicked, so showing a tip never
  // reports back as a user's choice.
  connect(showWizard_, &QCheckBox::clicked, this, [this](bool on) { logic_.setShowWizard(on); });
  more_->hide();
  back_->hide();
  resize(420, 300);
}

void TipWindow::display(const TipDisplay& d) {
  title_->setText(gui::qs(d.caption));
  text_->setPlainText(gui::displayText(d.text));
  showWizard_->setChecked(d.showWizardChecked);
  more_->setVisible(d.showMore);
  back_->setVisible(d.showBack);
  if (!placed_ && parentWidget()) {
    // First showing: beside the main window's right edge, near its top.
    const QRect main = parentWidget()->frameGeometry();
    QRect screen = main;
    if (QScreen* s = parentWidget()->screen()) screen = s->availableGeometry();
    // With both right edges at 1919 and a width of 420, the candidates are 1475 and 1499, and the
    // smaller one wins. The max below then keeps the left edge on the screen. Since placed_ is
    // set, later tips stay where the user moved the window.
    const int x = std::min(main.right() - width() - 24, screen.right() - width());
    move(std::max(screen.left(), x), main.top() + 110);
    placed_ = true;
  }
  show();
  raise();
  // show() need not send a resize, yet the title or the visible buttons may have changed, so the
  // layout is run by hand. The null event skips the base class call.
  resizeEvent(nullptr);
}

void TipWindow::hideTip() { hide(); }

QString TipWindow::caption() const { return title_->text(); }
QString TipWindow::text() const { return text_->toPlainText(); }

// Esc takes the same path as the Close button. The base reject is not called, so hiding is left to
// the logic.
void TipWindow::reject() { logic_.close(); }

void TipWindow::resizeEvent(QResizeEvent* event) {
  if (event) QDialog::resizeEvent(event);
  const int W = width(), H = height();
  const QSize c = close_->sizeHint();
  const int top = H - m - c.height();
  close_->setGeometry(W - m - c.width(), top, c.width(), c.height());
  const QSize mo = more_->sizeHint();
  // Buttons are placed from right to left, each from its neighbour's x, so Close must come first.
  // Back is measured from More even while More is hidden and so does not jump.
  more_->setGeometry(close_->x() - 4 * m - mo.width(), top, mo.width(), mo.height());
  const QSize b = back_->sizeHint();
  back_->setGeometry(more_->x() - m - b.width(), top, b.width(), b.height());
  const QSize s = showWizard_->sizeHint();
  showWizard_->setGeometry(m, H - m - s.height(), s.width(), s.height());
  // With H 300, m 7 and a Close button 25 high, top is 268 and the area 254 high. The max stops a
  // very small window from giving a negative height.
  area_->setGeometry(m, m, W - 2 * m, std::max(0, top - m - m));
  const int titleHeight = title_->sizeHint().height();
  // Title and text are children of area_, so their coordinates start at its corner, not the
  // window's.
  title_->setGeometry(m, m, area_->width() - 2 * m, titleHeight);
  text_->setGeometry(m, title_->y() + titleHeight + m / 2, area_->width() - 2 * m,
                     std::max(0, area_->height() - (title_->y() + titleHeight + m / 2) - 2 * m));
}

}  // namespace corv::desk
