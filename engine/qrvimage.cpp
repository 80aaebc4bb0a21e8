/*
 * Reads TIFF and JPEG source images, in a header pass that fixes sizes and crops and a later pass
 * that decodes pixels into interleaved buffers. The functions in imagefile do the file work and
 * report trouble as a Result; the engine readers around them turn most failures into the end of
 * the run. A header's claimed size is weighed against the file's length before memory is allocated
 * for it. Decoded buffers pass to the image record, and the alpha and sample conversions then
 * rework them in place, so the caller must provide room for growth.
 */
#include "engine/qrvimage.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <type_traits>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "engine/fatal.h"
#include "engine/runstate.h"
#include "shared/console.h"
#include "shared/memory.h"
#include "shared/tiffpos.h"
#include "shared/tiffsignature.h"

namespace corv::engine {
namespace {
constexpr const char* kModuleName = "qrvimage";

// Side length in pixels that the header pass reports for the built-in image, which has no file to
// measure; fillBlueDot then takes its size from the record.
constexpr std::int32_t kBlueDotSize = 16;

bool sameAsBlueDot(const std::string& name) {
  // Compared over the 11 bytes including the terminating zero.
  return std::memcmp(name.c_str(), kBlueDotName, std::strlen(kBlueDotName) + 1) == 0;
}

// A file shorter than count is a failure, not a partial read, so a 3-byte file prints an error in
// isTiffFile and is then simply not a TIFF.
bool firstBytes(const std::string& path, unsigned char* out, std::size_t count) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::printf("Error: Cannot open file: %s\n", path.c_str());
    return false;
  }
  const std::size_t got = std::fread(out, 1, count, file);
  std::fclose(file);
  if (got != count) {
    std::printf("Error: getFirstBytes: Cannot read from file");
    std::printf("\n");
    return false;
  }
  return true;
}

