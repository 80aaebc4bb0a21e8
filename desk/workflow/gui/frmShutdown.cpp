/*
 * Runs a countdown in a small window: shutdownWindows shows it and makes the first tick, Timer1
 * makes the later ones, and each tick moves countdown_ on and puts its message into the label. The
 * counting itself is left to countdown_; the window only stops the timer and closes once
 * countdown_ reports the end or Cancel is clicked.
 */
#include "desk/workflow/gui/frmShutdown.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corv::desk {

frmShutdown::frmShutdown(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmShutdown"));
  // No close box; on top of the other windows without taking the focus.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setModal(false);

  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setAlignment(Qt::AlignCenter);
  lblMessage->setMinimumWidth(300);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setMinimumWidth(90);
  // The timer stops before countdown_ is cancelled, so no further tick reaches it.
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    Timer1->stop();
    countdown_.cancel();
    close();
  });

  Timer1 = new QTimer(this);
  Timer1->setInterval(countdown_.intervalMilliseconds);
  connect(Timer1, &QTimer::timeout, this, &frmShutdown::tick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->setSpacing(14);
  layout->addWidget(lblMessage);
  layout->addWidget(cmdCancel, 0, Qt::AlignHCenter);
}

void frmShutdown::keyPressEvent(QKeyEvent* event) {
  // QDialog would treat Escape as a reject and hide the window while Timer1 went on ticking.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void frmShutdown::shutdownWindows() {
  show();
  QApplication::processEvents();
  QApplication::processEvents();
  tick();
  // The first tick may already have ended the countdown; a timer started then would go on ticking
  // after the window closed.
  if (!countdown_.over()) Timer1->start();
}

void frmShutdown::tick() {
  const bool over = countdown_.tick();
  raise();
  lblMessage->setText(QString::fromStdString(countdown_.message()).replace(QLatin1String("\r\n"),
                                                                           QLatin1String("\n")));
  if (over) {
    Timer1->stop();
    close();
  }
}

}  // namespace corv::desk
