#include "platform/process.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <atomic>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/cmdline.h"

extern char** environ;

namespace corv::platform {
namespace {

// Children that lead a process group of their own, for stopStartedGroups.
// Plain atomics in a fixed table so that a signal handler may read it.
// Enough for every command of a parallel command file.
constexpr int kGroupSlots = 8192;
std::atomic<int> startedGroups[kGroupSlots];

void rememberGroup(int pid) {
  for (auto& slot : startedGroups) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void forgetGroup(int pid) {
  for (auto& slot : startedGroups) {
    int mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

std::vector<std::string> buildEnvironment(const ProcessSpec& launch) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : launch.envChanges) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.compare(0, prefix.size(), prefix) == 0; });
    if (value) env.push_back(prefix + *value);
  }
  // A program at idle priority runs only in the time others leave it. The
  // OpenMP programs among them (enblend, enfuse) would spend those slices
  // spinning in their waiting threads, so they are told to sleep instead,
  // unless the user chose a policy.
  if (launch.priority == Priority::Idle &&
      std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("OMP_WAIT_POLICY=", 0) == 0; }))
    env.push_back("OMP_WAIT_POLICY=PASSIVE");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Lowers the calling thread to the idle priority. Linux keeps the nice value
// and the scheduling policy per thread, and a new process inherits both from
// the thread that creates it.
void makeThisThreadIdle() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);  // not allowed everywhere; nice 19 stays
}

int openPidFd(int pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Sleeps up to `interval`, returning early when the process ends.
void waitForEnd(int pid, std::chrono::milliseconds interval) {
  const int fd = openPidFd(pid);
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(interval.count())) < 0 && errno == EINTR) {
    }
    close(fd);
  } else {
    std::this_thread::sleep_for(interval);
  }
}

ExitStatus fromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::atomic<bool> holdingWaiters{false};

// The program is ending (holdWaitersForTheEnd): the thread goes no further.
void holdIfEnding() {
  while (holdingWaiters.load()) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Spawns begun and not yet in the table of groups: a child may already run
// (and start programs of its own) before its parent has noted its group, on a
// busy machine for seconds when the parent runs at idle priority. Whoever
// stops the groups waits for these to be noted.
std::atomic<int> spawnsUnderway{0};

struct SpawnUnderway {
  SpawnUnderway() {
    // Counted before the check: the end either sees this spawn or holds it.
    for (;;) {
      spawnsUnderway.fetch_add(1);
      if (!holdingWaiters.load()) return;
      spawnsUnderway.fetch_sub(1);
      holdIfEnding();
    }
  }
  ~SpawnUnderway() { spawnsUnderway.fetch_sub(1); }
  SpawnUnderway(const SpawnUnderway&) = delete;
  SpawnUnderway& operator=(const SpawnUnderway&) = delete;
};

// waitpid with retries on EINTR; 0 while running (WNOHANG), pid when ended, -1 on error.
int reap(int pid, int& status, int flags) {
  for (;;) {
    const pid_t r = waitpid(pid, &status, flags);
    if (r > 0) {
      forgetGroup(static_cast<int>(r));
      holdIfEnding();
    }
    if (r >= 0 || errno != EINTR) return static_cast<int>(r);
  }
}

ExitStatus waitError(int error) {
  ExitStatus s;
  s.error = error;
  return s;
}

}  // namespace

