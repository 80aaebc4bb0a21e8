// Screen and project kept in step: each step tab is refilled from the project
// when it is shown and taken back into the project when the user leaves it.
// cScreenSync builds the Lens, Optimizer and Preview and Create tabs' values
// (screenvalues.h) from the project and takes them back, remembering what it
// showed: a value the user left as it was shown is never taken back, so
// leaving a tab never changes the project by itself (a code a combo box does
// not offer is kept rather than replaced by the entry the box fell back to).
// The Source Images tab is cSourceImages' (sourceimages.h), which keeps the
// same rule for its cells.
#pragma once

#include <string>
#include <vector>

#include "desk/mainwindow/screenvalues.h"

namespace corv::desk {

class cPTObject;

// Combo boxes of the window (comboGlobalOptions): 0 lens type, 1 projection,
// 2 output format, 3 interpolator.
namespace combo {
inline constexpr int LensType = 0, Projection = 1, OutputFormat = 2, Interpolator = 3;
}

// " (" + the value rounded to `decimals` (at most 6) + ")", e.g. " (12.5)".
std::string formatValueInParentheses(double value, int decimals);

class cScreenSync {
 public:
  // ---- The four combo boxes ------------------------------------------------
  // Fills the four lists for the configured engines (start-up and after the
  // preferences changed).
  void populateGlobalComboBoxes();
  const std::vector<ComboItem>& comboItems(int which) const { return combos_.at(which); }

  // ---- Tab 1 -----------------------------------------------------------------
  LensScreen updateGUIFromProject(cPTObject& project);
  // Takes what the user changed. A value refused (a field of view the
  // stitcher cannot draw the lens type with, a number too large to hold, a
  // text that is no number) is said and not taken: false, and the caller
  // shows the tab again from the project.
  // Every box the tab is taken from is judged before anything is taken (the
  // focal length too while it is the one typed): one refusal takes nothing.
  // With `kept`, the tab as the project now holds what was taken (a count of
  // pixels typed with a fraction as the whole number it was rounded to).
  bool updateProjectFromLensTab(const LensScreen& screen, cPTObject& project, LensScreen* kept = nullptr);

  // ---- Tab 3 -----------------------------------------------------------------
  // May set the project's referenceImage to -1 when it names no image.
  OptimizerScreen populateOptimizerLists(cPTObject& project);
  void updateOptimizerSettings(const OptimizerScreen& screen, cPTObject& project);
  static void setDefaultOptimizerLensChecks(OptimizerScreen& screen);

  // ---- Tab 4 -----------------------------------------------------------------
  CreateScreen updateCreateTabFromProject(cPTObject& project);
  // As updateProjectFromLensTab, for the Preview and Create tab.
  bool updateProjectFromGUI(const CreateScreen& screen, cPTObject& project);

  // Forgets what was shown (a new or opened project refills every tab).
  void forgetShownValues();

 private:
  std::vector<std::vector<ComboItem>> combos_ = std::vector<std::vector<ComboItem>>(4);
  // What each tab showed last: the values a take compares with.
  LensScreen shownLens_;
  bool lensShown_ = false;
  CreateScreen shownCreate_;
  bool createShown_ = false;
};

}  // namespace corv::desk
