/*
 * Finds out what each source file is, measures the pictures in it, and turns a chosen one into
 * 16-bit working pixels on a canvas the size of the output region. measureInputs comes first;
 * formRegion then joins the measured rectangles into s.region and sets s.previewScale, both of
 * which buildImageList or readEntry rely on later. buildImageList writes any brighter or darker
 * copies as TIFF files and lists them beside their input. readEntry streams full-scale TIFF and
 * JPEG files straight onto the canvas, while RAW files and shrunken previews pass through a Packed
 * image held whole in memory. Both routes end in CanvasPlacer, which clips to the region and
 * leaves uncovered pixels alone, so the canvas has to be cleared around the image beforehand.
 */
#include "fusion/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstring>

#include "fusion/dcraw.h"
#include "fusion/jpegio.h"
#include "fusion/parallel.h"
#include "fusion/pyramid.h"
#include "fusion/strips.h"
#include "fusion/tempfiles.h"
#include "fusion/tiffio.h"
#include "shared/memory.h"
#include "shared/tiffsignature.h"

namespace corv::fusion {
namespace {

// Serves missing files and things that are no regular file alike; it ends the run with exit code
// 1, so callers need no path for its return.
[[noreturn]] void refuseUnopenable(const std::string& path) {
  std::printf("Error: Cannot open file: %s\n", path.c_str());
  fail(1);
}

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Position and size are rounded separately, so the right edge can differ from the scaled right
// edge: x=1, width=1 at 0.5 gives x=1, width=1, ending at 2 instead of 1. A side never shrinks to
// 0, so even a tiny image keeps a pixel to resample.
Rect scaleRect(const Rect& r, double scale) {
  Rect out;
  out.x = roundHalfAway(r.x * scale);
  out.y = roundHalfAway(r.y * scale);
  out.width = roundHalfAway(r.width * scale);
  out.height = roundHalfAway(r.height * scale);
  if (out.width < 1) out.width = 1;
  if (out.height < 1) out.height = 1;
  return out;
}

// A whole image in its file layout.
struct Packed {
  // Owned by this object and given back with freePages; null until allocate has run.
  std::uint8_t* data = nullptr;
  Rect rect;
  int bpp = 0;
  Packed() = default;
  // A copy would free the same pages twice. Pixels change hands by swapping the pointers, as
  // resizeNearest does.
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  ~Packed() { release(); }
  // Frees an earlier image first, so one object can be reused. The rectangle must be set before
  // rowBytes is asked for the size.
  void allocate(const Rect& r, int bytesPerPixel) {
    release();
    rect = r;
    bpp = bytesPerPixel;
    data = static_cast<std::uint8_t*>(allocPages(rowBytes() * static_cast<std::size_t>(r.height)));
  }
  void release() {
    if (data) freePages(data);
    data = nullptr;
  }
  // Rows follow each other without padding. The product is formed in size_t so that large images
  // do not overflow an int.
  std::size_t rowBytes() const { return static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(bpp); }
  std::uint8_t* row(int y) { return data + rowBytes() * static_cast<std::size_t>(y); }
};

// The buffer takes over the place of the picture as well as its size, so placePacked can later put
// it where the file says.
void readTiffPacked(const std::string& path, int page, Packed& out) {
  TiffInput input(path, page);
  input.requireSupported();
  const ImageInfo info = input.info();
  out.allocate(info.rect, info.bytesPerPixel);
  for (int y = 0; y < info.rect.height; ++y) input.readRow(y, out.row(y));
}

struct PackedJpegSink : JpegRowSink {
  Packed* target;
  // Copies a full target row, so the target must have been allocated with 3 bytes per pixel and
  // the measured width. Rows past the measured height are dropped, as they would land behind the
  // buffer.
  void row(int y, const std::uint8_t* rgb) override {
    if (y < target->rect.height) std::memcpy(target->row(y), rgb, target->rowBytes());
  }
};

// Reads a source file (or a page of it) whole; RAW files are converted first
// (brightened by stops) into a file named by the stem of the entry they are
// read for.
void readPacked(const Settings& s, const std::string& path, int page, const TempStem& stem, InputKind kind,
                double stops, Packed& out) {
  // Only the RAW branch uses stops, since the conversion does the brightening; for the other kinds
  // makeExposureCopy changes the pixels after reading.
  if (kind == kKindRaw) {
    const std::string converted = convertRaw(s, path, stem, stops);
    readTiffPacked(converted, -1, out);
    TempFiles::remove(converted);
    // Whatever place the converted TIFF carries is dropped; readEntry puts the entry's own
    // rectangle back.
    out.rect.x = out.rect.y = 0;
  } else if (kind == kKindJpeg) {
    // Measured before decoding because the sink needs a buffer of the right size from the first
    // row on.
    const ImageInfo info = measureJpeg(path);
    if (info.bytesPerPixel != 3) {
      std::printf("JPEG Image must have 3 channels\n");
      std::printf("Image file: %s\n", path.c_str());
      std::printf("Error reading input JPEG file data\n");
      fail(-1);
    }
    out.allocate(info.rect, 3);
    PackedJpegSink sink;
    sink.target = &out;
    readJpeg(path, sink);
  } else {
    readTiffPacked(path, page, out);
  }
}

// Nearest-neighbour resampling of a packed image to target's size.
void resizeNearest(Packed& image, const Rect& target) {
  // Each target pixel takes the source pixel at j * sw / target.width, rounded down: 10 columns
  // shrunk to 4 take columns 0, 2, 5 and 7. The index stays below sw because j is below the target
  // width, and long long keeps the product from overflowing.
  Packed result;
  result.allocate(target, image.bpp);
  const int sw = image.rect.width, sh = image.rect.height;
  for (int i = 0; i < target.height; ++i) {
    const std::uint8_t* src = image.row(static_cast<int>(static_cast<long long>(i) * sh / target.height));
    std::uint8_t* dst = result.row(i);
    for (int j = 0; j < target.width; ++j) {
      const int sj = static_cast<int>(static_cast<long long>(j) * sw / target.width);
      std::memcpy(dst + static_cast<std::size_t>(j) * image.bpp, src + static_cast<std::size_t>(sj) * image.bpp,
                  static_cast<std::size_t>(image.bpp));
    }
  }
  // The old pixels go to result, whose destructor frees them. bpp needs no swap, being the same in
  // both.
  std::swap(image.data, result.data);
  std::swap(image.rect, result.rect);
}

// Writes one row of file pixels onto the canvas at (x, y) of the region.
class CanvasPlacer {
 public:
  // Keeps the canvas pointer without owning it; the canvas must hold region.width * region.height
  // pixels of four 16-bit values.
  CanvasPlacer(const Rect& region, std::int16_t* work) : region_(region), work_(work) {}
  CanvasPlacer(const CanvasPlacer&) = delete;
  CanvasPlacer& operator=(const CanvasPlacer&) = delete;
  // Clips the row to the region. With a region at x=100 of width 50, a row at x=90 of width 80
  // gives dx=-10: 10 pixels are skipped, 70 remain, and these are cut to 50. Rows above, below or
  // wholly beside the region write nothing.
  void place(const std::uint8_t* row, int bpp, int width, int x, int y) {
    const int dy = y - region_.y;
    if (dy < 0 || dy >= region_.height) return;
    int dx = x - region_.x, first = 0, count = width;
    if (dx < 0) {
      first = -dx;
      count -= first;
      dx = 0;
    }
    if (dx + count > region_.width) count = region_.width - dx;
    if (count <= 0) return;
    toWorkingPixels(row + static_cast<std::size_t>(first) * bpp, bpp,
                    work_ + (static_cast<std::size_t>(dy) * region_.width + dx) * 4, count);
  }