// Gives 0 when the size can't be had. plausibleDecodedBytes raises that to its floor, so the size
// check still has a usable limit.
std::uint64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Asked after libtiff has refused a file, to tell one that can't be opened from one whose contents
// are bad.
bool canOpen(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// a x b x c x d without overflow, or false when it exceeds limit.
bool productWithin(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, std::uint64_t limit,
                   std::uint64_t& product) {
  // 128 bits are needed because the factors come straight from a header: two sides near 2^31,
  // 65535 samples and 4 bytes per sample reach about 2^80, which would wrap in 64 bits and could
  // pass the limit. On failure product keeps its old value.
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  p *= c;
  p *= d;
  if (p > limit) return false;
  product = static_cast<std::uint64_t>(p);
  return true;
}

imagefile::Result fail(imagefile::Failure failure, std::string message) {
  imagefile::Result result;
  result.failure = failure;
  result.message = std::move(message);
  return result;
}

// ---------------------------------------------------------------- TIFF

imagefile::Result inspectTiff(TIFF* tif, const std::string& path, imagefile::TiffLayout& layout) {
  using imagefile::Failure;
  // TIFFGetField leaves its target alone when a tag is absent, so these start values matter where
  // the result isn't replaced by a library default. The two size tags have no usable default and
  // must be present.
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return fail(Failure::kDamaged, "TIFF file " + path + " has no image size");
  // The layout stores sides as signed 32-bit numbers, so a larger value would turn negative in the
  // casts below.
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
    return fail(Failure::kDamaged, "TIFF file " + path + " has an impossible image size (" +
                                       std::to_string(width) + " x " + std::to_string(height) + ")");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // Without a photometric tag the sample count decides: three or more are taken as RGB, one or two
  // as grey with 0 as black.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

  const std::string what = "Unsupported TIFF file " + path + ": ";
  // Later code picks the sample type from the byte size alone, with 4 bytes meaning float. A
  // 32-bit integer file let through here would have its bits read as floating point.
  if (bits == 32) {
    if (format != SAMPLEFORMAT_IEEEFP)
      return fail(Failure::kUnsupported, what + "32-bit samples that are not IEEE floating point");
  } else if (bits == 8 || bits == 16) {
    if (format != SAMPLEFORMAT_UINT)
      return fail(Failure::kUnsupported, what + std::to_string(bits) + "-bit samples that are not unsigned integers");
  } else {
    return fail(Failure::kUnsupported,
                what + std::to_string(bits) + "-bit samples (8 and 16-bit integer and 32-bit float are read)");
  }
  if (samples == 0) return fail(Failure::kDamaged, "TIFF file " + path + " has no samples per pixel");

  layout = {};
  layout.width = static_cast<std::int32_t>(width);
  layout.height = static_cast<std::int32_t>(height);
  layout.bytesPerSample = bits / 8;
  // fileChannels is what a pixel holds in the file and sets the read strides; channels is what the
  // caller receives. They differ for grey, where 1 becomes 3 and 2 becomes 4.
  layout.fileChannels = samples;
  layout.channels = samples;
  layout.planar = planar != PLANARCONFIG_CONTIG;
  layout.tiled = TIFFIsTiled(tif) != 0;
  switch (photometric) {
    case PHOTOMETRIC_RGB:
      if (samples < 3) return fail(Failure::kDamaged, "TIFF file " + path + " is RGB with fewer than 3 samples");
      break;
    case PHOTOMETRIC_YCBCR:
      // Only JPEG-compressed YCbCr, which the library hands out as RGB.
      if (compression != COMPRESSION_JPEG || bits != 8 || samples != 3)
        return fail(Failure::kUnsupported, what + "YCbCr colour without JPEG compression");
      break;
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      if (samples > 2) return fail(Failure::kUnsupported, what + "grey with more than one extra sample");
      layout.grey = true;
      layout.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
      layout.channels = samples + 2;  // grey (+ alpha) becomes RGB (+ alpha)
      break;
    case PHOTOMETRIC_SEPARATED:
      return fail(Failure::kUnsupported, what + "CMYK colour");
    case PHOTOMETRIC_PALETTE:
      return fail(Failure::kUnsupported, what + "palette colour");
    default:
      return fail(Failure::kUnsupported, what + "photometric interpretation " + std::to_string(photometric));
  }
  // Tested along with the header, so a file whose compression the linked libtiff can't handle is
  // refused before a pixel buffer is allocated.
  if (!TIFFIsCODECConfigured(compression))
    return fail(Failure::kUnsupported, what + "compression " + std::to_string(compression));
  // Grey with alpha in separate planes keeps the flag, and decodeTiff refuses it.
  if (layout.grey && layout.planar && samples == 1) layout.planar = false;  // one plane is contiguous
  const TiffPosition position = readTiffPosition(tif);
  layout.offsetX = position.x;
  layout.offsetY = position.y;

  std::uint64_t bytes = 0;
  // The size is counted with the expanded channels, since that is what decodeTiff allocates. A
  // grey 8-bit image of 1000 x 1000 counts as 3,000,000 bytes, not 1,000,000.
  const std::uint64_t limit = imagefile::plausibleDecodedBytes(fileSize(path));
  if (!productWithin(width, height, static_cast<std::uint64_t>(std::max(layout.channels, layout.fileChannels)),
                     layout.bytesPerSample, limit, bytes))
    return fail(Failure::kDamaged, "TIFF file " + path + " claims an image of " + std::to_string(width) + " x " +
                                       std::to_string(height) + " pixels, far more than its data can hold");
  return {};
}

// Grey (+ alpha) -> RGB (+ alpha), from the last pixel backwards so that it works in place.
template <typename T>
void expandGrey(unsigned char* data, std::size_t pixels, int fileChannels, bool minIsWhite) {
  // The buffer must already have room for two more samples per pixel. Going backwards, pixel i is
  // written at or beyond i * outChannels, while the pixels still to be read end at i *
  // fileChannels, so none is overwritten before its turn.
  const int outChannels = fileChannels + 2;
  T white;
  // Float samples use the 0 to 255 range of 8-bit data here, so full white and full opacity are
  // 255 and not 1.
  if constexpr (std::is_floating_point_v<T>) white = 255.0f;
  else white = static_cast<T>(~T{0});
  for (std::size_t i = pixels; i-- > 0;) {
    // Both samples are copied out before the write, because at the start of the buffer the output
    // covers its own input. Alpha isn't inverted for white-is-zero files; an 8-bit grey of 10
    // becomes 245 and its alpha stays.
    T grey, alpha = white;
    std::memcpy(&grey, data + i * fileChannels * sizeof(T), sizeof(T));
    if (fileChannels == 2) std::memcpy(&alpha, data + (i * 2 + 1) * sizeof(T), sizeof(T));
    if (minIsWhite) grey = static_cast<T>(white - grey);
    T out[4] = {grey, grey, grey, alpha};
    std::memcpy(data + i * outChannels * sizeof(T), out, outChannels * sizeof(T));
  }
}

// Fills data with rows packed in the file's own channel count, with grey still unexpanded. Stops
// at the first row or tile that fails and reports its row in failureRow; what was read up to then
// remains in data for the caller to free.
imagefile::Result readTiffData(TIFF* tif, const std::string& path, const imagefile::TiffLayout& layout,
                               unsigned char* data) {
  using imagefile::Failure;
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(layout.fileChannels) * layout.bytesPerSample;
  const std::uint64_t rowBytes = pixelBytes * static_cast<std::uint64_t>(layout.width);
  if (!layout.tiled) {
    // libtiff writes a full scanline of its own reckoning into the buffer, so a size other than
    // the computed stride would overrun a row. For 100 pixels of three 16-bit samples both must be
    // 600.
    if (TIFFScanlineSize64(tif) != rowBytes)
      return fail(Failure::kUnsupported, "Unsupported TIFF file " + path + ": unexpected scanline layout");
    // Rows are read in ascending order, as compressed strips decode sequentially. The sample
    // argument 0 suits contiguous data; decodeTiff turns planar files away before this point.
    for (std::int32_t row = 0; row < layout.height; ++row) {
      if (TIFFReadScanline(tif, data + static_cast<std::uint64_t>(row) * rowBytes, static_cast<std::uint32_t>(row), 0) < 0) {
        imagefile::Result result = fail(Failure::kScanline, "Error reading scanline " + std::to_string(row));
        result.failureRow = row;
        return result;
      }
    }
    return {};
  }
  std::uint32_t tileWidth = 0, tileHeight = 0;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight) ||
      tileWidth == 0 || tileHeight == 0)
    return fail(Failure::kDamaged, "TIFF file " + path + " has no valid tile size");
  const std::uint64_t tileRowBytes = static_cast<std::uint64_t>(tileWidth) * pixelBytes;
  std::uint64_t tileBytes = 0;
  // Tile sides are separate header values that the image size check doesn't cover, so they get the
  // same limit. The comparison with TIFFTileSize64 ensures that TIFFReadTile fills exactly the
  // buffer allocated next.
  if (!productWithin(tileWidth, tileHeight, pixelBytes, 1, imagefile::plausibleDecodedBytes(fileSize(path)),
                     tileBytes) ||
      TIFFTileSize64(tif) != tileBytes)
    return fail(Failure::kDamaged, "TIFF file " + path + " has an impossible tile size");
  auto* tile = static_cast<unsigned char*>(allocAligned(tileBytes));
  imagefile::Result result;
  // The break below leaves the inner loop only, so the outer condition must test the result too.
  // Otherwise reading would go on and a later failure could replace the first one.
  for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(layout.height) && result.ok(); ty += tileHeight) {
    for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(layout.width); tx += tileWidth) {
      if (TIFFReadTile(tif, tile, tx, ty, 0, 0) < 0) {
        result = fail(Failure::kScanline, "Error reading scanline " + std::to_string(ty));
        // The exact row within the tile isn't known, so the tile's top row is reported.
        result.failureRow = static_cast<std::int32_t>(ty);
        break;
      }
      // Tiles at the right and bottom edges are stored at full size and reach past the image. With
      // a width of 250 and tiles of 128, the second tile gives 122 columns, while its rows still
      // lie tileRowBytes apart.
      const std::uint32_t copyWidth = std::min<std::uint32_t>(tileWidth, layout.width - tx);
      const std::uint32_t copyHeight = std::min<std::uint32_t>(tileHeight, layout.height - ty);
      for (std::uint32_t r = 0; r < copyHeight; ++r)
        std::memcpy(data + (static_cast<std::uint64_t>(ty + r) * layout.width + tx) * pixelBytes,
                    tile + r * tileRowBytes, copyWidth * pixelBytes);
    }
  }
  freeAligned(tile);
  return result;
}

