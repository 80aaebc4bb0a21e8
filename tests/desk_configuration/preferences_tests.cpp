// The Preferences dialog's logic: every control from the settings and back,
// the range rules, the temporary-folder check, and the buttons that act at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "desk/services/cSettings.h"
#include "desk/workflow/preferences.h"
#include "tests/desk_services/desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::test::readFile;
namespace fs = std::filesystem;

namespace {

// Checks the Preferences logic without a window: a PreferencesModel is filled from a cSettings,
// the test edits the texts, indexes and check marks in its values, and accept() either stores them
// and returns true, or shows a message and returns false. The fixture starts from default settings
// whose ini file and temporary folder lie under the test's own directory. Message boxes are
// recorded by the dialogs object of the base fixture, so a test can compare their exact text and
// count.
class PreferencesTest : public DeskTest {
 protected:
  PreferencesTest() {
    s.setDefaults();
    s.m_inifile = (temp / "corvdesk.ini").string();
    // The folder has to exist before any accept(), because a missing temporary folder refuses the
    // whole OK, whatever else the test edited.
    fs::create_directories(temp / "tmp");
    s.temporaryDirectory = (temp / "tmp").string();
  }

  // The file the settings would write now.
  std::string iniText(cSettings& settings) {
    // Saving goes by m_inifile, so the path is pointed at a scratch file for the one call and
    // corvdesk.ini is left untouched. Afterwards it is set to the fixture's corvdesk.ini, not to
    // the path the settings came with: settings that use another file would be redirected by this
    // call.
    settings.m_inifile = (temp / "snapshot.ini").string();
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns a string.
    EXPECT_TRUE(settings.saveToDisk());
    settings.m_inifile = (temp / "corvdesk.ini").string();
    return readFile(temp / "snapshot.ini");
  }

  // The count runs on until dialogs->calls is cleared. A test that loops has to clear the calls
  // first or compare with a count taken earlier.
  std::size_t messages() const { return dialogs->count("messageBox"); }

  cSettings s;
};

}  // namespace

// A settings file with many values away from their defaults, read by a fresh
// program: Preferences opened and closed with OK, and the file saved again, is
// the same file byte for byte.
TEST_F(PreferencesTest, OkWithoutEditsLeavesTheSettingsFileByteIdentical) {
  // The blank in the path has to survive the ini file and the text box, as does the one in the
  // script name below.
  s.PTOptimizerLocation = "/opt/pano tools/PToptimizer";
  s.previewViewer = "eog";
  s.useInternalPreviewViewer = 0;
  s.useSystemDefaultViewer = 0;
  s.tempScriptName = "My Script.txt";
  s.useShortFileNames = true;
  s.markerType = 3;
  s.radius = 30;  // not in its list: shown as typed text, kept
  s.drawWidth = 7;
  s.controlPointFontSize = 22;
  s.showScreenTabs = 1;
  s.screenTabPosition = 3;
  // A fractional zoom factor, although the control for it is a list handled by index: OK without
  // an edit must not round it to a neighbouring item.
  s.zoomFactor = 6.5f;
  s.zoomWindowCircleRadius = 25;
  s.closeUpFollowsCursor = 0;
  // The boxes for these two factors work in whole percents ("50" typed is 0.5 stored), so 1.35 and
  // 0.75 correspond to 135 and 75 there and must come back as the same floats.
  s.autoSizePaddingFactor = 1.35f;
  s.autoSizePaddingFactor2 = 0.75f;
  // 32 is the value behind the unchecked low priority box; 64 is the checked one.
  s.threadPriority = 32;
  s.scrollAmount = 150;
  // Just below the upper limit of 1000 for this box, so it counts as valid and must not be moved.
  s.controlPointFrequency = 999;
  s.JPEG_Quality = 73;
  s.previewPercent = 35;
  s.repositionControlPoints = 1;
  s.repositionControlPointRadius = 19;
  s.autoOptimizerInstructions = "opyaw, autolevel";
  s.autopanoSoftware = 1;
  s.preProcessingSoftware = 1;
  s.stackingSoftware = 0;
  s.blendingSoftware = 2;
  s.focalLengthMultiplier = 1.6f;
  s.m_line_extra_parameters = "i3";
  // One of the values that would show a careless float conversion: 0.37 has no exact binary form,
  // so its text has to be short on screen and still lead back to the same text in the file.
  s.viewerMagnificationFactor = 0.37f;
  s.processorCount = 12;
  s.autoCreateFOVMethod = 1;
  s.autoCreateDefaultFocalLength = 17.5f;
  s.autoCreateDefaultMultiplier = 1.25f;
  s.autoCreateSecondThinMedianRatio = 2.25f;
  s.autoCreateFailThresholdAmount = 3.5f;
  s.autoCreateDefaultOutputFormat = 0;
  s.gps_search_app_dir = true;
  s.gps_custom_directory = "{project_dir}/gps";
  s.gps_trackpoint_interpolation_method = 3;
  // 0 is the lowest value this box accepts and must not be mistaken for an empty or unset one.
  s.gps_time_ignore_threshold = 0;
  // Offsets may be negative, unlike the ignore threshold above, whose range starts at 0.
  s.gps_exif_utc_time_offset = -3600;
  s.gps_local_utc_time_offset = 7200;
  s.gps_elevation_units = 1;
  s.gps_map_url = "https://example.org/map?at=%lat%,%lon%";
  // The list of recent projects is not edited through OK; it is here to show that accepting the
  // dialog leaves it alone.
  s.colRecentlyUsedProjects = {"/p/one.cvn", "/p/two.cvn"};
  ASSERT_TRUE(s.saveToDisk());
  // The reference is what saveToDisk() itself wrote, so the comparison at the end is between two
  // runs of the same writer and does not depend on the layout of the file.
  const std::string before = readFile(s.m_inifile);

  cSettings read;
  // Defaults go in first. A value that readFromDisk() failed to take over would then be saved as
  // its default and make the two files differ.
  read.setDefaults();
  read.m_inifile = s.m_inifile;
  read.readFromDisk();
  PreferencesModel dialog(read);
  ASSERT_TRUE(dialog.accept());
  ASSERT_TRUE(read.saveToDisk());
  EXPECT_EQ(readFile(read.m_inifile), before);
  // An OK without edits must also be silent, even though the marker radius of 30 is not an item of
  // its list.
  EXPECT_EQ(messages(), 0u);
}

