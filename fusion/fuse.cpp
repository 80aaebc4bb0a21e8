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
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fusion/finalize.h"
#include "fusion/inputs.h"
#include "fusion/parallel.h"
#include "fusion/strips.h"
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
}

void Buffers::release() {
  if (work) freePages(work);
  if (half) freePages(half);
  work = half = nullptr;
}

namespace {

bool anyExposureWeight(const Settings& s) { return s.iteration[0].exposure != 0 || s.iteration[1].exposure != 0; }
bool anyContrastWeight(const Settings& s) { return s.iteration[0].contrast != 0 || s.iteration[1].contrast != 0; }
bool anySaturationWeight(const Settings& s) {
  return s.iteration[0].saturation != 0 || s.iteration[1].saturation != 0;
}

// Writes a weight map whose rows are computed as the strips are filled.
void writeWeightMap(const Settings& s, const std::string& path, int w, int h, int lane,
                    const std::function<void(int y, std::uint16_t* row)>& row) {
  const bool ok = writeTiffRows(path, w, h, 2, &s.region, s.compression, false,
                                [&](int top, int count, std::uint8_t* rows) {
    for (int r = 0; r < count; ++r)
      row(top + r, reinterpret_cast<std::uint16_t*>(rows + static_cast<std::size_t>(r) * w * 2));
  }, lane);
  if (!ok) fatalError("Error writing temporary file\n");
}

constexpr int kSampleShift = 14;
constexpr std::uint16_t kSampleValue = (1u << kSampleShift) - 1;

// The mean gamma-expanded luminance of the level's pixels that have a value;
// samples takes every pixel's luminance and how the image covers it.
double measureExposure(const Settings& s, const Tables& t, const LevelImage& level, std::vector<std::uint16_t>& samples) {
  double sum = 0;
  long long count = 0;
  const std::size_t n = static_cast<std::size_t>(level.width) * static_cast<std::size_t>(level.height);
  samples.assign(n, 0);
  const std::int16_t* p = level.data;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] == 0) continue;
    const int lum = s.ycc ? p[1] : (30 * p[0] + 59 * p[1] + 11 * p[2]) / 100;
    const std::uint16_t g = t.gamma[static_cast<std::uint16_t>(lum)];
    sum += g;
    ++count;
    samples[i] = static_cast<std::uint16_t>((g & kSampleValue) | ((p[3] == kOpaque ? 2 : 1) << kSampleShift));
  }
  if (count == 0) {
    std::printf("Warning: Zero exposure in image\n");
    return 0.0;
  }
  return sum / static_cast<double>(count);
}

// Two entries' exposures as grouping compares them: measured over the places
// both show, since a bracket narrower than another (or with a transparent
// part) measured on its own area would be measured on another part of the
// scene. Entries that have their values at the same places are compared as
// measured; otherwise over the places both cover whole, or without any, those
// where both have a value. Entries that share no place are not compared.
struct PairExposures {
  bool compared = false;
  double first = 0, second = 0;  // the exposures of the entries in the order asked
  std::size_t shared = 0;        // how many places the comparison stands on
};

PairExposures compareOverSharedPlaces(const Entry& a, const Entry& b) {
  PairExposures p;
  const std::size_t size = a.exposureSamples.size();
  if (size == 0 || b.exposureSamples.size() != size) {
    // Without the samples (entries not measured here) the measures stand.
    p.compared = true;
    p.first = a.exposure;
    p.second = b.exposure;
    p.shared = std::max(size, b.exposureSamples.size());
    return p;
  }
  double firstAny = 0, secondAny = 0, firstWhole = 0, secondWhole = 0;
  std::size_t any = 0, whole = 0;
  bool samePlaces = true;
  for (std::size_t k = 0; k < size; ++k) {
    const int ca = a.exposureSamples[k] >> kSampleShift, cb = b.exposureSamples[k] >> kSampleShift;
    if ((ca != 0) != (cb != 0)) samePlaces = false;
    if (ca == 0 || cb == 0) continue;
    const int va = a.exposureSamples[k] & kSampleValue, vb = b.exposureSamples[k] & kSampleValue;
    firstAny += va;
    secondAny += vb;
    ++any;
    if (ca == 2 && cb == 2) {
      firstWhole += va;
      secondWhole += vb;
      ++whole;
    }
  }
  if (any == 0) return p;
  p.compared = true;
  if (samePlaces) {
    p.first = a.exposure;
    p.second = b.exposure;
    p.shared = any;
  } else if (whole > 0) {
    p.first = firstWhole / static_cast<double>(whole);
    p.second = secondWhole / static_cast<double>(whole);
    p.shared = whole;
  } else {
    p.first = firstAny / static_cast<double>(any);
    p.second = secondAny / static_cast<double>(any);
    p.shared = any;
  }
  return p;
}

