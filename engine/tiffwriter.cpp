/*
 * Writes finished images through libtiff and libjpeg, one row at a time, and turns the RGBA canvas
 * file into a single RGB picture. flattenCanvas drives both formats: it opens a writer, then
 * reads, strips and converts each canvas row in one shared buffer, hands it on and finally closes
 * the writer. A TIFF goes through open, setup, rows in order and close; setup has to precede the
 * first row, since the fields fix the row layout. A JpegWriter lives from openJpegWriter to
 * closeJpegWriter, which deletes it. Failed opens, writes and closes end the run, so callers get
 * no error to check.
 */
#include "engine/tiffwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "engine/canvas.h"
#include "engine/fatal.h"
#include "engine/qrvimage.h"
#include "shared/console.h"
#include "shared/debuglog.h"
#include "shared/memory.h"
#include "shared/tiffpos.h"

namespace corv::engine {
namespace {
constexpr const char* kModuleName = "qrvimage";
// Room for directories and compression that grows incompressible data.
// The remapper writes straight (not premultiplied) colour: a pixel is either
// opaque or transparent, and a masked pixel may keep its colour under alpha 0.
constexpr std::uint16_t kAlphaKind = EXTRASAMPLE_UNASSALPHA;
// 4 GiB less 64 MiB, that is 4,227,858,432 bytes; the 64 MiB kept back are the room for
// directories and growing data.
constexpr std::int64_t kClassicTiffLimit = (std::int64_t{1} << 32) - (std::int64_t{64} << 20);
}  // namespace

bool tiffNeedsBigTiff(std::int64_t width, std::int64_t height, int channels, int bytesPerSample) {
  // The product runs in 64 bits because width comes first as an int64.
  const std::int64_t raw = width * height * channels * bytesPerSample;
  // One 64th is added for compression that grows the data. 40000 x 35000 pixels with 3 one-byte
  // channels are 4,200,000,000 bytes, below the limit, but 4,265,625,000 with the allowance, so
  // BigTIFF is chosen.
  return raw + raw / 64 > kClassicTiffLimit;
}

TIFF* openTiffWriter(const std::string& path, bool bigTiff, FileRole role) {
  debugLog("Opening (w): %s", path.c_str());
  const int fd = openFileForWriting(path, role);
  // Kept at once, because the message printed before its use may change errno.
  const int openError = errno;
  TIFF* tif = fd >= 0 ? TIFFFdOpen(fd, path.c_str(), bigTiff ? "w8" : "w") : nullptr;
  if (!tif) {
    // When TIFFFdOpen fails, libtiff has not taken over the descriptor, so it still has to be
    // given up here.
    if (fd >= 0) abandonWrittenFile(path, fd);
    printLine("Couldn't open TIFF file: %s", path.c_str());
    if (fd < 0) printLine("%s", std::strerror(openError));
    CORV_FATAL(kExitOutput, "Cannot open TIFF file for %s: %s", "w", path.c_str());
  }
  return tif;
}

void setTiffSamplesPerPixel(TIFF* tif, int samples) {
  debugLog("setTiffSamplesPerPixel: %d", samples);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  std::uint16_t photometric = 0;
  // Works only if the photometric field is already set, so setupTiffWriter sets RGB before it
  // calls this. RGB has three colour samples; a fourth must be declared as an extra sample.
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB && samples == 4) {
    const std::uint16_t extra[1] = {kAlphaKind};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
}

void setupTiffWriter(TIFF* tif, const ImageParams& descriptor, std::int32_t compression) {
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8 * descriptor.bytesPerSample);
  // Float samples (0-255 scale) must say so, or readers take them as integers.
  if (descriptor.bytesPerSample == 4) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  setTiffSamplesPerPixel(tif, descriptor.channels);
  switch (compression) {
    case kCompressionPackBits:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
      break;
    case kCompressionDeflate:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      break;
    case kCompressionDeflatePredictor:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      // The predictor field belongs to the codec, so libtiff accepts it only after the compression
      // has been set.
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      break;
    case kCompressionLzw:
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      break;
    // Any other value leaves the field unset, and libtiff then stores the rows uncompressed.
    default:
      break;
  }
  if (descriptor.channels == 4) {
    const std::uint16_t extra[1] = {kAlphaKind};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  debugLog("Setting dimensions: %dx%d", descriptor.width, descriptor.height);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, descriptor.height);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, descriptor.width);
  writeTiffPosition(tif, true, descriptor.boxX0, descriptor.boxY0);
}