// Runs one table of typed texts through a fresh dialog per row. A row without a refusal must be
// stored; a row with one must be answered by a single message that names the box and quotes the
// text, with the setting left as it was.
TEST_F(PreferencesTest, RangeRulesOfTheNumberBoxes) {
  // The member pointer picks the text box to type into, and stored reads the matching setting
  // back. Reading it as a double lets one table cover whole-number and float settings alike. In a
  // refused row, expected is the default of that setting.
  struct Case {
    const char* what;
    std::string PreferencesValues::*box;
    const char* text;
    std::function<double(const cSettings&)> stored;
    double expected;
    const char* refusal = nullptr;  // the start of the message that refuses the text
  };
  const auto scroll = [](const cSettings& x) { return double(x.scrollAmount); };
  const auto lines = [](const cSettings& x) { return double(x.controlPointFrequency); };
  const auto padding = [](const cSettings& x) { return double(x.autoSizePaddingFactor); };
  const auto padding2 = [](const cSettings& x) { return double(x.autoSizePaddingFactor2); };
  const auto magnifier = [](const cSettings& x) { return double(x.viewerMagnificationFactor); };
  const auto acpd = [](const cSettings& x) { return double(x.autoCreateFailThresholdAmount); };
  const auto multiplier = [](const cSettings& x) { return double(x.focalLengthMultiplier); };
  const auto keyCount = [](const cSettings& x) { return double(x.autoCreateAutopanoKeyCount); };
  const auto ratio = [](const cSettings& x) { return double(x.autoCreateSecondThinMedianRatio); };
  const auto ignore = [](const cSettings& x) { return double(x.gps_time_ignore_threshold); };
  const auto exifOffset = [](const cSettings& x) { return double(x.gps_exif_utc_time_offset); };
  using V = PreferencesValues;
  // Both ends of a range are tried with their neighbours: 200 is stored for the scroll speed, 201
  // leaves the default 3. Blanks around a number are ignored (" 1 " gives 1), a decimal comma is
  // read as a point ("0,25" gives 0.25), and a whole number may be written with an exponent ("1e2"
  // gives 100), whereas "2.5" is refused where a whole number is wanted. "nan" and the overflowing
  // "1e400" are refused as well.
  const Case cases[] = {
      // A box outside the range of its row is refused, naming it: nothing is stored.
      {"scroll 0", &V::scrollAmount, "0", scroll, 3, "The viewer scroll speed must be a whole number from 1 to 200"},
      {"scroll 201", &V::scrollAmount, "201", scroll, 3, "The viewer scroll speed"},
      {"scroll 500", &V::scrollAmount, "500", scroll, 3, "The viewer scroll speed"},
      {"scroll -3", &V::scrollAmount, "-3", scroll, 3, "The viewer scroll speed"},
      {"scroll 200", &V::scrollAmount, "200", scroll, 200},
      {"scroll text", &V::scrollAmount, "fast", scroll, 3, "The viewer scroll speed"},
      {"scroll 1", &V::scrollAmount, " 1 ", scroll, 1},
      {"scroll huge", &V::scrollAmount, "99999999", scroll, 3, "The viewer scroll speed"},
      {"lines 0", &V::controlPointFrequency, "0", lines, 100,
       "The spacing of control points created from lines (pixels) must be a whole number from 5 to 1000"},
      {"lines 4", &V::controlPointFrequency, "4", lines, 100, "The spacing of control points"},
      {"lines 1001", &V::controlPointFrequency, "1001", lines, 100, "The spacing of control points"},
      {"lines 5", &V::controlPointFrequency, "5", lines, 5},
      {"lines 1000", &V::controlPointFrequency, "1000", lines, 1000},
      {"padding 40", &V::paddingFactor, "40", padding, 1,
       "The Auto Size parameters FOV adjustment factor (percent) must be a whole number from 50 to 200"},
      {"padding 250", &V::paddingFactor, "250", padding, 1, "The Auto Size parameters FOV"},
      {"padding nan", &V::paddingFactor, "nan", padding, 1, "The Auto Size parameters FOV"},
      {"padding 50", &V::paddingFactor, "50", padding, 0.5},
      {"padding fraction", &V::paddingFactor, "50.5", padding, 1, "The Auto Size parameters FOV"},
      {"padding 200", &V::paddingFactor2, "200", padding2, 2},
      {"padding text", &V::paddingFactor2, "x", padding2, 1, "The Auto Size parameters width/height"},
      {"magnification 1.5", &V::magnifierRatio, "1.5", magnifier, 0.5f,
       "The image viewer magnification size ratio increment must be a number from 0.01 to 0.99"},
      {"magnification 0", &V::magnifierRatio, "0", magnifier, 0.5f, "The image viewer magnification"},
      {"magnification 0.01", &V::magnifierRatio, "0.01", magnifier, 0.01f},
      {"magnification comma", &V::magnifierRatio, "0,25", magnifier, 0.25f},
      {"ACPD nan", &V::failThresholdAmount, "nan", acpd, 5, "The ACPD threshold must be a number of at least 0"},
      {"ACPD -1", &V::failThresholdAmount, "-1", acpd, 5, "The ACPD threshold"},
      {"ACPD 1e400", &V::failThresholdAmount, "1e400", acpd, 5, "The ACPD threshold"},
      {"ACPD 2.5", &V::failThresholdAmount, "2.5", acpd, 2.5},
      {"multiplier 0", &V::focalLengthMultiplier, "0", multiplier, 1,
       "The focal length multiplier must be a number of at least 0.001"},
      {"multiplier -2", &V::focalLengthMultiplier, "-2", multiplier, 1, "The focal length multiplier"},
      {"multiplier comma", &V::focalLengthMultiplier, "1,6", multiplier, 1.6f},
      {"key count negative", &V::pickerPointCount, "-7", keyCount, 20,
       "The number of points per image pair to retrieve from the control point finder must be a whole number from "
       "0 to 2147483647"},
      {"key count 0", &V::pickerPointCount, "0", keyCount, 0},
      {"median ratio 0", &V::medianRatio, "0", ratio, 1.5f,
       "The median distance factor for removing control points must be a number above 0"},
      {"median ratio comma", &V::medianRatio, "2,25", ratio, 2.25f},
      {"ignore threshold", &V::gpsIgnoreThreshold, "30", ignore, 30},
      {"ignore threshold not whole", &V::gpsIgnoreThreshold, "2.5", ignore, 60,
       "The number of seconds away from the image time to ignore data points must be a whole number from 0 to 2147483647"},
      {"ignore threshold text", &V::gpsIgnoreThreshold, "soon", ignore, 60, "The number of seconds away"},
      {"ignore threshold exponent", &V::gpsIgnoreThreshold, "1e2", ignore, 100},
      {"exif offset", &V::exifUtcOffset, "-18000", exifOffset, -18000},
      {"exif offset text", &V::exifUtcOffset, "-5h", exifOffset, 14400, "The EXIF/UTC offset (seconds)"},
  };
  for (const Case& c : cases) {
    // New settings for each row, because an accepted row stores its value and would change the
    // starting point of the next one.
    cSettings settings;
    settings.setDefaults();
    // accept() checks the temporary folder too. With the fixture's existing folder, a refusal can
    // come from the box under test and not from that check.
    settings.temporaryDirectory = s.temporaryDirectory;
    PreferencesModel dialog(settings);
    dialog.values.*c.box = c.text;
    // With the override checked, OK also carries the Misc multiplier into the autocreate
    // multiplier. Unchecking it keeps these rows to the one box they are about.
    if (c.box == &V::focalLengthMultiplier) dialog.values.overrideFocalLengthMultiplier = false;
    // Cleared after the model is built, so that the count below covers what accept() shows and
    // nothing from the filling.
    dialogs->calls.clear();
    // A full copy taken before OK. It lets a refused row be compared exactly with what was there,
    // without relying on the expected column.
    const cSettings before = settings;
    if (c.refusal) {
      EXPECT_FALSE(dialog.accept()) << c.what;
      ASSERT_EQ(messages(), 1u) << c.what;
      const std::string message = dialogs->texts("messageBox").back();
      // rfind with position 0 can match at the start alone, so this tests that the message begins
      // with the refusal text. The rows may therefore give just the first words of a long message.
      EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << c.what << ": " << message;
      // The message must quote the text as typed, for example: not "201".
      EXPECT_NE(message.find(std::string("not \"") + c.text + "\""), std::string::npos) << message;
      EXPECT_EQ(c.stored(settings), c.stored(before)) << c.what;
    } else {
      ASSERT_TRUE(dialog.accept()) << c.what;
      EXPECT_EQ(messages(), 0u) << c.what;
    }
    // Both sides are narrowed to float because several settings are floats: 1.6f widened to double
    // is not the double 1.6, and the comparison allows for the last few bits.
    EXPECT_FLOAT_EQ(static_cast<float>(c.stored(settings)), static_cast<float>(c.expected)) << c.what;
  }
}

