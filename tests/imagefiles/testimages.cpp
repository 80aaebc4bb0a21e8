/*
 * Creates small TIFF and JPEG files with computed contents, reads such files back with plain
 * libtiff and libjpeg, and writes layered TIFFs through the engine's own row writer. The writers
 * return the samples they were given before compression, so a test can compare a reader's output
 * with them without a stored reference image. Contents depend only on position, channel and depth,
 * which makes runs repeatable. Problems opening files are thrown as exceptions. A few thin helpers
 * for whole files and external commands complete the set.
 */
#include "tests/imagefiles/testimages.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/tiffwriter.h"
#include "tests/support/run_program.h"

extern "C" {
#include <jpeglib.h>
}

namespace corv::test {

// Gives neighbouring pixels and channels different values, so that swapped or shifted samples are
// noticed. For x 2, y 3, c 1 the sum is 14 + 39 + 61 + 30 = 144: 144 in 8 bits, 144 * 263 = 37872
// in 16 bits, 14.4 otherwise. The factor 263 makes both bytes of a 16-bit sample vary.
double patternSample(int x, int y, int c, int bits) {
  const unsigned v = static_cast<unsigned>(x * 7 + y * 13 + c * 61 + ((x * y) % 17) * 5);
  if (bits == 8) return v % 256;
  if (bits == 16) return (v * 263u) % 65536;
  return (v % 2560) / 10.0;  // float, 0-255 scale
}

// Returns the samples interleaved and row by row whichever way the file stores them, so tiled and
// planar files compare like stripped ones. MINISWHITE data is returned as stored, not inverted.
std::vector<unsigned char> writeTestTiff(const std::string& path, const TiffSpec& layout) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  // A sampleFormat of 0 leaves the tag out, so that a reader has to fall back on the TIFF default.
  if (layout.sampleFormat) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
  // A fourth sample after RGB, or a second one after grey, counts as alpha even if the spec does
  // not say so.
  const bool alpha = (layout.samples == 4 && layout.photometric == PHOTOMETRIC_RGB) ||
                     (layout.samples == 2 && layout.photometric != PHOTOMETRIC_RGB);
  // A negative extraSamples means automatic: the tag is written for alpha layouts only, with 1
  // (associated alpha). A value of 0 or more is written as given, whatever the layout.
  if (layout.extraSamples >= 0 || alpha) {
    const std::uint16_t extra[1] = {static_cast<std::uint16_t>(layout.extraSamples >= 0 ? layout.extraSamples : 1)};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // TIFF positions are in resolution units, here inches, so pixels are divided by the 300 dpi
  // written beside them; x 1234 is stored as about 4.1133.
  if (layout.withPosition) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_XPOSITION, layout.x / 300.0);
    TIFFSetField(tif, TIFFTAG_YPOSITION, layout.y / 300.0);
  }
  // These settings belong to the JPEG codec and are known to libtiff only after COMPRESSION has
  // been set, so they must stay below it. The RGB colour mode lets the code hand over RGB rows
  // while libtiff stores YCbCr.
  if (layout.compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const int bytes = layout.bits >= 8 ? layout.bits / 8 : 1;
  const std::size_t rowSamples = static_cast<std::size_t>(layout.width) * layout.samples;
  // Rows of less than 8 bits per sample are rounded up to whole bytes: 10 one-bit samples take (10
  // + 7) / 8 = 2 bytes.
  const std::size_t rowBytes = layout.bits >= 8 ? rowSamples * bytes : (rowSamples * layout.bits + 7) / 8;
  std::vector<unsigned char> data(rowBytes * layout.height);
  for (int y = 0; y < layout.height; ++y)
    for (int x = 0; x < layout.width; ++x)
      for (int c = 0; c < layout.samples; ++c) {
        unsigned char* at = data.data() + y * rowBytes + (static_cast<std::size_t>(x) * layout.samples + c) * bytes;
        // JPEG loses detail: give it a smooth ramp.
        const double v = layout.compression == COMPRESSION_JPEG ? 30 + x * 100 / layout.width + y * 60 / layout.height + c * 20
                                                              : patternSample(x, y, c, layout.bits);
        // Samples are stored in the byte order of the host, which is what libtiff expects from its
        // callers. A 32-bit sample is written as float or integer depending on the format tag, so
        // tag and data agree.
        if (layout.bits == 8) *at = static_cast<unsigned char>(v);
        else if (layout.bits == 16) { const std::uint16_t s = static_cast<std::uint16_t>(v); std::memcpy(at, &s, 2); }
        else if (layout.bits == 32 && layout.sampleFormat == SAMPLEFORMAT_IEEEFP) { const float f = static_cast<float>(v); std::memcpy(at, &f, 4); }
        else if (layout.bits == 32) { const std::uint32_t s = static_cast<std::uint32_t>(v); std::memcpy(at, &s, 4); }
      }
  // The loop above stores nothing for such depths, so the packed bytes are filled here directly.
  if (layout.bits < 8) {  // 1-bit: a pattern of bits
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37);
  }
  bool ok = true;
  if (layout.planar) {
    // One strip per plane makes the strip number equal to the channel number, which the write call
    // below depends on.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.height);
    std::vector<unsigned char> plane(static_cast<std::size_t>(layout.width) * layout.height * bytes);
    for (int c = 0; c < layout.samples; ++c) {
      // Pulls one channel out of the interleaved data: with 3 samples, plane 1 collects samples 1,
      // 4, 7 and so on.
      for (std::size_t i = 0; i < static_cast<std::size_t>(layout.width) * layout.height; ++i)
        std::memcpy(plane.data() + i * bytes, data.data() + (i * layout.samples + c) * bytes, bytes);
      ok &= TIFFWriteEncodedStrip(tif, c, plane.data(), static_cast<tmsize_t>(plane.size())) >= 0;
    }
  } else if (layout.tiled) {
    // TIFF wants tile sides in multiples of 16. Both must be set before TIFFTileSize can give the
    // buffer size.
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    const std::size_t pixelBytes = static_cast<std::size_t>(layout.samples) * bytes;
    for (int ty = 0; ty < layout.height; ty += 16)
      for (int tx = 0; tx < layout.width; tx += 16) {
        // Tiles at the right and bottom edges are written at full size, so the part outside the
        // image has to be cleared of the previous tile. At width 20, the tile at tx 16 holds 4
        // image columns and 12 of zeros.
        std::fill(tile.begin(), tile.end(), 0);
        for (int r = 0; r < 16 && ty + r < layout.height; ++r)
          for (int q = 0; q < 16 && tx + q < layout.width; ++q)
            std::memcpy(tile.data() + (r * 16 + q) * pixelBytes,
                        data.data() + (static_cast<std::size_t>(ty + r) * layout.width + tx + q) * pixelBytes, pixelBytes);
        ok &= TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
      }
  } else {
    // JPEG strips must hold whole coding blocks, which are 16 rows high with libtiff's default
    // chroma subsampling. The other compressions get 4 rows, so taller images span several strips.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.compression == COMPRESSION_JPEG ? 16 : 4);
    for (int y = 0; y < layout.height; ++y) ok &= TIFFWriteScanline(tif, data.data() + y * rowBytes, y, 0) >= 0;
  }
  // Closing writes the directory and releases the handle, so it comes before the throw and also
  // happens after a failed row.
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("cannot write data of " + path);
  return data;
}

