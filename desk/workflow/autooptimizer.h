// The auto-optimizer: the optimizer run several times in succession, each
// time on the variables one item of an instruction string names ("opyaw,
// opyaw_oppitch, ..."), with equalizing, levelling and rolling between runs;
// and the named instruction presets the preferences offer.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

class cSettings;

// Runs the instruction string's items in order. With showDialogs the user is
// asked for a reference image when none is set, and the summary at the end
// offers to size the panorama and preview it. A run whose optimizer gave no
// results ends the string there (reported); other errors end it with a message.
// True when every item was done (a cancelled reference question counts as
// done: nothing went wrong), false when a run or an error ended it early.
bool autoOptimize(const std::string& instructions, bool showDialogs);

struct AutoOptimizerPreset {
  std::string name;
  std::string command;
  std::string notes;
};

// The rows of the presets dialog: the current setting first, then the four
// named strings.
std::vector<AutoOptimizerPreset> autoOptimizerPresets(const cSettings& settings);

// OK (or a double-click) in the presets dialog: the command of the selected
// row (0-based; negative: none) becomes the setting autoOptimizerInstructions.
// No row selected changes nothing.
void chooseAutoOptimizerPreset(cSettings& settings, int row);

// The presets dialog's explanation.
std::string autoOptimizerPresetsHelpText();

}  // namespace corv::desk
