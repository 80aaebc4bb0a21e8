// The Preferences dialog's logic: what each of its eight tabs shows of the
// settings, how every control is written back (with the range rules of its
// row), and the actions that work at once (Reset Autocreate Defaults, Clear
// Recently Used list). The dialog works on copies in its controls: opening
// fills every control from the settings, OK checks the temporary folder and
// then writes every control back; Cancel writes nothing.
//
// PreferencesValues holds exactly what the controls hold (texts of the text
// boxes, indexes of the lists and option groups, check states); the window
// copies it to and from its widgets and leaves every rule to this module.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

class cSettings;

// The tabs, in the order the dialog shows them.
enum class PreferencesTab { FilesDirs, Display, Behavior, Advanced, Plugins, Misc, Autocreate, GPS };
inline constexpr int kPreferencesTabCount = 8;
// "Files/Dirs", "Display", "Behavior", "Advanced", "Plugins", "Misc", "Autocreate", "GPS".
const std::array<const char*, kPreferencesTabCount>& preferencesTabCaptions();

// ---- The fixed lists of the dialog --------------------------------------------

std::vector<std::string> markerSizeItems();        // "1" .. "20"
std::vector<std::string> fontSizeItems();          // "6", "8", .. "24"
std::vector<std::string> zoomFactorItems();        // "Off", "0.5", "1", .. "7.5"
std::vector<std::string> zoomRadiusItems();        // "0" .. "15", "20", "25"
std::vector<std::string> previewScaleItems();      // "5%", "10%", .. "50%"
std::vector<std::string> repositionRadiusItems();  // "1" .. "25"
std::vector<std::string> processorCountItems();    // "Auto", "1" .. "16"
std::vector<std::string> elevationUnitItems();     // "Feet", "Meters"

// The map services offered in the GPS tab; each address carries "%lat%" and "%lon%".
struct MapAddressPreset {
  std::string name;
  std::string address;
};
const std::vector<MapAddressPreset>& mapAddressPresets();
// The list of the map box: the current setting first, then every preset
// address that differs from it.
std::vector<std::string> mapUrlItems(const std::string& current);

// ---- Conversion and range rules (text as typed -> stored value) ------------------
// Numbers are read leniently (a comma counts as decimal point, text that is no
// number reads as 0) and then meet the rule of their row.
namespace prefrules {
// Whole number 1..200, else 3.
std::int16_t scrollAmount(const std::string& text);
// Whole number 5..1000, else 50.
std::int16_t controlPointFrequency(const std::string& text);
// Percent: the number / 100; below 0.5 or above 2 gives 1.
float paddingFactor(const std::string& text);
// The factor as shown: factor x 100, rounded.
std::string paddingFactorText(float factor);
// Kept within 0.01 .. 0.99.
float magnification(const std::string& text);
// 0 or less gives 1.
float focalLengthMultiplier(const std::string& text);
// The number of an item of a numeric list box whose text was typed ("25%"
// -> 25); nothing when the text is not one of the items, which keeps the
// stored value.
std::optional<std::int16_t> listedNumber(const std::string& text, const std::vector<std::string>& items);
// A whole number as read (no range); nothing when it does not fit 32 bits.
std::optional<std::int32_t> wholeNumber(const std::string& text);
// A text that is exactly a whole number (blanks around it allowed); nothing otherwise.
std::optional<std::int32_t> strictWholeNumber(const std::string& text);
// A number as read, single precision; nothing when it does not fit.
std::optional<float> single(const std::string& text);
// The text a single shows in a box (shortest form, "." as decimal point).
std::string singleText(float value);
// List positions of the settings (-1: the value is not in the list).
int zoomFactorIndex(float zoomFactor);
int zoomRadiusIndex(std::int16_t radius);
int previewScaleIndex(std::int16_t percent);
}  // namespace prefrules

