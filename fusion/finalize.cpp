/*
 * Turns the per-level files of a list of entries into one finished picture. finalise goes from the
 * coarsest level to the finest: combineLevel fills the run's work buffer, and the coarser result,
 * kept in the run's half buffer, is expanded and added to it. The full-size image then passes
 * through optional noise reduction, the constraint, a clamp, the change to RGB and the levels
 * curve, in that order, and goes to writeOutput. Outputs are written to a part file that replaces
 * the target once complete, and a JPEG is made from a finished TIFF.
 */
#include "fusion/finalize.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fusion/inputs.h"
#include "fusion/jpegio.h"
#include "fusion/parallel.h"
#include "fusion/tempfiles.h"
#include "fusion/tiffio.h"
#include "platform/atomicfile.h"
#include "platform/sysinfo.h"
#include "shared/memory.h"
#include "shared/tiffsignature.h"

namespace corv::fusion {
namespace {

// Both sides are widened before the multiplication, so the product is formed in size_t and not in
// int.
std::size_t pixelCount(const LevelImage& im) {
  return static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height);
}

// An 8-bit RGBA copy of a working image for the debug files.
void writeDebug8(const Settings& s, const LevelImage& im, const std::string& path) {
  std::vector<std::uint8_t> rgba(pixelCount(im) * 4);
  const std::int16_t* p = im.data;
  for (std::size_t i = 0; i < pixelCount(im); ++i, p += 4) {
    // Dividing by 64 brings the 0 to 16383 working range to 0 to 255 (16383 / 64 = 255); overshoot
    // on either side is cut off here, in the copy alone.
    for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<std::uint8_t>(std::clamp(p[c] / 64, 0, 255));
    rgba[i * 4 + 3] = p[3] != 0 ? 255 : 0;
  }
  writeTiffImage(path, rgba.data(), im.width, im.height, 4, &s.region, s.compression, false);
}

// A debug image of the collapse: each finalisation (every group of iteration 1,
// then the last one) writes its images over those of the one before.
std::string debugName(const char* word, int level, const char* tag) {
  const std::string name = tempFiles().name(tempFiles().fixedStem(word), level, tag);
  // The file of an earlier finalisation has the same name, so it is removed before the caller
  // writes the new one.
  TempFiles::remove(name);
  return name;
}

// The noise filter of one Laplacian level (YCrCb), in place.
void filterNoise(const Settings& s, LevelImage& lap, double lumaThreshold, double chromaThreshold) {
  // Thresholds become working units, so 0.5 gives 960. A threshold of -1 gives -1920, which every
  // absolute value exceeds, so those channels stay as they are; reduceNoise uses this to switch
  // luma or chroma off for a level.
  const int TL = static_cast<int>(lumaThreshold * 1920), TC = static_cast<int>(chromaThreshold * 1920);
  // A border r pixels wide is left unfiltered, so the window stays inside the image. A level
  // narrower or lower than 2r + 1 is not changed at all.
  const int r = std::max(0, s.noiseRadius);
  long long lumaChanged = 0, chromaChanged = 0;
  for (int y = r; y < lap.height - r; ++y) {
    for (int x = r; x < lap.width - r; ++x) {
      // The result is stored where later windows read it, so means further right and below include
      // pixels already filtered. Changing the scan order or splitting the rows among threads would
      // change the picture.
      std::int16_t* p = lap.pixel(x, y);
      // An empty centre is skipped; any other centre counts itself below, so count is at least 1
      // when the sums are divided.
      if (p[3] == 0) continue;
      long long sCr = 0, sY = 0, sCb = 0;
      int count = 0;
      bool chromaOver = false, lumaOver = false;
      for (int dy = -r; dy <= r; ++dy) {
        const std::int16_t* q = lap.pixel(x - r, y + dy);
        for (int dx = -r; dx <= r; ++dx, q += 4) {
          if (q[3] == 0) continue;
          sCr += q[0];
          sY += q[1];
          sCb += q[2];
          ++count;
          // A single value over the threshold anywhere in the window marks it as detail and keeps
          // the centre's chroma as it is. Cr and Cb are judged together, luma separately.
          if (std::max(std::abs(q[0]), std::abs(q[2])) > TC) chromaOver = true;
          if (std::abs(q[1]) > TL) lumaOver = true;
        }
      }
      const int mCr = static_cast<int>(sCr / count), mY = static_cast<int>(sY / count),
                mCb = static_cast<int>(sCb / count);
      if (!chromaOver) {
        // The factor is the share of the old value that stays: with mean 40, value 100 and factor
        // 0.25 the result is 30 + 25 = 55. Factor 1 changes nothing, factor 0 leaves the mean.
        p[0] = static_cast<std::int16_t>(mCr * (1.0 - s.chromaFactor) + p[0] * s.chromaFactor);
        p[2] = static_cast<std::int16_t>(mCb * (1.0 - s.chromaFactor) + p[2] * s.chromaFactor);
        ++chromaChanged;
      }
      if (!lumaOver) {
        p[1] = static_cast<std::int16_t>(mY * (1.0 - s.lumaFactor) + p[1] * s.lumaFactor);
        ++lumaChanged;
      }
    }
  }
  if (s.verbosity >= 2) {
    // The percentages refer to all pixels of the level, including the border and the empty ones
    // that were not visited.
    const double total = std::max<double>(1.0, static_cast<double>(pixelCount(lap)));
    std::printf("Noise reduction complete (%.2f -> %.2f%% / %.2f -> %.2f%%)...\n", lumaThreshold,
                100.0 * lumaChanged / total, chromaThreshold, 100.0 * chromaChanged / total);
  }
}

}  // namespace

