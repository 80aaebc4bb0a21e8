#include "tools/corvblendcheck/blendcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "shared/tiffpos.h"

namespace corv::blendcheck {
namespace {

constexpr int kBlock = 16;
constexpr int kDarkLevel = 8;  // of 255: the blend is near black
// Of 255: where every covering layer is at least this bright, a viewer sees
// image there. Below, the blend's black is no loss: a multiresolution blend
// darkens dark content on its own, near-black ground at a sphere's nadir
// (about 13) to 0 or 1, and, where the layers' exposures differ by two thirds
// of a stop, the dark side of detail at 24 to 31 to 8 and below.
constexpr int kSeenLevel = 32;
// The blender's own rim: pixels this close to where no layer holds image.
// enblend pulls the layers towards black there, most where one layer's edge
// meets another's side: at 8 and 16 bits a black wedge up to 10 pixels from
// the rim, in float blends a fringe ringing below zero as far.
constexpr int kRim = 12;
// The largest panorama side, as corvweave and Meldara have it: the blend and
// its layers together must fit in it.
constexpr std::int64_t kLargestSide = 1000000;
constexpr int kMostSamples = 16;
// What the row, band and tile buffers of all files may take together.
constexpr std::uint64_t kMemoryBudget = std::uint64_t{1} << 30;

// The last error libtiff reported, for the reason the check gives.
thread_local std::string tLastTiffError;

void tiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tLastTiffError = module && *module ? std::string(module) + ": " + text : std::string(text);
}

std::string withTiffReason(const std::string& what) {
  return tLastTiffError.empty() ? what : what + " (" + tLastTiffError + ")";
}

// How many bytes of samples one stored byte can give at most with a codec:
// a file declaring more samples than that holds less than it says.
std::uint64_t mostExpansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // 2 bytes for a run of 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1100;  // Deflate's limit is about 1032
    case COMPRESSION_LZW: return 4096;      // a 9-bit code for a string of up to 4096 bytes, at most
    default: return 65536;
  }
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A pixel as the check sees it: its brightest colour on a 0..255 scale,
// whether it holds image (alpha at least half; without alpha, any colour) and
// whether it is transparent (alpha 0; never without alpha).
struct Pixel {
  std::uint8_t level = 0;
  bool covered = false;
  bool transparent = false;
};

enum class Sample { u8, u16, u32, f32, f64 };

template <class T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
std::uint8_t toLevel(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!(v > T(0))) return 0;
    return v >= T(1) ? 255 : static_cast<std::uint8_t>(v * T(255));
  } else {
    return static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1)));
  }
}

template <class T>
bool isZero(T v) {
  if constexpr (std::is_floating_point_v<T>) return !(v > T(0));  // a NaN alpha holds nothing either
  else return v == T{};
}

template <class T>
bool atLeastHalf(T v) {
  if constexpr (std::is_floating_point_v<T>) return v >= T(0.5);
  else return v >= static_cast<T>(T(1) << (8 * sizeof(T) - 1));
}

// One channel of a row: where its first sample lies and how far apart.
struct Channel {
  const unsigned char* base = nullptr;
  std::size_t step = 0;
};

class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    for (TIFF* t : planeHandles_) TIFFClose(t);
    if (tif_) TIFFClose(tif_);
    else if (fd_ >= 0) ::close(fd_);
  }

  // Empty when the file can be read; else why not. memoryLeft: what the
  // buffers of the files opened before left of the budget.
  std::string open(const std::string& path, std::uint64_t& memoryLeft);

  // Row y of the file into pixels(); rows are asked for in increasing order.
  bool read(int y) { return tiled_ ? readBand(y) : readStrips(y); }

  const std::string& path() const { return path_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t x0() const { return x0_; }
  std::int64_t y0() const { return y0_; }
  bool placed() const { return placed_; }
  bool hasAlpha() const { return alpha_; }
  const Pixel* pixels() const { return pixels_.data(); }

 private:
  std::string layout(std::uint64_t fileSize, std::uint64_t& memoryLeft);
  bool readStrips(int y);
  bool readBand(int y);
  void convert(const Channel* channels);
  template <class T>
  void convertAs(const Channel* channels);

  std::string path_;
  int fd_ = -1;
  TIFF* tif_ = nullptr;
  std::vector<TIFF*> planeHandles_;  // planar strips: one more handle per channel after the first
  std::vector<TIFF*> handleOf_;      // planar strips: the handle each channel is read through
  Sample sample_ = Sample::u8;
  int bytes_ = 1;    // per sample
  int spp_ = 1;      // samples per pixel
  int colours_ = 1;  // 1 (grey) or 3 (RGB)
  int channels_ = 1;                 // colours, and the alpha when there is one
  int sampleOf_[4] = {0, 1, 2, 3};   // the sample index of each channel
  bool planar_ = false, tiled_ = false, alpha_ = false, placed_ = false;
  std::uint32_t tileWidth_ = 0, tileHeight_ = 0;
  std::int64_t width_ = 0, height_ = 0, x0_ = 0, y0_ = 0;
  int next_ = 0;       // strips: the next row the file gives
  int bandTop_ = -1;   // tiles: the first row of the band in memory
  std::vector<unsigned char> rows_[4];  // strips: the row (planar: per channel); tiles: the band
  std::vector<unsigned char> tile_;
  std::vector<Pixel> pixels_;
};