// Every pair's comparison, asked for in either order.
class ExposureComparisons {
 public:
  explicit ExposureComparisons(const ImageList& list) : n_(list.count()), pairs_(static_cast<std::size_t>(n_) * n_) {
    for (int i = 0; i < n_; ++i)
      for (int j = i + 1; j < n_; ++j) pairs_[index(i, j)] = compareOverSharedPlaces(list[i], list[j]);
  }
  PairExposures operator()(int i, int j) const {
    PairExposures p = pairs_[i < j ? index(i, j) : index(j, i)];
    if (i > j) std::swap(p.first, p.second);
    return p;
  }

 private:
  std::size_t index(int i, int j) const { return static_cast<std::size_t>(i) * n_ + j; }
  int n_;
  std::vector<PairExposures> pairs_;
};

// The entries from the darkest to the brightest (a tie keeps list order). Each
// entry's place in that order is its exposure on the scale of the entry that
// shows the most places, carried from entry to entry over the pairs that
// share the most places: a bracket that shows a brighter part of the scene
// than the others is placed by what it shows of the places it shares. Entries
// that share no place with those keep their own measure (they are compared
// with none of them); where all entries show the same places, the order is
// that of their measures.
std::vector<int> brightnessOrder(const ImageList& list, const ExposureComparisons& compare) {
  const int n = list.count();
  std::vector<double> key(static_cast<std::size_t>(n), 0.0);
  std::vector<bool> placed(static_cast<std::size_t>(n), false);
  std::vector<std::ptrdiff_t> places(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::vector<std::uint16_t>& samples = list[i].exposureSamples;
    places[static_cast<std::size_t>(i)] =
        std::count_if(samples.begin(), samples.end(), [](std::uint16_t v) { return (v >> kSampleShift) != 0; });
  }
  for (int done = 0; done < n;) {
    int root = -1;
    for (int i = 0; i < n; ++i)
      if (!placed[static_cast<std::size_t>(i)] &&
          (root < 0 || places[static_cast<std::size_t>(i)] > places[static_cast<std::size_t>(root)]))
        root = i;
    key[static_cast<std::size_t>(root)] = list[root].exposure;
    placed[static_cast<std::size_t>(root)] = true;
    ++done;
    for (;;) {
      int from = -1, to = -1;
      PairExposures best;
      for (int i = 0; i < n; ++i) {
        if (!placed[static_cast<std::size_t>(i)]) continue;
        for (int j = 0; j < n; ++j) {
          if (placed[static_cast<std::size_t>(j)]) continue;
          const PairExposures p = compare(i, j);
          if (p.compared && p.first > 0 && (to < 0 || p.shared > best.shared)) {
            from = i;
            to = j;
            best = p;
          }
        }
      }
      if (to < 0) break;
      // Exactly the other's measure when both stand on the same places.
      key[static_cast<std::size_t>(to)] = best.second * (key[static_cast<std::size_t>(from)] / best.first);
      placed[static_cast<std::size_t>(to)] = true;
      ++done;
    }
  }
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return key[static_cast<std::size_t>(a)] < key[static_cast<std::size_t>(b)];
  });
  return order;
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
  std::printf("[%d/%d] Analyzing %s", number, count, pictureName(entry.path, entry.page).c_str());
  progressLineOpened();
  std::int64_t clock = platform::monotonicMillis();
  readEntry(s, entry, b.work);
  LevelImage level{b.work, s.region.width, s.region.height};
  if (s.ycc) {
    std::printf(".");
    progressLineOpened();
    if (s.verbosity >= 1) std::printf("RGB -> YCC\n");
    parallelRanges(static_cast<long long>(level.width) * level.height, 1 << 18, s.threads,
                   [&](long long first, long long end) {
      rgbToYcc(level.data + first * 4, static_cast<std::size_t>(end - first));
    });
  }
  // Every pixel the image has is opaque alike, whatever its alpha said (as
  // read): the reduced levels measure from it how much of each place the
  // image covers.
  printElapsed(s, "Read image", clock);
  const int eLevel = exposureLevel(s);
  // The level image and the next one take turns in the two buffers: every
  // level from 1 on fits the half buffer.
  std::int16_t* spare = b.half;
  for (int L = 0; L < s.levels; ++L) {
    std::printf(".");
    progressLineOpened();
    level.width = levelSide(s.region.width, L);
    level.height = levelSide(s.region.height, L);
    const bool last = L == s.levels - 1;
    if (s.debug)
      writeTiffImage(tempFiles().name(entry.temp, L, "g"), level.data, level.width, level.height, 8, &s.region,
                     s.compression, false);
    if (L == eLevel) entry.exposure = measureExposure(s, run.tables, level, entry.exposureSamples);
    clock = platform::monotonicMillis();
    // The exposure and saturation maps are computed strip by strip as their
    // files are written, on a thread of their own while the level is reduced:
    // both only read the level image.
    const bool exposureMap = anyExposureWeight(s) || s.levels - L <= s.exposureBlendLevels;
    const bool saturationMap = anySaturationWeight(s);
    const std::string exposureName = exposureMap ? tempFiles().name(entry.temp, L, "e") : std::string();
    const std::string saturationName = saturationMap ? tempFiles().name(entry.temp, L, "s") : std::string();
    BackgroundJob maps([&] {
      if (exposureMap)
        writeWeightMap(s, exposureName, level.width, level.height, 1, [&](int y, std::uint16_t* row) {
          exposureWeightRow(s, run.tables, level.pixel(0, y), static_cast<std::size_t>(level.width), row);
        });
      if (saturationMap)
        writeWeightMap(s, saturationName, level.width, level.height, 1, [&](int y, std::uint16_t* row) {
          thread_local std::vector<std::int16_t> scratch;
          saturationWeightRow(s, level.pixel(0, y), level.width, row, scratch);
        });
    });
    LevelImage halfImage{spare, 0, 0};
    std::int64_t reduceClock = platform::monotonicMillis();
    if (!last) reduce(level, halfImage, s.wrap, s.threads);
    const double reduceSeconds = elapsedSeconds(reduceClock);
    maps.finish();
    printElapsed(s, "create/write weights", clock);
    if (!last && s.timing) std::printf("%s:  Elapsed time=%.2f secs\n", "reduce", reduceSeconds);
    clock = platform::monotonicMillis();
    const std::string lapName = tempFiles().name(entry.temp, L, "l");
    bool written;
    if (last) {
      written = writeTiffImage(lapName, level.data, level.width, level.height, 8, &s.region, s.compression, false,
                               TiffWriter::kAdd8192);
    } else {
      // The Laplacian is formed strip by strip as the file is written: each
      // strip's rows take the expanded half image away and go into the file
      // with 8192 added. The contrast map is computed from the Laplacian, so
      // it is then also kept in place of the level image.
      const RowExpander expander(halfImage, level.width, level.height, s.wrap);
      const std::size_t stride = static_cast<std::size_t>(level.width) * 8;
      const bool keepLaplacian = anyContrastWeight(s);
      written = writeTiffRows(lapName, level.width, level.height, 8, &s.region, s.compression, false,
                              [&](int top, int count, std::uint8_t* rows) {
        thread_local std::vector<std::uint8_t> scratch;
        scratch.resize(expander.scratchBytes());
        if (!keepLaplacian) {
          expander.laplacianRows(level, top, top + count, reinterpret_cast<std::uint16_t*>(rows), scratch.data());
          return;
        }
        expander.combineRows(level, kCombineSubtract, top, top + count, scratch.data());
        std::memcpy(rows, level.pixel(0, top), stride * static_cast<std::size_t>(count));
        shiftColours(reinterpret_cast<std::uint16_t*>(rows), static_cast<std::size_t>(level.width) * count,
                     TiffWriter::kAdd8192);
      });
      // Expanding and writing are one step here.
      printElapsed(s, "expand", clock);
    }
    if (!written) fatalError("Error writing temporary file\n");
    printElapsed(s, "write laplacian", clock);
    if (anyContrastWeight(s)) {
      clock = platform::monotonicMillis();
      writeWeightMap(s, tempFiles().name(entry.temp, L, "c"), level.width, level.height, 0,
                     [&](int y, std::uint16_t* row) {
        contrastWeightRow(s, level.pixel(0, y), static_cast<std::size_t>(level.width), row);
      });
      printElapsed(s, "create/write weights", clock);
    }
    if (!last) {
      spare = level.data;
      level.data = halfImage.data;
    }
  }
  if (s.verbosity >= 1) std::printf("(exposure=%.2f)", entry.exposure / 64.0);
  std::printf("\n");
  progressLineClosed();
}

