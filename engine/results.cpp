// The optimizer results writer: the script is kept up to its first "*" line
// and the results block follows; the new text goes to a file beside the script
// that then replaces it, so the script is never lost.
#include "engine/results.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/fatal.h"
#include "engine/names.h"
#include "engine/numbertext.h"
#include "platform/atomicfile.h"
#include "platform/textfile.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {

constexpr const char* kModuleName = "optimize";

using text::appendFixed;
using text::appendInt;
using text::Line;

int countFlags(const Project& project) {
  int count = 0;
  for (const OptimizeVars& vars : project.optimizeVars)
    for (std::int32_t flag : vars.flags) count += flag == 1 ? 1 : 0;
  return count;
}

int countPhotoFlags(const Project& project) {
  int count = 0;
  for (const PhotoVars& vars : project.photoVars)
    for (std::int32_t flag : vars.flags) count += flag == 1 ? 1 : 0;
  return count;
}

// The lens type of an o line: the one the script gave, else the one that
// belongs to the image's projection.
int lensTypeOf(const ImageParams& image) {
  if (image.lensType >= 0) return image.lensType;
  return std::max(0, lensTypeForProjection(image.projection.code));
}

bool readWhole(const std::string& path, std::string& text) {
  std::FILE* file = traceOpen(path.c_str(), "rb");
  if (!file) return false;
  text.clear();
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool ok = !std::ferror(file);
  traceClose(file);
  return ok;
}

}  // namespace

std::string resultsBlock(const Project& project) {
  std::string out;
  Line line{out};
  const int geometric = countFlags(project);
  const int photometric = countPhotoFlags(project);
  const OptimizerOptions& options = project.options;
  const int points = project.controlPointCount();

  line.text("*\n\n### Optimized output produced by corvweave ###\n\n");
  if (geometric > 0) {
    double minimum = 9999.0, maximum = 0.0, sum = 0.0;
    for (const ControlPoint& point : project.controlPoints) {
      const double d = std::fabs(point.distance);
      minimum = std::min(minimum, d);
      maximum = std::max(maximum, d);
      sum += d;
    }
    const double average = points > 0 ? sum / points : 0.0;
    line.text("# Number of position/lens variables optimized: ").integer(geometric).text("\n");
    line.text("# Control points: Count=").integer(points).text(", MinDist=").fixed(minimum, 2);
    line.text(", AvgDist=").fixed(average, 2).text(", MaxDist=").fixed(maximum, 2).text("\n");
    line.text("# Average lens FOV: Initial=").fixed(options.fovBefore, 2).text(", Final=").fixed(options.fovAfter, 2);
    line.text("\n# Optimizer config: Strategy=").integer(options.strategy).text(", Metric=").integer(options.metric);
    line.text("\n");
  }
  if (photometric > 0) appendPhotometricStatistics(project, out);

  long long evaluated = 0;
  if (photometric > 0)
    evaluated = project.photoPointCount();
  else
    evaluated = static_cast<long long>(points) * (options.strategyInEffect == 2 ? 2 : 1);
  line.text("# Number of functions evaluated: ").integer(evaluated).text("\n");
  line.text("# Number of iterations: ").integer(options.iterations).text("\n");

  line.text("\n\n=== Optimized Image Data ===\n\n");
  for (int i = 0; i < project.imageCount(); ++i) {
    const ImageParams& image = project.images[static_cast<std::size_t>(i)];
    line.text("# Image No ").integer(i).text(":\n");
    line.text("o w").integer(image.width).text(" h").integer(image.height).text(" f").integer(lensTypeOf(image));
    line.text(" y").fixed(image.yaw, 6).text(" p").fixed(image.pitch, 6).text(" r").fixed(image.roll, 6);
    static constexpr const char* kCamera[8] = {" A", " B", " C", " D", " E", " F", " G", " H"};
    for (int k = 0; k < 8; ++k) line.text(kCamera[k]).fixed(image.camera[k], 8);
    line.text(" v").fixed(image.fov, 2);
    const double lens[7] = {image.a, image.b, image.c, image.d, image.e, image.g, image.t};
    static constexpr const char* kLens[7] = {" a", " b", " c", " d", " e", " g", " t"};
    for (int k = 0; k < 7; ++k) line.text(kLens[k]).fixed(lens[k], 6);
    const double photo[13] = {image.X, image.Y, image.Z, image.P, image.Q, image.T, image.U,
                              image.V, image.I, image.J, image.K, image.L, image.M};
    static constexpr const char* kPhoto[13] = {" X", " Y", " Z", " P", " Q", " T", " U",
                                               " V", " I", " J", " K", " L", " M"};
    for (int k = 0; k < 13; ++k) line.text(kPhoto[k]).fixed(photo[k], 6);
    line.text("\n\n");
  }

  if (geometric > 0) {
    line.text("\n\n=== Control Point Distances ===\n\n");
    for (int i = 0; i < points; ++i) {
      const ControlPoint& point = project.controlPoints[static_cast<std::size_t>(i)];
      line.text("# CP No ").integer(i).text(" (Image ").integer(point.n).text(" & ").integer(point.N);
      line.text(", type=").integer(point.type).text("):  ").fixed(point.distance, 4);
      line.text(" (").fixed(point.distanceX, 4).text(", ").fixed(point.distanceY, 4).text(")\n");
    }
  }
  if (photometric > 0) appendPhotometricPointData(project, out);
  line.text("\n\n");
  if (photometric > 0) {
    line.text("\n\n=== HTML Summary ===\n\n");
    if (project.photoPointCount() > 0) appendHtmlSummary(project, out);
  }
  return out;
}

