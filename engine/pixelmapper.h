// The remapper: every image of the Project into the output projection, one
// thread per image in batches, into per-image TIFF layers or the canvas of
// the single-file outputs.
#pragma once

#include <cstdint>
#include <string>

#include "engine/photometric.h"
#include "engine/projections.h"
#include "engine/records.h"
#include "engine/rowwriter.h"
#include "engine/transform.h"

namespace corv::engine {

struct OutputBox {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct RemapJob {
  Project* project = nullptr;
  std::int32_t image = 0;
  const ProjectionContext* context = nullptr;
};

// Remaps every image and writes the output. Returns 0.
int remapAll(Project& project);

// Threads from the memory budget, the processor count and the image count;
// stored in the Project too. May clear the float-path flag.
std::int32_t computeRemapThreads(Project& project);
// The pure rule: memoryBytes total memory, processors (< 1: no limit).
struct ThreadBudget {
  std::int32_t threads = 1;
  bool floatPath = false;
};
ThreadBudget remapThreadBudget(std::uint64_t memoryBytes, int processors, std::uint64_t largestWidth,
                               std::uint64_t largestHeight, std::uint64_t bytesPerPixel, int imageCount,
                               bool floatPath);

int remapThreadStart(RemapJob& job);
int remapImage(RemapJob& job);

// The panorama record: defaults with the output's width, height, FOV and projection.
void buildPanoramaRecord(const Project& project, ImageParams& panorama);

// Output rectangle covered by an image (its width and height as remapped).
OutputBox panoramaBoundingBox(const ImageParams& image, const ImageParams& panorama, const ProjectionContext& context);

// Source positions (centred image plane) of the columns xa..xb (centred
// panorama plane) of row y: exact at span ends, midpoints and every 128th
// column, linear in between where that stays within half a pixel.
void mapRow(const TransformStack& stack, double y, double xa, double xb, Point* out);
void subdivideSpan(const TransformStack& stack, double y, double x0, std::int32_t n, Point* out);

// Mask test of one pixel: the crossing count (plus 1 for mode 1); odd = masked.
int pointInMask(const MaskPolygon& polygon, int x, int y);
// Sets alpha 0 on every masked pixel of a 4-channel image.
void applyMasks(ImageParams& image);

// The per-image TIFF of the TIFF_m format: the output name without its
// extension, then the 4-digit image index and ".tif".
std::string layerFileName(const std::string& outputName, int index);

// A finished row from the sampled sample size to the output's: as
// convertSamples, with a fast path for float rows on the float path.
void convertRemappedRow(unsigned char* row, std::size_t samples, int from, int to);

// Remaps the rows of the output box of one image (already read) through the
// inverse stack. chain may be null. floatOut: sample as the float path does.
struct RowTarget {
  RowWriter writer = nullptr;
  void* target = nullptr;
  std::int32_t bytesPerSample = 1;  // of the rows handed to the writer
  std::int32_t mode = 0;
};
int remapImageRows(const TransformStack& stack, const PhotometricChain* chain, const ImageParams& panorama,
                   const OutputBox& box, ImageParams& image, int interpolator, bool floatOut, const RowTarget& target);

}  // namespace corv::engine
