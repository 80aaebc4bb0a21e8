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
#include "shared/tiffsignature.h"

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
  if (tiffKind(h, 8) != TiffKind::Classic) return 0;
  const bool little = h[0] == 'I';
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

std::string& lastBatchFinishNote() {
  static std::string value;
  return value;
}

std::optional<MissingBlender> missingBlender(const cSettings& settings) {
  const std::int16_t index = settings.blendingSoftware;
  MissingBlender missing;
  switch (settings.blendingProgram()) {
    case BlendingProgram::Enblend: missing.location = settings.enblendLocation; break;
    case BlendingProgram::Smartblend: missing.location = settings.smartblendLocation; break;
    case BlendingProgram::Multiblend: missing.location = settings.multiblendLocation; break;
    default:
      missing.name = "blending program " + std::to_string(index);
      missing.known = false;
      return missing;
  }
  if (settings.isInstalled(progtype::Blender)) return std::nullopt;
  missing.name = settings.progNameForIndex(index, progtype::Blender);
  if (missing.location.find_first_not_of(' ') == std::string::npos) missing.location.clear();
  return missing;
}

std::string unblendedLayersNote(const MissingBlender& blender) {
  const std::string start = "The layers are left unblended because ";
  if (!blender.known) return start + "the settings choose " + blender.name + ", which the suite does not know";
  return start + blender.name + " is not installed: " +
         (blender.location.empty() ? "no location is set for it in the preferences"
                                   : blender.location + " cannot be found");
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
                                                    const std::string& outputName, int processCount,
                                                    bool withBlender) {
  layersLeftUnblended_ = false;
  const std::set<std::string> namesBefore = temporaryNames_;
  cFileNameMapper map = mapStages(project, script, outputName, processCount, withBlender, true);
  if (withBlender) return map;
  // Without a blender no layer file is made of several photographs.
  for (const auto& layer : map.getAllImagesForType(stage::PrestackBlenderOutput, true)) {
    if (map.getInputFilesForFilename(layer, stage::PrestackBlenderOutput, true).size() < 2) continue;
    temporaryNames_ = namesBefore;  // the same temporary copies as the first map's
    layersLeftUnblended_ = true;
    return mapStages(project, script, outputName, processCount, false, false);
  }
  return map;
}

