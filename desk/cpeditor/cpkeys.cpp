/*
 * Translates key presses into actions and supplies the help text that describes the shortcuts.
 * controlPointsKeyAction only names the action; carrying it out is left to the caller. The help
 * text comes from a table of its own that is not derived from the switch, so a changed shortcut
 * has to be edited in both places. Neither function keeps any state.
 */
#include "desk/cpeditor/cpkeys.h"

namespace corv::desk {

// Letters are matched by their uppercase codes, and shift arrives separately rather than through
// the code. It matters only for H, N, P, the slash and the brackets; other keys act the same with
// or without it. Keys not listed give None, which a caller can take as not handled.
CpKeyAction controlPointsKeyAction(int keyCode, bool shift) {
  switch (keyCode) {
    case vbkey::Enter: return CpKeyAction::SimulateLeftClick;
    case vbkey::Escape: return CpKeyAction::RestoreViewerArea;
    case vbkey::Left: return CpKeyAction::MoveCursorLeft;
    case vbkey::Up: return CpKeyAction::MoveCursorUp;
    case vbkey::Right: return CpKeyAction::MoveCursorRight;
    case vbkey::Down: return CpKeyAction::MoveCursorDown;
    case 'A': return CpKeyAction::FindControlPoints;
    case 'B': return CpKeyAction::ArrangeViewers;
    case 'D': return CpKeyAction::CloseUpDarker;
    case 'F': return CpKeyAction::ToggleMaximize;
    case 'H': return shift ? CpKeyAction::ThinByGeography : CpKeyAction::ThinByDistance;
    case 'L': return CpKeyAction::CloseUpLighter;
    case 'M': return CpKeyAction::MicroPositionPair;
    // N and P are opposites in both forms: plain, they move both viewers the same way; with shift,
    // the two viewers move in opposite directions.
    case 'N': return shift ? CpKeyAction::NextLeftPreviousRight : CpKeyAction::NextPair;
    case 'P': return shift ? CpKeyAction::PreviousLeftNextRight : CpKeyAction::PreviousPair;
    case 'Q': return CpKeyAction::MicroPositionLast;
    case 'S': return CpKeyAction::SwapImages;
    case 'T': return CpKeyAction::ToggleOrientation;
    case vbkey::ContextMenu: return CpKeyAction::SimulateRightClick;
    case vbkey::Plus: return CpKeyAction::CloseUpZoomIn;
    case vbkey::Minus: return CpKeyAction::CloseUpZoomOut;
    // Only the shifted key, a question mark on a US keyboard, opens the list; the plain slash does
    // nothing.
    case vbkey::Slash: return shift ? CpKeyAction::ShortcutList : CpKeyAction::None;
    // Plain brackets change the zoom in steps, while shifted ones jump to a set size: fit for the
    // opening one, 100% for the closing one.
    case vbkey::OpenBracket: return shift ? CpKeyAction::FitToViewers : CpKeyAction::ZoomOut;
    case vbkey::CloseBracket: return shift ? CpKeyAction::ZoomTo100 : CpKeyAction::ZoomIn;
    default: return CpKeyAction::None;
  }
}

// Builds one string with a tab between key and description and a CR LF after each line, so
// whatever displays it must honour tabs.
std::string controlPointsShortcutText() {
  struct Line {
    const char* key;
    const char* text;
  };
  // Table order is display order, and a pair of null pointers marks a blank line between groups.
  // The entry for H carries its own line break and tab so that its second line starts under the
  // descriptions.
  static const Line lines[] = {
      {"[", "Decreases the magnification of the viewer windows."},
      {"]", "Increases the magnification of the viewer windows."},
      {"Shift [", "Resizes the images to fit to viewer windows."},
      {"Shift ]", "Resizes the images to 100%."},
      {"Alt", "Alt-clicking on an image increases magnification and recenters image around point."},
      {"Ctrl", "Ctrl-clicking on an image decreases magnification and recenters image around point."},
      {nullptr, nullptr},
      {"-", "Decreases the magnification in the mini \"zoom\" window."},
      {"+", "Increases the magnification in the mini \"zoom\" window."},
      {nullptr, nullptr},
      {"P", "Decrements the images shown in both viewers by one."},
      {"N", "Increments the images shown in both viewers by one."},
      {"Shift P", "Decrements the image shown in the left viewer, and increments the image shown in the right viewer."},
      {"Shift N", "Increments the image shown in the left viewer, and decrements the image shown in the right viewer."},
      {nullptr, nullptr},
      {"T", "Toggles the orientation of the splitter bar between vertical and horizontal."},
      {"F", "Maximizes the size of the viewer windows, temporarily hiding all other controls on screen."},
      {"L", "Increases the brightess of the image in the zoom window."},
      {"D", "Decreases the brightess of the image in the zoom window."},
      {"B", "Tries to reposition the images inside the viewer windows to show control points."},
      {"S", "Swaps the left and right images."},
      {"A", "Runs control point picker program and creates control points for currently visible images."},
      {"M", "Micro-positions all control points on currently displayed images."},
      {"H", "Thins control points.  Limits the number of control points to the \r\n\tamount specified on the Control "
            "Point Information screen."},
      {nullptr, nullptr},
      {"Arrows", "Move cursor left/right/up/down one pixel at a time."},
      {"Enter", "Simulates a left mouse click (i.e. sets a control point)."},
      {"?", "Shows this screen."},
  };
  std::string text = "Keyboard Shortcuts for Control Points/Step 3 Screen\r\n\r\n";
  for (const Line& l : lines) {
    // Separators must be caught before the key is used, because a std::string may not be built
    // from a null pointer.
    if (!l.key) {
      text += "\r\n";
      continue;
    }
    // Converting the key first makes the additions string concatenation; two plain character
    // pointers cannot be added.
    text += std::string(l.key) + "\t" + l.text + "\r\n";
  }
  return text;
}

}  // namespace corv::desk
