// One entry of the batch queue: a project to process and where its output goes.
#pragma once

#include <string>
#include <vector>

#include "desk/services/madefiles.h"

namespace corv::desk {

struct cBatchProjectInfo {
  std::string scriptName;        // the project file; the entry's key in the queue
  std::string outputName;        // the output file
  std::string status = "Ready";
  bool use = true;
  std::string logFilename;       // not kept in the settings file
  // What the entry's last completed run wrote: the files at the entry's
  // names that the queue may take for its own.
  std::vector<MadeFile> made;
  // The file the user agreed to overwrite when the entry was added, as it
  // stood then: given up by name, the entry's run may replace it while it
  // is still so.
  std::vector<MadeFile> givenUp;
};

}  // namespace corv::desk
