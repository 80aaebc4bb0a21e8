// corvconv "<input>" "<output>" [-orientation N] [-resize WxH]
//
// Reads a JPEG, TIFF, BMP or binary PPM image (recognised by its first bytes),
// turns it by the EXIF orientation N (1 to 8), resizes it to W x H, and writes
// it in the format of the output's extension (.bmp, .jpg/.jpeg, .tif/.tiff,
// .ppm). 16 bits a sample (a 16-bit TIFF or PPM) stay 16 bits in a TIFF or PPM
// output; JPEG and BMP get 8 bits. Exit code 0
// on success; 1 with a message on standard error otherwise. The output is
// written beside its final name and renamed over it (the file a link leads to;
// a device is written directly), so a failed or interrupted run never leaves a
// half-written file under that name. A damaged or truncated image is refused,
// and so is an output that is the input file itself.
#include <cstdio>
#include <cstddef>

#include <jerror.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qrvimage.h"
#include "platform/atomicfile.h"
#include "shared/memory.h"
#include "shared/tiffsignature.h"
#include "tools/corvconv/picture.h"

namespace {

using corv::conv::allocate;
using corv::conv::Image;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holds for bytes above 127 where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A dot counts only after the last slash, so "out.v2/picture" has no extension and gives an empty
// string, while "a.b/Photo.JPG" gives "jpg". The result is lower case, so main can compare it
// directly.
std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> data;
  std::uint8_t buf[65536];
  // fread returns 0 both at the end of the file and on an error, so the loop cannot tell them
  // apart; ferror has to be asked before fclose gives up the stream.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw std::runtime_error("cannot read " + path);
  return data;
}

// ---- JPEG ------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg hands back only a pointer to this base struct, and
  // jpegErrorExit casts it to JpegError to reach jump and message.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it. The text is formatted into err->message
// first, because the setjmp branch destroys cinfo before it builds the exception from that text.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings of a readable file are not failures, but a truncated file or broken
// entropy data would decode to a half-grey or garbled picture: both end the read.
void jpegReadMessage(j_common_ptr cinfo, int level) {
  // libjpeg passes level -1 for a warning about corrupt data and 0 or more for trace messages.
  // Traces and the other warnings are dropped without printing; these two codes take the same way
  // out as a fatal error.
  if (level == -1 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HUFF_BAD_CODE))
    jpegErrorExit(cinfo);
}

// Decodes from memory to 8-bit RGB. libjpeg is C code, so a failure inside it comes back by
// longjmp to the setjmp below, and only there becomes a C++ exception.
Image readJpeg(const std::vector<std::uint8_t>& data) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  // The error manager has to be in place before jpeg_create_decompress, since that call can
  // already report an error through it. jpeg_std_error fills in the defaults, so the two overrides
  // must come after it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegReadMessage;
  Image img;
  // A second return from setjmp, with a nonzero value, means that a libjpeg call below failed.
  // Objects with destructors are declared above this point, so the jump skips none of them; keep
  // it so when adding locals further down.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw std::runtime_error(std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from this buffer without copying it, so data must stay alive and
  // unchanged until the decoding is finished.
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header picks a default output colour space and jpeg_start_decompress acts on it, so
  // the override belongs between the two. It makes a grey file come out as three samples a pixel
  // too, which the row arithmetic below counts on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output size is settled by jpeg_start_decompress, so the image can be allocated only now.
  allocate(img, cinfo.output_width, cinfo.output_height);
  // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and places the
  // next row. The row offset is computed in std::size_t so that a large picture does not overflow
  // 32 bits.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = img.rgb.data() + std::size_t{cinfo.output_scanline} * img.width * 3;
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return img;
}

