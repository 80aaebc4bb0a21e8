// The processing batch file: every stage of the final panorama as separate
// processes (pre-processing, stitching, post-processing, layer blending,
// stacking, blending, cropping, renaming), a file check after each stage, a
// log file that exists exactly when a check failed, clean-up, an optional
// shutdown, and the file deleting itself. Also writes the stage command files,
// the check files, the stitcher scripts and the file-name map into the
// temporary folder. One object per batch file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/workflow/cFileNameMapper.h"

namespace corv::desk {

class OutputClaim;

class cBatchScripter {
 public:
  cBatchScripter();

  // Where the suite's programs are (corvrun, corvprobe, corvtrim, ...): the
  // program folder, without a trailing separator.
  std::string programFolder;
  // The main window's "Shutdown when complete".
  bool shutdownWhenComplete = false;
  // Where the batch file and its command and check files go; empty: the
  // program's private temporary folder (removed when the program ends).
  std::string runFolder;
  // The batch file runs later, by hand, from any folder and with nothing
  // holding its names meanwhile: its stitcher runs in the run folder, and it
  // starts by stopping, before anything is written or deleted, when a file
  // stands at one of the names it would write.
  bool runByHand = false;
  // A claim the caller holds on the output name already (the batch queue,
  // which records in it the earlier outputs it sets aside before the batch
  // file is built): used instead of claiming the name anew.
  std::shared_ptr<OutputClaim> heldClaim;
  // Checks the script before anything is written and may rewrite it (the
  // projection); false: refused, nothing returned.
  std::function<bool(std::string& script, bool showDialogs)> validateStitchScript;
  // Asks the user for the output name (nothing: cancelled).
  std::function<std::optional<std::string>(cPTObject& project)> promptForOutputImageFileName;

  // The batch file's elements (each may hold several CR LF separated lines),
  // or nothing when the script was refused or the user cancelled. The caller
  // writes every element followed by CR LF to batchPath. The script is changed
  // in place when pre-processing replaces the image names.
  std::optional<std::vector<std::string>> getStitcherBatchScript(cPTObject& project, std::string& script,
                                                                 bool showDialogs, std::string& batchPath,
                                                                 std::string& logPath, const std::string& outputName);

  std::string makeXPlatform(const std::string& commandLine, int kind, bool wait);
  // outputs: the files a stage made beside the photographs; the check of a
  // run that holds a claim records them in the claim file once it finds
  // them whole.
  std::string makeFileCheckCommands(const std::vector<std::string>& files, const std::string& checkFile,
                                    const std::string& label, bool outputs = false);
  void writeFileCheckScript(const std::vector<std::string>& files, const std::string& checkFile,
                            const std::string& claimPath = {});
  std::string makeBatchErrorCommand(const std::string& label, const std::string& message,
                                    const std::string& logFile);
  std::string getUnusedOutputFilename(cPTObject& project);
  std::vector<std::string> getOSCheck();
  // withBlender false: the run has no blending program, and the map makes
  // no blend. The layers are not blended into one nor renamed to the
  // panorama's name (a crop crops each layer); when some layer file would
  // blend several photographs before stacking, the photographs blended
  // before stacking keep their stitched files (the stacks of those layers
  // are not made either).
  cFileNameMapper generateFilenameMap(cPTObject& project, const std::string& script,
                                      const std::string& outputName, int processCount, bool withBlender = true);

  // The stitcher scripts written by the last getStitcherBatchScript.
  const std::vector<std::string>& stitcherScripts() const { return scripts_; }

 private:
  // One batch file in the making, a stage a step.
  class Build;

  std::string tool(const char* name) const;
  cFileNameMapper mapStages(cPTObject& project, const std::string& script, const std::string& outputName,
                            int processCount, bool finalBlend, bool layerBlends);

