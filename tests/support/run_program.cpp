/*
 * Starts a child program with pipes on its standard streams, collects what it prints and how it
 * ended, and finds the files it wrote by comparing the working folder before and after. runProgram
 * carries that path: snapshot, environment, spawn, reading until both outputs close or the
 * deadline passes, reaping, second snapshot. weave is a preset on top of it. The remaining
 * functions stand alone: they find programs, own a temporary folder, watch processes through /proc
 * and read or write whole files.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corv::test {
namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>>;

// A root that cannot be opened gives an empty map, because the error code ends the loop instead of
// throwing.
Snapshot snapshot(const fs::path& root) {
  Snapshot files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files[fs::relative(it->path(), root, ec).string()] = {it->last_write_time(ec), it->file_size(ec)};
  }
  return files;
}

std::vector<std::string> buildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    if (eq) vars[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
  }
  // Removal comes before the additions: a name in both unsetEnv and env ends up set.
  for (const auto& name : options.unsetEnv) vars.erase(name);
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

fs::path programPath(const std::string& name) {
  const char* dir = std::getenv("CORV_BIN_DIR");
  return fs::path(dir && *dir ? dir : CORV_DEFAULT_BIN_DIR) / name;
}

fs::path findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin";
  std::size_t start = 0;
  // The bound is inclusive so that an empty last entry is tried too; an empty entry leaves the
  // bare name, looked up in the current folder.
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

RunResult runProgram(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  const fs::path workDir = options.workDir.empty() ? fs::current_path() : options.workDir;
  const Snapshot before = snapshot(workDir);

  int outPipe[2], errPipe[2], inPipe[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by dup2 stay open
  // there. If the child inherited the write end of its own input, it would never see that input
  // end.
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC) || pipe2(inPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argStrings, which must therefore be complete here and outlive the spawn:
  // growing it later could move the texts. envp depends on envStrings in the same way.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = buildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends. With its own copies of the write ends open, the reads
  // below would never report end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
  }

  // Feed standard input (small texts only), then read both outputs until they close.
  signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a child that has already ended returns an error, which is
  // dropped, instead of ending the test program.
  if (!options.stdinText.empty()) {
    ssize_t ignored = write(inPipe[1], options.stdinText.data(), options.stdinText.size());
    (void)ignored;
  }
  close(inPipe[1]);

  RunResult result;
  std::thread watcher;
  if (options.whileRunning) watcher = std::thread(options.whileRunning, static_cast<int>(pid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is computed
    // afresh.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as well: a pipe closed with nothing left to read may report it alone, and
      // only a read that returns no data closes the descriptor here.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone; the loop after this
        // one closes what a timeout left open.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  // Joined before waitpid: until the child is reaped its process id cannot be given to another
  // process, so a signal sent by whileRunning cannot hit a stranger.
  if (watcher.joinable()) watcher.join();
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }

  const Snapshot after = snapshot(workDir);
  // Walks the later snapshot, so deleted files are not reported, and the names come out sorted.
  for (const auto& [name, stamp] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != stamp) result.filesWritten.push_back(name);
  }
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "corvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool processRuns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter stands two characters after the closing parenthesis of the program name, as
  // in "12 (a) b) S 1". Searching from the end copes with a name that holds a parenthesis itself.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool processEnds(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The state is checked before the deadline, so even a limit of zero recognises a process that
  // has already ended.
  while (processRuns(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int readPidFile(const fs::path& path) {
  std::ifstream in(path);
  int pid = 0;
  in >> pid;
  return in ? pid : 0;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << content;
}

RunResult weave(const std::vector<std::string>& args, const TempDir& dir, int timeoutSeconds) {
  RunOptions options;
  options.workDir = dir.path();
  // TMP is the watched folder as well, so temporary files the program leaves behind appear in
  // filesWritten.
  options.env["TMP"] = dir.path().string();
  options.timeoutSeconds = timeoutSeconds;
  return runProgram(programPath("corvweave"), args, options);
}

}  // namespace corv::test