 private:
  Rect region_;
  std::int16_t* work_;
};

// Clears the canvas unless the image at `at` covers all of it.
void clearUncovered(const Rect& region, const Rect& at, std::int16_t* work, int threads) {
  // Placing writes only where the image has pixels, so anything left on the canvas from an earlier
  // picture would show around a smaller one. The sums are made in long long because offset plus
  // size may exceed an int.
  if (at.x <= region.x && at.y <= region.y && static_cast<long long>(at.x) + at.width >= static_cast<long long>(region.x) + region.width &&
      static_cast<long long>(at.y) + at.height >= static_cast<long long>(region.y) + region.height)
    return;
  parallelRanges(static_cast<long long>(region.width) * region.height, 1 << 18, threads,
                 [&](long long first, long long end) {
    // A working pixel takes 8 bytes, and all zeros means alpha 0, a pixel without a value.
    std::memset(work + first * 4, 0, static_cast<std::size_t>(end - first) * 8);
  });
}

// Reads one page onto the canvas without holding the whole image, either row by row or with
// several strips decoded at once. The canvas is cleared before the first pixel is placed, as
// clearing later would wipe the image.
void streamTiff(const std::string& path, int page, const Rect& region, std::int16_t* work, int threads) {
  TiffInput input(path, page);
  input.requireSupported();
  const ImageInfo info = input.info();
  checkConvertible(info.bytesPerPixel);
  clearUncovered(region, info.rect, work, threads);
  const std::size_t rowBytes = static_cast<std::size_t>(info.rect.width) * info.bytesPerPixel;
  TIFF* tif = input.handle();
  std::uint32_t stripRows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &stripRows);
  const int strips = static_cast<int>(TIFFNumberOfStrips(tif));
  // Strips holding whole rows are read strip by strip on any number of threads
  // (one included), so a strip that cannot be decoded is reported alike.
  const bool byStrips = !TIFFIsTiled(tif) && strips > 1 && stripRows > 0 &&
                        static_cast<std::uint64_t>(TIFFStripSize64(tif)) == rowBytes * stripRows;
  // Tiled files, files of a single strip and strips whose size is not that of whole pixel rows
  // (separate colour planes, for instance) go through readRow, one row at a time on this thread.
  if (!byStrips) {
    CanvasPlacer placer(region, work);
    auto* row = static_cast<std::uint8_t*>(allocAligned(rowBytes + 16));
    for (int y = 0; y < info.rect.height; ++y) {
      input.readRow(y, row);
      placer.place(row, info.bytesPerPixel, info.rect.width, info.rect.x, info.rect.y + y);
    }
    freeAligned(row);
    return;
  }
  // Strips are decoded on the workers, each through a handle of its own, and
  // placed on the canvas rows they cover.
  const int workers = std::max(1, std::min(threads, 8));
  // A TIFF handle keeps its own position and decoder state and cannot be shared between threads.
  // Worker 0 uses the handle that input owns; the other slots are filled when a worker gets its
  // first strip.
  std::vector<TIFF*> handles(static_cast<std::size_t>(workers), nullptr);
  handles[0] = tif;
  std::vector<std::vector<std::uint8_t>> buffers(static_cast<std::size_t>(workers)), raws(buffers.size());
  std::vector<std::unique_ptr<CanvasPlacer>> placers(static_cast<std::size_t>(workers));
  // First row of the topmost strip found unreadable; -1 while none has failed.
  std::atomic<int> failedRow{-1};
  parallelFor(strips, workers, [&](int k, int worker) {
    const std::size_t wk = static_cast<std::size_t>(worker);
    if (!handles[wk]) handles[wk] = openTiffPage(path, page);
    if (!placers[wk]) {
      placers[wk] = std::make_unique<CanvasPlacer>(region, work);
      // Sized for a full strip once per worker and then reused; the shorter last strip fits as
      // well.
      buffers[wk].resize(rowBytes * stripRows);
    }
    const int top = k * static_cast<int>(stripRows);
    // The last strip may hold fewer rows: with 100 rows in strips of 32, strip 3 starts at row 96
    // and has 4.
    const int rows = std::min(static_cast<int>(stripRows), info.rect.height - top);
    const tmsize_t want = static_cast<tmsize_t>(rowBytes) * rows;
    if (!readStrip(handles[wk], static_cast<std::uint32_t>(k), buffers[wk].data(), static_cast<std::size_t>(want),
                   raws[wk])) {
      int seen = failedRow.load();
      // Keeps the smallest row whichever worker reports first: failures at 96 and then 32 leave
      // 32, and a later 64 changes nothing. A failed exchange reloads seen, so the comparison is
      // made again with the current value.
      while ((seen < 0 || top < seen) && !failedRow.compare_exchange_weak(seen, top)) {
      }
      return;
    }
    // No lock is needed on the shared canvas, because different strips cover different rows.
    for (int r = 0; r < rows; ++r)
      placers[wk]->place(buffers[wk].data() + rowBytes * r, info.bytesPerPixel, info.rect.width, info.rect.x,
                         info.rect.y + top + r);
  });
  // Starts at 1 because handle 0 belongs to input, which is still in scope.
  for (std::size_t w = 1; w < handles.size(); ++w)
    if (handles[w]) TIFFClose(handles[w]);
  // The failure is reported here, once the workers are done and their handles closed, and not from
  // inside a worker.
  if (failedRow >= 0) failReading(pictureName(path, page).c_str(), failedRow.load());
}

struct CanvasJpegSink : JpegRowSink {
  CanvasPlacer* placer;
  int width;
  // JPEG rows go to x=0 and y as counted from the top, matching the rectangle at (0, 0) that
  // readEntry passes to clearUncovered.
  void row(int y, const std::uint8_t* rgb) override { placer->place(rgb, 3, width, 0, y); }
};

// Uses the place stored in image.rect and does not clear anything; the caller runs clearUncovered
// first.
void placePacked(Packed& image, const Rect& region, std::int16_t* work) {
  checkConvertible(image.bpp);
  CanvasPlacer placer(region, work);
  for (int y = 0; y < image.rect.height; ++y)
    placer.place(image.row(y), image.bpp, image.rect.width, image.rect.x, image.rect.y + y);
}

// Writes a TIFF into the run folder and moves it to a target outside it, so a
// shared temporary folder never has a half-written or planted file under our name.
void writePackedTiff(const Settings& s, Packed& image, const std::string& target, bool viaRunFolder) {
  const std::string path = viaRunFolder ? tempFiles().name(tempFiles().stem(target), 0, "part") : target;
  const bool ok = writeTiffImage(path, image.data, image.rect.width, image.rect.height, image.bpp, &image.rect,
                                 s.compression, false);
  // A partly written file is removed before the run ends, so it cannot be taken for a finished
  // one.
  if (!ok) {
    TempFiles::remove(path);
    fatalError("Error writing temporary file\n");
  }
  // A failed move prints a message and does not end the run; readEntry, for one, goes on with the
  // pixels it still has in memory.
  if (viaRunFolder && !moveFile(path, target)) {
    TempFiles::remove(path);
    std::printf("Cannot write %s\n", target.c_str());
  }
}

// In preview mode target is a cache file, used as it is when it holds the
// copy already (of the size and place expected).
void makeExposureCopy(const Settings& s, const std::string& source, int page, const TempStem& sourceStem,
                      double stops, const std::string& target, double readScale, const Rect& expected) {
  std::printf("AdjustExposure: %s\n", pictureName(source, page).c_str());
  if (s.preview && TempFiles::cacheUsable(target, expected)) {
    std::printf("Adjusted exposure file (%s) already exists\n", target.c_str());
    return;
  }
  const InputKind kind = inputKind(source);
  Packed image;
  // For a RAW source the stops are applied here, during conversion, which is why the table below
  // is left out for that kind.
  readPacked(s, source, page, sourceStem, kind, stops, image);
  // Shrinking comes before the exposure change, so fewer pixels have to go through the table.
  if (readScale < 1.0) {
    const Rect scaled = scaleRect(image.rect, readScale);
    if (scaled.width > image.rect.width || scaled.height > image.rect.height) fatalError("resizeImage Error!");
    resizeNearest(image, scaled);
  }
  if (kind != kKindRaw) {
    // 1, 3 or 4 bytes per pixel are taken as 8-bit samples, other sizes as 16-bit ones; that
    // settles the table size and how the buffer is walked.
    const bool eight = image.bpp == 1 || image.bpp == 3 || image.bpp == 4;
    const int maxValue = eight ? 255 : 65535;
    std::vector<std::uint16_t> table(static_cast<std::size_t>(maxValue) + 1);
    const double factor = std::pow(2.0, stops);
    for (int v = 0; v <= maxValue; ++v) {
      // The value is expanded with the gamma, multiplied by 2^stops as linear light and compressed
      // again. With gamma 2.2 and one stop, 8-bit 100 becomes about 137.04 and is stored as 137,
      // while 200 would become 274 and is held at 255.
      const double out =
          std::pow(std::pow(static_cast<double>(v) / maxValue, s.gamma) * factor, 1.0 / s.gamma) * maxValue;
      // Black stays black however many stops (0 times infinity is no number).
      const double t = out >= 0 ? std::min(out, static_cast<double>(maxValue)) : 0.0;
      table[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(t);
    }
    const int samples = eight ? image.bpp : image.bpp / 2;
    // A fourth sample is left as it is, since alpha is no brightness.
    const int colours = samples == 4 ? 3 : samples;
    const std::size_t pixels = static_cast<std::size_t>(image.rect.width) * image.rect.height;
    if (eight) {
      for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < colours; ++c) {
          std::uint8_t& v = image.data[p * samples + c];
          v = static_cast<std::uint8_t>(table[v]);
        }
    } else {
      auto* d = reinterpret_cast<std::uint16_t*>(image.data);
      for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < colours; ++c) d[p * samples + c] = table[d[p * samples + c]];
    }
  }
  std::printf("AdjustExposure: Writing file: %s\n", target.c_str());
  // In preview the target is a cache file outside the run folder and is written there first and
  // then moved; otherwise the target is written directly.
  writePackedTiff(s, image, target, s.preview);
}

}  // namespace