void writeTiffRow(void* target, const void* pixels, const RowInfo& info) {
  auto* tif = static_cast<TIFF*>(target);
  // With compression libtiff needs the rows of a strip in ascending order. The horizontal
  // predictor differences the row in place, so the caller must not count on the pixels afterwards.
  if (TIFFWriteScanline(tif, const_cast<void*>(pixels), static_cast<std::uint32_t>(info.row), 0) < 0) {
    std::printf("Error writing scanline %d\n", info.row);
    CORV_FATAL(kExitIo, "Cannot write to %s", TIFFFileName(tif));
  }
}

void closeTiffWriter(TIFF* tif, const std::string& path) {
  // Taken before TIFFCleanup frees the handle. TIFFCleanup, unlike TIFFClose, leaves the
  // descriptor open, so that closeWrittenFile can close it and report a late write error.
  const int fd = TIFFFileno(tif);
  const bool flushed = TIFFFlush(tif) == 1;
  const int flushError = errno;
  TIFFCleanup(tif);
  // Must stop here, before closeWrittenFile could put an incomplete file in place.
  if (!flushed) CORV_FATAL(kExitIo, "Cannot write to %s: %s", path.c_str(), std::strerror(flushError));
  if (!closeWrittenFile(path, fd)) CORV_FATAL(kExitIo, "Cannot write to %s: %s", path.c_str(), std::strerror(errno));
}

// ---------------------------------------------------------------- JPEG

struct JpegWriter {
  // Points to errors and, through client_data, back to the whole struct, so a writer must stay at
  // one address and not be copied.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  std::FILE* file = nullptr;  // on a duplicate of fd
  int fd = -1;
  std::string path;
};

namespace {
// libjpeg requires that error_exit does not return. A failed file write gives the I/O code, any
// other libjpeg error the output code.
[[noreturn]] void jpegWriteError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  auto* writer = static_cast<JpegWriter*>(cinfo->client_data);
  const bool output = cinfo->err->msg_code == JERR_FILE_WRITE;
  CORV_FATAL(output ? kExitIo : kExitOutput, "Cannot write JPEG file %s: %s", writer->path.c_str(), message);
}
}  // namespace

JpegWriter* openJpegWriter(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t quality) {
  auto* writer = new JpegWriter{};
  writer->path = path;
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors through it.
  writer->cinfo.err = jpeg_std_error(&writer->errors);
  writer->errors.error_exit = jpegWriteError;
  writer->cinfo.client_data = writer;
  jpeg_create_compress(&writer->cinfo);
  writer->file = openOutputStream(path, writer->fd);
  if (!writer->file) {
    std::printf("%s\n", std::strerror(errno));
    CORV_FATAL(kExitOutput, "Cannot open %s", path.c_str());
  }
  jpeg_stdio_dest(&writer->cinfo, writer->file);
  writer->cinfo.image_width = static_cast<JDIMENSION>(width);
  writer->cinfo.image_height = static_cast<JDIMENSION>(height);
  writer->cinfo.input_components = 3;
  writer->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space to be set, and resets the quality, so jpeg_set_quality has to follow it.
  jpeg_set_defaults(&writer->cinfo);
  jpeg_set_quality(&writer->cinfo, quality, TRUE);
  jpeg_start_compress(&writer->cinfo, TRUE);
  return writer;
}

