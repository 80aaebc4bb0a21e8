/*
 * Spawns a child process directly and leaves a detached thread to wait for its end.
 */
#include "desk/services/processlaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace corv::desk {

int startDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which outlive the spawn call; the array must end with
  // a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)
                     : posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return rc;
  // The pid is captured by value because the thread outlives this call; its waitpid keeps the
  // ended child from staying a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace corv::desk
