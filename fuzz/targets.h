// The reader checks shared by the fuzz targets and the corpus test. Each feeds
// one input to a reader and aborts when the result breaks what the rest of the
// engine relies on (image numbers in range, clamped values, bounded texts).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corv::fuzz {

enum class Outcome {
  kRead,        // the reader accepted the input
  kLineFailed,  // a script line failed (readScript returned minus its number)
  kFatal,       // a fatal parse error (-102)
  kRefused,     // the projection file was refused (-1)
};

Outcome checkScriptInput(const std::uint8_t* data, std::size_t size);
Outcome checkProjectionInput(const std::uint8_t* data, std::size_t size);

}  // namespace corv::fuzz