NamedFormat formatByName(const std::string& path) {
  // The file name is what follows the last folder separator ('\\' too, as in
  // paths written on Windows); its suffix what follows its last dot.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name is no suffix: "shots.tif/img" has its last dot before the slash and
  // counts as other.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return NamedFormat::other;
  std::string suffix = path.substr(dot + 1);
  // The cast to unsigned char matters, because tolower is undefined for the negative values a
  // plain char can have.
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix == "jpg" || suffix == "jpeg") return NamedFormat::jpeg;
  if (suffix == "tif" || suffix == "tiff") return NamedFormat::tiff;
  return NamedFormat::other;
}

bool namesJpeg(const std::string& path) { return formatByName(path) == NamedFormat::jpeg; }

// The name only separates RAW from the rest; between JPEG and TIFF the first bytes decide, so a
// TIFF named photo.jpg is read as TIFF. Anything without a JPEG or TIFF suffix, or with no suffix,
// goes to dcraw.
InputKind inputKind(const std::string& path) {
  if (formatByName(path) == NamedFormat::other) {
    // dcraw would wait on a pipe as well; a file that does not exist is left
    // to dcraw to report.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuseUnopenable(path);
    return kKindRaw;
  }
  // Opened without waiting: a pipe or a device would block the run, and only
  // regular files (or links to them) are images.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The check is made on the open descriptor, so it applies to the very file whose bytes are read
  // next.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    refuseUnopenable(path);
  }
  unsigned char b[4] = {0, 0, 0, 0};
  std::size_t n = 0;
  // read may deliver fewer bytes than asked for, so it is repeated until 4 are there. An
  // interrupted call is tried again; end of file or another error leaves n below 4.
  while (n < 4) {
    const ssize_t got = ::read(fd, b + n, 4 - n);
    if (got > 0) n += static_cast<std::size_t>(got);
    else if (got == 0 || errno != EINTR) break;
  }
  ::close(fd);
  if (n < 4) {
    std::printf("Error: getFirstBytes: Cannot read from file\n");
    fail(-1);
  }
  if (b[0] == 0xFF && b[1] == 0xD8) return kKindJpeg;
  // Classic TIFF, and BigTIFF (43) as written for very large temporary files.
  if (tiffKind(b, 4) != TiffKind::None) return kKindTiff;
  std::printf("Unknown image file format\n");
  std::printf("Image file: %s\n", path.c_str());
  fail(-1);
}

