#include "desk/workflow/outsideprograms.h"

#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/utilities.h"
#include "platform/cmdline.h"

namespace corv::desk {

std::string outsideCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    // The program name is split by the simpler rule (quotes only group), so it
    // is always quoted and never escaped; the arguments by the full rules.
    if (i == 0) line = quoteString(argv[0]);
    else line += " " + platform::quoteArgument(argv[i]);
  }
  return line;
}

std::int32_t runOutsideProgram(const std::vector<std::string>& argv, const std::string& workFolder,
                               std::int32_t threadPriority, bool shown) {
  cMinimalProcessRunner runner;
  runner.currentDirectory = workFolder;
  runner.threadPriority = threadPriority;
  runner.showProcess = shown;
  return runner.RunProcess(outsideCommandLine(argv));
}

}  // namespace corv::desk
