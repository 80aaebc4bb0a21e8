// corvloop: blends more images than the blender takes at once.
//
//   corvloop blender -a [arguments...] -o output input1 input2 ...
//
// The blender (Smartblend) is run several times, each time on at most N
// images: the first run blends the first N inputs, every further run blends
// the result so far with the next N - 1 inputs, and the last run writes the
// output. Every run gets the arguments between "-a" and the last "-o" as they
// are, then "-o", its output and its inputs: "blender arguments... -o out in...".
// A blender that lays each image over the ones before it gives the same
// picture as one run over all the images would.
//
// N is the number of images per Smartblend run of corvdesk's settings (the key
// "smartblend_iterator_image_count" of the section "Plugins" in corvdesk.ini,
// in $XDG_CONFIG_HOME/Corvanta, else ~/.config/Corvanta), 24 when the file or
// the key is missing or holds no number, at least 2.
//
// The results between runs are temporary files in the temporary folder (TMP,
// TEMP, TMPDIR, /tmp), removed as soon as the next run has read them. The last
// run writes beside the output under a name of its own, which takes the
// output's name only when the blender ended well and left a file there: a
// failed or interrupted run leaves neither a half-blended output nor temporary
// files, and an output of an earlier run stays as it was.
// An output that is one of the inputs (under any spelling of its path: a link,
// "./", "sub/../") is refused before anything runs.
// Exit code: 0 when the output was written; the blender's own exit code (128 +
// the signal when it was killed) when a run failed; 1 for wrong arguments, an
// output that is also an input, a blender that cannot be started, one that
// wrote nothing, or an output that cannot be put in place. Told to stop (SIGTERM, SIGINT, SIGHUP), it stops the
// blender with everything it started, removes its files and ends by the same
// signal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace {

namespace platform = corv::platform;

constexpr int kDefaultGroupSize = 24;

int fail(const std::string& message) {
  std::fprintf(stderr, "corvloop: %s\n", message.c_str());
  return 1;
}

// corvdesk's settings file.
std::string settingsFile() {
  const std::string base = platform::userBaseFolder("XDG_CONFIG_HOME", ".config");
  return base.empty() ? std::string() : base + "/Corvanta/corvdesk.ini";
}

// The images per blender run the user set, as corvdesk stores it.
int groupSize() {
  const std::string path = settingsFile();
  platform::IniFile ini;
  if (path.empty() || ini.load(path) != 0) return kDefaultGroupSize;
  const std::string text = ini.get("Plugins", "smartblend_iterator_image_count");
  long long count = 0;
  const char* first = text.data();
  const char* end = text.data() + text.size();
  if (first < end && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, end, count);
  if (ec == std::errc::result_out_of_range) return 1 << 30;  // as many as there can be
  if (ec != std::errc() || ptr == first) return kDefaultGroupSize;
  return static_cast<int>(std::clamp<long long>(count, 2, 1 << 30));
}

// The extension of a path's file name with its dot (".tif"); ".tif" when it has none.
std::string extensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == path.size() - 1 ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return ".tif";
  return path.substr(dot);
}

std::string stemOf(const std::string& path) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ext = extensionOf(name);
  if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  return name;
}

// A new empty file that the blender then writes, tracked so that an interrupt
// or a failure removes it.
std::string claimFile(const std::string& folder, const std::string& stem, const std::string& extension) {
  platform::ExclusiveFile claimed = platform::createExclusiveFile(folder, stem, extension);
  if (claimed.fd < 0) return {};
  ::close(claimed.fd);
  platform::trackUnfinished(claimed.path);
  return claimed.path;
}

void removeClaimed(const std::string& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  platform::untrackUnfinished(path);
}

bool holdsData(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: told to stop, corvloop stops the blender and removes its files.
  platform::removeUnfinishedOnInterrupt();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto usage = [] { return fail("usage: corvloop blender -a [arguments...] -o output input1 input2 ..."); };
  if (args.size() < 2 || args[1] != "-a") return usage();
  // The last "-o": the inputs that follow it are paths, and the arguments may
  // hold an "-o" of their own.
  std::size_t o = args.size();
  for (std::size_t i = args.size(); i-- > 2;)
    if (args[i] == "-o") {
      o = i;
      break;
    }
  if (o == args.size() || o + 2 >= args.size()) return usage();
  const std::string& blender = args[0];
  const std::vector<std::string> blenderArgs(args.begin() + 2, args.begin() + static_cast<std::ptrdiff_t>(o));
  const std::string& output = args[o + 1];
  const std::vector<std::string> inputs(args.begin() + static_cast<std::ptrdiff_t>(o) + 2, args.end());

  // The blend would take the place of one of the images it is made from.
  for (const std::string& input : inputs)
    if (platform::sameFile(output, input))
      return fail("cannot write " + output + ": it is also an input of this run (" + input +
                  "); choose another output name");

  const std::size_t n = static_cast<std::size_t>(groupSize());
  const std::size_t runs = inputs.size() <= n ? 1 : 1 + (inputs.size() - n + (n - 2)) / (n - 1);
  const std::string extension = extensionOf(output);
  const std::string target = platform::resolveLinks(output);

  std::string previous;  // the result so far
  std::size_t next = 0;  // the first input not blended yet
  for (std::size_t run = 1; run <= runs; ++run) {
    const bool last = run == runs;
    std::vector<std::string> group;
    if (!previous.empty()) group.push_back(previous);
    while (group.size() < n && next < inputs.size()) group.push_back(inputs[next++]);
    const std::string result = last ? claimFile(platform::folderOf(target), "." + stemOf(target) + ".corvloop-", extension)
                                    : claimFile(platform::tempFolder(), "corvloop_", extension);
    if (result.empty()) {
      const int error = errno;
      removeClaimed(previous);
      return fail("cannot create a file for the blended images" +
                  std::string(last ? " beside " + output : " in " + platform::tempFolder()) + ": " +
                  std::strerror(error));
    }
    std::printf("corvloop: run %zu of %zu: %zu images -> %s\n", run, runs, group.size(), last ? output.c_str() : result.c_str());
    std::fflush(stdout);

    platform::ProcessSpec launch;
    launch.argv.push_back(blender);
    launch.argv.insert(launch.argv.end(), blenderArgs.begin(), blenderArgs.end());
    launch.argv.push_back("-o");
    launch.argv.push_back(result);
    launch.argv.insert(launch.argv.end(), group.begin(), group.end());
    launch.ownProcessGroup = true;
    const platform::SpawnResult started = platform::spawnProcess(launch);
    if (!started.ok()) {
      removeClaimed(result);
      removeClaimed(previous);
      return fail("cannot start " + blender + ": " + started.errorText());
    }
    const platform::ExitStatus status = platform::waitProcess(started.pid);
    removeClaimed(previous);
    previous.clear();
    if (!status.succeeded()) {
      removeClaimed(result);
      std::fprintf(stderr, "corvloop: %s failed in run %zu of %zu (exit code %d)\n", blender.c_str(), run, runs,
                   status.shellCode());
      return status.shellCode() != 0 ? status.shellCode() : 1;
    }
    if (!holdsData(result)) {
      removeClaimed(result);
      return fail(blender + " ended without writing the blended images (run " + std::to_string(run) + " of " +
                  std::to_string(runs) + ")");
    }
    previous = result;
  }
  if (const int error = platform::installFile(previous, target); error != 0) {
    removeClaimed(previous);
    return fail("cannot write " + output + ": " + std::strerror(error));
  }
  platform::untrackUnfinished(previous);
  return 0;
}