// Finds each channel's extremes, derives a black and a white point from them and the strength t,
// and maps that span linearly onto 0 to 16383. With t = 0 the points stay at 0 and 16383; with t =
// 1 they are the extremes themselves wherever these overshoot.
void constrain(const Settings& s, LevelImage& im) {
  const double t = s.preservation;
  if (s.verbosity >= 1) std::printf("Constrain: colorspace=%d, preservationStrength=%.3f\n", s.ycc ? 1 : 0, t);
  // The arrays below are indexed by position in this order, so entry 0 of shift, scale and the
  // extremes belongs to channel 1, not channel 0.
  const int order[3] = {1, 0, 2};
  int shift[3];
  float scale[3];
  // Smallest and largest value of every channel, band by band.
  const long long pixels = static_cast<long long>(pixelCount(im));
  constexpr long long kGrain = 1 << 18;
  // Rounded up so that a partial last band counts: 600000 pixels make 3 bands of at most 262144.
  const int bands = static_cast<int>((pixels + kGrain - 1) / kGrain);
  // Each band has a slot of its own, so the threads need no lock. The start values lie outside the
  // 16-bit range, so the first covered pixel replaces them.
  std::vector<std::array<int, 6>> extremes(static_cast<std::size_t>(bands),
                                           std::array<int, 6>{999999, -999999, 999999, -999999, 999999, -999999});
  parallelFor(bands, s.threads, [&](int band, int) {
    std::array<int, 6>& e = extremes[static_cast<std::size_t>(band)];
    const long long first = band * kGrain, end = std::min(pixels, first + kGrain);
    const std::int16_t* p = im.data + first * 4;
    for (long long i = first; i < end; ++i, p += 4) {
      if (p[3] == 0) continue;
      for (int k = 0; k < 3; ++k) {
        e[2 * k] = std::min<int>(e[2 * k], p[order[k]]);
        e[2 * k + 1] = std::max<int>(e[2 * k + 1], p[order[k]]);
      }
    }
  });
  for (int k = 0; k < 3; ++k) {
    const int c = order[k];
    int mn = 999999, mx = -999999;
    for (const auto& e : extremes) {
      mn = std::min(mn, e[2 * k]);
      mx = std::max(mx, e[2 * k + 1]);
    }
    // With t = 0.5, a minimum of -200 gives black -100, and a maximum of 17383 gives white 16883
    // below. A minimum above 0 is no overshoot, so black is held at 0 and the channel is not
    // stretched.
    int black = static_cast<int>(mn * t);
    if (black > 0) black = 0;
    int white = static_cast<int>((mx - 16383) * t + 16383);
    if (white < 16383) white = 16383;
    shift[k] = -black;
    // Since black is at most 0 and white at least 16383, the divisor is at least 16383 and the
    // scale at most 1. For black -100 and white 16883 it is 16383 / 16983, about 0.965.
    scale[k] = 16383.0f / static_cast<float>(white - black);
    if (s.verbosity >= 1)
      std::printf("Channel %d, min/max Vals = %d/%d, black/white Vals = %d/%d,  shift/scale = %d/%.5f\n", c, mn, mx,
                  black, white, shift[k], scale[k]);
  }
  if (shift[0] == 0 && scale[0] == 1.0f) return;
  parallelRanges(pixels, kGrain, s.threads, [&](long long first, long long end) {
    std::int16_t* p = im.data + first * 4;
    for (long long i = first; i < end; ++i, p += 4)
      for (int k = 0; k < 3; ++k) {
        const int c = order[k];
        const int v = static_cast<int>(static_cast<float>(p[c] + shift[k]) * scale[k]);
        // What lies beyond the black and white points still falls outside 0 to 16383 here; this
        // clamp just keeps it within 16 bits, and finalise cuts it to the colour range later.
        p[c] = static_cast<std::int16_t>(std::clamp(v, -32767, 32767));
      }
  });
}

