#include "desk/services/gui/cMouseWheel.h"

#include <QCoreApplication>
#include <QWheelEvent>

#include "desk/services/picturehelpers.h"

namespace corv::desk {

cMouseWheel::cMouseWheel(QObject* parent) : QObject(parent) {}

cMouseWheel::~cMouseWheel() { stop(); }

void cMouseWheel::start(QWidget* form, Handler handler) {
  stop();
  if (!form || !qApp) return;
  form_ = form;
  handler_ = std::move(handler);
  qApp->installEventFilter(this);
}

void cMouseWheel::stop() {
  if (qApp) qApp->removeEventFilter(this);
  form_.clear();
  handler_ = nullptr;
}

bool cMouseWheel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || form_.isNull() || !handler_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != form_ && !form_->isAncestorOf(widget))) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  const QPoint global = wheel->globalPosition().toPoint();
  // An event that the widget under the pointer ignored travels on to its
  // parents; it is reported once, at its first receiver: the form's deepest
  // widget under the pointer.
  QWidget* under = form_->childAt(form_->mapFromGlobal(global));
  if (!under) under = form_;
  if (under != widget) return false;
  const auto report = wheelReportFromAngleDelta(wheel->angleDelta().x(), wheel->angleDelta().y());
  if (!report) return false;
  handler_(report->delta, report->horizontal, global.x(), global.y());
  if (report->horizontal) {
    wheel->accept();
    return true;
  }
  return false;
}

}  // namespace corv::desk