std::string SpawnResult::errorText() const {
  if (ok() || error == 0) return {};
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

int ExitStatus::shellCode() const {
  if (error) return 255;
  return exited ? code : 128 + signal;
}

SpawnResult spawnProcess(const ProcessSpec& launch) {
  const SpawnUnderway underway;
  SpawnResult result;
  if (launch.argv.empty() || launch.argv[0].empty()) {
    result.error = EINVAL;
    return result;
  }
  std::vector<std::string> args = launch.argv;
  // A relative program path is the caller's, whatever folder the child starts in.
  if (!launch.workDir.empty() && args[0].find('/') != std::string::npos && args[0][0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) args[0] = std::string(cwd) + "/" + args[0];
  }
  if (!launch.workDir.empty()) {
    struct stat st {};
    if (stat(launch.workDir.c_str(), &st) != 0) {
      result.error = errno;
      return result;
    }
    if (!S_ISDIR(st.st_mode)) {
      result.error = ENOTDIR;
      return result;
    }
  }
  std::vector<std::string> env = buildEnvironment(launch);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!launch.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workDir.c_str());
  int pipeEnds[2] = {-1, -1};
  if (launch.captureOutput) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      result.error = errno;
      posix_spawn_file_actions_destroy(&actions);
      return result;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  } else if (launch.discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
  for (const int fd : launch.inheritFds)
    if (fd > STDERR_FILENO) posix_spawn_file_actions_adddup2(&actions, fd, fd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (launch.ownProcessGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  // glibc's posix_spawn reports a failed exec (and a failed chdir) as its
  // result, so a missing program never shows up as a child that exited 127.
  pid_t pid = -1;
  int rc = 0;
  auto spawn = [&] { rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data()); };
  if (launch.priority == Priority::Idle) {
    std::thread idle([&] {
      makeThisThreadIdle();
      spawn();
    });
    idle.join();
  } else {
    spawn();
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  if (rc != 0) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    result.error = rc;
    return result;
  }
  if (pipeEnds[0] >= 0) {
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    result.outputFd = pipeEnds[0];
  }
  result.pid = static_cast<int>(pid);
  if (launch.ownProcessGroup) rememberGroup(result.pid);
  return result;
}

OutputChunk readAvailable(int fd, std::size_t maxBytes) {
  OutputChunk chunk;
  char buffer[4096];
  while (chunk.bytes.size() < maxBytes) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, maxBytes - chunk.bytes.size()));
    if (n > 0) {
      chunk.bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      chunk.ended = true;
      break;
    } else if (errno != EINTR) {
      // EAGAIN: nothing more for now; any other error ends the reading.
      chunk.ended = errno != EAGAIN && errno != EWOULDBLOCK;
      break;
    }
  }
  return chunk;
}

void stopProcessTree(int pid, int sig) {
  if (pid <= 0) return;
  // Parent and group of every process, from /proc/<pid>/stat.
  std::vector<std::array<int, 3>> table;  // pid, parent, group
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long id = std::strtol(entry->d_name, &end, 10);
      if (id <= 0 || *end != '\0') continue;
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char text[512];
      const ssize_t n = ::read(fd, text, sizeof text - 1);
      ::close(fd);
      if (n <= 0) continue;
      text[n] = '\0';
      // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
      const char* close = std::strrchr(text, ')');
      if (!close) continue;
      char state = 0;
      int parent = 0, group = 0;
      if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) == 3)
        table.push_back({static_cast<int>(id), parent, group});
    }
    ::closedir(proc);
  }
  std::vector<int> tree = {pid};
  for (std::size_t k = 0; k < tree.size(); ++k)
    for (const auto& row : table)
      if (row[1] == tree[k] && std::find(tree.begin(), tree.end(), row[0]) == tree.end()) tree.push_back(row[0]);
  std::vector<int> groups;
  for (const int member : tree)
    for (const auto& row : table)
      if (row[0] == member && row[2] > 1 && row[2] != ::getpgrp() &&
          std::find(groups.begin(), groups.end(), row[2]) == groups.end())
        groups.push_back(row[2]);
  for (const int group : groups) ::kill(-group, sig);
  for (const int member : tree) ::kill(member, sig);
}

bool stopProcessGroup(int pid, int sig) {
  if (pid <= 0) return false;
  return kill(-pid, sig) == 0;
}

void stopStartedGroups(int sig) {
  for (auto& slot : startedGroups) {
    int pid = slot.load();
    if (pid > 0) kill(-pid, sig);
  }
}

