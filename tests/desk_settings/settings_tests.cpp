// The settings object and its file "corvdesk.ini".
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "desk/services/cSettings.h"
#include "desk/services/settingsmodule.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "platform/ini.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/desk_settings/without_waiting.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::test::endsWithoutWaiting;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

class SettingsTest : public DeskTest {
 protected:
  SettingsTest() {
    s.setDefaults();
    s.m_inifile = (temp / "corvdesk.ini").string();
  }

  // A fresh object with its defaults, reading the file of s.
  cSettings readBack() {
    cSettings r;
    r.setDefaults();
    r.m_inifile = s.m_inifile;
    r.readFromDisk();
    return r;
  }

  void writeIni(const std::string& text) { writeFile(s.m_inifile, text); }

  std::size_t boxes() const { return dialogs->count("messageBox"); }

  cSettings s;
};

// Records what the settings hand to the project.
class RecordingProject : public ILastUsedProject {
 public:
  std::map<LastUsedValue, double> values;
  std::string commandLine = "project command";
  double lastUsedValue(LastUsedValue which) const override {
    const auto it = values.find(which);
    return it == values.end() ? -7 : it->second;
  }
  void setLastUsedValue(LastUsedValue which, double value) override { values[which] = value; }
  std::string postProcessCmdLine() const override { return commandLine; }
  void setPostProcessCmdLine(const std::string& c) override { commandLine = c; }
};

// ---- Defaults and the object's rules --------------------------------------------------

TEST_F(SettingsTest, DefaultsOfTheGroupsAndTheUntouchedFields) {
  EXPECT_EQ(s.panomaticArguments, "");
  EXPECT_EQ(cSettings::getPanomaticDefaultArgs(), "-n 2");
  EXPECT_EQ(s.enblend_arguments, "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask");
  EXPECT_EQ(s.meldara_arguments, "-p 2");
  EXPECT_EQ(s.threadPriority, 64);
  EXPECT_EQ(s.PTStitcherLocation, programFolder() + "/corvweave");
  EXPECT_EQ(s.QRVPickerLocation, programFolder() + "/QRVPicker");
  EXPECT_EQ(s.m_inifile, (temp / "corvdesk.ini").string());
  EXPECT_EQ(cSettings().m_inifile, "");  // nothing before setDefaults

  // A reset method sets its group and nothing else.
  s.projectionHybridQuadrant2 = 9;
  s.projectionCylindricalExFactor = 9;
  s.optimizerFTol1 = 9;
  s.projectionCylindricalEqualAreaStandardLatitude = 9;
  s.setProjectionCylindricalDefaults();
  EXPECT_EQ(s.projectionCylindricalEqualAreaStandardLatitude, 45.0);
  EXPECT_EQ(s.projectionCylindricalExFactor, 0.0);
  EXPECT_EQ(s.projectionHybridQuadrant2, 9);
  s.setProjectionHybridDefaults();
  EXPECT_EQ(s.projectionHybridQuadrant2, 0);
  EXPECT_EQ(s.optimizerFTol1, 9);

  std::int32_t strategy, metric, maxfev, pause;
  double ftol1, ftol2, yp, xyz, abc, fov;
  s.getOptimizerDefaults(strategy, metric, ftol1, ftol2, maxfev, pause, yp, xyz, abc, fov);
  EXPECT_EQ((std::vector<double>{double(strategy), double(metric), ftol1, ftol2, double(maxfev), double(pause), yp,
                                 xyz, abc, fov}),
            (std::vector<double>{0, 1, 0.05, 0.000001, 0, 0, 10, 100, 100, 10}));
  float alpha, sigma, p, a, dt;
  std::int32_t iter;
  s.getGREYCDefaults(alpha, sigma, p, a, iter, dt);
  EXPECT_EQ((std::vector<double>{alpha, sigma, p, a, double(iter), dt}),
            (std::vector<double>{0.8f, 0.5f, 0.8f, 0.8f, 1, 50}));
}

TEST_F(SettingsTest, AutopanoArgumentsAndWorkingFolder) {
  s.temporaryDirectory = "/tmp/x";
  const std::string dir = s.getAutopanoWorkingDir();
  s.temporaryDirectory = "/tmp/x/";
  EXPECT_EQ(s.getAutopanoWorkingDir(), dir);
  EXPECT_EQ(dir, "/tmp/x/autopano");
  EXPECT_EQ(s.getAutopanoMandatoryArgs(), "/allinone /project:oto /name:qrv_ctrl_pts /path:\"/tmp/x/autopano\"");
}

// A name the program keeps in a folder of its own, over names made of every
// kind of part: taken only when the file it names lies in the folder itself
// (on Linux, and on Windows, where "\\" separates folders too); otherwise the
// error names the setting, its key and the settings file.
TEST_F(SettingsTest, ANameJoinedToAFolderOfTheProgramsOwnNamesAFileInIt) {
  const std::string folder = "/run/own";
  const char* parts[] = {"", ".", "..", "...", "a", "a.b", " ", "..a"};
  const char* separators[] = {"", "/", "\\", "//"};
  std::vector<std::string> names;
  for (const char* first : parts)
    for (const char* separator : separators)
      for (const char* second : parts) names.push_back(std::string(first) + separator + second);
  names.push_back("../../x/notes.txt");
  int taken = 0, refused = 0;
  for (const std::string& name : names) {
    s.tempScriptName = name;
    // Where the name leads on either system.
    std::string windows = name;
    std::replace(windows.begin(), windows.end(), '\\', '/');
    const fs::path joined = fs::path(folder) / windows;
    const bool inside = !windows.empty() && joined.lexically_normal().parent_path() == fs::path(folder) &&
                        joined.lexically_normal().filename() == fs::path(windows);
    try {
      EXPECT_EQ(s.fileInOwnFolder(&cSettings::tempScriptName, "Temporary Script Name", folder + "/"), folder + "/" + name);
      EXPECT_TRUE(inside) << "\"" << name << "\" taken";
      ++taken;
    } catch (const VbError& e) {
      EXPECT_FALSE(inside) << "\"" << name << "\" refused: " << e.description();
      EXPECT_EQ(e.number(), 75);
      for (const std::string& named : {std::string("Temporary Script Name"), std::string("TempScriptName"), s.m_inifile,
                                        "\"" + name + "\""})
        EXPECT_NE(e.description().find(named), std::string::npos) << e.description();
      ++refused;
    }
  }
  EXPECT_GT(taken, 20);
  EXPECT_GT(refused, 100);
  // The folder may come without its separator; the default name goes in whole.
  s.tempScriptName = "PanoTools_Script.txt";
  EXPECT_EQ(s.fileInOwnFolder(&cSettings::tempScriptName, "Temporary Script Name", folder), folder + "/PanoTools_Script.txt");
  // Only a setting the table marks as such a name is joined so.
  EXPECT_THROW(s.fileInOwnFolder(&cSettings::previewViewer, "Viewer", folder), VbError);

  // Read from a settings file written by hand.
  writeIni("[general]\n  tempscriptname = \"../../x/notes.txt\"\n");
  const cSettings read = readBack();
  EXPECT_EQ(read.tempScriptName, "../../x/notes.txt");
  EXPECT_THROW(read.fileInOwnFolder(&cSettings::tempScriptName, "Temporary Script Name", folder), VbError);
}