  int blockCounter_ = 0;
  // The claim file the checks of the batch file being built record into
  // (empty: none), and the files of each stage they check.
  std::string claimPath_;
  // The token of the run's part names: every stage program is told the part
  // name of its output (partName), and the check after it puts the file
  // under its name. Empty for a batch file run by hand (no claim).
  std::string partToken_;
  std::string partName(const std::string& output) const;
  std::vector<std::vector<std::string>> checkedStages_;
  // The temporary copies named so far: none is handed out twice.
  std::set<std::string> temporaryNames_;
  std::vector<std::string> scripts_;
  // The last map made without a blender left layers unblended that would
  // have been blended before stacking.
  bool layersLeftUnblended_ = false;
};

// The number of stitching processes the batch file of the script runs: one
// for the suite's own engine; for another stitcher, with a multiple-TIFF
// format and no colour correction, the processor count.
int stitchingProcessCount(const std::string& script);

// The project's name without its extension followed by the first counter
// ("0001" on) under which no file of its folder begins, that accept takes
// (any when not given); "9999" when none is found. Claims are not cleared.
std::string unusedNumberedOutputName(const cPTObject& project,
                                     const std::function<bool(const std::string&)>& accept = {});

// The configured blending program when a run cannot start it: it is not
// installed (no location, or no file there), or the setting names no
// blending program. Nothing when it is installed.
struct MissingBlender {
  std::string name;      // "Multiblend"; "blending program 7" for a setting that names none
  std::string location;  // as configured; empty when none is set
  bool known = true;     // false: the setting names no blending program
};
std::optional<MissingBlender> missingBlender(const cSettings& settings);
// Why a run leaves its layers unblended: "The layers are left unblended
// because Multiblend is not installed: ...".
std::string unblendedLayersNote(const MissingBlender& blender);

// The file the last stage of the most recently built batch file produces.
std::string& lastFinalImage();
// What the most recently built batch file says beside its final image when
// it ends well (why its layers are unblended); empty for most.
std::string& lastBatchFinishNote();
// The log file of the most recently built batch file, and every file it
// creates under a final name (the outputs of all its stages).
std::string& lastBatchLogFile();
std::vector<std::string>& lastBatchOutputFiles();
// The blends the checks of the most recently built batch file judge against
// their layers, one list per stage in the order of the checks (the layer
// blends, then the final blend, then the layers the crop judges). A run that
// fails at a check leaves the blends of the stage that failed no place beside
// the photographs.
std::vector<std::vector<std::string>>& lastBatchJudgedBlends();
// True for the message (of the log file, or of the "*** Error: " line) that a
// blend check which failed, or could not judge the blend, ends the run with.
bool isBlendCheckFailure(const std::string& message);
// The message of a crop that found a layer (or, blended, the blended image)
// without image (corvtrim's exit code 2), naming it and the photographs it
// was made from.
std::string emptyLayerMessage(const std::string& layer, const std::vector<std::string>& photographs, bool blended);
// True for a run that failed at a check of what it made: a blend check
// (isBlendCheckFailure) or a crop that found a layer without image. The
// judged files of the stage that failed (lastBatchJudgedBlends) go with the
// run's kept files.
bool isOutputCheckFailure(const std::string& message);

// ---- Text for the batch interpreter ----

// "%" doubled: text inside double quotes.
std::string escapeBatchQuoted(const std::string& text);
// "%" doubled and ^ & | < > escaped with ^: unquoted echo and set text.
std::string escapeBatchText(const std::string& text);
// The path in double quotes, escaped.
std::string batchQuote(const std::string& path);
// True when the name can stand in a script, command file or batch file (no
// double quote, CR or LF).
bool isWritableName(const std::string& name);
// Whether the project's post-processing command may run: always when the user
// made it or confirmed it, or when it equals the command of the user's
// settings. A command read from a project file is otherwise shown in the window
// for confirmation (Yes confirms it for the project); without anyone at the
// screen (command line, batch queue) it does not run, and the run says so.
bool postProcessCommandAllowed(cPTObject& project);

}  // namespace corv::desk
