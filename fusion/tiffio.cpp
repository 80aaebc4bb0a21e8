#include "fusion/tiffio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdarg>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cmath>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fusion/lzw.h"
#include "fusion/parallel.h"
#include "shared/debuglog.h"
#include "shared/memory.h"
#include "shared/tiffpos.h"

namespace corv::fusion {

// Position tags: the convention shared with corvweave.
Rect readTiffGeometry(TIFF* tif) {
  const TiffPosition position = readTiffPosition(tif);
  Rect r;
  r.width = position.width;
  r.height = position.height;
  r.x = position.x;
  r.y = position.y;
  return r;
}

void writePositionTags(TIFF* tif, const Rect* offset) {
  if (offset) {
    writeTiffPosition(tif, true, offset->x, offset->y);
  } else {
    writeTiffPosition(tif, false);
  }
}

void noteTiffComplaint(const char* text, bool systemRefused) {
  if (systemRefused && (std::strstr(text, "No space") || std::strstr(text, "memory") || std::strstr(text, "alloc")))
    noteLibraryOutOfMemory();
}

namespace {

// What libtiff says about a file we read stays off the console: a file that
// cannot be opened or read ends the run with our own message naming it (the
// library's would tell a row of 4294967295 when a strip of a cut-off file is
// read, on the open progress line). Only memory the system refused is noted.
int quietReadError(TIFF*, void*, const char*, const char* format, va_list args) {
  const bool systemRefused = errno == ENOMEM;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  noteTiffComplaint(text, systemRefused);
  return 1;  // handled: the global handler is not called
}

}  // namespace

TIFF* openTiffForReading(const std::string& path, bool asWritten) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietReadError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietReadError, nullptr);
  // Read without mapping the file: mapped pages would count against our memory.
  TIFF* tif = TIFFOpenExt(path.c_str(), asWritten ? "rmc" : "rm", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

void failReading(const char* path, int row) {
  breakProgressLine();
  std::printf("Error reading scanline %d of %s\n", row, path);
  fail(-1);
}

TIFF* openTiffOrFail(const std::string& path, const char* purpose, bool asWritten) {
  TIFF* tif = openTiffForReading(path, asWritten);
  if (!tif) {
    breakProgressLine();
    std::printf("Couldn't open TIFF file: %s\n", path.c_str());
    std::printf("Cannot open TIFF file for %s: %s\n", purpose, path.c_str());
    fail(-1);
  }
  if (traceEnabled()) std::printf("File|%s|open(%s)|%p\n", path.c_str(), "r", static_cast<void*>(tif));
  return tif;
}

namespace {
void closeTiff(TIFF* tif) {
  static int closeCount = 0;
  if (traceEnabled()) std::printf("File|%d|close|%p\n", ++closeCount, static_cast<void*>(tif));
  TIFFClose(tif);
}

int samplesFor(int bpp) { return (bpp == 1 || bpp == 2) ? 1 : (bpp == 3 || bpp == 6) ? 3 : 4; }

// 8-bit files compressed with LZW or Deflate store the differences of
// neighbouring pixels.
bool usesPredictor(int bytesPerPixel, int compression) {
  const bool eightBits = bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4;
  return eightBits && (compression == kCompressLzw || compression == kCompressDeflate);
}

void setImageFields(TIFF* tif, int width, int height, int bytesPerPixel, int compression, int rowsPerStrip) {
  const int samples = samplesFor(bytesPerPixel);
  const int bits = (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4) ? 8 : 16;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (samples == 4) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (usesPredictor(bytesPerPixel, compression)) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
}

// A TIFF in memory: each strip is compressed in one of these, on its own
// thread, and its bytes are then written into the real file in strip order.
// The buffers keep their size from strip to strip, so compressing a strip
// allocates nothing large.
struct MemoryFile {
  std::vector<unsigned char> data;  // grows, never shrinks
  std::size_t size = 0;             // bytes written
  std::size_t pos = 0;
  std::size_t stripBegin = 0, stripEnd = 0;  // the compressed strip
};
tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  const std::size_t avail = m->pos < m->size ? m->size - m->pos : 0;
  const std::size_t k = std::min(static_cast<std::size_t>(n), avail);
  std::memcpy(buf, m->data.data() + m->pos, k);
  m->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  const std::size_t end = m->pos + static_cast<std::size_t>(n);
  if (end > m->data.size()) m->data.resize(std::max(end, m->data.size() + m->data.size() / 2));
  std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(n));
  m->pos = end;
  m->size = std::max(m->size, end);
  return n;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) m->pos = off;
  else if (whence == SEEK_CUR) m->pos += off;
  else m->pos = m->size + off;
  return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

