// zlib compression straight into a file (PSD/PSB channel data).
#pragma once

#include <cstdint>
#include <cstdio>

namespace corv::engine {

// Compresses length bytes as one zlib stream (zlib format, not raw) at the
// given level (clamped to 0..9) and writes it to file in 16 KiB pieces.
// Returns 0, -1 on a write error, or zlib's error code of the initialisation.
int deflateToFile(const void* data, std::uint64_t length, std::FILE* file, int level);

}  // namespace corv::engine