// Returns null on failure; otherwise the caller must close the handle. JPEG-compressed YCbCr is
// switched to RGB output here, before sizes are asked for or rows read, which is what lets
// inspectTiff accept it as three plain samples.
TIFF* openTiffRead(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif) {
    std::uint16_t compression = 0, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG && TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) &&
        photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  return tif;
}

imagefile::Result openFailure(const std::string& path) {
  if (!canOpen(path)) return fail(imagefile::Failure::kCannotOpen, "Cannot open " + path);
  return fail(imagefile::Failure::kDamaged, "File " + path + " is not a readable TIFF file (damaged or truncated)");
}

// ---------------------------------------------------------------- JPEG

struct JpegErrorManager {
  // Must stay the first member: libjpeg holds a pointer to it, and the callbacks cast that pointer
  // back to the whole structure.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  void (*standardEmit)(j_common_ptr, int);
  char message[JMSG_LENGTH_MAX];
};

// libjpeg doesn't allow this callback to return, and its default ends the process. The text is
// formatted before the jump, while the decompressor it describes still exists.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// A truncated file or broken entropy data would decode to a grey or garbled
// image without an error: both end the read.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  // Level -1 marks a warning; levels from 0 up are trace output. Of the warnings, just these two
  // are treated as fatal.
  if (level == -1 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HUFF_BAD_CODE)) {
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
  }
  // Remaining warnings and traces go to the library's own handler, and decoding continues.
  manager->standardEmit(cinfo, level);
}

