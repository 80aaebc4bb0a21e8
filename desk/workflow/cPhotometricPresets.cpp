/*
 * Holds presets in memory under their names, moves them to and from a bar-separated text file, and
 * finds the one nearest to a given camera, aperture and focal length. A preset keeps its values as
 * a single setting string, which the getters parse by letter at each call. addPreset and
 * deletePreset change the memory only, so savePresets has to follow for a change to last.
 * PresetLoadModel serves the dialog on top of this: highlightClosestMatch picks a row, then load
 * or cancel fills the results that the caller reads.
 */
#include "desk/workflow/cPhotometricPresets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>

#include "desk/services/cFileReader.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"

namespace corv::desk {

namespace {

constexpr const char* CRLF = "\r\n";
// Both the distance of a preset that cannot be compared and the starting best in
// getPresetClosestTo. The strict comparison there keeps such a preset from being chosen.
constexpr double kNoMatch = 999999;

// A bar left in a name would be read back as a field separator and shift the fields after it.
std::string withoutBars(std::string text) {
  std::replace(text.begin(), text.end(), '|', '_');
  return text;
}

std::string twoDecimals(double value) { return formatFixed(value, 2, 2); }

}  // namespace

// ---- One preset -----------------------------------------------------------------------

double cPhotometricPreset::getParam(const std::string& letter) const {
  std::string value = getOptionValue(setting, letter);
  if (value.empty()) return 0;
  if (value.front() == '"') value = unquoteString(value);
  // A value that cannot be converted counts as 0, just like a missing letter, so one bad entry
  // does not stop a row from being shown.
  try {
    return mCDbl(value);
  } catch (const std::exception&) {
    return 0;
  }
}

std::string cPhotometricPreset::getExposure() const { return twoDecimals(getParam("X")); }

std::string cPhotometricPreset::getWhitebalance() const {
  return twoDecimals(getParam("Y")) + "," + twoDecimals(getParam("Z"));
}

std::string cPhotometricPreset::getVignette() const {
  return twoDecimals(getParam("T")) + "," + twoDecimals(getParam("U")) + "," + twoDecimals(getParam("V")) + " (" +
         twoDecimals(getParam("P")) + "," + twoDecimals(getParam("Q")) + ")";
}

std::string cPhotometricPreset::getResponseCurve() const {
  std::string out;
  for (const char* letter : {"I", "J", "K", "L", "M"}) {
    if (!out.empty()) out += ",";
    out += twoDecimals(getParam(letter));
  }
  return out;
}

double cPhotometricPreset::distanceFrom(double otherAperture, double otherFocalLength) const {
  if (aperture == 0 || focalLength == 0) return kNoMatch;
  // Each difference is divided by the smaller of the two values, so swapping preset and image
  // gives the same result. F8 at 50 mm against F10 at 60 mm gives 2/8 + 10/50 = 0.45. The
  // arguments are divisors too and should be above 0.
  return std::fabs(aperture - otherAperture) / std::min(aperture, otherAperture) +
         std::fabs(focalLength - otherFocalLength) / std::min(focalLength, otherFocalLength);
}

// The parameters are all doubles, so the compiler does not notice two swapped arguments. The
// letters written here are the ones getParam looks up later.
std::string photometricSettingText(double x, double y, double z, double p, double Q, double t, double U, double v,
                                   double i, double J, double K, double L, double M) {
  const auto f = [](double value) { return formatFixed(value, 1, 6); };
  return "X" + f(x) + " Y" + f(y) + " Z" + f(z) + " P" + f(p) + " Q" + f(Q) + " T" + f(t) + " U" + f(U) + " V" +
         f(v) + " I" + f(i) + " J" + f(J) + " K" + f(K) + " L" + f(L) + " M" + f(M);
}

// ---- The file ---------------------------------------------------------------------------

std::string photometricPresetsFilePath() { return getAppDataSubFolder(true) + "/photometric_settings.txt"; }

cPhotometricPresets::cPhotometricPresets() : cPhotometricPresets(photometricPresetsFilePath()) {}

cPhotometricPresets::cPhotometricPresets(std::string filePath) : filePath_(std::move(filePath)) { loadPresets(); }

void cPhotometricPresets::loadPresets() {
  presets_.clear();
  try {
    std::error_code ec;
    // With ec the check reports trouble by returning false instead of throwing, so a path that
    // cannot be queried is treated like a missing file.
    if (!std::filesystem::exists(filePath_, ec)) return;
    cFileReader reader;
    // The reader's own message is switched off so that a failure reaches the user once, through
    // the catch below.
    reader.setShowError(false);
    const std::optional<LineList> lines = reader.ReadFile(filePath_);
    if (!lines) throw VbError(vberr::PathFileAccess, reader.lastError());
    for (const std::string& line : *lines) {
      const std::vector<std::string> fields = splitToCollection(line, "|", true);
      if (fields.size() < 5) continue;
      auto preset = std::make_shared<cPhotometricPreset>();
      preset->name = fields[0];
      preset->cameraModel = fields[1];
      // An exception from either conversion leaves the loop for the catch: presets from earlier
      // lines stay, and later lines are not read.
      preset->aperture = mCDbl(fields[2]);
      preset->focalLength = mCDbl(fields[3]);
      preset->setting = fields[4];
      if (presets_.hasKey(preset->name) || preset->name.empty()) continue;  // the first of a name wins
      presets_.add(preset, preset->name);
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) + " loading photometric setting: " + e.description(),
                               vb::OKOnly, "");
  }
}

