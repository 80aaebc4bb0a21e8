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
#include <memory>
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

// Blocks of the page allocator, given back when their holder goes.
struct PagesRelease {
  void operator()(void* block) const { freePages(block); }
};
template <class T>
using PagesHolder = std::unique_ptr<T[], PagesRelease>;
template <class T>
PagesHolder<T> takePages(std::size_t bytes) {
  return PagesHolder<T>(static_cast<T*>(allocPages(bytes)));
}

// The level files of every entry: its Laplacian and the weight maps the
// factors ask for, read by every worker through handles of its own. The main
// thread's handles are opened first, so that a missing file is reported
// before any work starts; a worker opens its own when it first reads the
// entry. Every handle is closed when the set goes.
class LevelFileSet {
 public:
  LevelFileSet(int entries, int threads, const int factors[3])
      : n_(entries), paths_(static_cast<std::size_t>(entries) * 4), files_(static_cast<std::size_t>(entries) * threads) {
    for (int m = 0; m < 3; ++m) factors_[m] = factors[m];
  }
  ~LevelFileSet() {
    for (LevelFiles& f : files_) closeLevelFiles(f);
  }
  LevelFileSet(const LevelFileSet&) = delete;
  LevelFileSet& operator=(const LevelFileSet&) = delete;

  // The main thread's handles: failures end the run.
  void openForMainThread(const ImageList& list, int level, int width, int height) {
    static const char* const tags[3] = {"e", "c", "s"};
    for (int i = 0; i < n_; ++i) {
      paths_[static_cast<std::size_t>(i) * 4] = tempFiles().name(list[i].temp, level, "l");
      LevelFiles& f = files_[static_cast<std::size_t>(i)];
      f.lap = openLevelFile(paths_[static_cast<std::size_t>(i) * 4], width, height);
      for (int m = 0; m < 3; ++m)
        if (factors_[m] > 0) {
          paths_[static_cast<std::size_t>(i) * 4 + 1 + m] = tempFiles().name(list[i].temp, level, tags[m]);
          f.map[m] = openLevelFile(paths_[static_cast<std::size_t>(i) * 4 + 1 + m], width, height);
        }
      f.opened = true;
    }
  }
  // The worker's handles of entry i, opened when first asked for.
  LevelFiles& of(int worker, int i) {
    LevelFiles& f = files_[static_cast<std::size_t>(worker) * n_ + i];
    if (!f.opened) {
      f.opened = true;
      f.lap = openTiffForReading(paths_[static_cast<std::size_t>(i) * 4], true);
      for (int m = 0; m < 3; ++m)
        if (factors_[m] > 0) f.map[m] = openTiffForReading(paths_[static_cast<std::size_t>(i) * 4 + 1 + m], true);
    }
    return f;
  }
  // By index: entry * 4 its Laplacian, entry * 4 + 1 + m its weight map m.
  const std::string& path(std::size_t index) const { return paths_[index]; }

 private:
  int n_;
  int factors_[3];
  std::vector<std::string> paths_;
  std::vector<LevelFiles> files_;
};

// Each task is one strip of rows: a worker reads and weights that strip of
// every entry into buffers of its own, then combines its rows, so the workers
// never wait for each other until the level is done. The buffers of all
// workers together stay within the size of the work image (fewer workers
// when there are very many entries).
int stripWorkers(const Settings& s, std::size_t stripPixels, int entries, int threads) {
  const std::size_t workerBytes = stripPixels * (8 + 2) * static_cast<std::size_t>(entries) + stripPixels * 2 * 3;
  const std::size_t budget =
      std::max(static_cast<std::size_t>(s.region.width) * static_cast<std::size_t>(s.region.height) * 8, workerBytes);
  return static_cast<int>(std::clamp<std::size_t>(budget / workerBytes, 1, static_cast<std::size_t>(threads)));
}

// Every worker's room: the strips of every entry (Laplacian and combined
// weight), the weight maps of the entry being read, the strip as stored, and
// the weights of a place the entries cover unequally.
struct WorkerBuffers {
  WorkerBuffers(std::size_t stripPixels, int entries, int workers)
      : lap(takePages<std::int16_t>(stripPixels * 8 * static_cast<std::size_t>(entries) * workers)),
        weight(takePages<std::uint16_t>(stripPixels * 2 * static_cast<std::size_t>(entries) * workers)),
        maps(takePages<std::uint16_t>(stripPixels * 2 * 3 * static_cast<std::size_t>(workers))),
        raw(static_cast<std::size_t>(workers)),
        shares(static_cast<std::size_t>(entries) * workers),
        weightOf(static_cast<std::size_t>(entries) * workers) {}
  PagesHolder<std::int16_t> lap;
  PagesHolder<std::uint16_t> weight;
  PagesHolder<std::uint16_t> maps;
  std::vector<std::vector<unsigned char>> raw;
  std::vector<Share> shares;
  std::vector<double> weightOf;
};