void analyzeList(Run& run, ImageList& list) {
  for (int i = 0; i < list.count(); ++i) analyzeEntry(run, list[i], i + 1, list.count());
  // The level files are written; combining the levels needs the memory.
  releaseWriterBuffers();
}

void removePyramid(const Settings& s, const ImageList& list) {
  for (int L = 0; L < s.levels; ++L)
    for (int i = 0; i < list.count(); ++i)
      for (const char* tag : {"l", "e", "c", "s"}) TempFiles::remove(tempFiles().name(list[i].temp, L, tag));
}

bool similarExposures(double x, double y, double threshold) {
  if (x == 0 && y == 0) return true;
  const double c = x / 255.0, d = y / 255.0;
  const double lo = std::min(c, d), hi = std::max(c, d);
  if (lo <= 0) return false;
  return threshold > hi / lo - 1.0;
}

// The walk in brightness order: the darkest entry not yet taken anchors a
// group, and the brighter entries join it while their exposures are similar to
// the anchor's; the first that is not ends the group and anchors the next.
// Only entries that share places are compared: an entry that shares none with
// the anchor is compared with the first member of the group it shares places
// with, and one that shares none with any member neither joins nor ends the
// group; it waits, and joins when a later member shares places with it and
// their exposures are similar, else it anchors a group of its own later (an
// empty entry so changes nothing). Groups of one entry are none.
int formGroups(const Settings& s, ImageList& list) {
  const int n = list.count();
  for (int i = 0; i < n; ++i) list[i].group = 0;
  const ExposureComparisons compare(list);
  const std::vector<int> order = brightnessOrder(list, compare);
  std::vector<bool> taken(static_cast<std::size_t>(n), false);
  int groups = 0;
  for (std::size_t a = 0; a < order.size(); ++a) {
    if (taken[static_cast<std::size_t>(order[a])]) continue;
    std::vector<int> members = {order[a]}, waiting;
    taken[static_cast<std::size_t>(order[a])] = true;
    // Compares an entry with the first member it shares places with: 1
    // similar, 0 not, -1 none to compare it with.
    auto judge = [&](int entry) {
      for (const int m : members)
        if (const PairExposures p = compare(m, entry); p.compared)
          return similarExposures(p.first, p.second, s.exposureThreshold) ? 1 : 0;
      return -1;
    };
    auto join = [&](int entry) {
      if (s.verbosity >= 1) std::printf("  Similar...assigning group ID %d\n", groups + 1);
      members.push_back(entry);
      taken[static_cast<std::size_t>(entry)] = true;
    };
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const int next = order[b];
      if (taken[static_cast<std::size_t>(next)]) continue;
      const int similar = judge(next);
      if (similar < 0) {
        waiting.push_back(next);
        continue;
      }
      if (similar == 0) break;
      join(next);
      // The waiting entries the group can now be compared with.
      for (bool joined = true; joined;) {
        joined = false;
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
          if (judge(*it) == 1) {
            join(*it);
            waiting.erase(it);
            joined = true;
            break;
          }
      }
    }
    if (members.size() < 2) continue;
    ++groups;
    for (const int m : members) list[m].group = groups;
  }
  return groups;
}

