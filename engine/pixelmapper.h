// The remapper: every image of the Project into the output projection, one
// thread per image in batches (with helpers where a batch has fewer images
// than threads, all computing rows of any image of the batch), into per-image
// TIFF layers or the canvas of the single-file outputs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/photometric.h"
#include "engine/projections.h"
#include "engine/records.h"
#include "engine/rowspans.h"
#include "engine/rowwriter.h"
#include "engine/transform.h"

namespace corv::engine {

struct OutputBox {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The rows of the images of one batch, shared out among the batch's threads
// so that a batch with fewer images than threads, or with images of unequal
// size, keeps every thread busy. Each image's rows are cut into chunks of a
// few rows; any thread may compute a chunk, the image's own thread writes
// them in order. A row comes out the same whichever thread computes it.
//
// When the images share one target (the canvas, where overlapping pixels of
// equal alpha go to the image merged last), the rows also reach it in image
// order: an image writes a chunk only once every earlier image of the batch
// has written its own rows of those panorama rows (or is done), so the result
// is the one a single thread gives, whatever the timing. An image that has to
// wait computes chunks of the others meanwhile.
struct ImageRows;
class RowPool {
 public:
  // images: the batch's images, in image order; inImageOrder: see above.
  RowPool(std::int32_t threads, std::int32_t images, bool inImageOrder = false);
  // Computing threads of the batch, image threads included.
  std::int32_t threads() const { return threads_; }
  // An image thread is done with its image (whether it had rows or not);
  // place: its position in the batch (needed when writing in image order).
  void imageDone(std::int32_t place = -1);
  // Computes chunks of the published images until every image is done.
  void help();

  // For the image threads.
  void publish(ImageRows& rows);
  void finish(ImageRows& rows);  // computes and writes the image's rows

 private:
  ImageRows* claimable(const ImageRows* preferred) const;
  void compute(std::unique_lock<std::mutex>& lock, ImageRows& rows);
  // In image order: whether the image's next chunk may be written now.
  bool mayWrite(const ImageRows& rows) const;

  // What the other images know of one image of the batch (image order only).
  struct Place {
    const ImageRows* rows = nullptr;  // once published
    bool done = false;                // its thread is through with it
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ImageRows*> open_;  // images with chunks not yet claimed
  std::vector<Place> places_;     // by position in the batch; empty: any order
  std::int32_t threads_ = 1;
  std::int32_t imagesLeft_ = 0;
};

struct RemapJob {
  Project* project = nullptr;
  std::int32_t image = 0;
  std::int32_t place = -1;  // position in its batch
  const ProjectionContext* context = nullptr;
  RowPool* pool = nullptr;  // none: the image's thread computes all its rows
  bool shown = false;       // set by remapImage: some pixel of the panorama shows the image
};

// True for the outputs assembled on one canvas: TIFF, JPEG, PSD and PSB.
inline bool writesCanvas(std::int32_t format) {
  return format == kFormatTiff || format == kFormatJpeg || format == kFormatPsd || format == kFormatPsb;
}

// Remaps every image and writes the output. Returns 0; a run in which no
// image shows in the panorama ends with a fatal error before anything is written.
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

// Where one image is drawn, before its pixels are read: its pyramid level
// (the record's width and height become those of the halved source), its
// radius tables and the inverse stack (built into stack), and the box of
// panorama rows it fills: the part that shows it for cropped outputs (empty
// when none does), else the whole panorama.
OutputBox planImage(const OutputSpec& output, const ImageParams& panorama, ImageParams& image,
                    const ProjectionContext& context, TransformStack& stack);

// The panorama record: defaults with the output's width, height, FOV and projection.
void buildPanoramaRecord(const Project& project, ImageParams& panorama);

// Output rectangle covered by an image (its width and height as remapped),
// from forward-mapped samples of its pixels.
OutputBox panoramaBoundingBox(const ImageParams& image, const ImageParams& panorama, const ProjectionContext& context);

// An equirectangular "panorama" of the whole sphere whose plane is yaw and
// pitch in degrees: a stack into it (or out of it) gives directions.
ImageParams directionSphere();

// A panorama of more than a full turn shows the scene again a turn further
// each way, where the forward samples of panoramaBoundingBox (whose
// directions lie within half a turn) do not reach: the box of the same
// samples taken whole turns round, as far as the panorama's view goes (empty
// for a panorama of a turn or less).
OutputBox repeatedBoundingBox(const ImageParams& image, const ImageParams& panorama, const ProjectionContext& context);

// The crop box of an image, in the pixels of the whole photograph (a
// halving leaves it so: the sides below follow from it at every level).
struct CropBox {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
};
CropBox cropBoxOf(const ImageParams& image);

// Whether an image sampled over the crop box is a photograph of a full turn
// whose left and right edges meet: a lens type whose columns are spread
// evenly over the yaw (the cylindrical and equirectangular kinds), a field of
// view of 360 degrees and a crop box that keeps every column.
bool wrapsAtSeam(const ImageParams& image, const CropBox& crop);

// The part of an image's plane (pixels as sampled at its pyramid level,
// centres at integers) that is drawn: left <= x < right, top <= y < bottom.
// The crop box, whose sides on the image's first or last column or row reach
// out to that pixel's outer edge, so that a photograph is drawn whole, taken
// to the level's pixels exactly (a side may fall inside a halved pixel); a
// photograph that wraps at its seam has no left or right side (its positions
// are taken round the turn).
struct SourceArea {
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
  bool wrap = false;
};
SourceArea drawnArea(const ImageParams& image, const CropBox& crop);

// The box grown until it holds every panorama pixel whose source position
// (through the inverse stack, rows mapped as when remapping) lies inside the
// drawn area of the image as sampled (image: its size and level as sampled): no pixel
// just outside it shows the image. The forward samples miss parts close to a
// projection's limit, where one source pixel spreads over many panorama
// pixels. Where the box is empty, the panorama's edge is looked at (a part
// the samples missed reaches it unless it is smaller than their spacing).
OutputBox holdVisiblePart(OutputBox box, const TransformStack& inverse, const ImageParams& panorama,
                          const ImageParams& image, const CropBox& crop);

// The most halvings of an image (now sampled at its pyramid level through
// the inverse stack) that leave each halved pixel at most two panorama pixels
// across at a grid of places where the panorama shows the image (seen). Of a
// panorama pixel's two steps, the one that moves further in the source counts
// (as the image's and the panorama's scales are compared: a panorama
// stretched one way only, as near a pole, keeps its halvings). At most the
// image's pyramid level.
std::int32_t finestSeenLevel(const TransformStack& inverse, const ImageParams& panorama, const ImageParams& image,
                             const CropBox& crop, const OutputBox& seen);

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
// pool: threads that may compute the rows too (none: this thread alone);
// place: the image's position in the pool's batch; shown (when given): whether
// any remapped pixel shows the image (alpha above 0).
int remapImageRows(const TransformStack& stack, const PhotometricChain* chain, const ImageParams& panorama,
                   const OutputBox& box, ImageParams& image, int interpolator, bool floatOut, const RowTarget& target,
                   RowPool* pool = nullptr, std::int32_t place = -1, bool* shown = nullptr);

}  // namespace corv::engine