// Plain C state across setjmp: nothing here has a destructor.
struct JpegJob {
  // Opened and closed by jpegJob outside the jump, so an error inside libjpeg can't skip the
  // close.
  std::FILE* file = nullptr;
  bool decode = false;
  std::uint64_t limit = 0;
  JpegHeader header;
  // The three flags record refusals that aren't libjpeg errors. runJpeg still returns true for
  // them, and jpegJob turns them into failures.
  bool cmyk = false;
  bool tooLarge = false;
  bool notRgb = false;
  // Owned by the job until decodeJpeg hands it on. A libjpeg error frees it and sets it back to
  // null.
  unsigned char* pixels = nullptr;
  std::int32_t outWidth = 0, outHeight = 0, outComponents = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

// Returns false with job.message set when libjpeg failed.
bool runJpeg(JpegJob& job) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager manager;
  // An error during creation jumps to the cleanup below, where jpeg_destroy_decompress looks at
  // the memory manager pointer; zeroing makes it null until the library has set it.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&manager.pub);
  manager.standardEmit = manager.pub.emit_message;
  manager.pub.error_exit = jpegErrorExit;
  manager.pub.emit_message = jpegEmitMessage;
  manager.message[0] = 0;
  // Must come before the first libjpeg call that can fail. Locals changed after setjmp have no
  // dependable value after the jump, so what the cleanup needs, above all the pixel pointer, is
  // kept in job, which lives in the caller.
  if (setjmp(manager.jump)) {
    std::snprintf(job.message, sizeof job.message, "%s", manager.message);
    jpeg_destroy_decompress(&cinfo);
    if (job.pixels) {
      freeAligned(job.pixels);
      job.pixels = nullptr;
    }
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, job.file);
  jpeg_read_header(&cinfo, TRUE);
  job.header.width = static_cast<std::int32_t>(cinfo.image_width);
  job.header.height = static_cast<std::int32_t>(cinfo.image_height);
  job.header.components = cinfo.num_components;
  // Taken from the colour space stored in the file, so CMYK is detected in a header probe too,
  // without starting decompression.
  job.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  std::uint64_t bytes = 0;
  job.tooLarge = !productWithin(cinfo.image_width, cinfo.image_height, std::max(cinfo.num_components, 1), 1,
                                job.limit, bytes);
  if (job.decode && !job.cmyk && !job.tooLarge) {
    jpeg_start_decompress(&cinfo);
    // Known only once decompression has started. A grey JPEG gives 1 here, so it passes a header
    // probe and is refused when decoded.
    if (cinfo.output_components != 3) {
      job.notRgb = true;
    } else {
      job.outWidth = static_cast<std::int32_t>(cinfo.output_width);
      job.outHeight = static_cast<std::int32_t>(cinfo.output_height);
      job.outComponents = 3;
      const std::uint64_t rowBytes = static_cast<std::uint64_t>(cinfo.output_width) * 3;
      job.pixels = static_cast<unsigned char*>(allocAligned(rowBytes * cinfo.output_height));
      // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew on
      // each pass and the loop needs no counter of its own.
      while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = job.pixels + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
      }
      // Allowed only after the last row has been read; the refused cases above skip it and go
      // straight to destroy, which is valid at any stage.
      jpeg_finish_decompress(&cinfo);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// With decode false it stops after the header. A libjpeg error is reported first, then CMYK, then
// an implausible size; the job keeps the header values read so far, also on failure.
imagefile::Result jpegJob(const std::string& path, bool decode, JpegJob& job) {
  using imagefile::Failure;
  job = JpegJob{};
  job.file = std::fopen(path.c_str(), "rb");
  if (!job.file) return fail(Failure::kCannotOpen, "Cannot open " + path);
  job.decode = decode;
  job.limit = imagefile::plausibleDecodedBytes(fileSize(path));
  const bool ran = runJpeg(job);
  std::fclose(job.file);
  job.file = nullptr;
  if (!ran) return fail(Failure::kDamaged, "JPEG file " + path + " is damaged: " + job.message);
  if (job.cmyk) return fail(Failure::kUnsupported, "Unsupported JPEG file " + path + ": CMYK colour");
  if (job.tooLarge)
    return fail(Failure::kDamaged, "JPEG file " + path + " claims an image of " + std::to_string(job.header.width) +
                                       " x " + std::to_string(job.header.height) +
                                       " pixels, far more than its data can hold");
  if (job.notRgb) return fail(Failure::kUnsupported, "JPEG Image must have 3 channels");
  return {};
}

// ---------------------------------------------------------------- samples

template <typename From, typename To>
To convertOne(From v, bool floatPath) {
  if constexpr (std::is_same_v<From, std::uint16_t> && std::is_same_v<To, std::uint8_t>) {
    // Rounds v / 257 to the nearest integer: 128 gives 513 / 514 = 0, 129 gives 515 / 514 = 1, and
    // 65535 gives 255.
    return static_cast<To>(std::min<unsigned>(255u, (2u * v + 257u) / 514u));
  } else if constexpr (std::is_same_v<From, std::uint8_t> && std::is_same_v<To, std::uint16_t>) {
    // Spreads 0 to 255 over the full 16-bit range, 255 becoming 65535; the branch above turns the
    // result back into the same 8-bit value.
    return static_cast<To>(v * 257u);
  } else if constexpr (std::is_integral_v<To>) {
    // float or double -> integer; NaN gives 0.
    constexpr double scale = sizeof(To) == 2 ? 257.0 : 1.0;
    // Floating-point samples run from 0 to 255 whatever the target, hence the factor 257 for 16
    // bits.
    constexpr double top = sizeof(To) == 2 ? 65535.0 : 255.0;
    double x = static_cast<double>(v) * scale;
    // With the flag set, a float is rounded to the nearest integer; otherwise, and for double
    // input, the cast below drops the fraction. A float of 100.6 becomes 101 with the flag and 100
    // without it.
    if (std::is_same_v<From, float> && floatPath) x = std::rint(static_cast<double>(static_cast<float>(x)));
    // Written as a negation so that NaN is caught along with zero and negatives. Both limits must
    // be applied before the cast, as converting a value the integer type can't hold is undefined.
    if (!(x > 0.0)) return 0;
    if (x > top) x = top;
    return static_cast<To>(x);
  } else {
    // integer or float -> float or double
    constexpr double scale = std::is_same_v<From, std::uint16_t> ? 1.0 / 257.0 : 1.0;
    if constexpr (std::is_same_v<From, std::uint16_t>) return static_cast<To>(static_cast<double>(v) / 257.0);
    (void)scale;
    return static_cast<To>(v);
  }
}

// Works in place, so direction matters: a wider target is filled from the end, a narrower one from
// the start, which keeps unread samples intact. Widening needs a buffer of count times the target
// size; 10 samples from 8-bit to float grow from 10 to 40 bytes.
template <typename From, typename To>
void convertRange(unsigned char* data, std::size_t count) {
  const bool path = floatPath() != 0;
  if constexpr (sizeof(To) > sizeof(From)) {
    for (std::size_t i = count; i-- > 0;) {
      From v;
      std::memcpy(&v, data + i * sizeof(From), sizeof v);
      const To out = convertOne<From, To>(v, path);
      std::memcpy(data + i * sizeof(To), &out, sizeof out);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      From v;
      std::memcpy(&v, data + i * sizeof(From), sizeof v);
      const To out = convertOne<From, To>(v, path);
      std::memcpy(data + i * sizeof(To), &out, sizeof out);
    }
  }
}

// Sizes stand for types: 1 and 2 bytes are unsigned integers, 4 is float and 8 is double. An
// unlisted size leaves the data as it was.
template <typename From>
void convertFrom(unsigned char* data, std::size_t count, int toSize) {
  switch (toSize) {
    case 1: convertRange<From, std::uint8_t>(data, count); break;
    case 2: convertRange<From, std::uint16_t>(data, count); break;
    case 4: convertRange<From, float>(data, count); break;
    case 8: convertRange<From, double>(data, count); break;
    default: break;
  }
}

// Makes a uniform, opaque 8-bit RGBA image at the size already in the record, so the header pass
// must have run. A negative side counts as 0.
void fillBlueDot(ImageParams& image) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(image.width, 0)) * std::max(image.height, 0);
  auto* data = static_cast<unsigned char*>(allocAligned(pixels * 4));
  for (std::uint64_t i = 0; i < pixels; ++i) {
    data[i * 4 + 0] = 50;
    data[i * 4 + 1] = 50;
    data[i * 4 + 2] = 255;
    data[i * 4 + 3] = 255;
  }
  image.pixels = data;
  image.channels = 4;
  image.bytesPerSample = 1;
  image.bytesPerPixel = 4;
}

