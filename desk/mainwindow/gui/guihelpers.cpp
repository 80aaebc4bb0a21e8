/*
 * Builds named controls for the pages, places them from twip rectangles and colours buttons. The
 * object name given at creation is what applyNamed later looks up in both the page and the layout,
 * so the two must agree. Controls belong to the parent passed in, which deletes them. guarded
 * stands apart and wraps handlers.
 */
#include "desk/mainwindow/gui/guihelpers.h"

#include <QFontMetrics>
#include <QPalette>
#include <exception>

#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk::gui {

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QString& tip) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  if (!tip.isEmpty()) b->setToolTip(tip);
  // Inside a QDialog a push button is auto-default unless told otherwise, and Enter could then
  // press it.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* makeEdit(QWidget* parent, const QString& name, int widthChars) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (widthChars > 0) {
    const QFontMetrics fm(e->font());
    // Room for that many digits plus 12 pixels: 5 characters at 7 pixels each give 47.
    e->setMinimumWidth(fm.horizontalAdvance(QString(widthChars, '0')) + 12);
  }
  return e;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption) {
  auto* l = new QLabel(caption, parent);
  l->setObjectName(name);
  return l;
}

QCheckBox* makeCheck(QWidget* parent, const QString& name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption) {
  auto* o = new QRadioButton(caption, parent);
  o->setObjectName(name);
  return o;
}

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption) {
  auto* g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  return g;
}

void setButtonColor(QAbstractButton* button, const QColor& color) {
  if (!button) return;
  if (!color.isValid()) {
    // An empty palette sets no colours of its own, so the button inherits again.
    button->setPalette(QPalette());
    button->setAutoFillBackground(false);
    return;
  }
  QPalette p = button->palette();
  p.setColor(QPalette::Button, color);
  // The disabled face needs its own, lighter colour, or it would look the same as the enabled one.
  p.setColor(QPalette::Disabled, QPalette::Button, color.lighter(115));
  button->setPalette(p);
  button->setAutoFillBackground(true);
}

void applyRect(QWidget* widget, const TwipRect& rect) {
  if (!widget) return;
  widget->setGeometry(twipsToPixels(rect.left), twipsToPixels(rect.top), twipsToPixels(rect.width),
                      twipsToPixels(rect.height));
}

void applyNamed(QWidget* page, const cMainLayout& layout, const QString& name, int dx, int dy) {
  // The search goes through nested children, but the geometry set below is relative to the child's
  // direct parent.
  auto* w = page->findChild<QWidget*>(name);
  if (!w) return;
  const TwipRect r = layout.rect(name.toStdString());
  w->setGeometry(twipsToPixels(r.left) + dx, twipsToPixels(r.top) + dy, twipsToPixels(r.width),
                 twipsToPixels(r.height));
}

TwipSize twipSizeHint(const QWidget* widget) {
  // Takes the larger of each dimension: 80 x 20 and 60 x 24 give 80 x 24.
  const QSize s = widget->sizeHint().expandedTo(widget->minimumSizeHint());
  return TwipSize{pixelsToTwips(s.width()), pixelsToTwips(s.height())};
}

void guarded(const char* context, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const VbError& e) {
    // A VbError is reported as it is; other standard exceptions are converted first. Anything else
    // passes through to the caller.
    reportTrappedError(context, e);
  } catch (const std::exception& e) {
    reportTrappedError(context, toVbError(e));
  }
}

}  // namespace corv::desk::gui
