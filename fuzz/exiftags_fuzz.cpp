// Fuzz target: corvdesk's EXIF/TIFF tag reader, the formatter's getters and the
// image header readers on arbitrary bytes, handed over as a file as they read it.
// Seed it with camera files, e.g. the goexif samples of Debian's
// golang-github-rwcarlsen-goexif-dev package.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "desk/metadata/JPEGUtils.h"
#include "desk/metadata/TIFFFunctions.h"
#include "desk/metadata/bmpUtils.h"
#include "desk/metadata/cExifFormatter.h"

using namespace corv::desk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("corv-exif-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  cExifFormatter f;
  f.settings.extractEXIFFromRaw = false;
  f.multiplierTableFile.clear();
  f.ReadFile(path);
  for (const cIFDEntry& e : f.IFDEntries) {
    cIFDEntry copy = e;
    std::int64_t n = copy.ComponentCount;
    copy.decodeEntryValues(n);
    copy.evaluateRationalValues = true;
    try {
      copy.formattedString();
    } catch (const VbError&) {
      // GPS tags with fewer than three values
    }
  }
  f.getCameraModel();
  f.getDate();
  f.getShutterSpeed();
  f.getApertureValue();
  f.getISOValue();
  f.getOrientation();
  f.getGPSLat();
  f.getGPSLon();
  f.getGPSAlt();
  f.getGPSTimeStamp();
  f.getGPSDateStamp();
  f.getWidth();
  f.getHeight();
  f.getBitsPerSample();
  std::int32_t x = 0, y = 0;
  f.getOffsets(x, y);
  std::string multiplier;
  f.getFocalLengthMultipler(6000, 4000, multiplier);

  std::int32_t w = 0, h = 0;
  getJPEGDimensions(path, w, h);
  getBMPDimensions(path, w, h);
  getImageDimensionsEx(path, w, h, x, y);
  return 0;
}