// Returns the samples from before compression; what a decoder gives back differs from them by the
// JPEG loss.
std::vector<unsigned char> writeTestJpeg(const std::string& path, int width, int height, int components, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before the compressor is created. The standard one ends the
  // process on a fatal libjpeg error, so such errors do not arrive as exceptions.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on the input colour space, so that is set first. Quality comes after,
  // because the defaults would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * height * components);
  // The ramp stays within a byte: its maximum is 30 + 99 + 59 + 60 = 248 with four components, so
  // the cast never wraps.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        data[(static_cast<std::size_t>(y) * width + x) * components + c] =
            static_cast<unsigned char>(30 + x * 100 / width + y * 60 / height + c * 20);  // smooth, JPEG-friendly
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = data.data() + static_cast<std::size_t>(y) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
  return data;
}

// Returns the file's own values without any conversion, for checking what a writer produced. It
// reads by scanline, which libtiff allows for stripped files and refuses for tiled ones.
TiffRead readTestTiff(const std::string& path) {
  TiffRead r;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw std::runtime_error("cannot read " + path);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &r.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &r.compression);
  // A missing tag is recorded as 0, which lets tests tell an absent tag from one that was written
  // with its default value.
  if (!TIFFGetField(tif, TIFFTAG_PREDICTOR, &r.predictor)) r.predictor = 0;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &r.sampleFormat)) r.sampleFormat = 0;
  std::uint16_t* extra = nullptr;
  // The array belongs to the open TIFF handle, so its first value is copied out before the file is
  // closed.
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &r.extraCount, &extra) && r.extraCount) r.extra = extra[0];
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.yResolution);
  TIFFGetField(tif, TIFFTAG_XPOSITION, &r.xPosition);
  TIFFGetField(tif, TIFFTAG_YPOSITION, &r.yPosition);
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  r.data.resize(static_cast<std::size_t>(rowBytes) * r.height);
  for (std::uint32_t y = 0; y < r.height; ++y)
    if (TIFFReadScanline(tif, r.data.data() + y * rowBytes, y, 0) < 0) throw std::runtime_error("bad row in " + path);
  TIFFClose(tif);
  return r;
}

