#include "fusion/fuse.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fusion/finalize.h"
#include "fusion/inputs.h"
#include "fusion/tempfiles.h"
#include "fusion/tiffio.h"
#include "platform/sysinfo.h"
#include "shared/memory.h"

namespace corv::fusion {

void Buffers::allocate(const Rect& region) {
  const std::size_t pixels = static_cast<std::size_t>(region.width) * static_cast<std::size_t>(region.height);
  const std::size_t halfPixels = static_cast<std::size_t>((region.width + 1) / 2) * ((region.height + 1) / 2);
  work = static_cast<std::int16_t*>(allocPages(pixels * 8));
  half = static_cast<std::int16_t*>(allocPages(halfPixels * 8));
  weights = static_cast<std::uint16_t*>(allocPages(pixels * 2));
  scratch = static_cast<std::int16_t*>(allocAligned(static_cast<std::size_t>(region.width) * 8 + 16));
}

void Buffers::release() {
  if (work) freePages(work);
  if (half) freePages(half);
  if (weights) freePages(weights);
  if (scratch) freeAligned(scratch);
  work = half = scratch = nullptr;
  weights = nullptr;
}

namespace {

bool anyExposureWeight(const Settings& s) { return s.iteration[0].exposure != 0 || s.iteration[1].exposure != 0; }
bool anyContrastWeight(const Settings& s) { return s.iteration[0].contrast != 0 || s.iteration[1].contrast != 0; }
bool anySaturationWeight(const Settings& s) {
  return s.iteration[0].saturation != 0 || s.iteration[1].saturation != 0;
}

void writeWeightMap(const Settings& s, const std::string& path, const std::uint16_t* map, int w, int h) {
  if (!writeTiffImage(path, map, w, h, 2, &s.region, s.compression, false))
    fatalError("Error writing temporary file\n");
}

double measureExposure(const Settings& s, const Tables& t, const LevelImage& level) {
  double sum = 0;
  long long count = 0;
  const std::size_t n = static_cast<std::size_t>(level.width) * static_cast<std::size_t>(level.height);
  const std::int16_t* p = level.data;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] == 0) continue;
    const int lum = s.ycc ? p[1] : (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100;
    sum += t.gamma[static_cast<std::uint16_t>(lum)];
    ++count;
  }
  if (count == 0) {
    std::printf("Warning: Zero exposure in image\n");
    return 0.0;
  }
  return sum / static_cast<double>(count);
}

// Darkest remaining entry at or above entry k's exposure (k < 0: from 0).
int nextBrighter(const ImageList& list, int k, const std::vector<bool>& visited) {
  const double reference = k >= 0 ? list[k].exposure : 0.0;
  int best = -1;
  double bestDiff = 0;
  for (int i = 0; i < list.count(); ++i) {
    if (i == k || visited[static_cast<std::size_t>(i)] || list[i].group != 0) continue;
    const double diff = list[i].exposure - reference;
    if (diff < 0) continue;
    if (best < 0 || diff < bestDiff) {
      best = i;
      bestDiff = diff;
    }
  }
  return best;
}

}  // namespace

int exposureLevel(const Settings& s) {
  for (int L = 0; L < s.levels; ++L) {
    const int w = levelSide(s.region.width, L), h = levelSide(s.region.height, L);
    if (std::min(w, h) <= 50) return L;
  }
  return s.levels - 1;
}

