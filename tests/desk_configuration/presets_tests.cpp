// Photometric presets: the file "photometric_settings.txt", the presets' texts
// and distances, and the logic of the Save and Load dialogs.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <locale>

#include "desk/workflow/cPhotometricPresets.h"
#include "tests/desk_services/desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Checks the presets file and the two dialogs built on it. cPhotometricPresets reads the file when
// constructed, changes are made in memory, and savePresets() writes them back; PresetLoadModel
// uses the same file to list, match, hand back and delete presets. The fixture supplies a path in
// the test's own directory, where no file exists until a test writes one.
class PresetsTest : public DeskTest {
 protected:
  std::string file() const { return (temp / "photometric_settings.txt").string(); }
};

// Sets the C library's and C++'s locale for one scope (false when it is not installed).
class ScopedLocale {
 public:
  // setlocale returns null and changes nothing when the locale is unknown, so the caller has to
  // ask ok() before relying on it.
  explicit ScopedLocale(const char* name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
  // Goes back to "C" and not to the locale set before, so one scope should not be nested inside
  // another.
  ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace

TEST_F(PresetsTest, ALineOfTheFileAndItsTexts) {
  // The fields are name, camera, aperture, focal length and the settings text, in which each value
  // follows its letter.
  writeFile(file(), "Sky|EOS|8|17|X0.5 Y-0.125 Z0.25 P0 Q0 T-0.3 U0.1 V0 I0 J0 K0 L0 M0\r\n");
  cPhotometricPresets presets(file());
  ASSERT_EQ(presets.getPresets().count(), 1u);
  const auto sky = presets.getPreset("Sky");
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->cameraModel, "EOS");
  EXPECT_EQ(sky->aperture, 8);
  EXPECT_EQ(sky->focalLength, 17);
  EXPECT_EQ(sky->getVignette(), "-0.30,0.10,0.00 (0.00,0.00)");
  EXPECT_EQ(sky->getExposure(), "0.50");
  // -0.125 is exact in binary, so it is a true tie: it becomes -0.13, where rounding to even would
  // give -0.12.
  EXPECT_EQ(sky->getWhitebalance(), "-0.13,0.25");  // halves away from zero
  EXPECT_EQ(sky->getResponseCurve(), "0.00,0.00,0.00,0.00,0.00");
  // A letter that does not occur in the text reads as 0 and is not an error.
  EXPECT_EQ(sky->getParam("W"), 0);
  EXPECT_EQ(presetRow(*sky), (std::vector<std::string>{"Sky", "EOS", "8", "17", "0.50", "-0.13,0.25",
                                                       "-0.30,0.10,0.00 (0.00,0.00)", "0.00,0.00,0.00,0.00,0.00"}));
  // A decimal comma (a file written by a program that followed the locale) reads too.
  cPhotometricPreset comma;
  // getParam() reads from the settings text itself, so a preset with no other field filled is
  // enough here.
  comma.setting = "X1,5 T-0,25";
  EXPECT_EQ(comma.getParam("X"), 1.5);
  EXPECT_EQ(comma.getParam("T"), -0.25);
}

TEST_F(PresetsTest, TheFirstOfTwoNamesWinsAndSavingDropsTheSecond) {
  // Four lines, one rule each: a normal line, one with too few fields that is skipped, a name that
  // differs from the first in case alone and is dropped, and one with a sixth field that is
  // ignored.
  writeFile(file(),
            "Sky|EOS|8|17|X1\r\n"
            "short|line\r\n"
            "sky|Other|5.6|50|X2\n"
            "Dusk|EOS|11|24|X3|extra field\r\n");
  cPhotometricPresets presets(file());
  ASSERT_EQ(presets.getPresets().count(), 2u);
  EXPECT_EQ(presets.getPreset("SKY")->cameraModel, "EOS");
  EXPECT_EQ(presets.getPreset("Dusk")->setting, "X3");
  ASSERT_TRUE(presets.savePresets());
  // Saving writes just what was kept, so the skipped line, the duplicate and the extra field are
  // gone from the file too.
  EXPECT_EQ(readFile(file()), "Sky|EOS|8|17|X1\r\nDusk|EOS|11|24|X3\r\n");
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

// The numbers of the file are written with "." whatever the locale: a file
// written under de_DE.UTF-8 is byte for byte the one written under C.
TEST_F(PresetsTest, TheFileIsTheSameUnderEveryLocaleWithCrLfLineEnds) {
  // Returns the bytes written under one locale, or a marker text if that locale is not installed.
  // The scope lasts until the file is written, so formatting and saving both run under it.
  const auto write = [&](const char* locale) {
    ScopedLocale scope(locale);
    if (!scope.ok()) return std::string("(locale ") + locale + " missing)";
    // Without this the second run would load the presets of the first, and the comparison would
    // not start from an empty list.
    fs::remove(file());
    cPhotometricPresets presets(file());
    // "|" separates the fields, so it is replaced by "_" in the name and the camera, and the
    // aperture "5,6" is written as 5.6. In the settings text 0.0000004 comes out as 0.0 and -1 as
    // -1.0.
    presets.addPreset("Wide|open", photometricSettingText(0.5, -0.25, 0.125, 0.01, -0.02, -0.3, 0.1, -0.05, 0.2,
                                                          0.001, 0.0000004, 1.25, -1),
                      "EOS|5D", "5,6", "17.5");
    // A settings text passed in ready-made is stored as it is: X0 does not turn into X0.0.
    presets.addPreset("Tele", "X0 Y0 Z0 I0 J0 K0 L0 M0 P0 Q0 T0 U0 V0", "EOS 5D", "11", "200");
    EXPECT_TRUE(presets.savePresets());
    return readFile(file());
  };
  const std::string c = write("C");
  const std::string german = write("de_DE.UTF-8");
  // Skipping returns from the test, so the checks below need the German locale to be installed.
  if (german.rfind("(locale", 0) == 0) GTEST_SKIP() << german;
  EXPECT_EQ(german, c);
  EXPECT_EQ(c,
            "Wide_open|EOS_5D|5.6|17.5|X0.5 Y-0.25 Z0.125 P0.01 Q-0.02 T-0.3 U0.1 V-0.05 I0.2 J0.001 K0.0 L1.25 M-1.0"
            "\r\n"
            "Tele|EOS 5D|11|200|X0 Y0 Z0 I0 J0 K0 L0 M0 P0 Q0 T0 U0 V0\r\n");
  // And it reads back under either locale.
  ScopedLocale german2("de_DE.UTF-8");
  cPhotometricPresets again(file());
  // Parsing that followed the German locale would stop at the point and give 5.
  EXPECT_EQ(again.getPreset("Wide_open")->aperture, 5.6);
  EXPECT_EQ(again.getPreset("Wide_open")->getParam("J"), 0.001);
}

TEST_F(PresetsTest, AddingReplacesAndMovesToTheEnd) {
  cPhotometricPresets presets(file());
  EXPECT_TRUE(presets.getPresets().empty());  // no file yet
  presets.addPreset("A", "X1", "Cam", "8", "24");
  presets.addPreset("B", "X2", "Cam", "8", "24");
  presets.addPreset("A", "X3", "Cam", "4", "24");
  ASSERT_EQ(presets.getPresets().count(), 2u);
  // Items count from 1. Adding "A" again removed the old one and put the new one last, so "B" has
  // moved up to first place.
  EXPECT_EQ(presets.getPresets().item(1)->name, "B");
  EXPECT_EQ(presets.getPresets().item(2)->setting, "X3");
  EXPECT_TRUE(presets.containsPreset("a"));
  presets.addPreset("x|y", "X0", "C|D", "8", "24");
  EXPECT_TRUE(presets.containsPreset("x|y"));  // asked with "|", found as "_"
  EXPECT_EQ(presets.getPreset("x_y")->cameraModel, "C_D");
  presets.deletePreset("B");
  // Deleting a name that is not there does nothing; "A" and "x_y" remain.
  presets.deletePreset("nothing");
  EXPECT_EQ(presets.getPresets().count(), 2u);
}

TEST_F(PresetsTest, DistancesAndTheClosestPreset) {
  cPhotometricPresets presets(file());
  presets.addPreset("f8", "X0", "EOS", "8", "24");
  presets.addPreset("f11", "X0", "EOS", "11", "24");
  presets.addPreset("zero", "X0", "EOS", "0", "24");
  // The aperture would match exactly, but the camera is compared with its case, so "eos" is no
  // candidate for "EOS". Preset names, in contrast, are found in any case.
  presets.addPreset("other", "X0", "eos", "9", "24");
  EXPECT_NEAR(presets.getPreset("f8")->distanceFrom(9, 24), 0.125, 1e-12);
  // The difference is divided by the smaller of the two values: 8 against 9 gives 1/8, 11 against
  // 9 gives 2/9. The equal focal lengths add nothing.
  EXPECT_NEAR(presets.getPreset("f11")->distanceFrom(9, 24), 2.0 / 9.0, 1e-12);
  // An aperture of 0 cannot be a divisor, so the distance is a fixed large number.
  EXPECT_EQ(presets.getPreset("zero")->distanceFrom(9, 24), 999999);
  const auto closest = presets.getPresetClosestTo("EOS", 9, 24);
  ASSERT_TRUE(closest);
  EXPECT_EQ(closest->name, "f8");
  closest->name = "changed";  // a copy
  EXPECT_TRUE(presets.getPreset("f8"));
  EXPECT_FALSE(presets.getPresetClosestTo("Nikon", 9, 24));
  cPhotometricPresets onlyZero(file() + ".2");
  onlyZero.addPreset("zero", "X0", "EOS", "0", "24");
  // Such a preset is not offered even when it is the sole one for the camera.
  EXPECT_FALSE(onlyZero.getPresetClosestTo("EOS", 8, 24));
}

TEST_F(PresetsTest, ProposedNamesCountOnWhenTaken) {
  cPhotometricPresets presets(file());
  EXPECT_EQ(proposePresetName(presets, "EOS (f8.0, 24.0mm)"), "EOS (f8.0, 24.0mm)");
  presets.addPreset("EOS (f8.0, 24.0mm)", "X0", "EOS", "8", "24");
  EXPECT_EQ(proposePresetName(presets, "EOS (f8.0, 24.0mm)"), "EOS (f8.0, 24.0mm) (001)");
  presets.addPreset("EOS (f8.0, 24.0mm) (001)", "X0", "EOS", "8", "24");
  // The number is added to the proposed name itself and counts up until a free one is found, so
  // the result is not "(001) (001)".
  EXPECT_EQ(proposePresetName(presets, "EOS (f8.0, 24.0mm)"), "EOS (f8.0, 24.0mm) (002)");
}

TEST_F(PresetsTest, LoadDialogHighlightsTheClosestPresetAndHandsBackTheChoice) {
  {
    // The presets are saved to disk first, because the dialog gets just the path and loads the
    // list itself.
    cPhotometricPresets presets(file());
    presets.addPreset("f8", "X1 Y2 Z3 T4", "EOS", "8", "24");
    presets.addPreset("f11", "X5", "EOS", "11", "24");
    presets.addPreset("near", "X6", "Nikon", "8", "24");
    ASSERT_TRUE(presets.savePresets());
  }
  PresetLoadModel dialog(file());
  EXPECT_EQ(dialog.rowNames(), (std::vector<std::string>{"f8", "f11", "near"}));
  EXPECT_FALSE(dialog.loadExposure);
  EXPECT_TRUE(dialog.loadVignette);
  EXPECT_EQ(dialog.updateSettings, 2);

  dialog.highlightClosestMatch("EOS", 9, 24);
  EXPECT_EQ(dialog.currentImageLabel, "EOS | F9.0 | 24.0mm");
  // f8 is 0.125 away and f11 is 0.222, so the first row is selected.
  EXPECT_EQ(dialog.selectedRow, 0);
  EXPECT_EQ(dialog.labelColour, MatchColour::Black);  // 0.125 away
  dialog.highlightClosestMatch("Nikon", 8.2, 24);
  EXPECT_EQ(dialog.selectedRow, 2);
  EXPECT_EQ(dialog.labelColour, MatchColour::Green);  // 0.025
  dialog.highlightClosestMatch("EOS", 11.5, 25);
  // Against f11 the parts are 0.5/11 and 1/24, together 0.087: between the 0.025 shown in green
  // and the 0.125 shown in black.
  EXPECT_EQ(dialog.labelColour, MatchColour::Red);    // 0.045 + 0.042
  dialog.highlightClosestMatch("", 8, 24);             // nothing to show: unchanged
  EXPECT_EQ(dialog.currentImageLabel, "EOS | F11.5 | 25.0mm");

  dialog.selectedRow = 1;
  dialog.imagesOption = 1;
  dialog.loadExposure = true;
  // load() takes the preset from the selected row and copies imagesOption to updateSettings, which
  // is what the caller reads afterwards.
  dialog.load();
  EXPECT_EQ(dialog.updateSettings, 1);
  ASSERT_TRUE(dialog.preset);
  EXPECT_EQ(dialog.preset->name, "f11");
  dialog.cancel();
  // 0 tells the caller to update nothing; the preset picked by the earlier load() is dropped as
  // well.
  EXPECT_EQ(dialog.updateSettings, 0);
  EXPECT_FALSE(dialog.preset);

  // "DeletePreset": gone from the list and from the file.
  dialog.selectedRow = 0;
  dialog.deleteSelected();
  EXPECT_EQ(dialog.rowNames(), (std::vector<std::string>{"f11", "near"}));
  // The file has changed without a separate call to save, so a later cancel would not bring the
  // preset back.
  EXPECT_EQ(readFile(file()).find("f8|"), std::string::npos);
}

TEST_F(PresetsTest, AnUnreadableFileIsReported) {
  // The path exists but cannot be read or written as a file, so loading and saving both fail.
  fs::create_directories(file());  // a folder where the file should be
  cPhotometricPresets presets(file());
  EXPECT_TRUE(presets.getPresets().empty());
  ASSERT_GE(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().text.rfind("Error ", 0), 0u);
  EXPECT_NE(dialogs->calls.back().text.find(" loading photometric setting: "), std::string::npos);
  presets.addPreset("A", "X0", "C", "8", "24");
  // The list in memory still accepts presets after a failed load; the failure to save is reported
  // by the return value and by a message.
  EXPECT_FALSE(presets.savePresets());
  EXPECT_NE(dialogs->calls.back().text.find(" saving photometric setting: "), std::string::npos);
}
