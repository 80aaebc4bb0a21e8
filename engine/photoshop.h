// Photoshop documents: layered or single-layer PSD and PSB (big-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/qrvimage.h"
#include "engine/records.h"

namespace corv::engine {

// fwrite that ends the run with the I/O-error code when it fails.
void writeBytes(std::FILE* file, const void* data, std::size_t length);

bool isPsbFormat(std::int32_t format);
bool isLayeredPsdFormat(std::int32_t format);
bool hasMaskChannel(std::int32_t format);

// Layered (formats 4, 5, 7, 8) from every image's temporary TIFF (outputPath).
void writeLayeredPsd(Project& project);
// Single layer (formats 3, 6) from the canvas.
void writeSinglePsd(Project& project, CanvasFile& canvas);

// Building blocks, exposed for the tests.
void writePsdHeader(std::FILE* file, bool psb, std::int32_t width, std::int32_t height, int depth);
void writeZeroLength(std::FILE* file, bool psb);
// Writes one channel of an RGBA layer; returns nothing, fatal on errors.
void writeChannelRaw(std::FILE* file, const imagefile::Pixels& layer, int channel, int outBytesPerSample);
void writeChannelZip(std::FILE* file, const imagefile::Pixels& layer, int channel, int outBytesPerSample,
                     int code, int level);
// Code of a channel written with writeChannelZip for a p-line compression.
int psdZipCode(std::int32_t compression, int outBytesPerSample);
// The PackBits row of width samples of one value (the grey composite).
std::string packedConstantRow(std::int32_t width, unsigned char value);
// Layer name: file name after the last '\' or '/', with " (16->8)" or " (8->16)"
// when the source depth differs from the output depth.
std::string psdLayerName(const std::string& fileName, int sourceBytesPerSample, int outBytesPerSample);

}  // namespace corv::engine
