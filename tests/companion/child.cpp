// Test child for the process layer and corvrun:
//
//   companion_child REPORT EXIT SLEEP_MS [args...]
//
// Records when it started and ended (CLOCK_MONOTONIC, nanoseconds), its working
// folder, nice value, scheduling policy, a few environment variables and its
// arguments in REPORT (written whole at the end), then ends with EXIT, or with
// the signal N when EXIT is "sig:N".
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long long nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const long long start = nowNs();
  if (argc < 4) {
    std::fprintf(stderr, "usage: companion_child REPORT EXIT SLEEP_MS [args...]\n");
    return 100;
  }
  // Let go of the parent's output pipes, so a test that reads them learns
  // nothing about when this child ends: only the report tells.
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  dup2(devNull, 2);
  close(devNull);
  const std::string report = argv[1];
  const std::string exitText = argv[2];
  const long sleepMs = std::strtol(argv[3], nullptr, 10);
  if (sleepMs > 0) usleep(static_cast<useconds_t>(sleepMs) * 1000);

  std::string text;
  text += "start=" + std::to_string(start) + "\n";
  text += "pid=" + std::to_string(getpid()) + "\n";
  char cwd[4096];
  text += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  errno = 0;
  text += "nice=" + std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n";
  text += "policy=" + std::to_string(sched_getscheduler(0)) + "\n";
  for (const char* name : {"TEMP", "TMP", "TMPDIR", "CORV_PROBE", "OMP_WAIT_POLICY"}) {
    const char* value = std::getenv(name);
    text += std::string("env:") + name + (value ? "=" + std::string(value) : std::string(" unset")) + "\n";
  }
  for (int i = 4; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  text += "end=" + std::to_string(nowNs()) + "\n";

  const std::string temp = report + ".part";
  if (std::FILE* f = std::fopen(temp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), report.c_str());
  }
  if (exitText.rfind("sig:", 0) == 0) {
    const int sig = std::atoi(exitText.c_str() + 4);
    signal(sig, SIG_DFL);
    raise(sig);
  }
  return std::atoi(exitText.c_str());
}
