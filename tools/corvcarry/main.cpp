// corvcarry: copies the position information of one TIFF into another.
//
//   corvcarry source.tif target.tif
//
// The target (rewritten in place) gets the source's XPosition and YPosition
// and its 300 dpi resolution, so that it lies on the panorama canvas where the
// source lay. Exit code 0 on success, 1 otherwise.
#include <tiffio.h>

#include <cstdio>

#include "shared/tiffpos.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvcarry source.tif target.tif\n");
    return 1;
  }
  TIFFSetWarningHandler(nullptr);
  TIFF* source = TIFFOpen(argv[1], "r");
  if (!source) {
    std::fprintf(stderr, "corvcarry: cannot read %s\n", argv[1]);
    return 1;
  }
  const corv::TiffPosition pos = corv::readTiffPosition(source);
  TIFFClose(source);
  TIFF* target = TIFFOpen(argv[2], "r+");
  if (!target) {
    std::fprintf(stderr, "corvcarry: cannot open %s\n", argv[2]);
    return 1;
  }
  corv::writeTiffPosition(target, true, pos.x, pos.y);
  const int ok = TIFFRewriteDirectory(target);
  TIFFClose(target);
  if (!ok) {
    std::fprintf(stderr, "corvcarry: cannot rewrite %s\n", argv[2]);
    return 1;
  }
  return 0;
}