void writeJpegRow(JpegWriter* writer, const unsigned char* rgb) {
  JSAMPROW row = const_cast<JSAMPROW>(rgb);
  if (jpeg_write_scanlines(&writer->cinfo, &row, 1) != 1) {
    std::printf("%s:%u: %s\n", kModuleName, 298u, "\"Cannot write to JPEG\\n\"");
    std::fflush(stdout);
    std::exit(-1);
  }
}

void closeJpegWriter(JpegWriter* writer) {
  // Still writes buffered data to the file, so it must run before the stream is closed.
  jpeg_finish_compress(&writer->cinfo);
  jpeg_destroy_compress(&writer->cinfo);
  const int error = closeOutputStream(writer->file, writer->path, writer->fd);
  // Copied because the message below needs the path after the writer is deleted.
  const std::string path = writer->path;
  delete writer;
  if (error) CORV_FATAL(kExitIo, "Cannot write to %s: %s", path.c_str(), std::strerror(error));
}

// ---------------------------------------------------------------- flatten

void flattenCanvas(CanvasFile& canvas, Project& project) {
  readCanvasHeader(canvas);
  const int outBytes = project.output.format == kFormatJpeg ? 1 : std::max(project.output.bytesPerSample, 1);
  const std::uint64_t canvasRow = canvasRowBytes(canvas);
  const std::uint64_t outRow = static_cast<std::uint64_t>(canvas.width) * canvas.channels * outBytes;
  // Rows are converted in place, so the buffer must hold the larger form. For 1000 pixels, 4
  // channels and 2 output bytes outRow is 8000.
  const std::uint64_t bufferBytes = std::max(canvasRow, outRow);
  // At least 1, or a canvas of fewer than 10 rows would make the modulo below divide by zero.
  const std::int32_t dotEvery = std::max(1, canvas.height / 10);
  const std::string& path = project.outputName;

  JpegWriter* jpeg = nullptr;
  TIFF* tif = nullptr;
  if (project.output.format == kFormatJpeg) {
    const int quality = project.output.quality >= 1 && project.output.quality <= 100 ? project.output.quality : 90;
    jpeg = openJpegWriter(path, canvas.width, canvas.height, quality);
  } else if (project.output.format == kFormatTiff) {
    tif = openTiffWriter(path, tiffNeedsBigTiff(canvas.width, canvas.height, 3, outBytes));
    ImageParams descriptor;
    descriptor.channels = 3;
    descriptor.bytesPerSample = outBytes;
    descriptor.width = canvas.width;
    descriptor.height = canvas.height;
    setupTiffWriter(tif, descriptor, project.output.compression);
  } else {
    printLine("Cannot flatten to unknown file format: %d", project.output.format);
    return;
  }
  std::printf("Writing: %s\n", path.c_str());
  auto* buffer = static_cast<unsigned char*>(allocAligned(bufferBytes + 8));
  const std::size_t samples = static_cast<std::size_t>(canvas.width) * 3;
  for (std::int32_t row = 0; row < canvas.height; ++row) {
    if (row % dotEvery == 0) {
      std::printf(".");
      std::fflush(stdout);
    }
    // Clears the previous row, so a short read leaves black and not old pixels.
    std::memset(buffer, 0, bufferBytes);
    (void)std::fread(buffer, 1, canvasRow, canvas.file);  // past the end: black
    if (std::ferror(canvas.file)) CORV_FATAL(kExitIo, "Read error in %s", canvas.path.c_str());
    // Alpha goes first: the conversions below count 3 samples per pixel.
    rgbaToRgb(buffer, canvasRow, canvas.bytesPerSample * 8);
    if (jpeg) {
      convertSamples(buffer, samples, canvas.bytesPerSample, 1);
      writeJpegRow(jpeg, buffer);
    } else {
      convertSamples(buffer, samples, canvas.bytesPerSample, outBytes);
      RowInfo info;
      info.row = row;
      writeTiffRow(tif, buffer, info);
    }
  }
  std::printf("\n");
  if (jpeg) closeJpegWriter(jpeg);
  if (tif) closeTiffWriter(tif, path);
  freeAligned(buffer);
}

}  // namespace corv::engine
