/*
 * Works on two levels: the public fields hold what the dialog shows, and the project and settings
 * behind them keep their old values until store() copies the fields back. The constructor fills
 * the fields and builds a file-name map from a clone of the project. The preprocessing, stitching
 * and stacking lines take their image counts from that map, while the other lines need just the
 * chosen format and the installed programs. A new format therefore has to go through
 * chooseFormat(), since setting formatCode alone would leave counts that belong to the previous
 * format.
 */
#include "desk/workflow/processingoptions.h"

#include <exception>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/workflow/cBatchScripter.h"

namespace corv::desk {

namespace {
constexpr const char* CRLF = "\r\n";
}

std::vector<OutputFormatChoice> outputFormatChoices() {
  const cPanoConstantConverter names;
  const bool pt = usesPTStitcher();
  const bool own = usesOwnStitcher();
  std::vector<OutputFormatChoice> out;
  // The bound is inclusive, so the count serves as the highest code. Skipped codes leave no gap in
  // the list, so a position is not a code: with neither stitcher in use the list begins 0, 1, 7,
  // and code 7 sits at position 2.
  for (std::int16_t code = 0; code <= names.panoFileFormatsCount(); ++code) {
    const bool ptOnly = (code >= 2 && code <= 6) || code == 9 || code == 13;
    const bool ownOnly = code >= 15 && code <= 17;
    if ((ptOnly && !pt) || (ownOnly && !own)) continue;
    out.push_back({names.panoFormatStringForIndex(code), code});
  }
  return out;
}

// Both references are kept, so the project and the settings must outlive the model. The map is
// built last because it needs formatCode.
ProcessingOptionsModel::ProcessingOptionsModel(cPTObject& project, cSettings& settings)
    : project_(project), settings_(settings) {
  formats = outputFormatChoices();
  preProcess = project.bPreProcess;
  // The blender flag wins over the stored format, so a project with the flag set shows the blended
  // format whatever output_file_format holds.
  formatCode = project.runBlenderOnOutput ? std::int16_t{kOutputBlendedTiff} : project.output_file_format;
  bitDepthOption = project.output_bit_depth == 8 ? 1 : project.output_bit_depth == 16 ? 2 : 0;
  postProcess = project.bPostProcess;
  cropFinalImage = settings.croppedFinalOutput != 0;
  // A mode outside 0 to 2 is shown as no stacking, and store() then writes that 0 back.
  stackBehavior = project.stackerProgramMode >= 0 && project.stackerProgramMode <= 2 ? project.stackerProgramMode : 0;
  removeIntermediate = settings.removeIntermediateFiles != 0;
  deleteInputImages = settings.removeInputFiles != 0;
  rebuildStatusMap();
}

bool ProcessingOptionsModel::bitDepthVisible() const { return usesOwnStitcher(); }

std::string ProcessingOptionsModel::removeIntermediateCaption() const {
  // The files go to the desktop's trash (corvbin), not deleted.
  return settings_.recycleIntermediateFiles != 0
             ? "Move intermediate files (used as blender input) to the trash after processing"
             : "Delete intermediate files (used as blender input) after processing";
}

std::string ProcessingOptionsModel::interpolatorText() const {
  return cPanoConstantConverter().interpolatorSettingsForIndex(project_.interpolatorSetting) +
         (settings_.antiAliasOutput == 1 ? " (aa)" : "");
}

void ProcessingOptionsModel::chooseFormat(std::int16_t code) {
  formatCode = code;
  rebuildStatusMap();
}

void ProcessingOptionsModel::rebuildStatusMap() {
  // Emptied first, so that a project without a script, or an exception further down, leaves an
  // empty map and not the counts of the previous format.
  statusMap_ = cFileNameMapper();
  try {
    // The format is tried on a clone, which keeps the project unchanged if the dialog is
    // abandoned. It is the one control value carried over; the clone has the project's own values
    // for the rest.
    const std::shared_ptr<cPTObject> copy = project_.clone();
    copy->output_file_format = formatCode;
    copy->runBlenderOnOutput = formatCode == kOutputBlendedTiff;
    const std::optional<std::string> script = copy->createStitcherScript(false);
    if (!script) return;
    cBatchScripter scripter;
    statusMap_ = scripter.generateFilenameMap(*copy, *script, "dummy", 1);
  } catch (const std::exception& e) {
    // An exception goes no further than the debug output, so the dialog still opens and its status
    // lines can still be asked for.
    debugOutput("Error building the processing status map: " + toVbError(e).description());
  }
}

std::string ProcessingOptionsModel::preprocessingStatus() const {
  if (!preProcess) return "No preprocessing performed";
  std::string text = "[" + std::to_string(statusMap_.getAllImagesForType(stage::ProjectInput, false).size()) + " images] ";
  if (settings_.isInstalled(progtype::PreProcessing))
    text += "Preprocessing performed by " + settings_.progNameForIndex(settings_.preProcessingSoftware, progtype::PreProcessing);
  else
    text += "Error: Preprocessing software not installed or configured";
  return text;
}

std::string ProcessingOptionsModel::stitchingStatus() const {
  return "[" + std::to_string(statusMap_.getAllImagesForType(stage::StitcherInput, true).size()) +
         " images] Stitching/remapping performed by " + settings_.progNameForIndex(-1, progtype::Stitcher);
}

std::string ProcessingOptionsModel::stackingStatus() const {
  if (!isMultipleTIFFOutputFormat(formatCode) || stackBehavior == 0) return "No stacking performed";
  std::string text =
      "[" + std::to_string(statusMap_.getAllImagesForType(stage::PrestackBlenderOutput, true).size()) + " images] ";
  if (!settings_.isInstalled(progtype::Stacker)) return text + "Error: Stacking software not installed or configured";
  text += "Stacking performed by " + settings_.progNameForIndex(settings_.stackingSoftware, progtype::Stacker);
  // Used as a count: with 3, a second line reads "(3 images layer-blended before stacking)"; with
  // 0 the status stays on one line.
  const int layerBlended = statusMap_.isProcessingPerformed(stage::PrestackBlenderOutput);
  if (layerBlended > 0)
    text += std::string(CRLF) + "(" + std::to_string(layerBlended) + " images layer-blended before stacking)";
  return text;
}

std::string ProcessingOptionsModel::blendingStatus() const {
  if (!isBlendedOutputFormat(formatCode)) return "No blending performed";
  if (settings_.isInstalled(progtype::Blender))
    return "Blending performed by " + settings_.progNameForIndex(settings_.blendingSoftware, progtype::Blender);
  return "Error: Blending Stacking software not installed or configured";
}

std::string ProcessingOptionsModel::croppingStatus() const {
  if (isBlendedOutputFormat(formatCode)) {
    // Without a blender, blendingStatus() returns its error text here, so both lines report the
    // same problem.
    if (!settings_.isInstalled(progtype::Blender)) return blendingStatus();
    return std::string("Blended image will ") + (cropFinalImage ? "" : "not ") + "be cropped";
  }
  if (isMultipleTIFFOutputFormat(formatCode))
    return cropFinalImage ? "Final images will be cropped" : "Final images will not be cropped";
  return "No cropping performed";
}

bool ProcessingOptionsModel::stackingEnabled() const { return isMultipleTIFFOutputFormat(formatCode); }
bool ProcessingOptionsModel::croppingEnabled() const { return isMultipleTIFFOutputFormat(formatCode); }
bool ProcessingOptionsModel::blendingEnabled() const { return isBlendedOutputFormat(formatCode); }

void ProcessingOptionsModel::store() {
  project_.bPreProcess = preProcess;
  project_.output_file_format = formatCode;
  // Set together with the format, so that the constructor reads the same choice back the next
  // time.
  project_.runBlenderOnOutput = formatCode == kOutputBlendedTiff;
  // Reverses the constructor's mapping: 1 gives 8, 2 gives 16, anything else 0. A project depth
  // other than 8 or 16 was shown as Auto and so becomes 0 here.
  project_.output_bit_depth = bitDepthOption == 1 ? 8 : bitDepthOption == 2 ? 16 : 0;
  settings_.removeInputFiles = deleteInputImages ? 1 : 0;
  project_.bPostProcess = postProcess;
  project_.stackerProgramMode = static_cast<std::int16_t>(stackBehavior);
  settings_.removeIntermediateFiles = removeIntermediate ? 1 : 0;
  settings_.croppedFinalOutput = cropFinalImage ? 1 : 0;
}

}  // namespace corv::desk