std::string Image::open(const std::string& path, std::uint64_t& memoryLeft) {
  path_ = path;
  // Without waiting: a pipe or a device given as a file would block the check.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return path + " cannot be opened: " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return path + " cannot be opened: " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  tLastTiffError.clear();
  tif_ = TIFFFdOpen(fd_, path.c_str(), "rm");  // read, not mapped: the files can be large
  if (!tif_) return withTiffReason(path + " is not a TIFF file that can be read");
  return layout(static_cast<std::uint64_t>(st.st_size), memoryLeft);
}

std::string Image::layout(std::uint64_t fileSize, std::uint64_t& memoryLeft) {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  std::uint16_t samples = 1, photometric = 0;
  TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
    return path_ + " declares " + size + " pixels: a panorama has 1 to " + std::to_string(kLargestSide) +
           " on a side";
  if (samples == 0 || samples > kMostSamples)
    return path_ + " declares " + std::to_string(samples) + " samples per pixel: at most " +
           std::to_string(kMostSamples) + " are read";

  if (format == SAMPLEFORMAT_IEEEFP && bits == 32) sample_ = Sample::f32;
  else if (format == SAMPLEFORMAT_IEEEFP && bits == 64) sample_ = Sample::f64;
  else if ((format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && bits == 8) sample_ = Sample::u8;
  else if ((format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && bits == 16) sample_ = Sample::u16;
  else if ((format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && bits == 32) sample_ = Sample::u32;
  else
    return path_ + " holds samples of " + std::to_string(bits) + " bits (format " + std::to_string(format) +
           "): this check reads unsigned 8-, 16- and 32-bit integers and 32- and 64-bit floats";
  bytes_ = bits / 8;
  spp_ = samples;
  if (photometric == PHOTOMETRIC_RGB && samples >= 3) colours_ = 3;
  else if (photometric == PHOTOMETRIC_MINISBLACK) colours_ = 1;
  else
    return path_ + " is not a grey or RGB image (photometric " + std::to_string(photometric) + ", " +
           std::to_string(samples) + " samples): this check does not read it";
  // The first sample after the colours is the alpha (whatever the extra
  // sample says of it, as blenders read it).
  alpha_ = spp_ > colours_;
  channels_ = colours_ + (alpha_ ? 1 : 0);
  for (int c = 0; c < channels_; ++c) sampleOf_[c] = c;
  planar_ = planar == PLANARCONFIG_SEPARATE;
  tiled_ = TIFFIsTiled(tif_) != 0;
  width_ = width;
  height_ = height;
  const TiffPosition position = readTiffPosition(tif_);
  x0_ = position.x;
  y0_ = position.y;
  float tag = 0;
  placed_ = TIFFGetField(tif_, TIFFTAG_XPOSITION, &tag) || TIFFGetField(tif_, TIFFTAG_YPOSITION, &tag);

  // What the file says it holds, against what it can hold.
  std::uint64_t stored = static_cast<std::uint64_t>(width) * height;
  if (tiled_) {
    if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight_) ||
        tileWidth_ == 0 || tileHeight_ == 0 || tileWidth_ > kLargestSide || tileHeight_ > kLargestSide)
      return path_ + " declares tiles of " + std::to_string(tileWidth_) + " x " + std::to_string(tileHeight_) +
             " pixels";
    const std::uint64_t across = (width + tileWidth_ - 1) / tileWidth_, down = (height + tileHeight_ - 1) / tileHeight_;
    stored = across * tileWidth_ * down * tileHeight_;
  }
  stored *= static_cast<std::uint64_t>(spp_) * bytes_;
  const std::uint64_t expansion = mostExpansion(compression);
  if (stored / expansion > fileSize)
    return path_ + " declares " + size + " pixels of " + std::to_string(spp_) + " samples (" +
           std::to_string(stored) + " bytes) in a file of " + std::to_string(fileSize) + " bytes";

  // The buffers, against the budget.
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(planar_ ? 1 : spp_) * bytes_;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * pixelBytes;
  std::uint64_t need = static_cast<std::uint64_t>(width) * sizeof(Pixel);
  if (tiled_) {
    const std::uint64_t tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(tif_));
    if (tileBytes != static_cast<std::uint64_t>(tileWidth_) * tileHeight_ * pixelBytes)
      return withTiffReason(path_ + " declares tiles this check cannot read");
    const std::uint64_t bandBytes = rowBytes * tileHeight_;
    need += tileBytes + bandBytes * (planar_ ? channels_ : 1);
  } else {
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)) != rowBytes)
      return withTiffReason(path_ + " declares rows this check cannot read");
    need += rowBytes * (planar_ ? channels_ : 1);
  }
  if (need > memoryLeft)
    return path_ + " needs " + std::to_string(need >> 20) + " MB of buffers, more than the check takes for its files";
  memoryLeft -= need;

  pixels_.resize(width);
  if (tiled_) {
    tile_.resize(static_cast<std::size_t>(TIFFTileSize64(tif_)));
    for (int c = 0; c < (planar_ ? channels_ : 1); ++c) rows_[c].resize(static_cast<std::size_t>(rowBytes * tileHeight_));
  } else {
    for (int c = 0; c < (planar_ ? channels_ : 1); ++c) rows_[c].resize(static_cast<std::size_t>(rowBytes));
  }
  if (planar_ && !tiled_) {
    // Each plane is read on a handle of its own, so every handle goes
    // through its strips once from the top, as compressed strips are read.
    handleOf_.assign(static_cast<std::size_t>(channels_), tif_);
    for (int c = 1; c < channels_; ++c) {
      // The duplicate shares the file position: the header is read from the
      // start, every later read seeks first.
      const int fd = ::dup(fd_);
      TIFF* handle = fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0 ? TIFFFdOpen(fd, path_.c_str(), "rm") : nullptr;
      if (!handle) {
        if (fd >= 0) ::close(fd);
        return withTiffReason(path_ + " cannot be opened once more for its planes");
      }
      planeHandles_.push_back(handle);
      handleOf_[static_cast<std::size_t>(c)] = handle;
    }
  }
  return {};
}