// Keeps the order of the inputs. One path may give several pictures, or none when every page is
// left out, so the result need not match the inputs in number.
std::vector<InputPicture> measureInputs(const Settings& s, const std::vector<std::string>& inputs) {
  std::vector<InputPicture> pictures;
  for (const std::string& path : inputs) {
    switch (inputKind(path)) {
      case kKindRaw: pictures.push_back({path, -1, measureRaw(s, path)}); break;
      case kKindJpeg: pictures.push_back({path, -1, measureJpeg(path)}); break;
      default: {
        // A file of one page is its picture however the page is marked. In a
        // file of several, reduced-resolution images (thumbnails) and
        // transparency masks go with the full-size pictures and are no
        // pictures to fuse.
        const std::vector<std::uint32_t> types = tiffPageTypes(path);
        if (types.size() == 1) {
          pictures.push_back({path, -1, measureTiff(path)});
          break;
        }
        bool fullSize = false;
        for (std::size_t k = 0; k < types.size(); ++k) {
          const int page = static_cast<int>(k);
          // The page type is a set of bits, so a page that is both reduced and a mask is caught
          // too. Page numbers stay those of the file: if page 1 is a thumbnail, pages 0 and 2 keep
          // their numbers.
          if (types[k] & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) {
            std::printf("Leaving out %s: %s\n", pictureName(path, page).c_str(),
                        types[k] & FILETYPE_REDUCEDIMAGE ? "a reduced-resolution image (thumbnail)" : "a transparency mask");
            continue;
          }
          pictures.push_back({path, page, measureTiff(path, page)});
          fullSize = true;
        }
        // The run goes on with the other inputs; formRegion copes with a list that ends up empty.
        if (!fullSize) std::printf("%s holds no full-size image: none of its pages is fused\n", path.c_str());
      }
    }
  }
  return pictures;
}

