// The picture loader's answer to the size of an image file whose header the
// header readers do not know (QImageReader reads the header only).
#pragma once

namespace corv::desk {

// Installs the reader for readPictureSize (desk/mainwindow/picturesize.h).
void installQtPictureSizeReader();

}  // namespace corv::desk