// Four boxes hold names that may not be left empty. A text of blanks or a tab counts as empty too,
// and one such box refuses the whole OK, including valid changes made elsewhere in the dialog.
TEST_F(PreferencesTest, ARequiredNameIsRefusedWhenEmptyAndTheSettingsKeepTheirs) {
  struct Case {
    std::string PreferencesValues::*box;
    const char* text;
    const char* message;  // nullptr: taken
  };
  using V = PreferencesValues;
  const Case cases[] = {
      {&V::tempScriptName, "", "The Temporary Script Name must not be empty: Corvanta cannot work without it."},
      {&V::tempScriptName, "   ", "The Temporary Script Name must not be empty: Corvanta cannot work without it."},
      {&V::gpsFileExtension, "", "The GPX file extension must not be empty: Corvanta cannot work without it."},
      {&V::gpsFileExtension, "\t", "The GPX file extension must not be empty: Corvanta cannot work without it."},
      {&V::optimizerLocation, "", "The optimizer location must not be empty: Corvanta cannot work without it."},
      {&V::stitcherLocation, " ", "The stitcher location must not be empty: Corvanta cannot work without it."},
      {&V::tempScriptName, "Other.txt", nullptr},
      {&V::optimizerLocation, "/opt/pano/PTOptimizer", nullptr},
      {&V::gpsFileExtension, "log", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row has its own settings with the fixture's temporary folder and ini path: the folder
    // lets accept() get past its check, and the path is needed by the accepted rows, which save
    // and read back.
    cSettings settings;
    settings.setDefaults();
    settings.temporaryDirectory = s.temporaryDirectory;
    settings.m_inifile = s.m_inifile;
    // Keeps the default program locations, which the refused rows compare with instead of spelling
    // them out.
    const cSettings opened = settings;
    PreferencesModel dialog(settings);
    dialog.values.*c.box = c.text;
    dialog.values.scrollAmount = "150";  // another change of the same OK
    dialogs->calls.clear();
    // A row with a message expects false, a row with nullptr expects true.
    EXPECT_EQ(dialog.accept(), c.message == nullptr);
    if (c.message) {
      // Comparing the whole list also proves that there was one message box and no second one
      // after it.
      EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{c.message});
      EXPECT_EQ(settings.tempScriptName, "PanoTools_Script.txt");
      EXPECT_EQ(settings.gps_file_extension, "gpx");
      EXPECT_EQ(settings.scrollAmount, 3) << "nothing of the refused OK is stored";
      // After a refusal the model reports the tab that holds the offending box: GPS for the file
      // extension, FilesDirs for the script name and the two program locations.
      EXPECT_EQ(dialog.refusedTab(),
                c.box == &V::gpsFileExtension ? PreferencesTab::GPS : PreferencesTab::FilesDirs);
      EXPECT_EQ(settings.PTOptimizerLocation, opened.PTOptimizerLocation);
      EXPECT_EQ(settings.PTStitcherLocation, opened.PTStitcherLocation);
      // A refused row ends here, since it has nothing stored that could be read back.
      continue;
    }
    // What is stored is what the dialog shows after a restart.
    ASSERT_TRUE(settings.saveToDisk());
    // Goes through the file and a second cSettings, so the text has to survive saving, reading and
    // refilling, not just the assignment in memory.
    cSettings read;
    read.setDefaults();
    read.m_inifile = settings.m_inifile;
    read.readFromDisk();
    PreferencesModel reopened(read);
    EXPECT_EQ(reopened.values.*c.box, c.text);
  }
}