// What the workers of a level found: the first row of a file that could not
// be read (the lowest row), and how many places noise reduction went over and
// changed.
struct LevelTally {
  std::mutex failureMutex;
  int failedRow = -1;
  std::string failedPath;
  std::atomic<long long> noisePixels{0}, lumaChanged{0}, chromaChanged{0};

  void noteFailure(int row, const std::string& path) {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (failedRow < 0 || row < failedRow) {
      failedRow = row;
      failedPath = path;
    }
  }
};

// Noise reduction of the focus-stacked level (Maximum mode in YCC): the
// Laplacian thresholds below which a picked value is drawn towards the mean.
struct NoiseReduction {
  bool on = false;
  int lumaT = 0, chromaT = 0;
};

// A worker's strips of the entries, entry after entry; at is a place's offset
// in a strip.
struct EntryStrips {
  const std::int16_t* lap;
  const std::uint16_t* weight;
  std::size_t stripPixels;
  const std::int16_t* pixel(int entry, std::size_t at) const {
    return lap + (stripPixels * static_cast<std::size_t>(entry) + at) * 4;
  }
  int weightAt(int entry, std::size_t at) const { return weight[stripPixels * static_cast<std::size_t>(entry) + at]; }
};

// One place of the level as its entries give it.
struct Place {
  long long p0 = 0, p1 = 0, p2 = 0;  // plain sums, for noise reduction
  int count = 0, best = -1;          // the entries with a value here; the one that weighs most
  std::int16_t mean[3];              // the weighted mean (modes other than Maximum)
};

// Counts of one worker's noise reduction.
struct NoiseCounts {
  long long pixels = 0, luma = 0, chroma = 0;
};

// The combination of one level of the entries into the target, strip by strip.
class LevelCombination {
 public:
  LevelCombination(const Settings& s, const WeightFactors& wf, int mode, int level, int entries, LevelImage& target,
                   const NoiseReduction& noise, LevelFileSet& files, WorkerBuffers& buffers, LevelTally& tally)
      : s_(s), wf_(wf), mode_(mode), level_(level), n_(entries), target_(target), noise_(noise), files_(files),
        buffers_(buffers), tally_(tally), w_(target.width), h_(target.height),
        stripPixels_(static_cast<std::size_t>(target.width) * kStripRows),
        factors_{wf.exposure, wf.contrast, wf.saturation} {}

  // Reads, weights and combines one strip of rows (a task of parallelFor).
  void combineStrip(int strip, int worker) {
    const int top = strip * kStripRows, rowsInStrip = std::min(kStripRows, h_ - top);
    for (int i = 0; i < n_; ++i)
      if (const long failed = readEntryStrip(i, strip, worker); failed >= 0) {
        tally_.noteFailure(top, files_.path(static_cast<std::size_t>(failed)));
        return;
      }
    const EntryStrips strips{buffers_.lap.get() + stripPixels_ * static_cast<std::size_t>(worker) * n_ * 4,
                             buffers_.weight.get() + stripPixels_ * static_cast<std::size_t>(worker) * n_,
                             stripPixels_};
    Share* shares = buffers_.shares.data() + static_cast<std::size_t>(worker) * n_;
    double* weightOf = buffers_.weightOf.data() + static_cast<std::size_t>(worker) * n_;
    NoiseCounts counts;
    for (int r = 0; r < rowsInStrip; ++r) {
      std::int16_t* out = target_.pixel(0, top + r);
      const std::size_t rowOffset = static_cast<std::size_t>(r) * w_;
      for (int x = 0; x < w_; ++x, out += 4) combinePlace(strips, rowOffset + x, shares, weightOf, out, counts);
    }
    tally_.noisePixels += counts.pixels;
    tally_.lumaChanged += counts.luma;
    tally_.chromaChanged += counts.chroma;
  }