TEST_F(SettingsTest, ProgramNamesForIndices) {
  s.PTStitcherLocation = "C:\\Tools\\corvweave.exe";
  struct Case {
    int index, kind;
    const char* name;
  } cases[] = {{0, 1, "Neat Image"}, {1, 1, "GreyCStoration"}, {2, 1, "???"},      {3, 2, "QRVPicker"},
               {7, 2, ""},           {-1, 2, ""},              {5, 3, "???"},      {2, 3, "Multiblend"},
               {2, 4, "Meldara"},    {1, 4, "CombineZ"},       {0, 5, "corvweave"}, {0, 9, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(s.progNameForIndex(static_cast<std::int16_t>(c.index), c.kind), c.name) << c.index << "/" << c.kind;
}

TEST_F(SettingsTest, IsInstalledTestsTheSelectedProgram) {
  const std::string present = (temp / "enfuse").string();
  writeFile(present, "");
  s.enfuseLocation = present;
  s.combinezLocation = present;
  s.stackingSoftware = 0;
  EXPECT_TRUE(s.isInstalled(progtype::Stacker));
  s.stackingSoftware = 2;  // the suite's own fuser, whatever combinezLocation holds
  EXPECT_EQ(s.isInstalled(progtype::Stacker), fs::exists(cSettings::meldaraLocation()));
  s.autopanoSoftware = 7;
  s.autopanoLocation = s.CPFindLocation = s.panomaticLocation = s.QRVPickerLocation = present;
  EXPECT_FALSE(s.isInstalled(progtype::ControlPointFinder));
  s.autopanoSoftware = 1;
  EXPECT_TRUE(s.isInstalled(progtype::ControlPointFinder));
  s.blendingSoftware = 5;  // any other index: Multiblend
  s.multiblendLocation = "   ";
  s.enblendLocation = present;
  EXPECT_FALSE(s.isInstalled(progtype::Blender));
  s.PTStitcherLocation = (temp / "nothing").string();
  EXPECT_FALSE(s.isInstalled(progtype::Stitcher));
  EXPECT_FALSE(s.isInstalled(0));
}

TEST_F(SettingsTest, RecentlyUsedList) {
  using L = std::vector<std::string>;
  struct Case {
    L before;
    int max;
    const char* add;
    L after;
  } cases[] = {
      {{"/A", "/B", "/C"}, 3, "/p/a.cvn", {"/B", "/C", "/p/a.cvn"}},
      {{"/A", "/B", "/C"}, 3, "/B", {"/A", "/C", "/B"}},
      {{"/A", "/B", "/C"}, 10, "/b", {"/A", "/B", "/C", "/b"}},
      {{"/A", "/B", "/C"}, 10, "x", {"/A", "/B", "/C"}},  // shorter than 2: ignored
      {{"A1", "B1", "A1"}, 10, "A1", {"B1", "A1", "A1"}},  // only the first equal entry goes
      {L(12, "old"), 10, "new", [] {
         L l(11, "old");
         l.push_back("new");
         return l;
       }()},
      {{"/A", "/B"}, 0, "/C", {}},  // a hand-edited maximum of 0 keeps no list
  };
  for (const Case& c : cases) {
    s.colRecentlyUsedProjects = c.before;
    s.maxRecentlyUsedProjects = static_cast<std::int16_t>(c.max);
    s.addToRecentlyUsedProjects(c.add);
    EXPECT_EQ(s.colRecentlyUsedProjects, c.after) << c.add;
  }
}

TEST_F(SettingsTest, DialectPredicatesReadTheSettings) {
  cSettings& global = settings();
  global.PTStitcherLocation = "/opt/x/CORVWEAVE";
  global.PTOptimizerLocation = "C:\\p\\QRVOptimizer.exe";
  EXPECT_TRUE(usesOwnStitcher());
  EXPECT_FALSE(usesPTStitcher());
  EXPECT_TRUE(usesOwnOptimizer());
  global.PTStitcherLocation = "/usr/bin/PTStitcher.exe";
  EXPECT_TRUE(usesPTStitcher());
  EXPECT_EQ(&settings(), app_.settings.get());
}

// ---- The file ----------------------------------------------------------------------------

// Gives every stored field a value other than its default, with the texts that
// are hardest to keep. The fields that are never stored keep theirs (the
// settings file's own name among them).
void fillWithOddValues(cSettings& s) {
  const char* texts[] = {" leading blank", "trailing blank ", "\"quoted\"", "'single'", "a=b;c [d]",
                         "C:\\Program Files\\x.exe", "Ä ö €", "\"", "/opt/my tools/prog"};
  int i = 0;
  for (const cSettings::FieldInfo& f : cSettings::fields()) {
    ++i;
    if (f.rule == cSettings::Rule::NotStored) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, std::string>) s.*member = texts[i % std::size(texts)] + std::to_string(i);
          else if constexpr (std::is_same_v<T, bool>) s.*member = !(s.*member);
          else if constexpr (std::is_same_v<T, float>) s.*member = (i % 2 ? -1.0f : 1.0f) * (i + 0.1f) / 7.0f;
          else if constexpr (std::is_same_v<T, double>) s.*member = (i % 3 ? 1e-7 : 12345.678901) * i;
          else s.*member = static_cast<T>(i % 2 ? -i : i * 301);
        },
        f.field);
  }
  s.threadPriority = 32;
  s.previewPercent = 45;
  s.repositionControlPointRadius = 19;
  s.maxRecentlyUsedProjects = 3;
  s.m_line_extra_parameters = "i2 n\"TIFF\"";
  s.colRecentlyUsedProjects = {"/p/one.cvn", " /p/two blank.cvn ", "/p/three.cvn"};
  for (int n = 1; n <= 3; ++n) {
    auto e = std::make_shared<cBatchProjectInfo>();
    e->scriptName = "/q/project" + std::to_string(n) + ".cvn";
    e->outputName = "/q/out " + std::to_string(n) + ".tif";
    e->status = n == 2 ? "Done" : "Ready";
    e->use = n != 3;
    // What the entry's last run wrote, with paths as odd as a file name may be.
    for (int k = 1; k < n; ++k)
      e->made.push_back({"/q/out " + std::to_string(n) + (k == 1 ? ".tif" : " | layer|0001.tif  "),
                         1000003 * k, 1765000000123456789LL + k, "00ff00ff00ff00f" + std::to_string(k)});
    s.colBatchProjects.add(e, e->scriptName);
  }
}