// ---- What the controls hold --------------------------------------------------------
// An index of -1 means nothing is chosen; OK then keeps the stored value.
struct PreferencesValues {
  // Files/Dirs
  std::string optimizerLocation;    // txtHelperPrograms 2
  std::string stitcherLocation;     // txtHelperPrograms 0
  bool checkForCorvweave = false;
  int previewViewerOption = 0;      // 0 own preview viewer, 1 external viewer
  std::string viewerApplication;    // txtHelperPrograms 1
  bool useSystemDefaultViewer = false;
  std::string temporaryDirectory;   // txtHelperPrograms 3
  std::string tempScriptName;       // txtHelperPrograms 4
  bool useLongNames = false;        // the opposite of useShortFileNames

  // Display
  int markerStyle = -1;
  std::string markerWidth;          // comboMarker 1 (editable)
  std::string markerRadius;         // comboMarker 0 (editable)
  std::string markerFontSize;       // comboMarker 2 (editable)
  bool showCPDistances = false, showMicroPositionAmounts = false, showImageNamesOnTabs = false;
  bool showToolbar = false, showTabHeaders = false;
  int screenTabPosition = -1;
  int zoomFactorIndex = -1;
  int zoomRadiusIndex = -1;
  bool zoomFollowsCursor = false;
  std::string paddingFactor, paddingFactor2;

  // Behavior
  bool showWizard = false, autoScrollBarSet = false, setRollForAllImages = false;
  bool autoRegenerateMorphLines = false, lowThreadPriority = false, autoSizeColumnWidths = false;
  bool croppedTiffOutput = false, croppedFinalOutput = false, launchFinalImage = false;
  bool searchRawForExif = false, recycleIntermediate = false;
  std::string scrollAmount, controlPointFrequency;
  int jpegQuality = 90;             // 0 .. 100
  std::string previewScale;         // comboPreviewScale (editable)

  // Advanced
  bool antiAliasPreview = false, antiAliasOutput = false, moveToLikelyPosition = false;
  bool reposition = false, repositionWithoutPrompting = false, microPositionT1T2 = false;
  int repositionRadiusIndex = -1;
  std::string autoOptimizerString;

  // Plugins
  int controlPointPicker = -1, preProcessing = -1, stacking = -1, blending = -1;

  // Misc
  bool overrideFocalLengthMultiplier = false;
  std::string focalLengthMultiplier;
  std::string mLineExtraParameters;
  bool useControlPointsOption = false, maximizeAtStartup = false, minimizeMemoryUse = false;
  std::string magnifierRatio;
  int processorCountIndex = -1;

  // Autocreate
  int fovMethod = -1;
  std::string autoCreateFocalLength;   // txtAutoCreateFOV 0
  std::string autoCreateMultiplier;    // txtAutoCreateFOV 1 (shows the Misc multiplier while overridden)
  std::string pickerPointCount;        // txtAutoCreateCPCount 0
  std::string firstThinCount, secondThinCount, thirdThinCount;  // 1, 2, 4
  std::string medianRatio;             // txtAutoCreateCPCount 3
  bool autoCreateAutoSave = false, failThreshold = false;
  std::string failThresholdAmount;
  int defaultOutput = -1;              // 0 preview, 1 final
  bool performStacking = false;

  // GPS
  std::array<bool, 4> gpsSearchLocation{};  // application, project, image, user folder
  std::string gpsDataDirectory, gpsFileExtension;
  int gpsInterpolation = -1;
  std::string gpsIgnoreThreshold, exifUtcOffset, localUtcOffset;
  int elevationUnits = -1;
  std::string mapUrl;
  std::vector<std::string> mapUrlList;
  bool gpsAutoSearch = false, gpsFastParse = false;
};

// The name by which a refusal names a box of the dialog ("Viewer scroll
// speed": its caption, shortened where the caption is a sentence), which the
// window also gives the box as its accessible name; empty for a box that
// takes any text.
std::string preferencesBoxName(std::string PreferencesValues::*box);