 private:
  // Reads and weights the strip of entry i into the worker's buffers; the
  // index in the file set's paths of a file that could not be read, or -1.
  long readEntryStrip(int i, int strip, int worker) {
    const int stripTop = strip * kStripRows, rows = std::min(kStripRows, h_ - stripTop);
    LevelFiles& f = files_.of(worker, i);
    const std::size_t offset = stripPixels_ * (static_cast<std::size_t>(worker) * n_ + i);
    const std::size_t pixels = static_cast<std::size_t>(rows) * w_;
    std::int16_t* lapRows = buffers_.lap.get() + offset * 4;
    std::vector<unsigned char>& raw = buffers_.raw[static_cast<std::size_t>(worker)];
    const auto k = static_cast<std::uint32_t>(strip);
    if (!readStrip(f.lap, k, lapRows, pixels * 8, raw)) return static_cast<long>(i) * 4;
    shiftColours(reinterpret_cast<std::uint16_t*>(lapRows), pixels, TiffWriter::kSub8192);
    const std::uint16_t* maps[3] = {nullptr, nullptr, nullptr};
    for (int m = 0; m < 3; ++m) {
      if (factors_[m] <= 0) continue;
      std::uint16_t* buffer = buffers_.maps.get() + stripPixels_ * (static_cast<std::size_t>(worker) * 3 + m);
      if (!readStrip(f.map[m], k, buffer, pixels * 2, raw)) return static_cast<long>(i) * 4 + 1 + m;
      maps[m] = buffer;
    }
    std::uint16_t* wrow = buffers_.weight.get() + offset;
    for (std::size_t x = 0; x < pixels; ++x) {
      const int e = maps[0] ? maps[0][x] : 0, c = maps[1] ? maps[1][x] : 0, sat = maps[2] ? maps[2][x] : 0;
      wrow[x] = static_cast<std::uint16_t>((wf_.exposure * e + wf_.saturation * sat + wf_.contrast * c) / 100);
    }
    return -1L;
  }

  // One place of the level into out (four values).
  void combinePlace(const EntryStrips& strips, std::size_t at, Share* shares, double* weightOf, std::int16_t* out,
                    NoiseCounts& counts) const {
    Place place;
    if (weighCoveredAlike(strips, at, place)) {
      if (place.count == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
      }
    } else {
      weighByBands(strips, at, shares, weightOf, place);
    }
    if (mode_ == kModeMaximum) {
      pickMaximum(strips, at, place, out, counts);
    } else {
      out[0] = place.mean[0];
      out[1] = place.mean[1];
      out[2] = place.mean[2];
      out[3] = kOpaque;
    }
  }

  // The weighted mean while the entries with a value here cover the place
  // alike (all of it, as everywhere when they are all whole); false as soon
  // as two of them cover it unequally.
  bool weighCoveredAlike(const EntryStrips& strips, std::size_t at, Place& place) const {
    long long s0 = 0, s1 = 0, s2 = 0, ws = 0;
    int bestWeight = -1, alike = 0;
    for (int i = 0; i < n_; ++i) {
      const std::int16_t* p = strips.pixel(i, at);
      if (p[3] == 0) continue;
      if (alike == 0) {
        alike = p[3];
      } else if (p[3] != alike) {
        return false;
      }
      const int wt = strips.weightAt(i, at);
      s0 += static_cast<long long>(wt) * p[0];
      s1 += static_cast<long long>(wt) * p[1];
      s2 += static_cast<long long>(wt) * p[2];
      ws += wt;
      place.p0 += p[0];
      place.p1 += p[1];
      place.p2 += p[2];
      ++place.count;
      if (wt > bestWeight) {
        bestWeight = wt;
        place.best = i;
      }
    }
    if (place.count == 0) return true;
    if (ws == 0) {
      // No weight anywhere: every opaque image counts alike.
      s0 = place.p0;
      s1 = place.p1;
      s2 = place.p2;
      ws = place.count;
    }
    if (mode_ != kModeMaximum) {
      // The integer quotients, in double precision: the sums stay below 2^51
      // (fewer than a million entries), so each is exact and its quotient, at
      // most 32767 apart from zero, lies within 10^-11 of the true one, nearer
      // than any other multiple of 1 / ws.
      const double weights = static_cast<double>(ws);
      place.mean[0] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s0) / weights));
      place.mean[1] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s1) / weights));
      place.mean[2] = static_cast<std::int16_t>(static_cast<long long>(static_cast<double>(s2) / weights));
    }
    return true;
  }

  // Where the entries cover the place unequally: the mean by the band
  // weights (bandWeights), and the entry that weighs most (in Maximum mode the
  // one coveredMaximum picks).
  void weighByBands(const EntryStrips& strips, std::size_t at, Share* shares, double* weightOf, Place& place) const {
    place.p0 = place.p1 = place.p2 = 0;  // the sums begun before start over with every entry
    place.count = 0;
    for (int i = 0; i < n_; ++i) {
      const std::int16_t* p = strips.pixel(i, at);
      weightOf[i] = 0;
      if (p[3] == 0) continue;
      shares[place.count++] = {p[3], strips.weightAt(i, at), i};
      place.p0 += p[0];
      place.p1 += p[1];
      place.p2 += p[2];
    }
    if (mode_ == kModeMaximum) weightOf[coveredMaximum(shares, place.count)] = 1;
    else bandWeights(shares, place.count, weightOf);
    double f0 = 0, f1 = 0, f2 = 0, fw = 0, fBest = -1;
    for (int i = 0; i < n_; ++i) {
      const double wt = weightOf[i];
      if (!(wt > 0)) continue;
      const std::int16_t* p = strips.pixel(i, at);
      f0 += wt * p[0];
      f1 += wt * p[1];
      f2 += wt * p[2];
      fw += wt;
      if (wt > fBest) {
        fBest = wt;
        place.best = i;
      }
    }
    place.mean[0] = static_cast<std::int16_t>(f0 / fw);
    place.mean[1] = static_cast<std::int16_t>(f1 / fw);
    place.mean[2] = static_cast<std::int16_t>(f2 / fw);
  }

  // Maximum mode: the value of the entry that weighs most, drawn towards the
  // entries' mean where noise reduction finds it small.
  void pickMaximum(const EntryStrips& strips, std::size_t at, const Place& place, std::int16_t* out,
                   NoiseCounts& counts) const {
    const std::int16_t* p = strips.pixel(place.best, at);
    std::memcpy(out, p, 6);
    out[3] = kOpaque;
    if (!noise_.on) return;
    ++counts.pixels;
    const double meanCr = static_cast<double>(place.p0) / place.count,
                 meanY = static_cast<double>(place.p1) / place.count,
                 meanCb = static_cast<double>(place.p2) / place.count;
    if (level_ < s_.lumaLevels && std::abs(out[1]) < noise_.lumaT) {
      out[1] = static_cast<std::int16_t>((1.0 - s_.lumaFactor) * meanY + s_.lumaFactor * out[1]);
      ++counts.luma;
    }
    if (level_ < s_.chromaLevels && std::max(std::abs(out[0]), std::abs(out[2])) < noise_.chromaT) {
      out[0] = static_cast<std::int16_t>(s_.chromaFactor * out[0] + (1.0 - s_.chromaFactor) * meanCr);
      out[2] = static_cast<std::int16_t>(s_.chromaFactor * out[2] + (1.0 - s_.chromaFactor) * meanCb);
      ++counts.chroma;
    }
  }

  const Settings& s_;
  const WeightFactors& wf_;
  const int mode_, level_, n_;
  LevelImage& target_;
  const NoiseReduction noise_;
  LevelFileSet& files_;
  WorkerBuffers& buffers_;
  LevelTally& tally_;
  const int w_, h_;
  const std::size_t stripPixels_;
  const int factors_[3];
};

}  // namespace

