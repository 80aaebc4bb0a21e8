// Stand-in for corvdesk in corvdrive's tests. Controlled by environment:
//   FAKE_DESK_RECORD    file to which one line "args: <a1> <a2> ..." is appended per run
//   FAKE_DESK_SNAPSHOT  a file whose content at start is appended to the record
//                       between "--- snapshot" and "--- end" lines
//   FAKE_DESK_SLEEP_MS  wait this long before ending
//   FAKE_DESK_TOUCH     create this file before ending
//   FAKE_DESK_EXIT      exit code (default 0)
//   FAKE_DESK_FAIL_ON   with it, FAKE_DESK_EXIT applies only when an argument contains this text
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

int main(int argc, char** argv) {
  const std::string record = env("FAKE_DESK_RECORD");
  if (!record.empty()) {
    std::ofstream out(record, std::ios::app);
    out << "args:";
    for (int i = 1; i < argc; ++i) out << " <" << argv[i] << ">";
    out << "\n";
    const std::string snapshot = env("FAKE_DESK_SNAPSHOT");
    if (!snapshot.empty()) {
      std::ifstream in(snapshot, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      out << "--- snapshot\n" << content.str() << "--- end\n";
    }
  }
  if (const std::string ms = env("FAKE_DESK_SLEEP_MS"); !ms.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
  if (const std::string touch = env("FAKE_DESK_TOUCH"); !touch.empty()) std::ofstream(touch) << "made\n";

  int code = std::atoi(env("FAKE_DESK_EXIT").c_str());
  if (const std::string failOn = env("FAKE_DESK_FAIL_ON"); !failOn.empty()) {
    bool match = false;
    for (int i = 1; i < argc; ++i) match = match || std::string(argv[i]).find(failOn) != std::string::npos;
    if (!match) code = 0;
  }
  return code;
}