// Computes the curve once for every 16-bit pattern and then looks each colour up; alpha is not
// touched. The index is the value taken as unsigned, so a negative colour would land in the upper
// half of the table, where -1 reads entry 65535, about four times full scale.
void levelsAdjustment(const Settings& s, LevelImage& im) {
  const double bp = s.levelsBlack, wp = s.levelsWhite, f = s.levelsFactor, w = s.levelsWeight;
  std::printf("\nPerforming levels adjustment: bp=%.2f wp%.2f f=%.2f w=%.2f\n", bp, wp, f, w);
  std::vector<std::int16_t> table(65536);
  for (int i = 0; i < 65536; ++i) {
    double o = (i / 16383.0 - bp) / (wp - bp);
    // Equal black and white points divide by zero; the curve then becomes a hard step at the black
    // point.
    if (!std::isfinite(o)) o = i / 16383.0 >= bp ? 1.0 : 0.0;
    o = std::clamp(o, 0.0, 1.0);
    // Blends two brightening curves by w. For o = 0.25 and f = 2 the first gives 1 - 0.75² =
    // 0.4375 and the second the square root, 0.5; w = 0.5 yields about 0.469. With f = 1 both
    // curves return o.
    double v = (1.0 - std::pow(1.0 - o, f)) * (1.0 - w) + std::pow(o, 1.0 / f) * w;
    if (!std::isfinite(v) || v < 0) v = 0;
    table[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::min(16383.0, std::trunc(v * 16383.0)));
  }
  std::int16_t* p = im.data;
  for (std::size_t i = 0; i < pixelCount(im); ++i, p += 4)
    for (int c = 0; c < 3; ++c) p[c] = table[static_cast<std::uint16_t>(p[c])];
}

