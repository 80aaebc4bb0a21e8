#include "desk/workflow/cBatchScripter.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "desk/project/panogeometry.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/services/fileroutines.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/photographguard.h"
#include "desk/workflow/scriptgroups.h"
#include "platform/cmdline.h"
#include "platform/runrecords.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {

const std::string CRLF = "\r\n";

bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string q(const std::string& path) { return quoteString(path); }  // command and check files

std::string joinQuoted(const std::vector<std::string>& files) { return joinQuotedCollection(files, " "); }

std::string header(const std::string& title) {
  return "@echo." + CRLF + "@echo ====== " + title + " ======" + CRLF + "@echo.";
}

// The TIFF's first-IFD bits per sample (0 when it is no TIFF or has no such tag).
int tiffBitsPerSample(const std::string& path) {
  if (!isRegularFile(path)) return 0;  // a FIFO would keep the reader waiting
  std::ifstream in(path, std::ios::binary);
  unsigned char h[8];
  if (!in.read(reinterpret_cast<char*>(h), 8)) return 0;
  const bool little = h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0;
  const bool big = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42;
  if (!little && !big) return 0;
  auto u16 = [&](const unsigned char* p) { return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]; };
  auto u32 = [&](const unsigned char* p) {
    return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                  : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
  };
  in.seekg(u32(h + 4));
  unsigned char c[2];
  if (!in.read(reinterpret_cast<char*>(c), 2)) return 0;
  const int count = u16(c);
  for (int i = 0; i < count && i < 4096; ++i) {
    unsigned char e[12];
    if (!in.read(reinterpret_cast<char*>(e), 12)) return 0;
    if (u16(e) != 258) continue;
    const int type = u16(e + 2);
    const std::uint32_t n = u32(e + 4);
    if (type != 3) return 0;
    if (n <= 2) return u16(e + 8);
    in.seekg(u32(e + 8));
    unsigned char v[2];
    if (!in.read(reinterpret_cast<char*>(v), 2)) return 0;
    return u16(v);
  }
  return 0;
}

std::string fourDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

}  // namespace

std::string& lastFinalImage() {
  static std::string value;
  return value;
}

std::string& lastBatchLogFile() {
  static std::string value;
  return value;
}

std::vector<std::string>& lastBatchOutputFiles() {
  static std::vector<std::string> value;
  return value;
}

std::vector<std::vector<std::string>>& lastBatchJudgedBlends() {
  static std::vector<std::vector<std::string>> value;
  return value;
}

namespace {
const char* const kBlendCheckFailed =
    "The blended image is black or empty where the photographs hold image: the blending program failed on them "
    "without saying so...check console output, or try other blending program arguments";
// corvblendcheck's exit code 4: the layers around the lost region differ
// strongly in brightness.
const char* const kBlendCheckExposures =
    "The blended image is black or empty where the photographs hold image, and the photographs there differ "
    "strongly in brightness: the blending program failed on photographs of different exposure...check console "
    "output, and even out their exposures with the photometric correction or fuse them as an exposure stack";
const char* const kBlendUnchecked =
    "The blended image could not be checked against the photographs...check console output for the reason";
}  // namespace

bool isBlendCheckFailure(const std::string& message) {
  std::string text = message;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text == kBlendCheckFailed || text == kBlendCheckExposures || text == kBlendUnchecked;
}

std::string emptyLayerMessage(const std::string& layer, const std::vector<std::string>& photographs, bool blended) {
  std::string text = (blended ? "The blended image " : "The layer ") + layer + " holds no image: ";
  if (photographs.size() == 1) {
    text += "the photograph " + photographs.front() + " lies";
  } else {
    text += "the photographs";
    for (std::size_t i = 0; i < photographs.size(); ++i)
      text += (i == 0 ? " " : i + 1 == photographs.size() ? " and " : ", ") + photographs[i];
    text += " lie";
  }
  text += " wholly outside the panorama, so there is nothing to crop";
  // Auto-Align makes its layers unblended, in the frame of the reference photograph.
  if (!blended)
    text += std::string(". With Auto-Align, ") + (photographs.size() == 1 ? "it does" : "they do") +
            " not overlap the reference photograph";
  return text;
}

bool isOutputCheckFailure(const std::string& message) {
  if (isBlendCheckFailure(message)) return true;
  return (message.rfind("The layer ", 0) == 0 || message.rfind("The blended image ", 0) == 0) &&
         message.find(" holds no image: the photograph") != std::string::npos;
}

std::string escapeBatchQuoted(const std::string& text) { return replaceAll(text, "%", "%%"); }

std::string escapeBatchText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += "%%";
    else if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>') out += std::string("^") + c;
    else out += c;
  }
  return out;
}

std::string batchQuote(const std::string& path) { return "\"" + escapeBatchQuoted(path) + "\""; }

bool isWritableName(const std::string& name) { return name.find_first_of("\"\r\n") == std::string::npos; }

// enblend's arguments as the user set them, and, for a panorama of a full
// turn whose left and right edges meet, blending across that border too (else
// the seam there is a hard cut, or a region enblend leaves black).
//
// Around a full turn the default arguments fail: nearest-feature seams left
// whole photographs black on a turn of 10 photographs at 12008 x 1654 (with
// "-a" and without) and on one of 12 at 13268 x 2090. A full turn with the
// default arguments is blended with graph-cut seams, first after
// pre-assembly (the fastest, whole on those turns; it fails on spheres, as on
// other sets of rows).
std::string enblendArgumentsFor(const cPTObject& project, const std::string& arguments) {
  if (!(project.full_FOV >= 360 && projectionWrapsRound(project.projection))) return arguments;
  for (const std::string& word : platform::splitArguments(arguments))
    if (word == "-w" || word.rfind("--wrap", 0) == 0) return arguments;
  if (platform::splitArguments(arguments) == platform::splitArguments(cSettings::getEnblendDefaultArgs()))
    return "-a -v --wrap=horizontal";
  return arguments + (arguments.empty() || arguments.back() == ' ' ? "" : " ") + "--wrap=horizontal";
}

// The enblend arguments the final blend tries in turn. enblend 4 can leave a
// region black and still report success, and which seams do so depends on the
// layers: on our full turns each of graph cut one image after another, graph
// cut after pre-assembly and nearest-feature seams lost whole photographs on
// some sets and blended others whole. A blend the check finds wanting is made
// again with the next arguments. The user's own arguments are tried alone.
//
// A sphere is the hardest. On one of 20 portrait photographs at 5321 x 2660
// (rows at pitch -45, 0 and +45, each photograph of the upper row covering
// the whole cap round the zenith, then a zenith and a nadir) graph cut after
// pre-assembly blackened spots below the zenith's cap in every run, graph cut
// one image after another crashed enblend in every run, and nearest-feature
// seams on the fine mask blackened a large part of the cap in some runs (enblend's
// seam optimiser does not lay the same seams twice). Nearest-feature seams on
// the coarse mask after pre-assembly blended it whole in every run, on our
// layers as on nona's; a full turn tries them last.
std::vector<std::string> enblendArgumentTries(const cPTObject& project, const std::string& arguments) {
  const std::string first = enblendArgumentsFor(project, arguments);
  if (platform::splitArguments(arguments) != platform::splitArguments(cSettings::getEnblendDefaultArgs()))
    return {first};
  if (project.full_FOV >= 360 && projectionWrapsRound(project.projection))
    return {first, "-v --wrap=horizontal",
            "-v --primary-seam-generator=nearest-feature-transform --fine-mask --wrap=horizontal",
            "-a -v --primary-seam-generator=nearest-feature-transform --wrap=horizontal"};
  return {first, "-v", "-a -v"};
}

