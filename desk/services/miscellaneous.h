// The module "miscellaneous": the guarded message box and the predicates that
// choose the engine dialect from the configured program paths.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

// Shows a message box (empty title: the program title) while dialogs are on;
// otherwise writes "MsgBox: <title>: <prompt>" to the debug log.
void guardedMsgBox(const std::string& prompt, int buttons, const std::string& title);

// True when the file name of `path` (after its last "/" or "\") ends with
// `program` or `program`.exe, compared without regard to letter case, so that
// settings made on Windows still work. A trailing blank or quote makes it false.
bool endsWithProgramName(const std::string& path, const std::string& program);

// The dialect predicates, from the settings PTStitcherLocation and
// PTOptimizerLocation; evaluated afresh at every call, nothing cached.
bool usesOwnStitcher(const std::string& stitcherLocation);
bool usesPTStitcher(const std::string& stitcherLocation);
bool usesOwnOptimizer(const std::string& optimizerLocation);
// The stitcher's file name without folder and extension.
std::string stitcherBaseName(const std::string& stitcherLocation);

// The project's output file formats, by the number output_file_format stores
// (the index of cPanoConstantConverter's format tables).
enum OutputFileFormat : std::int16_t {
  kOutputPsdMask = 0,
  kOutputPsdNoMask = 1,
  kOutputSmoothMove = 2,
  kOutputIvr = 3,
  kOutputIvrJava = 4,
  kOutputVrml = 5,
  kOutputQtvr = 6,
  kOutputJpeg = 7,
  kOutputPsd = 8,
  kOutputPng = 9,
  kOutputTiff = 10,
  kOutputMultipleTiff = 11,
  kOutputMultipleTiffMasks = 12,
  kOutput3dmf = 13,
  kOutputBlendedTiff = 14,
  kOutputPsb = 15,
  kOutputPsbMask = 16,
  kOutputPsbNoMask = 17,
};

// Output-format groups of the project's output_file_format numbers.
// The multiple TIFFs, with or without masks, and the blended TIFF.
bool isMultipleTIFFOutputFormat(int outputFileFormat);
bool isBlendedOutputFormat(int outputFileFormat);

}  // namespace corv::desk
