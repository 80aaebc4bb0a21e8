// The keys of the Control Points tab: which action a key code (Visual Basic's
// key codes) with or without Shift stands for, and the text of the shortcut list.
#pragma once

#include <string>

namespace corv::desk {

namespace vbkey {
inline constexpr int Enter = 13;
inline constexpr int Shift = 16;
inline constexpr int Control = 17;
inline constexpr int Alt = 18;
inline constexpr int Escape = 27;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Delete = 46;
inline constexpr int ContextMenu = 93;
inline constexpr int Plus = 187;   // the "=" / "+" key
inline constexpr int Minus = 189;  // the "-" key
inline constexpr int Slash = 191;  // the "/" / "?" key
inline constexpr int OpenBracket = 219;
inline constexpr int CloseBracket = 221;
}  // namespace vbkey

enum class CpKeyAction {
  None,
  SimulateLeftClick,
  SimulateRightClick,
  RestoreViewerArea,
  MoveCursorLeft,
  MoveCursorUp,
  MoveCursorRight,
  MoveCursorDown,
  FindControlPoints,
  ArrangeViewers,
  CloseUpDarker,
  ToggleMaximize,
  ThinByDistance,
  ThinByGeography,
  CloseUpLighter,
  MicroPositionPair,
  NextPair,
  NextLeftPreviousRight,
  PreviousPair,
  PreviousLeftNextRight,
  MicroPositionLast,
  SwapImages,
  ToggleOrientation,
  CloseUpZoomIn,
  CloseUpZoomOut,
  ShortcutList,
  ZoomOut,
  FitToViewers,
  ZoomIn,
  ZoomTo100,
};

// The action of a key on the Control Points tab (keys pressed with Ctrl or
// Alt are not handled here: the caller tests that first).
CpKeyAction controlPointsKeyAction(int keyCode, bool shift);

// The shortcut list's text (lines ended by CR LF) and its window's size in
// pixels; the window carries the program title.
std::string controlPointsShortcutText();
inline constexpr int kShortcutListWidth = 600;
inline constexpr int kShortcutListHeight = 550;

}  // namespace corv::desk