void analyzeEntry(Run& run, Entry& entry, int number, int count) {
  Settings& s = run.s;
  Buffers& b = run.buffers;
  std::printf("[%d/%d] Analyzing %s", number, count, entry.path.c_str());
  std::int64_t clock = platform::monotonicMillis();
  readEntry(s, entry, b.work);
  LevelImage level{b.work, s.region.width, s.region.height};
  if (s.ycc) {
    std::printf(".");
    if (s.verbosity >= 1) std::printf("RGB -> YCC\n");
    rgbToYcc(level.data, static_cast<std::size_t>(level.width) * level.height);
  }
  printElapsed(s, "Read image", clock);
  const int eLevel = exposureLevel(s);
  for (int L = 0; L < s.levels; ++L) {
    std::printf(".");
    level.width = levelSide(s.region.width, L);
    level.height = levelSide(s.region.height, L);
    if (s.debug)
      writeTiffImage(tempFiles().name(entry.path, L, "g"), level.data, level.width, level.height, 8, &s.region,
                     s.compression, false);
    if (L == eLevel) entry.exposure = measureExposure(s, run.tables, level);
    clock = platform::monotonicMillis();
    if (anyExposureWeight(s) || s.levels - L <= s.exposureBlendLevels) {
      exposureWeights(s, run.tables, level, b.weights);
      writeWeightMap(s, tempFiles().name(entry.path, L, "e"), b.weights, level.width, level.height);
    }
    if (anySaturationWeight(s)) {
      saturationWeights(s, level, b.weights, b.scratch);
      writeWeightMap(s, tempFiles().name(entry.path, L, "s"), b.weights, level.width, level.height);
    }
    printElapsed(s, "create/write weights", clock);
    LevelImage halfImage{b.half, 0, 0};
    if (L != s.levels - 1) {
      clock = platform::monotonicMillis();
      reduce(level, halfImage, s.wrap);
      printElapsed(s, "reduce", clock);
      clock = platform::monotonicMillis();
      expandCombine(halfImage, level, kCombineSubtract, s.wrap, s.threads);
      printElapsed(s, "expand", clock);
    }
    clock = platform::monotonicMillis();
    if (!writeTiffImage(tempFiles().name(entry.path, L, "l"), level.data, level.width, level.height, 8, &s.region,
                        s.compression, false, TiffWriter::kAdd8192))
      fatalError("Error writing temporary file\n");
    printElapsed(s, "write laplacian", clock);
    if (anyContrastWeight(s)) {
      clock = platform::monotonicMillis();
      contrastWeights(s, level, b.weights);
      writeWeightMap(s, tempFiles().name(entry.path, L, "c"), b.weights, level.width, level.height);
      printElapsed(s, "create/write weights", clock);
    }
    if (L != s.levels - 1)
      std::memcpy(level.data, halfImage.data,
                  static_cast<std::size_t>(halfImage.width) * static_cast<std::size_t>(halfImage.height) * 8);
  }
  if (s.verbosity >= 1) std::printf("(exposure=%.2f)", entry.exposure / 64.0);
  std::printf("\n");
}

void analyzeList(Run& run, ImageList& list) {
  for (int i = 0; i < list.count(); ++i) analyzeEntry(run, list[i], i + 1, list.count());
}

void removePyramid(const Settings& s, const ImageList& list) {
  for (int L = 0; L < s.levels; ++L)
    for (int i = 0; i < list.count(); ++i)
      for (const char* tag : {"l", "e", "c", "s"}) TempFiles::remove(tempFiles().name(list[i].path, L, tag));
}

bool similarExposures(double x, double y, double threshold) {
  if (x == 0 && y == 0) return true;
  const double c = x / 255.0, d = y / 255.0;
  const double lo = std::min(c, d), hi = std::max(c, d);
  if (lo <= 0) return false;
  return threshold > hi / lo - 1.0;
}

int formGroups(const Settings& s, ImageList& list) {
  for (int i = 0; i < list.count(); ++i) list[i].group = 0;
  std::vector<bool> visited(static_cast<std::size_t>(list.count()), false);
  int current = nextBrighter(list, -1, visited);
  if (current < 0) return 0;
  int anchor = current, group = 1;
  bool open = false;
  // Each entry becomes the current one at most once, so the walk always ends.
  while (current >= 0) {
    visited[static_cast<std::size_t>(current)] = true;
    const int n = nextBrighter(list, current, visited);
    if (n < 0) break;
    if (similarExposures(list[anchor].exposure, list[n].exposure, s.exposureThreshold)) {
      if (s.verbosity >= 1) std::printf("  Similar...assigning group ID %d\n", group);
      list[current].group = group;
      list[n].group = group;
      open = true;
    } else {
      if (open) {
        ++group;
        open = false;
      }
      anchor = n;
    }
    current = n;
  }
  return open ? group : group - 1;
}