namespace {

struct LevelFiles {
  TIFF* lap = nullptr;
  TIFF* map[3] = {nullptr, nullptr, nullptr};  // exposure, contrast, saturation
  bool opened = false;
};

// Opens a level file on the main thread: failures end the run with the
// messages of an unreadable file.
TIFF* openLevelFile(const std::string& path, int width, int height) {
  TIFF* tif = openTiffOrFail(path, "reading", true);
  std::uint32_t w = 0, h = 0, rows = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  if (static_cast<int>(w) != width || static_cast<int>(h) != height || TIFFIsTiled(tif) ||
      static_cast<int>(rows) != kStripRows) {
    TIFFClose(tif);
    failReading(path.c_str(), 0);
  }
  return tif;
}

void closeLevelFiles(LevelFiles& f) {
  if (f.lap) TIFFClose(f.lap);
  for (TIFF* t : f.map)
    if (t) TIFFClose(t);
  f = LevelFiles{};
}

// The weights of the entries at a place of a level that they do not all
// cover alike (one ends there, one has a transparent gap there): the place
// is fused as the pixels of its footprint would be, each from the entries
// that cover it. The entries' coverages are taken as nested (the footprint
// part the least covering one covers, the others cover too), so the footprint
// falls into bands: the share that every entry with a value covers, the
// share all but the least covering one cover, and so on. Each band is fused
// by the entries' own weights, normalised among the entries that cover it,
// and counts by its share; an entry's weight is what it gets over the bands
// it covers. A place covered whole by one entry and hardly at all by another
// thus comes from the first; the result moves smoothly with the shares; and
// where all cover alike it is the plain weighted mean.
struct Share {
  int alpha;      // the entry's coverage (1 .. kOpaque)
  int weight;     // its combined weight here
  int entry;
};

// shares: the entries with a value here, any order (sorted here);
// weightOf: filled for every entry listed, by entry index.
void bandWeights(Share* shares, int count, double* weightOf) {
  // Most covering first; the order of equal coverages does not matter.
  std::sort(shares, shares + count, [](const Share& a, const Share& b) { return a.alpha > b.alpha; });
  auto spread = [&](bool plain) {
    // The bands from the least covered one up: band k (k + 1 entries) has the
    // share alpha[k] - alpha[k + 1]; each entry of the band gets the band's
    // share times its part of the band's weights.
    double perWeight = 0, total = 0;
    long long bandWeight = 0;
    for (int k = 0; k < count; ++k) bandWeight += plain ? 1 : shares[k].weight;
    for (int k = count - 1; k >= 0; --k) {
      const int below = k + 1 < count ? shares[k + 1].alpha : 0;
      if (bandWeight > 0) perWeight += static_cast<double>(shares[k].alpha - below) / static_cast<double>(bandWeight);
      const double w = (plain ? 1.0 : static_cast<double>(shares[k].weight)) * perWeight;
      weightOf[shares[k].entry] = w;
      total += w;
      bandWeight -= plain ? 1 : shares[k].weight;
    }
    return total;
  };
  // No weight in any band: every entry counts by its coverage alone.
  if (!(spread(false) > 0)) spread(true);
}

// Maximum mode where the entries cover the place unequally: the entry whose
// weight times its coverage is largest (the first one on a tie; without any
// weight, the one that covers most). So a bracket with fine gaps is picked
// where it would be whole, while one that covers only a sliver of the place
// gives way to those that cover it. (Weights shared out by bands would make
// such a bracket lose the place at once when its share drops below some
// point, changing the fusion over the whole footprint of the level.)
// shares: the entries with a value here, in entry order.
int coveredMaximum(const Share* shares, int count) {
  bool anyWeight = false;
  for (int k = 0; k < count; ++k) anyWeight = anyWeight || shares[k].weight > 0;
  int best = 0;
  long long bestScore = -1;
  for (int k = 0; k < count; ++k) {
    const long long score = static_cast<long long>(anyWeight ? shares[k].weight : 1) * shares[k].alpha;
    if (score > bestScore) {
      bestScore = score;
      best = k;
    }
  }
  return shares[best].entry;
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
  std::vector<std::string> paths(static_cast<std::size_t>(n) * 4);
  const int threads = std::max(1, std::min(s.threads, 8));
  // Every worker reads through handles of its own; the main thread's are
  // opened here, so a missing file is reported before any work starts.
  std::vector<LevelFiles> files(static_cast<std::size_t>(n) * threads);
  for (int i = 0; i < n; ++i) {
    paths[static_cast<std::size_t>(i) * 4] = tempFiles().name(list[i].temp, level, "l");
    LevelFiles& f = files[static_cast<std::size_t>(i)];
    f.lap = openLevelFile(paths[static_cast<std::size_t>(i) * 4], w, h);
    for (int m = 0; m < 3; ++m)
      if (factors[m] > 0) {
        paths[static_cast<std::size_t>(i) * 4 + 1 + m] = tempFiles().name(list[i].temp, level, tags[m]);
        f.map[m] = openLevelFile(paths[static_cast<std::size_t>(i) * 4 + 1 + m], w, h);
      }
    f.opened = true;
  }
  // Each task is one strip of rows: a worker reads and weights that strip of
  // every entry into buffers of its own, then combines its rows, so the
  // workers never wait for each other until the level is done. The buffers
  // of all workers together stay within the size of the work image (fewer
  // workers when there are very many entries).
  const int levelStrips = (h + kStripRows - 1) / kStripRows;
  const std::size_t stripPixels = static_cast<std::size_t>(w) * kStripRows;
  const std::size_t workerBytes = stripPixels * (8 + 2) * static_cast<std::size_t>(n) + stripPixels * 2 * 3;
  const std::size_t budget =
      std::max(static_cast<std::size_t>(s.region.width) * static_cast<std::size_t>(s.region.height) * 8, workerBytes);
  const int workers = static_cast<int>(std::clamp<std::size_t>(budget / workerBytes, 1, static_cast<std::size_t>(threads)));
  auto* lap = static_cast<std::int16_t*>(allocPages(stripPixels * 8 * static_cast<std::size_t>(n) * workers));
  auto* weight = static_cast<std::uint16_t*>(allocPages(stripPixels * 2 * static_cast<std::size_t>(n) * workers));
  auto* mapStore = static_cast<std::uint16_t*>(allocPages(stripPixels * 2 * 3 * static_cast<std::size_t>(workers)));
  std::vector<std::vector<unsigned char>> rawBuffers(static_cast<std::size_t>(workers));
  // Each worker's room for the weights of a place the entries cover unequally.
  std::vector<Share> shareStore(static_cast<std::size_t>(n) * workers);
  std::vector<double> weightOfStore(static_cast<std::size_t>(n) * workers);
  std::atomic<long long> noisePixels{0}, lumaChanged{0}, chromaChanged{0};
  // The first row of a file that could not be read (the lowest row).
  std::mutex failureMutex;
  int failedRow = -1;
  std::size_t failedPath = 0;
  auto noteFailure = [&](int row, std::size_t path) {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (failedRow < 0 || row < failedRow) {
      failedRow = row;
      failedPath = path;
    }
  };
  // Reads and weights the strip of entry i into the worker's buffers; the
  // index in paths of a file that could not be read, or -1.
  auto readEntryStrip = [&](int i, int strip, int worker) {
    const int stripTop = strip * kStripRows, rows = std::min(kStripRows, h - stripTop);
    LevelFiles& f = files[static_cast<std::size_t>(worker) * n + i];
    if (!f.opened) {
      f.opened = true;
      f.lap = openTiffForReading(paths[static_cast<std::size_t>(i) * 4], true);
      for (int m = 0; m < 3; ++m)
        if (factors[m] > 0) f.map[m] = openTiffForReading(paths[static_cast<std::size_t>(i) * 4 + 1 + m], true);
    }
    const std::size_t offset = stripPixels * (static_cast<std::size_t>(worker) * n + i);
    const std::size_t pixels = static_cast<std::size_t>(rows) * w;
    std::int16_t* lapRows = lap + offset * 4;
    std::vector<unsigned char>& raw = rawBuffers[static_cast<std::size_t>(worker)];
    const auto k = static_cast<std::uint32_t>(strip);
    if (!readStrip(f.lap, k, lapRows, pixels * 8, raw)) return static_cast<long>(i) * 4;
    shiftColours(reinterpret_cast<std::uint16_t*>(lapRows), pixels, TiffWriter::kSub8192);
    const std::uint16_t* maps[3] = {nullptr, nullptr, nullptr};
    for (int m = 0; m < 3; ++m) {
      if (factors[m] <= 0) continue;
      std::uint16_t* buffer = mapStore + stripPixels * (static_cast<std::size_t>(worker) * 3 + m);
      if (!readStrip(f.map[m], k, buffer, pixels * 2, raw)) return static_cast<long>(i) * 4 + 1 + m;
      maps[m] = buffer;
    }
    std::uint16_t* wrow = weight + offset;
    for (std::size_t x = 0; x < pixels; ++x) {
      const int e = maps[0] ? maps[0][x] : 0, c = maps[1] ? maps[1][x] : 0, sat = maps[2] ? maps[2][x] : 0;
      wrow[x] = static_cast<std::uint16_t>((wf.exposure * e + wf.saturation * sat + wf.contrast * c) / 100);
    }
    return -1L;
  };
  parallelFor(levelStrips, workers, [&](int strip, int worker) {
    const int top = strip * kStripRows, rowsInStrip = std::min(kStripRows, h - top);
    for (int i = 0; i < n; ++i)
      if (const long failed = readEntryStrip(i, strip, worker); failed >= 0) {
        noteFailure(top, static_cast<std::size_t>(failed));
        return;
      }
    // The worker's strips of the entries, entry after entry.
    const std::int16_t* lapStrips = lap + stripPixels * static_cast<std::size_t>(worker) * n * 4;
    const std::uint16_t* weightStrips = weight + stripPixels * static_cast<std::size_t>(worker) * n;
    long long localNoise = 0, localLuma = 0, localChroma = 0;
    for (int r = 0; r < rowsInStrip; ++r) {
      std::int16_t* out = target.pixel(0, top + r);
      const std::size_t rowOffset = static_cast<std::size_t>(r) * w;
      for (int x = 0; x < w; ++x, out += 4) {
        long long p0 = 0, p1 = 0, p2 = 0;  // plain sums, for noise reduction
        int count = 0, best = -1;
        std::int16_t mean[3];              // the weighted mean (modes other than Maximum)
        // The weighted mean while the entries with a value here cover the
        // place alike (all of it, as everywhere when they are all whole).
        long long s0 = 0, s1 = 0, s2 = 0, ws = 0;
        int bestWeight = -1, alike = 0;
        bool unequal = false;
        for (int i = 0; i < n; ++i) {
          const std::int16_t* p = lapStrips + (stripPixels * static_cast<std::size_t>(i) + rowOffset + x) * 4;
          if (p[3] == 0) continue;
          if (alike == 0) {
            alike = p[3];
          } else if (p[3] != alike) {
            unequal = true;
            break;
          }
          const int wt = weightStrips[stripPixels * static_cast<std::size_t>(i) + rowOffset + x];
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
        if (!unequal) {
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
          if (mode != 1) {
            // The integer quotients, in double precision: the sums stay below
            // 2^51 (fewer than a million entries), so each is exact and its
            // quotient, at most 32767 apart from zero, lies within 10^-11 of
            // the true one, nearer than any other multiple of 1 / ws.
            const double weights = static_cast<double>(ws);
            mean[0] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s0) / weights));
            mean[1] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s1) / weights));
            mean[2] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s2) / weights));
          }
        } else {
          Share* shares = shareStore.data() + static_cast<std::size_t>(worker) * n;
          double* weightOf = weightOfStore.data() + static_cast<std::size_t>(worker) * n;
          p0 = p1 = p2 = 0;  // the sums begun above start over with every entry
          count = 0;
          for (int i = 0; i < n; ++i) {
            const std::int16_t* p = lapStrips + (stripPixels * static_cast<std::size_t>(i) + rowOffset + x) * 4;
            weightOf[i] = 0;
            if (p[3] == 0) continue;
            shares[count++] = {p[3], weightStrips[stripPixels * static_cast<std::size_t>(i) + rowOffset + x], i};
            p0 += p[0];
            p1 += p[1];
            p2 += p[2];
          }
          if (mode == 1) weightOf[coveredMaximum(shares, count)] = 1;
          else bandWeights(shares, count, weightOf);
          // The mean by the band weights, and the entry that weighs most (in
          // Maximum mode the one picked).
          double f0 = 0, f1 = 0, f2 = 0, fw = 0, fBest = -1;
          for (int i = 0; i < n; ++i) {
            const double wt = weightOf[i];
            if (!(wt > 0)) continue;
            const std::int16_t* p = lapStrips + (stripPixels * static_cast<std::size_t>(i) + rowOffset + x) * 4;
            f0 += wt * p[0];
            f1 += wt * p[1];
            f2 += wt * p[2];
            fw += wt;
            if (wt > fBest) {
              fBest = wt;
              best = i;
            }
          }
          mean[0] = static_cast<std::int16_t>(f0 / fw);
          mean[1] = static_cast<std::int16_t>(f1 / fw);
          mean[2] = static_cast<std::int16_t>(f2 / fw);
        }
        if (mode == 1) {
          const std::int16_t* p = lapStrips + (stripPixels * static_cast<std::size_t>(best) + rowOffset + x) * 4;
          std::memcpy(out, p, 6);
          out[3] = kOpaque;
          if (noise) {
            ++localNoise;
            const double meanCr = static_cast<double>(p0) / count, meanY = static_cast<double>(p1) / count,
                         meanCb = static_cast<double>(p2) / count;
            if (level < s.lumaLevels && std::abs(out[1]) < lumaT) {
              out[1] = static_cast<std::int16_t>((1.0 - s.lumaFactor) * meanY + s.lumaFactor * out[1]);
              ++localLuma;
            }
            if (level < s.chromaLevels && std::max(std::abs(out[0]), std::abs(out[2])) < chromaT) {
              out[0] = static_cast<std::int16_t>(s.chromaFactor * out[0] + (1.0 - s.chromaFactor) * meanCr);
              out[2] = static_cast<std::int16_t>(s.chromaFactor * out[2] + (1.0 - s.chromaFactor) * meanCb);
              ++localChroma;
            }
          }
        } else {
          out[0] = mean[0];
          out[1] = mean[1];
          out[2] = mean[2];
          out[3] = kOpaque;
        }
      }
    }
    noisePixels += localNoise;
    lumaChanged += localLuma;
    chromaChanged += localChroma;
  });
  if (failedRow >= 0) {
    freePages(mapStore);
    freePages(weight);
    freePages(lap);
    for (LevelFiles& f : files) closeLevelFiles(f);
    failReading(paths[failedPath].c_str(), failedRow);
  }
  if (noise && s.verbosity >= 1) {
    const double total = noisePixels > 0 ? static_cast<double>(noisePixels) : 1.0;
    std::printf("NR (luma, color) = %.1f%%, %.1f%%\n", 100.0 * lumaChanged / total, 100.0 * chromaChanged / total);
  }
  freePages(mapStore);
  freePages(weight);
  freePages(lap);
  for (LevelFiles& f : files) closeLevelFiles(f);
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
        const std::string result = tempFiles().name(tempFiles().fixedStem("fcsblend"), g, "t");
        if (s.keepIteration1) tempFiles().keep(result);
        finalise(run, members, s.iteration[0], result, groups == 1 && ungrouped == 0 && s.levelsAdjust);
        if (!s.debug) removePyramid(s, members);
        Entry e;
        e.path = result;
        e.temp = tempFiles().stem(result);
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
        if (s.preview || namesJpeg(s.output)) convertToJpeg(s, groupResults[0], s.output);
        else installOutput(groupResults[0], s.output);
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
  removeConvertedEntries(list);
}

}  // namespace corv::fusion