// Compresses rows (already shifted) as one strip into file; false on failure.
// codecBuffer is the library's output buffer, lzw our own encoder, both kept
// by the caller. The rows may be changed.
bool encodeStrip(unsigned char* rows, int width, int count, int bpp, int compression, MemoryFile& file,
                 std::vector<unsigned char>& codecBuffer, std::unique_ptr<LzwEncoder>& lzw) {
  file.size = file.pos = file.stripBegin = file.stripEnd = 0;
  if (compression == kCompressLzw) {
    const std::size_t size = static_cast<std::size_t>(width) * bpp * count;
    if (usesPredictor(bpp, compression)) differenceRows8(rows, width, count, samplesFor(bpp));
    if (!lzw) lzw = std::make_unique<LzwEncoder>();
    if (file.data.size() < LzwEncoder::bound(size)) file.data.resize(LzwEncoder::bound(size));
    file.stripEnd = file.size = lzw->encode(rows, size, file.data.data());
    return true;
  }
  TIFF* t = TIFFClientOpen("strip", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
  if (!t) return false;
  setImageFields(t, width, count, bpp, compression, count);
  const tmsize_t size = static_cast<tmsize_t>(width) * bpp * count;
  if (codecBuffer.size() < static_cast<std::size_t>(size) + 4096) codecBuffer.resize(static_cast<std::size_t>(size) + 4096);
  bool ok = TIFFWriteBufferSetup(t, codecBuffer.data(), static_cast<tmsize_t>(codecBuffer.size())) != 0 &&
            TIFFWriteEncodedStrip(t, 0, rows, size) >= 0;
  if (ok) {
    const std::uint64_t offset = TIFFGetStrileOffset(t, 0), bytes = TIFFGetStrileByteCount(t, 0);
    ok = offset + bytes <= file.size;
    file.stripBegin = static_cast<std::size_t>(offset);
    file.stripEnd = static_cast<std::size_t>(offset + bytes);
  }
  TIFFClose(t);
  return ok;
}

std::atomic<int> gWriterThreads{1};

// The buffers of writeStrips, kept from one file to the next: the strips of a
// run's files are alike in size, and fresh buffers for every file cost page
// faults and zero-filling. One set per lane: a lane is used by one thread at a
// time.
struct WriterScratch {
  struct Worker {
    std::vector<unsigned char> rows, codec;
    std::unique_ptr<LzwEncoder> lzw;
    MemoryFile out;
  };
  std::vector<Worker> workers;
  std::vector<MemoryFile> slots;
  MemoryFile bytes;
};
WriterScratch& writerScratch(int lane) {
  static WriterScratch scratch[2];
  return scratch[lane == 1 ? 1 : 0];
}
}  // namespace

void setWriterThreads(int threads) { gWriterThreads = threads < 1 ? 1 : (threads > 8 ? 8 : threads); }

TIFF* openTiffPage(const std::string& path, int page) {
  TIFF* tif = openTiffForReading(path);
  if (tif && page > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
    TIFFClose(tif);
    return nullptr;
  }
  return tif;
}

namespace {

// Bytes of one value of a TIFF field type; 0 for a type the format does not
// define (the library passes such entries over).
std::uint64_t fieldTypeBytes(std::uint16_t type) {
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED: return 1;
    case TIFF_SHORT: case TIFF_SSHORT: return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD: return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE: case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8:
      return 8;
    default: return 0;
  }
}

