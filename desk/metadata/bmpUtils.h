// BMP file headers: the "BM" test and the size from the info header.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

// The first 16-bit little-endian value is 19778 ("BM").
bool isBMP(const std::string& path);
// Width and height as stored (a top-down bitmap has a negative height).
bool getBMPDimensions(const std::string& path, std::int32_t& width, std::int32_t& height);

}  // namespace corv::desk
