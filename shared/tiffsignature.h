// What a file's first bytes say about it being a TIFF: the byte order mark
// ("II" little-endian, "MM" big-endian) followed by 42 for a classic TIFF or
// 43 for a BigTIFF, in that byte order.
#pragma once

#include <cstddef>
#include <string_view>

namespace corv {

enum class TiffKind { None, Classic, Big };

// The kind of TIFF that begins with these bytes; None for fewer than four
// bytes or any other start.
constexpr TiffKind tiffKind(const unsigned char* bytes, std::size_t size) {
  if (size < 4) return TiffKind::None;
  unsigned version = 0;
  if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0) version = bytes[2];
  else if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0) version = bytes[3];
  if (version == 42) return TiffKind::Classic;
  if (version == 43) return TiffKind::Big;
  return TiffKind::None;
}

inline TiffKind tiffKind(std::string_view head) {
  return tiffKind(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

// The byte order mark alone: "II" or "MM", whatever follows.
constexpr bool hasTiffByteOrderMark(const unsigned char* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == bytes[1] && (bytes[0] == 'I' || bytes[0] == 'M');
}

}  // namespace corv
