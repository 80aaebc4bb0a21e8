// How the remapper hands finished rows to their destination: a per-image TIFF
// (writeTiffRow) or the shared canvas file (writeCanvasRow).
#pragma once

#include <cstdint>

namespace corv::engine {

struct RowInfo {
  std::int32_t row = 0;             // row index within the output box
  std::int32_t x0 = 0;              // box origin in the panorama
  std::int32_t y0 = 0;
  std::int32_t width = 0;           // pixels in the row (4 samples each)
  std::int32_t bytesPerSample = 0;  // of the row's samples: 1, 2 or 4 (float)
  std::int32_t mode = 0;            // the output settings' mode word
};

// target: the writer's own object (an open TIFF*, or the CanvasFile*).
using RowWriter = void (*)(void* target, const void* pixels, const RowInfo& info);

}  // namespace corv::engine
