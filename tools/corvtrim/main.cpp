// corvtrim: crops a panorama TIFF to the part that holds image.
//
//   corvtrim input.tif
//
// Writes <input without extension>_cropped.tif: the smallest rectangle that
// holds every pixel whose alpha is not 0 (without alpha: every pixel that is
// not black), with the same samples, bit depth and compression, and its
// position on the panorama canvas in the XPosition and YPosition tags (the
// input's own position plus the cut-off margin). The input is not changed.
// Exit code 0 when the cropped file was written, 2 for a file that holds no
// image at all (there is nothing to keep: its photographs lie outside the
// panorama), 1 for any other failure. The cropped file is
// written beside its name and renamed over it when complete (through a link,
// the file it leads to is replaced), so a failed or interrupted run leaves
// neither a half-written image nor its temporary file. An output name that
// leads to the input itself is refused before anything is read or written.
// Run by a processing run that holds a claim on that name (its claim file
// beside the output names it), it writes under the run's part name of
// <input without extension>_cropped.tif instead: the run's check records the
// file and then puts it under its name.
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/runrecords.h"
#include "shared/tiffpos.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "corvtrim: %s\n", message.c_str());
  return 1;
}

std::string croppedName(const std::string& input) {
  const auto slash = input.rfind('/');
  const auto dot = input.rfind('.');
  const std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? input.substr(0, dot) : input;
  return base + "_cropped.tif";
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the unfinished output.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvtrim input.tif\n");
    return 1;
  }
  const std::string input = argv[1];
  std::string output = croppedName(input);
  if (const auto run = corv::platform::recordsOfRunMaking(output); run && !run->token.empty())
    output = corv::platform::partNameOf(output, run->token);
  // The output name may lead to the input itself (a link or a second name of
  // the same file): writing there would replace the image being cropped.
  if (corv::platform::sameFile(input, output))
    return fail("cannot write " + output + ": it is also the input (" + input + "); choose another output name");
  TIFFSetWarningHandler(nullptr);
  TIFF* in = TIFFOpen(input.c_str(), "r");
  if (!in) return fail("cannot read " + input);

  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, bps = 8, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_RGB,
                compression = COMPRESSION_NONE, sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(in, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  std::vector<std::uint16_t> extras(extraTypes, extraTypes + extraCount);
  const corv::TiffPosition pos = corv::readTiffPosition(in);

  if (width == 0 || height == 0 || spp == 0 || spp > 8 || (bps != 8 && bps != 16) || planar != PLANARCONFIG_CONTIG ||
      sampleFormat != SAMPLEFORMAT_UINT || TIFFIsTiled(in)) {
    TIFFClose(in);
    return fail(input + ": only 8- or 16-bit interleaved strip TIFFs can be cropped");
  }
  const std::size_t bytesPerPixel = static_cast<std::size_t>(spp) * (bps / 8);
  const std::size_t rowBytes = bytesPerPixel * width;
  if (static_cast<std::size_t>(TIFFScanlineSize(in)) != rowBytes) {
    TIFFClose(in);
    return fail(input + ": unexpected row size");
  }
  const bool hasAlpha = extraCount > 0;
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(rowBytes * height);
  } catch (const std::bad_alloc&) {
    TIFFClose(in);
    return fail(input + ": too large");
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(in, pixels.data() + rowBytes * y, y) < 0) {
      TIFFClose(in);
      return fail("cannot read the rows of " + input);
    }
  }
  TIFFClose(in);

  auto sample = [&](std::uint32_t x, std::uint32_t y, int s) -> unsigned {
    const std::uint8_t* p = pixels.data() + rowBytes * y + bytesPerPixel * x + static_cast<std::size_t>(s) * (bps / 8);
    if (bps == 8) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  };
  std::uint32_t left = width, right = 0, top = height, bottom = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool used = false;
      if (hasAlpha) {
        used = sample(x, y, spp - 1) != 0;
      } else {
        for (int s = 0; s < spp && !used; ++s) used = sample(x, y, s) != 0;
      }
      if (!used) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (left > right) {
    fail(input + " holds no image: every pixel is " + (hasAlpha ? "transparent" : "black") + ", nothing to crop");
    return 2;
  }
  const std::uint32_t outWidth = right - left + 1, outHeight = bottom - top + 1;

  // The cropped image is written beside the output and put in its place only
  // when complete: a file the output name leads to stays whole until then. The
  // part file of a run that was killed is taken over, not stepped around.
  corv::platform::FileReplacement replacement;
  if (const int error = replacement.beginClaimedWithSuffix(output, ".corvtrim-part"); error != 0)
    return fail("cannot write " + output + ": " + std::strerror(error));
  const int tiffFd = ::dup(replacement.fd());  // TIFFClose closes its own descriptor
  TIFF* out = tiffFd < 0 ? nullptr : TIFFFdOpen(tiffFd, replacement.writePath().c_str(), "w");
  if (!out) {
    if (tiffFd >= 0) ::close(tiffFd);
    return fail("cannot write " + output);
  }
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, outWidth);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, outHeight);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  if (extraCount > 0) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extras.data());
  const bool knownCompression = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                                compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
                                compression == COMPRESSION_PACKBITS;
  TIFFSetField(out, TIFFTAG_COMPRESSION, knownCompression ? compression : COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
  corv::writeTiffPosition(out, true, pos.x + static_cast<std::int32_t>(left), pos.y + static_cast<std::int32_t>(top));
  bool ok = true;
  for (std::uint32_t y = 0; y < outHeight && ok; ++y) {
    std::uint8_t* row = pixels.data() + rowBytes * (top + y) + bytesPerPixel * left;
    ok = TIFFWriteScanline(out, row, y) >= 0;
  }
  if (ok && TIFFFlush(out) != 1) ok = false;  // a full disk shows here
  const int writeError = ok ? 0 : (errno != 0 ? errno : EIO);
  TIFFClose(out);
  if (const int error = ok ? replacement.commit() : writeError; error != 0) {
    replacement.discard();
    return fail("cannot write " + output + ": " + std::strerror(error));
  }
  std::printf("corvtrim: %s: %ux%u at %d,%d\n", output.c_str(), outWidth, outHeight,
              pos.x + static_cast<int>(left), pos.y + static_cast<int>(top));
  return 0;
}