// Covers the two kinds of list control: those whose text can be typed, which are held as strings,
// and those picked by index. It checks how defaults are shown, how unlisted text is refused, how
// items are stored, and what happens to settings that no item matches.
TEST_F(PreferencesTest, ListBoxesStoreTheirItemsAndRefuseOtherText) {
  PreferencesModel dialog(s);
  EXPECT_EQ(dialog.values.previewScale, "20%");
  // The marker width box belongs to s.radius (default 5) and the marker radius box to s.drawWidth
  // (default 3), as the stored values further down show. Keep this pairing in mind when changing
  // either one.
  EXPECT_EQ(dialog.values.markerWidth, "5");
  EXPECT_EQ(dialog.values.markerRadius, "3");
  EXPECT_EQ(dialog.values.markerFontSize, "16");
  // The index is the position in the list, not the factor: item 0 is "Off", stored as 0, and item
  // 4 is the factor 2.
  EXPECT_EQ(dialog.values.zoomFactorIndex, 4);  // "2"
  EXPECT_EQ(dialog.values.zoomRadiusIndex, 10);
  EXPECT_EQ(dialog.values.processorCountIndex, 0);  // "Auto"

  // Typed text that is no list item is refused naming its box (a preview
  // scale of 0 would make every external preview empty), and nothing is stored.
  const struct {
    std::string PreferencesValues::*box;
    const char* typed;
    const char* message;
  } refused[] = {
      {&PreferencesValues::previewScale, "33%",
       "The preview panorama size must be one of the list's values (5%, 10%, 15%, 20%, 25%, 30%, 35%, 40%, 45%, "
       "50%), not \"33%\"."},
      {&PreferencesValues::markerWidth, "big",
       "The marker width must be one of the list's values (1 to 20), not \"big\"."},
      {&PreferencesValues::markerRadius, "0",
       "The marker radius must be one of the list's values (1 to 20), not \"0\"."},
      {&PreferencesValues::markerFontSize, "7",
       "The marker font size must be one of the list's values (6, 8, 10, 12, 14, 16, 18, 20, 22, 24), not \"7\"."},
  };
  for (const auto& r : refused) {
    // A new model for each row, all on the same s. This works because a refused OK leaves s
    // unchanged, so the next row again starts from the defaults.
    PreferencesModel typed(s);
    typed.values.*r.box = r.typed;
    // A valid edit beside the bad one. If accept() stored boxes one by one as it checked them,
    // this 150 could end up in the settings.
    typed.values.scrollAmount = "150";
    dialogs->calls.clear();
    EXPECT_FALSE(typed.accept());
    EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{r.message});
    EXPECT_EQ(s.scrollAmount, 3);
  }
  // The settings still hold their defaults after four refusals, so the dialog opened at the top of
  // the test is not out of date when it is used next.
  EXPECT_EQ(s.previewPercent, 20);
  EXPECT_EQ(s.radius, 5);
  EXPECT_EQ(s.drawWidth, 3);
  EXPECT_EQ(s.controlPointFontSize, 16);

  dialog.values.previewScale = "45%";
  dialog.values.markerWidth = "12";
  // The leading blank is dropped before the text is compared with the list, so this is the item
  // "2".
  dialog.values.markerRadius = " 2";
  dialog.values.markerFontSize = "24";
  dialog.values.zoomFactorIndex = 0;
  dialog.values.zoomRadiusIndex = 17;
  // For the processor list the index equals the count, because item 0 is "Auto": 16 is stored as
  // 16.
  dialog.values.processorCountIndex = 16;
  // This list starts at 1, so the stored radius is one more than the index: 24 gives 25.
  dialog.values.repositionRadiusIndex = 24;
  ASSERT_TRUE(dialog.accept());
  EXPECT_EQ(s.previewPercent, 45);
  EXPECT_EQ(s.radius, 12);
  EXPECT_EQ(s.drawWidth, 2);
  EXPECT_EQ(s.controlPointFontSize, 24);
  EXPECT_EQ(s.zoomFactor, 0.0f);  // "Off"
  // Index 17 stands for a radius of 25, so this list does not map by a fixed offset as the
  // reposition radius does and has to be looked up.
  EXPECT_EQ(s.zoomWindowCircleRadius, 25);
  EXPECT_EQ(s.processorCount, 16);
  EXPECT_EQ(s.repositionControlPointRadius, 25);

  // Values a list cannot show are logged while filling and kept by OK.
  logToFile();
  s.markerType = 9;
  s.processorCount = 40;
  s.zoomFactor = 12;
  s.gps_elevation_units = 4;
  // The model has to be built after logToFile(), because the log entry is written while the
  // constructor fills the controls.
  PreferencesModel odd(s);
  // -1 means that no item is selected. OK has to read it as "not changed"; storing it as an index
  // would destroy the 9 in the settings.
  EXPECT_EQ(odd.values.markerStyle, -1);
  EXPECT_EQ(odd.values.processorCountIndex, -1);
  EXPECT_NE(logText().find("Error populating from settings "), std::string::npos);
  // Values outside a list do not block OK. They were not typed by the user, so they are kept as
  // they are instead of being refused like the typed texts above.
  ASSERT_TRUE(odd.accept());
  EXPECT_EQ(s.markerType, 9);
  EXPECT_EQ(s.processorCount, 40);
  EXPECT_EQ(s.zoomFactor, 12.0f);
  EXPECT_EQ(s.gps_elevation_units, 4);
}

