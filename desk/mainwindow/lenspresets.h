// The rules of the "Lens Presets" dialog (frmLensData): the presets of the
// presets file as list rows, adding, editing, deleting and applying them, and
// saving the list back into the file. The form shows rows and the description
// label and forwards its buttons, clicks and menu entries.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/metadata/cLensData.h"
#include "desk/services/tabhost.h"

namespace corv::desk {

// Columns of the presets list.
namespace presetcol {
inline constexpr int Name = 0, FOV = 1, Type = 2, A = 3, B = 4, C = 5, D = 6, E = 7, G = 8, T = 9, Mult = 10,
                     Description = 11;
inline constexpr int Count = 12;
}  // namespace presetcol

const std::array<const char*, presetcol::Count>& lensPresetHeaders();

// Error of a name that cannot be a row's key (empty, or holding a double
// quote or a line break, which the presets file cannot carry).
inline constexpr int kInvalidKeyError = 35603;

struct LensPresetRow {
  cLensData preset;  // what the row stands for, kept whole
  std::array<std::string, presetcol::Count> cells;
};

class frmLensDataLogic {
 public:
  // onApplied runs after a preset was applied to the project (the lens tab
  // refreshes itself from the project).
  frmLensDataLogic(IEditorDialogs& dialogs, std::function<void()> onApplied);

  // The presets file; its databaseName may be set before load().
  cLensDatabase database;
  std::vector<LensPresetRow> rows;
  int selectedRow = 0;  // 1-based; 0 none
  std::string descriptionLabel;
  // Set when the dialog is to close (after Save, Cancel or applying a preset).
  bool closed = false;

  // Loading the dialog: the presets file into the list.
  void load();
  void populateGUI();
  // Appends a row; error 35603 for a name that cannot be a key, 35602 for a
  // name another row has (letter case ignored, as in the presets file).
  void addLensDataToGUI(const cLensData& preset);
  // The preset of a row; with knownTypeOnly, none (after "Error finding lens
  // type") when its lens type has no name in the lens-type table.
  std::optional<cLensData> createLensDataFromListItem(int row, bool knownTypeOnly = true);

  // A left click (or the right click before the menu) on a row; 0 for none.
  void selectRow(int row);
  // "Use Selected", a double click, "Use selected values".
  void loadLensData();
  // "Add New...".
  void addNewLensData();
  // "Edit Selected...", "Edit...": a refused name keeps the original row.
  void editSelectedData();
  // "Delete Selected", "Delete".
  void deleteSelectedData();
  // "Save": the rows, in list order, become the presets file.
  void populateDatabaseFromGUI();
  void save();
  // "Cancel", Escape, closing the window.
  void cancel() { closed = true; }

  // The column widths for a list of width W (same unit): "Preset Name" 0.2 W,
  // "Type (f)" 0.14 W, "Description" 0, the others 0.66 W / 9 each.
  static std::array<int, presetcol::Count> columnWidths(int listWidth);
  // A lens type has a name in the lens-type table.
  static bool isKnownLensType(int code);

 private:
  int findName(const std::string& name, int exceptRow) const;
  LensPresetRow makeRow(const cLensData& preset) const;
  void checkName(const std::string& name, int exceptRow) const;

  IEditorDialogs& dialogs_;
  std::function<void()> onApplied_;
};

}  // namespace corv::desk