std::string cPhotometricPresets::fileText() const {
  std::string text;
  for (const auto& p : presets_)
    text += p->name + "|" + p->cameraModel + "|" + vbText(p->aperture) + "|" + vbText(p->focalLength) + "|" +
            p->setting + CRLF;
  return text;
}

bool cPhotometricPresets::savePresets() {
  const int error = writeFileAtomically(filePath_, fileText());
  if (error == 0) return true;
  app().dialogs().messageBox("Error " + std::to_string(vbErrorFromErrno(error)) + " saving photometric setting: " +
                                 std::strerror(error),
                             vb::OKOnly, "");
  return false;
}

bool cPhotometricPresets::containsPreset(const std::string& name) const {
  // addPreset stores names with bars replaced, so the lookup has to do the same: "a|b" is found as
  // "a_b". getPreset and deletePreset do not convert and need the name as stored.
  return presets_.hasKey(withoutBars(name));
}

void cPhotometricPresets::addPreset(const std::string& name, const std::string& setting,
                                    const std::string& cameraModel, const std::string& apertureText,
                                    const std::string& focalLengthText) {
  auto preset = std::make_shared<cPhotometricPreset>();
  preset->name = withoutBars(name);
  preset->cameraModel = withoutBars(cameraModel);
  preset->aperture = mCDbl(apertureText);
  preset->focalLength = mCDbl(focalLengthText);
  preset->setting = setting;
  // Both numbers are converted by now, so an exception there leaves the old preset in place.
  if (presets_.hasKey(preset->name)) presets_.remove(preset->name);
  presets_.add(preset, preset->name);
}

void cPhotometricPresets::deletePreset(const std::string& name) {
  if (presets_.hasKey(name)) presets_.remove(name);
}

std::shared_ptr<cPhotometricPreset> cPhotometricPresets::getPreset(const std::string& name) const {
  // Hands out the held object itself, so changes made to it show in the collection;
  // getPresetClosestTo returns a copy instead.
  const auto* found = presets_.find(name);
  return found ? *found : nullptr;
}

std::shared_ptr<cPhotometricPreset> cPhotometricPresets::getPresetClosestTo(const std::string& cameraModel,
                                                                           double aperture,
                                                                           double focalLength) const {
  try {
    std::shared_ptr<cPhotometricPreset> best;
    double bestDistance = kNoMatch;
    for (const auto& p : presets_) {
      if (p->cameraModel != cameraModel) continue;
      const double d = p->distanceFrom(aperture, focalLength);
      if (d < bestDistance) {
        bestDistance = d;
        best = p;
      }
    }
    return best ? best->clone() : nullptr;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("getPresetClosestTo error " + std::to_string(e.number()) + ": " + e.description());
    return nullptr;
  }
}

