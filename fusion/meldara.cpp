#include "fusion/meldara.h"

#include <pthread.h>
#include <tiffio.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <string>
#include <vector>

#include "fusion/dcraw.h"
#include "fusion/fuse.h"
#include "fusion/inputs.h"
#include "fusion/options.h"
#include "fusion/parallel.h"
#include "fusion/tempfiles.h"
#include "fusion/tiffio.h"
#include "fusion/weights.h"
#include "platform/atomicfile.h"
#include "platform/sysinfo.h"
#include "shared/memory.h"
#include "shared/sysutil.h"

namespace corv::fusion {

namespace {
std::atomic<bool> gLibraryOutOfMemory{false};
std::atomic<std::size_t> gFailedAllocation{0};
}  // namespace

void noteLibraryOutOfMemory() { gLibraryOutOfMemory = true; }

void fail(int code) {
  if (gLibraryOutOfMemory) throw OutOfMemory{};
  throw FatalExit{code};
}

namespace {
std::atomic<bool> gProgressLineOpen{false};
}  // namespace

void progressLineOpened() { gProgressLineOpen = true; }
void progressLineClosed() { gProgressLineOpen = false; }
void breakProgressLine() {
  if (gProgressLineOpen.exchange(false)) std::printf("\n");
}

void fatalError(const char* text) {
  breakProgressLine();
  std::printf("Fatal Error: %s\n", text);
  fail(1);
}

const char* modeName(int mode) {
  switch (mode) {
    case kModeAverage: return "Average";
    case kModeMaximum: return "Maximum";
    case kModeHybrid: return "Hybrid";
    default: return "Unknown";
  }
}

const char* typeName(int type) {
  static const char* const names[] = {"NA", "Input", "Focus blended", "Exposure adjusted", "Converted from Raw",
                                      "Preview Cache"};
  return (type >= 0 && type <= 5) ? names[type] : "NA";
}

const char* scaleName(int scale) {
  static const char* const names[] = {"Unknown", "Full", "Scaled"};
  return (scale >= 0 && scale <= 2) ? names[scale] : "Unknown";
}

std::string pictureName(const std::string& path, int page) {
  return page < 0 ? path : path + " (page " + std::to_string(page + 1) + ")";
}

void ImageList::append(const Entry& entry) {
  if (entries_.size() >= capacity_) fatalError("Error: Dest file index error\n");
  entries_.push_back(entry);
}

void ImageList::copyFrom(const ImageList& source, int index) {
  if (index < 0 || index >= source.count()) fatalError("Error: Source file index error\n");
  append(source[index]);
}

double elapsedSeconds(std::int64_t start) { return (platform::monotonicMillis() - start) / 1000.0; }

void printElapsed(const Settings& s, const char* step, std::int64_t start) {
  if (!s.timing) return;
  std::printf("%s:  Elapsed time=%.2f secs\n", step, elapsedSeconds(start));
  progressLineClosed();
}

namespace {

void silentWarning(const char*, const char*, va_list) {}

// libtiff's own messages, as its default handler prints them; one about memory
// that the system refused (not a size in a damaged file that the library
// declines to allocate) marks the run as out of memory.
void tiffError(const char* module, const char* format, va_list args) {
  const bool systemRefused = errno == ENOMEM;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  noteTiffComplaint(text, systemRefused);
  if (module) std::fprintf(stderr, "%s: ", module);
  std::fprintf(stderr, "%s.\n", text);
}

// Worker stacks of 2 MiB instead of the 8 MiB default: the workers keep their
// data on the heap, and the address space they reserve is then at hand for
// the image buffers.
void setWorkerStackSize() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return;
  if (pthread_attr_setstacksize(&attr, std::size_t{2} << 20) == 0) pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}

// Removes the run's temporary files also when the process ends through exit()
// (the allocation routines end the program that way when memory runs out).
bool gKeepTemporary = false;
void cleanUpAtExit() { tempFiles().cleanUp(gKeepTemporary); }

int run(int argc, char** argv, Settings& s) {
  // Step 1: worker threads.
  s.threads = workerThreadCount();
  setWriterThreads(s.threads);
  setWorkerStackSize();
  // Step 2.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("%29s%s %s (x64)\n\n", "", "Meldara", kVersion);
  const std::int64_t start = platform::monotonicMillis();
  TIFFSetWarningHandler(silentWarning);
  TIFFSetErrorHandler(tiffError);

  std::vector<std::string> args(argv + 1, argv + argc);
  const char* programName = argc > 0 ? argv[0] : "Meldara";
  if (args.empty()) {
    printUsage(s, programName);
    return 0;
  }
  CommandLine cl = parseCommandLine(args, s);
  // Nothing runs on a command line that was not read as the user wrote it.
  if (!cl.error.empty()) fatalError(cl.error.c_str());
  if (cl.usage) {
    printUsage(s, programName);
    return 0;
  }
  if (cl.version) {
    printVersion();
    return 0;
  }
  setTraceEnabled(s.trace);
  if (s.dcrawPath.empty()) s.dcrawPath = "dcraw";
  if (s.info) return rawInfo(s, s.infoFile);
  if (s.noiseGiven && !s.noiseFocus && !s.noiseFinal) s.noiseFinal = true;
  resetNonNumbers(s);
  normalizeWeights(s, false);

  tempFiles().open(s.debug);
  gKeepTemporary = s.debug;
  std::atexit(cleanUpAtExit);

  const std::vector<InputPicture> pictures = measureInputs(s, cl.inputs);
  const int maxBits = formRegion(s, pictures);
  ImageList list = buildImageList(s, pictures);
  if (s.verbosity >= 1) {
    std::printf("Input file list:\n");
    printImageList(s, list);
  }
  if (s.bitDepth == 0) s.bitDepth = maxBits > 8 ? 16 : 8;
  if (s.preview) s.bitDepth = 8;
  settleLevels(s);
  if (s.output.empty()) s.output = defaultOutputName(s, list);
  // Writing the result over one of the photographs would destroy it.
  for (const std::string& input : cl.inputs) {
    if (platform::sameFile(s.output, input)) {
      std::printf("Output file %s is also an input file (%s)\n", s.output.c_str(), input.c_str());
      fatalError("The output would overwrite an input image; choose another output name\n");
    }
  }
  if (list.count() == 0) {
    std::printf("Fatal Error: %s\n", "Not enough images specified for fusion");
    return 1;
  }
  validateSettings(s);
  Tables tables;
  buildTables(s, tables);
  if (s.printCurve) printCurve(tables);
  printSettings(s, static_cast<int>(pictures.size()));

  Buffers buffers;
  buffers.allocate(s.region);
  Run state{s, tables, buffers};
  try {
    analyzeList(state, list);
    fuseAll(state, list);
  } catch (...) {
    buffers.release();
    throw;
  }
  buffers.release();
  if (s.timing) std::printf("%s:  Elapsed time=%.2f secs\n", programName, elapsedSeconds(start));
  return 0;
}

}  // namespace

int runMeldara(int argc, char** argv) {
  Settings s;
  int code = 0;
  bool outOfMemory = false;
  try {
    code = run(argc, argv, s);
  } catch (const FatalExit& e) {
    code = e.code;
  } catch (const OutOfMemory&) {
    outOfMemory = true;
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
    std::printf("\nError allocating %zu bytes of memory\n", gFailedAllocation.load());
  }
  tempFiles().cleanUp(s.debug);
  if (outOfMemory) exitOutOfMemory();  // as the allocation routines end the run: -100
  std::fflush(stdout);
  return code;
}

}  // namespace corv::fusion

// Global allocation as the library's, except that the size of a request that
// could not be met is kept for the "Error allocating" message.
void* operator new(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    if (std::new_handler handler = std::get_new_handler()) {
      handler();
      continue;
    }
    corv::fusion::gFailedAllocation = size;
    throw std::bad_alloc();
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
