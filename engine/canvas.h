// The canvas file "QRVF": the whole panorama as one temporary file that the
// remap threads merge their rows into (single-file outputs).
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/rowwriter.h"

namespace corv::engine {

inline constexpr std::int64_t kCanvasHeaderBytes = 22;

// Opens canvas.path for update (truncating it) and writes the header from the
// record's width, height, channels and bytes per sample. The file is removed
// from its folder at once, so it is gone when it is closed, however the run ends.
void createCanvas(CanvasFile& canvas);

// RowWriter: target is the CanvasFile.
void writeCanvasRow(void* target, const void* pixels, const RowInfo& info);

// Merges pixelCount RGBA pixels into canvas row y0 + rowIndex from column x0:
// a pixel replaces the stored one when its alpha is at least the stored alpha.
// Holds the canvas mutex from the seek to the write.
void mergeCanvasRow(CanvasFile& canvas, const void* row, std::int32_t pixelCount, std::int32_t rowBytesPerSample,
                    std::int32_t rowIndex, std::int32_t x0, std::int32_t y0, int rule);

// Checks the header and reads it into the record; leaves the file at the first row.
void readCanvasHeader(CanvasFile& canvas);

// Bytes of one canvas row.
std::uint64_t canvasRowBytes(const CanvasFile& canvas);

void closeCanvas(CanvasFile& canvas);

}  // namespace corv::engine
