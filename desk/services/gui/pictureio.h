// Pictures for the image views: an image file read upright (its EXIF
// orientation applied in memory) into a 32-bit image, scaled copies for
// display, and picture sizes in HIMETRIC units.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <string>

namespace corv::desk {

// Raises the reader's allocation limit so that a 100-megapixel image can be
// read (done by loadPicture; callable before other readers run).
void raisePictureAllocationLimit();

// Opens a picture file for a reader by its name as the file system holds it
// (any bytes: a name that is not UTF-8 does not survive a QString), and only
// when it is a regular file, so that a FIFO never keeps a reader waiting.
// False with `error` set when it cannot be opened.
bool openPictureFile(const std::string& path, QFile& file, QString* error = nullptr);

// The image file as a 32-bit picture turned by an EXIF orientation (3 half a
// turn, 6 a quarter turn clockwise, 8 a quarter turn anticlockwise; others
// leave it). A null image when the file cannot be read; `error` then says why.
QImage loadPicture(const std::string& path, int orientation, QString* error = nullptr);

// The picture turned by an EXIF orientation, as loadPicture does.
QImage orientPicture(const QImage& picture, int orientation);

// A copy of the picture at width x height with area-averaging (halftone)
// scaling; a null image for an empty picture, a size of 0 or less, or when
// the copy cannot be made.
QImage scalePicture(const QImage& picture, int width, int height);

// A copy of the picture with another size and depth: width and height 0 keep
// the source's (their absolute values are used), bits per pixel 0 keeps the
// source's depth, else 1, 4, 8, 16, 24 or 32; any other depth gives a null
// image. halftone chooses area-averaging over plain pixel picking when the
// size changes. (Every image here is device-independent, so the kinds of
// bitmap that a copy could be made as do not differ.)
QImage copyBitmap(const QImage& picture, int kind, int width, int height, int bitsPerPixel, bool halftone = true);

// HIMETRIC sizes in screen pixels at the screen's logical resolution.
int himetricToPixelsX(int himetric);
int himetricToPixelsY(int himetric);

}  // namespace corv::desk
