/*
 * Loads image files into 32-bit pictures and makes resized or converted copies of them.
 * loadPicture runs the chain: open the file as a descriptor, raise the reader's limit, decode,
 * convert, and rotate last. A picture that cannot be produced comes back as a null QImage, so
 * callers test isNull(). QImage shares its pixels implicitly, so returning the input itself copies
 * no pixels.
 */
#include "desk/services/gui/pictureio.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTransform>
#include <cerrno>
#include <cstring>

#include "desk/services/fileroutines.h"
#include "desk/services/picturehelpers.h"

namespace corv::desk {

void raisePictureAllocationLimit() {
  if (QImageReader::allocationLimit() < kPictureAllocationLimitMB)
    QImageReader::setAllocationLimit(kPictureAllocationLimitMB);
}

QImage orientPicture(const QImage& picture, int orientation) {
  QTransform turn;
  switch (orientation) {
    case 3: turn.rotate(180); break;
    case 6: turn.rotate(90); break;
    case 8: turn.rotate(270); break;
    default: return picture;
  }
  // QTransform turns clockwise for positive angles because y points down. A quarter turn swaps the
  // sides: orientation 6 makes a 4000x3000 picture 3000x4000.
  return picture.transformed(turn);
}

bool openPictureFile(const std::string& path, QFile& file, QString* error) {
  const int fd = openRegularFileForReading(path);
  if (fd < 0) {
    if (error)
      *error = errno == EINVAL ? QStringLiteral("Not a regular file") : QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // With AutoCloseHandle the QFile owns the descriptor once this succeeds; until then it belongs
  // to this function, which closes it on failure.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

QImage loadPicture(const std::string& path, int orientation, QString* error) {
  QFile file;
  if (!openPictureFile(path, file, error)) return {};
  raisePictureAllocationLimit();
  // The reader only borrows the file, so the file is declared first and outlives it.
  QImageReader reader(&file);
  // The project's orientation decides, not the file's own tag.
  reader.setAutoTransform(false);
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    if (error) *error = reader.errorString();
    return {};
  }
  const QImage::Format target = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (image.format() != target) image.convertTo(target);
  if (image.isNull()) {
    if (error) *error = QStringLiteral("Not enough memory for the picture");
    return {};
  }
  return orientPicture(image, orientation);
}

QImage scalePicture(const QImage& picture, int width, int height) {
  if (picture.isNull() || width <= 0 || height <= 0) return {};
  if (width == picture.width() && height == picture.height()) return picture;
  return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage copyBitmap(const QImage& picture, int /*kind*/, int width, int height, int bitsPerPixel, bool halftone) {
  if (picture.isNull() || !isValidCopyDepth(bitsPerPixel)) return {};
  // For an 800x600 source, width -200 and height 0 give 200x600: the sign is dropped, zero takes
  // the source's side, and the proportions are not kept.
  const int w = width == 0 ? picture.width() : std::abs(width);
  const int h = height == 0 ? picture.height() : std::abs(height);
  QImage::Format format = picture.format();
  // Depth 0 reaches the default and keeps the source's format. QImage has no 4-bit format, so 4
  // shares the 8-bit indexed one.
  switch (bitsPerPixel) {
    case 1: format = QImage::Format_Mono; break;
    case 4:
    case 8: format = QImage::Format_Indexed8; break;
    case 16: format = QImage::Format_RGB16; break;
    case 24: format = QImage::Format_RGB888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: break;
  }
  QImage sized = picture;
  if (w != picture.width() || h != picture.height())
    sized = picture.scaled(w, h, Qt::IgnoreAspectRatio, halftone ? Qt::SmoothTransformation : Qt::FastTransformation);
  // copy() detaches the pixels, so the result shares none with the source even when neither size
  // nor depth changes.
  QImage copy = sized.format() == format ? sized.copy() : sized.convertToFormat(format);
  return copy;
}

namespace {

double screenDpi(bool horizontal) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  return horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
}

}  // namespace

int himetricToPixelsX(int himetric) { return himetricToPixels(himetric, screenDpi(true)); }
int himetricToPixelsY(int himetric) { return himetricToPixels(himetric, screenDpi(false)); }

}  // namespace corv::desk