// The map of every stage; finalBlend: the layers are blended into one
// (when the project asks for it), layerBlends: layers are blended before
// stacking (when the photographs ask for it).
cFileNameMapper cBatchScripter::mapStages(cPTObject& project, const std::string& script,
                                          const std::string& outputName, int processCount, bool finalBlend,
                                          bool layerBlends) {
  cFileNameMapper map;
  const int format = getOutputFileFormatFromScript(script);
  const bool multiTiff = isMultipleTIFFOutputFormat(format);
  std::vector<std::string> images;
  getImagesInScript(script, images);
  const auto outputs = getPanoToolsOutputFilenames(outputName, images, multiTiff, processCount);
  const bool stackingOn = project.stackingMode() != StackingMode::None;
  const int preStackBlends = project.getPreStackBlendCount();
  const bool blender = project.runBlenderOnOutput && finalBlend;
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
    if (multiTiff && stackingOn && preStackBlends > 1 && image->blendBeforeStacking && layerBlends)
      layer = outputName + "_layer_" + std::to_string(image->stackLayer) + ".tif";
    map.setFileName(name, layer, stage::PrestackBlenderOutput);

    // A photograph whose layer could not be blended is stacked with nothing.
    std::string stack = layer;
    if (stackingOn && multiTiff && image->stackID > 0 && (layerBlends || !image->blendBeforeStacking) &&
        project.getCountOfImagesToStitchInStackGroup(image->stackID) > 1) {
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

namespace {

// Renames that put a single input in place of the next stage's file: from, to.
using Renames = std::vector<std::pair<std::string, std::string>>;
// Blends, each with the layers it was made of.
using Blends = std::vector<std::pair<std::string, std::vector<std::string>>>;
// Error blocks a batch file holds beside the fixed ones: label, message.
using ErrorBlocks = std::vector<std::pair<std::string, std::string>>;

// A name that cannot stand in a batch or command file.
void refuseName(const std::string& name) {
  guardedMsgBox("This name cannot be written into a processing script because it holds a double quote or a "
                "line break:" + CRLF + CRLF + name,
                vb::Critical, "");
}

}  // namespace

// One batch file in the making. The preparation settles the output name, the
// file-name map and which stages run; the stages' command files are written;
// then the batch file is added to stage by stage, in the order its stages run.
class cBatchScripter::Build {
 public:
  Build(cBatchScripter& scripter, cPTObject& project, std::string& script, bool showDialogs)
      : sc_(scripter), project_(project), script_(script), showDialogs_(showDialogs), s_(settings()) {}

  std::optional<std::vector<std::string>> make(const std::string& outputName, std::string& batchPath,
                                               std::string& logPath) {
    sc_.scripts_.clear();
    lastBatchFinishNote().clear();
    prepareStacks();
    settleFormatAndProcesses();
    if (sc_.validateStitchScript && !sc_.validateStitchScript(script_, showDialogs_)) return std::nullopt;
    if (!chooseOutputName(outputName) || !claimOutputName()) return std::nullopt;
    planStages();
    if (!stageNamesCanBeWritten() || !giveUpEarlierOutputs()) return std::nullopt;
    nameTemporaryFiles(batchPath, logPath);
    writeCommandFiles();
    writeBatchFile();
    return std::move(e_);
  }

 private:
  // ---- Preparation ----
  void prepareStacks();
  void settleFormatAndProcesses();
  bool chooseOutputName(const std::string& given);
  bool claimOutputName();
  void planStages();
  bool stageNamesCanBeWritten();
  bool giveUpEarlierOutputs();
  void nameTemporaryFiles(std::string& batchPath, std::string& logPath);
  std::string temporaryName(const std::string& tag) const {
    return project_.getUniqueTemporaryName(sc_.runFolder, tag, outputName_, "txt");
  }

  // ---- Command files, in the order the stages run ----
  void writeCommandFiles();
  void writePreProcessingCommands();
  std::string neatImageCommands(const std::vector<std::string>& inputs) const;
  std::string greycstorationCommands(const std::vector<std::string>& inputs);
  void writeStitchingCommands();
  void chooseBlendTries();
  void writeLayerBlendingCommands();
  std::string layerBlendingLine(const std::string& layer, const std::vector<std::string>& inputs) const;
  void writeStackingCommands();
  void writeBlendingCommands();
  void recordRunFilesOfTheRun();

  // ---- The batch file, in the order its stages run ----
  void writeBatchFile();
  // The stacker as the error message names it: its location, or its name when
  // no location is set for it.
  std::string stackerName() const {
    if (stackerLocation_.find_first_not_of(' ') != std::string::npos) return stackerLocation_;
    const std::string name = s_.progNameForIndex(s_.stackingSoftware, progtype::Stacker);
    return name == "???" ? "stacking program " + std::to_string(s_.stackingSoftware) + ", which the suite does not know" : name;
  }
  void addOpening();
  void addStepList();
  void addSuiteProgramChecks();
  void addInputCheck();
  void addPreProcessing();
  void addStitching();
  void addPostProcessing();
  void addLayerBlending();
  void addStacking();
  void addUnblendedNote();
  void addBlending();
  void addBlendWithFurtherTries(const std::vector<std::string>& blended);
  void addCropping();
  void addRenaming();
  void markRunMade();
  void addLaunching();
  void addErrorBlocks();
  void addReport();
  void addEnding();
  void addCleanup();
  void addIntermediateRemoval();
  void addShutdownAndExit();

  // ---- Pieces the stages share ----
  void add(const std::string& element) { e_.push_back(element); }
  void exitCheck(const std::string& label) { add("if not %ERRORLEVEL%==0 goto " + label); }
  void renameLines(const Renames& renames);
  void blendCheckLines(const std::string& blend, const std::vector<std::string>& inputs);
  void blendChecks(const Blends& blends);
  void blend(const std::vector<std::string>& blended, const std::string& command, const std::string& onError);

  cBatchScripter& sc_;
  cPTObject& project_;
  std::string& script_;
  const bool showDialogs_;
  cSettings& s_;
  cFileChecker fc_;

  // What the preparation settles.
  int format_ = 0;
  bool multiTiff_ = false;
  bool ownStitcher_ = false;
  int threads_ = 1;
  int processes_ = 1;
  bool numbered_ = false;  // the output name is the project's next number
  std::string outputName_;
  std::shared_ptr<OutputClaim> claim_;
  std::vector<std::string> images_;
  cFileNameMapper map_;
  std::vector<std::string> looked_;  // every file the run creates, once

  // The stage flags.
  bool preProcessing_ = false, postProcessing_ = false, layerBlending_ = false, stacking_ = false,
       blending_ = false, blendRename_ = false, cropping_ = false, renaming_ = false, launching_ = false,
       shutdown_ = false;
  std::string blenderLocation_, stackerLocation_;
  // The blending program when it is not installed, and what the run says
  // about the layers it leaves unblended for it (empty when none are).
  std::optional<MissingBlender> missingBlender_;
  std::string unblendedNote_;

  // The temporary files, by the tags of their names.
  std::string batchPath_, logPath_, inCheck_, outCheck_, preStackCheck_, stackCheck_, blendCheck_, croppedCheck_,
      prprCheck_, prprExecutableCheck_, prprCmd_, stitchCmd_, postprocCmd_, blendCmd_, preStackBlendCmd_, stackCmd_,
      filenameMapFile_;

  // What the command files leave for the batch file.
  std::vector<std::pair<std::string, std::string>> greycFiles_;  // converted input, GREYCstoration output
  std::string enblendArguments_;
  std::vector<std::string> blendTries_;      // the final blend's arguments, try after try
  std::vector<std::string> blendRetryCmds_;  // a command file for each further try
  Renames layerRenames_, stackRenames_;
  Blends layerBlends_;

  // The batch file so far.
  std::vector<std::string> e_;
  std::string corvrun_;
  std::vector<std::string> stitched_, layers_;
  ErrorBlocks takenNames_, emptyLayerErrors_;
};

// ---- Preparation -------------------------------------------------------------

// Stacks: found by position when the project asks for it, and blended before
// stacking alike within each stack.
void cBatchScripter::Build::prepareStacks() {
  if (project_.stackingMode() == StackingMode::ByPosition) {
    std::optional<NameCollection> all;
    project_.assignStackGroupsByPosition(all);
  }
  project_.enforceBlendBeforeStackingConsistency();
}

// The output format, the stitching processes and the engine's threads.
void cBatchScripter::Build::settleFormatAndProcesses() {
  format_ = getOutputFileFormatFromScript(script_);
  multiTiff_ = isMultipleTIFFOutputFormat(format_);
  ownStitcher_ = usesOwnStitcher(s_.PTStitcherLocation);
  threads_ = s_.processorCount > 0 ? s_.processorCount : platform::processorCount();
  processes_ = stitchingProcessCount(script_);
}

// The output name given, the project's next number without anyone to ask, or
// the name the user chooses; completed with the format's extension.
bool cBatchScripter::Build::chooseOutputName(const std::string& given) {
  // A claim left from a batch file built before and never run goes.
  lastBatchOutputClaim().reset();
  numbered_ = given.empty() && !showDialogs_;
  outputName_ = given;
  if (outputName_.empty()) {
    if (numbered_) {
      project_.generateUnusedNameIfUntitled();
      outputName_ = sc_.getUnusedOutputFilename(project_);
    } else {
      if (!sc_.promptForOutputImageFileName) return false;
      const auto chosen = sc_.promptForOutputImageFileName(project_);
      if (!chosen || chosen->empty()) return false;
      outputName_ = *chosen;
    }
  }
  outputName_ = completedOutputName(outputName_, format_);

  // Names that cannot stand in a batch or command file are refused before
  // anything is read from them, deleted or written.
  if (!isWritableName(outputName_)) {
    refuseName(outputName_);
    return false;
  }
  for (const auto& image : project_.colImageFiles) {
    if (isWritableName(image->name)) continue;
    refuseName(image->name);
    return false;
  }
  return true;
}

// The output name is claimed before anything under it is deleted or written,
// and held until the run has ended: another run of the project going on at
// the same time holds its own number (its claim file is a file under that
// number, so the search passes over it), and a name another run holds is
// refused.
bool cBatchScripter::Build::claimOutputName() {
  for (int attempt = 0;; ++attempt) {
    // No name under which the run would write one of the project's
    // photographs, before anything is asked, claimed or deleted.
    if (refusePhotographAsOutput(project_, outputName_, script_, processes_)) return false;
    OutputClaim::Outcome outcome = OutputClaim::Outcome::Taken;
    int error = 0;
    if (sc_.heldClaim && sc_.heldClaim->path() == outputClaimPath(outputName_)) {
      claim_ = sc_.heldClaim;
      return true;
    }
    claim_ = OutputClaim::take(outputName_, outcome, error);
    if (outcome == OutputClaim::Outcome::NotPossible) {
      // Nothing can be written beside the outputs: the run's stages say so.
      debugOutput("Could not claim the output name " + outputName_ + ": " + std::strerror(error));
      return true;
    }
    if (outcome == OutputClaim::Outcome::Claimed) return true;
    const std::string next = numbered_ && attempt < 100
                                 ? completedOutputName(sc_.getUnusedOutputFilename(project_), format_)
                                 : outputName_;
    if (next == outputName_) {
      guardedMsgBox(outcome == OutputClaim::Outcome::Occupied
                        ? claimObstacle(outputName_)
                        : "Another run is making its panorama under this name now; wait until it has ended, or "
                          "choose another name:" + CRLF + CRLF + outputName_,
                    vb::Exclamation, "");
      return false;
    }
    outputName_ = next;
  }
}

// The file-name map, the stage flags and the programs of the stages.
void cBatchScripter::Build::planStages() {
  getImagesInScript(script_, images_);
  if (static_cast<int>(images_.size()) < processes_) processes_ = std::max<int>(1, static_cast<int>(images_.size()));
  // Without its blender the run makes the unblended layers (the script's
  // check has said so).
  missingBlender_ = missingBlender(s_);
  map_ = sc_.generateFilenameMap(project_, script_, outputName_, processes_, !missingBlender_);
  preProcessing_ = project_.bPreProcess;
  postProcessing_ = project_.bPostProcess && postProcessCommandAllowed(project_);
  layerBlending_ = map_.isProcessingPerformed(stage::PrestackBlenderOutput) > 0;
  stacking_ = map_.isProcessingPerformed(stage::StackerOutput) > 0;
  blending_ = map_.isProcessingPerformed(stage::BlenderOutput) > 0;
  blendRename_ = blending_ && map_.isOneToOneTransform(stage::BlenderOutput);
  cropping_ = s_.croppedFinalOutput != 0 && multiTiff_;
  renaming_ = project_.runBlenderOnOutput && multiTiff_ && !missingBlender_;
  launching_ = s_.launchFinalImage != 0 && (!app().environment().runningFromCommandLine() ||
                                            app().environment().displayAfterProcessingFromCommandLine());
  shutdown_ = sc_.shutdownWhenComplete;
  debugOutput(map_.toString());
  if (missingBlender_ && ((project_.runBlenderOnOutput && multiTiff_) || sc_.layersLeftUnblended_)) {
    unblendedNote_ = unblendedLayersNote(*missingBlender_);
    debugOutput(unblendedNote_);
  }
  lastBatchFinishNote() = unblendedNote_;

  switch (s_.blendingProgram()) {
    case BlendingProgram::Enblend: blenderLocation_ = s_.enblendLocation; break;
    case BlendingProgram::Smartblend: blenderLocation_ = s_.smartblendLocation; break;
    case BlendingProgram::Multiblend: blenderLocation_ = s_.multiblendLocation; break;
    default: break;
  }
  switch (s_.stackingProgram()) {
    case StackingProgram::Enfuse: stackerLocation_ = s_.enfuseLocation; break;
    case StackingProgram::CombineZM: stackerLocation_ = s_.combinezLocation; break;
    case StackingProgram::Meldara: stackerLocation_ = sc_.tool("Meldara"); break;
    default: break;
  }
}

// Every name the batch file or a command file will hold.
bool cBatchScripter::Build::stageNamesCanBeWritten() {
  std::vector<std::string> names = {outputName_, s_.temporaryDirectory, sc_.programFolder, s_.PTStitcherLocation,
                                    blenderLocation_, stackerLocation_, s_.previewViewer, s_.neatImageLocation,
                                    s_.neatImageProfileLocation, s_.neatImageFilterPresetLocation, s_.greyc_location};
  for (int code : {stage::ProjectInput, stage::StitcherInput, stage::StitcherOutput, stage::PrestackBlenderOutput,
                   stage::StackerOutput, stage::BlenderOutput, stage::CropperOutput, stage::RenamerOutput}) {
    const auto column = map_.getAllImagesForType(code, true);
    names.insert(names.end(), column.begin(), column.end());
  }
  for (const auto& name : names) {
    if (isWritableName(name)) continue;
    refuseName(name);
    return false;
  }
  return true;
}

// Results of an earlier run. A run writes only to names that are free or that
// hold a file the user gave up by name: every question is asked before
// anything is deleted, a name that several stages share once. An answer of No
// keeps that file whole, so the run does not go on (it would write over it);
// without anyone to ask, a file there already stops the run (the batch queue
// sets its own earlier panorama aside before it builds).
bool cBatchScripter::Build::giveUpEarlierOutputs() {
  for (const std::string& file : map_.getAllFilesToBeCreated())
    if (std::find(looked_.begin(), looked_.end(), file) == looked_.end()) looked_.push_back(file);
  // A folder at one of the names, or at a name the last stage renames its
  // results to, is nothing to ask about: the run could not write its file
  // there, so it does not start.
  std::vector<std::string> folderless = looked_;
  for (const std::string& file : map_.getAllImagesForType(stage::RenamerOutput, true)) folderless.push_back(file);
  for (const std::string& file : folderless) {
    if (!isFolderAt(file)) continue;
    guardedMsgBox(outputInUseMessage(outputName_, file, false), vb::Exclamation, "");
    return false;
  }
  std::vector<std::string> givenUp;
  for (const std::string& file : looked_) {
    if (firstExistingFile({file}).empty()) continue;
    if (!showDialogs_) {
      guardedMsgBox(outputInUseMessage(outputName_, file, false), vb::Exclamation, "");
      return false;
    }
    const int answer = app().dialogs().messageBox(
        "Output file already exists" + CRLF + CRLF + file + CRLF + CRLF + " Do you want to delete this file?",
        vb::YesNoCancel + vb::Question, kProgramTitle);
    if (answer == vb::Cancel) return false;
    if (answer != vb::Yes) {
      app().dialogs().messageBox(outputInUseMessage(outputName_, file, true), vb::Exclamation, "");
      return false;
    }
    givenUp.push_back(file);
  }
  for (const std::string& file : givenUp) killQuietly(file);
  return true;
}

// The batch file's and log file's names, the claim the checks record into,
// and the names of the check and command files.
void cBatchScripter::Build::nameTemporaryFiles(std::string& batchPath, std::string& logPath) {
  batchPath = project_.getUniqueTemporaryName(sc_.runFolder, "batch", outputName_, "bat");
  logPath = temporaryName("logfile");
  batchPath_ = batchPath;
  logPath_ = logPath;
  lastBatchLogFile() = logPath_;
  lastBatchOutputFiles() = looked_;
  lastBatchOutputClaim() = claim_;
  // The checks after the stages record what they find whole in the claim
  // file; a batch file run by hand holds no claim.
  sc_.claimPath_ = claim_ && !sc_.runByHand ? claim_->path() : std::string();
  // The stages write into the run's part folder; without it they write
  // under the names themselves, unproven (nothing can be written beside the
  // outputs then anyway).
  sc_.partToken_ =
      sc_.claimPath_.empty() || claim_->makePartFolder().empty() ? std::string() : claim_->partToken();
  sc_.checkedStages_.clear();
  inCheck_ = temporaryName("incheck");
  outCheck_ = temporaryName("outcheck");
  preStackCheck_ = temporaryName("prestackcheck");
  stackCheck_ = temporaryName("stackcheck");
  blendCheck_ = temporaryName("blendcheck");
  croppedCheck_ = temporaryName("croppedcheck");
  prprCheck_ = temporaryName("prprcheck");
  prprExecutableCheck_ = temporaryName("prprexecutablecheck");
  prprCmd_ = temporaryName("prprcmd");
  stitchCmd_ = temporaryName("stitchcmd");
  postprocCmd_ = temporaryName("postproccmd");
  blendCmd_ = temporaryName("blendcmd");
  preStackBlendCmd_ = temporaryName("prestackblendcmd");
  stackCmd_ = temporaryName("stackcmd");
  filenameMapFile_ = temporaryName("filenameMap");
}

// ---- Command files -------------------------------------------------------------

void cBatchScripter::Build::writeCommandFiles() {
  writePreProcessingCommands();
  writeStitchingCommands();
  chooseBlendTries();
  writeLayerBlendingCommands();
  writeStackingCommands();
  writeBlendingCommands();
  writeTextFile(map_.toString(), filenameMapFile_);
  recordRunFilesOfTheRun();
}

// Pre-processing: the stitcher reads the pre-processed copies.
void cBatchScripter::Build::writePreProcessingCommands() {
  if (!preProcessing_) return;
  const auto inputs = map_.getAllImagesForType(stage::ProjectInput, false);
  std::vector<std::string> replacements;
  for (const auto& name : inputs) replacements.push_back(map_.getFileName(name, stage::StitcherInput));
  script_ = replaceImagesInScript(script_, inputs, replacements);
  switch (s_.preProcessingProgram()) {
    case PreProcessingProgram::NeatImage: writeTextFile(neatImageCommands(inputs), prprCmd_); break;
    case PreProcessingProgram::GREYCstoration: writeTextFile(greycstorationCommands(inputs), prprCmd_); break;
    default: guardedMsgBox("Unknown pre-processing software selected!", vb::OKOnly, ""); break;
  }
}

std::string cBatchScripter::Build::neatImageCommands(const std::vector<std::string>& inputs) const {
  const std::string profile = s_.neatImageProfileLocation.empty() ? "/mp" : q(s_.neatImageProfileLocation);
  const std::string preset = s_.neatImageFilterPresetLocation.empty() ? "/mf" : q(s_.neatImageFilterPresetLocation);
  std::string text;
  for (const auto& name : inputs)
    text += q(s_.neatImageLocation) + " " + q(name) + " " + q(map_.getFileName(name, stage::StitcherInput)) + " " +
            profile + " " + preset + CRLF;
  return text;
}

// Each photograph converted for GREYCstoration, restored, and converted back.
std::string cBatchScripter::Build::greycstorationCommands(const std::vector<std::string>& inputs) {
  const std::string bits = (!inputs.empty() && tiffBitsPerSample(inputs.front()) == 16) ? "-bits 16 " : "";
  auto option = [](const char* name, double value, bool whole) {
    if (value < 0) return std::string();
    return std::string(name) +
           (whole ? std::to_string(static_cast<long>(value)) : vbTextSingle(static_cast<float>(value))) + " ";
  };
  const std::string options = option("-alpha ", s_.greyc_alpha, false) + option("-sigma ", s_.greyc_sigma, false) +
                              option("-p ", s_.greyc_p, false) + option("-a ", s_.greyc_a, false) +
                              option("-iter ", s_.greyc_iter, true) + option("-dt ", s_.greyc_dt, false);
  const std::string corvconv = q(sc_.tool("corvconv"));
  std::string text;
  for (const auto& name : inputs) {
    const std::string in = getTemporaryFileName(name, "gcinput", ".ppm", sc_.temporaryNames_);
    const std::string out = getTemporaryFileName(name, "gcoutput", ".ppm", sc_.temporaryNames_);
    greycFiles_.push_back({in, out});
    text += corvconv + " " + q(name) + " " + q(in) + CRLF;
    text += q(s_.greyc_location) + " -restore " + q(in) + " " + bits + "-visu 0 " + options + "-o " + q(out) + CRLF;
    text += corvconv + " " + q(out) + " " + q(map_.getFileName(name, stage::StitcherInput)) + CRLF;
  }
  return text;
}

// Stitching: a script for each process, and one stitcher line for each.
void cBatchScripter::Build::writeStitchingCommands() {
  const auto groups = splitScriptIntoGroups(script_, processes_);
  if (processes_ > 1) createNumberedTempSubfolders(processes_);
  std::string text;
  // The stitcher finds its script by its bare name in the run folder.
  if (sc_.runByHand && processes_ == 1 && !sc_.runFolder.empty()) text += "#" + sc_.runFolder + CRLF;
  for (int n = 1; n <= processes_; ++n) {
    std::string folder = sc_.runFolder;
    if (processes_ > 1 && isFolder(numberedTempSubfolder(n))) {
      folder = numberedTempSubfolder(n);
      text += "#" + folder + CRLF;
    }
    const std::string scriptPath =
        project_.getUniqueTemporaryName(folder, fourDigits(n) + "ptscript", outputName_, "txt");
    writeTextFile(groups[static_cast<std::size_t>(n - 1)], scriptPath);
    sc_.scripts_.push_back(scriptPath);
    // The stitcher writes under the run's part names (base + number + extension).
    const std::string base = sc_.partName(getPanoToolsOutputBaseName(outputName_, n - 1));
    if (ownStitcher_) {
      std::string projection;
      if (project_.needsUserDefinedProjectionScript())
        projection = " -p " + q(project_.writeUserDefinedProjectionScript());
      text += q(s_.PTStitcherLocation) + projection + " -t " + std::to_string(threads_) +
              (s_.minimizeCorvweaveMemoryUse ? " -c" : "") + " -o " + q(base) + " " + q(fc_.ShortName(scriptPath)) +
              CRLF;
    } else {
      text += q(s_.PTStitcherLocation) + " -o " + q(base) + " " + q(fc_.ShortName(scriptPath)) + CRLF;
    }
  }
  writeTextFile(text, stitchCmd_);
}

// enblend's arguments, and those of the final blend's tries: the first in the
// blending command file, each further one in a command file of its own.
void cBatchScripter::Build::chooseBlendTries() {
  enblendArguments_ = enblendArgumentsFor(project_, s_.enblend_arguments);
  blendTries_ = blending_ && !blendRename_ && s_.blendingProgram() == BlendingProgram::Enblend
                    ? enblendArgumentTries(project_, s_.enblend_arguments)
                    : std::vector<std::string>{enblendArguments_};
  for (std::size_t k = 1; k < blendTries_.size(); ++k)
    blendRetryCmds_.push_back(temporaryName("blendcmd" + std::to_string(k + 1)));
}

// Layer blending: one line per layer file with two or more stitched inputs;
// a layer of a single input is renamed instead. Layer blending runs only
// when some layer is blended.
void cBatchScripter::Build::writeLayerBlendingCommands() {
  if (!layerBlending_) return;
  layerBlending_ = false;
  std::string text;
  for (const auto& layer : map_.getAllImagesForType(stage::PrestackBlenderOutput, true)) {
    const auto inputs = map_.getInputFilesForFilename(layer, stage::PrestackBlenderOutput, true);
    if (inputs.size() == 1) {
      if (inputs.front() != layer) layerRenames_.push_back({inputs.front(), layer});
      continue;
    }
    const std::string line = layerBlendingLine(layer, inputs);
    if (line.empty()) continue;
    text += line + CRLF;
    layerBlends_.push_back({layer, inputs});
    layerBlending_ = true;
  }
  if (layerBlending_) writeTextFile(text, preStackBlendCmd_);
}

// The line that blends one layer file (empty for a blender no program has).
std::string cBatchScripter::Build::layerBlendingLine(const std::string& layer,
                                                    const std::vector<std::string>& inputs) const {
  const std::string output = q(sc_.partName(layer));
  switch (s_.blendingProgram()) {
    case BlendingProgram::Enblend:
      return q(s_.enblendLocation) + " " + enblendArguments_ + " -o " + output + " " + joinQuoted(inputs);
    case BlendingProgram::Smartblend:
      return q(sc_.tool("corvshell")) + " " + q(s_.smartblendLocation) + " -saveCommand -insertOffsets " +
             s_.smartblend_arguments + " -o " + output + " " + joinQuoted(inputs);
    case BlendingProgram::Multiblend:
      return q(s_.multiblendLocation) + " " + s_.multiblend_arguments + " -o " + output + " " + joinQuoted(inputs);
    default: return {};
  }
}

// Stacking: one line per stack file with two or more inputs (CombineZM: its
// inputs copied into a staging folder first); a stack of a single input is
// renamed instead.
void cBatchScripter::Build::writeStackingCommands() {
  if (!stacking_) return;
  std::string text;
  const std::string staging = numberedTempSubfolder(1);
  std::string stagingNoSlash = staging;
  if (!stagingNoSlash.empty()) stagingNoSlash.pop_back();
  bool stagingUsed = false;
  const StackingProgram program = s_.stackingProgram();
  for (const auto& stack : map_.getAllImagesForType(stage::StackerOutput, true)) {
    const auto inputs = map_.getInputFilesForFilename(stack, stage::StackerOutput, true);
    if (inputs.size() < 2) {
      if (inputs.size() == 1 && inputs.front() != stack) stackRenames_.push_back({inputs.front(), stack});
      continue;
    }
    if (program == StackingProgram::Enfuse || program == StackingProgram::Meldara) {
      std::string trimmed = program == StackingProgram::Enfuse ? s_.enfuse_arguments : s_.meldara_arguments;
      trimmed.erase(0, trimmed.find_first_not_of(' '));
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      text += q(stackerLocation_) + " " + trimmed + " -o " + q(sc_.partName(stack)) + " " + joinQuoted(inputs) + CRLF;
    } else if (program == StackingProgram::CombineZM) {
      stagingUsed = true;
      if (fileExists(sc_.tool("corvshape"))) text += q(sc_.tool("corvshape")) + " " + joinQuoted(inputs) + CRLF;
      text += q(sc_.tool("corverase")) + " " + q(staging + "*.*") + CRLF;
      for (const auto& in : inputs) text += q(sc_.tool("corvdupe")) + " " + q(in) + " " + q(stagingNoSlash) + CRLF;
      text += q(s_.combinezLocation) + " " + q(backslashesToSlashes(staging)) + " \"Do Stack\" " +
              q(backslashesToSlashes(sc_.partName(stack))) + " -c -q" + CRLF;
      text += q(sc_.tool("corvcarry")) + " " + q(inputs.front()) + " " + q(sc_.partName(stack)) + CRLF;
    }
  }
  if (stagingUsed) {
    text += q(sc_.tool("corverase")) + " " + q(staging + "*.*") + CRLF;
    // The staging folder must exist before the first copy lands in it.
    createNumberedTempSubfolders(1);
  }
  writeTextFile(text, stackCmd_);
}

// Blending: one line that blends every stack file into the blend (enblend:
// a command file for each further try too).
void cBatchScripter::Build::writeBlendingCommands() {
  if (!blending_ || blendRename_) return;
  const auto blended = map_.getAllImagesForType(stage::BlenderOutput, true);
  const std::string target = blended.empty() ? "" : sc_.partName(blended.front());
  const auto inputs = map_.getAllImagesForType(stage::StackerOutput, true);
  std::string line;
  switch (s_.blendingProgram()) {
    case BlendingProgram::Enblend:
      for (std::size_t k = 1; k < blendTries_.size(); ++k)
        writeTextFile(q(s_.enblendLocation) + " " + blendTries_[k] + " -o " + q(target) + " " + joinQuoted(inputs),
                      blendRetryCmds_[k - 1]);
      line = q(s_.enblendLocation) + " " + blendTries_.front() + " -o " + q(target) + " " + joinQuoted(inputs);
      break;
    case BlendingProgram::Smartblend:
      if (fileExists(sc_.tool("corvloop")) && static_cast<int>(inputs.size()) > s_.smartblend_iterator_image_count)
        line = q(sc_.tool("corvloop")) + " " + q(s_.smartblendLocation) + " -a " + s_.smartblend_arguments + " -o " +
               q(target) + " " + joinQuoted(inputs);
      else
        line = q(sc_.tool("corvshell")) + " " + q(s_.smartblendLocation) + " -saveCommand " +
               s_.smartblend_arguments + " -o " + q(target) + " " + joinQuoted(inputs);
      break;
    case BlendingProgram::Multiblend:
      line = q(s_.multiblendLocation) + " " + s_.multiblend_arguments + " -o " + q(target) + " " + joinQuoted(inputs);
      break;
    default: break;
  }
  writeTextFile(line, blendCmd_);
}

// What a run that fails leaves for a bug report: kept when it ends with its
// log file.
void cBatchScripter::Build::recordRunFilesOfTheRun() {
  std::vector<std::string> runFiles = {batchPath_, logPath_, inCheck_, outCheck_, preStackCheck_, stackCheck_,
                                       blendCheck_, croppedCheck_, prprCheck_, prprExecutableCheck_, prprCmd_,
                                       stitchCmd_, postprocCmd_, blendCmd_, preStackBlendCmd_, stackCmd_,
                                       filenameMapFile_};
  runFiles.insert(runFiles.end(), sc_.scripts_.begin(), sc_.scripts_.end());
  runFiles.insert(runFiles.end(), blendRetryCmds_.begin(), blendRetryCmds_.end());
  recordRunFiles(logPath_, runFiles);
  if (claim_) claim_->recordRun(looked_, logPath_, runFiles);
}

// ---- The batch file -------------------------------------------------------------

void cBatchScripter::Build::writeBatchFile() {
  corvrun_ = batchQuote(sc_.tool("corvrun"));
  addOpening();
  addSuiteProgramChecks();
  addInputCheck();
  addPreProcessing();
  addStitching();
  addPostProcessing();
  addLayerBlending();
  addStacking();
  addUnblendedNote();
  addBlending();
  addCropping();
  addRenaming();
  markRunMade();
  addLaunching();
  addErrorBlocks();
  addReport();
  addEnding();
  addCleanup();
  addIntermediateRemoval();
  addShutdownAndExit();
}

void cBatchScripter::Build::renameLines(const Renames& renames) {
  for (const auto& [from, to] : renames) {
    add("ren " + batchQuote(from) + " " + batchQuote(fc_.ShortName(to)));
    add("if ERRORLEVEL 1 goto err_ren");
  }
}

// The temporary folder, the system check, the title and the step list.
void cBatchScripter::Build::addOpening() {
  add("@echo off");
  if (!s_.temporaryDirectory.empty() && isFolder(s_.temporaryDirectory)) {
    add("set TEMP=" + escapeBatchText(s_.temporaryDirectory));
    add("set TMP=" + escapeBatchText(s_.temporaryDirectory));
  }
  for (const auto& line : sc_.getOSCheck()) add(line);
  add("@echo " + std::string(79, '*'));
  add("@echo " + std::string(17, ' ') + escapeBatchText(kProgramTitle) + " " + cSettings::versionText() +
      " Project Execution Script");
  add("@echo " + std::string(79, '*'));
  for (const char* line : {"@echo.", "@echo Script Location: %0", "@echo.", "@echo Processing Steps:", "@echo."})
    add(line);
  addStepList();
  add("@echo.");
  add("@echo.");
}

void cBatchScripter::Build::addStepList() {
  auto step = [&](bool on, const std::string& name) { add(std::string("@echo   [") + (on ? "X" : " ") + "] " + name); };
  step(preProcessing_, "Pre-processing");
  step(true, "Stitching/Remapping");
  step(postProcessing_, "Post-processing");
  step(layerBlending_, "Layer Blending");
  step(stacking_, "Stacking");
  step(blending_, "Blending");
  step(cropping_, "Cropping");
  step(s_.removeInputFiles != 0, "Recycle Input Files");
  step(s_.removeIntermediateFiles != 0 && blending_,
       s_.recycleIntermediateFiles != 0 ? "Recycle Intermediate Files" : "Delete Intermediate Files");
  step(shutdown_, "Shutdown");
}

// The suite's programs every stage is started and checked with: without them
// every check would fail as if its files were missing. A file that came to
// stand at one of the run's names since the batch file was written is not the
// run's own: the run stops before it writes or deletes anything, naming the
// file (its clean-up deletes only what it wrote).
void cBatchScripter::Build::addSuiteProgramChecks() {
  add("if not exist " + batchQuote(sc_.tool("corvrun")) + " goto no_corvrun");
  add("if not exist " + batchQuote(sc_.tool("corvprobe")) + " goto no_corvprobe");
  if (!sc_.runByHand) return;
  for (const std::string& file : looked_) {
    const std::string label = "name_taken_" + std::to_string(takenNames_.size() + 1);
    add("if exist " + batchQuote(file) + " goto " + label);
    takenNames_.push_back({":" + label, outputInUseMessage(outputName_, file, false)});
  }
}

// The photographs, the stitcher and its scripts are there.
void cBatchScripter::Build::addInputCheck() {
  add(sc_.makeFileCheckCommands(map_.getAllImagesForType(stage::ProjectInput, true), inCheck_, "no_in_file"));
  add("@echo.");
  add("if not exist " + batchQuote(s_.PTStitcherLocation) + " goto no_stitcher");
  for (const auto& path : sc_.scripts_) add("if not exist " + batchQuote(path) + " goto no_script");
}

void cBatchScripter::Build::addPreProcessing() {
  if (!preProcessing_) return;
  add(header("Starting Pre-Processing"));
  const bool neatImage = s_.preProcessingProgram() == PreProcessingProgram::NeatImage;
  std::vector<std::string> programs;
  if (neatImage) {
    programs.push_back(s_.neatImageLocation);
    if (!s_.neatImageProfileLocation.empty()) programs.push_back(s_.neatImageProfileLocation);
    if (!s_.neatImageFilterPresetLocation.empty()) programs.push_back(s_.neatImageFilterPresetLocation);
  } else {
    programs.push_back(s_.greyc_location);
  }
  add(sc_.makeFileCheckCommands(programs, prprExecutableCheck_, "no_prpr_executable"));
  add(sc_.makeXPlatform(corvrun_ + " -s " + batchQuote(prprCmd_), neatImage ? 0 : 1, true));
  exitCheck("err_prpr");
  if (s_.preProcessingProgram() == PreProcessingProgram::GREYCstoration) {
    for (const auto& [in, out] : greycFiles_) {
      add("@echo.");
      add("del " + batchQuote(in));
      add("del " + batchQuote(out));
    }
  }
  add("@echo.");
  add(sc_.makeFileCheckCommands(map_.getAllImagesForType(stage::StitcherInput, true), prprCheck_,
                                "no_preprocessing_output"));
}

// Every stitching process at once.
void cBatchScripter::Build::addStitching() {
  add(header("Starting Stitching/Remapping"));
  add(sc_.makeXPlatform(corvrun_ + " " + batchQuote(stitchCmd_), 0, true));
  add("@echo Process returned: %ERRORLEVEL%");
  exitCheck("err_stitch");
  add("@echo.");
  stitched_ = map_.getAllImagesForType(stage::StitcherOutput, true);
  add(sc_.makeFileCheckCommands(stitched_, outCheck_, "no_out_file", true));
  add("@echo.");
  lastFinalImage() = stitched_.empty() ? "" : stitched_.front();
}

// The project's command with its placeholders filled in: %f the first
// stitched file, %F all of them, %w and %h the panorama's size.
void cBatchScripter::Build::addPostProcessing() {
  if (!postProcessing_) return;
  std::string text = project_.postProcessCmdLine;
  text = replaceAll(text, "%f", stitched_.empty() ? "" : stitched_.front());
  text = replaceAll(text, "%F", joinQuoted(stitched_));
  text = replaceAll(text, "%w", std::to_string(project_.full_width));
  text = replaceAll(text, "%h", std::to_string(project_.full_height));
  writeTextFile(text, postprocCmd_);
  add(header("Starting Post-Processing"));
  add(sc_.makeXPlatform(corvrun_ + " -s  " + batchQuote(postprocCmd_), 2, true));
  add("@echo Process returned: %ERRORLEVEL%");
  add("@echo.");
}

// A blender can report success and still leave a region black or empty where
// the layers hold image (enblend's seam optimisation does on some two-row
// sets): each blend is checked against its layers. Only enblend's: its output
// carries its place on the canvas as the layers do.
//
// One check of a blend against its layers; what a failed check does is the caller's.
void cBatchScripter::Build::blendCheckLines(const std::string& blend, const std::vector<std::string>& inputs) {
  std::string line = batchQuote(sc_.tool("corvblendcheck")) + " " + batchQuote(blend);
  for (const auto& input : inputs) line += " " + batchQuote(input);
  add(sc_.makeXPlatform(line, 1, true));
  add("@echo Process returned: %ERRORLEVEL%");
  // 3: the check could not judge the files; the blend is not taken either.
  add("if %ERRORLEVEL%==3 goto err_blend_unchecked");
}

void cBatchScripter::Build::blendChecks(const Blends& blends) {
  if (s_.blendingProgram() != BlendingProgram::Enblend || blends.empty()) return;
  std::vector<std::string> judged;
  for (const auto& blend : blends) judged.push_back(blend.first);
  lastBatchJudgedBlends().push_back(judged);
  add("if not exist " + batchQuote(sc_.tool("corvblendcheck")) + " goto no_corvblendcheck");
  for (const auto& [blend, inputs] : blends) {
    blendCheckLines(blend, inputs);
    add("if %ERRORLEVEL%==4 goto err_blend_check_exposures");
    exitCheck("err_blend_check");
  }
  add("@echo.");
}

// Layers of a single image take their layer names without blending.
void cBatchScripter::Build::addLayerBlending() {
  lastBatchJudgedBlends().clear();
  layers_ = map_.getAllImagesForType(stage::PrestackBlenderOutput, true);
  if (!layerBlending_) {
    renameLines(layerRenames_);
    return;
  }
  add(header("Starting Layer Blending"));
  add("if not exist " + batchQuote(blenderLocation_) + " goto no_blndr");
  add("if not exist " + batchQuote(sc_.tool("corvshell")) + " goto no_corvshell");
  add(sc_.makeXPlatform(corvrun_ + " -s " + batchQuote(preStackBlendCmd_), 1, true));
  add("@echo Process returned: %ERRORLEVEL%");
  exitCheck("err_prestack");
  add("@echo.");
  renameLines(layerRenames_);
  add(sc_.makeFileCheckCommands(layers_, preStackCheck_, "no_pre_stacked_output", true));
  blendChecks(layerBlends_);
  lastFinalImage() = layers_.empty() ? "" : layers_.front();
}

void cBatchScripter::Build::addStacking() {
  if (!stacking_) return;
  add(header("Starting Stacking"));
  add("if not exist " + batchQuote(stackerLocation_) + " goto no_stckr");
  add(sc_.makeXPlatform(corvrun_ + " -s " + batchQuote(stackCmd_), 1, true));
  add("@echo Process returned: %ERRORLEVEL%");
  exitCheck("err_stack");
  add("@echo.");
  renameLines(stackRenames_);
  const auto stacks = map_.getAllImagesForType(stage::StackerOutput, true);
  add(sc_.makeFileCheckCommands(stacks, stackCheck_, "no_stacked_output", true));
  lastFinalImage() = stacks.empty() ? "" : stacks.front();
}

// One blend and the check that its file is there.
void cBatchScripter::Build::blend(const std::vector<std::string>& blended, const std::string& command,
                                  const std::string& onError) {
  add(sc_.makeXPlatform(corvrun_ + " -s  " + batchQuote(command), 1, true));
  add("@echo.");
  add("@echo Process returned: %ERRORLEVEL%");
  exitCheck(onError);
  add("@echo.");
  add(sc_.makeFileCheckCommands(blended, blendCheck_, "no_blended_output", true));
}

// Where the layers would have been blended, the run says why they are not.
void cBatchScripter::Build::addUnblendedNote() {
  if (unblendedNote_.empty()) return;
  add("@echo.");
  add("@echo " + escapeBatchText(unblendedNote_));
  add("@echo.");
}

// The stack files blended into one; a single one is renamed instead.
void cBatchScripter::Build::addBlending() {
  if (!blending_) return;
  add(header("Starting Blending"));
  const auto blended = map_.getAllImagesForType(stage::BlenderOutput, true);
  if (blendRename_) {
    const auto input = map_.getAllInputImagesForType(stage::BlenderOutput, true);
    add("@echo.");
    add("@echo Single input image detected...renaming rather than blending");
    add("@echo.");
    add("ren " + batchQuote(input.front()) + " " + batchQuote(fc_.ShortName(blended.front())));
    add("if ERRORLEVEL 1 goto err_ren");
  } else {
    add("if not exist " + batchQuote(blenderLocation_) + " goto no_blndr");
    add("if not exist " + batchQuote(sc_.tool("corvshell")) + " goto no_corvshell");
    addBlendWithFurtherTries(blended);
  }
  lastFinalImage() = blended.empty() ? "" : blended.front();
}

// A try that fails, by the blender's exit code or by the check, goes on to
// the next; the last one's failure stops the run.
void cBatchScripter::Build::addBlendWithFurtherTries(const std::vector<std::string>& blended) {
  const std::size_t retries = blendRetryCmds_.size();
  auto nextTry = [&](std::size_t k) { return "blend_try_" + std::to_string(k + 1); };
  blend(blended, blendCmd_, retries > 0 ? nextTry(1) : "err_blend");
  const std::string target = blended.empty() ? "" : blended.front();
  const auto inputs = map_.getAllImagesForType(stage::StackerOutput, true);
  if (retries == 0) {
    blendChecks({{target, inputs}});
    return;
  }
  lastBatchJudgedBlends().push_back({target});
  add("if not exist " + batchQuote(sc_.tool("corvblendcheck")) + " goto no_corvblendcheck");
  for (std::size_t k = 0; k <= retries; ++k) {
    blendCheckLines(target, inputs);
    if (k == retries) {
      add("if %ERRORLEVEL%==4 goto err_blend_check_exposures");
      exitCheck("err_blend_check");
      break;
    }
    add("if %ERRORLEVEL%==0 goto blend_checked");
    add("@echo The blend lost image where the photographs hold image");
    add(":" + nextTry(k + 1));
    add("@echo.");
    add("@echo Blending again with " + escapeBatchText(blendTries_[k + 1]));
    add("@echo.");
    blend(blended, blendRetryCmds_[k], k + 1 < retries ? nextTry(k + 2) : "err_blend");
  }
  add(":blend_checked");
  add("@echo.");
}

// Each file cropped on its own; the uncropped files go once every crop is
// there.
void cBatchScripter::Build::addCropping() {
  if (!cropping_) return;
  add(header("Starting Cropping"));
  add("if not exist " + batchQuote(sc_.tool("corvtrim")) + " goto no_corvtrim");
  std::vector<std::string> croppedFiles, croppedInputs;
  for (const auto& file : map_.getAllImagesForType(stage::CropperOutput, true)) {
    const auto inputs = map_.getInputFilesForFilename(file, stage::CropperOutput, true);
    if (inputs.empty() || inputs.front() == file) continue;
    croppedFiles.push_back(file);
    croppedInputs.push_back(inputs.front());
    add(sc_.makeXPlatform(batchQuote(sc_.tool("corvtrim")) + " " + batchQuote(inputs.front()), 1, true));
    add("@echo Process returned: %ERRORLEVEL%");
    // 2: the layer holds no image, as when its photographs lie wholly
    // outside the panorama (Auto-Align: outside the reference frame).
    std::vector<std::string> photographs;
    for (const auto& image : images_)
      if (map_.getFileName(image, stage::CropperOutput) == file) photographs.push_back(image);
    const std::string label = "err_corvtrim_empty_" + std::to_string(croppedFiles.size());
    add("if %ERRORLEVEL%==2 goto " + label);
    emptyLayerErrors_.push_back({":" + label, emptyLayerMessage(inputs.front(), photographs, blending_)});
    exitCheck("err_corvtrim");
  }
  // A run that fails at the crop takes the layers it could not crop into
  // its kept files.
  lastBatchJudgedBlends().push_back(croppedInputs);
  add(sc_.makeFileCheckCommands(croppedFiles, croppedCheck_, "err_corvtrim", true));
  for (const auto& in : croppedInputs) add("del " + batchQuote(in));
  if (!croppedFiles.empty()) lastFinalImage() = croppedFiles.back();
}

// The last stage's files take the final names.
void cBatchScripter::Build::addRenaming() {
  if (!renaming_) return;
  add(header("Starting Renaming"));
  for (const auto& file : map_.getAllImagesForType(stage::RenamerOutput, true)) {
    const auto inputs = map_.getInputFilesForFilename(file, stage::RenamerOutput, true);
    if (inputs.empty() || inputs.front() == file) continue;
    add("ren " + batchQuote(inputs.front()) + " " + batchQuote(fc_.ShortName(file)));
    add("if ERRORLEVEL 1 goto err_ren");
    lastFinalImage() = file;
  }
}

// Every stage has put its file under its name: the claim file says so at
// once, so that a stop or a kill of corvdesk from here on leaves what the run
// made where it is. A batch file run by hand later holds no claim: its claim
// was let go when it was written, and the mark would only leave a claim file
// behind.
void cBatchScripter::Build::markRunMade() {
  if (claim_ && !sc_.runByHand && !lastFinalImage().empty())
    add("echo " + escapeBatchText(kRunMadeMark + lastFinalImage()) + ">>" + batchQuote(claim_->path()));
  if (!sc_.claimPath_.empty() && claim_ && !claim_->recordStages(sc_.checkedStages_))
    debugOutput("Could not write the stages of the run into " + claim_->path());
}

void cBatchScripter::Build::addLaunching() {
  if (!launching_) return;
  add(header("Launching Final Image"));
  if (s_.useSystemDefaultViewer != 0)
    add(sc_.makeXPlatform(batchQuote(lastFinalImage()), 1, false));
  else
    add(sc_.makeXPlatform(batchQuote(s_.previewViewer) + " " + batchQuote(lastFinalImage()), 0, true));
}

// The end of a good run, then an error block for every check that can fail.
void cBatchScripter::Build::addErrorBlocks() {
  add("goto end_well");
  add("");
  add("");
  const std::pair<const char*, std::string> errors[] = {
      {":no_prpr_executable", "The pre-processing program (and/or configuration file(s)) cannot be found"},
      {":no_stitcher", "The stitching program cannot be found: " + s_.PTStitcherLocation},
      {":no_stckr", "The stacking program cannot be found: " + stackerName()},
      {":no_blndr", "The blending program cannot be found: " +
                        (missingBlender_ && missingBlender_->location.empty() ? missingBlender_->name
                                                                              : blenderLocation_)},
      {":no_corvshell", "corvshell.exe cannot be found"},
      {":no_corvtrim", "corvtrim.exe cannot be found"},
      {":no_corvblendcheck", "corvblendcheck cannot be found"},
      {":no_corvrun", "corvrun cannot be found: " + sc_.tool("corvrun")},
      {":no_corvprobe", "corvprobe cannot be found: " + sc_.tool("corvprobe")},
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
  for (const auto& [label, message] : errors) add(sc_.makeBatchErrorCommand(label, message, logPath_));
  for (const auto& [label, message] : emptyLayerErrors_) add(sc_.makeBatchErrorCommand(label, message, logPath_));
  for (const auto& [label, message] : takenNames_) add(sc_.makeBatchErrorCommand(label, message, logPath_));
}

// What to send with a bug report.
void cBatchScripter::Build::addReport() {
  add(":end");
  add("echo.");
  add("echo *** If you would like to file a bug report please");
  add("echo *** include the following files with your report:");
  add("echo ***    %0");
  add("echo ***    " + escapeBatchText(logPath_));
  add("echo ***    " + escapeBatchText(stitchCmd_));
  for (const auto& path : sc_.scripts_) add("echo ***    " + escapeBatchText(path));
  if (postProcessing_) add("echo ***    " + escapeBatchText(postprocCmd_));
  if (blending_) add("echo ***    " + escapeBatchText(blendCmd_));
}

// A failed run shuts the machine down when asked to, or else shows its
// message (not when started with the argument 1) or pauses.
void cBatchScripter::Build::addEnding() {
  if (shutdown_) {
    add("goto shutdown");
  } else {
    add("if \"!%1\"==\"!1\" goto err_end");
    add("if \"%errmsg%\"==\"\" goto err_pause");
    add(sc_.makeXPlatform(batchQuote(sc_.tool("corvnotice")) + " \"Error: %errmsg%\" " + batchQuote(kProgramTitle), 0,
                          true));
    add("goto err_end");
    add(":err_pause");
    add("pause");
    add(":err_end");
  }
  add("goto exit");
}

// A good run deletes its check and command files, scripts and pre-processed
// copies.
void cBatchScripter::Build::addCleanup() {
  add(":end_well");
  add(header("Cleanup"));
  add("del " + batchQuote(inCheck_));
  add("del " + batchQuote(outCheck_));
  add("del " + batchQuote(stitchCmd_));
  for (const auto& path : sc_.scripts_) add("del " + batchQuote(path));
  if (preProcessing_) {
    add("del " + batchQuote(prprCheck_));
    add("del " + batchQuote(prprCmd_));
    add("del " + batchQuote(prprExecutableCheck_));
    for (const auto& file : map_.getAllImagesForType(stage::StitcherInput, true)) add("del " + batchQuote(file));
  }
  if (postProcessing_) add("del " + batchQuote(postprocCmd_));
  if (layerBlending_) {
    add("del " + batchQuote(preStackBlendCmd_));
    add("del " + batchQuote(preStackCheck_));
  }
  if (stacking_) {
    add("del " + batchQuote(stackCmd_));
    add("del " + batchQuote(stackCheck_));
  }
  if (blending_ && !blendRename_) {  // a single input is renamed: no command or check file
    add("del " + batchQuote(blendCmd_));
    for (const auto& retry : blendRetryCmds_) add("del " + batchQuote(retry));
    add("del " + batchQuote(blendCheck_));
  }
  if (cropping_) add("del " + batchQuote(croppedCheck_));
  add("del " + batchQuote(filenameMapFile_));
}

// The intermediate files of a blended run deleted or recycled, and the
// photographs recycled, as the settings ask.
void cBatchScripter::Build::addIntermediateRemoval() {
  if (s_.removeIntermediateFiles != 0 && blending_) {
    std::vector<std::string> intermediates = stitched_;
    for (const auto& f : map_.getAllImagesForType(stage::StackerOutput, true)) intermediates.push_back(f);
    for (const auto& f : layers_) intermediates.push_back(f);
    // A file renamed into the next stage's place is gone already.
    std::vector<std::string> renamedAway;
    for (const auto& renames : {layerRenames_, stackRenames_})
      for (const auto& rename : renames) renamedAway.push_back(rename.first);
    if (blendRename_) {
      const auto input = map_.getAllInputImagesForType(stage::BlenderOutput, true);
      renamedAway.insert(renamedAway.end(), input.begin(), input.end());
    }
    for (const auto& file : sortedDistinctItems(intermediates)) {
      if (std::find(renamedAway.begin(), renamedAway.end(), file) != renamedAway.end()) continue;
      if (s_.recycleIntermediateFiles != 0) add(batchQuote(sc_.tool("corvbin")) + " " + batchQuote(file));
      else add("del " + batchQuote(file));
    }
  }
  if (s_.removeInputFiles != 0)
    for (const auto& file : map_.getAllImagesForType(stage::ProjectInput, true))
      add(batchQuote(sc_.tool("corvbin")) + " " + batchQuote(file));
}

// The optional shutdown; the batch file deletes itself.
void cBatchScripter::Build::addShutdownAndExit() {
  add(":shutdown");
  if (shutdown_) add(sc_.makeXPlatform(batchQuote(sc_.tool("corvhalt")), 1, false));
  add("del %0");
  add(":exit");
}

std::optional<std::vector<std::string>> cBatchScripter::getStitcherBatchScript(cPTObject& project,
                                                                               std::string& script, bool showDialogs,
                                                                               std::string& batchPath,
                                                                               std::string& logPath,
                                                                               const std::string& outputName) {
  return Build(*this, project, script, showDialogs).make(outputName, batchPath, logPath);
}

}  // namespace corv::desk