// Joins all rectangles into the smallest one holding them and returns the largest bit depth. Right
// and bottom are the last pixels inside: widths of 100 at x=0 and x=50 give left 0, right 149 and
// width 150.
int formRegion(Settings& s, const std::vector<InputPicture>& pictures) {
  int maxBits = 0;
  long long left = 99999999, top = 99999999, right = -99999999, bottom = -99999999;
  for (const InputPicture& picture : pictures) {
    const ImageInfo& info = picture.info;
    if (info.bitsPerSample > maxBits) maxBits = info.bitsPerSample;
    left = std::min<long long>(left, info.rect.x);
    top = std::min<long long>(top, info.rect.y);
    right = std::max<long long>(right, static_cast<long long>(info.rect.x) + info.rect.width - 1);
    bottom = std::max<long long>(bottom, static_cast<long long>(info.rect.y) + info.rect.height - 1);
  }
  // Must come before the size check: without pictures the starting bounds would give a negative
  // width and end the run as too large.
  if (pictures.empty()) {
    s.region = Rect{};
    return 8;
  }
  const long long width = right - left + 1, height = bottom - top + 1;
  if (width < 1 || height < 1 || width > 1000000 || height > 1000000) fatalError("Output region too large\n");
  s.region = Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)};
  double scale = 1.0;
  // The smaller ratio wins, so both limits hold and the proportions stay: 6000x4000 within
  // 1500x1500 gives 0.25 and thus 1500x1000. One limit alone has no effect, and a region that
  // already fits is not enlarged.
  if (s.constrainWidth > 0 && s.constrainHeight > 0)
    scale = std::min(static_cast<double>(s.constrainWidth) / width, static_cast<double>(s.constrainHeight) / height);
  if (scale > 1.0) scale = 1.0;
  s.previewScale = scale;
  if (scale < 1.0) s.region = scaleRect(s.region, scale);
  return maxBits;
}