bool postProcessCommandAllowed(cPTObject& project) {
  const std::string& command = project.postProcessCmdLine;
  if (!project.postProcessCmdLineFromFile || command == settings().LastUsed_postProcessingCmdLine) return true;
  cEnvironment& environment = app().environment();
  if (environment.runningFromCommandLine() || !environment.showDialogs()) {
    // Nobody at the screen could confirm it: the panorama is made without it.
    guardedMsgBox("The post-processing command of this project was not run: it comes from the project file, not "
                  "from your settings, and nobody confirmed it:" + CRLF + command,
                  vb::OKOnly + vb::Exclamation, "");
    return false;
  }
  const int answer = app().dialogs().messageBox(
      "This project file asks to run the following command after stitching:" + CRLF + CRLF + command + CRLF + CRLF +
          "Run it?  Click No to make the panorama without post-processing.",
      vb::YesNo + vb::Exclamation + vb::DefaultButton2, "Post-processing command from a project file");
  if (answer != vb::Yes) return false;
  project.postProcessCmdLineFromFile = false;
  return true;
}

cBatchScripter::cBatchScripter() : programFolder(::corv::desk::programFolder()) {}

std::string cBatchScripter::tool(const char* name) const {
  std::string folder = programFolder;
  if (folder.empty() || folder.back() != '/') folder += "/";
  return folder + name;
}

std::string cBatchScripter::partName(const std::string& output) const {
  return partToken_.empty() ? output : platform::partNameOf(output, partToken_);
}

std::string cBatchScripter::makeXPlatform(const std::string& commandLine, int kind, bool wait) {
  if (blockCounter_ >= 10000 && blockCounter_ <= 999999) ++blockCounter_;
  else blockCounter_ = 10000;
  std::string w, d;
  if (kind == 0 || kind == 1 || kind == 2) {
    if (wait) {
      w = "";
      d = kind == 1 ? "" : "start /wait ";
    } else {
      w = "start " + batchQuote(kProgramTitle) + " ";
      d = kind == 0 ? "" : "start ";
    }
  }
  const std::string rule = "@rem " + std::string(70, '-');
  const std::string n = std::to_string(blockCounter_);
  return CRLF + rule + CRLF + "if x%OS_VER%==xWIN " + w + commandLine + CRLF + "if x%OS_VER%==xWIN goto ln" + n + CRLF +
         d + commandLine + CRLF + ":ln" + n + CRLF + rule + CRLF + CRLF;
}

void cBatchScripter::writeFileCheckScript(const std::vector<std::string>& files, const std::string& checkFile,
                                          const std::string& claimPath) {
  std::string line = q(tool("corvprobe"));
  if (!claimPath.empty()) line += " --claim " + q(claimPath);
  for (const auto& f : files) line += " " + q(f);
  writeTextFile(line, checkFile);
}

std::string cBatchScripter::makeFileCheckCommands(const std::vector<std::string>& files, const std::string& checkFile,
                                                  const std::string& label, bool outputs) {
  const bool recording = outputs && !claimPath_.empty() && !files.empty();
  writeFileCheckScript(files, checkFile, recording ? claimPath_ : std::string());
  if (recording && std::find(checkedStages_.begin(), checkedStages_.end(), files) == checkedStages_.end())
    checkedStages_.push_back(files);
  return makeXPlatform(batchQuote(tool("corvrun")) + " " + batchQuote(checkFile), 1, true) + CRLF +
         "if not %ERRORLEVEL%==0 goto " + label;
}

std::string cBatchScripter::makeBatchErrorCommand(const std::string& label, const std::string& message,
                                                  const std::string& logFile) {
  const std::string m = escapeBatchText(message);
  return label + CRLF + "echo *** Error: " + m + CRLF + "echo " + m + ">" + batchQuote(logFile) + CRLF +
         "set errmsg=" + m + CRLF + "goto end" + CRLF;
}

std::vector<std::string> cBatchScripter::getOSCheck() {
  return {"goto _os_system_check", ":_os_syst", "set OS_VER=DOS", "goto _end_os", ":_os_system_check",
          "set OS_VER=WIN", "goto _end_os", ":_end_os"};
}

std::string cBatchScripter::getUnusedOutputFilename(cPTObject& project) {
  cFileChecker fc;
  const std::string base = fc.removeExtension(project.currentProjectName);
  clearClaimsLeftIn(fc.pathName(base));
  return unusedNumberedOutputName(project);
}

std::string unusedNumberedOutputName(const cPTObject& project, const std::function<bool(const std::string&)>& accept) {
  cFileChecker fc;
  const std::string base = fc.removeExtension(project.currentProjectName);
  const std::string folder = fc.pathName(base);
  const std::string stem = fc.ShortName(base);
  auto taken = [&](const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) != 0) continue;
      // The claim file a killed run left behind, alone, holds no number
      // (a folder or a file of the user's under its name does).
      const std::string owner = base.substr(0, base.size() - stem.size()) + prefix;
      if (name == prefix + ".claim" && !outputNameClaimed(owner) && claimObstacle(owner).empty()) continue;
      found = true;
      break;
    }
    ::closedir(dir);
    return found;
  };
  int n = 1;
  while (n < 9999 && (taken(stem + fourDigits(n)) || (accept && !accept(base + fourDigits(n))))) ++n;
  return base + fourDigits(n);
}

int stitchingProcessCount(const std::string& script) {
  const cSettings& s = settings();
  if (usesOwnStitcher(s.PTStitcherLocation)) return 1;
  if (isColorCorrection(script) || !isMultipleTIFFOutputFormat(getOutputFileFormatFromScript(script))) return 1;
  return s.processorCount > 0 ? s.processorCount : platform::processorCount();
}

cFileNameMapper cBatchScripter::generateFilenameMap(cPTObject& project, const std::string& script,
                                                    const std::string& outputName, int processCount) {
  cFileNameMapper map;
  const int format = getOutputFileFormatFromScript(script);
  const bool multiTiff = isMultipleTIFFOutputFormat(format);
  std::vector<std::string> images;
  getImagesInScript(script, images);
  const auto outputs = getPanoToolsOutputFilenames(outputName, images, multiTiff, processCount);
  const int mode = project.stackerProgramMode;
  const int preStackBlends = project.getPreStackBlendCount();
  const bool blender = project.runBlenderOnOutput;
  const bool cropped = settings().croppedFinalOutput != 0;
  const auto compatible = project.getCompatibleLayersToStack();
  cFileChecker fc;

  for (const std::string& name : images) {
    // A script image that is not in the project raises error 5 to the caller.
    const std::shared_ptr<cFileData> image = project.fileDataForFilename(name);
    map.addImage(name);
    map.setFileName(name,
                    project.bPreProcess ? getTemporaryFileName(name, "ptinput", ".tif", temporaryNames_) : name,
                    stage::StitcherInput);
    map.setFileName(name, outputs.item(name), stage::StitcherOutput);

    std::string layer = map.getFileName(name, stage::StitcherOutput);
    if (multiTiff && mode != 0 && preStackBlends > 1 && image->blendBeforeStacking)
      layer = outputName + "_layer_" + std::to_string(image->stackLayer) + ".tif";
    map.setFileName(name, layer, stage::PrestackBlenderOutput);

    std::string stack = layer;
    if (mode != 0 && multiTiff && image->stackID > 0 && project.getCountOfImagesToStitchInStackGroup(image->stackID) > 1) {
      if (image->blendBeforeStacking) {
        std::string suffix;
        if (compatible)
          if (const NameCollection* layers = compatible->find(std::to_string(image->stackLayer)))
            for (const std::string& l : *layers) suffix += "_" + l;
        stack = outputName + "_stack_layers" + suffix + ".tif";
      } else {
        stack = outputName + "_stack_" + std::to_string(image->stackID) + ".tif";
      }
    }
    map.setFileName(name, stack, stage::StackerOutput);

    const std::string blended = (blender && multiTiff) ? outputName + "_blended.tif" : stack;
    map.setFileName(name, blended, stage::BlenderOutput);
    const std::string croppedName = (cropped && multiTiff) ? fc.removeExtension(blended) + "_cropped.tif" : blended;
    map.setFileName(name, croppedName, stage::CropperOutput);
    map.setFileName(name, (blender && multiTiff) ? outputName + ".tif" : croppedName, stage::RenamerOutput);
  }
  return map;
}

