/*
 * Keeps lens presets as a list of rows that can be edited apart from the database they came from.
 * Loading fills the rows from the file; adding, editing and deleting change only the rows, and
 * saving rebuilds the database from them and writes it. Each row holds the whole preset beside its
 * display text, and commands work from the preset, so rounding in the text cannot get into the
 * data. Row numbers count from 1, with 0 for no row. Applying a preset writes it into the open
 * project and on to the images.
 */
#include "desk/mainwindow/lenspresets.h"

#include <cmath>

#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cListItemSwapper.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
constexpr const char* kCRLF = "\r\n";

// A name must have at least one character and no double quote or line break. Blanks and other
// punctuation are accepted.
bool validKey(const std::string& name) { return !name.empty() && name.find_first_of("\"\r\n") == std::string::npos; }
}  // namespace

// The order has to follow the presetcol indexes, since makeRow() fills the cells by those same
// indexes.
const std::array<const char*, presetcol::Count>& lensPresetHeaders() {
  static const std::array<const char*, presetcol::Count> headers = {
      "Preset Name", "FOV (v)", "Type (f)", "a ", "b ", "c ", "d ", "e ", "g ", "t ", "Mult", "Description"};
  return headers;
}

frmLensDataLogic::frmLensDataLogic(IEditorDialogs& dialogs, std::function<void()> onApplied)
    : dialogs_(dialogs), onApplied_(std::move(onApplied)) {}

// A code within the range can still have no name, so the name is tested as well as the number.
bool frmLensDataLogic::isKnownLensType(int code) {
  cPanoConstantConverter converter;
  return code >= 0 && code <= converter.lensTypesCount() && !converter.lensTypesStringForIndex(code).empty();
}

std::array<int, presetcol::Count> frmLensDataLogic::columnWidths(int listWidth) {
  std::array<int, presetcol::Count> widths{};
  const double w = listWidth;
  // The name takes 20 % of the width, the type 14 %, and the nine number columns share the other
  // 66 %; the description has no width. A list 900 wide gives 180, 126 and nine times 66, which is
  // 900 again. At other widths rounding can leave the sum a little off.
  const int other = static_cast<int>(std::lround(0.66 * w / (presetcol::Count - 3)));
  widths.fill(other);
  widths[presetcol::Name] = static_cast<int>(std::lround(0.2 * w));
  widths[presetcol::Type] = static_cast<int>(std::lround(0.14 * w));
  widths[presetcol::Description] = 0;
  return widths;
}

// The cells are for display only. A later change to a preset has to go through here again, or the
// row would show old text.
LensPresetRow frmLensDataLogic::makeRow(const cLensData& p) const {
  LensPresetRow row;
  row.preset = p;
  auto& c = row.cells;
  c[presetcol::Name] = p.name;
  c[presetcol::FOV] = vbTextSingle(p.v);
  c[presetcol::Type] = cPanoConstantConverter().lensTypesStringForIndex(p.f);
  c[presetcol::A] = vbTextSingle(p.a);
  c[presetcol::B] = vbTextSingle(p.b);
  c[presetcol::C] = vbTextSingle(p.c);
  c[presetcol::D] = vbTextSingle(p.d);
  c[presetcol::E] = vbTextSingle(p.e);
  c[presetcol::G] = vbTextSingle(p.g);
  c[presetcol::T] = vbTextSingle(p.t);
  c[presetcol::Mult] = vbTextSingle(p.multiplier);
  c[presetcol::Description] = p.description;
  return row;
}

// Names that differ only in case count as the same. Passing 0 as exceptRow leaves no row out,
// because rows start at 1.
int frmLensDataLogic::findName(const std::string& name, int exceptRow) const {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    if (r != exceptRow && equalsNoCase(rows[i].preset.name, name)) return r;
  }
  return 0;
}

// The two refusals carry different error numbers, which the add and edit commands use to choose
// their message. An unusable name is reported before a duplicate is looked for.
void frmLensDataLogic::checkName(const std::string& name, int exceptRow) const {
  if (!validKey(name)) throw VbError(kInvalidKeyError, "Invalid key");
  if (findName(name, exceptRow) != 0) throw VbError(kKeyNotUniqueError, "Key is not unique in collection");
}

void frmLensDataLogic::load() {
  database.readFromFile();
  populateGUI();
}

// A preset whose name is refused is logged and left out, and the rest are still listed. Of two
// presets with the same name the first is the one shown.
void frmLensDataLogic::populateGUI() {
  rows.clear();
  selectedRow = 0;
  for (std::int32_t i = 1; i <= database.getLensDataCount(); ++i) {
    try {
      addLensDataToGUI(*database.getLensData(i));
    } catch (const std::exception& ex) {
      debugOutput("Lens preset not listed: " + database.getLensData(i)->name + ": " + toVbError(ex).description());
    }
  }
  if (!rows.empty()) selectedRow = 1;
  selectRow(selectedRow);
}

// The check throws before anything is added, so a refused preset leaves the rows as they were.
void frmLensDataLogic::addLensDataToGUI(const cLensData& preset) {
  checkName(preset.name, 0);
  rows.push_back(makeRow(preset));
}

