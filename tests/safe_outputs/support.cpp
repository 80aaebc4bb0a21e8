/*
 * Builds the fixtures for tests that interrupt a program or fill its disk, then inspects what is
 * left in a folder. Directory listings and file sizes are read through error codes, because the
 * watched program may be creating, renaming or removing files at the same moment. The signal
 * helper wraps the polling wait in a callback that receives the running program's process id. The
 * small-disk runner passes a shell script to unshare and separates a machine that cannot mount the
 * disk from a program that fails on it.
 */
#include "tests/safe_outputs/support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace corv::test {
namespace fs = std::filesystem;

bool writePatternTiff(const fs::path& path, int width, int height, int channels, int alpha) {
  return writeTiff8(path, width, height, channels, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * channels];
      // Runs from 40 at the left edge to 190 at the right: with width 400, x = 399 gives 40 + 150.
      // The max keeps a one-pixel-wide image from dividing by zero.
      p[0] = static_cast<std::uint8_t>(40 + 150.0 * x / std::max(width - 1, 1));
      p[1] = static_cast<std::uint8_t>(40 + 150.0 * y / std::max(height - 1, 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(0.05 * (x + 2 * y)));
      if (channels == 4) p[3] = static_cast<std::uint8_t>(alpha);
    }
  }, {.rowsPerStrip = 16});
}

bool magick(const std::vector<std::string>& args) {
  if (!fs::exists("/usr/bin/convert")) return false;
  return runProgram("/usr/bin/convert", args).exitCode == 0;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool waitForFile(const fs::path& folder, const std::function<bool(const std::string&)>& match, std::uintmax_t minBytes,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (!match(entry.path().filename().string())) continue;
      // A matching entry can vanish between the listing and this call, or be a folder; the error
      // then only skips it, and the next round looks again.
      std::error_code sizeError;
      const std::uintmax_t size = fs::file_size(entry.path(), sizeError);
      if (!sizeError && size >= minBytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::function<void(int)> signalWhenFileAppears(const fs::path& folder, std::function<bool(const std::string&)> match,
                                               std::uintmax_t minBytes, int signal, bool* sent) {
  // Everything is captured by value because the callback runs after this function has returned;
  // sent is a bare pointer, so its bool must outlive the run.
  return [folder, match, minBytes, signal, sent](int pid) {
    *sent = waitForFile(folder, match, minBytes, std::chrono::seconds(100));
    if (*sent) ::kill(pid, signal);
  };
}

bool isReplacementTemp(const std::string& name) {
  // The length test rejects a bare ".tmp"; ".pano.tif.0000.tmp" passes, while "list.txt.tmp" fails
  // for want of the leading dot.
  return name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

SmallDiskRun runOnSmallDisk(const fs::path& mountPoint, unsigned sizeKiB, const fs::path& seed,
                            const fs::path& result, const fs::path& program, const std::vector<std::string>& args,
                            const RunOptions& options) {
  SmallDiskRun run;
  const fs::path unshare = fs::exists("/usr/bin/unshare") ? "/usr/bin/unshare" : "/bin/unshare";
  if (!fs::exists(unshare)) {
    run.reason = "unshare is not installed";
    return run;
  }
  // The tmpfs lives in a mount namespace of this run only (as root, or as the
  // namespace's root where user namespaces are allowed).
  std::vector<std::string> argv = {"--mount"};
  if (::geteuid() != 0) argv.push_back("--map-root-user");
  const std::string script =
      "mnt=$1; size=$2; seed=$3; out=$4; shift 4\n"
      "mount -t tmpfs -o size=${size}k corvtest \"$mnt\" || { echo corvtest-no-tmpfs >&2; exit 120; }\n"
      "cd \"$PWD\" || exit 122\n"  // a working folder at the mount point is now the tmpfs
      "cp -a \"$seed/.\" \"$mnt/\" || exit 121\n"
      "\"$@\"\n"
      "rc=$?\n"
      "cp -a \"$mnt/.\" \"$out/\"\n"
      "exit $rc\n";
  // The second "sh" becomes $0, so the mount point is $1; after shift 4, "$@" is the program with
  // its arguments, spaces intact.
  argv.insert(argv.end(), {"sh", "-c", script, "sh", mountPoint.string(), std::to_string(sizeKiB), seed.string(),
                           result.string(), program.string()});
  argv.insert(argv.end(), args.begin(), args.end());
  run.result = runProgram(unshare, argv, options);
  if (run.result.err.find("corvtest-no-tmpfs") != std::string::npos ||
      run.result.err.find("unshare failed") != std::string::npos ||
      run.result.err.find("unshare:") != std::string::npos) {
    run.reason = "no private tmpfs here: " + run.result.err;
    return run;
  }
  // A failing program still counts as available: its exit code, kept in rc across the copy back,
  // is in run.result.
  run.available = true;
  return run;
}

}  // namespace corv::test