// The folder is checked before anything is stored. Each bad folder comes with valid edits from
// several tabs, and none of them may reach the settings.
TEST_F(PreferencesTest, ABadTemporaryFolderStoresNothingFromAnyTab) {
  const std::string file = (temp / "a file").string();
  corv::test::writeFile(file, "");
  // The four kinds of bad folder: empty, blanks alone, a path that does not exist, and a path that
  // exists but is a plain file.
  for (const std::string& folder : {std::string(""), std::string("   "), (temp / "missing").string(), file}) {
    // The text of the whole ini file serves as the snapshot, so a change to any saved setting
    // shows up, not just to the ones edited below.
    const std::string before = iniText(s);
    PreferencesModel dialog(s);
    PreferencesValues& v = dialog.values;
    v.temporaryDirectory = folder;
    v.stitcherLocation = "/elsewhere/stitcher";
    v.markerStyle = 0;
    v.lowThreadPriority = false;
    v.antiAliasPreview = true;
    v.blending = 1;
    v.magnifierRatio = "0.2";
    v.firstThinCount = "3";
    v.gpsFileExtension = "trk";
    bool refreshed = false;
    // The refresh hook belongs to a successful OK; here it must not be called.
    dialog.refreshScreens = [&] { refreshed = true; };
    // The calls are not cleared in this loop, so the check is for exactly one message more than
    // before.
    const std::size_t shown = messages();
    EXPECT_FALSE(dialog.accept()) << folder;
    EXPECT_FALSE(refreshed);
    ASSERT_EQ(messages(), shown + 1);
    EXPECT_EQ(dialogs->calls.back().text,
              "Temporary directory does not appear to be set correctly.  Corvanta may not operate as expected "
              "without a temporary directory specified");
    EXPECT_EQ(iniText(s), before) << folder;
  }
}