std::string rewrittenScript(const std::string& script, const std::string& block) {
  std::string out;
  out.reserve(script.size() + block.size() * 2 + 16);
  std::size_t pos = 0;
  bool sawStar = false;
  while (pos < script.size()) {
    std::size_t start = pos;
    // A byte order mark does not hide a "*" on the first line.
    if (start == 0 && platform::startsWithByteOrderMark(script)) start = platform::kUtf8ByteOrderMark.size();
    if (start < script.size() && script[start] == '*') {
      sawStar = true;
      break;
    }
    std::size_t end = pos;
    while (end < script.size() && script[end] != '\n' && script[end] != '\r') ++end;
    out.append(script, pos, end - pos);
    if (end == script.size()) {
      pos = end;  // the last line had no line end
      break;
    }
    out += "\r\n";
    pos = end + ((script[end] == '\r' && end + 1 < script.size() && script[end + 1] == '\n') ? 2 : 1);
  }
  if (!sawStar) out += "\r\n";
  for (char c : block) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void writeOptimizedResults(Project& project) {
  std::printf("Writing optimized data to %s\n", project.scriptPath.c_str());
  std::fflush(stdout);

  // Replace the file the path leads to, not a link to it.
  std::string target = project.scriptPath;
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(target, error);
  if (!error) target = resolved.string();

  // Results that cannot be saved are a failed run: the script stays as it was
  // and the run ends with the output-error code.
  std::string script;
  if (!readWhole(target, script)) {
    const int error = errno;
    std::printf("Error over-writing %s\n", project.scriptPath.c_str());
    CORV_FATAL(kExitOutput, "Cannot save the optimizer's results in %s: %s", project.scriptPath.c_str(),
               std::strerror(error));
  }
  const std::string text = rewrittenScript(script, resultsBlock(project));

  // The new script goes to a file created exclusively beside the old one and is
  // renamed over it; on any failure the script stays as it was.
  if (const int error = platform::replaceFileContent(target, text, "QRVOptimized_results"); error != 0) {
    std::printf("Error writing %s\n", project.scriptPath.c_str());
    CORV_FATAL(kExitOutput, "Cannot save the optimizer's results in %s: %s", project.scriptPath.c_str(),
               std::strerror(error));
  }
}

}  // namespace corv::engine