TEST_F(SettingsTest, WriteReadWriteGivesTheSameBytesAndValues) {
  fillWithOddValues(s);
  const std::string iniPath = s.m_inifile;
  ASSERT_EQ(iniPath, (temp / "corvdesk.ini").string()) << "the file is written in the test's own folder";
  ASSERT_TRUE(s.saveToDisk());
  const std::string first = readFile(iniPath);

  cSettings r = readBack();
  EXPECT_EQ(boxes(), 0u);
  for (const cSettings::FieldInfo& f : cSettings::fields()) {
    if (f.rule == cSettings::Rule::NotStored) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(s.*member)>;
          // Singles are written with 7 significant digits, doubles with 15.
          if constexpr (std::is_floating_point_v<T>)
            EXPECT_NEAR(r.*member, s.*member, std::abs(s.*member) * (sizeof(T) == 4 ? 1e-6 : 1e-14)) << f.name;
          else
            EXPECT_EQ(r.*member, s.*member) << f.name;
        },
        f.field);
  }
  EXPECT_EQ(r.colRecentlyUsedProjects, s.colRecentlyUsedProjects);
  ASSERT_EQ(r.colBatchProjects.count(), 3u);
  EXPECT_EQ(r.colBatchProjects.item("/Q/PROJECT2.CVN")->status, "Done");
  EXPECT_FALSE(r.colBatchProjects.item(3)->use);
  EXPECT_EQ(r.colBatchProjects.item(1)->outputName, "/q/out 1.tif");
  for (std::size_t n = 1; n <= 3; ++n) EXPECT_EQ(r.colBatchProjects.item(n)->made, s.colBatchProjects.item(n)->made);
  EXPECT_EQ(r.colBatchProjects.item(3)->made.size(), 2u);

  ASSERT_TRUE(r.saveToDisk());
  EXPECT_EQ(readFile(iniPath), first);

  // Defaults survive the same way.
  cSettings d;
  d.setDefaults();
  d.m_inifile = iniPath;
  ASSERT_TRUE(d.saveToDisk());
  const std::string defaults = readFile(iniPath);
  ASSERT_TRUE(readBack().saveToDisk());
  EXPECT_EQ(readFile(iniPath), defaults);
}

TEST_F(SettingsTest, FileLayout) {
  s.QRVInterpolateLocation = "";
  s.colRecentlyUsedProjects = {"/a.cvn", "/b.cvn"};
  auto e = std::make_shared<cBatchProjectInfo>();
  e->scriptName = "/s.cvn";
  e->outputName = "/o.tif";
  s.colBatchProjects.add(e, e->scriptName);
  ASSERT_TRUE(s.saveToDisk());
  EXPECT_EQ(app_.logger().lastLine().substr(app_.logger().lastLine().find("): ") + 3), "Settings saved successfully");
  const std::string text = readFile(s.m_inifile);
  corv::platform::IniFile ini;
  ini.parse(text);
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"General", "Advanced", "Plugins", "LastUsed", "Misc",
                                                          "AutoCreate", "GPS", "projection", "optimizer"}));
  EXPECT_EQ(text.rfind("[General]\r\nVersion=" + cSettings::versionText() + "\r\nZoomFactor=2\r\n", 0), 0u);
  // Lines as they stand in the file, in the order they stand there.
  const char* lines[] = {
      "ShowWizard=1",
      "RecentlyUsed_1=/a.cvn",
      "RecentlyUsed_2=/b.cvn",
      "BatchProject_1_ScriptName=/s.cvn",
      "BatchProject_1_OutputName=/o.tif",
      "BatchProject_1_Status=Ready",
      "BatchProject_1_Use=True",
      "showAdditionalCPInfo=0",
  };
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t hit = text.find(std::string("\r\n") + line + "\r\n", at);
    ASSERT_NE(hit, std::string::npos) << line;
    at = hit + 1;
  }
  for (const char* line : {"AugmentFactor=1.05", "ImageWindowVertical=True", "ZoomWindowOffset=-120",
                           "optimizerFTol2=1E-06", "enfuse_arguments=--compression=DEFLATE", "qrvpickerLocation=",
                           "LastUsed_FOV=50", "LastUsed_b=0.0001", "LastUsed_OutputProjection=1",
                           "LastUsed_postProcessingCmdLine=", "LastUsed_polygonFile=", "panomaticArguments=",
                           "gps_local_utc_time_offset=14400", "autoCreateFailThresholdAmount=5"})
    EXPECT_NE(text.find(std::string("\r\n") + line), std::string::npos) << line;
  EXPECT_EQ(text.find("QRVInterpolateLocation"), std::string::npos);
  EXPECT_EQ(text.find("gps_time_offset"), std::string::npos);
  EXPECT_EQ(text.find("m_inifile"), std::string::npos);
}

