/*
 * Recognizes a bitmap by its first two bytes and takes its size from fixed places in the header.
 * getBMPDimensions does not test the signature itself, so callers should ask isBMP first. Errors
 * are logged and become false.
 */
#include "desk/metadata/bmpUtils.h"

#include "desk/metadata/boundedfile.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
// Each byte is made unsigned before it is widened, or one of 80 hex and above could smear its sign
// over the higher bits. Bytes 80 02 00 00 give 128 + 2 * 256 = 640.
std::uint32_t le32(const std::string& s, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 3])) << 24;
}
}  // namespace

bool isBMP(const std::string& path) {
  try {
    BoundedFile f;
    f.open(path);
    if (f.size() < 2) return false;
    const std::string b = f.read(0, 2);
    return b[0] == 'B' && b[1] == 'M';
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("isBMP error: " + std::to_string(v.number()) + ", " + v.description());
    return false;
  }
}

bool getBMPDimensions(const std::string& path, std::int32_t& width, std::int32_t& height) {
  try {
    BoundedFile f;
    f.open(path);
    // The file header takes 14 bytes and the info header 40. A file under 54 bytes makes the read
    // throw, before width or height is touched.
    const std::string h = f.read(0, 14 + 40);
    width = static_cast<std::int32_t>(le32(h, 14 + 4));
    height = static_cast<std::int32_t>(le32(h, 14 + 8));
    return true;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("getBMPDimensions error: " + std::to_string(v.number()) + ", " + v.description());
    return false;
  }
}

}  // namespace corv::desk
