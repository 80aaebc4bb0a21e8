/*
 * Builds images from a function, writes them to TIFF files through libtiff, reads them back, and
 * edits the strip table of a finished file byte by byte. Samples stay interleaved in memory, row
 * by row, and are rearranged into strips, planes or tiles only when written. The single-image and
 * multi-page writers share the same helpers for tags and pixel data, and tags have to be set
 * before pixels because libtiff sizes its strips and tiles from them. The strip-table functions do
 * without libtiff: they take the file's bytes as a string and work on a copy.
 */
#include "test_images.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corv::fusion::test {

// Calls f once per sample, by rows, then pixels, then channels, so an f with state sees that
// order. At width 10 with 3 samples, sample (2, 1, 1) lands at (1 * 10 + 2) * 3 + 1 = 37. With 8
// bits, values above 255 are kept here but lose their high byte when written.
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

namespace {

// Sets the fields of one image in the open file's current directory.
void setFields(TIFF* tif, const TestImage& im, Storage storage, int compression) {
  // Has to run before any pixel is written to the directory, as the strip and tile layout follows
  // from these tags.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, im.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  // The second sample of a grey image and the fourth of a colour one are declared as alpha that is
  // not multiplied into the colours.
  if (im.samples == 4 || im.samples == 2) {
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, storage == Storage::planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (storage == Storage::tiled) {
    // The loops in writeDirectory step by the same 16; a change here has to be made there too.
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
  } else {
    // The 16 has to equal the rows constant in writeTiffPages, which cuts its strips itself.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, storage == Storage::planar ? 7 : 16);
  }
  // Planar storage ignores the compression argument; tiles and contiguous strips use it.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, storage == Storage::planar ? COMPRESSION_LZW : compression);
  // TIFF positions are lengths in the resolution unit, so pixels are divided by 300: 450 pixels
  // become 1.5 inches. Without a position no resolution is written either, and readTiff then
  // leaves the position empty.
  if (im.position) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_XPOSITION, static_cast<float>(im.position->first / 300.0));
    TIFFSetField(tif, TIFFTAG_YPOSITION, static_cast<float>(im.position->second / 300.0));
  }
}

// A row of samples together as the file stores them.
std::vector<unsigned char> fileRow(const TestImage& im, int y) {
  // Bytes, not samples: 10 pixels of 3 samples at 16 bits take 10 * 3 * 16 / 8 = 60.
  std::vector<unsigned char> row(static_cast<std::size_t>(im.width) * im.samples * im.bits / 8);
  for (int x = 0; x < im.width; ++x)
    for (int c = 0; c < im.samples; ++c) {
      // Counts samples, so at 16 bits the cast below places sample i at byte 2 * i, in the
      // machine's own byte order.
      const std::size_t i = static_cast<std::size_t>(x) * im.samples + c;
      if (im.bits == 8) row[i] = static_cast<unsigned char>(im.at(x, y, c));
      else reinterpret_cast<std::uint16_t*>(row.data())[i] = im.at(x, y, c);
    }
  return row;
}

