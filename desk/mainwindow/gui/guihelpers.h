// Small helpers of the main window's pages: controls made with their object
// names, twip rectangles applied as pixels, button colours.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <string>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk::gui {

// "name_index" for an element of a control array.
inline QString arrayName(const char* name, int index) { return QString("%1_%2").arg(name).arg(index); }

// UTF-8 text to Qt and back.
using dialogtext::qs;
using dialogtext::ss;

// Text with CR LF line breaks shown in a widget.
inline QString displayText(const std::string& text) {
  QString out = QString::fromStdString(text);
  out.replace("\r\n", "\n");
  out.replace('\r', '\n');
  return out;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QString& tip = {});
QLineEdit* makeEdit(QWidget* parent, const QString& name, int widthChars = 0);
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption);
QCheckBox* makeCheck(QWidget* parent, const QString& name, const QString& caption);
QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption);
QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption);

// The "step" colour of the main buttons of each tab (Auto-Create, Preview, ...).
inline QColor stepButtonColor() { return QColor(0x80, 0x80, 0xFF); }
// Sets a button's face colour (an invalid colour restores the style's).
void setButtonColor(QAbstractButton* button, const QColor& color);

// Applies a twip rectangle to a widget.
void applyRect(QWidget* widget, const TwipRect& rect);
// Applies the layout's rectangle of the child of `page` with that object name
// (offset by dx, dy pixels); nothing when there is no such child.
void applyNamed(QWidget* page, const cMainLayout& layout, const QString& name, int dx = 0, int dy = 0);
// A widget's size hint in twips.
TwipSize twipSizeHint(const QWidget* widget);

// Runs a menu or button handler. Its own errors are trapped inside it;
// anything that still comes out is reported rather than ending the program.
void guarded(const char* context, const std::function<void()>& handler);

}  // namespace corv::desk::gui