[[noreturn]] void cannotOpenTiff(const std::string& path) {
  printLine("Couldn't open TIFF file: %s", path.c_str());
  printAndExit("Cannot open TIFF file for %s: %s", "r", path.c_str());
}

}  // namespace

// ================================================================ checked core

namespace imagefile {

// Allows 65536 decoded bytes per file byte, so highly compressed images pass but absurd headers
// don't. A 10,240-byte file may claim up to 671,088,640 bytes; files under 1024 bytes, and those
// of unknown size, get 64 MiB.
std::uint64_t plausibleDecodedBytes(std::uint64_t fileBytes) {
  return std::max<std::uint64_t>(fileBytes, 1024) << 16;
}

// A planar layout is reported in the layout and not as a failure, so such a file passes the header
// pass and is refused by decodeTiff.
Result probeTiff(const std::string& path, TiffLayout& layout) {
  TIFF* tif = openTiffRead(path);
  if (!tif) return openFailure(path);
  Result result = inspectTiff(tif, path, layout);
  TIFFClose(tif);
  return result;
}

// On success the caller owns pixels.data; on failure pixels stays empty and the buffer has been
// freed.
Result decodeTiff(const std::string& path, Pixels& pixels) {
  pixels = {};
  TIFF* tif = openTiffRead(path);
  if (!tif) return openFailure(path);
  TiffLayout layout;
  Result result = inspectTiff(tif, path, layout);
  if (result.ok() && layout.planar) result = fail(Failure::kPlanar, "Unsupported TIF Input format");
  if (!result.ok()) {
    TIFFClose(tif);
    return result;
  }
  const std::uint64_t count = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
  // Can't overflow, since inspectTiff has held the same product under the limit. For grey the
  // buffer is larger than the read fills: 100 x 100 at 8 bits allocates 30,000 bytes, of which the
  // first 10,000 are read and then expanded.
  const std::uint64_t bytes = count * static_cast<std::uint64_t>(layout.channels) * layout.bytesPerSample;
  auto* data = static_cast<unsigned char*>(allocAligned(bytes));
  result = readTiffData(tif, path, layout, data);
  TIFFClose(tif);
  if (!result.ok()) {
    freeAligned(data);
    return result;
  }
  if (layout.grey) {
    switch (layout.bytesPerSample) {
      case 1: expandGrey<std::uint8_t>(data, count, layout.fileChannels, layout.minIsWhite); break;
      case 2: expandGrey<std::uint16_t>(data, count, layout.fileChannels, layout.minIsWhite); break;
      default: expandGrey<float>(data, count, layout.fileChannels, layout.minIsWhite); break;
    }
  }
  pixels.data = data;
  pixels.width = layout.width;
  pixels.height = layout.height;
  pixels.channels = layout.channels;
  pixels.bytesPerSample = layout.bytesPerSample;
  return {};
}

// The header is copied even when the result is a failure, so its values count only after the
// result has been checked.
Result probeJpeg(const std::string& path, JpegHeader& header) {
  JpegJob job;
  Result result = jpegJob(path, false, job);
  header = job.header;
  return result;
}

// The buffer changes owner only on success. Failures leave none behind: runJpeg frees it on a
// libjpeg error, and the other refusals come before it is allocated.
Result decodeJpeg(const std::string& path, Pixels& pixels) {
  pixels = {};
  JpegJob job;
  Result result = jpegJob(path, true, job);
  if (result.ok()) {
    pixels.data = job.pixels;
    pixels.width = job.outWidth;
    pixels.height = job.outHeight;
    pixels.channels = 3;
    pixels.bytesPerSample = 1;
  }
  return result;
}

}  // namespace imagefile