ImageList buildImageList(const Settings& s, const std::vector<InputPicture>& pictures) {
  const int perInput = 1 + (s.bracketMinus ? 1 : 0) + (s.bracketPlus ? 1 : 0);
  // The capacity is exactly what the loop appends, as append is fatal beyond it.
  ImageList list(pictures.size() * static_cast<std::size_t>(perInput));
  const int total = static_cast<int>(pictures.size());
  for (int i = 0; i < total; ++i) {
    const InputPicture& picture = pictures[static_cast<std::size_t>(i)];
    const std::string& path = picture.path;
    // Every entry names its temporary files by a stem of its own: inputs of
    // one file name in different folders, and the pages of one file, never
    // share a file.
    const TempStem stem = tempFiles().stem(path);
    // Writes the copy to disk and then appends its entry, so calling it before or after the
    // input's own append sets the order: darker, input, brighter. The level in the file name is
    // cut to a whole number, 1.5 stops giving 15, and clamped first so that the conversion to int
    // stays in range.
    auto addCopy = [&](double stops, bool darker) {
      std::printf("[%d/%d] Pre-Processing %s\n", i + 1, total, pictureName(path, picture.page).c_str());
      // The level field is the stops x 10; below a tenth of a stop both copies
      // would get 0, so the darker one takes -1 and the brighter one 1.
      int level = static_cast<int>(std::clamp(stops * 10, -1e6, 1e6));
      if (level == 0) level = darker ? -1 : 1;
      const std::string name =
          s.preview ? TempFiles::cacheName(path, picture.page, s.previewScale, stops,
                                           darker ? TempFiles::Copy::darker : TempFiles::Copy::brighter)
                    : tempFiles().name(stem, level, "exp");
      Entry e;
      e.path = name;
      // The copy is an owner of its own, so its pyramid files do not meet those of the input.
      e.temp = tempFiles().stem(name);
      e.stops = stops;
      e.type = s.preview ? kTypePreviewCache : kTypeExposureAdjusted;
      // A preview copy is stored already shrunk; marked as scaled, it is not shrunk a second time
      // by readEntry.
      e.scale = s.preview ? kScaleScaled : kScaleFull;
      e.rect = s.preview ? scaleRect(picture.info.rect, s.previewScale) : picture.info.rect;
      std::printf("Adjusting exposure by %.2f stops\n", stops);
      makeExposureCopy(s, path, picture.page, stem, stops, name, s.preview ? s.previewScale : 1.0, e.rect);
      list.append(e);
    };
    if (s.bracketMinus) addCopy(-s.bracketStops, true);
    Entry e;
    e.path = path;
    e.page = picture.page;
    e.temp = stem;
    e.type = kTypeInput;
    // The input stays at full scale even in preview, with its full-size rectangle; readEntry does
    // the shrinking.
    e.scale = kScaleFull;
    e.rect = picture.info.rect;
    list.append(e);
    if (s.bracketPlus) addCopy(s.bracketStops, false);
  }
  return list;
}