std::vector<unsigned char> readTestJpeg(const std::string& path, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output size and component count are settled once decompression has started, so the buffer
  // cannot be sized earlier from these fields.
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * height * cinfo.output_components);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the next
  // row of the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = data.data() + static_cast<std::size_t>(cinfo.output_scanline) * width * cinfo.output_components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return data;
}

std::string readWholeFile(const std::string& path) { return readFile(path); }
void writeWholeFile(const std::string& path, const std::string& data) { writeFile(path, data); }

// argv[0] is the program and the rest are its arguments, so the vector must not be empty. The
// output is returned and the exit status goes to exitCode.
std::string runCommand(const std::vector<std::string>& argv, int& exitCode) {
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  RunResult result = runProgram(argv[0], args);
  exitCode = result.exitCode;
  return result.out;
}

// Looks in two fixed folders and not along PATH. An empty result means the tool is not installed
// there, which the caller has to check.
std::string imageMagick(const std::string& tool) {
  for (const std::string folder : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(folder + tool)) return folder + tool;
  return {};
}

// Builds one RGBA row with holes: where x + row is a multiple of 5 the four samples are 0,
// elsewhere alpha is full. At x 1, row 0 the red sample is 977, kept as is in 16 bits and as 977
// >> 8 = 3 in 8 bits.
std::vector<unsigned char> layerRow(int width, int row, int bytes) {
  std::vector<unsigned char> data(static_cast<std::size_t>(width) * 4 * bytes);
  for (int x = 0; x < width; ++x) {
    const bool covered = (x + row) % 5 != 0;
    for (int c = 0; c < 4; ++c) {
      const unsigned v = covered ? (c == 3 ? 65535u : (x * 977u + row * 131u + c * 4099u) % 65536u) : 0u;
      unsigned char* at = data.data() + (static_cast<std::size_t>(x) * 4 + c) * bytes;
      if (bytes == 1) *at = static_cast<unsigned char>(v >> 8);
      else { const std::uint16_t s = static_cast<std::uint16_t>(v); std::memcpy(at, &s, 2); }
    }
  }
  return data;
}

// Writes a layer through the engine's TIFF writer, with its top left corner at x0, y0 of the
// canvas. If all is given, the rows are appended to it; what it already holds is not cleared.
void writeLayer(const std::string& path, int width, int height, int bytes, int x0, int y0, int compression,
                std::vector<unsigned char>* all) {
  using namespace corv::engine;
  ImageParams descriptor;
  descriptor.channels = 4;
  descriptor.bytesPerSample = bytes;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.boxX0 = x0;
  descriptor.boxY0 = y0;
  TIFF* tif = openTiffWriter(path, tiffNeedsBigTiff(width, height, 4, bytes));
  setupTiffWriter(tif, descriptor, compression);
  const RowWriter writer = writeTiffRow;
  // Without a copy to hand back (large layers), the rows repeat with period 5.
  std::vector<std::vector<unsigned char>> cycle;
  // Holes depend on (x + row) % 5, so five prepared rows continue that pattern without a seam: row
  // 7 uses cycle[2]. Colours do repeat, so from row 5 on they differ from a layer written with a
  // copy.
  if (!all)
    for (int r = 0; r < 5; ++r) cycle.push_back(layerRow(width, r, bytes));
  std::vector<unsigned char> fresh;
  for (int y = 0; y < height; ++y) {
    if (all) {
      fresh = layerRow(width, y, bytes);
      all->insert(all->end(), fresh.begin(), fresh.end());
    }
    const std::vector<unsigned char>& row = all ? fresh : cycle[static_cast<std::size_t>(y % 5)];
    RowInfo info{y, x0, y0, width, bytes, 0};
    writer(tif, row.data(), info);
  }
  closeTiffWriter(tif, path);
}

}  // namespace corv::test
