#include "test_images.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corv::fusion::test {

TestImage makeImage(int width, int height, int samples, int bits,
                    const std::function<std::uint16_t(int, int, int)>& f) {
  TestImage im;
  im.width = width;
  im.height = height;
  im.samples = samples;
  im.bits = bits;
  im.values.resize(static_cast<std::size_t>(width) * height * samples);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < samples; ++c) im.values[(static_cast<std::size_t>(y) * width + x) * samples + c] = f(x, y, c);
  return im;
}

void writeTiff(const std::string& path, const TestImage& im, Storage storage) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, im.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (im.samples == 4 || im.samples == 2) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, storage == Storage::planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (storage == Storage::tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, storage == Storage::planar ? 7 : 16);
  }
  if (storage == Storage::planar) TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  if (im.position) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<float>(im.position->first / 300.0));
    TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<float>(im.position->second / 300.0));
  }
  auto put = [&](std::vector<unsigned char>& buffer, std::size_t i, std::uint16_t v) {
    if (im.bits == 8) buffer[i] = static_cast<unsigned char>(v);
    else reinterpret_cast<std::uint16_t*>(buffer.data())[i] = v;
  };
  if (storage == Storage::planar) {
    std::vector<unsigned char> plane(static_cast<std::size_t>(im.width) * im.bits / 8);
    for (int c = 0; c < im.samples; ++c)
      for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) put(plane, static_cast<std::size_t>(x), im.at(x, y, c));
        TIFFWriteScanline(tif, plane.data(), y, static_cast<std::uint16_t>(c));
      }
    TIFFClose(tif);
    return;
  }
  if (storage == Storage::tiled) {
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (int ty = 0; ty < im.height; ty += 16)
      for (int tx = 0; tx < im.width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(im.height, ty + 16); ++y)
          for (int x = tx; x < std::min(im.width, tx + 16); ++x)
            for (int c = 0; c < im.samples; ++c)
              put(tile, (static_cast<std::size_t>(y - ty) * 16 + (x - tx)) * im.samples + c, im.at(x, y, c));
        TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
    TIFFClose(tif);
    return;
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(im.width) * im.samples * im.bits / 8);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x)
      for (int c = 0; c < im.samples; ++c) {
        const std::size_t i = static_cast<std::size_t>(x) * im.samples + c;
        if (im.bits == 8) row[i] = static_cast<unsigned char>(im.at(x, y, c));
        else reinterpret_cast<std::uint16_t*>(row.data())[i] = im.at(x, y, c);
      }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

TestImage readTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw std::runtime_error("cannot read " + path);
  TestImage im;
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 8, samples = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  im.width = static_cast<int>(w);
  im.height = static_cast<int>(h);
  im.bits = bits;
  im.samples = samples;
  float xr = 0, yr = 0, xp = 0, yp = 0;
  if (TIFFGetField(tif, TIFFTAG_XPOSITION, &xp) && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) &&
      TIFFGetField(tif, TIFFTAG_YPOSITION, &yp) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr))
    im.position = std::make_pair(static_cast<int>(std::lround(xp * xr)), static_cast<int>(std::lround(yp * yr)));
  im.values.resize(static_cast<std::size_t>(w) * h * samples);
  std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  for (std::uint32_t y = 0; y < h; ++y) {
    TIFFReadScanline(tif, row.data(), y, 0);
    for (std::uint32_t i = 0; i < w * samples; ++i)
      im.values[y * w * samples + i] =
          bits == 8 ? row[i] : reinterpret_cast<const std::uint16_t*>(row.data())[i];
  }
  TIFFClose(tif);
  return im;
}

}  // namespace corv::fusion::test