void printImageList(const Settings& s, const ImageList& list) {
  for (int i = 0; i < list.count(); ++i) {
    const Entry& e = list[i];
    std::printf("  %s", pictureName(e.path, e.page).c_str());
    if (s.verbosity >= 1) std::printf(", exposure=%.2f", e.exposure / 64.0);
    if (s.verbosity >= 2 && e.group != 0) std::printf(", group %d", e.group);
    if (s.verbosity >= 3) std::printf(", type: %s, scale: %s", typeName(e.type), scaleName(e.scale));
    std::printf("\n");
  }
}

// Builds the name from the first and last entry and the settings, taking the weights of the second
// iteration only. The surplus in 10.00001 keeps a value stored slightly below its tenth from being
// cut a step down: 0.3 gives 3.000003 and so 03.
std::string defaultOutputName(const Settings& s, const ImageList& list) {
  const std::string first = list.count() > 0 ? baseName(list[0].path) : std::string();
  const std::string last = list.count() > 0 ? baseName(list[list.last()].path) : std::string();
  const Iteration& it = s.iteration[1];
  char tail[256];
  std::snprintf(tail, sizeof tail, "_fused_l%d_e%d_c%d_s%d_br%02d_co%02d_sh%02d_hi%02d_fs%02d_fh%02d.%s", s.levels,
                static_cast<int>(it.exposure * 100), static_cast<int>(it.contrast * 100),
                static_cast<int>(it.saturation * 100), static_cast<int>(s.brightness * 10.00001),
                static_cast<int>(s.contrast * 10.00001), static_cast<int>(s.shadows * 10.00001),
                static_cast<int>(s.highlights * 10.00001), static_cast<int>(s.floorShadow * 10.00001),
                static_cast<int>(s.floorHighlight * 10.00001), s.preview ? "jpg" : "tif");
  return first + "-" + last + tail;
}