// Splits the image into n Laplacian levels, filters each one and adds them up again. The run's
// half buffer is overwritten, so nothing needed may be left in it. Level files 0 to n - 2 go to
// disk, while the last level stays in memory.
void reduceNoise(Run& run, LevelImage& image) {
  const Settings& s = run.s;
  const int n = std::max(s.lumaLevels, s.chromaLevels);
  if (s.verbosity >= 1)
    std::printf("Reducing noise. L/C Thresholds=%.2f,%.2f,  L/C Factors=%.2f,%.2f,  L/C Levels=%d,%d,  Radius=%d.\n",
                s.lumaThreshold, s.chromaThreshold, s.lumaFactor, s.chromaFactor, s.lumaLevels, s.chromaLevels,
                s.noiseRadius);
  if (n < 1) return;
  // The filter has separate luma and chroma settings, so an RGB image is converted for the work
  // and turned back at the end.
  if (!s.ycc) rgbToYcc(image.data, pixelCount(image));
  std::printf("Analyzing noise");
  progressLineOpened();
  // The level images live in one region-sized buffer of their own; the half
  // buffer of the run takes each reduced level.
  const std::size_t pixels = pixelCount(image);
  auto* levelBuffer = static_cast<std::int16_t*>(allocPages(pixels * 8));
  std::memcpy(levelBuffer, image.data, pixels * 8);
  LevelImage level{levelBuffer, image.width, image.height};
  LevelImage half{run.buffers.half, 0, 0};
  std::vector<std::string> names;
  for (int L = 0; L < n; ++L) {
    std::printf(".");
    reduce(level, half, s.wrap, s.threads);
    // Taking the expanded half image away leaves only the detail of this level in the buffer; the
    // rest lives on in half.
    expandCombine(half, level, kCombineSubtract, s.wrap, s.threads);
    // The deeper of the two level counts sets the number of rounds; a channel group whose own
    // count is used up gets -1 and passes through unfiltered.
    filterNoise(s, level, L < s.lumaLevels ? s.lumaThreshold : -1.0, L < s.chromaLevels ? s.chromaThreshold : -1.0);
    if (L == n - 1) break;
    const std::string name = tempFiles().name(tempFiles().fixedStem("meldara_nr_tmp"), L, "nr");
    if (!writeTiffImage(name, level.data, level.width, level.height, 8, &s.region, s.compression, false,
                        TiffWriter::kAdd8192))
      fatalError("Error writing temporary file\n");
    names.push_back(name);
    // The reduced image becomes the next level's input. It is copied because the next reduce
    // writes into the half buffer again.
    std::memcpy(level.data, half.data, pixelCount(half) * 8);
    level.width = half.width;
    level.height = half.height;
  }
  std::printf("\nReducing noise");
  // level holds the last filtered Laplacian, half the last reduced image.
  LevelImage coarse{nullptr, half.width, half.height};
  // The rebuilding needs the coarser image and the current level at once, so the coarser one gets
  // a store of its own.
  std::vector<std::int16_t> coarseStore(pixelCount(half) * 4);
  std::memcpy(coarseStore.data(), half.data, pixelCount(half) * 8);
  coarse.data = coarseStore.data();
  // With n = 3, level 2 is in memory and takes the coarsest image first; the sum becomes the
  // coarser image for level 1, read from names[1], and that sum the one for level 0, from
  // names[0].
  for (int L = n - 1; L >= 0; --L) {
    std::printf(".");
    expandCombine(coarse, level, kCombineAdd, s.wrap, s.threads);
    if (L == 0) break;
    coarseStore.assign(level.data, level.data + pixelCount(level) * 4);
    // The store grows with each finer level and may move in memory, so the pointer has to be taken
    // again after assign.
    coarse = LevelImage{coarseStore.data(), level.width, level.height};
    const std::string& name = names[static_cast<std::size_t>(L - 1)];
    TiffInput input(name);
    const ImageInfo info = input.info();
    level.width = info.rect.width;
    level.height = info.rect.height;
    for (int y = 0; y < level.height; ++y) {
      std::int16_t* row = level.pixel(0, y);
      input.readRow(y, row);
      // Undoes the 8192 added when the file was written: -3000 was stored as 5192 and comes back
      // as -3000. Alpha was stored without the offset and is left alone.
      for (int x = 0; x < level.width; ++x)
        for (int c = 0; c < 3; ++c)
          row[4 * x + c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(row[4 * x + c]) - 8192u);
    }
    TempFiles::remove(name);
  }
  std::printf("\n");
  progressLineClosed();
  std::memcpy(image.data, level.data, pixels * 8);
  freePages(levelBuffer);
  if (!s.ycc) yccToRgb(image.data, pixels);
}