// An unsigned integer of 2, 4 or 8 bytes as the file stores it.
std::uint64_t fileInteger(const unsigned char* bytes, int size, bool swapped) {
  if (size == 2) {
    std::uint16_t v;
    std::memcpy(&v, bytes, 2);
    if (swapped) TIFFSwabShort(&v);
    return v;
  }
  if (size == 4) {
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    if (swapped) TIFFSwabLong(&v);
    return v;
  }
  std::uint64_t v;
  std::memcpy(&v, bytes, 8);
  if (swapped) TIFFSwabLong8(&v);
  return v;
}

// Whether the current directory lies whole in a file of fileSize bytes: its
// entry count, its entries, its link to the next directory and every value
// kept outside its entry. The library passes over a value of some fields that
// it cannot read: a page whose position lies past the end of the file would
// otherwise be placed at 0, 0 without a word. Gives the link (0 after the
// last directory).
bool directoryInFile(TIFF* tif, std::uint64_t fileSize, std::uint64_t& next) {
  const int fd = TIFFFileno(tif);
  const bool big = TIFFIsBigTIFF(tif), swapped = TIFFIsByteSwapped(tif);
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, linkBytes = big ? 8 : 4;
  const std::uint64_t inEntry = big ? 8 : 4;
  auto readAt = [&](std::uint64_t offset, void* into, std::uint64_t bytes) {
    if (offset > fileSize || bytes > fileSize - offset) return false;
    auto* to = static_cast<unsigned char*>(into);
    while (bytes > 0) {
      const ssize_t got = ::pread(fd, to, static_cast<std::size_t>(bytes), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      to += got;
      offset += static_cast<std::uint64_t>(got);
      bytes -= static_cast<std::uint64_t>(got);
    }
    return true;
  };
  const std::uint64_t at = TIFFCurrentDirOffset(tif);
  unsigned char head[8];
  if (!readAt(at, head, static_cast<std::uint64_t>(countBytes))) return false;
  const std::uint64_t entries = fileInteger(head, countBytes, swapped);
  if (entries > fileSize / static_cast<std::uint64_t>(entryBytes)) return false;
  std::vector<unsigned char> table(static_cast<std::size_t>(entries) * static_cast<std::size_t>(entryBytes) +
                                   static_cast<std::size_t>(linkBytes));
  if (!readAt(at + static_cast<std::uint64_t>(countBytes), table.data(), table.size())) return false;
  for (std::uint64_t k = 0; k < entries; ++k) {
    const unsigned char* entry = table.data() + k * static_cast<std::uint64_t>(entryBytes);
    const std::uint64_t size = fieldTypeBytes(static_cast<std::uint16_t>(fileInteger(entry + 2, 2, swapped)));
    const std::uint64_t count = fileInteger(entry + 4, big ? 8 : 4, swapped);
    if (size == 0) continue;
    if (count > fileSize / size) return false;
    if (count * size <= inEntry) continue;
    const std::uint64_t offset = fileInteger(entry + (big ? 12 : 8), big ? 8 : 4, swapped);
    if (offset > fileSize || count * size > fileSize - offset) return false;
  }
  next = fileInteger(table.data() + entries * static_cast<std::uint64_t>(entryBytes), linkBytes, swapped);
  return true;
}

[[noreturn]] void refusePage(TIFF* tif, const std::string& path, std::size_t page, const std::string& why) {
  closeTiff(tif);
  breakProgressLine();
  std::printf("Cannot read page %zu of TIFF file %s: %s\n", page, path.c_str(), why.c_str());
  fail(-1);
}

}  // namespace

