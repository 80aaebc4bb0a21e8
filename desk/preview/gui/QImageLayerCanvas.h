// The preview viewer's canvas held as a QImage (32-bit RGB).
#pragma once

#include <QImage>

#include "desk/preview/previewcanvas.h"

namespace corv::desk {

// Keeps the pixels of an ILayerCanvas in a QImage, which image() lends out without a copy. The
// reference stays good across resize, which assigns a new picture to the same member, but the size
// must then be read again.
class QImageLayerCanvas : public ILayerCanvas {
 public:
  QImageLayerCanvas();

  void resize(int width, int height) override;
  void clear() override;
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  bool paintLayer(const std::string& file, int x, int y) override;
  bool showPicture(const std::string& file, int x, int y) override;
  void burn(const DisplayList& drawing) override;
  bool saveTiff(const std::string& path) override;

  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace corv::desk