namespace {

struct LevelFiles {
  TIFF* lap = nullptr;
  TIFF* map[3] = {nullptr, nullptr, nullptr};  // exposure, contrast, saturation
};

TIFF* openLevelFile(const std::string& path, int width, int height) {
  TIFF* tif = openTiffOrFail(path, "reading");
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (static_cast<int>(w) != width || static_cast<int>(h) != height) {
    TIFFClose(tif);
    std::printf("Error reading scanline %d\n", 0);
    fail(-1);
  }
  return tif;
}

}  // namespace

void combineLevel(Run& run, const ImageList& list, int level, const WeightFactors& wf, int mode,
                  LevelImage& target) {
  const Settings& s = run.s;
  const std::int64_t clock = platform::monotonicMillis();
  const int n = list.count();
  const int w = target.width, h = target.height;
  const int lumaT = static_cast<int>(s.lumaThreshold * 1920), chromaT = static_cast<int>(s.chromaThreshold * 1920);
  const bool noise = s.noiseFocus && mode == 1 && s.ycc && (lumaT >= 1 || chromaT >= 1);
  if (s.verbosity >= 2)
    std::printf("Combining %d images at level %d (%d x %d), C/E/S wgts=%.2f,%.2f,%.2f, lapl mode=%s\n", n, level, w,
                h, wf.contrast / 100.0, wf.exposure / 100.0, wf.saturation / 100.0, modeName(mode));
  const int factors[3] = {wf.exposure, wf.contrast, wf.saturation};
  const char* tags[3] = {"e", "c", "s"};
  std::vector<LevelFiles> files(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    files[static_cast<std::size_t>(i)].lap = openLevelFile(tempFiles().name(list[i].path, level, "l"), w, h);
    for (int m = 0; m < 3; ++m)
      if (factors[m] > 0)
        files[static_cast<std::size_t>(i)].map[m] = openLevelFile(tempFiles().name(list[i].path, level, tags[m]), w, h);
  }
  constexpr int kBand = 50;
  const std::size_t bandPixels = static_cast<std::size_t>(w) * kBand;
  auto* lap = static_cast<std::int16_t*>(allocPages(bandPixels * 8 * static_cast<std::size_t>(n)));
  auto* weight = static_cast<std::uint16_t*>(allocPages(bandPixels * 2 * static_cast<std::size_t>(n)));
  auto* mapRow = static_cast<std::uint16_t*>(allocAligned(static_cast<std::size_t>(w) * 2 * 3 * static_cast<std::size_t>(std::max(1, std::min(s.threads, n))) + 16));
  long long noisePixels = 0, lumaChanged = 0, chromaChanged = 0;
  for (int top = 0; top < h; top += kBand) {
    const int rows = std::min(kBand, h - top);
    // Each entry's rows come from its own files, so the entries are read on the
    // worker threads; a failed read is reported once they are done.
    std::atomic<int> failedRow{-1};
    auto readEntries = [&](int first, int step) {
      std::uint16_t* maps[3];
      std::uint16_t* rowMaps = mapRow + static_cast<std::size_t>(first) * w * 3;
      for (int i = first; i < n; i += step) {
        const LevelFiles& f = files[static_cast<std::size_t>(i)];
        std::int16_t* lapBand = lap + bandPixels * 4 * static_cast<std::size_t>(i);
        std::uint16_t* weightBand = weight + bandPixels * static_cast<std::size_t>(i);
        for (int r = 0; r < rows; ++r) {
          std::int16_t* row = lapBand + static_cast<std::size_t>(r) * w * 4;
          if (TIFFReadScanline(f.lap, row, static_cast<std::uint32_t>(top + r), 0) < 0) {
            failedRow = top + r;
            return;
          }
          for (int x = 0; x < w; ++x) {
            std::int16_t* p = row + 4 * x;
            p[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0]) - 8192u);
            p[1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1]) - 8192u);
            p[2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2]) - 8192u);
          }
          for (int m = 0; m < 3; ++m) {
            maps[m] = nullptr;
            if (!f.map[m]) continue;
            maps[m] = rowMaps + static_cast<std::size_t>(m) * w;
            if (TIFFReadScanline(f.map[m], maps[m], static_cast<std::uint32_t>(top + r), 0) < 0) {
              failedRow = top + r;
              return;
            }
          }
          std::uint16_t* wrow = weightBand + static_cast<std::size_t>(r) * w;
          for (int x = 0; x < w; ++x) {
            const int e = maps[0] ? maps[0][x] : 0, c = maps[1] ? maps[1][x] : 0, sat = maps[2] ? maps[2][x] : 0;
            wrow[x] = static_cast<std::uint16_t>((wf.exposure * e + wf.saturation * sat + wf.contrast * c) / 100);
          }
        }
      }
    };
    const int readers = std::max(1, std::min(s.threads, n));
    if (readers == 1) {
      readEntries(0, 1);
    } else {
      std::vector<std::thread> pool;
      for (int t = 0; t < readers; ++t) {
        try {
          pool.emplace_back(readEntries, t, readers);
        } catch (const std::system_error&) {
          readEntries(t, readers);
        }
      }
      for (auto& t : pool) t.join();
    }
    if (failedRow >= 0) {
      std::printf("Error reading scanline %d\n", failedRow.load());
      fail(-1);
    }
    for (int r = 0; r < rows; ++r) {
      std::int16_t* out = target.pixel(0, top + r);
      const std::size_t rowOffset = static_cast<std::size_t>(r) * w;
      for (int x = 0; x < w; ++x, out += 4) {
        long long s0 = 0, s1 = 0, s2 = 0, ws = 0, p0 = 0, p1 = 0, p2 = 0;
        int count = 0, best = -1, bestWeight = -1;
        for (int i = 0; i < n; ++i) {
          const std::int16_t* p = lap + (bandPixels * static_cast<std::size_t>(i) + rowOffset + x) * 4;
          if (p[3] == 0) continue;
          const int wt = weight[bandPixels * static_cast<std::size_t>(i) + rowOffset + x];
          s0 += static_cast<long long>(wt) * p[0];
          s1 += static_cast<long long>(wt) * p[1];
          s2 += static_cast<long long>(wt) * p[2];
          ws += wt;
          p0 += p[0];
          p1 += p[1];
          p2 += p[2];
          ++count;
          if (wt > bestWeight) {
            bestWeight = wt;
            best = i;
          }
        }
        if (count == 0) {
          out[0] = out[1] = out[2] = out[3] = 0;
          continue;
        }
        if (ws == 0) {
          // No weight anywhere: every opaque image counts alike.
          s0 = p0;
          s1 = p1;
          s2 = p2;
          ws = count;
        }
        if (mode == 1) {
          const std::int16_t* p = lap + (bandPixels * static_cast<std::size_t>(best) + rowOffset + x) * 4;
          std::memcpy(out, p, 8);
          if (noise) {
            ++noisePixels;
            const double meanCr = static_cast<double>(p0) / count, meanY = static_cast<double>(p1) / count,
                         meanCb = static_cast<double>(p2) / count;
            if (level < s.lumaLevels && std::abs(out[1]) < lumaT) {
              out[1] = static_cast<std::int16_t>((1.0 - s.lumaFactor) * meanY + s.lumaFactor * out[1]);
              ++lumaChanged;
            }
            if (level < s.chromaLevels && std::max(std::abs(out[0]), std::abs(out[2])) < chromaT) {
              out[0] = static_cast<std::int16_t>(s.chromaFactor * out[0] + (1.0 - s.chromaFactor) * meanCr);
              out[2] = static_cast<std::int16_t>(s.chromaFactor * out[2] + (1.0 - s.chromaFactor) * meanCb);
              ++chromaChanged;
            }
          }
        } else {
          out[0] = static_cast<std::int16_t>(s0 / ws);
          out[1] = static_cast<std::int16_t>(s1 / ws);
          out[2] = static_cast<std::int16_t>(s2 / ws);
          out[3] = kOpaque;
        }
      }
    }
  }
  if (noise && s.verbosity >= 1) {
    const double total = noisePixels > 0 ? static_cast<double>(noisePixels) : 1.0;
    std::printf("NR (luma, color) = %.1f%%, %.1f%%\n", 100.0 * lumaChanged / total, 100.0 * chromaChanged / total);
  }
  freeAligned(mapRow);
  freePages(weight);
  freePages(lap);
  for (LevelFiles& f : files) {
    TIFFClose(f.lap);
    for (TIFF* t : f.map)
      if (t) TIFFClose(t);
  }
  printElapsed(s, "Get Laplacian", clock);
}