void finalise(Run& run, const ImageList& list, const Iteration& it, const std::string& outputPath,
              bool levelsAdjust) {
  Settings& s = run.s;
  std::printf("Fusing %d images:\n", list.count());
  for (int i = 0; i < list.count(); ++i)
    std::printf("  %s, exposure=%.2f\n", pictureName(list[i].path, list[i].page).c_str(), list[i].exposure / 64.0);
  std::printf("Collapsing");
  progressLineOpened();
  LevelImage result{run.buffers.work, 0, 0};
  LevelImage half{run.buffers.half, 0, 0};
  int modeAtZero = it.mode;
  for (int L = s.levels - 1; L >= 0; --L) {
    // Counts levels from the coarsest, starting at 1. With 8 levels and 2 exposure blending
    // levels, L = 7 and L = 6 are averaged by exposure alone. analyzeEntry uses the same condition
    // to write exposure maps, so the two must change together or combineLevel misses a file.
    const int k = s.levels - L;
    std::printf(".");
    progressLineOpened();
    int mode = it.mode;
    WeightFactors wf = weightFactors(it.exposure, it.contrast, it.saturation);
    if (it.mode != kModeAverage && k <= s.exposureBlendLevels) {
      if (s.verbosity >= 1) std::printf("Exposure blending level: %d", L);
      mode = kModeAverage;
      wf = weightFactors(1.0f, 0.0f, 0.0f);
    }
    // combineLevel takes the size of the level from the target, so it must be set before the call.
    result.width = levelSide(s.region.width, L);
    result.height = levelSide(s.region.height, L);
    // combineLevel sets every pixel of the level, those no entry covers to zero.
    combineLevel(run, list, L, wf, mode, result);
    if (s.debug) {
      if (L != s.levels - 1) writeDebug8(s, half, debugName("result_before_exp", L, "t"));
      writeTiffImage(debugName("avg_lapl", L, "l"), result.data, result.width, result.height, 8, &s.region,
                     s.compression, false);
    }
    // The coarsest level has nothing below it and serves as the starting image; each finer one
    // adds its detail to the expanded result of the level before.
    if (L != s.levels - 1) expandCombine(half, result, kCombineAdd, s.wrap, s.threads);
    if (mode == kModeMaximum) constrain(s, result);
    // The half buffer has room for level 1 and smaller, so the full-size result must not be copied
    // into it; no finer level would need it either.
    if (L != 0) {
      std::memcpy(half.data, result.data, pixelCount(result) * 8);
      half.width = result.width;
      half.height = result.height;
    }
    if (s.debug) writeDebug8(s, result, debugName("result", L, "t"));
    // Exposure blending can reach level 0, so the mode used there may differ from the iteration's
    // own mode.
    if (L == 0) modeAtZero = mode;
  }
  std::printf("\nFinalizing...\n");
  progressLineClosed();
  // This has to wait until the collapse is over, because reduceNoise uses the half buffer that
  // carried the coarser result.
  if (s.noiseFinal && (s.lumaThreshold > 0 || s.chromaThreshold > 0)) reduceNoise(run, result);
  if (modeAtZero == 1) constrain(s, result);
  parallelRanges(static_cast<long long>(pixelCount(result)), 1 << 18, s.threads,
                 [&](long long first, long long end) {
    std::int16_t* p = result.data + first * 4;
    for (long long i = first; i < end; ++i, p += 4)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::int16_t>(std::clamp<int>(p[c], 0, kMaxColour));
  });
  if (s.ycc) {
    std::printf(".");
    if (s.verbosity >= 1) std::printf("YCC -> RGB\n");
    parallelRanges(static_cast<long long>(pixelCount(result)), 1 << 18, s.threads,
                   [&](long long first, long long end) {
      yccToRgb(result.data + first * 4, static_cast<std::size_t>(end - first));
    });
  }
  // The curve is applied to RGB values, hence after the conversion. fuseAll asks for it just for
  // the fusion that yields the final picture, so group results that are fused again do not get it.
  if (levelsAdjust) levelsAdjustment(s, result);
  std::printf("Writing %s\n", outputPath.c_str());
  writeOutput(s, result, outputPath);
}

