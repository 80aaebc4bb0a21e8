// Runs one of our programs as a user would and gives back what it did.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corv::test {

struct RunOptions {
  std::filesystem::path workDir;                 // empty: the test's current folder
  std::map<std::string, std::string> env;        // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;             // removed from the environment
  std::string stdinText;                         // written to standard input, then closed
  int timeoutSeconds = 120;                      // the child is killed after this
  // Runs on a thread of its own while the child runs, with the child's process
  // id (to send it a signal at the right moment); the child is not reaped
  // before it returns.
  std::function<void(int pid)> whileRunning;
};

struct RunResult {
  int exitCode = -1;         // 0..255 as a parent sees it; -1 when killed by a signal
  int signal = 0;            // the signal that ended it, 0 when it exited
  bool timedOut = false;
  std::string out;           // standard output
  std::string err;           // standard error
  // Files under the working folder that are new or changed after the run (relative paths).
  std::vector<std::string> filesWritten;
};

// Path of one of our programs in the build's bin folder (CORV_BIN_DIR overrides it).
std::filesystem::path programPath(const std::string& name);

// An outside program found through PATH; empty when it is not installed.
std::filesystem::path findOnPath(const std::string& name);

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// The exit code a Linux parent sees for a (possibly negative) program exit code.
constexpr int parentExitCode(int code) { return code & 0xff; }

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// corvweave run in dir, which is also its temporary folder.
RunResult weave(const std::vector<std::string>& args, const TempDir& dir, int timeoutSeconds = 120);

// True while pid is a live process (a zombie waiting for its parent counts as
// ended); for processes that are not the test's children too.
bool processRuns(int pid);
// Waits until the process has ended, at most `limit`; false when it still runs.
bool processEnds(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10));
// The process id written in a file ("1234\n"); 0 while the file is missing or empty.
int readPidFile(const std::filesystem::path& path);

// Whole-file helpers.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace corv::test
