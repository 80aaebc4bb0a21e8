// Reading one strip of a TIFF file through a buffer of the caller's, LZW
// strips with Meldara's own reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct tiff TIFF;

namespace corv::fusion {

// Reads strip `strip` of an open file into rows, `bytes` long (the rows the
// strip holds); false when it cannot be read whole. The compressed bytes go
// through raw, so the many handles a run reads through hold no strip data of
// their own. LZW strips of 8- or 16-bit samples stored together in this
// machine's byte order are decoded by our own reader, their horizontal
// differences undone here; every other strip (and one our reader refuses) by
// libtiff, from the same bytes.
bool readStrip(TIFF* tif, std::uint32_t strip, void* rows, std::size_t bytes, std::vector<unsigned char>& raw);

}  // namespace corv::fusion
