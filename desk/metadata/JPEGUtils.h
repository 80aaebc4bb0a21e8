// JPEG file headers: the start-of-image test and the size from the baseline
// start-of-frame segment, without decoding pixels.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

// The first two bytes are FF D8.
bool isJPEG(const std::string& path);
// Width and height of the first baseline frame (FF C0); false for any other
// file, a progressive frame or a truncated walk.
bool getJPEGDimensions(const std::string& path, std::int32_t& width, std::int32_t& height);

}  // namespace corv::desk