TEST_F(SettingsTest, HandEditedFileReadsToTheDocumentedValues) {
  writeIni(
      "[general]\n"
      "zoomfactor = 1,5 \n"
      "PTSTITCHERLOCATION=\"  /opt/my tools/corvweave  \"\n"
      "PreviewPercent=3\n"
      "threadPriority=0\n"
      "Radius=2.5\n"
      "radius=9\n"
      "DrawWidth=abc\n"
      "JPEG_Quality=&H50\n"
      "ImageWindowVertical=false\n"
      "MarkerType=70000\n"
      "RecentlyUsed_1=/a.cvn\n"
      "RecentlyUsed_2=/b.cvn\n"
      "RecentlyUsed_4=/d.cvn\n"
      "BatchProject_1_ScriptName=/one.cvn\n"
      "BatchProject_1_OutputName=/one.tif\n"
      "BatchProject_1_Use=0\n"
      "BatchProject_1_Made_1=12|1765000000|\n"
      "BatchProject_1_Made_2=12|1765000000|abc|/one.tif\n"
      "BatchProject_1_Made_3=twelve|1765000000|abc|/one0000.tif\n"
      "BatchProject_2_ScriptName=/two.cvn\n"
      "BatchProject_3_ScriptName=/three.cvn\n"
      "BatchProject_3_OutputName=/three.tif\n"
      "[ADVANCED]\n"
      "AutoRegenerateMorphToFit=0\n"
      "useShortFileNames=yes\n"
      "AutoSizePaddingFactor=xyz\n"
      "AutoSizePaddingFactor2=1.5e-3 rest\n"
      "[Plugins]\n"
      "enfuse_arguments=\n"
      "autopano_arguments_103=\n"
      "Enblend_Arguments=-x\n"
      "SMARTBLEND_ARGUMENTS=-v\n"
      "multiblend_arguments='  keep  '\n"
      "combinezLocation=/x/meldara_arguments/c\n"
      "[GPS]\n"
      "gps_time_offset=-3600\n"
      "[Misc]\n"
      "m_line_extra_parameters=i2 f0 f0\n"
      "processorCount=  4  \n");
  const cSettings r = readBack();
  EXPECT_FLOAT_EQ(r.zoomFactor, 1.5f);
  EXPECT_EQ(r.PTStitcherLocation, "  /opt/my tools/corvweave  ");
  EXPECT_EQ(r.previewPercent, 20);
  EXPECT_EQ(r.threadPriority, 64);
  EXPECT_EQ(r.radius, 2);  // halves to even; the first of two keys wins
  EXPECT_EQ(r.drawWidth, 3);
  EXPECT_EQ(r.JPEG_Quality, 80);
  EXPECT_FALSE(r.imageWindowVertical);
  EXPECT_EQ(r.markerType, 1);  // read as a 16-bit number: overflow
  EXPECT_EQ(r.colRecentlyUsedProjects, (std::vector<std::string>{"/a.cvn", "/b.cvn"}));
  ASSERT_EQ(r.colBatchProjects.count(), 1u);
  EXPECT_EQ(r.colBatchProjects.item(1)->scriptName, "/one.cvn");
  EXPECT_EQ(r.colBatchProjects.item(1)->status, "Ready");
  EXPECT_FALSE(r.colBatchProjects.item(1)->use);
  // Only a record that reads whole proves anything.
  EXPECT_EQ(r.colBatchProjects.item(1)->made,
            (std::vector<MadeFile>{{"/one.tif", 12, 1765000000, "abc"}}));
  EXPECT_FALSE(r.autoRegenerateMorphToFit);
  EXPECT_FALSE(r.useShortFileNames);
  EXPECT_EQ(r.autoSizePaddingFactor, 0.0f);  // no number: 0, without a message
  EXPECT_FLOAT_EQ(r.autoSizePaddingFactor2, 0.0015f);
  EXPECT_EQ(r.enfuse_arguments, "");                     // present and empty: cleared
  EXPECT_EQ(r.autopano_arguments_103, "/size:1024");     // empty: default stays
  EXPECT_EQ(r.enblend_arguments,  // other letter case: not present
            "-a -v --primary-seam-generator=nearest-feature-transform --fine-mask");
  EXPECT_EQ(r.smartblend_arguments, "");                 // the presence test is exact
  EXPECT_EQ(r.multiblend_arguments, "  keep  ");
  EXPECT_EQ(r.meldara_arguments, "");                    // the key text in a value counts
  EXPECT_EQ(r.gps_exif_utc_time_offset, -3600);
  EXPECT_EQ(r.gps_local_utc_time_offset, -3600);
  EXPECT_EQ(r.m_line_extra_parameters, "i2  ");
  EXPECT_EQ(r.processorCount, 4);
  // Missing keys keep their defaults.
  EXPECT_EQ(r.scrollAmount, 3);
  EXPECT_EQ(r.optimizerMetric, 1);

  // Three questions (DrawWidth, MarkerType, useShortFileNames), each answered Yes.
  ASSERT_EQ(boxes(), 3u);
  const auto& q = dialogs->calls[0];
  EXPECT_EQ(q.title, "Error");
  EXPECT_EQ(q.buttons, vb::YesNo | vb::Question);
  EXPECT_EQ(q.text, "Error reading settings: \r\nType mismatch\r\nContinue trying to read settings?");
  EXPECT_NE(dialogs->calls[1].text.find("Overflow"), std::string::npos);
}