std::vector<std::uint32_t> tiffPageTypes(const std::string& path) {
  TIFF* tif = openTiffOrFail(path, "reading");
  struct stat st;
  const std::uint64_t fileSize = ::fstat(TIFFFileno(tif), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::vector<std::uint32_t> types;
  std::unordered_map<std::uint64_t, std::size_t> pageAt;  // the pages read, by their directories' offsets
  for (;;) {
    const std::size_t page = types.size() + 1;  // the current one, from 1
    std::uint64_t next = 0;
    if (!directoryInFile(tif, fileSize, next)) refusePage(tif, path, page, "its directory runs past the end of the file");
    std::uint32_t type = 0;
    if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type)) type = 0;
    types.push_back(type);
    pageAt.emplace(TIFFCurrentDirOffset(tif), page);
    if (next == 0) break;
    if (next > fileSize || fileSize - next < (TIFFIsBigTIFF(tif) ? 8u : 2u))
      refusePage(tif, path, page + 1, "the file ends before its directory");
    const auto seen = pageAt.find(next);
    if (seen != pageAt.end())
      refusePage(tif, path, page + 1, "the chain of pages leads back to page " + std::to_string(seen->second));
    if (!TIFFReadDirectory(tif)) refusePage(tif, path, page + 1, "its directory cannot be read");
  }
  closeTiff(tif);
  return types;
}

TiffInput::TiffInput(const std::string& path, int page) : name_(pictureName(path, page)) {
  tif_ = openTiffOrFail(path, "reading");
  if (page > 0 && !TIFFSetDirectory(tif_, static_cast<tdir_t>(page))) {
    closeTiff(tif_);
    tif_ = nullptr;
    breakProgressLine();
    std::printf("Cannot read page %d of TIFF file %s\n", page + 1, path.c_str());
    fail(-1);
  }
  std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG,
                format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = samples >= 3 ? 2 : 1;
  info_.rect = readTiffGeometry(tif_);
  info_.bitsPerSample = bits;
  info_.bytesPerPixel = bits * samples / 8;
  samples_ = samples;
  photometric_ = photometric;
  planar_ = planar;
  sampleFormat_ = format;
}

TiffInput::~TiffInput() {
  if (tif_) closeTiff(tif_);
}

namespace {

const char* photometricName(int photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: return "grey with white as 0";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette colour";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: case PHOTOMETRIC_ICCLAB: case PHOTOMETRIC_ITULAB: return "Lab";
    default: return "an unknown colour space";
  }
}

}  // namespace

void TiffInput::requireSupported() const {
  const int bits = info_.bitsPerSample;
  const bool planar = planar_ == PLANARCONFIG_SEPARATE && samples_ > 1;
  const std::uint64_t sampleBytes = static_cast<std::uint64_t>(bits / 8);
  const std::uint64_t scanline =
      static_cast<std::uint64_t>(info_.rect.width) * (planar ? sampleBytes : static_cast<std::uint64_t>(info_.bytesPerPixel));
  // What the file holds that we cannot read, or nothing.
  char what[160] = "";
  if (bits != 8 && bits != 16) {
    std::snprintf(what, sizeof what, "%d bits per sample (8 or 16 are read)", bits);
  } else if (samples_ != 1 && samples_ != 3 && samples_ != 4) {
    std::snprintf(what, sizeof what, "%d samples per pixel (grey, RGB and RGB with alpha are read)", samples_);
  } else if (sampleFormat_ != SAMPLEFORMAT_UINT) {
    std::snprintf(what, sizeof what, "%s samples (unsigned integers are read)",
                  sampleFormat_ == SAMPLEFORMAT_IEEEFP ? "floating-point" : sampleFormat_ == SAMPLEFORMAT_INT ? "signed" : "other");
  } else if (samples_ == 1 ? photometric_ != PHOTOMETRIC_MINISBLACK : photometric_ != PHOTOMETRIC_RGB) {
    std::snprintf(what, sizeof what, "%s pixels (grey and RGB are read)", photometricName(photometric_));
  } else if (planar_ != PLANARCONFIG_CONTIG && planar_ != PLANARCONFIG_SEPARATE) {
    std::snprintf(what, sizeof what, "planar configuration %d", planar_);
  } else if (TIFFIsTiled(tif_)) {
    std::snprintf(what, sizeof what, "tiles (images in strips are read)");
  } else if (info_.rect.width <= 0 || info_.rect.height <= 0) {
    std::snprintf(what, sizeof what, "no pixels");
  } else if (TIFFScanlineSize64(tif_) != scanline) {
    std::snprintf(what, sizeof what, "rows of %llu bytes where %llu were expected",
                  static_cast<unsigned long long>(TIFFScanlineSize64(tif_)), static_cast<unsigned long long>(scanline));
  }
  if (what[0] == '\0') {
    requireWholeStrips();
    return;
  }
  breakProgressLine();
  std::printf("Unsupported TIFF image %s: %s\n", name_.c_str(), what);
  fatalError("Unsupported image type\n");
}

