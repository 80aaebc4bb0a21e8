// TIFF files, image sizes from headers, and pictures for the window: a TIFF or
// an image that must be turned for its EXIF orientation is first converted by
// the suite's converter corvconv into a bitmap the picture loader can open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desk/metadata/cExifRead.h"
#include "desk/metadata/metadatasettings.h"

namespace corv::desk {

// The file exists and passes the TIFF header test.
bool isTIFF(const std::string& sSource);

// Size (and, for a TIFF layer, its canvas offset) from the file's headers:
// tried as JPEG, then TIFF, then BMP.
bool getImageDimensionsEx(const std::string& aFileName, std::int32_t& width, std::int32_t& height,
                          std::int32_t& xOffset, std::int32_t& yOffset);
bool getImageDimensions(const std::string& name, std::int32_t& width, std::int32_t& height);

// "corvconv" in the program folder.
std::string converterPath(const ConversionSettings& s);

// Converts input into output with corvconv, turned by the orientation (2..8)
// and resized when width and height are not -1. The output path, or empty
// after a message box.
std::string convertImageFile(const std::string& input, const std::string& output, std::int32_t width,
                             std::int32_t height, std::int32_t orientation,
                             const ConversionSettings& s = currentConversionSettings());

// The file a picture of the image is loaded from, upright: the image itself
// when it is a JPEG or BMP that needs no turning, else the converted bitmap
// "QRV_TempImage.bmp" in the temporary folder of the conversion settings (by
// default corvdesk's private temporary folder); nothing when the conversion gave
// none. `orientation` is the project image's EXIF orientation (0 when the
// project does not hold the image). Errors come as -2147220991
// "LoadImageFile failed: <number>".
std::optional<std::string> LoadImageFile(const std::string& aFileName, std::int32_t orientation,
                                         const ConversionSettings& s = currentConversionSettings());

}  // namespace corv::desk