// The micro-positioning search radius: the preferences offer 1 to 25; a
// hand-edited file cannot ask for a search that takes seconds per point, nor
// for a negative one that the search refuses.
TEST_F(SettingsTest, TheSearchRadiusIsKeptWithinTheOfferedRange) {
  const struct {
    const char* line;
    std::int16_t radius;
  } cases[] = {{"repositionControlPointRadius=50", 25}, {"repositionControlPointRadius=-3", 1},
               {"repositionControlPointRadius=0", 1},   {"repositionControlPointRadius=25", 25},
               {"repositionControlPointRadius=12", 12}, {"Radius=4", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeIni(std::string("[General]\r\n") + c.line + "\r\n");
    EXPECT_EQ(readBack().repositionControlPointRadius, c.radius);
    EXPECT_EQ(boxes(), 0u);
  }
}

TEST_F(SettingsTest, NoStopsReadingAtOnce) {
  writeIni("[General]\r\nRadius=x\r\nDrawWidth=9\r\n[Misc]\r\nm_line_extra_parameters=f0\r\n");
  dialogs->answers = {vb::No};
  const cSettings r = readBack();
  EXPECT_EQ(boxes(), 1u);
  EXPECT_EQ(r.radius, 5);
  EXPECT_EQ(r.drawWidth, 3);
  EXPECT_EQ(r.m_line_extra_parameters, "");
}

TEST_F(SettingsTest, GpsOffsetsAndDuplicateBatchEntries) {
  writeIni(
      "[General]\r\n"
      "BatchProject_1_ScriptName=/a.cvn\r\nBatchProject_1_OutputName=/a.tif\r\n"
      "BatchProject_2_ScriptName=/A.CVN\r\nBatchProject_2_OutputName=/b.tif\r\n"
      "BatchProject_3_ScriptName=/c.cvn\r\nBatchProject_3_OutputName=/c.tif\r\nBatchProject_3_Status=Done\r\n"
      "[GPS]\r\ngps_time_offset=-3600\r\ngps_exif_utc_time_offset=0\r\n");
  const cSettings r = readBack();
  EXPECT_EQ(r.gps_exif_utc_time_offset, 0);
  EXPECT_EQ(r.gps_local_utc_time_offset, 0);
  ASSERT_EQ(boxes(), 1u);  // the second entry's key is taken (letter case aside)
  EXPECT_NE(dialogs->calls[0].text.find("already associated"), std::string::npos);
  ASSERT_EQ(r.colBatchProjects.count(), 2u);
  EXPECT_EQ(r.colBatchProjects.item(2)->status, "Done");
}

TEST_F(SettingsTest, TheRecentlyUsedListIsBoundedByTheFilesMaximum) {
  for (int maximum : {12, 4}) {
    std::string text = "[General]\r\n";
    for (int i = 1; i <= 12; ++i) text += "RecentlyUsed_" + std::to_string(i) + "=/p" + std::to_string(i) + ".cvn\r\n";
    writeIni(text + "[Advanced]\r\nMaxRecentlyUsedProjects=" + std::to_string(maximum) + "\r\n");
    const cSettings r = readBack();
    // Never fewer than the default maximum of 10 before the file names its own.
    EXPECT_EQ(r.colRecentlyUsedProjects.size(), maximum == 12 ? 12u : 10u);
    EXPECT_EQ(r.colRecentlyUsedProjects.back(), maximum == 12 ? "/p12.cvn" : "/p10.cvn");
    EXPECT_EQ(r.maxRecentlyUsedProjects, maximum);
  }
}

TEST_F(SettingsTest, MissingOrUnreadableFileGivesTheDefaults) {
  const cSettings defaults = readBack();  // no file yet
  EXPECT_NE(app_.logger().lastLine().find("): Can't find " + s.m_inifile), std::string::npos);
  EXPECT_EQ(boxes(), 0u);  // a missing file is a first start
  fs::create_directory(s.m_inifile);  // exists, but cannot be read as a file
  const cSettings r = readBack();
  EXPECT_NE(app_.logger().lastLine().find("Can't read " + s.m_inifile), std::string::npos);
  // The user is told which file and why.
  ASSERT_EQ(boxes(), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Could not read the settings file " + s.m_inifile + ": Is a directory.", 0),
            0u);
  EXPECT_EQ(r.fileNotRead(), "Is a directory");
  for (const cSettings::FieldInfo& f : cSettings::fields())
    std::visit([&](auto member) { EXPECT_EQ(r.*member, s.*member) << f.name; }, f.field);
  EXPECT_EQ(defaults.zoomFactor, 2.0f);
}

// ---- The file as the user keeps it ---------------------------------------------------

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The text with the line of key (at the start of a line) put as line.
std::string withLine(const std::string& text, const std::string& key, const std::string& line) {
  const std::size_t at = text.find("\n" + key + "=") + 1;
  EXPECT_NE(at, 0u) << key;
  return text.substr(0, at) + line + text.substr(text.find_first_of("\r\n", at));
}

// The value the text's line of key holds.
std::string lineValue(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\n" + key + "=") + key.size() + 2;
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

// A file the program wrote, then kept by hand: comments, blank lines, a key
// and sections of the user's own, a key twice, values spelled otherwise.
std::string keptByHand(const std::string& written) {
  std::string text = "; corvdesk settings, kept by hand\r\n\r\n" + written;
  text = replaceAll(text, "\r\nZoomFactor=", "\r\nmyNote=kept as it is\r\nZoomFactor=");
  text = replaceAll(text, "\r\n[Advanced]", "\r\n\r\n[My Tools]\r\n; another program's section\r\neditor=/usr/bin/vi\r\n"
                                            "\r\n[Advanced]");
  text = replaceAll(text, "\r\n[Plugins]", "\r\n; blenders below\r\n[Plugins]");
  text = withLine(text, "Radius", "Radius=" + lineValue(text, "Radius") + "\r\nRadius=99");
  text = withLine(text, "ZoomFactor", "ZoomFactor = " + replaceAll(lineValue(text, "ZoomFactor"), ".", ","));
  text = withLine(text, "ImageWindowVertical", "  ImageWindowVertical\t=\t0");
  text = withLine(text, "useShortFileNames", "useShortFileNames=\"-1\"");
  return text + "[Zzz]\r\nlast=1";  // and no line end after the last line
}

// A start and an exit (the file read, the settings saved) leave a file the
// program can read as it is, byte for byte: its byte-order mark, its line
// ends, the lines the program does not own and the spelling of its values.
TEST_F(SettingsTest, AStartAndAnExitLeaveTheFileByteForByte) {
  fillWithOddValues(s);
  ASSERT_TRUE(s.saveToDisk());
  const std::string written = readFile(s.m_inifile);
  ASSERT_EQ(lineValue(written, "ImageWindowVertical"), "False");
  ASSERT_EQ(lineValue(written, "useShortFileNames"), "True");
  ASSERT_NE(lineValue(written, "ZoomFactor").find('.'), std::string::npos);
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"as written", written},
      {"UTF-8 with a byte-order mark", mark + written},
      {"LF line ends", replaceAll(written, "\r\n", "\n")},
      {"kept by hand", keptByHand(written)},
      {"kept by hand, LF line ends, byte-order mark", mark + replaceAll(keptByHand(written), "\r\n", "\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(c.text);
    cSettings r = readBack();
    EXPECT_FLOAT_EQ(r.zoomFactor, s.zoomFactor);
    EXPECT_EQ(r.radius, s.radius);  // the first of two
    EXPECT_EQ(r.colBatchProjects.count(), 3u);
    ASSERT_TRUE(r.saveToDisk());
    EXPECT_EQ(readFile(s.m_inifile), c.text);
    ASSERT_TRUE(r.saveBatchQueueToDisk());
    EXPECT_EQ(readFile(s.m_inifile), c.text);
  }
  EXPECT_EQ(boxes(), 0u);
}

// Settings changed in a run change their own lines and nothing else: a new
// entry of the recently used list goes after the last one, the entries of an
// emptied queue and a location cleared go, and the older key of the camera's
// time offset gives way to the newer one.
TEST_F(SettingsTest, ChangedSettingsRewriteOnlyTheirLines) {
  fillWithOddValues(s);
  ASSERT_TRUE(s.saveToDisk());
  const std::string mark = "\xEF\xBB\xBF";
  std::string text = mark + replaceAll(keptByHand(readFile(s.m_inifile)), "\r\n", "\n");
  text = replaceAll(text, "\n[GPS]\n", "\n[GPS]\ngps_time_offset=-3600\n");
  writeIni(text);

  cSettings r = readBack();
  r.zoomFactor = 3.5f;
  r.radius = 4;
  r.colRecentlyUsedProjects.push_back("/p/four.cvn");
  r.colBatchProjects.clear();
  r.QRVInterpolateLocation.clear();
  ASSERT_TRUE(r.saveToDisk());

  const std::size_t zoom = text.find("\nZoomFactor = ") + 1;
  std::string expected = text.substr(0, zoom) + "ZoomFactor = 3.5" + text.substr(text.find('\n', zoom));
  expected = replaceAll(expected, "\nRadius=" + lineValue(text, "Radius") + "\n", "\nRadius=4\n");
  expected = replaceAll(expected, "\nRecentlyUsed_3=/p/three.cvn\n", "\nRecentlyUsed_3=/p/three.cvn\nRecentlyUsed_4=/p/four.cvn\n");
  std::string kept;
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("BatchProject_", 0) != 0 && line.rfind("QRVInterpolateLocation=", 0) != 0 &&
        line.rfind("gps_time_offset=", 0) != 0)
      kept += line + "\n";
  kept.pop_back();  // the last line had no line end
  EXPECT_EQ(readFile(s.m_inifile), kept);
  EXPECT_EQ(boxes(), 0u);

  // The queue the batch queue window saves: its keys after the recently used list.
  auto e = std::make_shared<cBatchProjectInfo>();
  e->scriptName = "/q/new.cvn";
  e->outputName = "/q/new.tif";
  r.colBatchProjects.add(e, e->scriptName);
  ASSERT_TRUE(r.saveBatchQueueToDisk());
  EXPECT_EQ(readFile(s.m_inifile),
            replaceAll(kept, "\nRecentlyUsed_4=/p/four.cvn\n",
                       "\nRecentlyUsed_4=/p/four.cvn\nBatchProject_1_ScriptName=/q/new.cvn\nBatchProject_1_OutputName="
                       "/q/new.tif\nBatchProject_1_Status=Ready\nBatchProject_1_Use=True\n"));
}

// The settings file as UTF-16, as an editor may save it. Its bytes are not
// read as text, so the run has the default settings: the file is never
// written over (neither at the exit nor by the batch queue), and the user is
// told once which file and why.
std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string text = "[General]\r\nZoomFactor=1.5\r\nRecentlyUsed_1=/p/one.cvn\r\n"
                           "BatchProject_1_ScriptName=/q/a.cvn\r\nBatchProject_1_OutputName=/q/a.tif\r\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"UTF-16 LE", "\xFF\xFE" + utf16(text, false), "it is saved as UTF-16 text (little-endian)"},
      {"UTF-16 BE", "\xFE\xFF" + utf16(text, true), "it is saved as UTF-16 text (big-endian)"},
      {"UTF-16 LE without a byte-order mark", utf16(text, false), "it holds NUL bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->calls.clear();
    writeIni(c.bytes);
    cSettings r = readBack();
    EXPECT_EQ(r.zoomFactor, 2.0f);
    EXPECT_TRUE(r.colRecentlyUsedProjects.empty());
    EXPECT_EQ(r.fileNotRead().rfind(c.why, 0), 0u) << r.fileNotRead();
    r.zoomFactor = 3;
    r.addToRecentlyUsedProjects("/p/new.cvn");
    EXPECT_FALSE(r.saveToDisk());
    EXPECT_FALSE(r.saveBatchQueueToDisk());
    EXPECT_FALSE(r.saveToDisk());
    EXPECT_EQ(readFile(s.m_inifile), c.bytes);
    ASSERT_EQ(boxes(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Settings");
    EXPECT_EQ(dialogs->calls[0].text, "Could not read the settings file " + s.m_inifile + ": " + r.fileNotRead() +
                                          ".\r\nThis run uses the default settings and does not write over the file, "
                                          "so settings changed now are not kept.\r\nSaved as UTF-8 text, the file "
                                          "can be read again.");
  }

  // Read at the start, saved as UTF-16 before the exit: not written over either.
  dialogs->calls.clear();
  writeIni(text);
  cSettings r = readBack();
  EXPECT_EQ(r.zoomFactor, 1.5f);
  const std::string bytes = "\xFF\xFE" + utf16(text, false);
  writeIni(bytes);
  EXPECT_FALSE(r.saveToDisk());
  EXPECT_FALSE(r.saveToDisk());
  EXPECT_EQ(readFile(s.m_inifile), bytes);
  EXPECT_EQ(boxes(), 1u);
}

TEST_F(SettingsTest, AFailedSaveIsReportedAndKeepsTheOldFile) {
  writeIni("[General]\r\nRadius=8\r\n");
  s.m_inifile = (temp / "no such folder" / "corvdesk.ini").string();
  EXPECT_FALSE(s.saveToDisk());
  ASSERT_EQ(boxes(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Error 53");
  EXPECT_EQ(dialogs->calls[0].text,
            "Error saving settings: \r\n" + s.m_inifile + ": No such file or directory");
  EXPECT_EQ(readFile(temp / "corvdesk.ini"), "[General]\r\nRadius=8\r\n");
}

TEST_F(SettingsTest, LastUsedValuesGoToAndComeFromTheProject) {
  auto project = std::make_shared<RecordingProject>();
  s.setLastUsedProject(project);
  writeIni(
      "[LastUsed]\r\nLastUsed_FOV=75,5\r\nLastUsed_LensType=3\r\nLastUsed_b=\r\nLastUsed_OutputProjection=2\r\n"
      "LastUsed_postProcessingCmdLine=\"/usr/bin/convert\" \"%1\"\r\nLastUsed_polygonFile=/m.txt\r\n");
  s.readFromDisk();
  EXPECT_EQ(project->values, (std::map<LastUsedValue, double>{{LastUsedValue::FOV, 75.5},
                                                              {LastUsedValue::LensType, 3},
                                                              {LastUsedValue::OutputProjection, 2}}));
  // Enclosing quotes of a hand-written value go, as with every profile reader.
  EXPECT_EQ(project->commandLine, "/usr/bin/convert\" \"%1");
  EXPECT_EQ(s.LastUsed_postProcessingCmdLine, project->commandLine);
  EXPECT_EQ(s.lastUsed_PolygonFile, "/m.txt");

  project->values[LastUsedValue::a] = 0.25;
  project->values[LastUsedValue::FileFormat] = 12;
  project->commandLine = "from project";
  ASSERT_TRUE(s.saveToDisk());
  corv::platform::IniFile ini;
  ASSERT_EQ(ini.load(s.m_inifile), 0);
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_FOV"), "75,5");  // the same value: its line as the file spelled it
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_a"), "0.25");
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_FileFormat"), "12");
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_b"), "-7");  // the project's own value
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_postProcessingCmdLine"), "from project");
  EXPECT_EQ(ini.get("LastUsed", "LastUsed_polygonFile"), "/m.txt");
}

TEST_F(SettingsTest, IniValueAndPresenceTestOnAFile) {
  writeIni("[Plugins]\r\nenfuse_arguments=\r\nx=\"quoted\"\r\nlong=folder/enblend_arguments_old\r\n");
  EXPECT_EQ(getIniValue("plugins", "X", s.m_inifile), "quoted");
  EXPECT_EQ(getIniValue("Plugins", "enfuse_arguments", s.m_inifile), "");
  EXPECT_EQ(getIniValue("Plugins", "x", (temp / "none.ini").string()), "");
  EXPECT_TRUE(iniKeyExists("enfuse_arguments", "Plugins", s.m_inifile));
  EXPECT_TRUE(iniKeyExists("enblend_arguments", "PLUGINS", s.m_inifile));
  EXPECT_FALSE(iniKeyExists("Enfuse_arguments", "Plugins", s.m_inifile));
  EXPECT_FALSE(iniKeyExists("enfuse_arguments", "General", s.m_inifile));
  EXPECT_EQ(trimTrailingNewlines("a\r\n\n\r"), "a");
  EXPECT_EQ(trimTrailingNewlines("a\r\nb"), "a\r\nb");
}


// ---- What stands at the settings file's name -----------------------------------------

// What a name holds, not following a link: its kind, a link's target, a
// readable file's content.
std::string whatIsAt(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (!S_ISREG(st.st_mode)) return "device";
  if (::access(path.c_str(), R_OK) != 0) return "unreadable file of " + std::to_string(st.st_size) + " bytes";
  return "file: " + readFile(path);
}

// Every name under the folders and what it holds.
std::map<std::string, std::string> everythingUnder(const std::vector<fs::path>& folders) {
  std::map<std::string, std::string> out;
  for (const fs::path& folder : folders) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(folder)) out[e.path().string()] = whatIsAt(e.path());
  }
  return out;
}

// The settings file's name holds something that is not a plain settings file,
// or a link. At the start the program never waits and reads the defaults
// unless a regular file is there to read (a live link leads to one; a link
// that leads nowhere is a first start). When the thing there cannot be read it
// says so once, naming the file (and where a link leads) and why, and neither
// the exit nor the batch queue ever writes into it or puts a file in its
// place. A link stays a link: what is saved goes to the file it leads to,
// made when it is not there yet; when that cannot be made, the message names
// the link and its target.
TEST_F(SettingsTest, WhatIsNoRegularFileIsNeverWaitedOnNorWrittenAndALinkStaysALink) {
  enum class At {
    RegularFile, Pipe, Folder, Socket, Unreadable, LiveLink, LinkToPipe, LinkToDevice, DanglingLink,
    LinkIntoAMissingFolder, LinkLoop
  };
  const struct {
    const char* name;
    At at;
    const char* why;  // the start's message gives it; nullptr: no message at the start
    bool saved;       // the settings and the queue are saved into the file (the target of a link)
  } cases[] = {
      {"a regular file", At::RegularFile, nullptr, true},
      {"a named pipe", At::Pipe, "it is a named pipe (FIFO), not a regular file", false},
      {"a folder", At::Folder, "Is a directory", false},
      {"a socket", At::Socket, "it is a socket, not a regular file", false},
      {"a file without read permission", At::Unreadable, "Permission denied", false},
      {"a link to a regular file", At::LiveLink, nullptr, true},
      {"a link to a named pipe", At::LinkToPipe, "it is a named pipe (FIFO), not a regular file", false},
      {"a link to a device", At::LinkToDevice, "it is a character device, not a regular file", false},
      {"a link that leads nowhere yet", At::DanglingLink, nullptr, true},
      {"a link into a folder that is not there", At::LinkIntoAMissingFolder, nullptr, false},
      {"a link loop", At::LinkLoop, "Too many levels of symbolic links", false},
  };
  const std::string text = "[General]\r\nZoomFactor=1.5\r\n";
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.at == At::Unreadable && ::geteuid() == 0) continue;  // root reads every file
    // A folder of the program's own and one of the user's (dotfiles) that links lead into.
    const fs::path folder = temp / ("config" + std::to_string(++round));
    const fs::path dotfiles = temp / ("dotfiles" + std::to_string(round));
    fs::create_directories(folder);
    fs::create_directories(dotfiles);
    const fs::path ini = folder / "corvdesk.ini";
    fs::path target;  // where the link leads
    std::vector<fs::path> pipes;
    switch (c.at) {
      case At::RegularFile: writeFile(ini, text); break;
      case At::Pipe:
        ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
        pipes.push_back(ini);
        break;
      case At::Folder: fs::create_directory(ini); break;
      case At::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(ini.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, ini.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
      }
      case At::Unreadable:
        writeFile(ini, text);
        fs::permissions(ini, fs::perms::owner_write);
        break;
      case At::LiveLink: target = dotfiles / "corvdesk.ini"; writeFile(target, text); break;
      case At::LinkToPipe:
        target = dotfiles / "corvdesk.ini";
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        pipes.push_back(target);
        break;
      case At::LinkToDevice: target = "/dev/null"; break;
      case At::DanglingLink: target = dotfiles / "corvdesk.ini"; break;
      case At::LinkIntoAMissingFolder: target = temp / ("gone" + std::to_string(round)) / "corvdesk.ini"; break;
      case At::LinkLoop:
        target = folder / "loop.ini";
        fs::create_symlink(ini, target);
        break;
    }
    if (!target.empty()) fs::create_symlink(target, ini);
    const std::string named = target.empty() ? ini.string() : ini.string() + " (a symbolic link to " + target.string() + ")";
    const auto before = everythingUnder({folder, dotfiles});

    dialogs->calls.clear();
    cSettings r;
    r.setDefaults();
    r.m_inifile = ini.string();
    EXPECT_TRUE(endsWithoutWaiting([&] { r.readFromDisk(); }, pipes)) << "the start waited";
    const bool readsTheFile = c.at == At::RegularFile || c.at == At::LiveLink;
    EXPECT_EQ(r.zoomFactor, readsTheFile ? 1.5f : 2.0f);
    if (c.why) {
      EXPECT_EQ(r.fileNotRead(), c.why);
      EXPECT_EQ(boxes(), 1u);
      for (const auto& box : dialogs->calls) {
        EXPECT_EQ(box.title, "Settings");
        EXPECT_EQ(box.text.rfind("Could not read the settings file " + named + ": " + c.why + ".\r\n", 0), 0u)
            << box.text;
      }
    } else {
      EXPECT_EQ(boxes(), 0u);
      EXPECT_EQ(r.fileNotRead(), "");
      if (!readsTheFile) {
        EXPECT_NE(app_.logger().lastLine().find("Can't find " + named), std::string::npos);
      }
    }

    // A changed setting and a queue entry, saved as the queue and the exit save them.
    r.zoomFactor = 3;
    auto entry = std::make_shared<cBatchProjectInfo>();
    entry->scriptName = "/q/a.cvn";
    entry->outputName = "/q/a.tif";
    r.colBatchProjects.add(entry, entry->scriptName);
    bool queueSaved = false, settingsSaved = false, savedAgain = false;
    EXPECT_TRUE(endsWithoutWaiting([&] { queueSaved = r.saveBatchQueueToDisk(); }, pipes)) << "the queue's save waited";
    EXPECT_TRUE(endsWithoutWaiting([&] { settingsSaved = r.saveToDisk(); }, pipes)) << "the save waited";
    EXPECT_TRUE(endsWithoutWaiting([&] { savedAgain = r.saveToDisk(); }, pipes)) << "the second save waited";
    EXPECT_EQ(queueSaved, c.saved);
    EXPECT_EQ(settingsSaved, c.saved);
    EXPECT_EQ(savedAgain, c.saved);

    const auto after = everythingUnder({folder, dotfiles});
    if (c.saved) {
      const fs::path written = target.empty() ? ini : target;
      const std::string content = readFile(written);
      EXPECT_NE(content.find("\r\nZoomFactor=3\r\n"), std::string::npos);
      EXPECT_NE(content.find("\r\nBatchProject_1_ScriptName=/q/a.cvn\r\n"), std::string::npos);
      // Nothing else changed: the link is the same link, no temporary file is left.
      auto expected = before;
      expected[written.string()] = "file: " + content;
      EXPECT_EQ(after, expected);
      EXPECT_EQ(boxes(), 0u);
    } else {
      EXPECT_EQ(after, before);
      if (c.why) {
        EXPECT_EQ(boxes(), 1u);  // told once
      } else {
        // Each save that fails says so.
        EXPECT_EQ(boxes(), 2u);
        for (const auto& box : dialogs->calls) {
          EXPECT_EQ(box.title, "Error 53");
          EXPECT_EQ(box.text, "Error saving settings: \r\n" + named + ": No such file or directory");
        }
      }
    }
    if (c.at == At::Unreadable) fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