// Every strip the file's table lists must lie whole in the file: a table with
// fewer entries than strips (the library gives the strips it lacks offset and
// count 0), a count of 0, one shorter than the rows of an uncompressed strip,
// or a strip that starts in the header or runs past the end of the file means
// rows that cannot be read as they were written. Judged once, before any row
// is read, so the file is refused alike however many threads would read it
// (a reader of whole strips may otherwise take an uncompressed strip's rows
// from its offset whatever its count says, or from the file's start).
void TiffInput::requireWholeStrips() const {
  struct stat st;
  if (::fstat(TIFFFileno(tif_), &st) != 0) failReading(name_.c_str(), 0);
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t header = TIFFIsBigTIFF(tif_) ? 16 : 8;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
  std::uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const std::uint32_t height = static_cast<std::uint32_t>(info_.rect.height);
  const std::uint32_t stripRows = rowsPerStrip == 0 || rowsPerStrip > height ? height : rowsPerStrip;
  const std::uint32_t stripsPerPlane = (height + stripRows - 1) / stripRows;
  const std::uint32_t strips = TIFFNumberOfStrips(tif_);
  for (std::uint32_t k = 0; k < strips; ++k) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif_, k), count = TIFFGetStrileByteCount(tif_, k);
    const std::uint32_t top = (k % stripsPerPlane) * stripRows;
    const std::uint32_t rows = std::min(stripRows, height - top);
    const bool inFile = count > 0 && offset >= header && offset <= fileSize && count <= fileSize - offset;
    const bool rowsHeld =
        compression != COMPRESSION_NONE || count >= static_cast<std::uint64_t>(TIFFVStripSize64(tif_, rows));
    if (!inFile || !rowsHeld) failReading(name_.c_str(), static_cast<int>(top));
  }
}

// The strip of every plane that holds row, read whole (once for all its rows
// when they are read in order).
void TiffInput::loadPlanes(int row) {
  std::uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const int height = info_.rect.height;
  const int stripRows = rowsPerStrip == 0 || rowsPerStrip > static_cast<std::uint32_t>(height)
                            ? height : static_cast<int>(rowsPerStrip);
  const int strip = row / stripRows;
  const int top = strip * stripRows, rows = std::min(stripRows, height - top);
  const std::size_t planeRow = static_cast<std::size_t>(info_.rect.width) * (info_.bitsPerSample / 8);
  const std::size_t planeBytes = planeRow * static_cast<std::size_t>(rows);
  const std::uint32_t stripsPerPlane = static_cast<std::uint32_t>((height + stripRows - 1) / stripRows);
  planes_.resize(planeRow * static_cast<std::size_t>(stripRows) * static_cast<std::size_t>(samples_));
  planesTop_ = -1;
  for (int p = 0; p < samples_; ++p) {
    const std::uint32_t index = static_cast<std::uint32_t>(p) * stripsPerPlane + static_cast<std::uint32_t>(strip);
    if (TIFFReadEncodedStrip(tif_, index, planes_.data() + planeBytes * static_cast<std::size_t>(p),
                             static_cast<tmsize_t>(planeBytes)) != static_cast<tmsize_t>(planeBytes)) {
      failReading(name_.c_str(), row);
    }
  }
  planesTop_ = top;
  planesRows_ = rows;
}

