// The size of a picture whose file header the header readers do not know: the
// window layer installs a reader that asks the picture loader (without
// decoding the pixels); without one, such a file has no size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corv::desk {

// True with the picture's stored width and height when the file can be read as a picture.
using PictureSizeReader = std::function<bool(const std::string& path, std::int32_t& width, std::int32_t& height)>;

void setPictureSizeReader(PictureSizeReader reader);
// False when no reader is installed or the reader cannot read the file.
bool readPictureSize(const std::string& path, std::int32_t& width, std::int32_t& height);

}  // namespace corv::desk
