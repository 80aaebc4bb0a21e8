#include "desk/mainwindow/picturesize.h"

#include <utility>

#include "desk/services/fileroutines.h"

namespace corv::desk {

namespace {
PictureSizeReader& installed() {
  static PictureSizeReader reader;
  return reader;
}
}  // namespace

void setPictureSizeReader(PictureSizeReader reader) { installed() = std::move(reader); }

bool readPictureSize(const std::string& path, std::int32_t& width, std::int32_t& height) {
  // Only regular files are opened: a FIFO would keep the reader waiting.
  if (!isRegularFile(path)) return false;
  const PictureSizeReader& reader = installed();
  return reader && reader(path, width, height);
}

}  // namespace corv::desk
