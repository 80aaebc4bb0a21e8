// corvblendcheck: checks a blended panorama against the layers it was blended
// from, after the blender has said it succeeded.
//
//   corvblendcheck blended.tif layer.tif...
//
// A blender can fail without saying so: enblend's seam-line optimisation, for
// one, can leave a whole region black where the photographs hold image and
// still exit 0. This finds such regions. The panorama is cut into blocks of
// 16 x 16 pixels; a pixel is wrong when a layer covers it and the blend has
// it transparent, or near black (no colour above 8 of 255) while every layer
// that covers it is clearly brighter there (some colour at 32 of 255 or more).
// A block fails when half of its pixels or more are wrong: the thin dark
// lines a multiresolution blend may draw along a sharp edge never fill half a
// block, a region the blender lost does. Positions come from the TIFF
// position tags, so blended image and layers may each start anywhere on the
// panorama canvas; only the blended image's own area is checked.
//
// Exit code 0 when no block fails (or when an image is stored in a way this
// does not read: tiled or planar; it says so), 1 when a block fails or a file
// cannot be read, 2 without file names.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shared/tiffpos.h"

namespace {

constexpr int kBlock = 16;
constexpr int kDarkLevel = 8;     // of 255: the blend is near black
constexpr int kBrightLevel = 32;  // of 255: the layer is clearly not

// A pixel as the check sees it: its brightest colour on a 0..255 scale and
// whether it holds image (alpha at least half, or without alpha any sample not 0).
struct Pixel {
  std::uint8_t level = 0;
  bool covered = false;
};

enum class Open { ok, unreadable, unsupported };

class Image {
 public:
  ~Image() {
    if (tif_) TIFFClose(tif_);
  }

