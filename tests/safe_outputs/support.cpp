#include "tests/safe_outputs/support.h"

#include <signal.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace corv::test {
namespace fs = std::filesystem;

bool writePatternTiff(const fs::path& path, int width, int height, int channels, int alpha) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (channels == 4) {
    const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * channels];
      p[0] = static_cast<std::uint8_t>(40 + 150.0 * x / std::max(width - 1, 1));
      p[1] = static_cast<std::uint8_t>(40 + 150.0 * y / std::max(height - 1, 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(0.05 * (x + 2 * y)));
      if (channels == 4) p[3] = static_cast<std::uint8_t>(alpha);
    }
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

bool readTiff8(const fs::path& path, Pixels8& pixels) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0, spp = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  bool ok = bits == 8 && (spp == 3 || spp == 4);
  pixels.width = static_cast<int>(w);
  pixels.height = static_cast<int>(h);
  pixels.channels = spp;
  pixels.samples.assign(static_cast<std::size_t>(w) * h * spp, 0);
  for (std::uint32_t y = 0; y < h && ok; ++y)
    ok = TIFFReadScanline(tif, pixels.samples.data() + static_cast<std::size_t>(y) * w * spp, y, 0) >= 0;
  TIFFClose(tif);
  return ok;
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
  return [folder, match, minBytes, signal, sent](int pid) {
    *sent = waitForFile(folder, match, minBytes, std::chrono::seconds(100));
    if (*sent) ::kill(pid, signal);
  };
}

bool isReplacementTemp(const std::string& name) {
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
  run.available = true;
  return run;
}

}  // namespace corv::test