// Writes one image into the open file's current directory.
void writeDirectory(TIFF* tif, const TestImage& im, Storage storage, int compression) {
  // Leaves the directory open: the caller ends it with TIFFClose or TIFFWriteDirectory.
  setFields(tif, im, storage, compression);
  // The index i counts samples at both depths, as in fileRow.
  auto put = [&](std::vector<unsigned char>& buffer, std::size_t i, std::uint16_t v) {
    if (im.bits == 8) buffer[i] = static_cast<unsigned char>(v);
    else reinterpret_cast<std::uint16_t*>(buffer.data())[i] = v;
  };
  if (storage == Storage::planar) {
    std::vector<unsigned char> plane(static_cast<std::size_t>(im.width) * im.bits / 8);
    // One plane is finished before the next begins, because compressed scanlines have to reach
    // libtiff in order.
    for (int c = 0; c < im.samples; ++c)
      for (int y = 0; y < im.height; ++y) {
        for (int x = 0; x < im.width; ++x) put(plane, static_cast<std::size_t>(x), im.at(x, y, c));
        TIFFWriteScanline(tif, plane.data(), y, static_cast<std::uint16_t>(c));
      }
    return;
  }
  if (storage == Storage::tiled) {
    // The size comes from the tile tags set above: 16 * 16 pixels of 3 samples at 16 bits give
    // 1536 bytes.
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (int ty = 0; ty < im.height; ty += 16)
      for (int tx = 0; tx < im.width; tx += 16) {
        // The buffer is reused, and tiles at the right and bottom edges are partly filled. For a
        // width of 20 the second tile has 4 columns of image; clearing keeps the other 12 at zero
        // instead of the previous tile's samples.
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(im.height, ty + 16); ++y)
          for (int x = tx; x < std::min(im.width, tx + 16); ++x)
            for (int c = 0; c < im.samples; ++c)
              put(tile, (static_cast<std::size_t>(y - ty) * 16 + (x - tx)) * im.samples + c, im.at(x, y, c));
        // libtiff takes the pixel position of the tile's corner here, not a tile number.
        TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
    return;
  }
  // The temporary row lives until the end of the call, so its pointer stays valid while libtiff
  // reads it.
  for (int y = 0; y < im.height; ++y) TIFFWriteScanline(tif, fileRow(im, y).data(), y, 0);
}

}  // namespace

// TIFFClose also writes the pending directory, so no TIFFWriteDirectory is needed for a single
// image.
void writeTiff(const std::string& path, const TestImage& im, Storage storage, int compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  writeDirectory(tif, im, storage, compression);
  TIFFClose(tif);
}

// Works in two passes. The first writes the directories in page order, with the pixels of ordinary
// pages; the second returns to the directoryFirst pages and appends their strips. For pages A, B,
// C with B directoryFirst, the file holds A's strips and directory, B's directory, C's strips and
// directory, then B's strips.
void writeTiffPages(const std::string& path, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const Page& page = pages[k];
    // The second pass builds interleaved strips with fileRow, which fits neither planes nor tiles.
    if (page.directoryFirst && page.storage != Storage::contiguous)
      throw std::runtime_error("a directory before its strips needs contiguous samples");
    if (page.directoryFirst) {
      // The strip tables are kept free in the directory and filled in when
      // the strips are written below.
      setFields(tif, page.image, page.storage, page.compression);
      if (page.subfileType != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, page.subfileType);
      // The order matters: deferring comes first, then the check sets up the strip arrays though
      // no strip has been written, and TIFFWriteDirectory below then reserves their place.
      TIFFDeferStrileArrayWriting(tif);
      TIFFWriteCheck(tif, 0, "writeTiffPages");
    } else {
      writeDirectory(tif, page.image, page.storage, page.compression);
      if (page.subfileType != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, page.subfileType);
    }
    // Closes page k and starts an empty directory for the next one.
    if (!TIFFWriteDirectory(tif)) throw std::runtime_error("cannot write " + path);
  }
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const Page& page = pages[k];
    if (!page.directoryFirst) continue;
    // Page k is directory k, since the first pass wrote one directory per page in order.
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(k))) throw std::runtime_error("cannot write " + path);
    const TestImage& im = page.image;
    // Strip numbers follow from top / rows, so this has to match the rows per strip in setFields.
    // A height of 40 gives strips 0, 1 and 2 with 16, 16 and 8 rows.
    const int rows = 16;
    for (int top = 0; top < im.height; top += rows) {
      std::vector<unsigned char> strip;
      for (int y = top; y < std::min(im.height, top + rows); ++y) {
        const std::vector<unsigned char> row = fileRow(im, y);
        strip.insert(strip.end(), row.begin(), row.end());
      }
      if (TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(top / rows), strip.data(),
                                static_cast<tmsize_t>(strip.size())) < 0)
        throw std::runtime_error("cannot write " + path);
    }
    // Fills in the reserved strip tables of the current directory, so it has to come before the
    // next TIFFSetDirectory.
    if (!TIFFForceStrileArrayWriting(tif)) throw std::runtime_error("cannot write " + path);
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
  // The position is set when all four tags are present. Rounding undoes the float error of the
  // division by 300, where a plain cast could turn 449.99997 into 449.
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

