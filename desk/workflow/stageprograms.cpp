/*
 * Holds the working copies behind four settings dialogs for outside programs. Each model copies
 * its texts from the settings or the project when built, lets browse, reset and preset calls
 * change only those copies, and writes them back in store(), so a dialog dropped without store()
 * leaves the stored values alone. Blank program locations pass through one shared default lookup
 * on the way back. The blending part does more: it may run the configured enblend to learn what it
 * accepts, and it can refuse to store. The models keep references, so the settings or project must
 * outlive them.
 */
#include "desk/workflow/stageprograms.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {

constexpr const char* CRLF = "\r\n";

// An empty string counts as blank too, because the search then finds nothing. Only spaces and tabs
// are skipped, so a line break makes the text non-blank.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The folder beside a program, when it exists; "" otherwise.
std::string folderBeside(const std::string& program, const std::string& name) {
  const cFileChecker fc;
  const std::string folder = fc.pathName(program);
  if (folder.empty()) return {};
  // The root folder already ends in a slash: "/" with "profiles" gives "/profiles", while
  // "/opt/neat" gives "/opt/neat/profiles".
  const std::string candidate = (folder == "/" ? folder : folder + "/") + name;
  return fc.FileExists(candidate) ? candidate : std::string{};
}

}  // namespace

// The caller's text is not touched here. An empty optional means cancelled, and callers must then
// keep what they had. If the dialog returns several names, the first is taken.
std::optional<std::string> browseForProgramFile(const std::string& current) {
  FileDialogRequest request;
  request.title = "Select File";
  request.filter = "Programs|*";
  request.initialName = current;
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

// The pointer to member names which setting to read from a fresh cSettings filled with defaults,
// so one function serves all locations and the user's live settings are not involved. Text that is
// not blank comes back exactly as typed, surrounding spaces included.
std::string locationOrDefault(std::string cSettings::*location, const std::string& typed) {
  if (!blank(typed)) return typed;
  cSettings defaults;
  defaults.setDefaults();
  return defaults.*location;
}

// ---- Pre-Process Configuration ------------------------------------------------------

PreProcessConfigModel::PreProcessConfigModel(cSettings& settings)
    : programLocation(settings.neatImageLocation),
      profileLocation(settings.neatImageProfileLocation),
      presetLocation(settings.neatImageFilterPresetLocation),
      settings_(settings) {}

// The profile and preset dialogs start in a folder beside the program now in the box, even if that
// location has not been stored yet. With "/opt/neat/neatimage" in the box, profiles are looked for
// in "/opt/neat/profiles"; if that is absent, the initial folder stays empty.
void PreProcessConfigModel::browse(int box) {
  FileDialogRequest request;
  switch (box) {
    case 0:
      request.title = "Select neatimage";
      request.initialName = "neatimage";
      request.filter = "Programs|*";
      break;
    case 1:
      request.title = "Open Neat Image Device Noise Profile";
      request.filter = "Device Noise Profile (*.dnp)|*.dnp";
      request.initialFolder = folderBeside(programLocation, "profiles");
      break;
    case 2:
      request.title = "Open Neat Image Filter Preset";
      request.filter = "Neat Image Filter Preset (*.nfp)|*.nfp";
      request.initialFolder = folderBeside(programLocation, "presets");
      break;
    // An unknown box must leave here, since the assignment at the end would otherwise treat it as
    // the preset box.
    default: return;
  }
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty()) {
    debugOutput("cmdNeatImageConfig_Click: 32755  Cancel was selected.");
    return;
  }
  const std::string name = unquoteString(chosen.front());
  (box == 0 ? programLocation : box == 1 ? profileLocation : presetLocation) = name;
}

void PreProcessConfigModel::store() {
  // Only the program falls back to a default. An empty profile or preset is stored empty.
  settings_.neatImageLocation = locationOrDefault(&cSettings::neatImageLocation, programLocation);
  settings_.neatImageProfileLocation = profileLocation;
  settings_.neatImageFilterPresetLocation = presetLocation;
}

// ---- Post Process Settings --------------------------------------------------------------

std::string postProcessHelpText() {
  // The first literal is made a std::string so that each + joins strings; two bare literals cannot
  // be added.
  return std::string("This screen allows you to configure ") + "\"Post Processing\"" + " for " +
         "the image(s) produced by the stitching program.  Once the stitcher has completed processing, " +
         "the command specified below will be executed.  You can use the following variables to substitute " +
         "the name(s) of the image(s) output by the stitcher into the post processing command." + CRLF + CRLF +
         "  %f -- Name of file output by the stitcher" + CRLF +
         "  %F -- Name of all files (seperated by spaces) output by the stitcher" + CRLF +
         "  %w -- Width of final image(s) output by the stitcher" + CRLF +
         "  %h -- Height of final image(s) output by the stitcher" + CRLF;
}

