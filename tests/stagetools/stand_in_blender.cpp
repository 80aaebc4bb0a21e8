// Stands in for a blender such as Smartblend in the stage-tool tests:
//
//   stand_in_blender [options...] -o output input1 input2 ...
//
// (the output follows the last "-o").
//
// Lays the 8-bit RGBA inputs (all of one size) over each other in order: a
// pixel of a later input whose alpha is not 0 replaces what lay there. The
// output is an RGBA TIFF with alpha 255 wherever any input had some. Laying
// over is associative, so blending in groups gives the same picture as one run.
// Appends its arguments, joined by "|", as one line to $STANDIN_BLENDER_LOG.
// Like a real blender it has its limits: more inputs than $STANDIN_BLENDER_MAX
// end it with exit code 3; the run numbered $STANDIN_BLENDER_FAIL_RUN (counted
// by the lines of the log) ends with exit code 5 after writing half a file;
// with $STANDIN_BLENDER_WRITE_NOTHING it ends with 0 and writes nothing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  int run = 1;
  if (const char* log = std::getenv("STANDIN_BLENDER_LOG")) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) ++run;
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "|" : "") + args[i];
    std::ofstream(log, std::ios::app) << line << "\n";
  }
  // The output follows the last "-o": the options may hold one of their own.
  std::size_t o = args.size();
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "-o") o = i;
  if (o + 2 >= args.size()) {
    std::fprintf(stderr, "stand_in_blender: usage: [options] -o output inputs...\n");
    return 2;
  }
  const std::string output = args[o + 1];
  const std::vector<std::string> inputs(args.begin() + static_cast<std::ptrdiff_t>(o) + 2, args.end());
  if (const char* max = std::getenv("STANDIN_BLENDER_MAX"); max && inputs.size() > std::stoul(max)) {
    std::fprintf(stderr, "stand_in_blender: %zu images, more than the %s it takes\n", inputs.size(), max);
    return 3;
  }
  if (const char* failRun = std::getenv("STANDIN_BLENDER_FAIL_RUN"); failRun && std::atoi(failRun) == run) {
    corv::test::writeFile(output, "II*\0half");
    return 5;
  }
  if (std::getenv("STANDIN_BLENDER_WRITE_NOTHING")) return 0;

  corv::test::Raster8 blend;
  for (const std::string& input : inputs) {
    corv::test::Raster8 image;
    if (!corv::test::readTiff(input, image, {.minChannels = 4, .maxChannels = 4})) {
      std::fprintf(stderr, "stand_in_blender: cannot read %s\n", input.c_str());
      return 4;
    }
    if (blend.samples.empty()) {
      blend = image;
      continue;
    }
    if (image.width != blend.width || image.height != blend.height) {
      std::fprintf(stderr, "stand_in_blender: %s is not of the size of the first input\n", input.c_str());
      return 4;
    }
    for (std::size_t p = 0; p < blend.samples.size(); p += 4)
      if (image.samples[p + 3] != 0)
        for (int c = 0; c < 4; ++c) blend.samples[p + c] = image.samples[p + c];
  }
  for (std::size_t p = 0; p < blend.samples.size(); p += 4)
    if (blend.samples[p + 3] != 0) blend.samples[p + 3] = 255;
  const bool ok = corv::test::writeTiff8(output, blend.width, blend.height, 4, [&](int y, std::uint8_t* row) {
    const std::uint8_t* from = blend.at(0, y);
    std::copy(from, from + static_cast<std::size_t>(blend.width) * 4, row);
  });
  return ok ? 0 : 6;
}
