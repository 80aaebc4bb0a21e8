// TIFF and JPEG output of the engine: per-image RGBA TIFF layers with their
// position tags, and the single TIFF or JPEG flattened from the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <tiffio.h>

#include "engine/outputs.h"
#include "engine/records.h"
#include "engine/rowwriter.h"

namespace corv::engine {

// True when a TIFF of this size may not fit in the 4 GiB of a classic TIFF
// and must be written as BigTIFF.
bool tiffNeedsBigTiff(std::int64_t width, std::int64_t height, int channels, int bytesPerSample);

// Opens path for writing (classic TIFF, or BigTIFF when bigTiff) in the given
// role (engine/outputs.h). A file that cannot be created ends the run with the
// output-error code.
TIFF* openTiffWriter(const std::string& path, bool bigTiff, FileRole role = FileRole::kOutput);

// Fields from the descriptor: channels, bytesPerSample, width, height and the
// box origin boxX0/boxY0 (the position tags); compression as in OutputSpec.
void setupTiffWriter(TIFF* tif, const ImageParams& descriptor, std::int32_t compression);
void setTiffSamplesPerPixel(TIFF* tif, int samples);

// RowWriter: target is the TIFF*; writes scanline info.row.
void writeTiffRow(void* target, const void* pixels, const RowInfo& info);

// Flushes and closes (an output is then put in place); a failure (full disk)
// ends the run with the I/O-error code.
void closeTiffWriter(TIFF* tif, const std::string& path);

// JPEG writer (baseline, RGB).
struct JpegWriter;
JpegWriter* openJpegWriter(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t quality);
void writeJpegRow(JpegWriter* writer, const unsigned char* rgb);
void closeJpegWriter(JpegWriter* writer);

// Writes the single TIFF (format 1) or JPEG (format 2) from the canvas.
void flattenCanvas(CanvasFile& canvas, Project& project);

}  // namespace corv::engine
