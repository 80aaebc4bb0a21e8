#include "desk/workflow/photographguard.h"

#include <exception>
#include <optional>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/photographidentity.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/workflow/cBatchScripter.h"

namespace corv::desk {

std::string completedOutputName(const std::string& name, int outputFileFormat) {
  const cFileChecker fc;
  const std::string extension = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(outputFileFormat);
  if (extension.empty() && fc.hasExtension(name)) return fc.removeExtension(name);
  if (!extension.empty() && !fc.hasExtension(name)) return name + "." + extension;
  return name;
}

std::string photographOutputRefusal(cPTObject& project, const std::string& outputName, const std::string& script,
                                    int processes) {
  std::optional<std::string> text;
  if (!script.empty()) {
    text = script;
  } else {
    cMsgBoxSuppressor quiet;  // the run itself says what is wrong with the project
    text = project.createStitcherScript(false);
  }
  const int format = text && !text->empty() ? getOutputFileFormatFromScript(*text) : project.output_file_format;
  const std::string name = completedOutputName(outputName, format);

  std::vector<std::string> files = {name};
  if (text && !text->empty()) {
    try {
      cBatchScripter probe;
      const cFileNameMapper map = probe.generateFilenameMap(project, *text, name, processes);
      for (const std::string& file : map.getAllFilesToBeCreated()) files.push_back(file);
    } catch (const std::exception&) {
      // A script the map cannot be made of: the run's own build says why.
    }
  }

  std::vector<std::string> photographs;
  for (const auto& image : project.colImageFiles) photographs.push_back(image->name);
  const SamePhotographPair hit = findPhotographAmong(photographs, files);
  if (hit.second == 0) return {};
  const std::string& photograph = photographs[hit.first - 1];
  const std::string& file = files[hit.second - 1];
  std::string message = hit.second == 1 ? "The output name " + name + " is"
                                        : "Under the output name " + name + " the run would write " + file + ", which is";
  message += " one of the photographs of this project";
  if (file != photograph) message += " (" + photograph + ")";
  return message + ". A run never writes over, moves or deletes a photograph it is made from: choose another "
                   "output name.";
}

bool refusePhotographAsOutput(cPTObject& project, const std::string& outputName, const std::string& script,
                              int processes) {
  const std::string refusal = photographOutputRefusal(project, outputName, script, processes);
  if (refusal.empty()) return false;
  guardedMsgBox(refusal, vb::Exclamation, "");
  return true;
}

}  // namespace corv::desk
