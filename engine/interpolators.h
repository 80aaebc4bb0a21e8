// The ten interpolators of the remapper: 1-D kernels, the process-wide table
// of 2-D weights for 25 x 25 sub-pixel positions, and the samplers that read
// one RGBA pixel out of an image.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace corv::engine {

inline constexpr int kMaxTaps = 32;
inline constexpr int kSubPositions = 25;

// Taps per axis of interpolator index 0..9 (1 for nearest neighbour); any
// other index is served by nearest neighbour.
int interpolatorTaps(int index);

// 1-D weights for the fraction f in [0, 1) of taps at offsets 1 - n/2 .. n/2
// from the left neighbour.
void bilinearWeights(float f, float* weights);   // 2 taps
void bicubicWeights(float f, float* weights);    // 4 taps, cubic convolution a = -0.75
void spline16Weights(float f, float* weights);   // 4
void spline36Weights(float f, float* weights);   // 6
void spline64Weights(float f, float* weights);   // 8
void sincWeights(float f, int n, float* weights);  // n taps, windowed sinc
// The kernel of an interpolator index (nothing for nearest neighbour).
void kernelWeights(int index, float f, float* weights);

// Fills the shared table for an index (nothing for 6). Called before any
// sampler runs; afterwards only read.
void buildWeightTables(int index);
// Taps of the table last built (0 when none).
int weightTableTaps();
// The normalised block of sub-position (sx, sy): taps x taps weights, entry
// [r * taps + c] for row tap r and column tap c.
const float* weightBlock(int sx, int sy);

// A sampler writes one RGBA pixel in the image's sample format (8-bit, 16-bit
// or float) for the source position (x, y), pixel centres at integers.
using Sampler = void (*)(void* out, const ImageParams& image, double x, double y);
void sampleKernel2(void* out, const ImageParams& image, double x, double y);
void sampleKernel4(void* out, const ImageParams& image, double x, double y);
void sampleKernel6(void* out, const ImageParams& image, double x, double y);
void sampleKernel8(void* out, const ImageParams& image, double x, double y);
void sampleKernel16(void* out, const ImageParams& image, double x, double y);
void sampleKernel32(void* out, const ImageParams& image, double x, double y);
void sampleNearest(void* out, const ImageParams& image, double x, double y);
// The sampler of an interpolator index (nearest neighbour for unknown ones).
Sampler samplerFor(int index);

// Halves the image n times with the interpolator of the given taps (1 =
// nearest): every new pixel is sampled at (2j + 0.5, 2i + 0.5). The result is
// RGBA in the image's sample format; the crop box is halved along.
void halveImage(ImageParams& image, int taps, int n);
// The remapper's halving, n times: as halveImage, but keeping every pixel of
// the source: an odd size halves to one pixel more than half (the last one
// half beyond the photograph, read from its last column or row), and the
// record keeps its full size (fullWidth, fullHeight) and its crop box, from
// which its geometry at the level follows (planeWidth, planeHeight). With
// floatOut an 8- or 16-bit image is sampled as the float path sees it and
// the result is float RGBA; with wrap the image is a full turn whose taps
// past one side read the other side.
void halveImageAs(ImageParams& image, int taps, int n, bool floatOut, bool wrap = false);

// True when the pixel (x, y) may be drawn: images without exactly 4 channels
// always; else alpha above 250 (8-bit), 60000 (16-bit) or 250.0 (float).
int isOpaqueAt(const ImageParams& image, int x, int y);

}  // namespace corv::engine
