// The preview viewer's canvas: the picture the layers of the first stage are
// painted onto (and saved from as the composite), and that later shows each
// view. The window program holds it as an image in memory (QImage); tests may
// give their own.
#pragma once

#include <string>

#include "desk/preview/previewdrawing.h"

namespace corv::desk {

class ILayerCanvas {
 public:
  virtual ~ILayerCanvas() = default;

  // A new black picture of that size (both at least 1).
  virtual void resize(int width, int height) = 0;
  // The whole picture black.
  virtual void clear() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;

  // Paints the picture of the file with its top-left corner at (x, y); its
  // pure black pixels are transparent and leave the canvas unchanged. False
  // when the file cannot be read as a picture.
  virtual bool paintLayer(const std::string& file, int x, int y) = 0;
  // Replaces the canvas's content by the picture of the file placed at (x, y)
  // (black around it). False when the file cannot be read as a picture.
  virtual bool showPicture(const std::string& file, int x, int y) = 0;
  // Draws the list into the picture itself.
  virtual void burn(const DisplayList& drawing) = 0;
  // Writes the picture as an 8-bit RGB TIFF file; false on failure.
  virtual bool saveTiff(const std::string& path) = 0;
};

}  // namespace corv::desk
