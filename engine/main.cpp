// corvweave: reads one engine script and optimizes it and/or stitches its images.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/fatal.h"
#include "engine/optimize.h"
#include "engine/optimize_photometric.h"
#include "engine/outputs.h"
#include "engine/pixelmapper.h"
#include "engine/records.h"
#include "engine/results.h"
#include "engine/runstate.h"
#include "engine/script.h"
#include "engine/userprojection.h"
#include "platform/atomicfile.h"
#include "platform/sysinfo.h"

namespace {
using namespace corv::engine;
constexpr const char* kModuleName = "main";

void printUsage() {
  std::printf(
      "Introduction:\n"
      "  corvweave is a multi-threaded \"panoramic\" image creation program. It works as an\n"
      "  optimization and/or stitching/remapping program. It reads TIFF and JPEG images and\n"
      "  can write JPEG, TIFF and Photoshop (PSD and PSB) single and multi-layer images.\n"
      "  It takes its instructions from a script.\n"
      "\n"
      "Usage:\n"
      "  corvweave [options] -o output_filename stitcher_script\n"
      "  corvweave [options] optimizer_script\n"
      "\n"
      "Options:\n"
      "  -t n   specifies the number of threads to use (default=system decides)\n"
      "  -c     limit memory use (may slow processing)\n"
      "  -p projection_file    specifies a user-defined output projection\n");
}

struct CommandLine {
  std::string scriptPath;
  bool outputGiven = false;
  std::string outputName;
  std::string projectionPath;
  bool haveProjection = false;
  int threads = 0;
  std::string error;  // the command line cannot be read: the message, naming the argument
};

bool wholeInteger(const std::string& text) {
  const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (sign >= text.size()) return false;
  for (std::size_t i = sign; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Options and the script path in any order; an option is picked by its second
// character. A value option written alone takes the next argument, whatever it
// looks like; text attached to it ("-opano", "-o=pano", "-t4") is its value
// instead (one leading "=" dropped), and the next argument is then never taken.
CommandLine readCommandLine(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A "/" argument is an option only when it is exactly one of ours; every
    // other one is a path.
    const bool slashOption = arg[0] == '/' && arg[1] != '\0' && arg[2] == '\0' &&
                             std::strchr("copt", arg[1]) != nullptr;
    if (arg[0] != '-' && !slashOption) {
      cl.scriptPath = arg;
      continue;
    }
    const char option = arg[1];
    if (option == 'c') {
      setFloatPath(0);
      continue;
    }
    if (option != 'o' && option != 'p' && option != 't') {
      std::printf("Warning: Unknown argument (%s)\n", arg);
      continue;
    }
    std::string value;
    if (arg[2] != '\0') {
      value = arg + 2;
      if (value[0] == '=') value.erase(0, 1);
      if (value.empty()) {
        cl.error = std::string("Cannot read the option ") + arg + ": no value follows \"=\"";
        return cl;
      }
      if (option == 't' && !wholeInteger(value)) {
        cl.error = std::string("Cannot read the option ") + arg + ": \"" + value + "\" is not a thread count for -t";
        return cl;
      }
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      cl.error = std::string("The option ") + arg + " needs a value, and it is the last argument";
      return cl;
    }
    if (option == 'o') {
      cl.outputGiven = true;
      cl.outputName = value;
    } else if (option == 'p') {
      cl.projectionPath = value;
      cl.haveProjection = true;
    } else {
      cl.threads = std::atoi(value.c_str());
      if (cl.threads < 1 || cl.threads > 64) cl.threads = 1;
    }
  }
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: an interrupt removes the unfinished outputs and working
  // files, and leaves the old outputs as they were.
  corv::platform::removeUnfinishedOnInterrupt();
  setFloatPath(processorHasSse2());

  std::printf("\n%28s%s %s (%s)\n\n", "", "corvweave", "1.81", "x64");
  const std::int64_t start = corv::platform::monotonicMillis();

  (void)canvasMutex();  // exists for the whole run

  Project project;
  setDefaultProject(project);

  const CommandLine cl = readCommandLine(argc, argv);
  if (!cl.error.empty()) CORV_FATAL(kExitParse, "%s", cl.error.c_str());
  if (cl.outputGiven) project.outputName = cl.outputName;
  const std::string& scriptPath = cl.scriptPath;
  const std::string& projectionPath = cl.projectionPath;
  const bool haveProjection = cl.haveProjection;
  const int threads = cl.threads;

  if (scriptPath.empty()) {
    printUsage();
    return 0;
  }
  project.scriptPath = scriptPath;

  if (haveProjection) {
    project.userProjection.path = projectionPath;
    if (readUserProjection(project.userProjection) != 0 || checkUserProjectionFormulas(project.userProjection) != 0)
      CORV_FATAL(kExitParse, "Error parsing used defined projection script file: %s", projectionPath.c_str());
  } else {
    setIdentityUserProjection(project.userProjection);
  }

  const int requests = readScript(project);
  if (requests < 0) CORV_FATAL(kExitParse, "Error parsing script file at line: %d", -requests);
  const bool stitch = (requests & kRequestStitch) || requests == 0;
  if (stitch)
    checkStitchRequest(project);
  else if (requests & kRequestPhotometric)
    checkPhotometricRequest(project);
  else if (requests & kRequestGeometric)
    checkGeometricRequest(project);

  if (requests & kRequestGeometric) {
    project.threadCount = optimizerThreadCount(threads);
    optimizeGeometry(project);
    writeOptimizedResults(project);
  }
  if (requests & kRequestPhotometric) {
    project.threadCount = optimizerThreadCount(threads);
    optimizePhotometry(project);
    writeOptimizedResults(project);
  }
  if (stitch) {
    project.threadCount = threads;
    remapAll(project);
  }

  std::printf("Elapsed time: %2.2f seconds\n", (corv::platform::monotonicMillis() - start) / 1000.0);
  if (project.options.pause >= 1) {
    std::printf("Pausing %d seconds...\n", project.options.pause);
    std::fflush(stdout);
    // The stop file that cancels an optimization also ends the pause: the
    // results are written, nobody need wait for them.
    const std::string stopPath = project.scriptPath + ".stop";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(project.options.pause);
    while (std::chrono::steady_clock::now() < end && ::access(stopPath.c_str(), F_OK) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
