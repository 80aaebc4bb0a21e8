/*
 * Wraps libjpeg in three calls: one reads only the header for size and channel count, one decodes
 * row by row into a sink, one compresses an RGB buffer. The library's fatal errors come back by
 * longjmp to the setjmp point of the running call, which releases the library object and the file.
 * The two reading calls then end the run through fail, while writing returns false and leaves the
 * decision to its caller.
 */
#include "fusion/jpegio.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "shared/memory.h"

namespace corv::fusion {
namespace {

// base has to stay the first member: the library only knows the jpeg_error_mgr pointer, and
// onJpegError casts it back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  const char* path = nullptr;  // the file being read
};

// libjpeg requires that error_exit doesn't return, hence the jump. An out-of-memory error is noted
// first, so that the later fail throws OutOfMemory instead of FatalExit.
void onJpegError(j_common_ptr info) {
  if (info->err->msg_code == JERR_OUT_OF_MEMORY) noteLibraryOutOfMemory();
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  if (err->path) {
    // On a line of its own (a progress line may be open), naming the file.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    breakProgressLine();
    std::printf("Error reading %s: %s\n", err->path, text);
    std::fflush(stdout);
  } else {
    (*info->err->output_message)(info);
  }
  std::longjmp(err->jump, 1);
}

// A truncated file or broken entropy data only draws a warning from the
// library and decodes to a grey or garbled picture: both end the read as
// decoding errors do.
void onJpegMessage(j_common_ptr info, int level) {
  // Level -1 marks a warning; trace messages have levels from 0 up. Other warnings are dropped
  // silently and decoding goes on.
  if (level == -1 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HUFF_BAD_CODE))
    onJpegError(info);
}

// The error manager of every read.
void useReadErrors(jpeg_decompress_struct& info, ErrorManager& err, const std::string& path) {
  info.err = jpeg_std_error(&err.base);
  // Borrowed pointer: path must outlive every library call made with this manager.
  err.path = path.c_str();
  err.base.error_exit = onJpegError;
  err.base.emit_message = onJpegMessage;
}

}  // namespace

ImageInfo measureJpeg(const std::string& path) {
  std::FILE* file = traceOpen(path.c_str(), "rb");
  if (!file) {
    std::printf("Cannot open JPEG file: %s\n", path.c_str());
    std::printf("Error reading input JPEG file\n");
    fail(-1);
  }
  jpeg_decompress_struct info;
  ErrorManager err;
  useReadErrors(info, err, path);
  // Set before the first library call that can fail. Throwing from here, after the jump, keeps the
  // exception out of the library's C frames.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    traceClose(file);
    fail(1);
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  ImageInfo result;
  result.rect.width = static_cast<int>(info.image_width);
  result.rect.height = static_cast<int>(info.image_height);
  // Samples are 8 bits, so the component count is also the bytes per pixel.
  result.bytesPerPixel = info.num_components;
  result.bitsPerSample = 8;
  jpeg_destroy_decompress(&info);
  traceClose(file);
  return result;
}

void readJpeg(const std::string& path, JpegRowSink& sink) {
  std::FILE* file = traceOpen(path.c_str(), "rb");
  if (!file) {
    breakProgressLine();
    std::printf("Cannot open %s\n", path.c_str());
    std::printf("Error reading input JPEG file data\n");
    fail(-1);
  }
  jpeg_decompress_struct info;
  ErrorManager err;
  useReadErrors(info, err, path);
  // Assigned after setjmp and read after a longjmp; without volatile its value would then be
  // indeterminate.
  std::uint8_t* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    traceClose(file);
    if (row) freeAligned(row);
    fail(1);
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  if (info.num_components != 3) {
    jpeg_destroy_decompress(&info);
    traceClose(file);
    breakProgressLine();
    std::printf("JPEG Image must have 3 channels\n");
    std::printf("Image file: %s\n", path.c_str());
    std::printf("Error reading input JPEG file data\n");
    fail(-1);
  }
  // Must stand between the header read, which sets a default, and the start of decompression,
  // which fixes the output format.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  row = static_cast<std::uint8_t*>(allocAligned(static_cast<std::size_t>(info.output_width) * 3));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    // Taken before the read, which advances output_scanline. The sink gets the same buffer each
    // time, so it must use or copy the row before returning.
    const int y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, rows, 1);
    sink.row(y, row);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  traceClose(file);
  freeAligned(row);
}

bool writeJpeg(const std::string& path, const std::uint8_t* rgb, int width, int height, int quality) {
  std::FILE* file = traceOpen(path.c_str(), "wb");
  if (!file) {
    std::printf("Cannot open %s\n", path.c_str());
    return false;
  }
  jpeg_compress_struct info;
  ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = onJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    traceClose(file);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Follows jpeg_set_defaults, which would reset the quality; TRUE limits quantization values to
  // 255, as baseline requires.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    // Rows are packed without padding: at width 100, row 2 starts at byte 600.
    JSAMPROW rows[1] = {const_cast<std::uint8_t*>(rgb + stride * info.next_scanline)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The flush brings out late write errors such as a full disk; the close runs whatever its
  // result.
  const bool ok = std::fflush(file) == 0 && !std::ferror(file);
  return traceClose(file) == 0 && ok;
}

}  // namespace corv::fusion
