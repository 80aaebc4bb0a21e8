// A step that might wait for ever on a named pipe, run so that the test ends
// and fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace corv::test {

// Runs step on a thread of its own. A step still waiting after half a minute
// (on a named pipe that nobody writes) is freed by opening and closing the
// pipes as a writer would, and counts as having waited: false then.
inline bool endsWithoutWaiting(const std::function<void()>& step, const std::vector<std::filesystem::path>& pipes) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  std::thread worker([&] {
    step();
    done.set_value();
  });
  const bool waited = ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
  while (ended.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    for (const std::filesystem::path& pipe : pipes) {
      const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  worker.join();
  return !waited;
}

}  // namespace corv::test