// The folder is stored in one form, without the separator at its end, so code that appends a
// separator and a name does not get two. The refresh hook runs once per successful OK.
TEST_F(PreferencesTest, TheTemporaryFolderIsStoredWithoutItsTrailingSeparatorAndTheScreensRefresh) {
  PreferencesModel dialog(s);
  dialog.values.temporaryDirectory = (temp / "tmp").string() + "/";
  int refreshes = 0;
  dialog.refreshScreens = [&] { ++refreshes; };
  ASSERT_TRUE(dialog.accept());
  EXPECT_EQ(s.temporaryDirectory, (temp / "tmp").string());
  EXPECT_EQ(refreshes, 1);
}

// Some controls do not show their setting as it is. Long names is the opposite of
// useShortFileNames, viewer option 0 is the internal viewer stored as 1, and low priority stands
// for 64 when checked and 32 when not. The test goes through each pair in both directions.
TEST_F(PreferencesTest, CheckBoxesWithTheirOwnConversions) {
  s.threadPriority = 64;
  s.useShortFileNames = false;
  s.useInternalPreviewViewer = 1;
  PreferencesModel dialog(s);
  EXPECT_TRUE(dialog.values.lowThreadPriority);
  EXPECT_TRUE(dialog.values.useLongNames);
  EXPECT_EQ(dialog.values.previewViewerOption, 0);
  EXPECT_FALSE(dialog.externalViewerControlsVisible());
  dialog.values.lowThreadPriority = false;
  dialog.values.useLongNames = false;
  dialog.values.previewViewerOption = 1;
  // The blanks at the ends are dropped when stored; the one after the comma stays.
  dialog.values.autoOptimizerString = "  opyaw, opb  ";
  EXPECT_TRUE(dialog.externalViewerControlsVisible());
  ASSERT_TRUE(dialog.accept());
  EXPECT_EQ(s.threadPriority, 32);
  EXPECT_TRUE(s.useShortFileNames);
  EXPECT_EQ(s.useInternalPreviewViewer, 0);
  EXPECT_EQ(s.autoOptimizerInstructions, "opyaw, opb");

  // The controls that follow others.
  dialog.values.useSystemDefaultViewer = true;
  // These answers follow the current values of the dialog, not the stored settings, so they change
  // without another OK.
  EXPECT_FALSE(dialog.viewerBoxEnabled());
  dialog.values.reposition = false;
  EXPECT_FALSE(dialog.microPositionControlsEnabled());
  dialog.values.reposition = true;
  EXPECT_TRUE(dialog.microPositionControlsEnabled());
}