void readEntry(const Settings& s, const Entry& entry, std::int16_t* work) {
  // Each way of reading clears the canvas first unless the image covers it.
  const Rect& region = s.region;
  // Only full-scale entries in preview are shrunk; everything else is read at 1.0.
  const double scale = (s.preview && entry.scale == kScaleFull) ? s.previewScale : 1.0;
  const InputKind kind = inputKind(entry.path);
  if (scale >= 1.0 && kind == kKindTiff) {
    streamTiff(entry.path, entry.page, region, work, s.threads);
    return;
  }
  if (scale >= 1.0 && kind == kKindJpeg) {
    const ImageInfo info = measureJpeg(entry.path);
    CanvasPlacer placer(region, work);
    CanvasJpegSink sink;
    sink.placer = &placer;
    sink.width = info.rect.width;
    if (info.bytesPerPixel != 3) {
      breakProgressLine();
      std::printf("JPEG Image must have 3 channels\n");
      std::printf("Image file: %s\n", entry.path.c_str());
      std::printf("Error reading input JPEG file data\n");
      fail(-1);
    }
    clearUncovered(region, Rect{0, 0, info.rect.width, info.rect.height}, work, s.threads);
    readJpeg(entry.path, sink);
    return;
  }
  std::string cache;
  if (scale < 1.0) {
    // Reached by RAW files at full scale too, for which the name stays empty and no cache is used.
    cache = TempFiles::cacheName(entry.path, entry.page, scale, entry.stops, TempFiles::Copy::input);
    if (TempFiles::cacheUsable(cache, scaleRect(entry.rect, scale))) {
      std::printf("<");
      // The cached file was written with its scaled place, so it can be streamed like any
      // full-scale TIFF.
      streamTiff(cache, -1, region, work, s.threads);
      return;
    }
  }
  Packed image;
  // No stops are passed, because an exposure copy is a file that already holds its changed pixels.
  readPacked(s, entry.path, entry.page, entry.temp, kind, 0.0, image);
  // The conversion dropped the place of a RAW picture, so the measured rectangle of the entry is
  // used instead.
  Rect target = kind == kKindRaw ? entry.rect : image.rect;
  if (scale < 1.0) target = scaleRect(target, scale);
  if (image.rect.width != target.width || image.rect.height != target.height) {
    // With "-h" dcraw delivers a half-size image, which may therefore be enlarged to the measured
    // size. The search minds case, so "-H" in the default arguments does not match. Without "-h",
    // a RAW size mismatch at full scale is fatal, and so is a target larger than the image.
    const bool halfRaw = kind == kKindRaw && s.rawArgs.find("-h") != std::string::npos;
    if (kind == kKindRaw && s.verbosity >= 1)
      std::printf("%s : Region: wxh=%dx%d+%d+%d\n", "TIFF generated from DCRaw", image.rect.width,
                  image.rect.height, image.rect.x, image.rect.y);
    if (kind == kKindRaw && !halfRaw && scale >= 1.0)
      fatalError("Converted RAW file does not match the size dcraw reported\n");
    if (!halfRaw && (target.width > image.rect.width || target.height > image.rect.height))
      fatalError("resizeImage Error!");
    resizeNearest(image, target);
  }
  // Also needed when no resampling took place, since the position may differ although the size is
  // the same.
  image.rect = target;
  if (scale < 1.0 && s.preview) {
    std::printf(">");
    writePackedTiff(s, image, cache, true);
  }
  // Clearing has to come before placing and after image.rect is final, because that rectangle
  // decides whether the canvas is covered.
  clearUncovered(region, image.rect, work, s.threads);
  placePacked(image, region, work);
}

// Deletes only files made for this run. Inputs are the user's own, and preview cache copies stay
// so that a later run can use them again. A file that cannot be removed is reported and the loop
// goes on.
void removeConvertedEntries(const ImageList& list) {
  for (int i = 0; i < list.count(); ++i) {
    const Entry& e = list[i];
    if (e.type != kTypeExposureAdjusted && e.type != kTypeRaw) continue;
    if (::unlink(e.path.c_str()) != 0) std::printf("Cannot remove %s\n", e.path.c_str());
  }
}

}  // namespace corv::fusion
