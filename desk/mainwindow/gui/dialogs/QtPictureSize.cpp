#include "desk/mainwindow/gui/dialogs/QtPictureSize.h"

#include <QImageReader>

#include "desk/mainwindow/picturesize.h"
#include "desk/services/gui/pictureio.h"

namespace corv::desk {

void installQtPictureSizeReader() {
  setPictureSizeReader([](const std::string& path, std::int32_t& width, std::int32_t& height) {
    QFile file;
    if (!openPictureFile(path, file)) return false;
    QImageReader reader(&file);
    // The stored pixel grid: the EXIF turn is the image's orientation, not its size.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return false;
    width = size.width();
    height = size.height();
    return true;
  });
}

}  // namespace corv::desk