void TiffInput::readRow(int row, void* buffer) {
  if (planar_ == PLANARCONFIG_SEPARATE && samples_ > 1) {
    if (planesTop_ < 0 || row < planesTop_ || row >= planesTop_ + planesRows_) loadPlanes(row);
    const int sampleBytes = info_.bitsPerSample / 8;
    const std::size_t planeRow = static_cast<std::size_t>(info_.rect.width) * sampleBytes;
    const std::size_t planeBytes = planeRow * static_cast<std::size_t>(planesRows_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (int p = 0; p < samples_; ++p) {
      const std::uint8_t* in =
          planes_.data() + planeBytes * static_cast<std::size_t>(p) + planeRow * static_cast<std::size_t>(row - planesTop_);
      std::uint8_t* o = out + static_cast<std::size_t>(p) * sampleBytes;
      const std::size_t step = static_cast<std::size_t>(samples_) * sampleBytes;
      if (sampleBytes == 1) {
        for (int x = 0; x < info_.rect.width; ++x, o += step) *o = in[x];
      } else {
        for (int x = 0; x < info_.rect.width; ++x, o += step) std::memcpy(o, in + 2 * static_cast<std::size_t>(x), 2);
      }
    }
    return;
  }
  if (TIFFReadScanline(tif_, buffer, static_cast<std::uint32_t>(row), 0) < 0) failReading(name_.c_str(), row);
}

ImageInfo measureTiff(const std::string& path, int page) {
  TiffInput input(path, page);
  return input.info();
}

void shiftColours(std::uint16_t* v, std::size_t count, TiffWriter::Shift shift) {
  if (shift == TiffWriter::kNoShift) return;
  const std::uint64_t delta = shift == TiffWriter::kAdd8192 ? 8192 : 65536 - 8192;
  auto* words = reinterpret_cast<unsigned char*>(v);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Two pixels at a time: 16-bit additions wrap around by themselves.
  const auto d = static_cast<short>(delta);
  const __m128i add = _mm_set_epi16(0, d, d, d, 0, d, d, d);
  for (; i + 2 <= count; i += 2, words += 16) {
    auto* p = reinterpret_cast<__m128i*>(words);
    _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), add));
  }
#endif
  // A pixel at a time, as one 64-bit word: the three colours take the delta,
  // each with its own wrap-around (the low fifteen bits added, the top bit by
  // exclusive or), alpha stays.
  constexpr bool little = std::endian::native == std::endian::little;
  constexpr int first = little ? 0 : 16;  // where the first sample lies in the word
  constexpr std::uint64_t low = 0x7FFF7FFF7FFFull << first, top = 0x800080008000ull << first;
  constexpr std::uint64_t alpha = little ? 0xFFFF000000000000ull : 0xFFFFull;
  const std::uint64_t add64 = (delta | delta << 16 | delta << 32) << first;
  for (; i < count; ++i, words += 8) {
    std::uint64_t x;
    std::memcpy(&x, words, 8);
    x = (((x & low) + (add64 & low)) ^ ((x ^ add64) & top)) | (x & alpha);
    std::memcpy(words, &x, 8);
  }
}

void checkShift(int bytesPerPixel, TiffWriter::Shift shift) {
  if (shift != TiffWriter::kNoShift && bytesPerPixel != 8) fatalError("Unsupported bit shift operation\n");
}