// ---- Save dialog ------------------------------------------------------------------------

std::string proposePresetName(const cPhotometricPresets& presets, const std::string& name) {
  if (!presets.containsPreset(name)) return name;
  std::string candidate;
  for (int counter = 1; counter <= 254; ++counter) {
    const std::string digits = std::to_string(counter);
    // Pads to three digits: 7 gets two zeros and becomes "007", 42 becomes "042".
    candidate = name + " (" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits + ")";
    if (!presets.containsPreset(candidate)) break;
  }
  return candidate;
}

// ---- Load dialog --------------------------------------------------------------------------

std::vector<std::string> presetRow(const cPhotometricPreset& preset) {
  return {preset.name,          preset.cameraModel,        vbText(preset.aperture), vbText(preset.focalLength),
          preset.getExposure(), preset.getWhitebalance(), preset.getVignette(),    preset.getResponseCurve()};
}

PresetLoadModel::PresetLoadModel(std::string filePath) : presets(std::move(filePath)) {}

std::vector<std::string> PresetLoadModel::rowNames() const {
  std::vector<std::string> names;
  for (const auto& p : presets.getPresets()) names.push_back(p->name);
  return names;
}

void PresetLoadModel::highlightClosestMatch(const std::string& cameraModel, double aperture, double focalLength) {
  if (cameraModel.empty() || aperture <= 0 || focalLength <= 0) return;
  std::string focal = formatFixed(focalLength, 1, 1);
  if (focal.rfind("0.", 0) == 0) focal.erase(0, 1);  // "####.0" shows no leading zero
  currentImageLabel = cameraModel + " | F" + formatFixed(aperture, 1, 1) + " | " + focal + "mm";
  labelColour = MatchColour::Black;
  // The label is already filled, so the image's data shows even when no preset fits; selectedRow
  // then keeps its earlier value.
  const auto closest = presets.getPresetClosestTo(cameraModel, aperture, focalLength);
  if (!closest) return;
  const std::vector<std::string> names = rowNames();
  for (std::size_t r = 0; r < names.size(); ++r)
    if (names[r] == closest->name) selectedRow = static_cast<int>(r);
  const double distance = closest->distanceFrom(aperture, focalLength);
  // For a preset at F8 and 50 mm, an image at F8 and 51 mm is 0.02 away and gives green, and 54 mm
  // is 0.08 away and gives red. At 60 mm the distance is 0.2 and the label stays black, though the
  // row is still selected.
  if (distance < 0.04) labelColour = MatchColour::Green;
  else if (distance < 0.1) labelColour = MatchColour::Red;
}

void PresetLoadModel::load() {
  // Set before the selection is looked at: without a valid row the caller gets a non-zero
  // updateSettings together with a null preset and has to test both.
  updateSettings = imagesOption == 0 ? 2 : 1;
  preset.reset();
  const std::vector<std::string> names = rowNames();
  if (selectedRow >= 0 && static_cast<std::size_t>(selectedRow) < names.size())
    preset = presets.getPreset(names[static_cast<std::size_t>(selectedRow)]);
}

void PresetLoadModel::cancel() {
  updateSettings = 0;
  preset.reset();
}

void PresetLoadModel::deleteSelected() {
  const std::vector<std::string> names = rowNames();
  if (selectedRow < 0 || static_cast<std::size_t>(selectedRow) >= names.size()) return;
  presets.deletePreset(names[static_cast<std::size_t>(selectedRow)]);
  presets.savePresets();
  // Reading the file back makes the list show what is stored, also when the save has failed.
  presets.loadPresets();
  // Rows after the deleted one move up, so the old index would point at another preset.
  selectedRow = -1;
}

}  // namespace corv::desk