// Takes an 8-bit image: only img.rgb is read, so main passes the result of to8Bits. Errors travel
// as in readJpeg, with the output stream closed as well before the throw.
void writeJpeg(const Image& img, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    throw std::runtime_error(std::string("JPEG: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(img.width);
  cinfo.image_height = static_cast<JDIMENSION>(img.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset the quantisation
  // tables, so the quality has to come after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the samples, so casting away
    // const changes nothing in img.
    JSAMPROW p = const_cast<std::uint8_t*>(img.rgb.data()) + std::size_t{cinfo.next_scanline} * img.width * 3;
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_stdio_dest leaves the stream open for its owner. The result of fclose counts because the
  // last buffered bytes may reach the disk only here.
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// ---- TIFF ------------------------------------------------------------------

void quietTiff(const char*, const char*, va_list) {}

// 16 bits a sample, RGB or grey (with or without alpha), read by the engine's
// TIFF reader; nothing when the file has another form.
std::optional<Image> readTiff16(const std::string& path) {
  namespace imagefile = corv::engine::imagefile;
  imagefile::TiffLayout layout;
  // A file that cannot be probed, has other than two bytes a sample or keeps its channels in
  // separate planes gives nullopt, and readTiff then falls back to libtiff's 8-bit route.
  if (!imagefile::probeTiff(path, layout).ok() || layout.bytesPerSample != 2 || layout.planar) return std::nullopt;
  imagefile::Pixels pixels;
  const imagefile::Result read = imagefile::decodeTiff(path, pixels);
  // Once the layout has been accepted, a decoding failure is an error and not a reason to fall
  // back to the 8-bit route.
  if (!read.ok()) throw std::runtime_error("TIFF: " + read.message);
  Image img;
  // This function has to release pixels.data, and no destructor does it. If allocate throws, the
  // buffer is freed here before the exception goes on; otherwise it is freed after the copy.
  try {
    allocate(img, static_cast<std::size_t>(pixels.width), static_cast<std::size_t>(pixels.height), 16);
  } catch (...) {
    corv::freeAligned(pixels.data);
    throw;
  }
  const auto* from = reinterpret_cast<const std::uint16_t*>(pixels.data);
  const std::size_t channels = static_cast<std::size_t>(pixels.channels);
  // Source pixels are channels samples apart, destination pixels three. With 4 channels, pixel 2
  // is read from sample 8 and stored at sample 6, and its fourth sample is left out. The copy
  // relies on the decoder delivering at least three channels.
  for (std::size_t i = 0, n = img.width * img.height; i < n; ++i)
    std::memcpy(&img.rgb16[i * 3], from + i * channels, 3 * sizeof(std::uint16_t));
  corv::freeAligned(pixels.data);
  return img;
}

Image readTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) throw std::runtime_error("TIFF: cannot open " + path);
  std::uint16_t bits = 8;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  // A 16-bit file is offered to readTiff16 first, which opens the path by itself, so this handle
  // is closed before. If it declines, the file is opened again and read below with its samples
  // reduced to 8 bits.
  if (bits == 16) {
    TIFFClose(tif);
    if (std::optional<Image> wide = readTiff16(path)) return std::move(*wide);
    tif = TIFFOpen(path.c_str(), "r");
    if (!tif) throw std::runtime_error("TIFF: cannot open " + path);
  }
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  Image img;
  try {
    allocate(img, w, h);
  } catch (...) {
    TIFFClose(tif);
    throw;
  }
  // One packed 32-bit value a pixel, which libtiff fills whatever the file's own sample layout is.
  // The loop below takes red, green and blue out of it and drops the alpha.
  std::vector<std::uint32_t> rgba(std::size_t{w} * h);
  // Asking for the top-left origin makes the first raster element the top-left pixel, as Image
  // expects; libtiff's plain call would start at the bottom row.
  const int ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("TIFF: cannot read the pixels of " + path);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    img.rgb[i * 3] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
    img.rgb[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
    img.rgb[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
  }
  return img;
}

// Keeps the depth of the image: a 16-bit one is written from rgb16, any other from rgb. The unused
// buffer is never touched.
void writeTiff(const Image& img, const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path);
  const bool wide = img.bits == 16;
  // TIFFSetField takes variable arguments, which are not converted to the type the tag expects, so
  // the std::size_t dimensions must be cast to 32 bits explicitly.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // The default strip size is worked out from the width, sample count, depth and compression
  // already set, so this line has to follow them.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  bool ok = true;
  for (std::size_t y = 0; y < img.height && ok; ++y) {
    // The pointer arithmetic counts samples, not bytes, so y * width * 3 fits both depths once the
    // pointer has the right type.
    void* row = wide ? static_cast<void*>(const_cast<std::uint16_t*>(img.rgb16.data()) + y * img.width * 3)
                     : static_cast<void*>(const_cast<std::uint8_t*>(img.rgb.data()) + y * img.width * 3);
    ok = TIFFWriteScanline(tif, row, static_cast<std::uint32_t>(y), 0) >= 0;
  }
  // TIFFClose returns nothing, so a failure to write the last strip or the directory has to be
  // caught by flushing first.
  if (ok && TIFFFlush(tif) != 1) ok = false;  // a full disk shows here
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// ---- BMP -------------------------------------------------------------------

std::uint32_t le(const std::vector<std::uint8_t>& d, std::size_t at, int n) {
  if (at + static_cast<std::size_t>(n) > d.size()) throw std::runtime_error("BMP: file is truncated");
  std::uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | d[at + static_cast<std::size_t>(k)];
  return v;
}

Image readBmp(const std::vector<std::uint8_t>& d) {
  const std::uint32_t dataOffset = le(d, 10, 4);
  const std::uint32_t headerSize = le(d, 14, 4);
  const std::int32_t w = static_cast<std::int32_t>(le(d, 18, 4));
  const std::int32_t hs = static_cast<std::int32_t>(le(d, 22, 4));
  const std::uint32_t bits = le(d, 28, 2);
  const std::uint32_t compression = le(d, 30, 4);
  if (w <= 0 || hs == 0 || hs == INT32_MIN) throw std::runtime_error("BMP: bad size");
  if (compression != 0 && !(compression == 3 && bits == 32)) throw std::runtime_error("BMP: compressed bitmaps are not supported");
  if (bits != 8 && bits != 24 && bits != 32) throw std::runtime_error("BMP: unsupported bit depth");
  // A negative height marks rows stored from the top down: -480 means 480 rows, first row first.
  // The sign is removed in 64 bits.
  const bool topDown = hs < 0;
  const std::size_t h = static_cast<std::size_t>(topDown ? -static_cast<std::int64_t>(hs) : hs);
  Image img;
  allocate(img, static_cast<std::size_t>(w), h);
  // Rows are padded to a multiple of four bytes. For 5 pixels of 24 bits, (120 + 31) / 32 is 4,
  // times 4 gives 16 bytes for 15 bytes of colour.
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  // Dividing the bytes left by h avoids the overflow that stride * h could have; h is not zero
  // because a zero height was refused above. The offset is compared first, or the subtraction
  // would wrap. After this check the row pointers below need no bounds test of their own.
  if (dataOffset > d.size() || stride > (d.size() - dataOffset) / h) throw std::runtime_error("BMP: file is truncated");
  const std::size_t paletteAt = 14 + headerSize;
  for (std::size_t y = 0; y < h; ++y) {
    // In a bottom-up file the last stored row is the top of the picture: with h = 3, output row 0
    // comes from stored row 2.
    const std::size_t srcRow = topDown ? y : h - 1 - y;
    const std::uint8_t* p = d.data() + dataOffset + srcRow * stride;
    std::uint8_t* q = img.rgb.data() + y * img.width * 3;
    for (std::size_t x = 0; x < img.width; ++x, q += 3) {
      if (bits == 8) {
        // Palette entries take four bytes, in the order blue, green, red and one that is ignored.
        // They are read through le, so an index whose entry lies beyond the end of the file
        // throws.
        const std::size_t entry = paletteAt + std::size_t{p[x]} * 4;
        q[0] = static_cast<std::uint8_t>(le(d, entry + 2, 1));
        q[1] = static_cast<std::uint8_t>(le(d, entry + 1, 1));
        q[2] = static_cast<std::uint8_t>(le(d, entry, 1));
      } else {
        // Pixels are stored blue first, three or four bytes each; a fourth byte is skipped.
        const std::uint8_t* s = p + x * (bits / 8);
        q[0] = s[2];
        q[1] = s[1];
        q[2] = s[0];
      }
    }
  }
  return img;
}

void put(std::string& s, std::uint32_t v, int n) {
  for (int k = 0; k < n; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Writes 24-bit rows from img.rgb, so the image must have 8 bits a sample. The header is built
// byte by byte with put, which makes it independent of the machine's byte order and of struct
// padding.
void writeBmp(const Image& img, const std::string& path) {
  const std::size_t stride = (img.width * 3 + 3) / 4 * 4;
  const std::size_t dataSize = stride * img.height;
  // Keeps the whole file size, header included, within a signed 32-bit number, so the casts to 32
  // bits below lose nothing.
  if (dataSize > 0x7FFFFFFF - 54) throw std::runtime_error("image too large for a bitmap");
  std::string head;
  head += "BM";
  // The puts must keep their order and widths: they add up to the 54 bytes (14 and then 40) that
  // are given both in this size and in the data offset.
  put(head, static_cast<std::uint32_t>(54 + dataSize), 4);
  put(head, 0, 4);
  put(head, 54, 4);
  put(head, 40, 4);
  put(head, static_cast<std::uint32_t>(img.width), 4);
  put(head, static_cast<std::uint32_t>(img.height), 4);  // bottom-up
  put(head, 1, 2);
  put(head, 24, 2);
  put(head, 0, 4);
  put(head, static_cast<std::uint32_t>(dataSize), 4);
  put(head, 2835, 4);
  put(head, 2835, 4);
  put(head, 0, 4);
  put(head, 0, 4);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  // The pixel loop fills only the first width * 3 bytes, so the padding at the end of each row
  // stays zero.
  std::vector<std::uint8_t> row(stride, 0);
  // Testing before decrementing lets the unsigned y run from height - 1 down to 0 without
  // wrapping. The loop ends early once a write fails.
  for (std::size_t y = img.height; y-- > 0 && ok;) {
    const std::uint8_t* p = img.rgb.data() + y * img.width * 3;
    for (std::size_t x = 0; x < img.width; ++x) {
      row[x * 3] = p[x * 3 + 2];
      row[x * 3 + 1] = p[x * 3 + 1];
      row[x * 3 + 2] = p[x * 3];
    }
    ok = std::fwrite(row.data(), 1, stride, f) == stride;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// ---- PPM -------------------------------------------------------------------

void writePpm(const Image& img, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  bool ok = corv::conv::writePpm(img, f);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// ---- Turning and resizing --------------------------------------------------

template <typename T>
void orientSamples(const std::vector<T>& from, std::size_t W, std::size_t H, std::vector<T>& to, const Image& dst,
                   int orientation) {
  // Walks over the destination and looks up the source pixel for each place, so every output pixel
  // is written exactly once. For orientation 6 with W = 4 and H = 3 the output is 3 x 4: its
  // top-left pixel comes from (0, 2), the bottom-left of the source, and its top-right from (0,
  // 0), which is a quarter turn clockwise.
  for (std::size_t dy = 0; dy < dst.height; ++dy) {
    for (std::size_t dx = 0; dx < dst.width; ++dx) {
      std::size_t sx = dx, sy = dy;
      // In cases 5 to 8 the axes are exchanged: dx runs up to H and dy up to W. This holds only
      // because orient allocated dst with its sides swapped.
      switch (orientation) {
        case 2: sx = W - 1 - dx; sy = dy; break;
        case 3: sx = W - 1 - dx; sy = H - 1 - dy; break;
        case 4: sx = dx; sy = H - 1 - dy; break;
        case 5: sx = dy; sy = dx; break;
        case 6: sx = dy; sy = H - 1 - dx; break;
        case 7: sx = W - 1 - dy; sy = H - 1 - dx; break;
        case 8: sx = W - 1 - dy; sy = dx; break;
      }
      std::memcpy(&to[(dy * dst.width + dx) * 3], &from[(sy * W + sx) * 3], 3 * sizeof(T));
    }
  }
}

Image orient(const Image& src, int orientation) {
  // Orientation 1 means upright, so the image is returned unturned; any value outside 2 to 8 is
  // treated the same way.
  if (orientation < 2 || orientation > 8) return src;
  const std::size_t W = src.width, H = src.height;
  const bool swap = orientation >= 5;
  Image dst;
  allocate(dst, swap ? H : W, swap ? W : H, src.bits);
  if (src.bits == 16) orientSamples(src.rgb16, W, H, dst.rgb16, dst, orientation);
  else orientSamples(src.rgb, W, H, dst.rgb, dst, orientation);
  return dst;
}

// Each output pixel is the mean of the input area it covers (bilinear when enlarging).
template <typename T>
void resizeSamples(const Image& src, const std::vector<T>& from, std::vector<T>& to, std::size_t w, std::size_t h,
                   double top) {
  // Source pixels per output pixel: above 1 the axis shrinks, below 1 it grows. Output pixel x
  // covers the source from x * fx to (x + 1) * fx.
  const double fx = static_cast<double>(src.width) / static_cast<double>(w);
  const double fy = static_cast<double>(src.height) / static_cast<double>(h);
  for (std::size_t y = 0; y < h; ++y) {
    const double y0 = static_cast<double>(y) * fy, y1 = y0 + fy;
    for (std::size_t x = 0; x < w; ++x) {
      const double x0 = static_cast<double>(x) * fx, x1 = x0 + fx;
      double sum[3] = {0, 0, 0}, weight = 0;
      // Bilinear sampling is used only when neither axis shrinks. If one shrinks, both go through
      // the area mean, since four samples would skip source pixels.
      if (fx <= 1 && fy <= 1) {
        // Enlarging: bilinear between the four nearest pixel centres.
        const double cx = std::clamp((x0 + x1) / 2 - 0.5, 0.0, static_cast<double>(src.width - 1));
        // The half moves from edge coordinates to pixel centres, and the clamp holds the border
        // pixels at the edge. Going from 2 to 4 pixels, output 1 has its middle at 0.75, so its
        // position is 0.25: three quarters of pixel 0 and one quarter of pixel 1.
        const double cy = std::clamp((y0 + y1) / 2 - 0.5, 0.0, static_cast<double>(src.height - 1));
        const std::size_t ix = static_cast<std::size_t>(cx), iy = static_cast<std::size_t>(cy);
        // At the last column or row the neighbour is the pixel itself, so nothing is read past the
        // edge.
        const std::size_t jx = std::min(ix + 1, src.width - 1), jy = std::min(iy + 1, src.height - 1);
        const double ax = cx - static_cast<double>(ix), ay = cy - static_cast<double>(iy);
        for (int c = 0; c < 3; ++c) {
          const auto at = [&](std::size_t px, std::size_t py) { return from[(py * src.width + px) * 3 + static_cast<std::size_t>(c)]; };
          sum[c] = (at(ix, iy) * (1 - ax) + at(jx, iy) * ax) * (1 - ay) + (at(ix, jy) * (1 - ax) + at(jx, jy) * ax) * ay;
        }
        weight = 1;
      } else {
        // Each source pixel counts by the area it shares with the output pixel. From 3 to 2
        // pixels, fx is 1.5: output 0 takes pixel 0 with weight 1 and pixel 1 with 0.5, and output
        // 1 takes pixel 1 with 0.5 and pixel 2 with 1.
        const std::size_t sy0 = static_cast<std::size_t>(y0), sx0 = static_cast<std::size_t>(x0);
        // Rounding can put the far edge slightly beyond the source, and ceil would then name a row
        // that does not exist; the minimum prevents it.
        const std::size_t sy1 = std::min(src.height, static_cast<std::size_t>(std::ceil(y1)));
        const std::size_t sx1 = std::min(src.width, static_cast<std::size_t>(std::ceil(x1)));
        for (std::size_t sy = sy0; sy < sy1; ++sy) {
          const double wy = std::min(y1, static_cast<double>(sy + 1)) - std::max(y0, static_cast<double>(sy));
          for (std::size_t sx = sx0; sx < sx1; ++sx) {
            const double wx = std::min(x1, static_cast<double>(sx + 1)) - std::max(x0, static_cast<double>(sx));
            const double wgt = wx * wy;
            if (wgt <= 0) continue;
            const T* p = &from[(sy * src.width + sx) * 3];
            for (int c = 0; c < 3; ++c) sum[c] += p[c] * wgt;
            weight += wgt;
          }
        }
      }
      // Dividing by the weight actually gathered, not by fx * fy, keeps the mean right when an
      // edge was cut off. Adding 0.5 before the truncating cast rounds to nearest (127.6 becomes
      // 128), and the clamp to top stops a full 255 from going over as 255.5.
      for (int c = 0; c < 3; ++c)
        to[(y * w + x) * 3 + static_cast<std::size_t>(c)] =
            static_cast<T>(std::clamp(sum[c] / (weight > 0 ? weight : 1) + 0.5, 0.0, top));
    }
  }
}

// Stretches to exactly w by h without keeping the proportions. The depth is kept and also picks
// the sample type and the highest value passed on.
Image resize(const Image& src, std::size_t w, std::size_t h) {
  Image dst;
  allocate(dst, w, h, src.bits);
  if (src.bits == 16) resizeSamples(src, src.rgb16, dst.rgb16, w, h, 65535.0);
  else resizeSamples(src, src.rgb, dst.rgb, w, h, 255.0);
  return dst;
}

// The first bytes decide, not the file name, so a JPEG named .bmp still reads as a JPEG. The TIFF
// reader gets the path instead of the bytes because it opens the file itself.
Image readImage(const std::string& path) {
  const std::vector<std::uint8_t> d = readAll(path);
  if (d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8) return readJpeg(d);
  if (corv::tiffKind(d.data(), d.size()) == corv::TiffKind::Classic) return readTiff(path);
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return readBmp(d);
  if (d.size() >= 2 && d[0] == 'P' && d[1] == '6') return corv::conv::readPpm(d.data(), d.size());
  throw std::runtime_error(path + " is not a JPEG, TIFF, BMP or binary PPM image");
}

int usage() {
  std::fprintf(stderr, "usage: corvconv <input> <output> [-orientation N] [-resize WxH]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the unfinished output.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc < 3) return usage();
  const std::string input = argv[1], output = argv[2];
  // 1 and -1 stand for options that were not given: no turn and no resize.
  int orientation = 1;
  long width = -1, height = -1;
  for (int i = 3; i < argc; ++i) {
    // Only the option name is lowered. The value is parsed from the original argument, so the size
    // needs a small x: 800x600.
    const std::string a = lower(argv[i]);
    if (a == "-orientation" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      // Leftover text such as "6a" is refused by *end; an empty value parses as 0 and fails the
      // range test.
      if (*end || v < 1 || v > 8) return usage();
      orientation = static_cast<int>(v);
    } else if (a == "-resize" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ldx%ld", &width, &height) != 2 || width < 1 || height < 1) return usage();
    } else {
      // An option without its value also ends here, because the i + 1 < argc tests above fail.
      return usage();
    }
  }
  // Silences libtiff's warnings only; its error messages still go to standard error.
  TIFFSetWarningHandler(quietTiff);
  const std::string ext = extensionOf(output);
  // Checked before any reading, so a mistyped extension fails at once and leaves the output path
  // alone.
  if (ext != "bmp" && ext != "jpg" && ext != "jpeg" && ext != "tif" && ext != "tiff" && ext != "ppm") {
    std::fprintf(stderr, "corvconv: unknown output format \"%s\"\n", ext.c_str());
    return 1;
  }
  // Writing the converted image over its own input would destroy the original
  // (the same file by identity, whatever the names and links).
  if (corv::platform::sameFile(input, output)) {
    std::fprintf(stderr, "corvconv: cannot write %s: it is also the input (%s); choose another output name\n",
                 output.c_str(), input.c_str());
    return 1;
  }
  corv::platform::FileReplacement replacement;
  try {
    // Turning comes first, so the requested size applies to the upright picture: a 4000x3000 photo
    // with orientation 6 becomes 3000x4000, and 600x800 then keeps its shape.
    Image img = orient(readImage(input), orientation);
    if (width > 0 && height > 0) img = resize(img, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    // The replacement is begun only after decoding and resizing have succeeded, so an unreadable
    // input creates no output at all.
    if (const int error = replacement.begin(output); error != 0)
      throw std::runtime_error("cannot create " + output + ": " + std::strerror(error));
    const std::string& temporary = replacement.writePath();
    // The writers for BMP and JPEG read 8-bit samples only, hence to8Bits; TIFF and PPM get the
    // image at its own depth.
    if (ext == "bmp") writeBmp(corv::conv::to8Bits(img), temporary);
    else if (ext == "tif" || ext == "tiff") writeTiff(img, temporary);
    else if (ext == "ppm") writePpm(img, temporary);
    else writeJpeg(corv::conv::to8Bits(img), temporary);
    // Each writer has closed the file or thrown by now, so commit is reached only with completely
    // written data.
    if (const int error = replacement.commit(); error != 0)
      throw std::runtime_error("cannot write " + output + ": " + std::strerror(error));
  } catch (const std::exception& e) {
    // The replacement is declared outside the try block so that it can be discarded here,
    // whichever step threw.
    replacement.discard();
    std::fprintf(stderr, "corvconv: %s\n", e.what());
    return 1;
  }
  return 0;
}