class PreferencesModel {
 public:
  // Works on that settings object; fills the controls at once.
  explicit PreferencesModel(cSettings& settings);

  PreferencesValues values;

  // Every control from the settings (the order of the tabs). A step that
  // fails is logged ("Error populating from settings ...") and the next one runs.
  void fill();

  // ---- Controls that follow others ---------------------------------------------
  // "Viewer Application:", its box, its Browse... and the default-viewer box.
  bool externalViewerControlsVisible() const { return values.previewViewerOption == 1; }
  bool viewerBoxEnabled() const { return !values.useSystemDefaultViewer; }
  // "Micro-position control point without prompting..." and the radius list.
  bool microPositionControlsEnabled() const { return values.reposition; }
  // The Autocreate multiplier box follows the Misc override at opening and at
  // every change of tab: while the override is checked it shows the Misc
  // multiplier, disabled, with the note "(See 'misc' tab)".
  void followMiscMultiplier();
  bool autoCreateMultiplierEnabled() const { return !multiplierFollowsMisc_; }
  bool seeMiscNoteVisible() const { return multiplierFollowsMisc_; }

  // ---- Buttons ---------------------------------------------------------------------
  // OK: false, after the message, when the temporary folder is empty or does
  // not exist (nothing is stored then, from any tab); otherwise the controls
  // are written into the settings and the main window refreshes itself. Only
  // what the user changed in this dialog is written: a setting changed
  // elsewhere while it was open (another Preferences, a dialog of its own)
  // keeps that change unless this dialog's control for it was changed too.
  // Before anything is stored every box the user changed that must hold a
  // name, a number in the range of its row or an item of its list is judged
  // (the optimizer and stitcher locations, the temporary script name and the
  // GPX extension not empty, the scroll speed 1..200, the line spacing
  // 5..1000 pixels, the magnification increment 0.01..0.99, the Auto Size
  // factors 50..200 whole percents, the multipliers from 0.001, the
  // Auto-Create focal length and median factor above 0, the Auto-Create
  // counts and the GPS seconds whole numbers, the ACPD threshold a number
  // from 0): the first refused is said naming its box, refusedTab() is its
  // tab, and nothing is stored.
  bool accept();
  PreferencesTab refusedTab() const { return refusedTab_; }
  // "Reset Autocreate Defaults": the Auto-Create settings get their defaults at
  // once and every control is filled again from the settings.
  void resetAutoCreateDefaults();
  // "Clear Recently Used list": the list is emptied at once and the
  // recent-projects menu rebuilt.
  void clearRecentlyUsedList();
  // The result of "Browse..." for a program box, or nothing when cancelled.
  std::optional<std::string> browseForProgram(const std::string& current) const;

  // ---- What the main window and other dialogs lend the dialog -------------------------
  // Run after OK stored the values (refreshScreensAfterPreferencesChange).
  std::function<void()> refreshScreens;
  // Rebuilds the recent-projects menu (refreshRecentlyUsedProjectMenu).
  std::function<void()> refreshRecentlyUsedMenu;

  cSettings& settings() { return settings_; }

 private:
  void store();
  // The message that refuses the first box that cannot be taken (its tab in
  // `tab`); empty when every box can.
  static std::string refusal_(const PreferencesValues& v, const PreferencesValues& filled, PreferencesTab& tab);
  // Writes every control into s, with the rules of its row.
  static void storeValues(const PreferencesValues& v, cSettings& s);

  cSettings& settings_;
  // What the controls showed when they were last filled from the settings,
  // and those settings then.
  PreferencesValues filled_;
  std::shared_ptr<const cSettings> opened_;
  bool multiplierFollowsMisc_ = false;
  PreferencesTab refusedTab_ = PreferencesTab::FilesDirs;
  std::string ownMultiplierText_;
};

}  // namespace corv::desk
