/*
 * Runs dcraw as a child process to find the pixel size of a RAW file, to print its details or to
 * convert it into a temporary image. All of these go through runProgram, which takes the arguments
 * as a list, sends standard output to a string or a new file, and blocks until the program ends.
 * The information requests collect text and cut it into lines, while a conversion goes straight to
 * disk and hands back the file's path. The user's extra options arrive as one string, so they are
 * split into separate arguments first.
 */
#include "fusion/dcraw.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fusion/tempfiles.h"

extern char** environ;

namespace corv::fusion {

// ---- Starting a program ---------------------------------------------------------
int runProgram(const std::vector<std::string>& argv, std::string* output, const std::string* stdoutFile,
               int* spawnError) {
  // A return of -1 alone is ambiguous, since a failed wait gives it too; a nonzero spawnError
  // tells that the program never started. argv needs at least the program name, and output takes
  // precedence if stdoutFile is also given.
  if (spawnError) *spawnError = 0;
  // These pointers refer to the strings in argv, which must stay unchanged until the spawn call
  // returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  int fileFd = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto failStart = [&](int error) {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {pipeFds[0], pipeFds[1], fileFd})
      if (fd >= 0) ::close(fd);
    if (spawnError) *spawnError = error;
    return -1;
  };
  if (output) {
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on standard
    // output does not inherit the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failStart(errno);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  } else if (stdoutFile) {
    // O_EXCL refuses a path that already exists, so a caller must clear the name beforehand.
    fileFd = ::open(stdoutFile->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fileFd < 0) return failStart(errno);
    posix_spawn_file_actions_adddup2(&actions, fileFd, STDOUT_FILENO);
  }
  std::fflush(stdout);
  // The interrupt signals are blocked in this program (a watcher thread takes
  // them); dcraw gets them as usual.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // A name without a slash is looked up in PATH; one with a slash is used as a path.
  const bool hasSlash = argv[0].find('/') != std::string::npos;
  const int rc = hasSlash ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                          : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return failStart(rc);
  posix_spawn_file_actions_destroy(&actions);
  if (fileFd >= 0) ::close(fileFd);
  // The parent's write end has to be closed before reading, otherwise read would never report end
  // of file. Draining the pipe before waiting also matters: a child blocked on a full pipe could
  // not exit.
  if (output) {
    ::close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n > 0) output->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    ::close(pipeFds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal is reported the way shells do it, for example 137 for signal 9.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::vector<std::string> splitArguments(const std::string& text) {
  std::vector<std::string> result;
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes, and an unclosed quote runs to the end of the
    // text. A pair of quotes with nothing inside yields an empty argument.
    while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      if (text[i] == '\\') {
        std::size_t slashes = 0;
        while (i < n && text[i] == '\\') ++slashes, ++i;
        // Backslashes are special only in front of a quote, where each pair becomes one. Three and
        // a quote give one backslash and a literal quote; two and a quote give one backslash, and
        // the quote is left for the next pass to switch quoting.
        if (i < n && text[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (text[i] == '"') {
        if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += text[i++];
    }
    result.push_back(arg);
  }
  return result;
}
// -------------------------------------------------------------------------------

namespace {

// Settings written on Windows name "dcraw.exe"; here the program has no suffix.
int runDcraw(const Settings& s, std::vector<std::string> argv, std::string* output, const std::string* file,
             int* spawnError) {
  argv.insert(argv.begin(), s.dcrawPath);
  int rc = runProgram(argv, output, file, spawnError);
  const std::string& path = s.dcrawPath;
  if (rc == -1 && spawnError && *spawnError == ENOENT && path.size() > 4 &&
      strcasecmp(path.c_str() + path.size() - 4, ".exe") == 0) {
    argv[0] = path.substr(0, path.size() - 4);
    rc = runProgram(argv, output, file, spawnError);
  }
  return rc;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t length = end - start;
    // The loop below adds nothing for an empty line, so it is kept here. A line of 2000 characters
    // becomes pieces of 1022 and 978.
    if (length == 0) result.emplace_back();
    // Lines are read in pieces of at most 1,022 characters.
    for (std::size_t p = 0; p < length; p += 1022)
      result.push_back(text.substr(start + p, std::min<std::size_t>(1022, length - p)));
    start = end + 1;
  }
  return result;
}

}  // namespace

ImageInfo measureRaw(const Settings& s, const std::string& path) {
  std::string output;
  int error = 0;
  runDcraw(s, {"-i", "-v", path}, &output, nullptr, &error);
  std::string sizeLine;
  for (const std::string& line : lines(output))
    if (line.find("Output size: ") != std::string::npos) sizeLine = line;
  ImageInfo info;
  bool found = false;
  if (!sizeLine.empty()) {
    // With "Output size: 4000 x 3000" the value is " 4000 x 3000"; atoi skips the leading blanks
    // and gives 4000 and 3000. Text that is not a number gives 0 and counts as not found.
    const std::string value = sizeLine.substr(sizeLine.rfind(':') + 1);
    const auto x = value.find('x');
    if (x != std::string::npos) {
      info.rect.width = std::atoi(value.substr(0, x).c_str());
      info.rect.height = std::atoi(value.substr(x + 1).c_str());
      found = info.rect.width > 0 && info.rect.height > 0;
    }
  }
  if (!found) {
    std::printf("Cannot determine RAW file dimensions\n");
    fail(-1);
  }
  info.bytesPerPixel = 3;
  info.bitsPerSample = 8;
  return info;
}

std::string convertRaw(const Settings& s, const std::string& path, const TempStem& stem, double stops) {
  std::vector<std::string> argv = {"-T"};
  for (const std::string& a : splitArguments(s.rawArgs.empty() ? std::string("-H 2 -w") : s.rawArgs))
    argv.push_back(a);
  char brightness[64];
  // Exposure stops become a linear factor: 1 gives "2.00", 0 gives "1.00" and -1 gives "0.50".
  std::snprintf(brightness, sizeof brightness, "%.2f", std::pow(2.0, stops));
  argv.push_back("-b");
  argv.push_back(brightness);
  // The converted image comes through standard output straight into our own
  // temporary file, so nothing is written beside the RAW file.
  argv.push_back("-c");
  argv.push_back(path);
  const std::string target = tempFiles().name(stem, 0, "raw");
  // runProgram creates its output file exclusively, so a leftover of the same name would make the
  // start fail.
  TempFiles::remove(target);
  std::printf("\nConverting RAW file...\n");
  progressLineClosed();
  int error = 0;
  const int rc = runDcraw(s, argv, nullptr, &target, &error);
  if (rc != 0) {
    TempFiles::remove(target);
    std::printf("Return value: %d\n\n", rc);
    fatalError("Could not convert RAW file.  Possible causes:\n (1) DCRaw not found\n (2) Image file does not "
               "exist\n (3) Image file is not a supported RAW format\n (4) This version of DCRaw does not work on "
               "this operating system\n\n");
  }
  return target;
}

int rawInfo(const Settings& s, const std::string& path) {
  std::string output;
  int error = 0;
  const int rc = runDcraw(s, {"-i", "-v", path}, &output, nullptr, &error);
  // Only a failure to start is an error here; after a nonzero exit status the collected text is
  // still printed and 0 returned.
  if (rc == -1 && error != 0) {
    std::printf("Error %d establishing communication with dcraw\n", error);
    return -1;
  }
  for (const std::string& line : lines(output)) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace corv::fusion
