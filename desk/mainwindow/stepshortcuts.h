// The main window's keyboard shortcuts: which command a key stands for on each
// step tab. The window sees every key first; a key that gives a command is
// consumed, any other goes on to the focused control and the menus. Keys typed
// into an editable text box never reach this table (the window filters them).
#pragma once

#include <optional>
#include <string>

namespace corv::desk {

// A key as the shortcut table knows it.
enum class StepKey {
  Letter,        // letter holds 'A'..'Z'
  Enter,
  ContextMenu,   // the keyboard's context-menu key
  Escape,
  Left, Up, Right, Down,
  PlusEquals,    // the "=" / "+" key
  Minus,         // the "-" key
  Slash,         // the "/" key ("?" with Shift)
  BracketLeft,   // "[" ("{" with Shift)
  BracketRight,  // "]" ("}" with Shift)
  Other,
};

struct StepKeyPress {
  StepKey key = StepKey::Other;
  char letter = 0;
  bool shift = false, ctrl = false, alt = false;
};

// Tabs 3 and 4: the name of the button the key presses ("cmdRunPTools_3",
// "cmdParameterUtilities_0", "cmdShowScript_2", "cmdAutoSize_0",
// "cmdChangeSize_2", ...); nothing for any other key, for any key with Ctrl
// or Alt held, and for tabs 0, 1 and 2.
std::optional<std::string> stepButtonForKey(int tab, const StepKeyPress& press);

// Tab 2 (Control Points): the editor operation a key asks for, by the name of
// the operation (arguments after a colon): "simulateMouseClick:1",
// "simulateMouseClick:2", "maximizeImageWindowsOff", "shiftMouseCursor:-1,0",
// "generateControlPointsForDisplayedPair", "setSplitterAndScrollBarsIntelligently",
// "adjustCloseUpBrightness:0.8", "toggleMaximizeImageWindows",
// "thinDisplayedPair:geography" / ":distance", "adjustCloseUpBrightness:2",
// "micropositionDisplayedPair", "incrementDisplayedImages:<left step>,<right step>"
// (N: 1,1 or with Shift 1,-1; P: -1,-1 or with Shift -1,1),
// "micropositionLastControlPoint", "swapDisplayedImages",
// "toggleViewerOrientation", "changeCloseUpZoom:0.5" / ":-0.5",
// "showWindowsControlCheatSheet", "changeViewerMagnification:factor",
// "fitImagesToViewers", "changeViewerMagnification:1/factor",
// "changeViewerMagnification:100%". Nothing with Ctrl or Alt held.
std::optional<std::string> controlPointsCommandForKey(const StepKeyPress& press);

}  // namespace corv::desk
