/*
 * Answers pixel queries from the full image, makes scaled copies on demand and loads pictures from
 * disk. A request for a scaled copy looks among the kept ones first, then scales a new one and
 * drops the least recently used when the limit is reached; clock_ gives the order of use.
 */
#include "desk/cpeditor/gui/QtPicture.h"

#include <sys/stat.h>

#include "desk/services/gui/pictureio.h"
#include "desk/services/vberror.h"

namespace corv::desk {

QtPicture::QtPicture(QImage full) : full_(std::move(full)) {}

std::optional<RgbColor> QtPicture::pixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= full_.width() || y >= full_.height()) return std::nullopt;
  return rgbColorOf(full_.pixel(x, y));
}

// The reference may point into copies_, so a later call can invalidate it; a caller that needs the
// image longer keeps its own QImage, which shares the pixels.
const QImage& QtPicture::scaled(float magnification) {
  if (magnification == 1.0f || full_.isNull()) return full_;
  ++clock_;
  for (Copy& c : copies_) {
    if (c.magnification == magnification) {
      c.lastUse = clock_;
      return c.image;
    }
  }
  const SizeI target = scaledPictureSize(size(), magnification);
  if (target.width <= 0 || target.height <= 0) return none_;
  // Scale from the smallest picture held that is at least as large.
  const QImage* source = &full_;
  // With copies 2000 and 1000 wide kept and a target 800 wide, the 1000 one is used, provided it
  // is tall enough too.
  for (const Copy& c : copies_)
    if (c.image.width() >= target.width && c.image.height() >= target.height && c.image.width() < source->width())
      source = &c.image;
  QImage image = scalePicture(*source, target.width, target.height);
  if (image.isNull()) return none_;
  ++scalings_;
  // Dropping a copy has to wait until the scaling is done, since source may point into copies_.
  if (copies_.size() >= kKeptCopies) {
    auto oldest = copies_.begin();
    for (auto it = copies_.begin(); it != copies_.end(); ++it)
      if (it->lastUse < oldest->lastUse) oldest = it;
    copies_.erase(oldest);
  }
  copies_.push_back({magnification, std::move(image), clock_});
  return copies_.back().image;
}

std::shared_ptr<IPicture> QtPictureLoader::load(const std::string& path, std::int32_t orientation) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw VbError(vberr::FileNotFound, vbErrorDescription(vberr::FileNotFound));
  // Counts attempts, so a file that then fails to decode is included.
  ++decodes_;
  QString error;
  QImage image = loadPicture(path, orientation, &error);
  if (image.isNull()) throw VbError(481, "Invalid picture: " + error.toStdString());
  return std::make_shared<QtPicture>(std::move(image));
}

}  // namespace corv::desk