namespace {

// Writes the working image as a TIFF (16 or 8 bits) to path, a new temporary
// file or (existing) the new version of an output; false when it could not be
// written completely.
bool writeFusedTiff(const Settings& s, const LevelImage& image, const std::string& path, bool sixteen,
                    bool createNew) {
  const int bpp = sixteen ? 8 : 4;
  TiffWriter writer;
  if (!writer.open(path, image.width, image.height, bpp, &s.region, s.compression, s.bigTiff,
                   TiffWriter::kNoShift, createNew))
    return false;
  const bool written = writeStrips(writer, image.width, image.height, bpp, s.compression,
                                   [&](int top, int count, std::uint8_t* rows) {
    for (int y = top; y < top + count; ++y) {
      const std::int16_t* p = image.pixel(0, y);
      // rows starts at the strip's first row, not the image's, so the offset counts from top.
      std::uint8_t* row = rows + static_cast<std::size_t>(y - top) * image.width * bpp;
      if (sixteen) {
        for (int x = 0; x < image.width; ++x, p += 4) {
          std::uint16_t o[4];
          // The file's 16-bit scale is four times the working one, so 1000 is stored as 4000; the
          // clamp comes first because a negative value would wrap around.
          for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint16_t>(std::clamp<int>(p[c], 0, kMaxColour) * 4);
          o[3] = p[3] != 0 ? 65535 : 0;
          std::memcpy(row + 8 * static_cast<std::size_t>(x), o, 8);
        }
      } else {
        std::uint8_t* o = row;
        for (int x = 0; x < image.width; ++x, p += 4, o += 4) {
          for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(std::clamp(p[c] / 64, 0, 255));
          o[3] = p[3] != 0 ? 255 : 0;
        }
      }
    }
  });
  // close comes first in the condition so that the file is closed even when a strip failed; with
  // the operands swapped, a failure would skip it.
  return writer.close() && written;
}

// The name an output's hidden part file is marked with while it is written:
// a run killed meanwhile leaves it, and the next run that writes the same
// output takes away only a part file of that mark whose writer is gone.
constexpr const char* kWriterName = "Meldara";

// Ends the run when a finished output could not take its place (error: 0 or the errno).
void requirePlaced(int error, const std::string& path) {
  if (error == 0) return;
  std::printf("Cannot write %s: %s\n", path.c_str(), std::strerror(error));
  fatalError("Could not write the output file\n");
}

// Names what stands under the names of the output's part files and is not
// Meldara's: it stays as it is.
void sayNotOurs(const platform::FileReplacement& output) {
  for (const std::string& file : output.notTheProgramsFiles())
    std::printf("%s is not a part file of Meldara's: it stays where it is\n", file.c_str());
}

}  // namespace

