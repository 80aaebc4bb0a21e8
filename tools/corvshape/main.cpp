// corvshape: rewrites TIFF files in place in the plain form CombineZM reads.
//
//   corvshape file.tif [file.tif ...]
//
// The plain form: one image of 8-bit RGB samples, the three samples of a pixel
// stored together, in uncompressed strips, top row first, without alpha. Any
// other image that libtiff can turn into 8-bit RGB (16-bit samples, grey,
// palette, alpha, compression, tiles, samples in planes of their own) is
// rewritten so: 16-bit samples are scaled to 8 bits, grey is repeated into R, G
// and B, and an image with alpha is laid onto black (a transparent pixel
// becomes black, a half transparent one half as bright), which is what a
// program that knows no alpha should see. The position on the panorama canvas
// (XPosition, YPosition and the resolution) and a colour profile stay; corvcarry
// reads the position of the first input after CombineZM ran.
//
// A file already in the plain form is left as it is. A file that cannot be
// rewritten (not a TIFF, floating-point or 32-bit samples, more than one
// image, rows stored bottom first) is named and left as it is; the other files
// are still conformed. Each file is written beside its name and renamed over
// it when complete (through a link, the file it leads to is replaced), so a
// failed or interrupted run leaves every file whole. A run holds its part
// file locked while it writes; the part file of a run that was killed (its
// lock is free) is removed by the next run, never one that a live run writes.
// Exit code 0 when every file is in the plain form afterwards, 1 otherwise.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomicfile.h"

namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

std::string gLastTiffError;

void keepTiffError(const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gLastTiffError = text;
}

bool report(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "corvshape: %s: %s\n", file.c_str(), what.c_str());
  return false;
}

// True when the open image is one 8-bit RGB image, samples together in
// uncompressed strips, top row first, nothing else.
bool isPlain(TIFF* tif) {
  std::uint16_t spp = 0, bps = 0, photometric = 0, compression = 0, planar = 0, orientation = 0, format = 0;
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  return spp == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB && compression == COMPRESSION_NONE &&
         planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT && format == SAMPLEFORMAT_UINT &&
         extraCount == 0 && !TIFFIsTiled(tif);
}

// The tags that say where the image lies on the canvas and how its colours
// are meant, copied as they are.
void copyPlacementAndProfile(TIFF* in, TIFF* out) {
  float value = 0;
  for (const ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
    if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
  std::uint16_t unit = 0;
  if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit)) TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
  std::uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profileSize > 0)
    TIFFSetField(out, TIFFTAG_ICCPROFILE, profileSize, profile);
}

struct RgbaReader {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaReader() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

// Rewrites one file; false (after saying why) when it stays as it was.
bool conform(const std::string& file) {
  gLastTiffError.clear();
  TiffHandle in(TIFFOpen(file.c_str(), "r"));
  if (!in) return report(file, "cannot be read as a TIFF" + (gLastTiffError.empty() ? "" : " (" + gLastTiffError + ")"));
  const tdir_t images = TIFFNumberOfDirectories(in.get());
  if (images > 1)
    return report(file, "holds " + std::to_string(images) + " images; only a file of one image can be conformed");
  if (isPlain(in.get())) {
    std::printf("corvshape: %s: already in the plain form\n", file.c_str());
    return true;
  }
  std::uint32_t width = 0, height = 0;
  TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) return report(file, "holds no pixels");
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(in.get(), TIFFTAG_ORIENTATION, &orientation);
  // The rows are converted band by band in file order, which is picture order
  // only when the top row comes first.
  if (orientation != ORIENTATION_TOPLEFT && orientation != ORIENTATION_TOPRIGHT)
    return report(file, "its rows are stored bottom first or sideways (orientation " + std::to_string(orientation) +
                            "); only images stored top row first can be conformed");
  char message[1024] = "";
  if (!TIFFRGBAImageOK(in.get(), message)) return report(file, std::string("cannot be turned into 8-bit RGB: ") + message);
  RgbaReader reader;
  if (!TIFFRGBAImageBegin(&reader.image, in.get(), 0, message))
    return report(file, std::string("cannot be turned into 8-bit RGB: ") + message);
  reader.begun = true;
  reader.image.req_orientation = ORIENTATION_TOPLEFT;

  // A band is one strip (or one row of tiles): each is decoded once.
  std::uint32_t bandRows = 0;
  if (TIFFIsTiled(in.get())) TIFFGetField(in.get(), TIFFTAG_TILELENGTH, &bandRows);
  else TIFFGetFieldDefaulted(in.get(), TIFFTAG_ROWSPERSTRIP, &bandRows);
  bandRows = std::clamp<std::uint32_t>(bandRows, 1, height);
  std::vector<std::uint32_t> band;
  std::vector<std::uint8_t> row;
  try {
    band.resize(static_cast<std::size_t>(width) * bandRows);
    row.resize(static_cast<std::size_t>(width) * 3);
  } catch (const std::bad_alloc&) {
    return report(file, "too large to be converted here");
  }

  corv::platform::FileReplacement replacement;
  if (const int error = replacement.beginClaimedWithSuffix(file, ".corvshape-part"); error != 0)
    return report(file, std::string("cannot be rewritten: ") + std::strerror(error));
  const int tiffFd = ::dup(replacement.fd());  // TIFFClose closes its own descriptor
  TiffHandle out(tiffFd < 0 ? nullptr : TIFFFdOpen(tiffFd, replacement.writePath().c_str(), "w"));
  if (!out) {
    if (tiffFd >= 0) ::close(tiffFd);
    return report(file, "cannot be rewritten");
  }
  TIFFSetField(out.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(out.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(out.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(out.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(out.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out.get(), 0));
  copyPlacementAndProfile(in.get(), out.get());

  bool ok = true;
  for (std::uint32_t top = 0; top < height && ok; top += bandRows) {
    const std::uint32_t rows = std::min(bandRows, height - top);
    reader.image.row_offset = static_cast<int>(top);
    reader.image.col_offset = 0;
    if (!TIFFRGBAImageGet(&reader.image, band.data(), width, rows)) {
      in.reset();
      out.reset();
      return report(file, "cannot read its rows" + (gLastTiffError.empty() ? "" : " (" + gLastTiffError + ")"));
    }
    for (std::uint32_t y = 0; y < rows && ok; ++y) {
      const std::uint32_t* pixel = band.data() + static_cast<std::size_t>(y) * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(TIFFGetR(pixel[x]));
        row[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel[x]));
        row[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel[x]));
      }
      ok = TIFFWriteScanline(out.get(), row.data(), top + y, 0) >= 0;
    }
  }
  if (ok && TIFFFlush(out.get()) != 1) ok = false;  // a full disk shows here
  const int writeError = ok ? 0 : (errno != 0 ? errno : EIO);
  out.reset();
  in.reset();
  if (const int error = ok ? replacement.commit() : writeError; error != 0) {
    replacement.discard();
    return report(file, std::string("cannot be rewritten: ") + std::strerror(error));
  }
  std::printf("corvshape: %s: %ux%u, 8-bit RGB\n", file.c_str(), width, height);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the unfinished new versions.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvshape file.tif [file.tif ...]\n");
    return 1;
  }
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(keepTiffError);
  bool all = true;
  for (int i = 1; i < argc; ++i) all = conform(argv[i]) && all;
  return all ? 0 : 1;
}