// Gives a copy, so callers may change it without touching the row. A row number out of range gives
// nothing silently, while an unknown lens type, when that is tested, also shows a message.
std::optional<cLensData> frmLensDataLogic::createLensDataFromListItem(int row, bool knownTypeOnly) {
  try {
    if (row < 1 || row > static_cast<int>(rows.size())) return std::nullopt;
    const cLensData& preset = rows[static_cast<std::size_t>(row - 1)].preset;
    if (knownTypeOnly && !isKnownLensType(preset.f)) {
      app().dialogs().messageBox("Error finding lens type", vb::OKOnly, "Error");
      return std::nullopt;
    }
    return preset;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A number out of range is a valid way to clear the selection: it sets row 0 and empties the
// description.
void frmLensDataLogic::selectRow(int row) {
  if (row < 1 || row > static_cast<int>(rows.size())) {
    selectedRow = 0;
    descriptionLabel.clear();
    return;
  }
  selectedRow = row;
  descriptionLabel = rows[static_cast<std::size_t>(row - 1)].preset.description;
}

void frmLensDataLogic::loadLensData() {
  const auto preset = createLensDataFromListItem(selectedRow);
  // With no usable preset or no open project nothing is applied and the window is not marked
  // closed.
  if (!preset || !app().project) return;
  cPTObject& p = *app().project;
  p.lens_FOV = preset->v;
  p.focal_length_multiplier = preset->multiplier;
  p.LENS_TYPE = preset->f;
  p.lens_a = preset->a;
  p.lens_b = preset->b;
  p.lens_c = preset->c;
  p.lens_d = preset->d;
  p.lens_e = preset->e;
  p.lens_g = preset->g;
  p.lens_t = preset->t;
  // Comes after all the assignments above, because it passes the project's values on to the
  // images. The callback follows, so it sees both project and images already changed.
  p.propogateLensParamsToImages(true, true, true, true, true, true, true, true);
  if (onApplied_) onApplied_();
  closed = true;
}

void frmLensDataLogic::addNewLensData() {
  // Goes round again only for a name that cannot be used. Cancelling, success and a duplicate name
  // all end it.
  for (;;) {
    cLensData preset;
    if (app().project) {
      const cPTObject& p = *app().project;
      preset.setData("", p.lens_FOV, p.LENS_TYPE, p.lens_a, p.lens_b, p.lens_c, p.lens_d, p.lens_e, p.lens_g,
                     p.lens_t, p.focal_length_multiplier);
    }
    // The new preset starts with the project's lens values but never with a name or description,
    // so the user has to supply the name.
    preset.name.clear();
    preset.description.clear();
    if (!dialogs_.editLensPreset(preset)) return;
    try {
      addLensDataToGUI(preset);
      selectRow(static_cast<int>(rows.size()));
      return;
    } catch (const VbError& e) {
      if (e.number() == kInvalidKeyError) {
        app().dialogs().messageBox("Sorry, the name " + preset.name + " cannot be used...", vb::OKOnly,
                                   "Invalid Name");
        continue;
      }
      app().dialogs().messageBox("Error adding new lens preset: " + e.description(), vb::OKOnly, "Error");
      return;
    }
  }
}

void frmLensDataLogic::editSelectedData() {
  const int row = selectedRow;
  auto preset = createLensDataFromListItem(row);
  if (!preset) return;
  if (!dialogs_.editLensPreset(*preset)) return;
  try {
    // The new name is checked before the row goes, so a refused name keeps it.
    checkName(preset->name, row);
    // The edited preset moves to the end of the list: editing row 1 of 3 makes it row 3 and the
    // others move up by one. The selection follows it.
    rows.erase(rows.begin() + (row - 1));
    rows.push_back(makeRow(*preset));
    selectRow(static_cast<int>(rows.size()));
  } catch (const VbError& e) {
    if (e.number() == kInvalidKeyError) {
      app().dialogs().messageBox("Sorry, the name " + preset->name + " cannot be used...", vb::OKOnly,
                                 "Invalid Name");
      addNewLensData();
      return;
    }
    app().dialogs().messageBox("Error editing new lens preset: " + e.description(), vb::OKOnly, "Error");
  }
}

void frmLensDataLogic::deleteSelectedData() {
  if (selectedRow < 1 || selectedRow > static_cast<int>(rows.size())) return;
  rows.erase(rows.begin() + (selectedRow - 1));
  // Clears the selection, so a repeated delete does nothing until another row is selected.
  selectRow(0);
}

// Builds a separate database and swaps it in at the end, keeping the database name. A preset that
// cannot be added is reported and the others still go in. What is not in the rows is not in the
// result.
void frmLensDataLogic::populateDatabaseFromGUI() {
  cLensDatabase fresh;
  fresh.databaseName = database.databaseName;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
    // Every row is kept, whatever its lens type.
    const auto preset = createLensDataFromListItem(r, false);
    if (!preset) continue;
    try {
      fresh.addDataForName(preset->name, *preset);
    } catch (const std::exception& ex) {
      const VbError e = toVbError(ex);
      app().dialogs().messageBox("Error occurred while adding a lens preset: " + preset->name + kCRLF + kCRLF +
                                     e.description(),
                                 vb::Critical, "Error " + std::to_string(e.number()));
    }
  }
  database = std::move(fresh);
}

// The rows must go into the database before it is written, or the file would get the presets as
// they were last loaded or saved. If writing throws, closed is not set.
void frmLensDataLogic::save() {
  populateDatabaseFromGUI();
  database.saveToFile();
  closed = true;
}

}  // namespace corv::desk