namespace {

// A classic TIFF's byte order, read and written.
struct TiffBytes {
  // A reference, so that setValues changes and grows the caller's string.
  std::string& bytes;
  bool little;
  explicit TiffBytes(std::string& b) : bytes(b), little(b.size() >= 8 && b[0] == 'I') {
    // The lengths are given because both headers contain a zero byte, at which a plain literal
    // would end.
    const std::string head = b.substr(0, 4);
    if (head != std::string("II*\0", 4) && head != std::string("MM\0*", 4)) throw std::runtime_error("not a classic TIFF");
  }
  // Gathers the value from its most significant byte down. In a little-endian file the bytes 10 01
  // (hex) are read from the end and give 0x0110.
  std::uint32_t get(std::size_t at, int size) const {
    if (at + static_cast<std::size_t>(size) > bytes.size()) throw std::runtime_error("TIFF value out of the file");
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(little ? size - 1 - i : i)]);
      v = (v << 8) | byte;
    }
    return v;
  }
  // The mirror of get. The range has to exist already; setValues grows the string before it writes
  // a list.
  void put(std::size_t at, int size, std::uint32_t v) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (little ? i : size - 1 - i);
      bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xff);
    }
  }
  // Where the first directory's entry of a tag is.
  std::size_t entry(std::uint16_t tag) const {
    // Byte 4 holds the offset of the directory, which is a 2-byte count followed by 12-byte
    // entries. With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
    const std::size_t ifd = get(4, 4);
    const std::uint32_t count = get(ifd, 2);
    for (std::uint32_t i = 0; i < count; ++i)
      if (get(ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
    throw std::runtime_error("no tag " + std::to_string(tag));
  }
  std::vector<std::uint64_t> values(std::uint16_t tag) const {
    const std::size_t e = entry(tag);
    const std::uint32_t type = get(e + 2, 2), count = get(e + 4, 4);
    // Type 3 is SHORT, with 2 bytes a value; other types are read as 4-byte values.
    const int size = type == 3 ? 2 : 4;
    // A list of up to 4 bytes sits in the entry itself, a longer one at the offset stored there:
    // two SHORTs fit, two LONGs do not.
    const std::size_t at = static_cast<std::size_t>(count) * size <= 4 ? e + 8 : get(e + 8, 4);
    std::vector<std::uint64_t> v;
    for (std::uint32_t i = 0; i < count; ++i) v.push_back(get(at + static_cast<std::size_t>(i) * size, size));
    return v;
  }
  // The tag has to be in the directory already, otherwise entry throws. The old list stays in the
  // file unreferenced, so nothing after it moves.
  void setValues(std::uint16_t tag, const std::vector<std::uint64_t>& v) {
    const std::size_t e = entry(tag);
    put(e + 2, 2, 4);
    put(e + 4, 4, static_cast<std::uint32_t>(v.size()));
    if (v.size() == 1) {
      put(e + 8, 4, static_cast<std::uint32_t>(v[0]));
      return;
    }
    // The old end of the file becomes the offset of the new list, so it is taken before the
    // resize. An empty list adds no bytes.
    const std::size_t at = bytes.size();
    put(e + 8, 4, static_cast<std::uint32_t>(at));
    bytes.resize(at + 4 * v.size());
    for (std::size_t i = 0; i < v.size(); ++i) put(at + 4 * i, 4, static_cast<std::uint32_t>(v[i]));
  }
};

}  // namespace

StripTable readStripTable(const std::string& file) {
  // TiffBytes needs a string it may change, so even reading goes through a copy.
  std::string copy = file;
  const TiffBytes t(copy);
  return {t.values(273), t.values(279)};
}

// Has to agree with setValues: lists of 3 offsets and 3 counts add 24 bytes, while a list of one
// value or none adds nothing.
std::size_t tableGrowth(const StripTable& table) {
  std::size_t grow = 0;
  for (const auto* list : {&table.offsets, &table.counts})
    if (list->size() > 1) grow += 4 * list->size();
  return grow;
}

// New lists go to the end, so offsets into the old contents still point at the same bytes.
std::string withStripTable(const std::string& file, const StripTable& table) {
  std::string out = file;
  TiffBytes t(out);
  t.setValues(273, table.offsets);
  t.setValues(279, table.counts);
  return out;
}

}  // namespace corv::fusion::test