// While the Misc override is checked, the autocreate multiplier shows the Misc value and is
// disabled. followMiscMultiplier() brings the box up to date, and the model remembers the text
// typed before, to put it back when the override is unchecked.
TEST_F(PreferencesTest, TheAutocreateMultiplierFollowsTheMiscOverride) {
  s.overRideEXIFFocalLengthMultiplier = 0;
  s.focalLengthMultiplier = 1.6f;
  s.autoCreateDefaultMultiplier = 5;
  PreferencesModel dialog(s);
  // The override is off, so the box shows the autocreate setting itself, 5, and not the Misc value
  // 1.6.
  EXPECT_EQ(dialog.values.autoCreateMultiplier, "5");
  EXPECT_TRUE(dialog.autoCreateMultiplierEnabled());
  EXPECT_FALSE(dialog.seeMiscNoteVisible());

  dialog.values.autoCreateMultiplier = "4.5";  // typed while enabled
  dialog.values.overrideFocalLengthMultiplier = true;
  dialog.followMiscMultiplier();  // a change of tab
  EXPECT_EQ(dialog.values.autoCreateMultiplier, "1.6");
  EXPECT_FALSE(dialog.autoCreateMultiplierEnabled());
  EXPECT_TRUE(dialog.seeMiscNoteVisible());

  dialog.values.overrideFocalLengthMultiplier = false;
  dialog.followMiscMultiplier();
  // The text typed before the override returns, 4.5, and not the 5 that is still in the settings.
  EXPECT_EQ(dialog.values.autoCreateMultiplier, "4.5");

  // OK takes the Misc multiplier in while the override is checked, even when
  // it was changed after the last change of tab.
  dialog.values.overrideFocalLengthMultiplier = true;
  dialog.followMiscMultiplier();
  dialog.values.focalLengthMultiplier = "1,3";
  // No followMiscMultiplier() between the edit and OK: the box still holds the earlier 1.6, and
  // accept() itself has to bring in "1,3" as 1.3 for both settings.
  ASSERT_TRUE(dialog.accept());
  EXPECT_FLOAT_EQ(s.focalLengthMultiplier, 1.3f);
  EXPECT_FLOAT_EQ(s.autoCreateDefaultMultiplier, 1.3f);

  // Opened with the override already checked.
  PreferencesModel again(s);
  // The constructor already applies the override, so the box is right before the first change of
  // tab.
  EXPECT_EQ(again.values.autoCreateMultiplier, "1.3");
  EXPECT_FALSE(again.autoCreateMultiplierEnabled());
}

// The reset writes to the settings directly, without waiting for OK, and then fills all the
// controls again. Edits that were not yet accepted are lost, on other tabs as well.
TEST_F(PreferencesTest, ResetAutocreateDefaultsActsAtOnceAndRefillsEveryControl) {
  // Set away from the defaults (14 and 38), so that the reset has something to change in the
  // settings and not just in the boxes.
  s.autoCreateFirstThinCount = 99;
  s.autoCreateDefaultFocalLength = 12;
  PreferencesModel dialog(s);
  dialog.values.scrollAmount = "77";        // an edit on another tab
  dialog.values.secondThinCount = "42";     // and on this one
  dialog.resetAutoCreateDefaults();
  EXPECT_EQ(s.autoCreateFirstThinCount, 14);
  EXPECT_FLOAT_EQ(s.autoCreateDefaultFocalLength, 38);
  EXPECT_EQ(dialog.values.firstThinCount, "14");
  // The typed 42 had not been stored. After refilling, the box shows the default 8.
  EXPECT_EQ(dialog.values.secondThinCount, "8");
  EXPECT_EQ(dialog.values.scrollAmount, "3");  // refilled from the settings
  // Cancel: nothing more is written; the defaults stay.
  EXPECT_EQ(s.scrollAmount, 3);
  EXPECT_EQ(s.autoCreateFirstThinCount, 14);
}