  Open open(const std::string& path) {
    path_ = path;
    tif_ = TIFFOpen(path.c_str(), "rm");  // read, not mapped: the files can be large
    if (!tif_) return Open::unreadable;
    std::uint32_t width = 0, height = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bps_);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000 || spp_ == 0 || extraCount >= spp_)
      return Open::unreadable;
    if (TIFFIsTiled(tif_) || planar != PLANARCONFIG_CONTIG) return Open::unsupported;
    if (format == SAMPLEFORMAT_IEEEFP && bps_ == 32) {
      float_ = true;
    } else if ((format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID) && (bps_ == 8 || bps_ == 16)) {
      float_ = false;
    } else {
      return Open::unsupported;
    }
    colours_ = spp_ - extraCount;
    hasAlpha_ = extraCount > 0;
    const corv::TiffPosition pos = corv::readTiffPosition(tif_);
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    x0_ = pos.x;
    y0_ = pos.y;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * spp_ * (bps_ / 8);
    if (static_cast<std::size_t>(TIFFScanlineSize(tif_)) != rowBytes) return Open::unreadable;
    raw_.resize(rowBytes);
    pixels_.resize(width);
    return Open::ok;
  }

  const std::string& path() const { return path_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int x0() const { return x0_; }
  int y0() const { return y0_; }
  const Pixel* pixels() const { return pixels_.data(); }

  // Reads row y into pixels(); rows are asked for in increasing order, and
  // the rows before it are read through (compressed strips are read from
  // their start).
  bool read(int y) {
    for (; next_ <= y; ++next_)
      if (TIFFReadScanline(tif_, raw_.data(), static_cast<std::uint32_t>(next_)) < 0) return false;
    if (float_) {
      convert(reinterpret_cast<const float*>(raw_.data()));
    } else if (bps_ == 16) {
      convert(reinterpret_cast<const std::uint16_t*>(raw_.data()));
    } else {
      convert(raw_.data());
    }
    return true;
  }

 private:
  static std::uint8_t toLevel(std::uint8_t v) { return v; }
  static std::uint8_t toLevel(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
  static std::uint8_t toLevel(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 1.0f ? 255 : static_cast<std::uint8_t>(v * 255.0f);
  }

  template <class Sample>
  void convert(const Sample* row) {
    const int spp = spp_, colours = colours_;
    for (int x = 0; x < width_; ++x, row += spp) {
      std::uint8_t level = 0;
      for (int c = 0; c < colours; ++c) level = std::max(level, toLevel(row[c]));
      bool covered;
      if (hasAlpha_) {
        covered = toLevel(row[colours]) >= 128;
      } else {
        covered = false;
        for (int c = 0; c < spp && !covered; ++c) covered = row[c] != Sample{};
      }
      pixels_[static_cast<std::size_t>(x)] = Pixel{level, covered};
    }
  }

  std::string path_;
  TIFF* tif_ = nullptr;
  std::uint16_t spp_ = 1, bps_ = 8, colours_ = 1;
  bool float_ = false, hasAlpha_ = false;
  int width_ = 0, height_ = 0, x0_ = 0, y0_ = 0;
  int next_ = 0;  // the next row the file gives
  std::vector<std::uint8_t> raw_;
  std::vector<Pixel> pixels_;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "corvblendcheck: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: corvblendcheck blended.tif layer.tif...\n");
    return 2;
  }
  TIFFSetWarningHandler(nullptr);
  std::vector<std::unique_ptr<Image>> images;
  for (int i = 1; i < argc; ++i) {
    images.push_back(std::make_unique<Image>());
    switch (images.back()->open(argv[i])) {
      case Open::ok: break;
      case Open::unreadable: return fail("cannot read " + std::string(argv[i]));
      case Open::unsupported:
        std::printf("corvblendcheck: %s is stored in a way this check does not read (tiled, planar or of another "
                    "sample type): not checked\n", argv[i]);
        return 0;
    }
  }
  Image& blend = *images.front();
  const int width = blend.width();
  const int blocksAcross = (width + kBlock - 1) / kBlock;
  std::vector<int> wrongInBlock(static_cast<std::size_t>(blocksAcross), 0);
  // Per pixel of a blend row: whether a layer covers it, and the darkest of
  // the covering layers' brightest colours.
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> dimmest(static_cast<std::size_t>(width));
  long long failedBlocks = 0;
  int firstX = -1, firstY = -1;

  for (int y = 0; y < blend.height(); ++y) {
    if (!blend.read(y)) return fail("cannot read the rows of " + blend.path());
    std::fill(covered.begin(), covered.end(), 0);
    std::fill(dimmest.begin(), dimmest.end(), 255);
    const int canvasY = blend.y0() + y;
    for (std::size_t i = 1; i < images.size(); ++i) {
      Image& layer = *images[i];
      const int ly = canvasY - layer.y0();
      if (ly < 0 || ly >= layer.height()) continue;
      const int from = std::max(0, layer.x0() - blend.x0());
      const int to = std::min(width, layer.x0() + layer.width() - blend.x0());
      if (from >= to) continue;
      if (!layer.read(ly)) return fail("cannot read the rows of " + layer.path());
      const Pixel* row = layer.pixels();
      const int shift = blend.x0() - layer.x0();
      for (int x = from; x < to; ++x) {
        const Pixel& p = row[x + shift];
        if (!p.covered) continue;
        const auto at = static_cast<std::size_t>(x);
        covered[at] = 1;
        dimmest[at] = std::min(dimmest[at], p.level);
      }
    }
    const Pixel* out = blend.pixels();
    for (int x = 0; x < width; ++x) {
      if (!covered[static_cast<std::size_t>(x)]) continue;
      const bool hole = !out[x].covered;
      const bool blackened = out[x].level <= kDarkLevel && dimmest[static_cast<std::size_t>(x)] >= kBrightLevel;
      if (hole || blackened) ++wrongInBlock[static_cast<std::size_t>(x / kBlock)];
    }
    if ((y + 1) % kBlock == 0 || y + 1 == blend.height()) {
      for (int b = 0; b < blocksAcross; ++b) {
        if (wrongInBlock[static_cast<std::size_t>(b)] * 2 >= kBlock * kBlock) {
          if (failedBlocks == 0) {
            firstX = blend.x0() + b * kBlock;
            firstY = blend.y0() + (y / kBlock) * kBlock;
          }
          ++failedBlocks;
        }
      }
      std::fill(wrongInBlock.begin(), wrongInBlock.end(), 0);
    }
  }
  if (failedBlocks > 0) {
    return fail(blend.path() + ": the blend is black or empty where the layers hold image (" +
                std::to_string(failedBlocks) + " blocks of 16 x 16 pixels, the first at " + std::to_string(firstX) +
                "," + std::to_string(firstY) + " of the panorama): the blender failed on these layers");
  }
  std::printf("corvblendcheck: %s: the blend holds image wherever its %zu layers do\n", blend.path().c_str(),
              images.size() - 1);
  return 0;
}