void writeOutput(const Settings& s, const LevelImage& image, const std::string& path) {
  const bool sixteen = s.bitDepth == 16 && !namesJpeg(path);
  // Group results of iteration 1 have other paths and stay TIFFs even in a JPEG run, because they
  // may be read again as entries.
  if (path == s.output && (s.preview || namesJpeg(path))) {
    // The JPEG is made from a TIFF of the run, so the output only ever holds
    // the finished JPEG (or, until then, its old content).
    const std::string tiff = tempFiles().name(tempFiles().stem(path), 0, "out");
    if (!writeFusedTiff(s, image, tiff, sixteen, true)) {
      TempFiles::remove(tiff);
      fatalError("Could not write the output file\n");
    }
    convertToJpeg(s, tiff, path);
    TempFiles::remove(tiff);
    return;
  }
  platform::FileReplacement output;
  const int opened = output.beginMarked(path, kWriterName);
  sayNotOurs(output);
  if (opened != 0) {
    std::printf("Couldn't open TIFF file: %s\n", path.c_str());
    std::printf("Cannot open TIFF file for %s: %s\n", "writing", path.c_str());
    std::printf("%s\n", std::strerror(opened));
    fail(-1);
  }
  // createNew is false because the path belongs to the replacement already begun. On failure the
  // replacement is discarded before the run ends, and without commit the target keeps its old
  // content.
  if (!writeFusedTiff(s, image, output.writePath(), sixteen, false)) {
    output.discard();
    fatalError("Could not write the output file\n");
  }
  requirePlaced(output.commit(), path);
}

void installOutput(const std::string& source, const std::string& path) {
  requirePlaced(platform::installFile(source, path, kWriterName), path);
}

void convertToJpeg(const Settings& s, const std::string& source, const std::string& path) {
  std::FILE* probe = std::fopen(source.c_str(), "rb");
  unsigned char magic[4] = {0, 0, 0, 0};
  if (probe) {
    // A file that is missing or shorter than four bytes leaves a zero first byte, which is no TIFF
    // byte order mark, so both cases end in the message below.
    if (std::fread(magic, 1, 4, probe) != 4) magic[0] = 0;
    std::fclose(probe);
  }
  if (!hasTiffByteOrderMark(magic, 4)) fatalError("Error converting TIFF to JPEG...input not TIFF format\n");
  // The whole picture is gathered here before the output is begun, so a source that cannot be read
  // leaves the target untouched.
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0;
  {
    TiffInput input(source);
    input.requireSupported();
    const ImageInfo info = input.info();
    width = info.rect.width;
    height = info.rect.height;
    const int bpp = info.bytesPerPixel;
    // 8-bit RGB(A), or 16-bit RGB(A) as a 16-bit group result is.
    if (bpp != 4 && bpp != 3 && bpp != 8 && bpp != 6)
      fatalError("Error converting TIFF to JPEG...input not TIFF format\n");
    // Above 4 bytes per pixel the samples are 16-bit: 8 bytes make 4 channels and 6 make 3.
    // Otherwise each byte is a channel.
    const int channels = bpp > 4 ? bpp / 2 : bpp;
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * bpp);
    for (int y = 0; y < height; ++y) {
      input.readRow(y, row.data());
      std::uint8_t* out = &rgb[static_cast<std::size_t>(y) * width * 3];
      for (int x = 0; x < width; ++x) {
        if (bpp > 4) {
          for (int c = 0; c < 3; ++c) {
            std::uint16_t v;
            std::memcpy(&v, &row[(static_cast<std::size_t>(x) * channels + c) * 2], 2);
            // Scales 65535 to 255 with rounding to the nearest: 32768 gives 128 and 65532 gives
            // 255. The largest product still fits in 32 bits.
            out[x * 3 + c] = static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
          }
        } else {
          // Copies three bytes and steps by bpp, so a fourth channel is dropped.
          std::memcpy(out + static_cast<std::size_t>(x) * 3, &row[static_cast<std::size_t>(x) * bpp], 3);
        }
      }
    }
  }
  platform::FileReplacement output;
  const int opened = output.beginMarked(path, kWriterName);
  sayNotOurs(output);
  // The JPEG is attempted only when the part file could be begun. Both failures share the
  // clean-up, but just the first has an error number to print.
  if (opened != 0 || !writeJpeg(output.writePath(), rgb.data(), width, height, s.jpegQuality)) {
    if (opened != 0) std::printf("Cannot open %s\n%s\n", path.c_str(), std::strerror(opened));
    output.discard();
    fatalError("Could not write the output file\n");
  }
  requirePlaced(output.commit(), path);
}

}  // namespace corv::fusion
