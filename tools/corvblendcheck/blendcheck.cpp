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

Result check(const std::vector<std::string>& paths) {
  std::uint64_t memoryLeft = kMemoryBudget;
  std::vector<std::unique_ptr<Image>> images;
  for (const std::string& path : paths) {
    images.push_back(std::make_unique<Image>());
    const std::string why = images.back()->open(path, memoryLeft);
    if (!why.empty()) return cannotJudge(paths.front(), why);
  }
  Image& blend = *images.front();
  const std::size_t layerCount = images.size() - 1;

  // Where the layers lie, and where the blend does.
  std::int64_t lx0 = std::numeric_limits<std::int64_t>::max(), ly0 = lx0;
  std::int64_t lx1 = std::numeric_limits<std::int64_t>::min(), ly1 = lx1;
  for (std::size_t i = 1; i < images.size(); ++i) {
    const Image& layer = *images[i];
    lx0 = std::min(lx0, layer.x0());
    ly0 = std::min(ly0, layer.y0());
    lx1 = std::max(lx1, layer.x0() + layer.width());
    ly1 = std::max(ly1, layer.y0() + layer.height());
  }
  const std::int64_t bx0 = blend.x0(), by0 = blend.y0();
  const std::int64_t bx1 = bx0 + blend.width(), by1 = by0 + blend.height();
  if (!blend.placed() && (lx1 > bx1 || ly1 > by1))
    return cannotJudge(blend.path(), "it carries no position tags, and at the canvas origin (" + std::to_string(bx1) + " x " +
                                  std::to_string(by1) + " pixels) it does not reach to where its layers end (" +
                                  std::to_string(lx1) + "," + std::to_string(ly1) +
                                  "); a blend cut to its layers must say where it lies");
  const std::int64_t cx0 = std::min(lx0, bx0), cy0 = std::min(ly0, by0);
  if (std::max(lx1, bx1) - cx0 > kLargestSide || std::max(ly1, by1) - cy0 > kLargestSide)
    return cannotJudge(blend.path(), "the blend and its layers lie more than " + std::to_string(kLargestSide) +
                                  " pixels apart on the canvas");

  // The layers' area, cut into blocks from the canvas corner of all the files.
  const auto width = static_cast<std::size_t>(lx1 - lx0);
  const std::int64_t firstBlock = floorDiv(lx0 - cx0, kBlock);
  const auto blocksAcross = static_cast<std::size_t>(floorDiv(lx1 - 1 - cx0, kBlock) - firstBlock + 1);
  // The layers' rows are read kRim rows ahead of the row judged: whether a
  // pixel lies at the rim depends on the rows below it. A ring keeps the
  // canvas rows from kRim + 1 above the row judged to the row read.
  constexpr std::size_t kRingRows = 2 * kRim + 2;
  // The rows below: per canvas pixel four bytes for each row of the ring,
  // three rows of black pixels and a count; six bytes a block; three rows of
  // coverage per layer; and three rows as wide as the widest layer or the canvas.
  std::size_t widestLayer = 0;
  std::uint64_t need = static_cast<std::uint64_t>(width) * (4 * kRingRows + 3 + sizeof(std::uint16_t)) +
                       static_cast<std::uint64_t>(blocksAcross) * 6;
  for (std::size_t i = 1; i < images.size(); ++i) {
    const auto w = static_cast<std::size_t>(images[i]->width()) + 4;  // with two columns of padding either side
    widestLayer = std::max(widestLayer, w);
    need += 3 * static_cast<std::uint64_t>(w);
  }
  need += 3 * static_cast<std::uint64_t>(std::max(width, widestLayer));
  if (need > memoryLeft)
    return cannotJudge(blend.path(), "its rows need " + std::to_string(need >> 20) +
                                         " MB beside the files' buffers, more than the check takes");

  std::vector<int> wrongInBlock(blocksAcross, 0);
  std::vector<unsigned char> emptyInBlock(blocksAcross, 0);
  std::vector<unsigned char> outsideInBlock(blocksAcross, 0);
  // Per pixel of each canvas row in the ring: whether a layer covers it, the
  // dimmest of the covering layers' brightest colours, whether an uncovered
  // pixel lies within kRim pixels of it in its row, and whether it lies where
  // a layer's edge is.
  auto slot = [&](std::int64_t y) {
    return static_cast<std::size_t>((y - ly0) % static_cast<std::int64_t>(kRingRows)) * width;
  };
  std::vector<unsigned char> covered(kRingRows * width), rowNearRim(kRingRows * width), edge(kRingRows * width);
  std::vector<std::uint8_t> dimmest(kRingRows * width);
  // Per pixel: in how many of the rows from kRim above the row judged to kRim
  // below it an uncovered pixel lies within kRim pixels.
  std::vector<std::uint16_t> rimCount(width, 0);
  // Per layer, what it covers of its last three rows read (by row modulo 3),
  // with two columns on either side that it never covers.
  std::vector<std::vector<unsigned char>> coverage(3 * layerCount);
  for (std::size_t i = 1; i < images.size(); ++i)
    for (int k = 0; k < 3; ++k)
      coverage[3 * (i - 1) + static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(images[i]->width()) + 4, 0);
  const std::vector<unsigned char> none(std::max(width, widestLayer), 0);
  std::vector<unsigned char> anyDown(widestLayer), allDown(widestLayer);
  // Per pixel of the last three rows judged: black where the layers show image.
  std::vector<unsigned char> lost[3] = {std::vector<unsigned char>(width), std::vector<unsigned char>(width),
                                        std::vector<unsigned char>(width)};
  // Without alpha the blend says nothing of where it holds image: its black
  // is judged as black, against the layers.
  const bool blendAlpha = blend.hasAlpha();
  long long failedBlocks = 0, failedOutside = 0, emptyPixels = 0, blackPixels = 0;
  std::int64_t firstX = 0, firstY = 0;
  bool spot = false;
  std::int64_t spotX = 0, spotY = 0;
  std::string readError;

  // Reads row t of the layers: coverage and dimmest colour, and which pixels
  // have an uncovered one (or the end of the layers' area) within kRim pixels
  // in the row.
  auto readLayers = [&](std::int64_t t) {
    unsigned char* cov = covered.data() + slot(t);
    std::uint8_t* dim = dimmest.data() + slot(t);
    std::fill(cov, cov + width, 0);
    std::fill(dim, dim + width, 255);
    for (std::size_t i = 1; i < images.size(); ++i) {
      Image& layer = *images[i];
      if (t < layer.y0() || t >= layer.y0() + layer.height()) continue;
      tLastTiffError.clear();
      const std::int64_t r = t - layer.y0();
      if (!layer.read(static_cast<int>(r))) {
        readError = withTiffReason("the rows of " + layer.path() + " cannot be read");
        return false;
      }
      const Pixel* row = layer.pixels();
      unsigned char* mine = coverage[3 * (i - 1) + static_cast<std::size_t>(r % 3)].data() + 2;
      const auto from = static_cast<std::size_t>(layer.x0() - lx0);
      for (std::int64_t x = 0; x < layer.width(); ++x) {
        const Pixel& p = row[x];
        mine[x] = p.covered ? 1 : 0;
        if (!p.covered) continue;
        const std::size_t at = from + static_cast<std::size_t>(x);
        cov[at] = 1;
        dim[at] = std::min(dim[at], p.level);
      }
    }
    unsigned char* near = rowNearRim.data() + slot(t);
    std::int64_t last = -1;  // the last uncovered pixel to the left: beyond the area, none is covered
    for (std::size_t i = 0; i < width; ++i) {
      if (!cov[i]) last = static_cast<std::int64_t>(i);
      near[i] = static_cast<std::int64_t>(i) - last <= kRim ? 1 : 0;
    }
    last = static_cast<std::int64_t>(width);  // the next one to the right
    for (std::size_t i = width; i-- > 0;) {
      if (!cov[i]) last = static_cast<std::int64_t>(i);
      near[i] |= last - static_cast<std::int64_t>(i) <= kRim ? 1 : 0;
      rimCount[i] = static_cast<std::uint16_t>(rimCount[i] + near[i]);
    }
    return true;
  };

  // Marks where some layer covers part of a pixel's 3 x 3 neighbourhood but
  // not all of it, in canvas row y; the layers' rows y - 1 to y + 1 are read.
  auto markEdges = [&](std::int64_t y) {
    unsigned char* atEdge = edge.data() + slot(y);
    std::fill(atEdge, atEdge + width, 0);
    for (std::size_t i = 1; i < images.size(); ++i) {
      const Image& layer = *images[i];
      const std::int64_t r = y - layer.y0();
      if (r < -1 || r > layer.height()) continue;
      const unsigned char* rows[3];
      for (int k = 0; k < 3; ++k) {
        const std::int64_t lr = r - 1 + k;
        rows[k] = lr >= 0 && lr < layer.height() ? coverage[3 * (i - 1) + static_cast<std::size_t>(lr % 3)].data()
                                                 : none.data();
      }
      const auto n = static_cast<std::size_t>(layer.width()) + 4;
      for (std::size_t j = 0; j < n; ++j) {
        anyDown[j] = rows[0][j] | rows[1][j] | rows[2][j];
        allDown[j] = rows[0][j] & rows[1][j] & rows[2][j];
      }
      // Padded column j is the layer's column j - 2: the pixels just beside
      // the layer are at its edge too.
      for (std::size_t j = 1; j + 1 < n; ++j) {
        if (!(anyDown[j - 1] | anyDown[j] | anyDown[j + 1]) || (allDown[j - 1] & allDown[j] & allDown[j + 1])) continue;
        const std::int64_t x = layer.x0() + static_cast<std::int64_t>(j) - 2;
        if (x >= lx0 && x < lx1) atEdge[x - lx0] = 1;
      }
    }
  };

  // Judges canvas row y against the blend: blocks, empty pixels, and black
  // where the layers show image, away from the blender's own edges.
  auto judge = [&](std::int64_t y) {
    const unsigned char* cov = covered.data() + slot(y);
    const std::uint8_t* dim = dimmest.data() + slot(y);
    const unsigned char* atEdge = edge.data() + slot(y);
    // Rows beyond the layers' area are uncovered.
    const bool rowsAtRim = y - kRim < ly0 || y + kRim >= ly1;
    std::vector<unsigned char>& lostRow = lost[static_cast<std::size_t>((y - ly0) % 3)];
    std::fill(lostRow.begin(), lostRow.end(), 0);
    const Pixel* out = nullptr;
    if (y >= by0 && y < by1) {
      tLastTiffError.clear();
      if (!blend.read(static_cast<int>(y - by0))) {
        readError = withTiffReason("the rows of " + blend.path() + " cannot be read");
        return false;
      }
      out = blend.pixels();
    }
    for (std::size_t i = 0; i < width; ++i) {
      if (!cov[i]) continue;
      const std::int64_t x = lx0 + static_cast<std::int64_t>(i);
      const std::size_t block = static_cast<std::size_t>(floorDiv(x - cx0, kBlock) - firstBlock);
      // A pixel the blend does not hold at all is lost, however few there are.
      if (!out || x < bx0 || x >= bx1) {
        ++emptyPixels;
        emptyInBlock[block] = 1;
        outsideInBlock[block] = 1;
        continue;
      }
      const Pixel& p = out[x - bx0];
      if (blendAlpha && p.transparent) {
        ++emptyPixels;
        emptyInBlock[block] = 1;
      } else if (blendAlpha && !p.covered) {
        ++wrongInBlock[block];
      } else if (p.level <= kDarkLevel && dim[i] >= kSeenLevel && !atEdge[i] && !rowsAtRim && rimCount[i] == 0) {
        lostRow[i] = 1;
        ++blackPixels;
      }
    }
    if (floorDiv(y - cy0, kBlock) != floorDiv(y + 1 - cy0, kBlock) || y + 1 == ly1) {
      for (std::size_t b = 0; b < blocksAcross; ++b) {
        if (!emptyInBlock[b] && wrongInBlock[b] * 2 < kBlock * kBlock) continue;
        if (failedBlocks == 0) {
          firstX = cx0 + (firstBlock + static_cast<std::int64_t>(b)) * kBlock;
          firstY = cy0 + floorDiv(y - cy0, kBlock) * kBlock;
        }
        ++failedBlocks;
        if (outsideInBlock[b]) ++failedOutside;
      }
      std::fill(wrongInBlock.begin(), wrongInBlock.end(), 0);
      std::fill(emptyInBlock.begin(), emptyInBlock.end(), 0);
      std::fill(outsideInBlock.begin(), outsideInBlock.end(), 0);
    }
    return true;
  };

  // Finds the spots among the black pixels of row y, its neighbours above
  // and below judged (below: nullptr when there is no row).
  auto findSpots = [&](std::int64_t y, const unsigned char* below) {
    const unsigned char* above = y > ly0 ? lost[static_cast<std::size_t>((y - 1 - ly0) % 3)].data() : none.data();
    const unsigned char* row = lost[static_cast<std::size_t>((y - ly0) % 3)].data();
    if (!below) below = none.data();
    for (std::size_t i = 0; i < width; ++i) {
      if (!row[i]) continue;
      const std::size_t left = i > 0 ? i - 1 : i, right = i + 1 < width ? i + 1 : i;
      int around = -1;  // the pixel itself is among the nine
      std::int64_t fy = 0, fx = 0;  // the first of them, row by row
      for (int k = 0; k < 3; ++k) {
        const unsigned char* r = k == 0 ? above : k == 1 ? row : below;
        for (std::size_t j = left; j <= right; ++j) {
          if (!r[j]) continue;
          if (++around == 0) {
            fy = y - 1 + k;
            fx = lx0 + static_cast<std::int64_t>(j);
          }
        }
      }
      if (around < 2) continue;
      if (!spot || fy < spotY || (fy == spotY && fx < spotX)) {
        spotX = fx;
        spotY = fy;
      }
      spot = true;
    }
  };

  // Row t of the layers is read kRim rows ahead of the row judged; past the
  // last one only the judging goes on.
  for (std::int64_t t = ly0; t < ly1 + kRim; ++t) {
    if (t < ly1 && !readLayers(t)) return cannotJudge(blend.path(), readError);
    if (t > ly0 && t - 1 < ly1) markEdges(t - 1);
    const std::int64_t y = t - kRim;
    if (y < ly0) continue;
    // The rows that count for row y's rim start kRim above it.
    if (y - kRim - 1 >= ly0) {
      const unsigned char* leaving = rowNearRim.data() + slot(y - kRim - 1);
      for (std::size_t i = 0; i < width; ++i) rimCount[i] = static_cast<std::uint16_t>(rimCount[i] - leaving[i]);
    }
    if (!judge(y)) return cannotJudge(blend.path(), readError);
    if (y > ly0) findSpots(y - 1, lost[static_cast<std::size_t>((y - ly0) % 3)].data());
  }
  findSpots(ly1 - 1, nullptr);

  if (failedBlocks > 0 || spot) {
    std::vector<std::string> parts;
    if (spot)
      parts.push_back(std::to_string(blackPixels) + (blackPixels == 1 ? " pixel" : " pixels") +
                      " black where every layer shows image, the first spot at " + std::to_string(spotX) + "," +
                      std::to_string(spotY) + " of the panorama");
    if (failedBlocks > 0)
      parts.push_back(std::to_string(failedBlocks) +
                      (failedBlocks == 1 ? " block of 16 x 16 pixels, at " : " blocks of 16 x 16 pixels, the first at ") +
                      std::to_string(firstX) + "," + std::to_string(firstY) + " of the panorama");
    if (emptyPixels > 0)
      parts.push_back(std::to_string(emptyPixels) +
                      (emptyPixels == 1 ? " pixel the layers hold is" : " pixels the layers hold are") +
                      " empty in the blend");
    if (failedOutside > 0)
      parts.push_back(std::to_string(failedOutside) + " of the blocks reach beyond the blend, which covers " +
                      std::to_string(bx0) + "," + std::to_string(by0) + " to " + std::to_string(bx1) + "," +
                      std::to_string(by1));
    std::string where;
    for (const std::string& part : parts) where += (where.empty() ? "" : "; ") + part;
    std::string message = blend.path() + ": the blend is black or empty where the layers hold image (" + where +
                          "): the blender failed on these layers";
    // Where the layers beside the failed place differ strongly in brightness,
    // the photographs' exposures are the cause, not the blender's arguments.
    const std::int64_t atX = spot ? spotX : firstX + kBlock / 2, atY = spot ? spotY : firstY + kBlock / 2;
    double dimmest = 0, brightest = 0;
    if (differStrongly(brightnessAround(std::vector<std::string>(paths.begin() + 1, paths.end()), atX, atY), dimmest,
                       brightest)) {
      message += "; the layers there differ strongly in brightness (from " + std::to_string(std::lround(dimmest)) +
                 " to " + std::to_string(std::lround(brightest)) + " of 255 on average around " +
                 std::to_string(atX) + "," + std::to_string(atY) +
                 "): the photographs differ in exposure, which the blender does not even out";
      return {Verdict::lostWhereExposuresDiffer, message};
    }
    return {Verdict::lost, message};
  }
  return {Verdict::sound, blend.path() + ": the blend holds image wherever " +
                              (layerCount == 1 ? std::string("its layer does")
                                               : "its " + std::to_string(layerCount) + " layers do")};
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