bool TiffWriter::open(const std::string& path, int width, int height, int bytesPerPixel, const Rect* offset,
                      int compression, bool bigTiff, Shift shift, bool createNew) {
  checkShift(bytesPerPixel, shift);
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                              static_cast<std::uint64_t>(bytesPerPixel);
  // Compressed data can be larger than the raw pixels; leave room below 4 GiB.
  const bool big = bigTiff || bytes > (3ull << 30);
  debugLog("Opening (w): %s", path.c_str());
  if (createNew) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    tif_ = TIFFFdOpen(fd, path.c_str(), big ? "w8" : "w");
    if (!tif_) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
  } else {
    tif_ = TIFFOpen(path.c_str(), big ? "w8" : "w");
  }
  if (!tif_) return false;
  if (traceEnabled()) std::printf("File|%s|open(%s)|%p\n", path.c_str(), big ? "w8" : "w", static_cast<void*>(tif_));
  width_ = width;
  bpp_ = bytesPerPixel;
  shift_ = shift;
  failed_ = false;
  debugLog("setTiffSamplesPerPixel: %d", samplesFor(bytesPerPixel));
  debugLog("Setting dimensions: %dx%d", width, height);
  setImageFields(tif_, width, height, bytesPerPixel, compression, kStripRows);
  writePositionTags(tif_, offset);
  scratch_ = static_cast<std::uint8_t*>(allocAligned(static_cast<std::size_t>(width) * bytesPerPixel + 16));
  return true;
}

bool TiffWriter::writeRow(int row, const void* pixels) {
  if (failed_ || !tif_) return false;
  const std::size_t bytes = static_cast<std::size_t>(width_) * bpp_;
  std::memcpy(scratch_, pixels, bytes);  // libtiff may change the row it is given
  shiftColours(reinterpret_cast<std::uint16_t*>(scratch_), static_cast<std::size_t>(width_), shift_);
  if (TIFFWriteScanline(tif_, scratch_, static_cast<std::uint32_t>(row), 0) < 0) {
    std::printf("Error writing scanline %d\n", row);
    failed_ = true;
    return false;
  }
  return true;
}

bool TiffWriter::close() {
  bool ok = !failed_;
  if (tif_) {
    if (!TIFFFlush(tif_)) ok = false;
    closeTiff(tif_);
    tif_ = nullptr;
  }
  if (scratch_) {
    freeAligned(scratch_);
    scratch_ = nullptr;
  }
  return ok;
}

TiffWriter::~TiffWriter() { close(); }

bool TiffWriter::writeRawStrip(int strip, const unsigned char* bytes, std::size_t size) {
  if (failed_ || !tif_) return false;
  if (TIFFWriteRawStrip(tif_, static_cast<std::uint32_t>(strip), const_cast<unsigned char*>(bytes),
                        static_cast<tmsize_t>(size)) < 0) {
    std::printf("Error writing scanline %d\n", strip * kStripRows);
    failed_ = true;
    return false;
  }
  return true;
}

void releaseWriterBuffers() {
  writerScratch(0) = WriterScratch{};
  writerScratch(1) = WriterScratch{};
}