// Two Preferences open at once (the menu's, and the one Processing Options
// opens): the later OK writes back what the user changed in it, never its
// stale copy of a setting the other one changed meanwhile.
TEST_F(PreferencesTest, ALaterOkKeepsWhatAnotherPreferencesChangedMeanwhile) {
  s.scrollAmount = 500;  // beyond its range in the file: OK alone makes it 3
  // Both models are filled from the same state of s. To tell a user's edit from a stale copy
  // later, a model has to know what its boxes held when it was opened.
  PreferencesModel first(s);
  PreferencesModel second(s);
  second.values.previewViewerOption = 1;  // the outside viewer
  second.values.viewerApplication = "eog";
  second.values.magnifierRatio = "0.25";
  // The second dialog is accepted first, so everything the first one shows for these settings is
  // out of date from here on.
  ASSERT_TRUE(second.accept());
  ASSERT_EQ(s.useInternalPreviewViewer, 0);
  ASSERT_EQ(s.scrollAmount, 3);
  first.values.controlPointFrequency = "200";  // its own edit
  first.values.magnifierRatio = "0.75";        // the same setting, changed here too: the later OK wins
  ASSERT_TRUE(first.accept());
  EXPECT_EQ(s.useInternalPreviewViewer, 0);
  EXPECT_EQ(s.previewViewer, "eog");
  EXPECT_EQ(s.controlPointFrequency, 200);
  // Both dialogs changed this setting, 0.25 in the second and 0.75 in the first. An edit counts
  // even if the setting has moved since, so the later OK gives 0.75.
  EXPECT_FLOAT_EQ(s.viewerMagnificationFactor, 0.75f);
  // The first dialog was opened while this was 500 but did not edit it, so its OK leaves the 3
  // stored by the second.
  EXPECT_EQ(s.scrollAmount, 3);
  // A dialog opened after both shows and keeps what they stored.
  PreferencesModel third(s);
  EXPECT_EQ(third.values.previewViewerOption, 1);
  ASSERT_TRUE(third.accept());
  EXPECT_EQ(s.useInternalPreviewViewer, 0);
  EXPECT_EQ(s.controlPointFrequency, 200);
}

// Like the autocreate reset, this button does not wait for OK: the list is emptied at once, and
// the menu hook is called once so that the menu matches.
TEST_F(PreferencesTest, ClearRecentlyUsedListActsAtOnce) {
  s.colRecentlyUsedProjects = {"/a.cvn", "/b.cvn"};
  PreferencesModel dialog(s);
  int menus = 0;
  dialog.refreshRecentlyUsedMenu = [&] { ++menus; };
  dialog.clearRecentlyUsedList();
  EXPECT_TRUE(s.colRecentlyUsedProjects.empty());
  EXPECT_EQ(menus, 1);
}

TEST_F(PreferencesTest, MapAddressTypedIsStoredAndListedFirstNextTime) {
  PreferencesModel dialog(s);
  // The current address stands at the front of the list. With default settings it is one of the
  // presets and is not listed twice.
  ASSERT_EQ(dialog.values.mapUrlList.front(), s.gps_map_url);
  EXPECT_EQ(dialog.values.mapUrlList.size(), mapAddressPresets().size());  // the default is the first preset
  for (const MapAddressPreset& preset : mapAddressPresets()) {
    // Every preset needs both placeholders, since they mark where the position goes in the
    // address.
    EXPECT_NE(preset.address.find("%lat%"), std::string::npos) << preset.name;
    EXPECT_NE(preset.address.find("%lon%"), std::string::npos) << preset.name;
  }
  dialog.values.mapUrl = "geo:%lat%,%lon%";
  ASSERT_TRUE(dialog.accept());
  EXPECT_EQ(s.gps_map_url, "geo:%lat%,%lon%");
  PreferencesModel again(s);
  EXPECT_EQ(again.values.mapUrl, "geo:%lat%,%lon%");
  // The typed address is no preset, so the list is one longer than the presets.
  EXPECT_EQ(again.values.mapUrlList.size(), mapAddressPresets().size() + 1);
}

// A chosen file comes back as its path and a cancelled dialog as nullopt, so the caller can leave
// its box as it was.
TEST_F(PreferencesTest, BrowseForAProgram) {
  PreferencesModel dialog(s);
  // One answer is queued for two calls. The first call uses it up, and the second finds none,
  // which counts as cancelling.
  dialogs->fileAnswers.push_back({"/usr/bin/PToptimizer"});
  EXPECT_EQ(dialog.browseForProgram("/old"), "/usr/bin/PToptimizer");
  EXPECT_EQ(dialogs->calls.back().title, "Select File");
  EXPECT_EQ(dialog.browseForProgram("/old"), std::nullopt);  // cancelled
}
