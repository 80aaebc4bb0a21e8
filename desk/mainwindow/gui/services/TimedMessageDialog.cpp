/*
 * Joins a question object, which holds the answer and the seconds left, to a window and a polling
 * timer. Button clicks, "More Time", Esc and elapsed seconds are all passed to question_, and
 * refresh() copies its countdown text to the label. Closing the dialog leaves the answer in
 * question_, to be read after exec().
 */
#include "desk/mainwindow/gui/services/TimedMessageDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

namespace {
constexpr int kMargin = 4;
}

TimedMessageDialog::TimedMessageDialog(const std::string& message, int style, int defaultAnswer, int seconds,
                                       const TimedQuestionLook& look, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      question_(style, defaultAnswer, seconds),
      lastTick_(app().clock().tickCount()) {
  setObjectName("frmTimedMessage");
  setWindowTitle(look.caption.empty() ? QString(kProgramTitle) : gui::qs(look.caption));
  setModal(true);
  message_ = new QLabel(gui::displayText(message), this);
  message_->setObjectName("lblMessage");
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  countdown_ = new QLabel(this);
  countdown_->setObjectName("lblCountdown");
  for (int i = 0; i < 3; ++i) {
    const TimedButton& b = question_.buttons()[static_cast<std::size_t>(i)];
    auto* button = gui::makeButton(this, gui::arrayName("cmdAnswer", i), gui::qs(b.caption.empty() ? "&Ok" : b.caption));
    // Unused buttons are made but hidden, so the index in buttons_ stays the index that choose()
    // expects.
    button->setVisible(b.visible);
    connect(button, &QPushButton::clicked, this, [this, i] {
      question_.choose(i);
      accept();
    });
    buttons_[static_cast<std::size_t>(i)] = button;
  }
  moreTime_ = gui::makeButton(this, "cmdMoreTime", "More Time", "Add 10 seconds");
  connect(moreTime_, &QPushButton::clicked, this, [this] {
    question_.moreTime();
    refresh();
  });
  const int w = look.width > 0 ? look.width : 460;
  // The text is measured at the width inside the margins, 452 pixels for the default 460, and 90
  // pixels are added for the rows below it. A text 200 pixels high gives 290; short texts get the
  // minimum of 160.
  const int h = look.height > 0 ? look.height : std::max(160, message_->heightForWidth(w - 2 * kMargin) + 90);
  resize(w, h);
  refresh();
  buttons_[static_cast<std::size_t>(question_.focusIndex())]->setDefault(true);
  buttons_[static_cast<std::size_t>(question_.focusIndex())]->setFocus();
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &TimedMessageDialog::poll);
  // A question that is settled from the start must not close here, since exec() has not begun; the
  // zero timer fires inside its event loop.
  if (question_.closed()) QTimer::singleShot(0, this, &QDialog::accept);
  else timer_->start();
}

QString TimedMessageDialog::countdownText() const { return countdown_->text(); }

void TimedMessageDialog::poll() {
  const std::uint32_t now = app().clock().tickCount();
  // Takes whole seconds one by one: after 2300 ms two steps run and 300 ms stay for the next poll,
  // because lastTick_ moves by 1000 and not to now. The unsigned difference stays right when the
  // tick counter wraps.
  while (now - lastTick_ >= 1000) {
    lastTick_ += 1000;
    if (!question_.timerStep()) {
      timer_->stop();
      accept();
      return;
    }
  }
  refresh();
}

void TimedMessageDialog::refresh() { countdown_->setText(gui::qs(question_.countdownText())); }

void TimedMessageDialog::reject() {
  // Settles the answer before the dialog ends, so answer() is valid after Esc too.
  question_.escape();
  timer_->stop();
  QDialog::done(QDialog::Rejected);
}

void TimedMessageDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int W = width(), H = height();
  // Buttons are placed from the right edge leftwards, so the first stands rightmost. Hidden ones
  // take no width.
  int x = W - kMargin;
  int buttonTop = H;
  for (auto* b : buttons_) {
    const QSize s = b->sizeHint();
    buttonTop = H - kMargin - s.height();
    // isHidden() and not !isVisible(): before the dialog is shown, its children are not visible
    // either.
    if (b->isHidden()) continue;
    x -= s.width();
    b->setGeometry(x, buttonTop, s.width(), s.height());
    x -= kMargin;
  }
  const QSize more = moreTime_->sizeHint();
  moreTime_->setGeometry(kMargin, H - kMargin - more.height(), more.width(), more.height());
  const int countdownHeight = countdown_->sizeHint().height();
  const int countdownTop = buttonTop - kMargin - countdownHeight;
  countdown_->setGeometry(kMargin, countdownTop, W - 2 * kMargin, countdownHeight);
  message_->setGeometry(kMargin, kMargin, W - 2 * kMargin, std::max(0, countdownTop - kMargin - kMargin));
}

}  // namespace corv::desk
