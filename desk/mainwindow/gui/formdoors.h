// Every window the user types values into, and the door that opens it: the
// step pages of the main window and each dialog, with the controls pressed in
// turn from the main window to reach it, the control that takes what the
// form shows and the one that closes it without taking anything. One list
// for the whole window: a form that is not in it has no door the window
// knows of, and the walks over the window's forms (what each box takes and
// refuses, reached as a user reaches it) go through every form listed here.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corv::desk {

// What must hold before a door opens its form.
enum class DoorNeed {
  None,
  // Rows 1 to 3 of the source list selected, row 1 the one clicked last.
  SourceRows,
  // The row of a photograph in a stack selected.
  StackedRows,
  // Shift held while the door is pressed.
  Shift,
  // Step 2 with "Focal Length:" chosen (the focal length typed, the field of
  // view derived).
  FocalLength,
  // Every lens value unlinked: each photograph's own values on Step 1.
  UnlinkedLens,
  // The first photograph selected in the camera dialog's list (its values in
  // the boxes).
  CameraImage,
};

struct FormDoor {
  // The form: the class of its window (or of the step page).
  std::string form;
  // The controls pressed in turn: menu entries and buttons of the main
  // window, then of each window the one before opened. A check list's name
  // stands for a right click on its first row, which opens its pop-up menu.
  std::vector<std::string> path;
  std::vector<DoorNeed> needs;
  // The controls that take what the form shows, pressed in turn ("mnuFile_3",
  // File, Save, for a step page that the save reads).
  std::vector<std::string> apply;
  // The control that closes the form without taking anything; empty: the
  // window's own Escape or close.
  std::string close;
  // Whether the form, opened again, shows what it took. A form that applies
  // its values once (a turn of the whole project, a calculation) starts from
  // the same values every time.
  bool keepsValues = true;
  // Boxes that hold a name, a path or free text rather than a number (only
  // needed for forms that do not keep their values).
  std::vector<std::string> textBoxes;
  // Boxes a form opens empty but cannot be applied without (a new preset's
  // name), with a value a user would type first.
  std::vector<std::pair<std::string, std::string>> filled;
  // After refusing a value the box shows what the form holds (a viewer's
  // state) instead of what was typed (a dialog's). Step pages always do.
  bool refusalShowsHeld = false;
};

// Every form with the doors that open it; a form reached through several
// doors is listed once per door, its first door first.
const std::vector<FormDoor>& formDoors();

// Controls that start work (a stitch, an optimization, a finder, another
// program) instead of opening a form to type into.
const std::vector<std::string>& doorsThatStartWork();

}  // namespace corv::desk
