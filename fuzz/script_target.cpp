/*
 * Runs arbitrary bytes through the script reader and sorts the ending into read, line failed or
 * fatal. checkScriptInput fills a project with defaults, reads the script into it from memory and
 * passes a completed project to checkProject, whose tests abort the process on a broken rule. A
 * fatal error arrives as a FatalExit exception, so the process can go on to another input.
 */
#include <cstdio>
#include <cstdlib>

#include "engine/fatal.h"
#include "engine/names.h"
#include "engine/script.h"
#include "engine/userprojection.h"
#include "fuzz/fatal_throw.h"
#include "fuzz/targets.h"

namespace corv::fuzz {
namespace {
using namespace corv::engine;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "script reader invariant broken: %s\n", what);
  std::abort();
}

// From 2 up, a flag is checked as an image index plus 2: with three images, 0 to 4 pass and 5
// fails.
bool validFlag(std::int32_t flag, int images) { return flag == 0 || flag == 1 || (flag >= 2 && flag - 2 < images); }

void checkProject(const Project& project, int result) {
  const int images = project.imageCount();
  require(result >= 0 && result <= 7, "request bits");
  require(project.optimizeVars.size() == project.images.size(), "one OptimizeVars per image");
  require(project.photoVars.size() == project.images.size(), "one PhotoVars per image");
  for (const ControlPoint& point : project.controlPoints)
    require(point.n >= 0 && point.n < images && point.N >= 0 && point.N < images, "control point images");
  for (const PhotoPoint& point : project.photoPoints)
    require(point.first.image >= 0 && point.first.image < images && point.second.image >= 0 &&
                point.second.image < images,
            "photometric point images");
  for (const OptimizeVars& vars : project.optimizeVars)
    for (const std::int32_t flag : vars.flags) require(validFlag(flag, images), "geometric flag");
  for (const PhotoVars& vars : project.photoVars)
    for (const std::int32_t flag : vars.flags) require(validFlag(flag, images), "photometric flag");
  for (const ImageParams& image : project.images) {
    require(image.fileName.size() <= 4095, "file name length");  // a Linux path
    for (const MaskPolygon& mask : image.masks)
      require(mask.pointCount() >= 3 && mask.points.size() % 2 == 0 && (mask.mode == 0 || mask.mode == 1),
              "mask polygon");
  }
  const OutputSpec& out = project.output;
  require(out.projection.code >= 0 && out.projection.code < kProjectionCount, "output projection");
  require(out.interpolator >= 0 && out.interpolator < kInterpolatorCount, "interpolator");
  require(out.bytesPerSample >= 0 && out.bytesPerSample <= 2, "bytes per sample");
  // These range tests rely on the constants' numeric order: a new format or compression numbered
  // outside the two ends needs the bound moved.
  require(out.format >= kFormatTiffMulti && out.format <= kFormatPsbNoMask, "format");
  require(out.compression >= kCompressionNone && out.compression <= kCompressionLzw, "compression");
  // quality is held to two scales and the tests are not exclusive: a JPEG output that also has
  // Deflate compression must satisfy both, which leaves 1 to 9.
  if (out.format == kFormatJpeg) require(out.quality >= 1 && out.quality <= 100, "JPEG quality");
  if (out.compression == kCompressionDeflate || out.compression == kCompressionDeflatePredictor)
    require(out.quality >= 1 && out.quality <= 9, "Deflate level");
  const OptimizerOptions& opt = project.options;
  require(opt.strategy >= 0 && opt.strategy <= 2 && opt.metric >= 0 && opt.metric <= 1, "strategy, metric");
  require(opt.passes >= 1 && opt.passes <= 5 && opt.pause >= 0 && opt.pause <= 60, "passes, pause");
  require(opt.downsample >= 0 && opt.downsample <= 8 && opt.regions >= 1 && opt.regions <= 144, "sampling");
  require(opt.pointsCollected >= 16 && opt.pointsCollected <= 8192 && opt.pointsAnalysed >= 16 &&
              opt.pointsAnalysed <= 512,
          "point counts");
  require(opt.weight >= 0 && opt.scaleA != 0 && opt.scaleD != 0 && opt.scaleL != 0 && opt.scaleF != 0, "scales");
}

}  // namespace

Outcome checkScriptInput(const std::uint8_t* data, std::size_t size) {
  // fmemopen takes a non-const pointer, but the mode "rb" only reads, so the input bytes stay as
  // they were.
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  require(file != nullptr, "fmemopen");
  Project project;
  // Defaults come before the script, as checkProject tests settings that the bytes need not
  // mention.
  setDefaultProject(project);
  project.scriptPath = "fuzz-input.txt";
  setIdentityUserProjection(project.userProjection);
  Outcome outcome = Outcome::kRead;
  try {
    const int result = readScriptStream(project, file);
    // A negative result skips checkProject: its rules are asked only of a script that was read to
    // the end.
    if (result < 0)
      outcome = Outcome::kLineFailed;
    else
      checkProject(project, result);
  } catch (const FatalExit& fatal) {
    require(fatal.code == kExitParse, "fatal errors of a script are parse errors");
    outcome = Outcome::kFatal;
  }
  // Placed after the catch so that a script ending in a fatal error closes its stream too.
  std::fclose(file);
  return outcome;
}

}  // namespace corv::fuzz