// ================================================================ engine readers

namespace {

// Opening a FIFO waits for a writer and a device or folder never reads as an
// image: a name that is not a regular file (nor a link to one) is refused
// before anything opens it. A missing file is left to the readers' own message.
void requireRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    CORV_FATAL(kExitInput, "Cannot read image %s: it is not a regular file", path.c_str());
}

}  // namespace

// Tests for the two-byte start-of-image marker that opens a JPEG stream. An unreadable or shorter
// file also gives false, after a printed error.
bool isJpegFile(const std::string& path) {
  unsigned char bytes[2];
  return firstBytes(path, bytes, 2) && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

bool isTiffFile(const std::string& path) {
  unsigned char b[4];
  if (!firstBytes(path, b, 4)) return false;
  return tiffKind(b, 4) == TiffKind::Classic;
}

JpegHeader readJpegHeader(const std::string& path) {
  JpegHeader header;
  const imagefile::Result result = imagefile::probeJpeg(path, header);
  if (result.failure == imagefile::Failure::kCannotOpen) CORV_FATAL(kExitInput, "Cannot open JPEG file: %s", path.c_str());
  if (!result.ok()) CORV_FATAL(kExitInput, "%s", result.message.c_str());
  return header;
}

// Reports a file as it will be after decoding, not as stored, and ends the run if it can't. The
// built-in name is tested first because no file stands behind it, and the file type before either
// signature test opens anything.
ImageInfo readImageInfo(const std::string& path) {
  ImageInfo info;
  if (sameAsBlueDot(path)) {
    info.width = info.height = kBlueDotSize;
    info.bytesPerPixel = 4;
    info.bitsPerSample = 8;
    return info;
  }
  requireRegularFile(path);
  if (isTiffFile(path)) {
    imagefile::TiffLayout layout;
    const imagefile::Result result = imagefile::probeTiff(path, layout);
    if (result.failure == imagefile::Failure::kCannotOpen) cannotOpenTiff(path);
    if (!result.ok()) CORV_FATAL(kExitInput, "%s", result.message.c_str());
    info.width = layout.width;
    info.height = layout.height;
    info.bitsPerSample = layout.bytesPerSample * 8;
    // Uses the expanded channel count, so an 8-bit grey TIFF is announced with 3 bytes per pixel,
    // matching what readTiffImage delivers.
    info.bytesPerPixel = layout.channels * layout.bytesPerSample;
    info.offsetX = layout.offsetX;
    info.offsetY = layout.offsetY;
    return info;
  }
  if (isJpegFile(path)) {
    const JpegHeader header = readJpegHeader(path);
    info.width = header.width;
    info.height = header.height;
    info.bytesPerPixel = header.components;
    info.bitsPerSample = 8;
    return info;
  }
  std::printf("Unknown image file format\n");
  printAndExit("Image file: %s", path.c_str());
}

// Fills the size, format and crop fields of the image records without decoding pixels. Returns the
// largest bytes per sample found, or 0 for a project without images.
std::int32_t readAllImageInfo(Project& project) {
  std::int32_t largest = 0;
  for (std::int32_t i = 0; i < project.imageCount(); ++i) {
    ImageParams& image = project.images[static_cast<std::size_t>(i)];
    const ImageInfo info = readImageInfo(image.fileName);
    image.bytesPerPixel = info.bytesPerPixel;
    image.bytesPerSample = info.bitsPerSample / 8;
    // 16-bit RGB has 6 bytes per pixel, so 6 * 8 / 16 = 3 channels.
    image.channels = info.bytesPerPixel * 8 / info.bitsPerSample;
    image.width = info.width;
    image.height = info.height;
    // inspectTiff accepts RGB with extra samples beyond alpha, so a 5-sample TIFF is stopped here.
    if (image.channels > 4)
      CORV_FATAL(kExitInput, "Incorrect number of channels (%d) in input image %d", image.channels, i);
    // Crop edges are forced into 0 to size - 1. For a width of 4000, a left edge of -20 becomes 0
    // and a right edge of 5000 becomes 3999. The left and right, or top and bottom, values aren't
    // compared with each other.
    image.cropTop = std::min(image.height - 1, std::max(0, image.cropTop));
    image.cropBottom = std::max(0, std::min(image.height - 1, image.cropBottom));
    image.cropLeft = std::min(image.width - 1, std::max(0, image.cropLeft));
    image.cropRight = std::max(0, std::min(image.width - 1, image.cropRight));
    // Integer division: a width of 4001 gives 2000.
    image.halfWidth = image.width / 2;
    image.halfHeight = image.height / 2;
    largest = std::max(largest, image.bytesPerSample);
  }
  return largest;
}

// A file that can't be opened ends the run; other failures print a message and return -1 with the
// record unchanged, leaving readImage to end it.
int readTiffImage(ImageParams& image) {
  imagefile::Pixels pixels;
  const imagefile::Result result = imagefile::decodeTiff(image.fileName, pixels);
  if (result.failure == imagefile::Failure::kCannotOpen) cannotOpenTiff(image.fileName);
  if (!result.ok()) {
    if (result.failure == imagefile::Failure::kScanline) std::printf("Error reading scanline %d\n", result.failureRow);
    else std::printf("%s\n", result.message.c_str());
    return -1;
  }
  image.pixels = pixels.data;
  image.width = pixels.width;
  image.height = pixels.height;
  image.channels = pixels.channels;
  image.bytesPerSample = pixels.bytesPerSample;
  image.bytesPerPixel = pixels.channels * pixels.bytesPerSample;
  return 0;
}

// Returns only on success, since each failure ends the run.
int readJpegImage(ImageParams& image) {
  imagefile::Pixels pixels;
  const imagefile::Result result = imagefile::decodeJpeg(image.fileName, pixels);
  if (result.failure == imagefile::Failure::kCannotOpen) printAndExit("Cannot open JPEG Image: %s", image.fileName.c_str());
  // Every message names the image ("JPEG Image must have 3 channels" alone does not).
  // A JPEG that is not RGB (grey, for one) ends the run as a generic failure.
  if (!result.ok() && result.message.find(image.fileName) == std::string::npos)
    CORV_FATAL(result.failure == imagefile::Failure::kUnsupported ? kExitGeneric : kExitInput, "%s\nImage file: %s",
               result.message.c_str(), image.fileName.c_str());
  if (!result.ok()) CORV_FATAL(kExitInput, "%s", result.message.c_str());
  image.pixels = pixels.data;
  image.width = pixels.width;
  image.height = pixels.height;
  image.channels = 3;
  image.bytesPerSample = 1;
  image.bytesPerPixel = 3;
  return 0;
}

// Replaces image.pixels without freeing an earlier buffer, so the record shouldn't still own one.
// Size and format fields are set again from the decoded data.
void readImage(ImageParams& image) {
  if (sameAsBlueDot(image.fileName)) {
    fillBlueDot(image);
    return;
  }
  requireRegularFile(image.fileName);
  if (isJpegFile(image.fileName)) {
    readJpegImage(image);
  } else if (isTiffFile(image.fileName)) {
    if (readTiffImage(image) != 0) CORV_FATAL(kExitInput, "Error reading TIFF file: %s", image.fileName.c_str());
  } else {
    // The header pass accepted this file, so it changed under us: reading
    // nothing would leave the remapper without pixels.
    printLine("Unknown image file format: %s\n", image.fileName.c_str());
    CORV_FATAL(kExitInput, "Cannot read image %s", image.fileName.c_str());
  }
}

// ================================================================ alpha and samples

int addAlphaChannel(ImageParams& image, bool grow) {
  // With grow false the buffer must already have room for a fourth sample per pixel. Other channel
  // counts are refused before anything changes, including images that already have alpha.
  if (image.channels != 3) {
    std::printf("Cannot add alpha channel to image with %d channels\n", image.channels);
    return -1;
  }
  const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  if (grow) {
    // Kept in a separate pointer until it is known to be non-null, so a failed request doesn't
    // overwrite image.pixels. Growing must come before the expansion, which writes past the end of
    // the three-channel data.
    void* bigger = reallocAligned(image.pixels, pixels * image.bytesPerSample * 4);
    if (!bigger) {
      std::printf("Cannot allocate enough memory to add alpha channel\n");
      return -1;
    }
    image.pixels = static_cast<unsigned char*>(bigger);
  }
  rgbToRgba(image.pixels, pixels * image.bytesPerSample * 3, image.bytesPerSample * 8);
  image.channels = 4;
  image.bytesPerPixel = 4 * image.bytesPerSample;
  return 0;
}

namespace {
// Runs backwards through a temporary pixel because source and target overlap: pixel 1 is read from
// samples 3 to 5 and written to samples 4 to 7.
template <typename T>
void rgbToRgbaT(unsigned char* data, std::size_t pixels) {
  T opaque;
  if constexpr (std::is_floating_point_v<T>) opaque = 255;
  else opaque = static_cast<T>(~T{0});
  for (std::size_t i = pixels; i-- > 0;) {
    T px[4];
    std::memcpy(px, data + i * 3 * sizeof(T), 3 * sizeof(T));
    px[3] = opaque;
    std::memcpy(data + i * 4 * sizeof(T), px, 4 * sizeof(T));
  }
}
// Runs forwards, since pixels move towards the start. memmove is needed as the ranges overlap:
// pixel 1 moves from samples 4 to 6 to samples 3 to 5.
template <typename T>
void rgbaToRgbT(unsigned char* data, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) std::memmove(data + i * 3 * sizeof(T), data + i * 4 * sizeof(T), 3 * sizeof(T));
}
}  // namespace

