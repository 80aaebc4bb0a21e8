// One entry of the batch queue: a project to process and where its output goes.
#pragma once

#include <string>

namespace corv::desk {

struct cBatchProjectInfo {
  std::string scriptName;        // the project file; the entry's key in the queue
  std::string outputName;        // the output file
  std::string status = "Ready";
  bool use = true;
  std::string logFilename;       // not kept in the settings file
};

}  // namespace corv::desk
