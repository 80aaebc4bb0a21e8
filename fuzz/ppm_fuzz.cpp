// Fuzz target: corvconv's binary PPM reader on arbitrary bytes. Whatever it
// reads must come back unchanged through its writer and reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tools/corvconv/picture.h"

using corv::conv::Image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Image img;
  try {
    img = corv::conv::readPpm(data, size);
  } catch (const std::runtime_error&) {
    return 0;
  }
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* f = open_memstream(&bytes, &length);
  if (!f) return 0;
  const bool written = corv::conv::writePpm(img, f);
  std::fclose(f);
  if (!written) __builtin_trap();
  const Image back = corv::conv::readPpm(reinterpret_cast<const std::uint8_t*>(bytes), length);
  std::free(bytes);
  if (back.width != img.width || back.height != img.height || back.bits != img.bits || back.rgb != img.rgb ||
      back.rgb16 != img.rgb16)
    __builtin_trap();
  return 0;
}