void combineLevel(Run& run, const ImageList& list, int level, const WeightFactors& wf, int mode,
                  LevelImage& target) {
  const Settings& s = run.s;
  const std::int64_t clock = platform::monotonicMillis();
  const int n = list.count();
  const int w = target.width, h = target.height;
  NoiseReduction noise;
  noise.lumaT = static_cast<int>(s.lumaThreshold * 1920);
  noise.chromaT = static_cast<int>(s.chromaThreshold * 1920);
  noise.on = s.noiseFocus && mode == kModeMaximum && s.ycc && (noise.lumaT >= 1 || noise.chromaT >= 1);
  if (s.verbosity >= 2)
    std::printf("Combining %d images at level %d (%d x %d), C/E/S wgts=%.2f,%.2f,%.2f, lapl mode=%s\n", n, level, w,
                h, wf.contrast / 100.0, wf.exposure / 100.0, wf.saturation / 100.0, modeName(mode));
  const int factors[3] = {wf.exposure, wf.contrast, wf.saturation};
  const int threads = std::max(1, std::min(s.threads, 8));
  LevelTally tally;
  {
    // The files and buffers go before a failure is reported.
    LevelFileSet files(n, threads, factors);
    files.openForMainThread(list, level, w, h);
    const std::size_t stripPixels = static_cast<std::size_t>(w) * kStripRows;
    const int workers = stripWorkers(s, stripPixels, n, threads);
    WorkerBuffers buffers(stripPixels, n, workers);
    LevelCombination combination(s, wf, mode, level, n, target, noise, files, buffers, tally);
    parallelFor((h + kStripRows - 1) / kStripRows, workers,
                [&](int strip, int worker) { combination.combineStrip(strip, worker); });
    if (tally.failedRow < 0 && noise.on && s.verbosity >= 1) {
      const double total = tally.noisePixels > 0 ? static_cast<double>(tally.noisePixels) : 1.0;
      std::printf("NR (luma, color) = %.1f%%, %.1f%%\n", 100.0 * tally.lumaChanged / total,
                  100.0 * tally.chromaChanged / total);
    }
  }
  if (tally.failedRow >= 0) failReading(tally.failedPath.c_str(), tally.failedRow);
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