// rgbBytes is the size before expansion, and the buffer must hold a third more: 300 bytes at 8
// bits are 100 pixels and become 400. Depths below 8 bits return early, which also avoids a
// division by zero.
void rgbToRgba(void* data, std::size_t rgbBytes, int bitsPerSample) {
  auto* bytes = static_cast<unsigned char*>(data);
  const std::size_t sampleBytes = static_cast<std::size_t>(bitsPerSample / 8);
  if (sampleBytes == 0) return;
  const std::size_t pixels = rgbBytes / (3 * sampleBytes);
  switch (sampleBytes) {
    case 1: rgbToRgbaT<std::uint8_t>(bytes, pixels); break;
    case 2: rgbToRgbaT<std::uint16_t>(bytes, pixels); break;
    case 4: rgbToRgbaT<float>(bytes, pixels); break;
    case 8: rgbToRgbaT<double>(bytes, pixels); break;
    default: break;
  }
}

// Packs the colour samples at the front and drops alpha. The buffer isn't shortened, so 400 bytes
// at 8 bits leave 300 in use and old data in the last 100.
void rgbaToRgb(void* data, std::size_t rgbaBytes, int bitsPerSample) {
  auto* bytes = static_cast<unsigned char*>(data);
  const std::size_t sampleBytes = static_cast<std::size_t>(bitsPerSample / 8);
  if (sampleBytes == 0) return;
  const std::size_t pixels = rgbaBytes / (4 * sampleBytes);
  switch (sampleBytes) {
    case 1: rgbaToRgbT<std::uint8_t>(bytes, pixels); break;
    case 2: rgbaToRgbT<std::uint16_t>(bytes, pixels); break;
    case 4: rgbaToRgbT<float>(bytes, pixels); break;
    case 8: rgbaToRgbT<double>(bytes, pixels); break;
    default: break;
  }
}

// count is in samples, not pixels, so an RGBA image passes four per pixel. No image record is
// touched; the caller must update its byte sizes and, when widening, provide the larger buffer
// beforehand.
void convertSamples(void* data, std::size_t count, int fromSize, int toSize) {
  if (fromSize == toSize) return;
  auto* bytes = static_cast<unsigned char*>(data);
  switch (fromSize) {
    case 1: convertFrom<std::uint8_t>(bytes, count, toSize); break;
    case 2: convertFrom<std::uint16_t>(bytes, count, toSize); break;
    case 4: convertFrom<float>(bytes, count, toSize); break;
    case 8: convertFrom<double>(bytes, count, toSize); break;
    default: break;
  }
}

}  // namespace corv::engine
