/*
 * Reads only the few header bytes it needs. getJPEGDimensions makes the start marker test itself,
 * then hops from segment to segment until it meets the frame header. BoundedFile throws on a read
 * past the end; both public functions catch that, log it and return false.
 */
#include "desk/metadata/JPEGUtils.h"

#include "desk/metadata/boundedfile.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
// Goes through unsigned char because plain char may be signed: byte FF would then become -1 and
// never equal 0xFF.
unsigned u8(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
}  // namespace

bool isJPEG(const std::string& path) {
  try {
    BoundedFile f;
    f.open(path);
    if (f.size() < 2) return false;
    const std::string b = f.read(0, 2);
    return u8(b, 0) == 0xFF && u8(b, 1) == 0xD8;
  } catch (const std::exception& e) {
    debugOutput("isJPEG error: " + std::to_string(toVbError(e).number()));
    return false;
  }
}

bool getJPEGDimensions(const std::string& path, std::int32_t& width, std::int32_t& height) {
  try {
    BoundedFile f;
    f.open(path);
    const std::string soi = f.size() >= 2 ? f.read(0, 2) : std::string();
    if (soi.size() < 2 || u8(soi, 0) != 0xFF || u8(soi, 1) != 0xD8) {
      debugOutput(path + " is not a jpeg file");
      return false;
    }
    std::uint64_t pos = 2;
    for (;;) {
      const std::string b = f.read(pos, 4);
      if (u8(b, 0) != 0xFF) {
        debugOutput("JPEG: Error parsing file");
        return false;
      }
      if (u8(b, 1) == 0xC0) {
        const std::string frame = f.read(pos + 4, 5);
        // Byte 0 of the frame is skipped; height precedes width, high byte first: 04 B0 is 4 * 256
        // + 176 = 1200.
        height = static_cast<std::int32_t>((u8(frame, 1) << 8) | u8(frame, 2));
        width = static_cast<std::int32_t>((u8(frame, 3) << 8) | u8(frame, 4));
        debugOutput("JPEG:  dimensions=" + std::to_string(width) + "x" + std::to_string(height));
        return true;
      }
      // The stored length counts its own two bytes but not the marker, hence the - 2 below: at pos
      // 2 a length of 16 leads to 2 + 4 + 16 - 2 = 20.
      const std::uint64_t length = (u8(b, 2) << 8) | u8(b, 3);
      // Every step moves on by at least two bytes, so the walk ends.
      const std::uint64_t next = pos + 4 + length - 2;
      if (next + 4 <= f.size()) {
        pos = next;
      } else {
        debugOutput("JPEG: Unexpected end of file");
        return false;
      }
    }
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("Error getting JPEG dimensions: " + std::to_string(v.number()) + ": " + v.description());
    return false;
  }
}

}  // namespace corv::desk
