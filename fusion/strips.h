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
// their own. A strip the file cannot hold (it starts or ends past the file's
// end) is refused before anything is read or allocated for it.
bool readStrip(TIFF* tif, std::uint32_t strip, void* rows, std::size_t bytes, std::vector<unsigned char>& raw);

// Decodes the count compressed bytes of strip `strip` at raw into rows, as
// readStrip does once it has read them (raw may be changed). LZW strips of 8-
// or 16-bit samples stored together in this machine's byte order are decoded
// by our own reader, their horizontal differences undone here; every other
// strip, and one our reader refuses, by libtiff: so a damaged strip is read
// as libtiff reads it, or not at all.
bool decodeStrip(TIFF* tif, std::uint32_t strip, unsigned char* raw, std::size_t count, void* rows, std::size_t bytes);

}  // namespace corv::fusion
