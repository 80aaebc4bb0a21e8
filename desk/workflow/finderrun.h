// A control-point finder's run as the user sees it. In the window program it
// runs in a processing window of its own (its output as it comes, the elapsed
// time, Cancel, the end line); unattended, the same lines go to standard
// output. Either way corvdesk waits for it, letting the window work, and
// Cancel stops the finder with every process it started.
//
//   FinderProcess finder(command.argv, "CPFind", work, work + "qrv_ctrl_pts", s.threadPriority);
//   if (finder.run() == FinderRunEnd::Ended) import(...);
//   finder.note("Imported 350 control point(s) from 1 project(s)");
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corv::desk {

class ProcessingRun;

enum class FinderRunEnd {
  Ended,       // the finder ended by itself (whatever it wrote)
  Cancelled,   // the user stopped it
  NotStarted,  // it could not be started: error() says why
};

// The stage the window names while the finder works.
inline constexpr const char* kFinderStageName = "Finding control points";

class FinderProcess {
 public:
  // outputFile: what the finder writes (its run succeeded when it is there).
  FinderProcess(std::vector<std::string> argv, std::string finderName, std::string workFolder,
                std::string outputFile, std::int32_t threadPriority);
  ~FinderProcess();
  FinderProcess(const FinderProcess&) = delete;
  FinderProcess& operator=(const FinderProcess&) = delete;

  // Starts the finder, shows its run and waits until it has ended.
  FinderRunEnd run();
  const std::string& error() const { return error_; }
  // A line after the run (what was imported): added to its window, or
  // written to standard output.
  void note(const std::string& line);

 private:
  void forward();

  std::vector<std::string> argv_;
  std::string name_, workFolder_, outputFile_;
  std::int32_t threadPriority_;
  std::shared_ptr<ProcessingRun> run_;
  bool console_ = false;
  std::size_t forwarded_ = 0;
  std::string error_;
};

}  // namespace corv::desk
