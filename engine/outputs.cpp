#include "engine/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "engine/fatal.h"
#include "engine/names.h"
#include "engine/pixelmapper.h"
#include "engine/projections.h"
#include "engine/runstate.h"
#include "platform/atomicfile.h"
#include "platform/sysinfo.h"
#include "shared/tempname.h"

namespace corv::engine {
namespace {

// Panoramas larger than this on a side are refused whatever the format: the
// fusion program places its inputs on a region of at most this size.
constexpr std::int64_t kLargestSide = 1000000;
// Working memory of one remapping thread per output column: the row in float
// RGBA, its source positions, and the canvas merge's stored and converted rows.
constexpr std::uint64_t kRowBytesPerColumn = 16 + 16 + 16 + 16;
constexpr std::uint64_t kMiB = 1024 * 1024;

struct Pending {
  platform::FileReplacement replacement;
  FileRole role = FileRole::kOutput;
  bool finished = false;
};

// Never destroyed: a fatal error may end the process while threads still write.
std::mutex& outputsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// In the order opened, so outputs are committed in image order.
std::vector<std::pair<std::string, std::unique_ptr<Pending>>>& pendingOutputs() {
  static auto* outputs = new std::vector<std::pair<std::string, std::unique_ptr<Pending>>>;
  return *outputs;
}

// The output opened under path with descriptor fd; the caller holds the lock.
auto findOpened(const std::string& path, int fd) {
  auto& outputs = pendingOutputs();
  return std::find_if(outputs.begin(), outputs.end(), [&](const auto& entry) {
    return entry.first == path && entry.second->replacement.fd() == fd;
  });
}

const char* formatName(std::int32_t format) {
  switch (format) {
    case kFormatJpeg: return "JPEG";
    case kFormatPsd:
    case kFormatPsdMask:
    case kFormatPsdNoMask: return "PSD";
    case kFormatPsb:
    case kFormatPsbMask:
    case kFormatPsbNoMask: return "PSB";
    default: return "TIFF";
  }
}

unsigned long long toMiB(std::uint64_t bytes) { return static_cast<unsigned long long>((bytes + kMiB - 1) / kMiB); }

// Bytes needed on one file system, and a folder on it.
struct DiskNeed {
  std::string folder;
  platform::DiskSpace space;
  std::uint64_t bytes = 0;
};

void addNeed(std::vector<DiskNeed>& needs, const std::string& folder, std::uint64_t bytes) {
  platform::DiskSpace space;
  if (bytes == 0 || !platform::diskSpace(folder, space)) return;
  for (DiskNeed& need : needs) {
    if (need.space.device == space.device) {
      need.bytes += bytes;
      return;
    }
  }
  needs.push_back({folder, space, bytes});
}

}  // namespace

// ---------------------------------------------------------------- files

int openFileForWriting(const std::string& path, FileRole role) {
  if (role == FileRole::kWork) return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  std::lock_guard<std::mutex> lock(outputsMutex());
  auto& outputs = pendingOutputs();
  auto it = std::find_if(outputs.begin(), outputs.end(), [&](const auto& entry) { return entry.first == path; });
  if (it != outputs.end()) it->second->replacement.discard();
  auto pending = std::make_unique<Pending>();
  pending->role = role;
  const int error = pending->replacement.begin(path);
  if (error) {
    errno = error;
    return -1;
  }
  const int fd = pending->replacement.fd();
  if (it != outputs.end()) it->second = std::move(pending);
  else outputs.emplace_back(path, std::move(pending));
  return fd;
}

bool closeWrittenFile(const std::string& path, int fd) {
  // The flush to disk takes long: done before the lock is taken for the rest,
  // so that threads closing their files do not wait for each other's flushes
  // (the replacement's own flush then finds little left to write). A flush
  // that fails as a write fails loses the file as the replacement would.
  bool tracked = false;
  {
    std::lock_guard<std::mutex> lock(outputsMutex());
    tracked = findOpened(path, fd) != pendingOutputs().end();
  }
  if (tracked && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
    const int error = errno;
    abandonWrittenFile(path, fd);
    errno = error;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(outputsMutex());
    auto& outputs = pendingOutputs();
    auto it = findOpened(path, fd);
    if (it != outputs.end()) {
      Pending& pending = *it->second;
      if (pending.role == FileRole::kLayer) {
        const int error = pending.replacement.finish();
        pending.finished = error == 0;
        errno = error;
        return error == 0;
      }
      const int error = pending.replacement.commit();
      outputs.erase(it);
      errno = error;
      return error == 0;
    }
  }
  return ::close(fd) == 0;
}

void abandonWrittenFile(const std::string& path, int fd) {
  {
    std::lock_guard<std::mutex> lock(outputsMutex());
    auto& outputs = pendingOutputs();
    auto it = findOpened(path, fd);
    if (it != outputs.end()) {
      outputs.erase(it);  // discards the new version
      return;
    }
  }
  ::close(fd);
}

std::FILE* openOutputStream(const std::string& path, int& fd) {
  fd = openFileForWriting(path, FileRole::kOutput);
  if (fd < 0) return nullptr;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
  if (!file) {
    if (copy >= 0) ::close(copy);
    const int error = errno;
    abandonWrittenFile(path, fd);
    errno = error;
  }
  return file;
}

int closeOutputStream(std::FILE* file, const std::string& path, int fd) {
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  int error = flushed ? 0 : errno;
  if (std::fclose(file) != 0 && !error) error = errno;
  if (!closeWrittenFile(path, fd) && !error) error = errno;
  return error;
}

void commitOutputFiles() {
  std::lock_guard<std::mutex> lock(outputsMutex());
  auto& outputs = pendingOutputs();
  for (auto& [path, pending] : outputs) {
    if (!pending->finished || pending->role != FileRole::kLayer) continue;  // unfinished: discarded below
    const int error = pending->replacement.commit();
    if (error) {
      std::printf("Cannot replace %s: %s\n", path.c_str(), std::strerror(error));
      fatalError("pixelmapper", __LINE__, kExitOutput, "Cannot write to %s: %s", path.c_str(), std::strerror(error));
    }
  }
  outputs.clear();  // destroying an unfinished replacement discards it
}

std::string newTemporaryFile(const std::string& outputName, const std::string& extension) {
  const std::string path = tempFileName(outputName, extension);
  if (path.empty()) {
    const int error = errno;
    fatalError("pixelmapper", __LINE__, kExitOutput, "Cannot create a temporary file in %s: %s",
               platform::tempFolder().c_str(), std::strerror(error));
  }
  return path;
}

std::string newWorkFile(const std::string& outputName, const std::string& extension) {
  const std::string path = newTemporaryFile(outputName, extension);
  platform::trackUnfinished(path);
  return path;
}

void removeWorkFile(const std::string& path) {
  std::remove(path.c_str());
  platform::untrackUnfinished(path);
}

// ---------------------------------------------------------------- checks

std::vector<std::string> outputFileNames(const Project& project) {
  std::vector<std::string> names;
  if (project.output.format == kFormatTiffMulti) {
    for (std::int32_t i = 0; i < project.imageCount(); ++i) names.push_back(layerFileName(project.outputName, i));
  } else {
    names.push_back(project.outputName);
  }
  return names;
}

namespace {

// The script was read; one of its values is out of range: the run ends with
// what is wrong and where (the line was parsed, so no parse error is claimed).
[[noreturn]] void refuseScriptValue(int line, const std::string& what, const char* action = "stitch") {
  const std::string where = line > 0 ? " (script line " + std::to_string(line) + ")" : "";
  fatalError("main", __LINE__, kExitParse, "Cannot %s: %s%s", action, what.c_str(), where.c_str());
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string imageName(const ImageParams& image, std::size_t i) {
  return "image " + std::to_string(i) + " (" + (image.fileName.empty() ? "no name" : image.fileName) + ")";
}

// What a projection can show instead of a field of view it cannot scale, for
// a panorama or an image ("kind") in it.
std::string scaleLimit(const ProjectionContext& context, double fov, int projection, const std::string& kind) {
  const auto article = [](const char* name) { return std::strchr("AEIO", name[0]) ? "an " : "a "; };
  int part = projection;
  std::string who = article(projectionName(projection)) + std::string(projectionName(projection)) + " " + kind;
  if (projection == kProjHybrid) {
    for (int k = 0; k < 4; ++k) {
      part = context.params.hybrid[k];
      if (!isDirectProjection(part))
        return "part " + std::to_string(k + 1) + " of the Hybrid " + kind + " is projection " + std::to_string(part) +
               ", which the engine does not have (p line P)";
      if (!scalesFieldOfView(context, fov, part)) break;
    }
    who = std::string("the ") + projectionName(part) + " part of a Hybrid " + kind;
  }
  double edge = 0.0;
  bool reached = false;
  if (fieldOfViewEdge(context, fov, part, edge, reached))
    return who + " can show " + (reached ? "up to " : "less than ") + number(edge);
  if (part == kProjUserDefined) return who + " has no width at half of it (its XPOS formula gives 0 or no number)";
  return who + " cannot show it with these projection parameters (p line P)";
}

// A panorama or image that its projection cannot give a scale: it would come
// out empty or drawn over itself. With withPanorama false the images alone.
void checkScales(const Project& project, const char* action, bool withPanorama = true) {
  const OutputSpec& output = project.output;
  const ProjectionContext context = makeProjectionContext(output.projection, project.userProjection);
  if (withPanorama && output.fov > 0.0 && !scalesFieldOfView(context, output.fov, output.projection.code))
    refuseScriptValue(output.scriptLine,
                      "the panorama field of view (p line v) is " + number(output.fov) + " degrees; " +
                          scaleLimit(context, output.fov, output.projection.code, "panorama"),
                      action);
  for (std::size_t i = 0; i < project.images.size(); ++i) {
    const ImageParams& image = project.images[i];
    const int lens = image.projection.code;
    // Hybrid lenses have a fixed scale; lenses the engine does not have are
    // reported as it meets them.
    if (!isDirectProjection(lens) || !(image.fov > 0.0) || scalesFieldOfView(context, image.fov, lens)) continue;
    refuseScriptValue(image.scriptLine,
                      "the field of view (v) of " + imageName(image, i) + " is " + number(image.fov) + " degrees; " +
                          scaleLimit(context, image.fov, lens, "image"),
                      action);
  }
}

// The values of the script that no remapping can turn into a picture.
void checkPictureValues(const Project& project) {
  for (std::size_t i = 0; i < project.images.size(); ++i) {
    const ImageParams& image = project.images[i];
    const std::string which = imageName(image, i);
    const bool selfLinked = i < project.optimizeVars.size() &&
                            project.optimizeVars[i].flags[OptimizeVars::v] == static_cast<std::int32_t>(i) + 2;
    if (!(image.fov > 0.0))
      refuseScriptValue(image.scriptLine,
                        "the field of view (v) of " + which + " is " + number(image.fov) +
                            (selfLinked ? ", linked to the image itself (v=" + std::to_string(i) + ")" : "") +
                            "; it must be above 0");
    // The box keeps left <= x < right and top <= y < bottom, with negative
    // bounds taken as 0: these leave no pixel at all.
    const bool noColumns = std::max(image.cropRight, 0) <= std::max(image.cropLeft, 0);
    const bool noRows = std::max(image.cropBottom, 0) <= std::max(image.cropTop, 0);
    if (noColumns || noRows)
      refuseScriptValue(image.scriptLine,
                        "the crop box (S) of " + which + " is " + std::to_string(image.cropLeft) + "," +
                            std::to_string(image.cropRight) + "," + std::to_string(image.cropTop) + "," +
                            std::to_string(image.cropBottom) + "; it leaves no " +
                            (noColumns ? "column (left must be below right)" : "row (top must be below bottom)"));
  }
}

}  // namespace

std::string scriptImageName(const ImageParams& image, std::size_t index) { return imageName(image, index); }

std::string fieldOfViewLimit(const ProjectionContext& context, double fov, int projection, const std::string& kind) {
  return scaleLimit(context, fov, projection, kind);
}

void checkStitchRequest(const Project& project) {
  const OutputSpec& output = project.output;
  if (output.width <= 0)
    fatalError("main", __LINE__, kExitInput, "Cannot stitch: the panorama width (p line w) is %d; it must be above 0",
               output.width);
  if (output.height <= 0)
    fatalError("main", __LINE__, kExitInput, "Cannot stitch: the panorama height (p line h) is %d; it must be above 0",
               output.height);
  if (!(output.fov > 0.0))
    fatalError("main", __LINE__, kExitInput,
               "Cannot stitch: the panorama field of view (p line v) is %g; it must be above 0", output.fov);
  if (project.imageCount() == 0)
    fatalError("main", __LINE__, kExitInput, "Cannot stitch: the script has no images (no i lines)");
  checkPictureValues(project);
  checkScales(project, "stitch");

  std::vector<std::string> inputs;
  for (const ImageParams& image : project.images)
    if (image.fileName != "|blue_dot|") inputs.push_back(image.fileName);
  inputs.push_back(project.scriptPath);
  if (!project.userProjection.path.empty()) inputs.push_back(project.userProjection.path);
  for (const std::string& name : outputFileNames(project)) {
    for (const std::string& input : inputs) {
      if (platform::sameFile(name, input))
        fatalError("main", __LINE__, kExitOutput,
                   "Cannot write %s: it is also an input of this run (%s); choose another output name", name.c_str(),
                   input.c_str());
    }
  }
}

void checkPhotometricRequest(const Project& project) { checkScales(project, "optimize"); }

void checkGeometricRequest(const Project& project) { checkScales(project, "optimize", false); }

std::int64_t formatSideLimit(std::int32_t format) {
  switch (format) {
    case kFormatJpeg: return 65500;  // the JPEG library's largest image
    case kFormatPsd:
    case kFormatPsdMask:
    case kFormatPsdNoMask: return 30000;
    case kFormatPsb:
    case kFormatPsbMask:
    case kFormatPsbNoMask: return 300000;
    default: return 0;
  }
}

void checkOutputFits(const Project& project, std::int32_t largestBytesPerSample) {
  const OutputSpec& output = project.output;
  const std::uint64_t width = static_cast<std::uint64_t>(std::max(output.width, 0));
  const std::uint64_t height = static_cast<std::uint64_t>(std::max(output.height, 0));
  const std::int32_t largest = std::max(largestBytesPerSample, 1);
  const std::int32_t outBytes = output.bytesPerSample > 0 ? output.bytesPerSample : largest;
  const std::uint64_t area = width * height;

  // What the file format holds.
  const std::int64_t side = std::max(output.width, output.height);
  const std::int64_t formatLimit = formatSideLimit(output.format);
  if (formatLimit > 0 && side > formatLimit)
    fatalError("pixelmapper", __LINE__, kExitInput,
               "Cannot stitch a %d x %d panorama: a %s file holds at most %lld pixels per side (p line w and h)",
               output.width, output.height, formatName(output.format), static_cast<long long>(formatLimit));
  if (side > kLargestSide)
    fatalError("pixelmapper", __LINE__, kExitInput,
               "Cannot stitch a %d x %d panorama: at most %lld pixels per side are supported (p line w and h)",
               output.width, output.height, static_cast<long long>(kLargestSide));

  // What memory takes: one output row per remapping thread.
  const std::uint64_t memory = platform::physicalMemoryBytes();
  if (memory > 0) {
    const std::uint64_t budget = memory / 4 * 3;
    const std::uint64_t threads = static_cast<std::uint64_t>(std::max(project.threadCount, 1));
    const std::uint64_t rows = width * kRowBytesPerColumn * threads;
    if (rows > budget)
      fatalError("pixelmapper", __LINE__, kExitNoMemory,
                 "Cannot stitch a %d x %d panorama: its rows need about %llu MB with %d threads, more than the %llu MB "
                 "of memory this machine can give (try fewer threads with -t or a smaller p line w)",
                 output.width, output.height, toMiB(rows), static_cast<int>(threads), toMiB(budget));
  }

  // What the disks take: the files whose size is known before the images are
  // remapped (the canvas, uncompressed outputs, full-size uncompressed layers).
  const std::string tempFolder = platform::tempFolder();
  const std::string outFolder = platform::folderOf(platform::resolveLinks(project.outputName));
  std::vector<DiskNeed> needs;
  if (writesCanvas(output.format)) {
    const std::int32_t canvasBytes =
        (output.format == kFormatJpeg || outBytes == 1 || largest == 1) ? 1 : largest;
    addNeed(needs, tempFolder, area * 4 * static_cast<std::uint64_t>(canvasBytes));
    if (output.format == kFormatTiff && output.compression == kCompressionNone)
      addNeed(needs, outFolder, area * 3 * static_cast<std::uint64_t>(outBytes));
    if (output.format == kFormatPsd || output.format == kFormatPsb) {
      const std::int32_t psdBytes = outBytes == 1 || outBytes == 2 ? outBytes : largest;
      addNeed(needs, outFolder, area * 3 * static_cast<std::uint64_t>(psdBytes));
    }
  } else if (output.format == kFormatTiffMulti && !output.cropped && output.compression == kCompressionNone) {
    // Every layer covers the whole panorama.
    addNeed(needs, outFolder,
            area * 4 * static_cast<std::uint64_t>(outBytes) * static_cast<std::uint64_t>(project.imageCount()));
  }
  for (const DiskNeed& need : needs) {
    if (need.bytes <= need.space.freeBytes) continue;
    fatalError("pixelmapper", __LINE__, kExitOutput,
               "Cannot stitch a %d x %d panorama: it needs about %llu MB in %s, but only %llu MB are free there",
               output.width, output.height, toMiB(need.bytes), need.folder.c_str(), toMiB(need.space.freeBytes));
  }
}

}  // namespace corv::engine