bool writeStrips(TiffWriter& writer, int width, int height, int bytesPerPixel, int compression,
                 const StripFiller& fill, int lane) {
  const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
  const int strips = (height + kStripRows - 1) / kStripRows;
  auto encode = [&](int k, WriterScratch::Worker& worker, MemoryFile& out) {
    const int top = k * kStripRows, count = std::min(kStripRows, height - top);
    fill(top, count, worker.rows.data());
    return encodeStrip(worker.rows.data(), width, count, bytesPerPixel, compression, out, worker.codec, worker.lzw);
  };
  const int threads = std::min<int>(gWriterThreads, strips);
  WriterScratch& scratch = writerScratch(lane);
  if (scratch.workers.size() < static_cast<std::size_t>(std::max(threads, 1)))
    scratch.workers.resize(static_cast<std::size_t>(std::max(threads, 1)));
  for (auto& w : scratch.workers)
    if (w.rows.size() < stride * kStripRows) w.rows.resize(stride * kStripRows);
  if (threads <= 1) {
    MemoryFile& out = scratch.workers[0].out;
    for (int k = 0; k < strips; ++k) {
      if (!encode(k, scratch.workers[0], out)) {
        std::printf("Error writing scanline %d\n", k * kStripRows);
        return false;
      }
      if (!writer.writeRawStrip(k, out.data.data() + out.stripBegin, out.stripEnd - out.stripBegin)) return false;
    }
    return true;
  }
  // The workers compress strips, at most `window` ahead of the one this thread
  // writes next; the strips go into the file in order, so the file is the same
  // whatever the number of threads.
  const int window = 2 * threads;
  std::vector<MemoryFile>& slots = scratch.slots;
  if (slots.size() < static_cast<std::size_t>(window)) slots.resize(static_cast<std::size_t>(window));
  std::vector<int> slotStrip(static_cast<std::size_t>(window), -1);
  std::mutex mutex;
  std::condition_variable readyChanged, spaceChanged;
  int next = 0, written = 0, failedStrip = -1;
  bool stop = false;
  WorkerFailure failure;
  auto compress = [&](int worker) {
    WriterScratch::Worker& own = scratch.workers[static_cast<std::size_t>(worker)];
    MemoryFile& out = own.out;
    for (;;) {
      int k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        spaceChanged.wait(lock, [&] { return stop || next >= strips || next < written + window; });
        if (stop || next >= strips) return;
        k = next++;
      }
      const bool ok = encode(k, own, out);
      std::lock_guard<std::mutex> lock(mutex);
      if (!ok) {
        if (failedStrip < 0 || k < failedStrip) failedStrip = k;
      } else {
        std::swap(slots[static_cast<std::size_t>(k % window)], out);
        slotStrip[static_cast<std::size_t>(k % window)] = k;
      }
      readyChanged.notify_one();
    }
  };
  auto worker = [&](int index) {
    failure.run([&] { compress(index); });
    if (failure.failed()) {
      std::lock_guard<std::mutex> lock(mutex);
      readyChanged.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  bool ok = true;
  if (pool.empty()) {
    ok = false;
    failedStrip = 0;
  }
  MemoryFile& bytes = scratch.bytes;
  for (int k = 0; k < strips && ok; ++k) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      readyChanged.wait(lock, [&] {
        return slotStrip[static_cast<std::size_t>(k % window)] == k || (failedStrip >= 0 && failedStrip <= k) ||
               failure.failed();
      });
      if (failure.failed()) {
        ok = false;
        break;
      }
      if (slotStrip[static_cast<std::size_t>(k % window)] != k) {
        std::printf("Error writing scanline %d\n", k * kStripRows);
        ok = false;
        break;
      }
      std::swap(bytes, slots[static_cast<std::size_t>(k % window)]);
    }
    ok = writer.writeRawStrip(k, bytes.data.data() + bytes.stripBegin, bytes.stripEnd - bytes.stripBegin);
    std::lock_guard<std::mutex> lock(mutex);
    written = k + 1;
    spaceChanged.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    spaceChanged.notify_all();
  }
  for (auto& t : pool) t.join();
  failure.rethrow();
  return ok;
}

bool writeTiffRows(const std::string& path, int width, int height, int bytesPerPixel, const Rect* offset,
                   int compression, bool bigTiff, const StripFiller& fill, int lane) {
  TiffWriter writer;
  if (!writer.open(path, width, height, bytesPerPixel, offset, compression, bigTiff)) {
    std::printf("Couldn't open TIFF file: %s\n", path.c_str());
    std::printf("Cannot open TIFF file for %s: %s\n", "writing", path.c_str());
    fail(-1);
  }
  const bool ok = writeStrips(writer, width, height, bytesPerPixel, compression, fill, lane);
  const bool closed = writer.close();
  return ok && closed;
}

bool writeTiffImage(const std::string& path, const void* pixels, int width, int height, int bytesPerPixel,
                    const Rect* offset, int compression, bool bigTiff, TiffWriter::Shift shift) {
  checkShift(bytesPerPixel, shift);
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
  return writeTiffRows(path, width, height, bytesPerPixel, offset, compression, bigTiff,
                       [&](int top, int count, std::uint8_t* rows) {
    std::memcpy(rows, p + stride * static_cast<std::size_t>(top), stride * static_cast<std::size_t>(count));
    shiftColours(reinterpret_cast<std::uint16_t*>(rows), static_cast<std::size_t>(width) * count, shift);
  });
}

}  // namespace corv::fusion