void fuseAll(Run& run, ImageList& list) {
  Settings& s = run.s;
  ImageList second(list.capacity());
  std::vector<std::string> groupResults;
  bool done = false;
  if (s.iterations == 2) {
    const int groups = formGroups(s, list);
    int ungrouped = 0;
    for (int i = 0; i < list.count(); ++i)
      if (list[i].group == 0) ++ungrouped;
    if (groups == 0) {
      std::printf("Iteration 1: No similar exposures found\n");
    } else {
      std::printf("Iteration 1: %d images remain to be fused in %d groups\n", list.count(), groups);
      if (s.verbosity >= 1) printImageList(s, list);
      for (int g = 1; g <= groups; ++g) {
        ImageList members(list.capacity());
        for (int i = 0; i < list.count(); ++i)
          if (list[i].group == g) members.append(list[i]);
        const std::string result = tempFiles().name("fcsblend", g, "t");
        if (s.keepIteration1) tempFiles().keep(result);
        finalise(run, members, s.iteration[0], result, groups == 1 && ungrouped == 0 && s.levelsAdjust);
        if (!s.debug) removePyramid(s, members);
        Entry e;
        e.path = result;
        e.type = kTypeFocusBlended;
        e.scale = s.preview ? kScaleScaled : kScaleFull;
        e.rect = s.region;
        second.append(e);
        groupResults.push_back(result);
      }
      if (groups == 1 && ungrouped == 0) {
        std::printf("Iteration 2: No images remain to be fused\n");
        // The result takes the output's place in one step; the old output stays
        // until then.
        if (!moveFile(groupResults[0], s.output)) {
          std::printf("Cannot write %s\n", s.output.c_str());
          fatalError("Could not write the output file\n");
        }
        done = true;
      }
    }
  }
  if (!done) {
    analyzeList(run, second);
    for (int i = 0; i < list.count(); ++i)
      if (s.iterations == 1 || list[i].group == 0) second.append(list[i]);
    std::printf("Iteration 2: %d images remain to be fused\n", second.count());
    finalise(run, second, s.iteration[1], s.output, s.levelsAdjust);
    if (!s.debug) removePyramid(s, second);
    if (!s.debug && !s.keepIteration1)
      for (const std::string& r : groupResults)
        if (::unlink(r.c_str()) != 0) std::printf("Cannot remove %s\n", r.c_str());
  }
  if (s.preview || namesJpeg(s.output)) convertToJpeg(s, s.output);
  removeConvertedEntries(list);
}

}  // namespace corv::fusion
