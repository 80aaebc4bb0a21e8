// The logic of the four small dialogs that configure the outside programs of
// the processing stages: "Pre-Process Configuration" (Neat Image), "Post
// Process Settings", "Stacking Program Configuration" and "Blending Program
// Configuration". Each holds what its controls hold; OK stores it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;
class cSettings;

// ---- Pre-Process Configuration ------------------------------------------------------

class PreProcessConfigModel {
 public:
  explicit PreProcessConfigModel(cSettings& settings);

  std::string programLocation;   // neatImageLocation
  std::string profileLocation;   // neatImageProfileLocation
  std::string presetLocation;    // neatImageFilterPresetLocation

  // The three "Browse..." buttons: 0 program, 1 profile, 2 preset. The chosen
  // file (one pair of enclosing quotes removed) goes into its box; a cancelled
  // browse is logged ("cmdNeatImageConfig_Click: ...") and changes nothing.
  void browse(int box);
  // OK: the three texts as typed (an empty program location its default).
  void store();

 private:
  cSettings& settings_;
};

// ---- Post Process Settings --------------------------------------------------------------

// The help text above the command box.
std::string postProcessHelpText();

class PostProcessModel {
 public:
  explicit PostProcessModel(cPTObject& project);
  std::string commandLine;  // the project's postProcessCmdLine
  void store();

 private:
  cPTObject& project_;
};

// ---- Stacking Program Configuration -----------------------------------------------------

struct ArgumentPreset {
  std::string caption;
  std::string arguments;  // empty for the first entry, which does nothing
};
// "Click to select from preset command line arguments...", then the three Meldara presets.
const std::vector<ArgumentPreset>& meldaraArgumentPresets();

class StackingProgramModel {
 public:
  explicit StackingProgramModel(cSettings& settings);

  std::string meldaraArguments;   // txtArgs 2
  std::string enfuseLocation;     // txtLocation 0
  std::string enfuseArguments;    // txtArgs 0
  std::string combinezLocation;   // txtLocation 1
  std::string combinezArguments;  // txtArgs 1

  // A preset of the list chosen: its arguments into the Meldara box (the first
  // entry changes nothing).
  void choosePreset(int index);
  // "Reset": 0 Enfuse, 1 CombineZM.
  void reset(int program);
  // "Browse..." for location 0 or 1.
  void browse(int program);
  void store();

 private:
  cSettings& settings_;
};

// ---- Blending Program Configuration -----------------------------------------------------

// 80 % of the physical memory in whole megabytes, the memory taken as a signed
// 32-bit byte count (2147483647 when larger): 1638 on any machine of 2 GB or more.
std::int32_t enblendMemoryLimitMegabytes(std::uint64_t physicalBytes);
// Whether the enblend at that location (a name without "/" is looked up on
// PATH; blank means "enblend") takes the option "-m <megabytes>": the program
// is asked with "-m 1024 --version" and must end with exit code 0. Enblend 2
// and 3 do; Debian's enblend 4.2 refuses the option.
bool enblendAcceptsMemoryOption(const std::string& enblendLocation);

class BlendingProgramModel {
 public:
  // programFolder: where corvloop is looked for.
  BlendingProgramModel(cSettings& settings, const std::string& programFolder);

  std::string enblendLocation, enblendArguments;        // 0
  std::string smartblendLocation, smartblendArguments;  // 1
  std::string multiblendLocation, multiblendArguments;  // 2
  std::string subRegionCount;                           // txtArgs 3

  // The sub-region label and box: only when corvloop is in the program folder.
  bool subRegionVisible() const { return subRegionVisible_; }
  // "Reset": 0 Enblend, 1 Smartblend, 2 Multiblend. For Enblend, when the
  // installed program takes a memory limit, asks whether to limit it to 80 %
  // of the physical memory and appends " -m <MB>" on Yes.
  void reset(int program);
  void browse(int program);
  // OK: the sub-region count, when changed, must be a whole number of at
  // least 2; otherwise it is said (through the dialogs) and nothing is
  // stored: false. An empty location takes its default (locationOrDefault).
  bool store();
  // The count shown at opening as OK stores it when left unchanged: the
  // number read (text that is no number reads as 0), rounded, at least 2.
  static std::int32_t subRegionCountFromText(const std::string& text);
  // The message that refuses a sub-region count typed; empty when taken.
  static std::string subRegionCountRefusal(const std::string& text);

  // The machine's physical memory (replaced in tests).
  std::function<std::uint64_t()> physicalMemory;
  // Whether the enblend at a location takes "-m" (replaced in tests).
  std::function<bool(const std::string&)> acceptsMemoryOption;

 private:
  cSettings& settings_;
  bool subRegionVisible_ = false;
  std::string openedSubRegionCount_;
};

// The "Browse..." of a program location: an open dialog titled "Select File"
// starting from the current setting; nothing when cancelled.
std::optional<std::string> browseForProgramFile(const std::string& current);

// A program location as OK stores it: a box left empty (or holding only
// blanks) takes the setting's default, the program that comes with the suite
// or the one installed, so that no run starts a program without a name. A
// program with no default (one the user installs on his own) stays empty:
// not installed.
std::string locationOrDefault(std::string cSettings::*location, const std::string& typed);

}  // namespace corv::desk