std::optional<std::vector<std::string>> cBatchScripter::getStitcherBatchScript(cPTObject& project,
                                                                               std::string& script, bool showDialogs,
                                                                               std::string& batchPath,
                                                                               std::string& logPath,
                                                                               const std::string& outputNameIn) {
  cSettings& s = settings();
  cFileChecker fc;
  scripts_.clear();

  // 1-2. Stacks.
  if (project.stackerProgramMode == 2) {
    std::optional<NameCollection> all;
    project.assignStackGroupsByPosition(all);
  }
  project.enforceBlendBeforeStackingConsistency();

  // 3-4. Output format, processes and threads.
  const int format = getOutputFileFormatFromScript(script);
  const bool multiTiff = isMultipleTIFFOutputFormat(format);
  const bool ownStitcher = usesOwnStitcher(s.PTStitcherLocation);
  const int threads = s.processorCount > 0 ? s.processorCount : platform::processorCount();
  int processes = stitchingProcessCount(script);

  // 5. Validation.
  if (validateStitchScript && !validateStitchScript(script, showDialogs)) return std::nullopt;

  // 6. Output name.
  // A claim left from a batch file built before and never run goes.
  lastBatchOutputClaim().reset();
  auto withExtension = [&](const std::string& name) { return completedOutputName(name, format); };
  const bool numbered = outputNameIn.empty() && !showDialogs;
  std::string outputName = outputNameIn;
  if (outputName.empty()) {
    if (numbered) {
      project.generateUnusedNameIfUntitled();
      outputName = getUnusedOutputFilename(project);
    } else {
      if (!promptForOutputImageFileName) return std::nullopt;
      const auto chosen = promptForOutputImageFileName(project);
      if (!chosen || chosen->empty()) return std::nullopt;
      outputName = *chosen;
    }
  }
  outputName = withExtension(outputName);

  // Names that cannot stand in a batch or command file are refused before
  // anything is read from them, deleted or written.
  auto refuse = [&](const std::string& name) {
    guardedMsgBox("This name cannot be written into a processing script because it holds a double quote or a "
                  "line break:" + CRLF + CRLF + name,
                  vb::Critical, "");
  };
  if (!isWritableName(outputName)) {
    refuse(outputName);
    return std::nullopt;
  }
  for (const auto& image : project.colImageFiles) {
    if (isWritableName(image->name)) continue;
    refuse(image->name);
    return std::nullopt;
  }

  // The output name is claimed before anything under it is deleted or
  // written, and held until the run has ended: another run of the project
  // going on at the same time holds its own number (its claim file is a file
  // under that number, so the search passes over it), and a name another run
  // holds is refused.
  std::shared_ptr<OutputClaim> claim;
  for (int attempt = 0;; ++attempt) {
    // No name under which the run would write one of the project's
    // photographs, before anything is asked, claimed or deleted.
    if (refusePhotographAsOutput(project, outputName, script, processes)) return std::nullopt;
    OutputClaim::Outcome outcome = OutputClaim::Outcome::Taken;
    int error = 0;
    if (heldClaim && heldClaim->path() == outputClaimPath(outputName)) {
      claim = heldClaim;
      break;
    }
    claim = OutputClaim::take(outputName, outcome, error);
    if (outcome == OutputClaim::Outcome::NotPossible) {
      // Nothing can be written beside the outputs: the run's stages say so.
      debugOutput("Could not claim the output name " + outputName + ": " + std::strerror(error));
      break;
    }
    if (outcome == OutputClaim::Outcome::Claimed) break;
    const std::string next = numbered && attempt < 100 ? withExtension(getUnusedOutputFilename(project)) : outputName;
    if (next == outputName) {
      guardedMsgBox(outcome == OutputClaim::Outcome::Occupied
                        ? claimObstacle(outputName)
                        : "Another run is making its panorama under this name now; wait until it has ended, or "
                          "choose another name:" + CRLF + CRLF + outputName,
                    vb::Exclamation, "");
      return std::nullopt;
    }
    outputName = next;
  }

  // 7. The map and the stage flags.
  std::vector<std::string> images;
  getImagesInScript(script, images);
  if (static_cast<int>(images.size()) < processes) processes = std::max<int>(1, static_cast<int>(images.size()));
  cFileNameMapper map = generateFilenameMap(project, script, outputName, processes);
  const bool preProcessing = project.bPreProcess;
  const bool postProcessing = project.bPostProcess && postProcessCommandAllowed(project);
  bool layerBlending = map.isProcessingPerformed(stage::PrestackBlenderOutput) > 0;
  const bool stacking = map.isProcessingPerformed(stage::StackerOutput) > 0;
  const bool blending = map.isProcessingPerformed(stage::BlenderOutput) > 0;
  const bool blendRename = blending && map.isOneToOneTransform(stage::BlenderOutput);
  const bool cropping = s.croppedFinalOutput != 0 && multiTiff;
  const bool renaming = project.runBlenderOnOutput && multiTiff;
  const bool launching = s.launchFinalImage != 0 && (!app().environment().runningFromCommandLine() ||
                                                     app().environment().displayAfterProcessingFromCommandLine());
  const bool shutdown = shutdownWhenComplete;
  debugOutput(map.toString());

  // The programs of the stages.
  std::string blenderLocation;
  switch (s.blendingSoftware) {
    case 0: blenderLocation = s.enblendLocation; break;
    case 1: blenderLocation = s.smartblendLocation; break;
    case 2: blenderLocation = s.multiblendLocation; break;
    default: break;
  }
  std::string stackerLocation;
  switch (s.stackingSoftware) {
    case 0: stackerLocation = s.enfuseLocation; break;
    case 1: stackerLocation = s.combinezLocation; break;
    case 2: stackerLocation = tool("Meldara"); break;
    default: break;
  }

  {
    std::vector<std::string> names = {outputName, s.temporaryDirectory, programFolder, s.PTStitcherLocation,
                                      blenderLocation, stackerLocation, s.previewViewer, s.neatImageLocation,
                                      s.neatImageProfileLocation, s.neatImageFilterPresetLocation, s.greyc_location};
    for (int code : {1, 2, 3, 4, 5, 7, 8, 9}) {
      const auto column = map.getAllImagesForType(code, true);
      names.insert(names.end(), column.begin(), column.end());
    }
    for (const auto& name : names) {
      if (isWritableName(name)) continue;
      refuse(name);
      return std::nullopt;
    }
  }

  // 8. Results of an earlier run. A run writes only to names that are free
  // or that hold a file the user gave up by name: every question is asked
  // before anything is deleted, a name that several stages share once. An
  // answer of No keeps that file whole, so the run does not go on (it would
  // write over it); without anyone to ask, a file there already stops the
  // run (the batch queue sets its own earlier panorama aside before it builds).
  std::vector<std::string> looked;
  for (const std::string& file : map.getAllFilesToBeCreated())
    if (std::find(looked.begin(), looked.end(), file) == looked.end()) looked.push_back(file);
  // A folder at one of the names, or at a name the last stage renames its
  // results to, is nothing to ask about: the run could not write its file
  // there, so it does not start.
  std::vector<std::string> folderless = looked;
  for (const std::string& file : map.getAllImagesForType(stage::RenamerOutput, true)) folderless.push_back(file);
  for (const std::string& file : folderless) {
    if (!isFolderAt(file)) continue;
    guardedMsgBox(outputInUseMessage(outputName, file, false), vb::Exclamation, "");
    return std::nullopt;
  }
  std::vector<std::string> givenUp;
  for (const std::string& file : looked) {
    if (firstExistingFile({file}).empty()) continue;
    if (!showDialogs) {
      guardedMsgBox(outputInUseMessage(outputName, file, false), vb::Exclamation, "");
      return std::nullopt;
    }
    const int answer = app().dialogs().messageBox(
        "Output file already exists" + CRLF + CRLF + file + CRLF + CRLF + " Do you want to delete this file?",
        vb::YesNoCancel + vb::Question, kProgramTitle);
    if (answer == vb::Cancel) return std::nullopt;
    if (answer != vb::Yes) {
      app().dialogs().messageBox(outputInUseMessage(outputName, file, true), vb::Exclamation, "");
      return std::nullopt;
    }
    givenUp.push_back(file);
  }
  for (const std::string& file : givenUp) killQuietly(file);

  // 9. Temporary names.
  auto temp = [&](const char* tag) { return project.getUniqueTemporaryName(runFolder, tag, outputName, "txt"); };
  batchPath = project.getUniqueTemporaryName(runFolder, "batch", outputName, "bat");
  logPath = temp("logfile");
  lastBatchLogFile() = logPath;
  lastBatchOutputFiles() = looked;
  lastBatchOutputClaim() = claim;
  // The checks after the stages record what they find whole in the claim
  // file; a batch file run by hand holds no claim.
  claimPath_ = claim && !runByHand ? claim->path() : std::string();
  // The stages write into the run's part folder; without it they write
  // under the names themselves, unproven (nothing can be written beside the
  // outputs then anyway).
  partToken_ = claimPath_.empty() || claim->makePartFolder().empty() ? std::string() : claim->partToken();
  checkedStages_.clear();
  const std::string inCheck = temp("incheck"), outCheck = temp("outcheck"), preStackCheck = temp("prestackcheck"),
                    stackCheck = temp("stackcheck"), blendCheck = temp("blendcheck"),
                    croppedCheck = temp("croppedcheck"), prprCheck = temp("prprcheck"),
                    prprExecutableCheck = temp("prprexecutablecheck"), prprCmd = temp("prprcmd"),
                    stitchCmd = temp("stitchcmd"), postprocCmd = temp("postproccmd"), blendCmd = temp("blendcmd"),
                    preStackBlendCmd = temp("prestackblendcmd"), stackCmd = temp("stackcmd"),
                    filenameMapFile = temp("filenameMap");

  // 10. Command files.
  // Pre-processing.
  bool prprWritten = false;
  std::vector<std::pair<std::string, std::string>> greycFiles;  // converted input, GREYCstoration output
  if (preProcessing) {
    const auto inputs = map.getAllImagesForType(stage::ProjectInput, false);
    std::vector<std::string> replacements;
    for (const auto& name : inputs) replacements.push_back(map.getFileName(name, stage::StitcherInput));
    script = replaceImagesInScript(script, inputs, replacements);
    std::string text;
    if (s.preProcessingSoftware == 0) {
      const std::string profile = s.neatImageProfileLocation.empty() ? "/mp" : q(s.neatImageProfileLocation);
      const std::string preset = s.neatImageFilterPresetLocation.empty() ? "/mf" : q(s.neatImageFilterPresetLocation);
      for (const auto& name : inputs)
        text += q(s.neatImageLocation) + " " + q(name) + " " + q(map.getFileName(name, stage::StitcherInput)) + " " +
                profile + " " + preset + CRLF;
      prprWritten = true;
    } else if (s.preProcessingSoftware == 1) {
      const std::string bits = (!inputs.empty() && tiffBitsPerSample(inputs.front()) == 16) ? "-bits 16 " : "";
      auto option = [](const char* name, double value, bool whole) {
        if (value < 0) return std::string();
        return std::string(name) + (whole ? std::to_string(static_cast<long>(value)) : vbTextSingle(static_cast<float>(value))) + " ";
      };
      const std::string options = option("-alpha ", s.greyc_alpha, false) + option("-sigma ", s.greyc_sigma, false) +
                                  option("-p ", s.greyc_p, false) + option("-a ", s.greyc_a, false) +
                                  option("-iter ", s.greyc_iter, true) + option("-dt ", s.greyc_dt, false);
      for (const auto& name : inputs) {
        const std::string in = getTemporaryFileName(name, "gcinput", ".ppm", temporaryNames_);
        const std::string out = getTemporaryFileName(name, "gcoutput", ".ppm", temporaryNames_);
        greycFiles.push_back({in, out});
        text += q(tool("corvconv")) + " " + q(name) + " " + q(in) + CRLF;
        text += q(s.greyc_location) + " -restore " + q(in) + " " + bits + "-visu 0 " + options + "-o " + q(out) + CRLF;
        text += q(tool("corvconv")) + " " + q(out) + " " + q(map.getFileName(name, stage::StitcherInput)) + CRLF;
      }
      prprWritten = true;
    } else {
      guardedMsgBox("Unknown pre-processing software selected!", vb::OKOnly, "");
    }
    if (prprWritten) writeTextFile(text, prprCmd);
  }

  // Stitching.
  const auto groups = splitScriptIntoGroups(script, processes);
  if (processes > 1) createNumberedTempSubfolders(processes);
  {
    std::string text;
    // The stitcher finds its script by its bare name in the run folder.
    if (runByHand && processes == 1 && !runFolder.empty()) text += "#" + runFolder + CRLF;
    for (int n = 1; n <= processes; ++n) {
      std::string folder = runFolder;
      if (processes > 1 && isFolder(numberedTempSubfolder(n))) {
        folder = numberedTempSubfolder(n);
        text += "#" + folder + CRLF;
      }
      const std::string scriptPath =
          project.getUniqueTemporaryName(folder, fourDigits(n) + "ptscript", outputName, "txt");
      writeTextFile(groups[static_cast<std::size_t>(n - 1)], scriptPath);
      scripts_.push_back(scriptPath);
      // The stitcher writes under the run's part names (base + number + extension).
      const std::string base = partName(getPanoToolsOutputBaseName(outputName, n - 1));
      if (ownStitcher) {
        std::string projection;
        if (project.needsUserDefinedProjectionScript()) projection = " -p " + q(project.writeUserDefinedProjectionScript());
        text += q(s.PTStitcherLocation) + projection + " -t " + std::to_string(threads) +
                (s.minimizeCorvweaveMemoryUse ? " -c" : "") + " -o " + q(base) + " " + q(fc.ShortName(scriptPath)) + CRLF;
      } else {
        text += q(s.PTStitcherLocation) + " -o " + q(base) + " " + q(fc.ShortName(scriptPath)) + CRLF;
      }
    }
    writeTextFile(text, stitchCmd);
  }

  const std::string enblendArguments = enblendArgumentsFor(project, s.enblend_arguments);
  // The final blend's arguments, and a command file for each further try.
  const std::vector<std::string> blendTries = blending && !blendRename && s.blendingSoftware == 0
                                                 ? enblendArgumentTries(project, s.enblend_arguments)
                                                 : std::vector<std::string>{enblendArguments};
  std::vector<std::string> blendRetryCmds;
  for (std::size_t k = 1; k < blendTries.size(); ++k)
    blendRetryCmds.push_back(temp(("blendcmd" + std::to_string(k + 1)).c_str()));

  // Layer blending: one line per layer file with two or more stitched inputs.
  std::vector<std::pair<std::string, std::string>> layerRenames;  // single input -> layer file
  std::vector<std::pair<std::string, std::vector<std::string>>> layerBlends;  // layer file <- its blended inputs
  if (layerBlending) {
    layerBlending = false;
    std::string text;
    for (const auto& layer : map.getAllImagesForType(stage::PrestackBlenderOutput, true)) {
      const auto inputs = map.getInputFilesForFilename(layer, stage::PrestackBlenderOutput, true);
      if (inputs.size() == 1) {
        if (inputs.front() != layer) layerRenames.push_back({inputs.front(), layer});
        continue;
      }
      std::string line;
      switch (s.blendingSoftware) {
        case 0:
          line = q(s.enblendLocation) + " " + enblendArguments + " -o " + q(partName(layer)) + " " + joinQuoted(inputs);
          break;
        case 1:
          line = q(tool("corvshell")) + " " + q(s.smartblendLocation) + " -saveCommand -insertOffsets " +
                 s.smartblend_arguments + " -o " + q(partName(layer)) + " " + joinQuoted(inputs);
          break;
        case 2:
          line = q(s.multiblendLocation) + " " + s.multiblend_arguments + " -o " + q(partName(layer)) + " " +
                 joinQuoted(inputs);
          break;
        default: break;
      }
      if (line.empty()) continue;
      text += line + CRLF;
      layerBlends.push_back({layer, inputs});
      layerBlending = true;
    }
    if (layerBlending) writeTextFile(text, preStackBlendCmd);
  }

  // Stacking: one line per stack file with two or more inputs.
  std::vector<std::pair<std::string, std::string>> stackRenames;  // single input -> stack file
  if (stacking) {
    std::string text;
    const std::string staging = numberedTempSubfolder(1);
    std::string stagingNoSlash = staging;
    if (!stagingNoSlash.empty()) stagingNoSlash.pop_back();
    bool stagingUsed = false;
    for (const auto& stack : map.getAllImagesForType(stage::StackerOutput, true)) {
      const auto inputs = map.getInputFilesForFilename(stack, stage::StackerOutput, true);
      if (inputs.size() < 2) {
        if (inputs.size() == 1 && inputs.front() != stack) stackRenames.push_back({inputs.front(), stack});
        continue;
      }
      if (s.stackingSoftware == 0 || s.stackingSoftware == 2) {
        const std::string& args = s.stackingSoftware == 0 ? s.enfuse_arguments : s.meldara_arguments;
        std::string trimmed = args;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        text += q(stackerLocation) + " " + trimmed + " -o " + q(partName(stack)) + " " + joinQuoted(inputs) + CRLF;
      } else if (s.stackingSoftware == 1) {
        stagingUsed = true;
        if (fileExists(tool("corvshape"))) text += q(tool("corvshape")) + " " + joinQuoted(inputs) + CRLF;
        text += q(tool("corverase")) + " " + q(staging + "*.*") + CRLF;
        for (const auto& in : inputs) text += q(tool("corvdupe")) + " " + q(in) + " " + q(stagingNoSlash) + CRLF;
        text += q(s.combinezLocation) + " " + q(backslashesToSlashes(staging)) + " \"Do Stack\" " +
                q(backslashesToSlashes(partName(stack))) + " -c -q" + CRLF;
        text += q(tool("corvcarry")) + " " + q(inputs.front()) + " " + q(partName(stack)) + CRLF;
      }
    }
    if (stagingUsed) {
      text += q(tool("corverase")) + " " + q(staging + "*.*") + CRLF;
      // The staging folder must exist before the first copy lands in it.
      createNumberedTempSubfolders(1);
    }
    writeTextFile(text, stackCmd);
  }

  // Blending.
  if (blending && !blendRename) {
    const auto blended = map.getAllImagesForType(stage::BlenderOutput, true);
    const std::string target = blended.empty() ? "" : partName(blended.front());
    const auto inputs = map.getAllImagesForType(stage::StackerOutput, true);
    std::string line;
    switch (s.blendingSoftware) {
      case 0:
        for (std::size_t k = 1; k < blendTries.size(); ++k)
          writeTextFile(q(s.enblendLocation) + " " + blendTries[k] + " -o " + q(target) + " " + joinQuoted(inputs),
                        blendRetryCmds[k - 1]);
        line = q(s.enblendLocation) + " " + blendTries.front() + " -o " + q(target) + " " + joinQuoted(inputs);
        break;
      case 1:
        if (fileExists(tool("corvloop")) && static_cast<int>(inputs.size()) > s.smartblend_iterator_image_count)
          line = q(tool("corvloop")) + " " + q(s.smartblendLocation) + " -a " + s.smartblend_arguments + " -o " +
                 q(target) + " " + joinQuoted(inputs);
        else
          line = q(tool("corvshell")) + " " + q(s.smartblendLocation) + " -saveCommand " + s.smartblend_arguments +
                 " -o " + q(target) + " " + joinQuoted(inputs);
        break;
      case 2: line = q(s.multiblendLocation) + " " + s.multiblend_arguments + " -o " + q(target) + " " + joinQuoted(inputs); break;
      default: break;
    }
    writeTextFile(line, blendCmd);
  }
  writeTextFile(map.toString(), filenameMapFile);
  {
    // What a run that fails leaves for a bug report: kept when it ends with its log file.
    std::vector<std::string> runFiles = {batchPath, logPath, inCheck, outCheck, preStackCheck, stackCheck,
                                         blendCheck, croppedCheck, prprCheck, prprExecutableCheck, prprCmd,
                                         stitchCmd, postprocCmd, blendCmd, preStackBlendCmd, stackCmd,
                                         filenameMapFile};
    runFiles.insert(runFiles.end(), scripts_.begin(), scripts_.end());
    runFiles.insert(runFiles.end(), blendRetryCmds.begin(), blendRetryCmds.end());
    recordRunFiles(logPath, runFiles);
    if (claim) claim->recordRun(looked, logPath, runFiles);
  }

  // 11. The batch file.
  std::vector<std::string> e;
  const std::string corvrun = batchQuote(tool("corvrun"));
  auto exitCheck = [&](const std::string& label) { e.push_back("if not %ERRORLEVEL%==0 goto " + label); };
  auto renameLines = [&](const std::vector<std::pair<std::string, std::string>>& renames) {
    for (const auto& [from, to] : renames) {
      e.push_back("ren " + batchQuote(from) + " " + batchQuote(fc.ShortName(to)));
      e.push_back("if ERRORLEVEL 1 goto err_ren");
    }
  };

  e.push_back("@echo off");
  if (!s.temporaryDirectory.empty() && isFolder(s.temporaryDirectory)) {
    e.push_back("set TEMP=" + escapeBatchText(s.temporaryDirectory));
    e.push_back("set TMP=" + escapeBatchText(s.temporaryDirectory));
  }
  for (const auto& line : getOSCheck()) e.push_back(line);
  e.push_back("@echo " + std::string(79, '*'));
  e.push_back("@echo " + std::string(17, ' ') + escapeBatchText(kProgramTitle) + " " + cSettings::versionText() +
              " Project Execution Script");
  e.push_back("@echo " + std::string(79, '*'));
  for (const char* line : {"@echo.", "@echo Script Location: %0", "@echo.", "@echo Processing Steps:", "@echo."})
    e.push_back(line);
  auto step = [&](bool on, const std::string& name) { e.push_back(std::string("@echo   [") + (on ? "X" : " ") + "] " + name); };
  step(preProcessing, "Pre-processing");
  step(true, "Stitching/Remapping");
  step(postProcessing, "Post-processing");
  step(layerBlending, "Layer Blending");
  step(stacking, "Stacking");
  step(blending, "Blending");
  step(cropping, "Cropping");
  step(s.removeInputFiles != 0, "Recycle Input Files");
  step(s.removeIntermediateFiles != 0 && blending,
       s.recycleIntermediateFiles != 0 ? "Recycle Intermediate Files" : "Delete Intermediate Files");
  step(shutdown, "Shutdown");
  e.push_back("@echo.");
  e.push_back("@echo.");

  // The suite's programs every stage is started and checked with: without
  // them every check would fail as if its files were missing.
  e.push_back("if not exist " + batchQuote(tool("corvrun")) + " goto no_corvrun");
  e.push_back("if not exist " + batchQuote(tool("corvprobe")) + " goto no_corvprobe");

  // A file that came to stand at one of the run's names since the batch file
  // was written is not the run's own: the run stops before it writes or
  // deletes anything, naming the file (its clean-up deletes only what it wrote).
  std::vector<std::pair<std::string, std::string>> takenNames;  // label, message
  if (runByHand) {
    for (const std::string& file : looked) {
      const std::string label = "name_taken_" + std::to_string(takenNames.size() + 1);
      e.push_back("if exist " + batchQuote(file) + " goto " + label);
      takenNames.push_back({":" + label, outputInUseMessage(outputName, file, false)});
    }
  }

  // Input check and the stitcher.
  e.push_back(makeFileCheckCommands(map.getAllImagesForType(stage::ProjectInput, true), inCheck, "no_in_file"));
  e.push_back("@echo.");
  e.push_back("if not exist " + batchQuote(s.PTStitcherLocation) + " goto no_stitcher");
  for (const auto& path : scripts_) e.push_back("if not exist " + batchQuote(path) + " goto no_script");

  if (preProcessing) {
    e.push_back(header("Starting Pre-Processing"));
    std::vector<std::string> programs;
    if (s.preProcessingSoftware == 0) {
      programs.push_back(s.neatImageLocation);
      if (!s.neatImageProfileLocation.empty()) programs.push_back(s.neatImageProfileLocation);
      if (!s.neatImageFilterPresetLocation.empty()) programs.push_back(s.neatImageFilterPresetLocation);
    } else {
      programs.push_back(s.greyc_location);
    }
    e.push_back(makeFileCheckCommands(programs, prprExecutableCheck, "no_prpr_executable"));
    e.push_back(makeXPlatform(corvrun + " -s " + batchQuote(prprCmd), s.preProcessingSoftware == 0 ? 0 : 1, true));
    exitCheck("err_prpr");
    if (s.preProcessingSoftware == 1) {
      for (const auto& [in, out] : greycFiles) {
        e.push_back("@echo.");
        e.push_back("del " + batchQuote(in));
        e.push_back("del " + batchQuote(out));
      }
    }
    e.push_back("@echo.");
    e.push_back(makeFileCheckCommands(map.getAllImagesForType(stage::StitcherInput, true), prprCheck,
                                      "no_preprocessing_output"));
  }

  e.push_back(header("Starting Stitching/Remapping"));
  e.push_back(makeXPlatform(corvrun + " " + batchQuote(stitchCmd), 0, true));
  e.push_back("@echo Process returned: %ERRORLEVEL%");
  exitCheck("err_stitch");
  e.push_back("@echo.");
  const auto stitched = map.getAllImagesForType(stage::StitcherOutput, true);
  e.push_back(makeFileCheckCommands(stitched, outCheck, "no_out_file", true));
  e.push_back("@echo.");
  lastFinalImage() = stitched.empty() ? "" : stitched.front();

  if (postProcessing) {
    std::string text = project.postProcessCmdLine;
    text = replaceAll(text, "%f", stitched.empty() ? "" : stitched.front());
    text = replaceAll(text, "%F", joinQuoted(stitched));
    text = replaceAll(text, "%w", std::to_string(project.full_width));
    text = replaceAll(text, "%h", std::to_string(project.full_height));
    writeTextFile(text, postprocCmd);
    e.push_back(header("Starting Post-Processing"));
    e.push_back(makeXPlatform(corvrun + " -s  " + batchQuote(postprocCmd), 2, true));
    e.push_back("@echo Process returned: %ERRORLEVEL%");
    e.push_back("@echo.");
  }

  // A blender can report success and still leave a region black or empty
  // where the layers hold image (enblend's seam optimisation does on some
  // two-row sets): each blend is checked against its layers. Only enblend's:
  // its output carries its place on the canvas as the layers do.
  using Blends = std::vector<std::pair<std::string, std::vector<std::string>>>;  // blend <- its layers
  // One check of a blend against its layers; what a failed check does is the caller's.
  auto blendCheckLines = [&](const std::string& blend, const std::vector<std::string>& inputs) {
    std::string line = batchQuote(tool("corvblendcheck")) + " " + batchQuote(blend);
    for (const auto& input : inputs) line += " " + batchQuote(input);
    e.push_back(makeXPlatform(line, 1, true));
    e.push_back("@echo Process returned: %ERRORLEVEL%");
    // 3: the check could not judge the files; the blend is not taken either.
    e.push_back("if %ERRORLEVEL%==3 goto err_blend_unchecked");
  };
  lastBatchJudgedBlends().clear();
  auto blendChecks = [&](const Blends& blends) {
    if (s.blendingSoftware != 0 || blends.empty()) return;
    std::vector<std::string> judged;
    for (const auto& blend : blends) judged.push_back(blend.first);
    lastBatchJudgedBlends().push_back(judged);
    e.push_back("if not exist " + batchQuote(tool("corvblendcheck")) + " goto no_corvblendcheck");
    for (const auto& [blend, inputs] : blends) {
      blendCheckLines(blend, inputs);
      e.push_back("if %ERRORLEVEL%==4 goto err_blend_check_exposures");
      exitCheck("err_blend_check");
    }
    e.push_back("@echo.");
  };

  const auto layers = map.getAllImagesForType(stage::PrestackBlenderOutput, true);
  if (layerBlending) {
    e.push_back(header("Starting Layer Blending"));
    e.push_back("if not exist " + batchQuote(blenderLocation) + " goto no_blndr");
    e.push_back("if not exist " + batchQuote(tool("corvshell")) + " goto no_corvshell");
    e.push_back(makeXPlatform(corvrun + " -s " + batchQuote(preStackBlendCmd), 1, true));
    e.push_back("@echo Process returned: %ERRORLEVEL%");
    exitCheck("err_prestack");
    e.push_back("@echo.");
    renameLines(layerRenames);
    e.push_back(makeFileCheckCommands(layers, preStackCheck, "no_pre_stacked_output", true));
    blendChecks(layerBlends);
    lastFinalImage() = layers.empty() ? "" : layers.front();
  } else {
    // Layers of a single image take their layer names without blending.
    renameLines(layerRenames);
  }

  if (stacking) {
    e.push_back(header("Starting Stacking"));
    e.push_back("if not exist " + batchQuote(stackerLocation) + " goto no_stckr");
    e.push_back(makeXPlatform(corvrun + " -s " + batchQuote(stackCmd), 1, true));
    e.push_back("@echo Process returned: %ERRORLEVEL%");
    exitCheck("err_stack");
    e.push_back("@echo.");
    renameLines(stackRenames);
    const auto stacks = map.getAllImagesForType(stage::StackerOutput, true);
    e.push_back(makeFileCheckCommands(stacks, stackCheck, "no_stacked_output", true));
    lastFinalImage() = stacks.empty() ? "" : stacks.front();
  }

  if (blending) {
    e.push_back(header("Starting Blending"));
    const auto blended = map.getAllImagesForType(stage::BlenderOutput, true);
    if (blendRename) {
      const auto input = map.getAllInputImagesForType(stage::BlenderOutput, true);
      e.push_back("@echo.");
      e.push_back("@echo Single input image detected...renaming rather than blending");
      e.push_back("@echo.");
      e.push_back("ren " + batchQuote(input.front()) + " " + batchQuote(fc.ShortName(blended.front())));
      e.push_back("if ERRORLEVEL 1 goto err_ren");
    } else {
      e.push_back("if not exist " + batchQuote(blenderLocation) + " goto no_blndr");
      e.push_back("if not exist " + batchQuote(tool("corvshell")) + " goto no_corvshell");
      // A try that fails, by the blender's exit code or by the check, goes on
      // to the next; the last one's failure stops the run.
      const std::size_t retries = blendRetryCmds.size();
      auto nextTry = [&](std::size_t k) { return "blend_try_" + std::to_string(k + 1); };
      auto blend = [&](const std::string& command, const std::string& onError) {
        e.push_back(makeXPlatform(corvrun + " -s  " + batchQuote(command), 1, true));
        e.push_back("@echo.");
        e.push_back("@echo Process returned: %ERRORLEVEL%");
        exitCheck(onError);
        e.push_back("@echo.");
        e.push_back(makeFileCheckCommands(blended, blendCheck, "no_blended_output", true));
      };
      blend(blendCmd, retries > 0 ? nextTry(1) : "err_blend");
      const std::string target = blended.empty() ? "" : blended.front();
      const auto inputs = map.getAllImagesForType(stage::StackerOutput, true);
      if (retries == 0) {
        blendChecks({{target, inputs}});
      } else {
        lastBatchJudgedBlends().push_back({target});
        e.push_back("if not exist " + batchQuote(tool("corvblendcheck")) + " goto no_corvblendcheck");
        for (std::size_t k = 0; k <= retries; ++k) {
          blendCheckLines(target, inputs);
          if (k == retries) {
            e.push_back("if %ERRORLEVEL%==4 goto err_blend_check_exposures");
            exitCheck("err_blend_check");
            break;
          }
          e.push_back("if %ERRORLEVEL%==0 goto blend_checked");
          e.push_back("@echo The blend lost image where the photographs hold image");
          e.push_back(":" + nextTry(k + 1));
          e.push_back("@echo.");
          e.push_back("@echo Blending again with " + escapeBatchText(blendTries[k + 1]));
          e.push_back("@echo.");
          blend(blendRetryCmds[k], k + 1 < retries ? nextTry(k + 2) : "err_blend");
        }
        e.push_back(":blend_checked");
        e.push_back("@echo.");
      }
    }
    lastFinalImage() = blended.empty() ? "" : blended.front();
  }

  std::vector<std::pair<std::string, std::string>> emptyLayerErrors;  // label, message
  if (cropping) {
    e.push_back(header("Starting Cropping"));
    e.push_back("if not exist " + batchQuote(tool("corvtrim")) + " goto no_corvtrim");
    std::vector<std::string> croppedFiles, croppedInputs;
    for (const auto& file : map.getAllImagesForType(stage::CropperOutput, true)) {
      const auto inputs = map.getInputFilesForFilename(file, stage::CropperOutput, true);
      if (inputs.empty() || inputs.front() == file) continue;
      croppedFiles.push_back(file);
      croppedInputs.push_back(inputs.front());
      e.push_back(makeXPlatform(batchQuote(tool("corvtrim")) + " " + batchQuote(inputs.front()), 1, true));
      e.push_back("@echo Process returned: %ERRORLEVEL%");
      // 2: the layer holds no image, as when its photographs lie wholly
      // outside the panorama (Auto-Align: outside the reference frame).
      std::vector<std::string> photographs;
      for (const auto& image : images)
        if (map.getFileName(image, stage::CropperOutput) == file) photographs.push_back(image);
      const std::string label = "err_corvtrim_empty_" + std::to_string(croppedFiles.size());
      e.push_back("if %ERRORLEVEL%==2 goto " + label);
      emptyLayerErrors.push_back({":" + label, emptyLayerMessage(inputs.front(), photographs, blending)});
      exitCheck("err_corvtrim");
    }
    // A run that fails at the crop takes the layers it could not crop into
    // its kept files.
    lastBatchJudgedBlends().push_back(croppedInputs);
    e.push_back(makeFileCheckCommands(croppedFiles, croppedCheck, "err_corvtrim", true));
    for (const auto& in : croppedInputs) e.push_back("del " + batchQuote(in));
    if (!croppedFiles.empty()) lastFinalImage() = croppedFiles.back();
  }

  if (renaming) {
    e.push_back(header("Starting Renaming"));
    for (const auto& file : map.getAllImagesForType(stage::RenamerOutput, true)) {
      const auto inputs = map.getInputFilesForFilename(file, stage::RenamerOutput, true);
      if (inputs.empty() || inputs.front() == file) continue;
      e.push_back("ren " + batchQuote(inputs.front()) + " " + batchQuote(fc.ShortName(file)));
      e.push_back("if ERRORLEVEL 1 goto err_ren");
      lastFinalImage() = file;
    }
  }

  // Every stage has put its file under its name: the claim file says so at
  // once, so that a stop or a kill of corvdesk from here on leaves what the
  // run made where it is. A batch file run by hand later holds no claim: its
  // claim was let go when it was written, and the mark would only leave a
  // claim file behind.
  if (claim && !runByHand && !lastFinalImage().empty())
    e.push_back("echo " + escapeBatchText(kRunMadeMark + lastFinalImage()) + ">>" + batchQuote(claim->path()));
  if (!claimPath_.empty() && claim && !claim->recordStages(checkedStages_))
    debugOutput("Could not write the stages of the run into " + claim->path());

  if (launching) {
    e.push_back(header("Launching Final Image"));
    if (s.useSystemDefaultViewer != 0)
      e.push_back(makeXPlatform(batchQuote(lastFinalImage()), 1, false));
    else
      e.push_back(makeXPlatform(batchQuote(s.previewViewer) + " " + batchQuote(lastFinalImage()), 0, true));
  }

  e.push_back("goto end_well");
  e.push_back("");
  e.push_back("");

  const std::pair<const char*, std::string> errors[] = {
      {":no_prpr_executable", "The pre-processing program (and/or configuration file(s)) cannot be found"},
      {":no_stitcher", "The stitching program cannot be found: " + s.PTStitcherLocation},
      {":no_stckr", "The stacking program cannot be found: " + stackerLocation},
      {":no_blndr", "The blending program cannot be found: " + blenderLocation},
      {":no_corvshell", "corvshell.exe cannot be found"},
      {":no_corvtrim", "corvtrim.exe cannot be found"},
      {":no_corvblendcheck", "corvblendcheck cannot be found"},
      {":no_corvrun", "corvrun cannot be found: " + tool("corvrun")},
      {":no_corvprobe", "corvprobe cannot be found: " + tool("corvprobe")},
      {":no_script", "The stitcher script cannot be found"},
      {":no_in_file", "At least one input file to be used for stitching cannot be found"},
      {":no_out_file", "At least one output file from the stitching program cannot be found"},
      {":no_preprocessing_output",
       "Output from pre processing program cannot be found...make sure pre processing program is not running before "
       "processing begins"},
      {":no_stacked_output", "Output from stacking program cannot be found"},
      {":no_pre_stacked_output", "Output from layer blending program cannot be found"},
      {":no_blended_output", "Output from blending program cannot be found"},
      {":err_corvtrim", "Corvtrim encountered a problem...check console output"},
      {":err_ren", "Could not rename cropped file to final name"},
      // A stage that reports failure stops the run even when it left files behind.
      {":err_prpr", "The pre-processing program ended with an error"},
      {":err_stitch", "The stitching program ended with an error"},
      {":err_prestack", "The layer blending program ended with an error"},
      {":err_stack", "The stacking program ended with an error"},
      {":err_blend", "The blending program ended with an error"},
      {":err_blend_check", kBlendCheckFailed},
      {":err_blend_check_exposures", kBlendCheckExposures},
      {":err_blend_unchecked", kBlendUnchecked},
  };
  for (const auto& [label, message] : errors) e.push_back(makeBatchErrorCommand(label, message, logPath));
  for (const auto& [label, message] : emptyLayerErrors) e.push_back(makeBatchErrorCommand(label, message, logPath));
  for (const auto& [label, message] : takenNames) e.push_back(makeBatchErrorCommand(label, message, logPath));

  e.push_back(":end");
  e.push_back("echo.");
  e.push_back("echo *** If you would like to file a bug report please");
  e.push_back("echo *** include the following files with your report:");
  e.push_back("echo ***    %0");
  e.push_back("echo ***    " + escapeBatchText(logPath));
  e.push_back("echo ***    " + escapeBatchText(stitchCmd));
  for (const auto& path : scripts_) e.push_back("echo ***    " + escapeBatchText(path));
  if (postProcessing) e.push_back("echo ***    " + escapeBatchText(postprocCmd));
  if (blending) e.push_back("echo ***    " + escapeBatchText(blendCmd));

  if (shutdown) {
    e.push_back("goto shutdown");
  } else {
    e.push_back("if \"!%1\"==\"!1\" goto err_end");
    e.push_back("if \"%errmsg%\"==\"\" goto err_pause");
    e.push_back(makeXPlatform(batchQuote(tool("corvnotice")) + " \"Error: %errmsg%\" " + batchQuote(kProgramTitle), 0, true));
    e.push_back("goto err_end");
    e.push_back(":err_pause");
    e.push_back("pause");
    e.push_back(":err_end");
  }
  e.push_back("goto exit");
  e.push_back(":end_well");
  e.push_back(header("Cleanup"));

  e.push_back("del " + batchQuote(inCheck));
  e.push_back("del " + batchQuote(outCheck));
  e.push_back("del " + batchQuote(stitchCmd));
  for (const auto& path : scripts_) e.push_back("del " + batchQuote(path));
  if (preProcessing) {
    e.push_back("del " + batchQuote(prprCheck));
    e.push_back("del " + batchQuote(prprCmd));
    e.push_back("del " + batchQuote(prprExecutableCheck));
    for (const auto& file : map.getAllImagesForType(stage::StitcherInput, true)) e.push_back("del " + batchQuote(file));
  }
  if (postProcessing) e.push_back("del " + batchQuote(postprocCmd));
  if (layerBlending) {
    e.push_back("del " + batchQuote(preStackBlendCmd));
    e.push_back("del " + batchQuote(preStackCheck));
  }
  if (stacking) {
    e.push_back("del " + batchQuote(stackCmd));
    e.push_back("del " + batchQuote(stackCheck));
  }
  if (blending && !blendRename) {  // a single input is renamed: no command or check file
    e.push_back("del " + batchQuote(blendCmd));
    for (const auto& retry : blendRetryCmds) e.push_back("del " + batchQuote(retry));
    e.push_back("del " + batchQuote(blendCheck));
  }
  if (cropping) e.push_back("del " + batchQuote(croppedCheck));
  e.push_back("del " + batchQuote(filenameMapFile));

  if (s.removeIntermediateFiles != 0 && blending) {
    std::vector<std::string> intermediates = stitched;
    for (const auto& f : map.getAllImagesForType(stage::StackerOutput, true)) intermediates.push_back(f);
    for (const auto& f : layers) intermediates.push_back(f);
    // A file renamed into the next stage's place is gone already.
    std::vector<std::string> renamedAway;
    for (const auto& renames : {layerRenames, stackRenames})
      for (const auto& rename : renames) renamedAway.push_back(rename.first);
    if (blendRename) {
      const auto input = map.getAllInputImagesForType(stage::BlenderOutput, true);
      renamedAway.insert(renamedAway.end(), input.begin(), input.end());
    }
    for (const auto& file : sortedDistinctItems(intermediates)) {
      if (std::find(renamedAway.begin(), renamedAway.end(), file) != renamedAway.end()) continue;
      if (s.recycleIntermediateFiles != 0) e.push_back(batchQuote(tool("corvbin")) + " " + batchQuote(file));
      else e.push_back("del " + batchQuote(file));
    }
  }
  if (s.removeInputFiles != 0)
    for (const auto& file : map.getAllImagesForType(stage::ProjectInput, true))
      e.push_back(batchQuote(tool("corvbin")) + " " + batchQuote(file));

  e.push_back(":shutdown");
  if (shutdown) e.push_back(makeXPlatform(batchQuote(tool("corvhalt")), 1, false));
  e.push_back("del %0");
  e.push_back(":exit");
  return e;
}

}  // namespace corv::desk
