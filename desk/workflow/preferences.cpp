/*
 * Moves the program's settings into the editable values of a preferences dialog and back, with the
 * lists the boxes offer and the rules for reading typed text. fill() copies the settings into
 * values, then keeps two baselines: the values as first shown and the settings as they were at
 * that moment. accept() checks the temporary folder, judges the boxes whose text changed, and only
 * then lets store() write. store() compares against both baselines, so a setting changed elsewhere
 * while the dialog was open is not overwritten by a box the user left alone. Several lists tie an
 * item's position to the stored number, so a list, its index rule in fill() and its inverse in
 * storeValues() have to change together.
 */
#include "desk/workflow/preferences.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <variant>

#include "desk/project/scripttext.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"
#include "desk/workflow/stageprograms.h"

namespace corv::desk {

namespace {


// Both ends are included when the step lands on the upper one: numbers(6, 24, 2) gives 6, 8 and so
// on up to 24, ten items.
std::vector<std::string> numbers(int from, int to, int step = 1) {
  std::vector<std::string> out;
  for (int n = from; n <= to; n += step) out.push_back(std::to_string(n));
  return out;
}

// The whole number a text reads as (Val, then halves to even); nothing when
// it does not fit the 16-bit range.
std::optional<std::int16_t> readInt16(const std::string& text) {
  try {
    return vbCInt(mCDbl(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A list position for a value, or an "Invalid property value" error (the list
// refused it) that the filling step logs.
int checkedIndex(int index, std::size_t count) {
  // The throw comes before the caller's assignment, so a refused position leaves the box at the
  // default that fill() gave it.
  if (index < 0 || static_cast<std::size_t>(index) >= count) throw VbError(vberr::InvalidPropertyValue);
  return index;
}

// fill() reads any non-zero setting as on, while this writes exactly 1 or 0, so another non-zero
// number becomes 1 once it is stored.
std::int16_t flag(bool on) { return on ? 1 : 0; }

// The ranges of the number boxes, both ends included: a value typed outside
// its range is refused, one the box showed from the settings and the user
// left is stored by the rule of its row.
struct WholeRange {
  std::int16_t lowest, highest;
};
// These limits serve both the judges of typed text and the fallback rules in prefrules, so the two
// cannot drift apart. The padding limits are percents, while the setting is a factor: 50 to 200
// stands for 0.5 to 2.0.
constexpr WholeRange kScrollAmount{1, 200}, kControlPointFrequency{5, 1000}, kPaddingPercent{50, 200};
constexpr double kLowestMagnification = 0.01, kHighestMagnification = 0.99;

}  // namespace

// The array's size comes from kPreferencesTabCount. If that count grows without a new caption
// here, the last entry is a null pointer and the code still compiles.
const std::array<const char*, kPreferencesTabCount>& preferencesTabCaptions() {
  static const std::array<const char*, kPreferencesTabCount> captions = {
      "Files/Dirs", "Display", "Behavior", "Advanced", "Plugins", "Misc", "Autocreate", "GPS"};
  return captions;
}

// A size sits at position size - 1, which fill() relies on when it looks up the item.
std::vector<std::string> markerSizeItems() { return numbers(1, 20); }
// A size sits at position size / 2 - 3: 6 is item 0, 12 is item 3 and 24 is item 9.
std::vector<std::string> fontSizeItems() { return numbers(6, 24, 2); }

// The position is twice the zoom factor, with "Off" standing for 0: item 3 is 1.5 and item 15 is
// 7.5. zoomFactorIndex() and storeValues() both compute with this layout.
std::vector<std::string> zoomFactorItems() {
  std::vector<std::string> out{"Off"};
  for (int half = 1; half <= 15; ++half) out.push_back(formatSingle(half / 2.0, 1));
  return out;
}

// Up to 15 the position equals the radius, but 20 and 25 sit at positions 16 and 17. That is why
// the radius is searched for in the list and never computed from the position.
std::vector<std::string> zoomRadiusItems() {
  std::vector<std::string> out = numbers(0, 15);
  out.push_back("20");
  out.push_back("25");
  return out;
}

// A percent sits at position percent / 5 - 1, so 5% is item 0 and 50% is item 9.
std::vector<std::string> previewScaleItems() {
  std::vector<std::string> out;
  for (int p = 5; p <= 50; p += 5) out.push_back(std::to_string(p) + "%");
  return out;
}

// A radius sits at position radius - 1; fill() subtracts the 1 and storeValues() adds it back.
std::vector<std::string> repositionRadiusItems() { return numbers(1, 25); }

// The position itself is the stored setting: 0 is "Auto" and 4 is four processors. An item put in
// anywhere but at the end would change the meaning of stored settings.
std::vector<std::string> processorCountItems() {
  std::vector<std::string> out{"Auto"};
  for (const std::string& n : numbers(1, 16)) out.push_back(n);
  return out;
}

// The position is what gets stored, so the order of the two items must stay.
std::vector<std::string> elevationUnitItems() { return {"Feet", "Meters"}; }

const std::vector<MapAddressPreset>& mapAddressPresets() {
  static const std::vector<MapAddressPreset> presets = {
      {"Google Map", "https://maps.google.com/maps?q=%lat%,%lon%"},
      {"Google Satellite", "https://maps.google.com/maps?t=h&q=%lat%,%lon%"},
      {"OpenStreetMap", "https://www.openstreetmap.org/?mlat=%lat%&mlon=%lon%#map=16/%lat%/%lon%"},
      {"MapQuest", "https://www.mapquest.com/maps/map.adp?latlongtype=decimal&latitude=%lat%&longitude=%lon%"},
  };
  return presets;
}

// The current address always comes first, even when it is empty, so fill() can take the front of
// the list as the box's text. A preset equal to it is left out so that it does not appear twice.
std::vector<std::string> mapUrlItems(const std::string& current) {
  std::vector<std::string> out{current};
  for (const MapAddressPreset& preset : mapAddressPresets())
    if (preset.address != current) out.push_back(preset.address);
  return out;
}

// ---- Rules ---------------------------------------------------------------------------

namespace prefrules {

// Unreadable text and numbers outside 1 to 200 give 3; they are not moved to the nearest limit.
// "200" stays 200, while "0" and "201" both become 3.
std::int16_t scrollAmount(const std::string& text) {
  const auto n = readInt16(text);
  return n && *n >= kScrollAmount.lowest && *n <= kScrollAmount.highest ? *n : std::int16_t{3};
}

// Works like scrollAmount() with the range 5 to 1000 and the fallback 50, so "4" becomes 50 and
// not 5.
std::int16_t controlPointFrequency(const std::string& text) {
  const auto n = readInt16(text);
  return n && *n >= kControlPointFrequency.lowest && *n <= kControlPointFrequency.highest ? *n : std::int16_t{50};
}

// Turns the percent in the box into the stored factor: "150" becomes 1.5. Unreadable text and
// factors outside 0.5 to 2.0 give 1.0, so "40" means no adjustment and not the lowest one.
float paddingFactor(const std::string& text) {
  const auto percent = single(text);
  if (!percent) return 1.0f;
  const float factor = mcSng(static_cast<double>(*percent) / 100.0);
  return factor < kPaddingPercent.lowest / 100.0f || factor > kPaddingPercent.highest / 100.0f ? 1.0f : factor;
}

// Rounding to a whole percent hides the inexactness of a float: 1.1f times 100 is slightly above
// 110 and shows as "110". A factor too large for the conversion shows as "100", matching the
// fallback of paddingFactor().
std::string paddingFactorText(float factor) {
  try {
    return std::to_string(vbCLng(static_cast<double>(factor) * 100.0));
  } catch (const std::exception&) {
    return "100";
  }
}

// Unlike the other ranges, this one clamps: "2" gives 0.99 and "0" gives 0.01. Only text that
// cannot be read takes the fallback, 0.99.
float magnification(const std::string& text) {
  const auto value = single(text);
  if (!value) return 0.99f;
  return std::clamp(*value, static_cast<float>(kLowestMagnification), static_cast<float>(kHighestMagnification));
}

// Zero, negative and unreadable multipliers all become 1, which leaves a focal length as it is.
float focalLengthMultiplier(const std::string& text) {
  const auto value = single(text);
  return value && *value > 0 ? *value : 1.0f;
}

// An empty refusal means the text was accepted, and item then holds the matching list entry. The
// field name is left blank because the message is only tested, never shown. std::stoi stops at the
// first character that is no digit, so "25%" gives 25.
std::optional<std::int16_t> listedNumber(const std::string& text, const std::vector<std::string>& items) {
  std::string item;
  if (!listItemRefusal("", text, items, &item).empty()) return std::nullopt;
  return static_cast<std::int16_t>(std::stoi(item));
}

// The lenient reading: a fraction is rounded instead of refused. Nothing comes back when the
// conversion fails, and keep() in storeValues() then leaves the stored number alone.
std::optional<std::int32_t> wholeNumber(const std::string& text) {
  try {
    return vbCLng(mCDbl(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Uses the same check that judges the dialog's count boxes, so typed text is stored by the rule it
// was accepted by. The lower bound is the smallest 32-bit number, which leaves negative values to
// the judge's own range.
std::optional<std::int32_t> strictWholeNumber(const std::string& text) {
  std::int32_t kept = 0;
  if (!countRefusal("", text, std::numeric_limits<std::int32_t>::min(), kNoWholeLimit, &kept).empty())
    return std::nullopt;
  return kept;
}

// Turns a failed conversion into an empty result so that each caller picks its own answer:
// paddingFactor() uses 1.0, magnification() 0.99, and keep() leaves the stored value.
std::optional<float> single(const std::string& text) {
  try {
    return mcSng(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string singleText(float value) { return vbTextSingle(value); }

// Inverse of the list's layout: a factor of 1.5 gives 3. The result may lie past the end of the
// list, for instance 16 for a factor of 8, so fill() passes it through checkedIndex().
int zoomFactorIndex(float zoomFactor) {
  try {
    return vbCInt(static_cast<double>(zoomFactor) * 2.0);
  } catch (const std::exception&) {
    return -1;
  }
}

// A radius the list lacks, such as 17, gives -1. fill() stores that as it is, and storeValues()
// then leaves the setting untouched.
int zoomRadiusIndex(std::int16_t radius) {
  const auto items = zoomRadiusItems();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (std::stoi(items[i]) == radius) return static_cast<int>(i);
  return -1;
}

// 25 gives 25 / 5 - 1 = 4. The result is not checked against the list: 60 gives 11, which listText
// in fill() refuses.
int previewScaleIndex(std::int16_t percent) {
  try {
    return vbCInt(percent / 5.0 - 1.0);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace prefrules

// ---- The model ---------------------------------------------------------------------------

PreferencesModel::PreferencesModel(cSettings& settings) : settings_(settings) { fill(); }

// Replaces everything in values and takes new baselines, so edits not yet stored are lost when it
// runs again. Each setting is copied in its own step, because one bad setting must not keep the
// rest of the dialog from being filled.
void PreferencesModel::fill() {
  const cSettings& s = settings_;
  PreferencesValues& v = values;
  v = PreferencesValues{};
  // Has to be cleared before followMiscMultiplier() runs at the end; otherwise that call would
  // treat the multiplier just read as already replaced and not remember it.
  multiplierFollowsMisc_ = false;
  // Runs one assignment and logs its failure. The box concerned keeps what it held before the
  // throw, which is the default unless the step had already set it.
  const auto step = [](const auto& action) {
    try {
      action();
    } catch (const VbError& e) {
      debugOutput("Error populating from settings " + e.description());
    } catch (const std::exception& e) {
      debugOutput("Error populating from settings " + toVbError(e).description());
    }
  };
  // An editable numeric list: the item of the value, else the value itself.
  const auto listText = [](int index, const std::vector<std::string>& items, std::int32_t value) {
    if (index >= 0 && static_cast<std::size_t>(index) < items.size()) return items[static_cast<std::size_t>(index)];
    throw VbError(vberr::InvalidPropertyValue, "Invalid property value (" + std::to_string(value) + ")");
  };

  // Files/Dirs
  step([&] { v.optimizerLocation = s.PTOptimizerLocation; });
  step([&] { v.stitcherLocation = s.PTStitcherLocation; });
  step([&] { v.checkForCorvweave = s.checkForCorvweave != 0; });
  // Option 0 is the internal viewer and 1 the other choice, the reverse of the setting. Any
  // setting other than 1 shows as option 1.
  step([&] { v.previewViewerOption = s.useInternalPreviewViewer == 1 ? 0 : 1; });
  step([&] { v.viewerApplication = s.previewViewer; });
  step([&] { v.useSystemDefaultViewer = s.useSystemDefaultViewer != 0; });
  step([&] { v.temporaryDirectory = s.temporaryDirectory; });
  step([&] { v.tempScriptName = s.tempScriptName; });
  step([&] { v.useLongNames = !s.useShortFileNames; });

  // Display
  step([&] { v.markerStyle = checkedIndex(s.markerType, 4); });
  // A value the list does not hold shows as typed text (which OK keeps).
  step([&] {
    // The plain number goes in first because listText throws before the second assignment. A
    // radius of 30 asks for item 29 of 20, so the box keeps "30".
    v.markerWidth = std::to_string(s.radius);
    v.markerWidth = listText(s.radius - 1, markerSizeItems(), s.radius);
  });
  step([&] {
    // The width box belongs to radius and the radius box to drawWidth. storeValues() uses the same
    // pairing, so changing it on one side only would swap the two settings at each store.
    v.markerRadius = std::to_string(s.drawWidth);
    v.markerRadius = listText(s.drawWidth - 1, markerSizeItems(), s.drawWidth);
  });
  step([&] {
    v.markerFontSize = std::to_string(s.controlPointFontSize);
    // Size 12 gives 12 / 2 - 3 = 3, the fourth item, "12".
    v.markerFontSize = listText(vbCInt(s.controlPointFontSize / 2.0 - 3.0), fontSizeItems(), s.controlPointFontSize);
  });
  step([&] { v.showCPDistances = s.showCPDistanceOnImages != 0; });
  step([&] { v.showMicroPositionAmounts = s.showMicroPositionAmountOnImages != 0; });
  step([&] { v.showImageNamesOnTabs = s.showImageNamesOnControlPointTabs != 0; });
  step([&] { v.showToolbar = s.showToolbar != 0; });
  step([&] { v.showTabHeaders = s.showScreenTabs != 0; });
  step([&] { v.screenTabPosition = checkedIndex(s.screenTabPosition, 4); });
  step([&] { v.zoomFactorIndex = checkedIndex(prefrules::zoomFactorIndex(s.zoomFactor), zoomFactorItems().size()); });
  step([&] { v.zoomRadiusIndex = prefrules::zoomRadiusIndex(s.zoomWindowCircleRadius); });
  step([&] { v.zoomFollowsCursor = s.closeUpFollowsCursor != 0; });
  step([&] { v.paddingFactor = prefrules::paddingFactorText(s.autoSizePaddingFactor); });
  step([&] { v.paddingFactor2 = prefrules::paddingFactorText(s.autoSizePaddingFactor2); });

  // Behavior
  step([&] { v.showWizard = s.showWizard != 0; });
  step([&] { v.autoScrollBarSet = s.autoScrollSet != 0; });
  step([&] { v.setRollForAllImages = s.setRollForAllImagesEqualToReferencePoint != 0; });
  step([&] { v.autoRegenerateMorphLines = s.autoRegenerateMorphToFit; });
  // Only 64 shows as ticked. storeValues() writes 64 or 32, so another stored priority shows as
  // unticked and becomes 32.
  step([&] { v.lowThreadPriority = s.threadPriority == 64; });
  step([&] { v.autoSizeColumnWidths = s.autoSizeListViewColumnWidths; });
  step([&] { v.croppedTiffOutput = s.croppedTiffOutput != 0; });
  step([&] { v.croppedFinalOutput = s.croppedFinalOutput != 0; });
  step([&] { v.launchFinalImage = s.launchFinalImage != 0; });
  step([&] { v.searchRawForExif = s.extractEXIFFromRaw != 0; });
  step([&] { v.recycleIntermediate = s.recycleIntermediateFiles != 0; });
  step([&] { v.scrollAmount = std::to_string(s.scrollAmount); });
  step([&] { v.controlPointFrequency = std::to_string(s.controlPointFrequency); });
  step([&] {
    // A quality outside the range still shows at the nearest end: 120 shows as 100. The throw
    // after the assignment only gets the mismatch logged.
    v.jpegQuality = std::clamp<int>(s.JPEG_Quality, 0, 100);  // the slider's range
    if (v.jpegQuality != s.JPEG_Quality) throw VbError(vberr::InvalidPropertyValue);
  });
  step([&] {
    v.previewScale = std::to_string(s.previewPercent) + "%";
    v.previewScale = listText(prefrules::previewScaleIndex(s.previewPercent), previewScaleItems(), s.previewPercent);
  });

  // Advanced
  step([&] { v.antiAliasPreview = s.antiAliasPreview != 0; });
  step([&] { v.antiAliasOutput = s.antiAliasOutput != 0; });
  step([&] { v.moveToLikelyPosition = s.moveCursorToLikelyPosition; });
  step([&] { v.reposition = s.repositionControlPoints != 0; });
  step([&] { v.repositionWithoutPrompting = s.repositionWithoutPrompting != 0; });
  step([&] { v.microPositionT1T2 = s.microPositionT1T2ControlPoints; });
  step([&] { v.repositionRadiusIndex = checkedIndex(s.repositionControlPointRadius - 1, repositionRadiusItems().size()); });
  step([&] { v.autoOptimizerString = s.autoOptimizerInstructions; });

  // Plugins
  step([&] { v.controlPointPicker = checkedIndex(s.autopanoSoftware, 4); });
  step([&] { v.preProcessing = checkedIndex(s.preProcessingSoftware, 2); });
  step([&] { v.stacking = checkedIndex(s.stackingSoftware, 3); });
  step([&] { v.blending = checkedIndex(s.blendingSoftware, 3); });

  // Misc
  step([&] { v.overrideFocalLengthMultiplier = s.overRideEXIFFocalLengthMultiplier != 0; });
  step([&] { v.focalLengthMultiplier = prefrules::singleText(s.focalLengthMultiplier); });
  step([&] { v.mLineExtraParameters = s.m_line_extra_parameters; });
  step([&] { v.useControlPointsOption = s.controlPointSettingOption != 0; });
  step([&] { v.maximizeAtStartup = s.maximizeAtStartup != 0; });
  step([&] { v.minimizeMemoryUse = s.minimizeCorvweaveMemoryUse != 0; });
  step([&] { v.magnifierRatio = prefrules::singleText(s.viewerMagnificationFactor); });
  step([&] { v.processorCountIndex = checkedIndex(s.processorCount, processorCountItems().size()); });

  // Autocreate
  step([&] { v.fovMethod = checkedIndex(s.autoCreateFOVMethod, 2); });
  step([&] { v.autoCreateFocalLength = prefrules::singleText(s.autoCreateDefaultFocalLength); });
  step([&] { v.autoCreateMultiplier = prefrules::singleText(s.autoCreateDefaultMultiplier); });
  step([&] { v.pickerPointCount = std::to_string(s.autoCreateAutopanoKeyCount); });
  step([&] { v.firstThinCount = std::to_string(s.autoCreateFirstThinCount); });
  step([&] { v.secondThinCount = std::to_string(s.autoCreateSecondThinCount); });
  step([&] { v.thirdThinCount = std::to_string(s.autoCreateThirdThinCount); });
  step([&] { v.medianRatio = prefrules::singleText(s.autoCreateSecondThinMedianRatio); });
  step([&] { v.autoCreateAutoSave = s.autoCreateAutoSave != 0; });
  step([&] { v.failThreshold = s.autoCreateFailThresholdSetting != 0; });
  step([&] { v.failThresholdAmount = prefrules::singleText(s.autoCreateFailThresholdAmount); });
  step([&] { v.defaultOutput = checkedIndex(s.autoCreateDefaultOutputFormat, 2); });
  step([&] { v.performStacking = s.autoCreatePerformStacking != 0; });

  // GPS
  step([&] {
    // The order is application, project, image and custom folder. storeValues() reads the same
    // four by position, so the two must agree.
    v.gpsSearchLocation = {s.gps_search_app_dir, s.gps_search_project_dir, s.gps_search_image_dir,
                           s.gps_search_custom_dir};
  });
  step([&] { v.gpsDataDirectory = s.gps_custom_directory; });
  step([&] { v.gpsFileExtension = s.gps_file_extension; });
  step([&] { v.gpsInterpolation = checkedIndex(s.gps_trackpoint_interpolation_method, 4); });
  step([&] { v.gpsIgnoreThreshold = std::to_string(s.gps_time_ignore_threshold); });
  step([&] { v.exifUtcOffset = std::to_string(s.gps_exif_utc_time_offset); });
  step([&] { v.localUtcOffset = std::to_string(s.gps_local_utc_time_offset); });
  step([&] { v.elevationUnits = checkedIndex(s.gps_elevation_units, elevationUnitItems().size()); });
  step([&] {
    v.mapUrlList = mapUrlItems(s.gps_map_url);
    v.mapUrl = v.mapUrlList.front();
  });
  step([&] { v.gpsAutoSearch = s.gps_populate_when_saving; });
  step([&] { v.gpsFastParse = s.gps_fast_parse; });

  // Remembers the multiplier from the settings before the next call may replace it with the one
  // from the Misc tab.
  ownMultiplierText_ = v.autoCreateMultiplier;
  followMiscMultiplier();
  // Taken after the multiplier has followed the Misc tab, so that a replaced text does not count
  // as typed by the user. refusal_() and store() both compare against this copy.
  filled_ = values;
  // A copy and not a reference: store() needs the settings as they were now in order to notice
  // changes made elsewhere later.
  opened_ = std::make_shared<const cSettings>(settings_);
}

// While the override is ticked, the Autocreate multiplier shows the Misc one; unticking brings the
// earlier text back. With "1.6" of its own and "1.5" on Misc, ticking shows "1.5" and unticking
// "1.6" again. The flag lets the own text be saved only on the first call after ticking, so
// repeated calls merely copy the current Misc text and cannot overwrite the saved one.
void PreferencesModel::followMiscMultiplier() {
  if (values.overrideFocalLengthMultiplier) {
    if (!multiplierFollowsMisc_) ownMultiplierText_ = values.autoCreateMultiplier;
    values.autoCreateMultiplier = values.focalLengthMultiplier;
    multiplierFollowsMisc_ = true;
  } else if (multiplierFollowsMisc_) {
    values.autoCreateMultiplier = ownMultiplierText_;
    multiplierFollowsMisc_ = false;
  }
}

// Returns false with the settings unchanged when the temporary folder or a box is refused, and
// true once everything is stored.
bool PreferencesModel::accept() {
  const std::string folder = removeBackslash(values.temporaryDirectory);
  std::error_code ec;
  // An empty name or one of spaces only is caught before the disk is asked. The error_code form of
  // is_directory does not throw, so a folder that cannot be examined counts as missing.
  if (folder.find_first_not_of(' ') == std::string::npos || !std::filesystem::is_directory(folder, ec)) {
    app().dialogs().messageBox(std::string("Temporary directory does not appear to be set correctly.  ") +
                                   kProgramTitle +
                                   " may not operate as expected without a temporary directory specified",
                               0, "");
    return false;
  }
  // Every box is judged before anything is stored: a value the program
  // cannot work with is refused naming its box, and nothing changes.
  if (const std::string refusal = refusal_(values, filled_, refusedTab_); !refusal.empty()) {
    // By now refusedTab_ names the tab that holds the refused box.
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  // The Misc multiplier may have been edited since the last call, so it is copied once more before
  // storing; otherwise the Autocreate setting could receive an older text.
  followMiscMultiplier();
  store();
  // Runs after store() so that the screens read the new settings. The callback may be unset.
  if (refreshScreens) refreshScreens();
  return true;
}

namespace {

using V = PreferencesValues;
using Judge = std::function<std::string(const std::string& field, const std::string& text)>;

// Every box that must hold a name, a number or one of its list's items, in
// the order of the tabs: its tab, its name in messages (without its article)
// and its judge.
struct JudgedBox {
  PreferencesTab tab;
  // A pointer to member lets one row read the same box from both the current and the first shown
  // values.
  std::string V::*box;
  const char* name;
  Judge judge;
};

// Builds the table once, on the first call. Each judge returns an empty string for accepted text
// and otherwise the message to show. The judges outlive this call, so they hold their limits and
// lists by copy; only within refers to a local, and it is used just while the table is built.
const std::vector<JudgedBox>& judgedBoxes() {
  constexpr double kUnbounded = std::numeric_limits<double>::infinity();
  constexpr std::int32_t kLowestWhole = std::numeric_limits<std::int32_t>::min();
  const auto count = [](std::int32_t lowest, std::int32_t highest) -> Judge {
    return [=](const std::string& f, const std::string& t) { return countRefusal(f, t, lowest, highest); };
  };
  const auto within = [&count](WholeRange r) { return count(r.lowest, r.highest); };
  const auto range = [](double lowest, double highest) -> Judge {
    return [=](const std::string& f, const std::string& t) { return numberRangeRefusal(f, t, lowest, highest); };
  };
  const auto above0 = [](const char* unit) -> Judge {
    return [=](const std::string& f, const std::string& t) { return positiveNumberRefusal(f, unit, t); };
  };
  const auto listed = [](std::vector<std::string> items) -> Judge {
    return [=](const std::string& f, const std::string& t) { return listItemRefusal(f, t, items); };
  };
  const Judge multiplier = [](const std::string& f, const std::string& t) { return multiplierRefusal(f, t); };
  const Judge required = [](const std::string& f, const std::string& t) { return requiredNameRefusal(f, t); };
  // A name the program joins to its private temporary folder.
  const Judge fileName = [](const std::string& f, const std::string& t) {
    // The check for a missing name goes first, so an empty box gets that message and the folder
    // rule only sees a name that is there.
    const std::string empty = requiredNameRefusal(f, t);
    return empty.empty() ? ownFolderNameRefusal(f, t) : empty;
  };
  using T = PreferencesTab;
  // The order of the rows decides which refusal the user sees, since refusal_() stops at the
  // first. A box without a row here is not judged by it, and its text goes straight to the rule in
  // storeValues().
  static const std::vector<JudgedBox> boxes = {
      // The stitcher and the optimizer are the suite's own programs: every
      // engine action needs them.
      {T::FilesDirs, &V::optimizerLocation, "optimizer location", required},
      {T::FilesDirs, &V::stitcherLocation, "stitcher location", required},
      {T::FilesDirs, &V::tempScriptName, kTempScriptNameCaption, fileName},
      {T::Display, &V::markerRadius, "marker radius", listed(markerSizeItems())},
      {T::Display, &V::markerWidth, "marker width", listed(markerSizeItems())},
      {T::Display, &V::markerFontSize, "marker font size", listed(fontSizeItems())},
      // Shown as whole percents: a fraction typed would not be what the box shows.
      {T::Display, &V::paddingFactor, "Auto Size parameters FOV adjustment factor (percent)", within(kPaddingPercent)},
      {T::Display, &V::paddingFactor2, "Auto Size parameters width/height adjustment factor (percent)",
       within(kPaddingPercent)},
      {T::Behavior, &V::scrollAmount, "viewer scroll speed", within(kScrollAmount)},
      {T::Behavior, &V::controlPointFrequency, "spacing of control points created from lines (pixels)",
       within(kControlPointFrequency)},
      {T::Behavior, &V::previewScale, "preview panorama size", listed(previewScaleItems())},
      {T::Misc, &V::focalLengthMultiplier, "focal length multiplier", multiplier},
      {T::Misc, &V::magnifierRatio, "image viewer magnification size ratio increment",
       range(kLowestMagnification, kHighestMagnification)},
      {T::Autocreate, &V::autoCreateFocalLength, "Auto-Create focal length", above0("mm")},
      {T::Autocreate, &V::autoCreateMultiplier, "Auto-Create focal length multiplier", multiplier},
      // 0 leaves the finder's own number of points.
      {T::Autocreate, &V::pickerPointCount, "number of points per image pair to retrieve from the control point finder",
       count(0, kNoWholeLimit)},
      {T::Autocreate, &V::firstThinCount, "number of control points to keep for the 1st optimization", count(1, 32767)},
      {T::Autocreate, &V::secondThinCount, "number of control points to keep for the 2nd optimization", count(1, 32767)},
      {T::Autocreate, &V::thirdThinCount, "number of control points to keep for the 3rd optimization", count(1, 32767)},
      {T::Autocreate, &V::medianRatio, "median distance factor for removing control points", above0("")},
      {T::Autocreate, &V::failThresholdAmount, "ACPD threshold", range(0, kUnbounded)},
      {T::GPS, &V::gpsFileExtension, "GPX file extension", required},
      {T::GPS, &V::gpsIgnoreThreshold, "number of seconds away from the image time to ignore data points",
       count(0, kNoWholeLimit)},
      {T::GPS, &V::exifUtcOffset, "EXIF/UTC offset (seconds)", count(kLowestWhole, kNoWholeLimit)},
      {T::GPS, &V::localUtcOffset, "Local/UTC offset (seconds)", count(kLowestWhole, kNoWholeLimit)},
  };
  return boxes;
}

}  // namespace

// Gives a box's name with a capital first letter for use at the start of a text, and an empty
// string for a box that has no row in the table.
std::string preferencesBoxName(std::string PreferencesValues::*box) {
  if (box == &V::temporaryDirectory) return "Temporary directory";  // as its message names it
  for (const JudgedBox& b : judgedBoxes())
    if (b.box == box) {
      std::string name = b.name;
      // The cast is needed because std::toupper is undefined for negative values, which a plain
      // char can hold.
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      return name;
    }
  return {};
}

// Returns the first refusal in table order, or an empty string when nothing is refused. tab is
// written only together with a refusal.
std::string PreferencesModel::refusal_(const PreferencesValues& v, const PreferencesValues& filled,
                                       PreferencesTab& tab) {
  // Only what the user typed is judged: a box still showing what the
  // settings held at opening keeps the rule of its row.
  for (const JudgedBox& b : judgedBoxes()) {
    // A scroll amount of 500 in the settings shows as "500" and passes here while untouched;
    // scrollAmount() then turns it into 3 when it is stored. The same "500" typed over another
    // number is refused.
    if (v.*b.box == filled.*b.box) continue;
    if (std::string refusal = b.judge(std::string("The ") + b.name, v.*b.box); !refusal.empty()) {
      tab = b.tab;
      return refusal;
    }
  }
  return {};
}

// Merges three states: the settings now, the settings at filling and the dialog. The values are
// first written into copies, and the live settings change only in the loop at the end.
void PreferencesModel::store() {
  // Starts from the current settings, so a field that storeValues() skips keeps its present value.
  cSettings edited = settings_;
  storeValues(values, edited);
  // What the controls would have written untouched, over the settings as
  // they were when the controls were filled.
  cSettings untouched = *opened_;
  // Storing changes some values even when no box was touched, by rounding or fallback. Running the
  // first shown values through the same rules separates that from a real edit.
  storeValues(filled_, untouched);
  // A setting changed elsewhere since then is taken from the dialog only
  // when the user changed it here too; every other one as the dialog has it.
  const cSettings& opened = *opened_;
  // Only members listed in cSettings::fields() reach the live settings; a new setting written in
  // storeValues() but absent from that list would be dropped here.
  for (const cSettings::FieldInfo& f : cSettings::fields())
    std::visit(
        [&](auto member) {
          // Say the scroll amount was 3 at filling and is now 10. If the box was left alone, both
          // copies hold 3 and 10 stays. If the user typed 7, then 7 differs from 3 and replaces
          // the 10.
          const bool changedElsewhere = !(settings_.*member == opened.*member);
          if (!changedElsewhere || !(edited.*member == untouched.*member)) settings_.*member = edited.*member;
        },
        f.field);
}

// Writes to the settings passed in and not to settings_, because store() runs it on two separate
// copies. It has to treat both alike, or a difference would look like an edit by the user.
void PreferencesModel::storeValues(const PreferencesValues& v, cSettings& s) {
  // An empty result means the text could not be used, and the stored value stays.
  const auto keep = [](auto& field, const auto& value) {
    if (value) field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
  };
  // A negative position means that nothing in the list is chosen, and the stored choice stays.
  const auto option = [](auto& field, int index) {
    if (index >= 0) field = static_cast<std::remove_reference_t<decltype(field)>>(index);
  };

  // Files/Dirs
  s.PTOptimizerLocation = locationOrDefault(&cSettings::PTOptimizerLocation, v.optimizerLocation);
  s.PTStitcherLocation = locationOrDefault(&cSettings::PTStitcherLocation, v.stitcherLocation);
  s.checkForCorvweave = flag(v.checkForCorvweave);
  s.useInternalPreviewViewer = v.previewViewerOption == 0 ? 1 : 0;
  s.previewViewer = v.viewerApplication;
  s.useSystemDefaultViewer = flag(v.useSystemDefaultViewer);
  // Shortened the same way as in accept(), so the folder stored is the one that was found to
  // exist.
  s.temporaryDirectory = removeBackslash(v.temporaryDirectory);
  s.tempScriptName = v.tempScriptName;
  s.useShortFileNames = !v.useLongNames;

  // Display
  option(s.markerType, v.markerStyle);
  keep(s.radius, prefrules::listedNumber(v.markerWidth, markerSizeItems()));
  keep(s.drawWidth, prefrules::listedNumber(v.markerRadius, markerSizeItems()));
  keep(s.controlPointFontSize, prefrules::listedNumber(v.markerFontSize, fontSizeItems()));
  s.showCPDistanceOnImages = flag(v.showCPDistances);
  s.showMicroPositionAmountOnImages = flag(v.showMicroPositionAmounts);
  s.showImageNamesOnControlPointTabs = flag(v.showImageNamesOnTabs);
  s.showToolbar = flag(v.showToolbar);
  s.showScreenTabs = flag(v.showTabHeaders);
  option(s.screenTabPosition, v.screenTabPosition);
  // Position 0 is "Off" and is stored as 0; position 3 is stored as 1.5. A position of -1 matches
  // neither branch, so the setting stays.
  if (v.zoomFactorIndex == 0) s.zoomFactor = 0;
  else if (v.zoomFactorIndex > 0) s.zoomFactor = static_cast<float>(v.zoomFactorIndex) / 2.0f;
  // Goes through the item's text because the last two positions differ from their radii: position
  // 16 stores 20.
  if (v.zoomRadiusIndex >= 0 && static_cast<std::size_t>(v.zoomRadiusIndex) < zoomRadiusItems().size())
    s.zoomWindowCircleRadius = static_cast<std::int16_t>(std::stoi(zoomRadiusItems()[static_cast<std::size_t>(v.zoomRadiusIndex)]));
  s.closeUpFollowsCursor = flag(v.zoomFollowsCursor);
  s.autoSizePaddingFactor = prefrules::paddingFactor(v.paddingFactor);
  s.autoSizePaddingFactor2 = prefrules::paddingFactor(v.paddingFactor2);

  // Behavior
  s.showWizard = flag(v.showWizard);
  s.autoScrollSet = flag(v.autoScrollBarSet);
  s.setRollForAllImagesEqualToReferencePoint = flag(v.setRollForAllImages);
  s.autoRegenerateMorphToFit = v.autoRegenerateMorphLines;
  s.threadPriority = v.lowThreadPriority ? 64 : 32;
  s.autoSizeListViewColumnWidths = v.autoSizeColumnWidths;
  s.croppedTiffOutput = flag(v.croppedTiffOutput);
  s.croppedFinalOutput = flag(v.croppedFinalOutput);
  s.launchFinalImage = flag(v.launchFinalImage);
  s.extractEXIFFromRaw = flag(v.searchRawForExif);
  s.recycleIntermediateFiles = flag(v.recycleIntermediate);
  s.scrollAmount = prefrules::scrollAmount(v.scrollAmount);
  s.controlPointFrequency = prefrules::controlPointFrequency(v.controlPointFrequency);
  // Limited before the cast, so that a larger number cannot wrap around in 16 bits.
  s.JPEG_Quality = static_cast<std::int16_t>(std::clamp(v.jpegQuality, 0, 100));
  // A scale typed into the box that is no list item keeps the stored one.
  keep(s.previewPercent, prefrules::listedNumber(v.previewScale, previewScaleItems()));

  // Advanced
  s.antiAliasPreview = flag(v.antiAliasPreview);
  s.antiAliasOutput = flag(v.antiAliasOutput);
  s.moveCursorToLikelyPosition = v.moveToLikelyPosition;
  s.repositionControlPoints = flag(v.reposition);
  s.repositionWithoutPrompting = flag(v.repositionWithoutPrompting);
  s.microPositionT1T2ControlPoints = v.microPositionT1T2;
  if (v.repositionRadiusIndex >= 0) s.repositionControlPointRadius = static_cast<std::int16_t>(v.repositionRadiusIndex + 1);
  s.autoOptimizerInstructions = trimSpacesAndTabs(v.autoOptimizerString);

  // Plugins
  option(s.autopanoSoftware, v.controlPointPicker);
  option(s.preProcessingSoftware, v.preProcessing);
  option(s.stackingSoftware, v.stacking);
  option(s.blendingSoftware, v.blending);

  // Misc
  s.overRideEXIFFocalLengthMultiplier = flag(v.overrideFocalLengthMultiplier);
  s.focalLengthMultiplier = prefrules::focalLengthMultiplier(v.focalLengthMultiplier);
  s.m_line_extra_parameters = v.mLineExtraParameters;
  s.controlPointSettingOption = flag(v.useControlPointsOption);
  s.maximizeAtStartup = flag(v.maximizeAtStartup);
  s.minimizeCorvweaveMemoryUse = flag(v.minimizeMemoryUse);
  s.viewerMagnificationFactor = prefrules::magnification(v.magnifierRatio);
  option(s.processorCount, v.processorCountIndex);

  // Autocreate: numbers as read, no range rules (a number too large for its
  // field keeps the stored one).
  option(s.autoCreateFOVMethod, v.fovMethod);
  keep(s.autoCreateDefaultFocalLength, prefrules::single(v.autoCreateFocalLength));
  // With the override ticked, this text is the Misc multiplier, since accept() has copied it over
  // before storing.
  keep(s.autoCreateDefaultMultiplier, prefrules::single(v.autoCreateMultiplier));
  keep(s.autoCreateAutopanoKeyCount, prefrules::wholeNumber(v.pickerPointCount));
  keep(s.autoCreateFirstThinCount, prefrules::wholeNumber(v.firstThinCount));
  keep(s.autoCreateSecondThinCount, prefrules::wholeNumber(v.secondThinCount));
  keep(s.autoCreateThirdThinCount, prefrules::wholeNumber(v.thirdThinCount));
  keep(s.autoCreateSecondThinMedianRatio, prefrules::single(v.medianRatio));
  s.autoCreateAutoSave = flag(v.autoCreateAutoSave);
  s.autoCreateFailThresholdSetting = flag(v.failThreshold);
  keep(s.autoCreateFailThresholdAmount, prefrules::single(v.failThresholdAmount));
  option(s.autoCreateDefaultOutputFormat, v.defaultOutput);
  s.autoCreatePerformStacking = flag(v.performStacking);

  // GPS
  s.gps_search_app_dir = v.gpsSearchLocation[0];
  s.gps_search_project_dir = v.gpsSearchLocation[1];
  s.gps_search_image_dir = v.gpsSearchLocation[2];
  s.gps_search_custom_dir = v.gpsSearchLocation[3];
  s.gps_custom_directory = v.gpsDataDirectory;
  s.gps_file_extension = v.gpsFileExtension;
  option(s.gps_trackpoint_interpolation_method, v.gpsInterpolation);
  // Text that is not a whole number keeps the stored threshold.
  keep(s.gps_time_ignore_threshold, prefrules::strictWholeNumber(v.gpsIgnoreThreshold));
  keep(s.gps_exif_utc_time_offset, prefrules::wholeNumber(v.exifUtcOffset));
  keep(s.gps_local_utc_time_offset, prefrules::wholeNumber(v.localUtcOffset));
  option(s.gps_elevation_units, v.elevationUnits);
  // Any address is kept as typed; the list beside it only offers choices and is not stored.
  s.gps_map_url = v.mapUrl;
  s.gps_populate_when_saving = v.gpsAutoSearch;
  s.gps_fast_parse = v.gpsFastParse;
}

// Takes effect at once, without waiting for accept(). The refill is needed to show the defaults
// and to renew the baselines; without it, store() would take the reset for a change made
// elsewhere. It also discards unsaved edits on the other tabs.
void PreferencesModel::resetAutoCreateDefaults() {
  settings_.setAutoCreateDefaults();
  fill();
}

// Clears the list in the live settings straight away, so leaving the dialog without accepting does
// not bring it back. The menu is refreshed only if a callback is set.
void PreferencesModel::clearRecentlyUsedList() {
  settings_.colRecentlyUsedProjects.clear();
  if (refreshRecentlyUsedMenu) refreshRecentlyUsedMenu();
}

std::optional<std::string> PreferencesModel::browseForProgram(const std::string& current) const {
  return browseForProgramFile(current);
}

}  // namespace corv::desk
