// Helpers of the output-safety tests: generated images, a small disk that
// fills up, and signals sent while a program has partial output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::test {

// An 8-bit TIFF with a smooth pattern: 3 channels, or 4 with every alpha
// sample set to alpha (unassociated alpha). False when it cannot be written.
// (readTiff of tests/support/tiff_raster.h reads images back.)
bool writePatternTiff(const std::filesystem::path& path, int width, int height, int channels, int alpha = 255);

// Runs ImageMagick's convert with args; false when it is missing or fails.
bool magick(const std::vector<std::string>& args);

// The names in a folder (dot files too), sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// Waits until a file whose name satisfies match exists in folder and holds at
// least minBytes; false after the time-out.
bool waitForFile(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& match,
                 std::uintmax_t minBytes, std::chrono::milliseconds timeout);

// A whileRunning action (RunOptions): sends signal once a matching file with at
// least minBytes shows up in folder, and records whether it got to send it.
std::function<void(int)> signalWhenFileAppears(const std::filesystem::path& folder,
                                               std::function<bool(const std::string&)> match,
                                               std::uintmax_t minBytes, int signal, bool* sent);

// True for the temporary names of a new version written beside a file.
bool isReplacementTemp(const std::string& name);

// A private tmpfs of sizeKiB mounted at mountPoint (an empty folder) for one
// program run: the files of seed are copied in first, the program runs, and
// whatever the tmpfs holds afterwards is copied to result (also an existing
// folder). The tmpfs lives in a mount namespace of its own, so it vanishes with
// the run. available is false (with the reason) where the machine cannot give one.
struct SmallDiskRun {
  bool available = false;
  std::string reason;
  RunResult result;
};
SmallDiskRun runOnSmallDisk(const std::filesystem::path& mountPoint, unsigned sizeKiB,
                            const std::filesystem::path& seed, const std::filesystem::path& result,
                            const std::filesystem::path& program, const std::vector<std::string>& args,
                            const RunOptions& options = {});

}  // namespace corv::test
