#include "desk/services/gui/onelinebox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>

#include <string>
#include <utility>
#include <vector>

#include "desk/services/deskapp.h"
#include "desk/services/settingsmodule.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

// The text a box keeps: without the line breaks at its end.
QString keptText(const QString& text) { return QString::fromStdString(trimTrailingNewlines(text.toStdString())); }

// The spin box or combo box whose text a line edit is, else the line edit.
QWidget* shownBox(QLineEdit* edit) {
  QWidget* parent = edit->parentWidget();
  if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)) return parent;
  return edit;
}

void keepToOneLine(QLineEdit* edit) {
  static const char* const kKept = "corvOneLine";
  if (edit->property(kKept).toBool() || qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) return;
  edit->setProperty(kKept, true);
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
    const QString kept = keptText(text);
    if (kept == text) return;
    const int cursor = std::min<int>(edit->cursorPosition(), static_cast<int>(kept.size()));
    edit->setText(kept);
    edit->setCursorPosition(cursor);
  });
}

class OneLineKeeper : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* object, QEvent* event) override {
    // Every widget is polished before it first shows, before anything is typed into it.
    if (event->type() == QEvent::Polish)
      if (auto* edit = qobject_cast<QLineEdit*>(object)) keepToOneLine(edit);
    return false;
  }
};

QString cleanCaption(QString text) {
  text.remove('&');
  text = text.simplified();
  while (text.endsWith(':')) text.chop(1);
  return text.trimmed();
}

// A label's caption; none for a text that wraps, which explains rather than names.
QString captionOf(QLayoutItem* item) {
  auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
  return label && !label->wordWrap() ? cleanCaption(label->text()) : QString();
}

// The layouts from `layout` down to the one holding `target` (a widget or a
// layout), each with the index of the item that leads on.
bool pathTo(QLayout* layout, const QObject* target, std::vector<std::pair<QLayout*, int>>& path) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    path.emplace_back(layout, i);
    if (item->widget() == target || item->layout() == target) return true;
    if (item->layout() && pathTo(item->layout(), target, path)) return true;
    path.pop_back();
  }
  return false;
}

// The label at one level of the layouts: the form layout's label of the
// field, the label to its left in its row of a grid or above it, or the label
// just before it in a row or column.
QString captionAt(QLayout* layout, int index) {
  QLayoutItem* item = layout->itemAt(index);
  if (auto* form = qobject_cast<QFormLayout*>(layout)) {
    int row = 0;
    QFormLayout::ItemRole role{};
    form->getItemPosition(index, &row, &role);
    if (role == QFormLayout::FieldRole) return captionOf(form->itemAt(row, QFormLayout::LabelRole));
    return {};
  }
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    for (int c = column - 1; c >= 0; --c) {
      QLayoutItem* left = grid->itemAtPosition(row, c);
      if (!left || left == item) continue;
      if (QString caption = captionOf(left); !caption.isEmpty()) return caption;
      break;  // another box or button to its left
    }
    return row > 0 ? captionOf(grid->itemAtPosition(row - 1, column)) : QString();
  }
  for (int i = index - 1; i >= 0; --i) {
    QLayoutItem* before = layout->itemAt(i);
    if (before->spacerItem()) continue;
    return captionOf(before);
  }
  return {};
}

// The caption beside a box in the layouts of its parent, from the innermost
// level out.
QString layoutCaption(const QWidget* box) {
  const QWidget* parent = box->parentWidget();
  if (!parent || !parent->layout()) return {};
  std::vector<std::pair<QLayout*, int>> path;
  if (!pathTo(parent->layout(), box, path)) return {};
  for (auto level = path.rbegin(); level != path.rend(); ++level)
    if (QString caption = captionAt(level->first, level->second); !caption.isEmpty()) return caption;
  return {};
}

QString ownCaption(const QWidget* box) {
  for (QLabel* label : box->window()->findChildren<QLabel*>())
    if (label->buddy() == box) return cleanCaption(label->text());
  return layoutCaption(box);
}

QString frameTitle(const QWidget* box) {
  for (const QWidget* p = box->parentWidget(); p && p != box->window(); p = p->parentWidget())
    if (auto* frame = qobject_cast<const QGroupBox*>(p)) return cleanCaption(frame->title());
  return {};
}

// Makes every tab holding the box the current one.
void reveal(QWidget* box) {
  QWidget* child = box;
  for (QWidget* parent = box->parentWidget(); parent; child = parent, parent = parent->parentWidget())
    if (auto* stack = qobject_cast<QStackedWidget*>(parent); stack && qobject_cast<QTabWidget*>(stack->parentWidget()))
      stack->setCurrentWidget(child);
}

}  // namespace

void keepBoxesToOneLine() {
  static OneLineKeeper* keeper = nullptr;
  if (keeper || !qApp) return;
  keeper = new OneLineKeeper(qApp);
  qApp->installEventFilter(keeper);
}

QString boxName(const QWidget* box) {
  if (!box->accessibleName().isEmpty()) return box->accessibleName();
  const QString caption = ownCaption(box);
  if (caption.isEmpty()) {
    if (QString frame = frameTitle(box); !frame.isEmpty()) return frame;
    return box->toolTip().isEmpty() ? box->objectName() : box->toolTip();
  }
  // A caption another box of the window shares is told apart by the frame.
  for (QLineEdit* other : box->window()->findChildren<QLineEdit*>()) {
    const QWidget* otherBox = shownBox(other);
    if (otherBox == box || !otherBox->accessibleName().isEmpty() || ownCaption(otherBox) != caption) continue;
    if (QString frame = frameTitle(box); !frame.isEmpty() && frame != caption) return frame + ", " + caption;
    break;
  }
  return caption;
}

bool boxesHoldOneLine(QWidget* form) {
  QWidget* window = form->window();
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    if (edit->window() != window || edit->isReadOnly()) continue;
    const QString text = edit->text();
    if (!text.contains('\n') && !text.contains('\r')) continue;
    QWidget* box = shownBox(edit);
    // A spin box reads its text itself: its edit is never set behind its back.
    if (box == edit && keptText(text) != text) edit->setText(keptText(text));
    const std::string refusal = lineBreakRefusal("\"" + boxName(box).toStdString() + "\"", text.toStdString());
    if (refusal.empty()) continue;
    reveal(box);
    box->setFocus(Qt::OtherFocusReason);
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  return true;
}

}  // namespace corv::desk
