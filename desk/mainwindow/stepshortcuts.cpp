/*
 * Two plain lookups turn a key press into a name and change nothing themselves; the caller acts on
 * the text. Both turn away Ctrl and Alt first, so those combinations stay free for other handlers.
 * stepButtonForKey depends on the tab and ignores Shift, while controlPointsCommandForKey is given
 * no tab, so its caller must ask it only for the tab it serves. An empty result means that the key
 * is no shortcut here.
 */
#include "desk/mainwindow/stepshortcuts.h"

namespace corv::desk {

std::optional<std::string> stepButtonForKey(int tab, const StepKeyPress& press) {
  if (press.ctrl || press.alt) return std::nullopt;
  const StepKey k = press.key;
  if (tab == 3) {
    if (k != StepKey::Letter) return std::nullopt;
    switch (press.letter) {
      case 'A': return "cmdRunPTools_3";
      case 'O': return "cmdRunPTools_2";
      case 'Y': return "cmdParameterUtilities_0";
      case 'P': return "cmdParameterUtilities_1";
      case 'R': return "cmdParameterUtilities_2";
      case 'S': return "cmdShowScript_2";
      default: return std::nullopt;
    }
  }
  // A letter can press another button than on tab 3: P gives cmdRunPTools_0 here but
  // cmdParameterUtilities_1 there. The two size keys are not letters, so they must be tested
  // before the Letter check turns every other key away.
  if (tab == 4) {
    if (k == StepKey::PlusEquals) return "cmdChangeSize_2";
    if (k == StepKey::Minus) return "cmdChangeSize_3";
    if (k != StepKey::Letter) return std::nullopt;
    switch (press.letter) {
      case 'A': return "cmdAutoSize_0";
      case 'C': return "cmdRunPTools_1";
      case 'P': return "cmdRunPTools_0";
      case 'S': return "cmdShowScript_0";
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> controlPointsCommandForKey(const StepKeyPress& press) {
  if (press.ctrl || press.alt) return std::nullopt;
  const bool shift = press.shift;
  switch (press.key) {
    case StepKey::Enter: return "simulateMouseClick:1";
    case StepKey::ContextMenu: return "simulateMouseClick:2";
    case StepKey::Escape: return "maximizeImageWindowsOff";
    case StepKey::Left: return "shiftMouseCursor:-1,0";
    case StepKey::Up: return "shiftMouseCursor:0,-1";
    case StepKey::Right: return "shiftMouseCursor:1,0";
    case StepKey::Down: return "shiftMouseCursor:0,1";
    case StepKey::PlusEquals: return "changeCloseUpZoom:0.5";
    case StepKey::Minus: return "changeCloseUpZoom:-0.5";
    case StepKey::Slash:
      if (shift) return "showWindowsControlCheatSheet";
      return std::nullopt;
    case StepKey::BracketLeft: return shift ? "fitImagesToViewers" : "changeViewerMagnification:factor";
    case StepKey::BracketRight:
      return shift ? "changeViewerMagnification:100%" : "changeViewerMagnification:1/factor";
    // Only a Letter leaves this switch without returning, so press.letter is read only when it is
    // meant to hold one. The cases below are upper case: a lower-case 'a' would match nothing.
    case StepKey::Letter: break;
    default: return std::nullopt;
  }
  switch (press.letter) {
    case 'A': return "generateControlPointsForDisplayedPair";
    case 'B': return "setSplitterAndScrollBarsIntelligently";
    case 'D': return "adjustCloseUpBrightness:0.8";
    case 'F': return "toggleMaximizeImageWindows";
    case 'H': return shift ? "thinDisplayedPair:geography" : "thinDisplayedPair:distance";
    case 'L': return "adjustCloseUpBrightness:2";
    case 'M': return "micropositionDisplayedPair";
    case 'N': return shift ? "incrementDisplayedImages:1,-1" : "incrementDisplayedImages:1,1";
    case 'P': return shift ? "incrementDisplayedImages:-1,1" : "incrementDisplayedImages:-1,-1";
    case 'Q': return "micropositionLastControlPoint";
    case 'S': return "swapDisplayedImages";
    case 'T': return "toggleViewerOrientation";
    default: return std::nullopt;
  }
}

}  // namespace corv::desk
