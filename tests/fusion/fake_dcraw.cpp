// Stand-in for dcraw in the tests: appends its arguments to the file named by
// FAKE_DCRAW_LOG (one per line, then "--end--"), answers "-i -v" with an
// "Output size: " line and with "-T -c" writes an 8-bit RGB TIFF to standard
// output whose value grows with the "-b" brightness.
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_DCRAW_LOG")) {
    if (std::FILE* f = std::fopen(log, "a")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
      std::fprintf(f, "--end--\n");
      std::fclose(f);
    }
  }
  int width = 64, height = 48;
  if (const char* size = std::getenv("FAKE_DCRAW_SIZE")) std::sscanf(size, "%dx%d", &width, &height);
  bool identify = false, tiff = false, toStdout = false, half = false;
  double brightness = 1.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-i") identify = true;
    if (a == "-T") tiff = true;
    if (a == "-c") toStdout = true;
    if (a == "-h") half = true;
    if (a == "-b" && i + 1 < argc) brightness = std::atof(argv[i + 1]);
  }
  const char* file = argv[argc - 1];
  if (access(file, R_OK) != 0) {
    std::fprintf(stderr, "%s: Cannot open\n", file);
    return 1;
  }
  if (identify) {
    if (std::getenv("FAKE_DCRAW_NO_SIZE")) return 0;
    std::printf("\nFilename: %s\nCamera: Test Camera\nImage size:  %d x %d\nOutput size: %d x %d\n", file, width,
                height, width, height);
    return 0;
  }
  if (std::getenv("FAKE_DCRAW_FAIL")) return 3;
  if (!tiff || !toStdout) return 4;
  if (half) {
    width = (width + 1) / 2;
    height = (height + 1) / 2;
  }
  TIFF* out = TIFFFdOpen(1, "stdout", "w");
  if (!out) return 5;
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
  const int value = static_cast<int>(60 * brightness) > 255 ? 255 : static_cast<int>(60 * brightness);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, static_cast<unsigned char>(value));
  for (int y = 0; y < height; ++y) TIFFWriteScanline(out, row.data(), y, 0);
  TIFFClose(out);
  return 0;
}