PostProcessModel::PostProcessModel(cPTObject& project) : commandLine(project.postProcessCmdLine), project_(project) {}

// The user saw the command in the box and kept it: it is the user's own now.
void PostProcessModel::store() {
  project_.postProcessCmdLine = commandLine;
  project_.postProcessCmdLineFromFile = false;
}

// ---- Stacking Program Configuration -----------------------------------------------------

const std::vector<ArgumentPreset>& meldaraArgumentPresets() {
  // Built once on first use, so the returned reference stays valid. The position in the list is
  // the index choosePreset() takes, and entry 0 must remain the caption that does nothing.
  static const std::vector<ArgumentPreset> presets = {
      {"Click to select from preset command line arguments...", ""},
      {"Automatically perform focus and/or exposure blending as necessary", "-p 2"},
      {"Perform exposure blending only", "-p 1 --wMode 0 --wExposure 1 --wContrast 0 --wSaturation 0"},
      {"Perform focus blending only", "-p 1 --wMode 1 --wExposure 0 --wContrast 1 --wSaturation 0"},
  };
  return presets;
}

StackingProgramModel::StackingProgramModel(cSettings& settings)
    : meldaraArguments(settings.meldara_arguments),
      enfuseLocation(settings.enfuseLocation),
      enfuseArguments(settings.enfuse_arguments),
      combinezLocation(settings.combinezLocation),
      combinezArguments(settings.combinez_arguments),
      settings_(settings) {}

// Replaces the whole Meldara text rather than adding to it. Index 1 gives "-p 2"; 0, a negative
// index or one past the end leaves the text as it was.
void StackingProgramModel::choosePreset(int index) {
  const auto& presets = meldaraArgumentPresets();
  if (index <= 0 || static_cast<std::size_t>(index) >= presets.size()) return;
  meldaraArguments = presets[static_cast<std::size_t>(index)].arguments;
}

// Restores arguments only and leaves locations alone. Any number other than 0 or 1 does nothing.
void StackingProgramModel::reset(int program) {
  if (program == 0) enfuseArguments = cSettings::getEnfuseDefaultArgs();
  else if (program == 1) combinezArguments = cSettings::getCombineZDefaultArgs();
}

// Any number other than 0 is taken as the CombineZ box, unlike reset(), which ignores unknown
// numbers.
void StackingProgramModel::browse(int program) {
  std::string& box = program == 0 ? enfuseLocation : combinezLocation;
  if (const auto chosen = browseForProgramFile(box)) box = *chosen;
}

void StackingProgramModel::store() {
  settings_.meldara_arguments = meldaraArguments;
  settings_.enfuseLocation = locationOrDefault(&cSettings::enfuseLocation, enfuseLocation);
  settings_.enfuse_arguments = enfuseArguments;
  settings_.combinezLocation = locationOrDefault(&cSettings::combinezLocation, combinezLocation);
  settings_.combinez_arguments = combinezArguments;
}

// ---- Blending Program Configuration -----------------------------------------------------

std::int32_t enblendMemoryLimitMegabytes(std::uint64_t physicalBytes) {
  // The cap comes before the multiplication so that the product fits a signed 32-bit number. For
  // 1073741824 bytes, 80% is 858993459 after rounding, and dividing by 1048576 gives 819.
  const double bytes = physicalBytes > 2147483647ull ? 2147483647.0 : static_cast<double>(physicalBytes);
  return vbCLng(vbCLng(bytes * 0.8) / 1048576.0);
}

// Starts a real process and waits for it, so the call lasts as long as that program runs. A
// program that cannot be started counts as not taking the option.
bool enblendAcceptsMemoryOption(const std::string& enblendLocation) {
  platform::ProcessSpec ask;
  ask.argv = {blank(enblendLocation) ? std::string("enblend") : enblendLocation, "-m", "1024", "--version"};
  ask.discardOutput = true;
  const platform::SpawnResult started = platform::spawnProcess(ask);
  if (!started.ok()) return false;
  // Events are pumped during the wait, so other handlers may run before this returns.
  return platform::waitProcess(started.pid, [] { app().eventPump().pump(); }).succeeded();
}

BlendingProgramModel::BlendingProgramModel(cSettings& settings, const std::string& programFolder)
    : enblendLocation(settings.enblendLocation),
      enblendArguments(settings.enblend_arguments),
      smartblendLocation(settings.smartblendLocation),
      smartblendArguments(settings.smartblend_arguments),
      multiblendLocation(settings.multiblendLocation),
      multiblendArguments(settings.multiblend_arguments),
      subRegionCount(std::to_string(settings.smartblend_iterator_image_count)),
      physicalMemory([] { return platform::physicalMemoryBytes(); }),
      acceptsMemoryOption([](const std::string& location) { return enblendAcceptsMemoryOption(location); }),
      settings_(settings),
      openedSubRegionCount_(subRegionCount) {
  // The opened count is copied from subRegionCount in the initialiser list. That works because
  // subRegionCount is declared earlier in the class, and members are initialised in declaration
  // order.
  subRegionVisible_ = cFileChecker().FileExists(programFolder + "/corvloop");
}

