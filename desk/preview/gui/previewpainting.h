// Painting the preview's display lists with Qt, and text between the plain
// side's std::string and Qt's QString.
#pragma once

#include <QString>

#include <string>

#include "desk/preview/previewdrawing.h"

class QPainter;

namespace corv::desk {

// Paints a display list (canvas pixels) with the painter.
void paintDrawList(QPainter& painter, const DrawList& list);

inline QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace corv::desk
