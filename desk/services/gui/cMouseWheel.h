// Routes the mouse wheel of a form to one handler: every wheel turn over the
// form or any of its widgets is reported as (delta, horizontal, x, y), with
// delta in Windows units (120 a notch, positive away from the user or to the
// right) and x, y the pointer on the screen. Vertical turns then go on to the
// widget under the pointer; horizontal ones end here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace corv::desk {

class cMouseWheel : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(int delta, bool horizontal, int x, int y)>;

  explicit cMouseWheel(QObject* parent = nullptr);
  ~cMouseWheel() override;

  // Starts routing the wheel of `form` to the handler (a second start
  // replaces the first).
  void start(QWidget* form, Handler handler);
  void stop();
  bool isStarted() const { return !form_.isNull(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> form_;
  Handler handler_;
};

}  // namespace corv::desk
