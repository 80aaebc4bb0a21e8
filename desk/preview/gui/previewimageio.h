// Pictures for the preview viewer and the centre picker, read with
// QImageReader (TIFF 8 and 16 bit, JPEG, BMP) and turned upright in memory.
#pragma once

#include <QImage>
#include <QString>

#include <string>

#include "desk/preview/previewdrawing.h"

class QPainter;

namespace corv::desk {

// The picture of the file, or a null image when it cannot be read. With an
// EXIF orientation above 1 the picture is turned upright (2..8 as EXIF).
QImage readPicture(const std::string& path, int orientation = 1);

// The picture turned by an EXIF orientation code.
QImage orientedPicture(const QImage& picture, int orientation);

// Paints a display list (canvas pixels) with the painter.
void paintDrawList(QPainter& painter, const DrawList& list);

inline QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace corv::desk
