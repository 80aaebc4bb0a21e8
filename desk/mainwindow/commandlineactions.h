// The one-shot actions of corvdesk's command line ("/autocreate",
// "/autoalign", "/stitch", "/gps"), run once the main window is up. Each runs
// without a question, waits for its processing batch file, and gives the
// program's exit code: 0 only when the action reached its end and the batch
// file left no log file; 1 when it stopped early, the project could not be
// read or saved, or a stage of the batch file failed. The reason is written
// to standard output.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

class cMainForm;

// Runs the action (cmdaction::AutoCreate, AutoAlign, Stitch, Gps) on the
// program's project: the exit code.
int performCommandLineAction(int action, cMainForm& form);

// "/stitch": the project's final panorama through its processing batch file,
// waited for: the exit code.
int stitchFromCommandLine();

// The processing batch file run, waited for, and judged: 0 when it ran, left
// no log file and made its final image (when one is named); otherwise 1 with
// the reason written out.
int runBatchFileForCommandLine(const std::vector<std::string>& lines, const std::string& batchPath,
                               const std::string& logPath, const std::string& finalImage);

}  // namespace corv::desk
