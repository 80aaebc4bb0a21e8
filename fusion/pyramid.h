// Working pixels, the reduce and expand filters and the worker threads that
// expand and combine pyramid levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fusion/fusion.h"

namespace corv::fusion {

// A level image: width x height working pixels (4 x int16 each), rows top to bottom.
struct LevelImage {
  std::int16_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::int16_t* pixel(int x, int y) const {
    return data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  }
};

// Size of a side after halving it level times ((n + 1) / 2 each time).
int levelSide(int side, int level);

// Converts count pixels of the given bytes per pixel (1, 2, 3, 4, 6, 8) to working
// pixels; fatal for any other size. Every pixel that has a value (an alpha
// that is not 0, or none) comes out opaque: at level 0 an image covers a
// place whole or not at all.
void toWorkingPixels(const std::uint8_t* in, int bytesPerPixel, std::int16_t* out, int count);
void checkConvertible(int bytesPerPixel);

void rgbToYcc(std::int16_t* pixels, std::size_t count);
void yccToRgb(std::int16_t* pixels, std::size_t count);

// Reduces src (w x h) into dst ((w + 1) / 2 x (h + 1) / 2), in row bands on up
// to `threads` threads (the result is the same on any number). Colours are the
// mean of the pixels with a value; the alpha is the share of the place the
// image covers (see kOpaque).
void reduce(const LevelImage& src, LevelImage& dst, bool wrap, int threads = 1);

enum CombineMode { kCombineAdd = 0, kCombineSubtract = 1, kCombineCopy = 2 };

// The half rows (or columns) that feed one target row (or column), with their
// kernel weights.
struct ExpandTaps {
  int index[3];
  int weight[3];
  int count;
};

// Expands a half image to a target level and combines it with rows of the
// target, any band of rows at a time and from any thread: the results are
// those of expandCombine.
class RowExpander {
 public:
  RowExpander(const LevelImage& half, int targetWidth, int targetHeight, bool wrap);
  // Bytes of scratch one caller needs (an expanded row and sums per half column).
  std::size_t scratchBytes() const;
  // Expands and combines rows [first, end) of target (of the size given above).
  void combineRows(LevelImage& target, int mode, int first, int end, void* scratch) const;
  // The Laplacian of rows [first, end) of level (what combineRows takes away
  // in kCombineSubtract) into out, rows of level.width pixels, colours plus
  // 8192 (16-bit wrap-around) as level files hold them; level stays as it is.
  void laplacianRows(const LevelImage& level, int first, int end, std::uint16_t* out, void* scratch) const;

 private:
  LevelImage half_;
  int width_, height_;
  std::vector<ExpandTaps> columns_;
};

// Expands half to target's size and combines it into target, on up to `threads`
// workers that each own a band of rows.
void expandCombine(const LevelImage& half, LevelImage& target, int mode, bool wrap, int threads);

// The row bands of the workers: first row of worker k is bandStart(k), its end
// bandStart(k + 1). Returns the number of workers used.
int workerBands(int rows, int threads, int* starts /* threads + 1 entries */);

}  // namespace corv::fusion
