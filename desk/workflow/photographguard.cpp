/*
 * Works out the files a stitching run would write under an output name and compares them with the
 * files the run reads, so that a clash is reported before anything is written. The names come from
 * a trial build of the run's file map, made from the script passed in or from one the project
 * generates. The refusal functions pass those names to findPhotographAmong with the photographs
 * and, for outputs and masks, the saved project file. They return a message, or an empty string
 * when there is no clash. Other functions look on disk for folders or files in the way, and the
 * last one picks an output name that passes the check.
 */
#include "desk/workflow/photographguard.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/photographidentity.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/cSettings.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/workflow/cBatchScripter.h"

namespace corv::desk {

namespace {

// Both rules begin with a full stop because they are appended directly to an unfinished sentence
// in photographOutputRefusal.
const char* const kPhotographRule =
    ". A run never writes over, moves or deletes a photograph it is made from: choose another output name.";
const char* const kProjectRule =
    ". A run never writes over, moves or deletes the project file it is made from: choose another output name.";

// Skips empty names and keeps first-seen order, so folderAtOutputNamesMessage reports the name
// given before the names derived from it.
void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Keeps the order of colImageFiles, because callers turn a match's position back into a name.
std::vector<std::string> photographsOf(const cPTObject& project) {
  std::vector<std::string> photographs;
  for (const auto& image : project.colImageFiles) photographs.push_back(image->name);
  return photographs;
}

// The project's photographs, and its file last unless it was never saved.
std::vector<std::string> runInputs(const cPTObject& project) {
  std::vector<std::string> inputs = photographsOf(project);
  // The project file must stay last: callers recognise it by a match position equal to the list's
  // size.
  if (!project.isUntitled()) inputs.push_back(project.currentProjectName);
  return inputs;
}

}  // namespace

// Adds or strips an extension but never swaps one. If the format's extension is "tif", "trip0002"
// becomes "trip0002.tif" while "trip0002.jpg" stays as it is; if the format has no extension,
// "trip0002.jpg" becomes "trip0002".
std::string completedOutputName(const std::string& name, int outputFileFormat) {
  const cFileChecker fc;
  const std::string extension = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(outputFileFormat);
  if (extension.empty() && fc.hasExtension(name)) return fc.removeExtension(name);
  if (!extension.empty() && !fc.hasExtension(name)) return name + "." + extension;
  return name;
}

// Always fills in the completed name. The file lists stay empty when there is no script to build a
// map from, so callers can then check only the names themselves.
RunOutputNames runOutputNames(cPTObject& project, const std::string& outputName, const std::string& script,
                              int processes) {
  std::optional<std::string> text;
  if (!script.empty()) {
    text = script;
  } else {
    cMsgBoxSuppressor quiet;  // the run itself says what is wrong with the project
    text = project.createStitcherScript(false);
  }
  // The script's format wins over the project's, since a script passed in may differ from the
  // current settings.
  const int format = text && !text->empty() ? getOutputFileFormatFromScript(*text) : project.output_file_format;
  RunOutputNames out;
  out.name = completedOutputName(outputName, format);
  if (!text || text->empty()) return out;
  try {
    cBatchScripter probe;
    // The names of the run as it will be: unblended without its blender.
    const cFileNameMapper map =
        probe.generateFilenameMap(project, *text, out.name, processes, !missingBlender(settings()));
    for (const std::string& file : map.getAllFilesToBeCreated()) addOnce(out.files, file);
    for (const std::string& file : map.getAllImagesForType(stage::RenamerOutput, true)) addOnce(out.finals, file);
  } catch (const std::exception&) {
    // A script the map cannot be made of: the run's own build says why.
  }
  return out;
}

// Gathers the run's names first; a caller that already has them can use the other overload and
// avoid building the map again.
std::string photographOutputRefusal(cPTObject& project, const std::string& outputName, const std::string& script,
                                    int processes) {
  return photographOutputRefusal(project, outputName, runOutputNames(project, outputName, script, processes));
}

std::string photographOutputRefusal(const cPTObject& project, const std::string& outputName,
                                    const RunOutputNames& run) {
  // The name as given stands first: a queue entry stored with it renames it aside.
  std::vector<std::string> files;
  addOnce(files, outputName);
  addOnce(files, run.name);
  for (const std::string& file : run.files) addOnce(files, file);

  const std::vector<std::string> inputs = runInputs(project);
  const SamePhotographPair hit = findPhotographAmong(inputs, files);
  // Match positions count from 1, so 0 means no clash and each index below subtracts 1.
  if (hit.second == 0) return {};
  const std::string& input = inputs[hit.first - 1];
  const std::string& file = files[hit.second - 1];
  // With three photographs and a saved project the list holds four entries, and position 4 is the
  // project file. In an untitled project position 3 is also the last, but it is a photograph,
  // hence the isUntitled test.
  const bool projectFile = !project.isUntitled() && hit.first == inputs.size();
  // A clash with a derived file is worded differently, because the user never typed that name and
  // must see which output name leads to it.
  std::string message = file == outputName || file == run.name
                            ? "The output name " + file + " is"
                            : "Under the output name " + run.name + " the run would write " + file + ", which is";
  message += projectFile ? " the project file" : " one of the photographs of this project";
  // The two can match under different spellings, so the input is shown as well when its text
  // differs.
  if (file != input) message += " (" + input + ")";
  return message + (projectFile ? kProjectRule : kPhotographRule);
}

// True means the name was refused and the user has been told, so the caller must not go on; false
// shows nothing.
bool refusePhotographAsOutput(cPTObject& project, const std::string& outputName, const std::string& script,
                              int processes) {
  const std::string refusal = photographOutputRefusal(project, outputName, script, processes);
  if (refusal.empty()) return false;
  guardedMsgBox(refusal, vb::Exclamation, "");
  return true;
}

// Compares with the photographs only, so this check does not stop a project being saved over its
// own file.
std::string projectNameRefusal(const cPTObject& project, const std::string& name) {
  const std::vector<std::string> photographs = photographsOf(project);
  const SamePhotographPair hit = findPhotographAmong(photographs, {name});
  if (hit.second == 0) return {};
  const std::string& photograph = photographs[hit.first - 1];
  std::string message = "The project name " + name + " is one of the photographs of this project";
  if (name != photograph) message += " (" + photograph + ")";
  return message + ". A project is never saved over a photograph it is made from: choose another name.";
}

// Unlike a project name, a mask name is also refused when it is the saved project file.
std::string maskFileNameRefusal(const cPTObject& project, const std::string& name) {
  const std::vector<std::string> inputs = runInputs(project);
  const SamePhotographPair hit = findPhotographAmong(inputs, {name});
  if (hit.second == 0) return {};
  const std::string& input = inputs[hit.first - 1];
  const bool projectFile = !project.isUntitled() && hit.first == inputs.size();
  std::string message = "The mask file name " + name +
                        (projectFile ? " is the project file" : " is one of the photographs of this project");
  if (name != input) message += " (" + input + ")";
  return message + ". A mask file is never saved over " +
         (projectFile ? "the project file" : "a photograph of its project") + ": choose another name.";
}

// Uses lstat, so a link to a folder does not count as a folder.
bool isFolderAt(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything at the path counts, including a folder or a link whose target is gone, since lstat does
// not follow the link.
std::string firstExistingFile(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    struct stat st {};
    if (!file.empty() && ::lstat(file.c_str(), &st) == 0) return file;
  }
  return {};
}

// The folder test comes first and looks at the disk now, so kept has no effect on the wording for
// a folder.
std::string outputInUseMessage(const std::string& outputName, const std::string& file, bool kept) {
  // A folder is no file anyone could give up: it is left as it is.
  if (isFolderAt(file))
    return "The output name " + outputName + " is in use: the run would write " + file +
           ", which is a folder and is left as it is. Nothing was deleted or written: move the folder away or "
           "choose another output name.";
  const std::string why =
      kept ? ", which you chose to keep."
           : ", which is there already, and a run that asks nobody writes over no file it did not make.";
  return "The output name " + outputName + " is in use: the run would write " + file + why +
         " Nothing was deleted or written: " +
         (kept ? "choose another output name." : "move the file away or choose another output name.");
}

std::string folderAtOutputNamesMessage(cPTObject& project, const std::string& outputName) {
  std::string script;
  {
    cMsgBoxSuppressor quiet;  // the run itself says what is wrong with the project
    script = project.createStitcherScript(false).value_or(std::string());
  }
  // As many stitching processes as the run will start: the outside
  // stitchers' layers are named by them.
  int processes = 1;
  if (!script.empty()) {
    std::vector<std::string> images;
    getImagesInScript(script, images);
    // Never more processes than images and never fewer than one: a count of 8 with 3 images gives
    // 3, and with no images gives 1.
    processes = std::max(1, std::min(stitchingProcessCount(script), static_cast<int>(images.size())));
  }
  const RunOutputNames run = runOutputNames(project, outputName, script, processes);
  std::vector<std::string> names;
  addOnce(names, outputName);
  addOnce(names, run.name);
  for (const std::string& file : run.files) addOnce(names, file);
  // The final names are tested too, as a folder there would also block the run.
  for (const std::string& file : run.finals) addOnce(names, file);
  for (const std::string& name : names)
    if (isFolderAt(name)) return outputInUseMessage(run.name, name, false);
  return {};
}

std::string suggestedOutputName(cPTObject& project) {
  const std::string ext = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(project.output_file_format);
  auto withExtension = [&](const std::string& base) { return ext.empty() ? base : base + "." + ext; };
  // The script every name is judged with, made once.
  std::string script;
  {
    cMsgBoxSuppressor quiet;
    script = project.createStitcherScript(false).value_or(std::string());
  }
  // Judges a name by the run's inputs only; this test does not ask whether an earlier output
  // already stands there.
  auto accepted = [&](const std::string& name) { return photographOutputRefusal(project, name, script).empty(); };
  const std::string plain = withExtension(cFileChecker().removeExtension(project.currentProjectName));
  if (accepted(plain)) return plain;
  // The numbering works on names without extension, so the extension is added both for each test
  // and to the result.
  return withExtension(
      unusedNumberedOutputName(project, [&](const std::string& base) { return accepted(withExtension(base)); }));
}

}  // namespace corv::desk
