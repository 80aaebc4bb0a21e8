// A decoded source image as the control-point editor sees it: its size in
// display orientation and its pixels. The window layer holds the pixels (and
// the copies scaled to the viewer magnification); the editor only decides
// which picture goes where and when one must be read from its file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desk/cpeditor/viewergeometry.h"
#include "desk/services/markercolor.h"

namespace corv::desk {

class IPicture {
 public:
  virtual ~IPicture() = default;
  virtual SizeI size() const = 0;
  // The colour of a pixel; nothing outside the picture.
  virtual std::optional<RgbColor> pixel(std::int32_t x, std::int32_t y) const = 0;
};

class IPictureLoader {
 public:
  virtual ~IPictureLoader() = default;
  // The picture of an image file, turned to its EXIF orientation. Fails with
  // a VbError (number and description) when the file cannot be read.
  virtual std::shared_ptr<IPicture> load(const std::string& path, std::int32_t orientation) = 0;
};

}  // namespace corv::desk