void holdWaitersForTheEnd() { holdingWaiters.store(true); }

bool isStopSignal(int sig) {
  return sig == SIGKILL || sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGQUIT;
}

void endBySignal(int sig) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct rlimit noCore {};
  ::setrlimit(RLIMIT_CORE, &noCore);
  sigset_t blocked;
  sigemptyset(&blocked);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  if (!sigismember(&blocked, sig)) {
    // Not one a thread of ours waits for: its default action ends the program.
    ::signal(sig, SIG_DFL);
  }
  // Sent to the process: the thread that waits for it (or any) takes it.
  ::kill(::getpid(), sig);
  for (int i = 0; i < 3000; ++i) ::usleep(10000);
  std::_Exit(128 + sig);  // a signal that does not end a program (none that ends a child)
}

std::string signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
  }
}

void stopStartedGroupsAndWait(std::chrono::milliseconds grace) {
  // True when the child has ended (its status is left for its waiter) or has
  // been reaped already.
  auto ended = [](int pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid != 0;
  };
  // Sends sig once to each group (also to those that appear meanwhile) until
  // every child has ended or the time is up; true when all have ended.
  auto stopAll = [&](int sig, std::chrono::milliseconds limit) {
    std::vector<int> signalled;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      bool running = spawnsUnderway.load() > 0;
      for (auto& slot : startedGroups) {
        const int pid = slot.load();
        if (pid <= 0 || ended(pid)) continue;
        running = true;
        if (std::find(signalled.begin(), signalled.end(), pid) == signalled.end()) {
          kill(-pid, sig);
          signalled.push_back(pid);
        }
      }
      if (!running) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  if (stopAll(SIGTERM, grace)) return;
  // A child that did not end in time is killed with everything it started:
  // its own children may lead groups of their own, which its end would leave
  // running with nobody to stop them (a stage program waiting out its grace
  // at idle priority on a busy machine).
  for (auto& slot : startedGroups) {
    const int pid = slot.load();
    if (pid > 0 && !ended(pid)) stopProcessTree(pid, SIGKILL);
  }
  // A SIGKILL takes effect at once, but the kernel needs a moment to end the process.
  stopAll(SIGKILL, std::chrono::seconds(1));
}

SpawnResult spawnCommandLine(const std::string& commandLine, ProcessSpec launch) {
  launch.argv = splitCommandLine(commandLine);
  return spawnProcess(launch);
}

std::optional<ExitStatus> pollProcess(int pid) {
  int status = 0;
  const int r = reap(pid, status, WNOHANG);
  if (r == 0) return std::nullopt;
  if (r < 0) return waitError(errno);
  return fromWaitStatus(status);
}

ExitStatus waitProcess(int pid, const WaitPump& pump, std::chrono::milliseconds interval) {
  if (!pump) {
    int status = 0;
    if (reap(pid, status, 0) < 0) return waitError(errno);
    return fromWaitStatus(status);
  }
  for (;;) {
    pump();
    if (auto status = pollProcess(pid)) return *status;
    waitForEnd(pid, interval);
    if (auto status = pollProcess(pid)) return *status;
  }
}

std::vector<ExitStatus> waitAll(std::span<const int> pids, const WaitPump& pump, std::chrono::milliseconds interval) {
  std::vector<ExitStatus> statuses(pids.size());
  if (!pump) {
    for (std::size_t i = 0; i < pids.size(); ++i) statuses[i] = waitProcess(pids[i]);
    return statuses;
  }
  std::vector<bool> done(pids.size(), false);
  std::size_t remaining = pids.size();
  for (;;) {
    pump();
    int pending = -1;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (done[i]) continue;
      if (auto status = pollProcess(pids[i])) {
        statuses[i] = *status;
        done[i] = true;
        --remaining;
      } else if (pending < 0) {
        pending = pids[i];
      }
    }
    if (remaining == 0) return statuses;
    waitForEnd(pending, interval);
  }
}

}  // namespace corv::platform
