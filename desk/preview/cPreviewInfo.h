// One entry of the preview viewer's history: the composite (first entry) or a
// view that was shown.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

class cPreviewInfo {
 public:
  std::int32_t width = 0;       // canvas width of the view, pixels
  std::int32_t height = 0;      // canvas height
  std::int32_t projection = 0;  // projection code of the view
  float fov = 0;                // horizontal field of view, degrees
  float vfov = 0;               // vertical field of view
  float scaleFactor = 1;        // display scale
  float yaw = 0, pitch = 0, roll = 0;  // the composite's orientation when the view was made
  std::string filename;         // image file of the view
};

}  // namespace corv::desk