bool Image::readStrips(int y) {
  for (; next_ <= y; ++next_) {
    if (!planar_) {
      if (TIFFReadScanline(tif_, rows_[0].data(), static_cast<std::uint32_t>(next_), 0) < 0) return false;
      continue;
    }
    for (int c = 0; c < channels_; ++c)
      if (TIFFReadScanline(handleOf_[static_cast<std::size_t>(c)], rows_[c].data(), static_cast<std::uint32_t>(next_),
                           static_cast<std::uint16_t>(sampleOf_[c])) < 0)
        return false;
  }
  Channel channels[4];
  for (int c = 0; c < channels_; ++c) {
    if (planar_) channels[c] = {rows_[c].data(), static_cast<std::size_t>(bytes_)};
    else channels[c] = {rows_[0].data() + static_cast<std::size_t>(sampleOf_[c]) * bytes_,
                        static_cast<std::size_t>(spp_) * bytes_};
  }
  convert(channels);
  return true;
}

bool Image::readBand(int y) {
  const std::size_t pixelBytes = static_cast<std::size_t>(planar_ ? 1 : spp_) * bytes_;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * pixelBytes;
  const int top = static_cast<int>(y / tileHeight_ * tileHeight_);
  if (top != bandTop_) {
    bandTop_ = -1;
    const int rows = static_cast<int>(std::min<std::int64_t>(tileHeight_, height_ - top));
    const std::size_t tileRowBytes = static_cast<std::size_t>(tileWidth_) * pixelBytes;
    for (std::int64_t x = 0; x < width_; x += tileWidth_) {
      const std::size_t copy = static_cast<std::size_t>(std::min<std::int64_t>(tileWidth_, width_ - x)) * pixelBytes;
      for (int c = 0; c < (planar_ ? channels_ : 1); ++c) {
        const auto sample = static_cast<std::uint16_t>(planar_ ? sampleOf_[c] : 0);
        if (TIFFReadTile(tif_, tile_.data(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(top), 0,
                         sample) < 0)
          return false;
        for (int r = 0; r < rows; ++r)
          std::memcpy(rows_[c].data() + static_cast<std::size_t>(r) * rowBytes + static_cast<std::size_t>(x) * pixelBytes,
                      tile_.data() + static_cast<std::size_t>(r) * tileRowBytes, copy);
      }
    }
    bandTop_ = top;
  }
  const std::size_t offset = static_cast<std::size_t>(y - top) * rowBytes;
  Channel channels[4];
  for (int c = 0; c < channels_; ++c) {
    if (planar_) channels[c] = {rows_[c].data() + offset, static_cast<std::size_t>(bytes_)};
    else channels[c] = {rows_[0].data() + offset + static_cast<std::size_t>(sampleOf_[c]) * bytes_, pixelBytes};
  }
  convert(channels);
  return true;
}

void Image::convert(const Channel* channels) {
  switch (sample_) {
    case Sample::u8: convertAs<std::uint8_t>(channels); break;
    case Sample::u16: convertAs<std::uint16_t>(channels); break;
    case Sample::u32: convertAs<std::uint32_t>(channels); break;
    case Sample::f32: convertAs<float>(channels); break;
    case Sample::f64: convertAs<double>(channels); break;
  }
}

// One row into pixels, for one kind of sample, grey or RGB, with or without alpha.
template <class T, int kColours, bool kAlpha>
void convertRow(const Channel* channels, std::int64_t width, Pixel* out) {
  constexpr int kChannels = kColours + (kAlpha ? 1 : 0);
  const unsigned char* base[kChannels];
  std::size_t step[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    base[c] = channels[c].base;
    step[c] = channels[c].step;
  }
  for (std::int64_t x = 0; x < width; ++x) {
    const auto at = static_cast<std::size_t>(x);
    std::uint8_t level = 0;
    bool any = false;
    for (int c = 0; c < kColours; ++c) {
      const T v = load<T>(base[c] + at * step[c]);
      level = std::max(level, toLevel(v));
      if constexpr (!kAlpha) any = any || v != T{};
    }
    if constexpr (kAlpha) {
      const T a = load<T>(base[kColours] + at * step[kColours]);
      out[at] = Pixel{level, atLeastHalf(a), isZero(a)};
    } else {
      out[at] = Pixel{level, any, false};
    }
  }
}

template <class T>
void Image::convertAs(const Channel* channels) {
  Pixel* out = pixels_.data();
  if (colours_ == 3) {
    if (alpha_) convertRow<T, 3, true>(channels, width_, out);
    else convertRow<T, 3, false>(channels, width_, out);
  } else {
    if (alpha_) convertRow<T, 1, true>(channels, width_, out);
    else convertRow<T, 1, false>(channels, width_, out);
  }
}

Result cannotJudge(const std::string& blend, const std::string& why) {
  return {Verdict::cannotJudge, "cannot judge the blend " + blend + ": " + why + "; it is not passed"};
}

// How bright each layer is around a place of the canvas: the mean of its
// pixels' brightest colours (0..255) over what it covers within kAround pixels
// of (x, y); layers covering fewer than kAroundPixels there are left out.
// Read afresh, as the check's own pass has gone past those rows.
constexpr int kAround = 24;
constexpr long long kAroundPixels = 64;
std::vector<double> brightnessAround(const std::vector<std::string>& layers, std::int64_t x, std::int64_t y) {
  std::vector<double> means;
  for (const std::string& path : layers) {
    std::uint64_t memory = kMemoryBudget;
    Image layer;
    if (!layer.open(path, memory).empty()) continue;
    const std::int64_t top = std::max<std::int64_t>(0, y - kAround - layer.y0());
    const std::int64_t bottom = std::min<std::int64_t>(layer.height() - 1, y + kAround - layer.y0());
    const std::int64_t left = std::max<std::int64_t>(0, x - kAround - layer.x0());
    const std::int64_t right = std::min<std::int64_t>(layer.width() - 1, x + kAround - layer.x0());
    if (top > bottom || left > right) continue;
    double sum = 0;
    long long count = 0;
    bool readable = true;
    for (std::int64_t r = 0; r <= bottom && readable; ++r) {
      readable = layer.read(static_cast<int>(r));
      if (!readable || r < top) continue;
      for (std::int64_t c = left; c <= right; ++c) {
        const Pixel& p = layer.pixels()[c];
        if (!p.covered) continue;
        sum += p.level;
        ++count;
      }
    }
    if (readable && count >= kAroundPixels) means.push_back(sum / static_cast<double>(count));
  }
  return means;
}

// Layers differ strongly in brightness where the brightest is at least twice
// as bright as the dimmest and 48 levels of 255 above it: photographs about
// two stops apart or more, whose difference a blender does not even out.
bool differStrongly(const std::vector<double>& means, double& dimmest, double& brightest) {
  if (means.size() < 2) return false;
  dimmest = *std::min_element(means.begin(), means.end());
  brightest = *std::max_element(means.begin(), means.end());
  return brightest >= 2 * dimmest && brightest - dimmest >= 48;
}

// The files, the blend first: empty when all of them can be read, else why
// not (the budget of their buffers counted down as each is opened).
std::string openFiles(const std::vector<std::string>& paths, std::vector<std::unique_ptr<Image>>& images,
                      std::uint64_t& memoryLeft) {
  for (const std::string& path : paths) {
    images.push_back(std::make_unique<Image>());
    const std::string why = images.back()->open(path, memoryLeft);
    if (!why.empty()) return why;
  }
  return {};
}

// Where the files lie on the panorama canvas: the layers' area [lx0, lx1) x
// [ly0, ly1), the blend's [bx0, bx1) x [by0, by1), and the canvas corner of
// all the files (cx0, cy0).
struct Canvas {
  std::int64_t lx0 = std::numeric_limits<std::int64_t>::max(), ly0 = std::numeric_limits<std::int64_t>::max();
  std::int64_t lx1 = std::numeric_limits<std::int64_t>::min(), ly1 = std::numeric_limits<std::int64_t>::min();
  std::int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  std::int64_t cx0 = 0, cy0 = 0;
};

// Places the blend and its layers on the canvas: empty when the blend can be
// judged there, else why not.
std::string placeOnCanvas(const std::vector<std::unique_ptr<Image>>& images, Canvas& c) {
  for (std::size_t i = 1; i < images.size(); ++i) {
    const Image& layer = *images[i];
    c.lx0 = std::min(c.lx0, layer.x0());
    c.ly0 = std::min(c.ly0, layer.y0());
    c.lx1 = std::max(c.lx1, layer.x0() + layer.width());
    c.ly1 = std::max(c.ly1, layer.y0() + layer.height());
  }
  const Image& blend = *images.front();
  c.bx0 = blend.x0();
  c.by0 = blend.y0();
  c.bx1 = c.bx0 + blend.width();
  c.by1 = c.by0 + blend.height();
  if (!blend.placed() && (c.lx1 > c.bx1 || c.ly1 > c.by1))
    return "it carries no position tags, and at the canvas origin (" + std::to_string(c.bx1) + " x " +
           std::to_string(c.by1) + " pixels) it does not reach to where its layers end (" + std::to_string(c.lx1) +
           "," + std::to_string(c.ly1) + "); a blend cut to its layers must say where it lies";
  c.cx0 = std::min(c.lx0, c.bx0);
  c.cy0 = std::min(c.ly0, c.by0);
  if (std::max(c.lx1, c.bx1) - c.cx0 > kLargestSide || std::max(c.ly1, c.by1) - c.cy0 > kLargestSide)
    return "the blend and its layers lie more than " + std::to_string(kLargestSide) + " pixels apart on the canvas";
  return {};
}

// The layers' rows are read kRim rows ahead of the row judged: whether a
// pixel lies at the rim depends on the rows below it. A ring keeps the canvas
// rows from kRim + 1 above the row judged to the row read.
constexpr std::size_t kRingRows = 2 * kRim + 2;

// The layers' area, cut into blocks from the canvas corner of all the files,
// and what its rows take: per canvas pixel four bytes for each row of the
// ring, three rows of black pixels and a count; six bytes a block; three rows
// of coverage per layer; and three rows as wide as the widest layer or the
// canvas.
struct RowLayout {
  std::size_t width = 0;         // of the layers' area
  std::int64_t firstBlock = 0;   // the block of its first column, counted from the canvas corner
  std::size_t blocksAcross = 0;
  std::size_t widestLayer = 0;   // with two columns of padding either side
  std::uint64_t bytes = 0;       // what the rows take
};

RowLayout rowLayout(const std::vector<std::unique_ptr<Image>>& images, const Canvas& c) {
  RowLayout r;
  r.width = static_cast<std::size_t>(c.lx1 - c.lx0);
  r.firstBlock = floorDiv(c.lx0 - c.cx0, kBlock);
  r.blocksAcross = static_cast<std::size_t>(floorDiv(c.lx1 - 1 - c.cx0, kBlock) - r.firstBlock + 1);
  r.bytes = static_cast<std::uint64_t>(r.width) * (4 * kRingRows + 3 + sizeof(std::uint16_t)) +
            static_cast<std::uint64_t>(r.blocksAcross) * 6;
  for (std::size_t i = 1; i < images.size(); ++i) {
    const auto w = static_cast<std::size_t>(images[i]->width()) + 4;
    r.widestLayer = std::max(r.widestLayer, w);
    r.bytes += 3 * static_cast<std::uint64_t>(w);
  }
  r.bytes += 3 * static_cast<std::uint64_t>(std::max(r.width, r.widestLayer));
  return r;
}

// One pass down the canvas: the layers' rows are read kRim rows ahead of the
// blend's row judged against them; failed blocks, empty pixels and spots of
// black pixels are counted on the way.
class CanvasPass {
 public:
  CanvasPass(const std::vector<std::unique_ptr<Image>>& images, const Canvas& canvas, const RowLayout& layout);
  // False when a row of a file could not be read (readError says why).
  bool run();
  // The verdict on what the pass found; paths as the check was given them.
  Result verdict(const std::vector<std::string>& paths) const;

  const std::string& readError() const { return readError_; }

 private:
  std::size_t slot(std::int64_t y) const {
    return static_cast<std::size_t>((y - c_.ly0) % static_cast<std::int64_t>(kRingRows)) * width_;
  }
  bool readLayers(std::int64_t t);
  void markNearRim(std::int64_t t);
  void markEdges(std::int64_t y);
  bool judge(std::int64_t y);
  void countFailedBlocks(std::int64_t y);
  void findSpots(std::int64_t y, const unsigned char* below);
  std::string failures() const;

  const std::vector<std::unique_ptr<Image>>& images_;
  Image& blend_;
  const Canvas c_;
  const std::size_t width_;
  const std::int64_t firstBlock_;
  const std::size_t blocksAcross_;
  std::vector<int> wrongInBlock_;
  std::vector<unsigned char> emptyInBlock_;
  std::vector<unsigned char> outsideInBlock_;
  // Per pixel of each canvas row in the ring: whether a layer covers it, the
  // dimmest of the covering layers' brightest colours, whether an uncovered
  // pixel lies within kRim pixels of it in its row, and whether it lies where
  // a layer's edge is.
  std::vector<unsigned char> covered_, rowNearRim_, edge_;
  std::vector<std::uint8_t> dimmest_;
  // Per pixel: in how many of the rows from kRim above the row judged to kRim
  // below it an uncovered pixel lies within kRim pixels.
  std::vector<std::uint16_t> rimCount_;
  // Per layer, what it covers of its last three rows read (by row modulo 3),
  // with two columns on either side that it never covers.
  std::vector<std::vector<unsigned char>> coverage_;
  const std::vector<unsigned char> none_;
  std::vector<unsigned char> anyDown_, allDown_;
  // Per pixel of the last three rows judged: black where the layers show image.
  std::vector<unsigned char> lost_[3];
  // Without alpha the blend says nothing of where it holds image: its black
  // is judged as black, against the layers.
  const bool blendAlpha_;
  long long failedBlocks_ = 0, failedOutside_ = 0, emptyPixels_ = 0, blackPixels_ = 0;
  std::int64_t firstX_ = 0, firstY_ = 0;
  bool spot_ = false;
  std::int64_t spotX_ = 0, spotY_ = 0;
  std::string readError_;
};

CanvasPass::CanvasPass(const std::vector<std::unique_ptr<Image>>& images, const Canvas& canvas,
                       const RowLayout& layout)
    : images_(images),
      blend_(*images.front()),
      c_(canvas),
      width_(layout.width),
      firstBlock_(layout.firstBlock),
      blocksAcross_(layout.blocksAcross),
      wrongInBlock_(layout.blocksAcross, 0),
      emptyInBlock_(layout.blocksAcross, 0),
      outsideInBlock_(layout.blocksAcross, 0),
      covered_(kRingRows * layout.width),
      rowNearRim_(kRingRows * layout.width),
      edge_(kRingRows * layout.width),
      dimmest_(kRingRows * layout.width),
      rimCount_(layout.width, 0),
      coverage_(3 * (images.size() - 1)),
      none_(std::max(layout.width, layout.widestLayer), 0),
      anyDown_(layout.widestLayer),
      allDown_(layout.widestLayer),
      lost_{std::vector<unsigned char>(layout.width), std::vector<unsigned char>(layout.width),
            std::vector<unsigned char>(layout.width)},
      blendAlpha_(blend_.hasAlpha()) {
  for (std::size_t i = 1; i < images.size(); ++i)
    for (int k = 0; k < 3; ++k)
      coverage_[3 * (i - 1) + static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(images[i]->width()) + 4, 0);
}

// Row t of the layers is read kRim rows ahead of the row judged; past the
// last one only the judging goes on.
bool CanvasPass::run() {
  for (std::int64_t t = c_.ly0; t < c_.ly1 + kRim; ++t) {
    if (t < c_.ly1) {
      if (!readLayers(t)) return false;
      markNearRim(t);
    }
    if (t > c_.ly0 && t - 1 < c_.ly1) markEdges(t - 1);
    const std::int64_t y = t - kRim;
    if (y < c_.ly0) continue;
    // The rows that count for row y's rim start kRim above it.
    if (y - kRim - 1 >= c_.ly0) {
      const unsigned char* leaving = rowNearRim_.data() + slot(y - kRim - 1);
      for (std::size_t i = 0; i < width_; ++i) rimCount_[i] = static_cast<std::uint16_t>(rimCount_[i] - leaving[i]);
    }
    if (!judge(y)) return false;
    if (y > c_.ly0) findSpots(y - 1, lost_[static_cast<std::size_t>((y - c_.ly0) % 3)].data());
  }
  findSpots(c_.ly1 - 1, nullptr);
  return true;
}

// Reads row t of the layers: which pixels they cover, and the dimmest colour
// of the covering layers.
bool CanvasPass::readLayers(std::int64_t t) {
  unsigned char* cov = covered_.data() + slot(t);
  std::uint8_t* dim = dimmest_.data() + slot(t);
  std::fill(cov, cov + width_, 0);
  std::fill(dim, dim + width_, 255);
  for (std::size_t i = 1; i < images_.size(); ++i) {
    Image& layer = *images_[i];
    if (t < layer.y0() || t >= layer.y0() + layer.height()) continue;
    tLastTiffError.clear();
    const std::int64_t r = t - layer.y0();
    if (!layer.read(static_cast<int>(r))) {
      readError_ = withTiffReason("the rows of " + layer.path() + " cannot be read");
      return false;
    }
    const Pixel* row = layer.pixels();
    unsigned char* mine = coverage_[3 * (i - 1) + static_cast<std::size_t>(r % 3)].data() + 2;
    const auto from = static_cast<std::size_t>(layer.x0() - c_.lx0);
    for (std::int64_t x = 0; x < layer.width(); ++x) {
      const Pixel& p = row[x];
      mine[x] = p.covered ? 1 : 0;
      if (!p.covered) continue;
      const std::size_t at = from + static_cast<std::size_t>(x);
      cov[at] = 1;
      dim[at] = std::min(dim[at], p.level);
    }
  }
  return true;
}

// Marks the pixels of layer row t that have an uncovered one (or the end of
// the layers' area) within kRim pixels in the row, and counts them in.
void CanvasPass::markNearRim(std::int64_t t) {
  const unsigned char* cov = covered_.data() + slot(t);
  unsigned char* near = rowNearRim_.data() + slot(t);
  std::int64_t last = -1;  // the last uncovered pixel to the left: beyond the area, none is covered
  for (std::size_t i = 0; i < width_; ++i) {
    if (!cov[i]) last = static_cast<std::int64_t>(i);
    near[i] = static_cast<std::int64_t>(i) - last <= kRim ? 1 : 0;
  }
  last = static_cast<std::int64_t>(width_);  // the next one to the right
  for (std::size_t i = width_; i-- > 0;) {
    if (!cov[i]) last = static_cast<std::int64_t>(i);
    near[i] |= last - static_cast<std::int64_t>(i) <= kRim ? 1 : 0;
    rimCount_[i] = static_cast<std::uint16_t>(rimCount_[i] + near[i]);
  }
}

// Marks where some layer covers part of a pixel's 3 x 3 neighbourhood but not
// all of it, in canvas row y; the layers' rows y - 1 to y + 1 are read.
void CanvasPass::markEdges(std::int64_t y) {
  unsigned char* atEdge = edge_.data() + slot(y);
  std::fill(atEdge, atEdge + width_, 0);
  for (std::size_t i = 1; i < images_.size(); ++i) {
    const Image& layer = *images_[i];
    const std::int64_t r = y - layer.y0();
    if (r < -1 || r > layer.height()) continue;
    const unsigned char* rows[3];
    for (int k = 0; k < 3; ++k) {
      const std::int64_t lr = r - 1 + k;
      rows[k] = lr >= 0 && lr < layer.height() ? coverage_[3 * (i - 1) + static_cast<std::size_t>(lr % 3)].data()
                                               : none_.data();
    }
    const auto n = static_cast<std::size_t>(layer.width()) + 4;
    for (std::size_t j = 0; j < n; ++j) {
      anyDown_[j] = rows[0][j] | rows[1][j] | rows[2][j];
      allDown_[j] = rows[0][j] & rows[1][j] & rows[2][j];
    }
    // Padded column j is the layer's column j - 2: the pixels just beside
    // the layer are at its edge too.
    for (std::size_t j = 1; j + 1 < n; ++j) {
      if (!(anyDown_[j - 1] | anyDown_[j] | anyDown_[j + 1]) || (allDown_[j - 1] & allDown_[j] & allDown_[j + 1]))
        continue;
      const std::int64_t x = layer.x0() + static_cast<std::int64_t>(j) - 2;
      if (x >= c_.lx0 && x < c_.lx1) atEdge[x - c_.lx0] = 1;
    }
  }
}

// Judges canvas row y against the blend: blocks, empty pixels, and black
// where the layers show image, away from the blender's own edges.
bool CanvasPass::judge(std::int64_t y) {
  const unsigned char* cov = covered_.data() + slot(y);
  const std::uint8_t* dim = dimmest_.data() + slot(y);
  const unsigned char* atEdge = edge_.data() + slot(y);
  // Rows beyond the layers' area are uncovered.
  const bool rowsAtRim = y - kRim < c_.ly0 || y + kRim >= c_.ly1;
  std::vector<unsigned char>& lostRow = lost_[static_cast<std::size_t>((y - c_.ly0) % 3)];
  std::fill(lostRow.begin(), lostRow.end(), 0);
  const Pixel* out = nullptr;
  if (y >= c_.by0 && y < c_.by1) {
    tLastTiffError.clear();
    if (!blend_.read(static_cast<int>(y - c_.by0))) {
      readError_ = withTiffReason("the rows of " + blend_.path() + " cannot be read");
      return false;
    }
    out = blend_.pixels();
  }
  for (std::size_t i = 0; i < width_; ++i) {
    if (!cov[i]) continue;
    const std::int64_t x = c_.lx0 + static_cast<std::int64_t>(i);
    const std::size_t block = static_cast<std::size_t>(floorDiv(x - c_.cx0, kBlock) - firstBlock_);
    // A pixel the blend does not hold at all is lost, however few there are.
    if (!out || x < c_.bx0 || x >= c_.bx1) {
      ++emptyPixels_;
      emptyInBlock_[block] = 1;
      outsideInBlock_[block] = 1;
      continue;
    }
    const Pixel& p = out[x - c_.bx0];
    if (blendAlpha_ && p.transparent) {
      ++emptyPixels_;
      emptyInBlock_[block] = 1;
    } else if (blendAlpha_ && !p.covered) {
      ++wrongInBlock_[block];
    } else if (p.level <= kDarkLevel && dim[i] >= kSeenLevel && !atEdge[i] && !rowsAtRim && rimCount_[i] == 0) {
      lostRow[i] = 1;
      ++blackPixels_;
    }
  }
  if (floorDiv(y - c_.cy0, kBlock) != floorDiv(y + 1 - c_.cy0, kBlock) || y + 1 == c_.ly1) countFailedBlocks(y);
  return true;
}

// At the last row of a row of blocks: counts its failed blocks and starts the
// next one.
void CanvasPass::countFailedBlocks(std::int64_t y) {
  for (std::size_t b = 0; b < blocksAcross_; ++b) {
    if (!emptyInBlock_[b] && wrongInBlock_[b] * 2 < kBlock * kBlock) continue;
    if (failedBlocks_ == 0) {
      firstX_ = c_.cx0 + (firstBlock_ + static_cast<std::int64_t>(b)) * kBlock;
      firstY_ = c_.cy0 + floorDiv(y - c_.cy0, kBlock) * kBlock;
    }
    ++failedBlocks_;
    if (outsideInBlock_[b]) ++failedOutside_;
  }
  std::fill(wrongInBlock_.begin(), wrongInBlock_.end(), 0);
  std::fill(emptyInBlock_.begin(), emptyInBlock_.end(), 0);
  std::fill(outsideInBlock_.begin(), outsideInBlock_.end(), 0);
}

// Finds the spots among the black pixels of row y, its neighbours above and
// below judged (below: nullptr when there is no row).
void CanvasPass::findSpots(std::int64_t y, const unsigned char* below) {
  const unsigned char* above =
      y > c_.ly0 ? lost_[static_cast<std::size_t>((y - 1 - c_.ly0) % 3)].data() : none_.data();
  const unsigned char* row = lost_[static_cast<std::size_t>((y - c_.ly0) % 3)].data();
  if (!below) below = none_.data();
  for (std::size_t i = 0; i < width_; ++i) {
    if (!row[i]) continue;
    const std::size_t left = i > 0 ? i - 1 : i, right = i + 1 < width_ ? i + 1 : i;
    int around = -1;  // the pixel itself is among the nine
    std::int64_t fy = 0, fx = 0;  // the first of them, row by row
    for (int k = 0; k < 3; ++k) {
      const unsigned char* r = k == 0 ? above : k == 1 ? row : below;
      for (std::size_t j = left; j <= right; ++j) {
        if (!r[j]) continue;
        if (++around == 0) {
          fy = y - 1 + k;
          fx = c_.lx0 + static_cast<std::int64_t>(j);
        }
      }
    }
    if (around < 2) continue;
    if (!spot_ || fy < spotY_ || (fy == spotY_ && fx < spotX_)) {
      spotX_ = fx;
      spotY_ = fy;
    }
    spot_ = true;
  }
}

// What failed, in parts joined by "; ".
std::string CanvasPass::failures() const {
  std::vector<std::string> parts;
  if (spot_)
    parts.push_back(std::to_string(blackPixels_) + (blackPixels_ == 1 ? " pixel" : " pixels") +
                    " black where every layer shows image, the first spot at " + std::to_string(spotX_) + "," +
                    std::to_string(spotY_) + " of the panorama");
  if (failedBlocks_ > 0)
    parts.push_back(std::to_string(failedBlocks_) +
                    (failedBlocks_ == 1 ? " block of 16 x 16 pixels, at " : " blocks of 16 x 16 pixels, the first at ") +
                    std::to_string(firstX_) + "," + std::to_string(firstY_) + " of the panorama");
  if (emptyPixels_ > 0)
    parts.push_back(std::to_string(emptyPixels_) +
                    (emptyPixels_ == 1 ? " pixel the layers hold is" : " pixels the layers hold are") +
                    " empty in the blend");
  if (failedOutside_ > 0)
    parts.push_back(std::to_string(failedOutside_) + " of the blocks reach beyond the blend, which covers " +
                    std::to_string(c_.bx0) + "," + std::to_string(c_.by0) + " to " + std::to_string(c_.bx1) + "," +
                    std::to_string(c_.by1));
  std::string where;
  for (const std::string& part : parts) where += (where.empty() ? "" : "; ") + part;
  return where;
}

Result CanvasPass::verdict(const std::vector<std::string>& paths) const {
  const std::size_t layerCount = images_.size() - 1;
  if (failedBlocks_ == 0 && !spot_)
    return {Verdict::sound, blend_.path() + ": the blend holds image wherever " +
                                (layerCount == 1 ? std::string("its layer does")
                                                 : "its " + std::to_string(layerCount) + " layers do")};
  std::string message = blend_.path() + ": the blend is black or empty where the layers hold image (" + failures() +
                        "): the blender failed on these layers";
  // Where the layers beside the failed place differ strongly in brightness,
  // the photographs' exposures are the cause, not the blender's arguments.
  const std::int64_t atX = spot_ ? spotX_ : firstX_ + kBlock / 2, atY = spot_ ? spotY_ : firstY_ + kBlock / 2;
  double dimmest = 0, brightest = 0;
  if (differStrongly(brightnessAround(std::vector<std::string>(paths.begin() + 1, paths.end()), atX, atY), dimmest,
                     brightest)) {
    message += "; the layers there differ strongly in brightness (from " + std::to_string(std::lround(dimmest)) +
               " to " + std::to_string(std::lround(brightest)) + " of 255 on average around " + std::to_string(atX) +
               "," + std::to_string(atY) + "): the photographs differ in exposure, which the blender does not even out";
    return {Verdict::lostWhereExposuresDiffer, message};
  }
  return {Verdict::lost, message};
}

Result check(const std::vector<std::string>& paths) {
  std::uint64_t memoryLeft = kMemoryBudget;
  std::vector<std::unique_ptr<Image>> images;
  if (const std::string why = openFiles(paths, images, memoryLeft); !why.empty())
    return cannotJudge(paths.front(), why);
  const std::string& blend = images.front()->path();
  Canvas canvas;
  if (const std::string why = placeOnCanvas(images, canvas); !why.empty()) return cannotJudge(blend, why);
  const RowLayout layout = rowLayout(images, canvas);
  if (layout.bytes > memoryLeft)
    return cannotJudge(blend, "its rows need " + std::to_string(layout.bytes >> 20) +
                                  " MB beside the files' buffers, more than the check takes");
  CanvasPass pass(images, canvas, layout);
  if (!pass.run()) return cannotJudge(blend, pass.readError());
  return pass.verdict(paths);
}

}  // namespace

Result checkBlend(const std::vector<std::string>& paths) {
  if (paths.size() < 2) return {Verdict::cannotJudge, "no layer named: nothing to check the blend against"};
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(tiffError);
  try {
    return check(paths);
  } catch (const std::bad_alloc&) {
    return cannotJudge(paths.front(), "not enough memory for the check");
  }
}

}  // namespace corv::blendcheck