// An exception from any step is logged and goes no further. Whatever was already assigned stays.
void BlendingProgramModel::reset(int program) {
  try {
    switch (program) {
      case 0: {
        // The defaults go in before anything is asked, so a No, an enblend without the option or
        // an exception later on still leaves plain default arguments. This also drops an earlier "
        // -m" text, so repeated resets do not pile up limits.
        enblendArguments = cSettings::getEnblendDefaultArgs();
        // Offered only where the installed enblend takes the option: enblend
        // 4 refuses "-m" and would fail every blend.
        if (!acceptsMemoryOption || !acceptsMemoryOption(enblendLocation)) break;
        // The figure shown in the question is the same text that is appended on Yes, for example "
        // -m 819" on a machine with 1 GB.
        const std::string megabytes = std::to_string(enblendMemoryLimitMegabytes(physicalMemory ? physicalMemory() : 0));
        const std::string question =
            std::string("Enblend 2 can limit the amount of memory used to prevent ") + CRLF +
            "unnecessary disk swapping. " + CRLF + CRLF + "Do you want to limit memory use to " + megabytes +
            "MB (" + "80" + "% of this " + CRLF + "computer's physical memory?" + CRLF + CRLF +
            "Note: Enblend 0.9-1.3 does not support this feature...do not " + CRLF +
            "choose yes if you are using any version of Enblend prior to " + CRLF + "version 2.0 of Enblend.";
        if (app().dialogs().messageBox(question, vb::YesNo + vb::Information, "") == vb::Yes)
          enblendArguments += " -m " + megabytes;
        break;
      }
      case 1: smartblendArguments = cSettings::getSmartblendDefaultArgs(); break;
      case 2: multiblendArguments = cSettings::getMultiblendDefaultArgs(); break;
      default: break;
    }
  } catch (const std::exception& e) {
    debugOutput("Error in cmdReset: " + toVbError(e).description());
  }
}

void BlendingProgramModel::browse(int program) {
  // Any number other than 0 or 1 is taken as the Multiblend box.
  std::string& box = program == 0 ? enblendLocation : program == 1 ? smartblendLocation : multiblendLocation;
  if (const auto chosen = browseForProgramFile(box)) box = *chosen;
}

// Always yields a usable count from 2 to 2147483647 and reports nothing; telling the user about
// bad input is left to subRegionCountRefusal(). "2.6" gives 3, while "-5" and text that cannot be
// read give 2.
std::int32_t BlendingProgramModel::subRegionCountFromText(const std::string& text) {
  double value = 0;
  try {
    value = mCDbl(text);
  } catch (const std::exception&) {
    value = 0;  // beyond any number: no count
  }
  // Written as a negated comparison so that a NaN, which compares false with everything, also ends
  // here and never reaches the conversion.
  if (!(value < 2147483647.0)) return 2147483647;
  // The lower bound keeps a huge negative number inside the 32-bit range before it is converted.
  const std::int32_t count = vbCLng(std::max(value, -2147483648.0));
  return count < 2 ? 2 : count;
}

std::string BlendingProgramModel::subRegionCountRefusal(const std::string& text) {
  return countRefusal("The number of images above which sub-region blending is performed", text, 2, kNoWholeLimit);
}

bool BlendingProgramModel::store() {
  // Unchanged, the count is read as it was shown; changed, it must be taken.
  const std::int32_t count = subRegionCountFromText(subRegionCount);
  // Comparing texts lets a stored count that would be refused when typed pass as long as the user
  // did not touch it; it is then stored as the corrected number. A stored 0 is shown as "0" and
  // saved as 2.
  if (subRegionCount != openedSubRegionCount_) {
    if (const std::string refusal = subRegionCountRefusal(subRegionCount); !refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      // Leaves before the first assignment to the settings, so a refusal never stores half of the
      // dialog.
      return false;
    }
  }
  settings_.enblendLocation = locationOrDefault(&cSettings::enblendLocation, enblendLocation);
  settings_.enblend_arguments = enblendArguments;
  settings_.smartblendLocation = locationOrDefault(&cSettings::smartblendLocation, smartblendLocation);
  settings_.smartblend_arguments = smartblendArguments;
  settings_.multiblendLocation = locationOrDefault(&cSettings::multiblendLocation, multiblendLocation);
  settings_.multiblend_arguments = multiblendArguments;
  settings_.smartblend_iterator_image_count = count;
  // The box now shows the number really stored, and it becomes the new reference, so a second
  // store() without edits sees no change.
  openedSubRegionCount_ = subRegionCount = std::to_string(count);
  return true;
}

}  // namespace corv::desk
