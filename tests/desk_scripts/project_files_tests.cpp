// The project's files end to end: the project file written, read and written
// again; refused names; the optimizer's results read back; the optimizer
// script run through corvweave and through Panorama Tools' PToptimizer, and
// the Panorama Tools stitcher script rendered by PTmender.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/fileroutines.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
namespace fs = std::filesystem;

namespace {

// Used by projectPoint: degrees become radians with kPi / 180, and half a field of view with kPi /
// 360.
constexpr double kPi = 3.14159265358979;

// Each test starts with default settings and an empty project. Image numbers are positions counted
// from 1 in the order of the addImage calls, so images have to be added before the points that
// refer to them. Tests may replace project by another object, and the helpers then work on the new
// one.
class ProjectFiles : public DeskTest {
 protected:
  ProjectFiles() {
    app_.settings = std::make_shared<cSettings>();
    // The defaults come first and single values after them. Tests that call setDefaults again
    // later set the temporary directory and the stitcher's location anew for the same reason.
    settings().setDefaults();
    settings().temporaryDirectory = temp.path().string();
    // The locations decide which kind of script is written: with corvweave the optimizer script
    // has an x line, with the Panorama Tools programs it has none. The tests that run corvweave
    // start it from programPath and not from here.
    settings().PTStitcherLocation = "/opt/corv/corvweave";
    settings().PTOptimizerLocation = "/opt/corv/corvweave";
    project = std::make_shared<cPTObject>();
  }

  std::shared_ptr<cFileData> addImage(const std::string& name, int w = 400, int h = 300) {
    auto f = std::make_shared<cFileData>();
    // The name is a full path inside the temporary folder, but no file is created. Tests that need
    // the photograph on disk write it themselves.
    f->name = (temp / name).string();
    f->width = w;
    f->height = h;
    f->lens_FOV = 60;
    project->addFileData(f);
    return f;
  }

  std::shared_ptr<cControlPoint> addPoint(int a, int b, int x1, int y1, int x2, int y2, float distance = 0) {
    auto cp = std::make_shared<cControlPoint>();
    // a and b are image numbers counted from 1, while the c lines of the scripts count from 0:
    // points of images 1 and 2 appear there as n0 N1.
    cp->Image1 = project->filenameForIndex(a);
    cp->image2 = project->filenameForIndex(b);
    cp->x1 = x1, cp->y1 = y1, cp->x2 = x2, cp->y2 = y2;
    cp->optimizerDistance = distance;
    // The project stores this very object, so a caller can still set flags through the returned
    // pointer, as buildRichProject does with useMorphToFit.
    project->colControlPoints.add(cp);
    return cp;
  }

  // A project with every kind of content the project file carries.
  void buildRichProject() {
    cSettings& s = settings();
    s.projectionHybridQuadrant1 = 0;
    s.projectionHybridQuadrant2 = 25;
    s.projectionHybridQuadrant3 = 2;
    s.projectionHybridQuadrant4 = 14;
    s.projectionUserDefinedXPos = "YAW*1.5";
    s.projectionUserDefinedYPos = "PITCH";
    s.projectionUserDefinedYaw = "XPOS/1.5";
    s.projectionUserDefinedPitch = "YPOS";
    s.JPEG_Quality = 85;
    project->projection = 26;
    project->full_width = 3000;
    project->full_height = 1500;
    project->full_FOV = 360;
    project->output_file_format = 14;
    project->runBlenderOnOutput = true;
    project->referenceImage = 1;
    project->link_FOV = false;
    project->optimize_b = true;
    // 1.6 has no exact float value (it is nearer 1.60000002), so the round trip also checks that
    // the file says 1.6 without the extra digits.
    project->focal_length_multiplier = 1.6f;
    auto a = addImage("a.jpg");
    auto b = addImage("b.jpg");
    auto c = addImage("c.jpg");
    a->yaw = 0, b->yaw = 35.5f, c->yaw = 70.25f;
    b->pitch = -1.5f, c->roll = 0.75f;
    c->lens_FOV = 61.5f;
    // In memory a link is the file name of the image it follows. The file holds an image number in
    // its place, which reading has to turn back into a name.
    b->link_yaw = a->name;
    c->link_v = b->name;
    b->camera.a = 1.25;
    b->photometric.x = 0.5;
    b->optimize_photometric_exposure = true;
    c->optimizeYaw = false;
    // The stack numbers have gaps on purpose: 0, 3 and 12 must come back as they are, not
    // renumbered to 0, 1 and 2.
    a->stackID = 0, b->stackID = 3, c->stackID = 12;
    c->useWhenStitching = false;
    auto polygon = std::make_shared<cPolygon>();
    polygon->addCoord(10, 10);
    polygon->addCoord(100, 10);
    polygon->addCoord(50, 80);
    polygon->inverse = true;
    b->addPolygon(polygon);
    auto& md = *project->projectMetadata();
    md.name = "Harbour";
    md.location = "North pier";
    md.comment = "first line\r\nsecond line";
    md.dateTime = "2010-05-12 14:30:05";
    md.gpsData.latitude = 53.5;
    md.gpsData.longitude = -9.25;
    md.gpsData.altitude = 12.5f;
    // Distances deliberately not in ascending order: opening must keep the order.
    addPoint(1, 2, 300, 100, 100, 102, 2.5f);
    addPoint(1, 2, 350, 200, 150, 199, 0.5f)->useMorphToFit = true;
    addPoint(2, 3, 320, 250, 120, 251, 1.25f)->useWhenOptimizing = false;
    addPoint(2, 3, 330, 40, 130, 41, 0.75f)->alignmentCode = 1;
    // Layers as reading assigns them, so the second file can equal the first.
    project->assignStackLayerIDs(project->colImageFiles);
  }

  std::string save(cPTObject& p, const std::string& name) {
    const std::string path = (temp / name).string();
    const std::string text = p.createProjectFile();
    EXPECT_GT(text.size(), 1u);
    // A refused project gives an empty text, which the length check above reports. The file ends
    // up with one CR LF more than the text, which is why comparisons with its bytes add "\r\n".
    EXPECT_TRUE(writeTextFile(text, path));
    p.currentProjectName = path;
    return path;
  }

  std::shared_ptr<cPTObject> project;
};

TEST_F(ProjectFiles, RoundTripIsByteIdentical) {
  buildRichProject();
  const std::string path = save(*project, "rich.cvn");
  const std::string first = corv::test::readFile(path);
  
  EXPECT_FALSE(project->hasChangedSinceLastSave());

  auto reread = std::make_shared<cPTObject>();
  settings().setDefaults();  // the file brings its own settings back
  settings().temporaryDirectory = temp.path().string();
  settings().PTStitcherLocation = "/opt/corv/corvweave";
  ASSERT_TRUE(reread->populateFromProjectFile(path, false));
  // Comparing the whole text covers whatever the writer puts out without naming it field by field.
  // It cannot notice a value that the writer leaves out, so single values are checked below as
  // well.
  EXPECT_EQ(reread->createProjectFile() + "\r\n", first);
  EXPECT_FALSE(reread->hasChangedSinceLastSave());

  // What came back, beyond the bytes.
  ASSERT_EQ(reread->colImageFiles.count(), 3u);
  const auto b = reread->colImageFiles.item(2);
  const auto c = reread->colImageFiles.item(3);
  EXPECT_EQ(b->link_yaw, reread->filenameForIndex(1));
  EXPECT_EQ(c->link_v, reread->filenameForIndex(2));
  EXPECT_EQ(b->polygons.count(), 1u);
  EXPECT_EQ(c->stackID, 12);
  EXPECT_FALSE(c->useWhenStitching);
  EXPECT_DOUBLE_EQ(b->camera.a, 1.25);
  EXPECT_TRUE(b->optimize_photometric_exposure);
  EXPECT_FALSE(c->optimizeYaw);
  EXPECT_EQ(settings().projectionHybridQuadrant2, 25);
  EXPECT_EQ(settings().projectionUserDefinedXPos, "YAW*1.5");
  EXPECT_EQ(settings().JPEG_Quality, 85);
  EXPECT_EQ(reread->projectMetadata()->comment, "first line\r\nsecond line");
  EXPECT_EQ(reread->projection, 26);
  EXPECT_TRUE(reread->runBlenderOnOutput);
  // The control points keep the file's order, with their distances and flags.
  ASSERT_EQ(reread->colControlPoints.count(), 4u);
  // In order of distance this list would start with 0.5 and end with 2.5; the file's order starts
  // with 2.5.
  EXPECT_FLOAT_EQ(reread->colControlPoints.item(1)->optimizerDistance, 2.5f);
  EXPECT_TRUE(reread->colControlPoints.item(2)->useMorphToFit);
  EXPECT_FALSE(reread->colControlPoints.item(3)->useWhenOptimizing);
  EXPECT_EQ(reread->colControlPoints.item(4)->alignmentCode, 1);
  // Bytes: CR LF only, no lowercase exponent, no decimal comma in numbers.
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == '\n') {
      ASSERT_EQ(first[i - 1], '\r') << i;
    }
  }
  EXPECT_EQ(first.find("e-0"), std::string::npos);
  EXPECT_NE(first.find("#-FocalLengthMultiplier 1.6\r\n"), std::string::npos);

  // A change of a setting the file carries counts as a change.
  settings().JPEG_Quality = 70;
  // The project object itself was not touched. The quality lives in the settings shared by all
  // projects, yet it is part of the file, so going from 85 to 70 has to change the answer.
  EXPECT_TRUE(reread->hasChangedSinceLastSave());
}

TEST_F(ProjectFiles, CameraValuesAndEmptyVLineSurviveAnyStitcher) {
  settings().PTStitcherLocation = "/usr/bin/PTmender";
  auto a = addImage("a.jpg");
  addImage("b.jpg");
  a->camera.d = 0.5;
  a->photometric.t = -0.25;
  project->setOptimizeNothing();
  const std::string path = save(*project, "plain.cvn");
  const std::string first = corv::test::readFile(path);
  // With nothing to optimize, the v line is the bare letter. It must still be written, and read as
  // an empty list, or image 2 could come back with its yaw switched on.
  EXPECT_NE(first.find("\r\nv\r\n"), std::string::npos);
  auto reread = std::make_shared<cPTObject>();
  ASSERT_TRUE(reread->populateFromProjectFile(path, false));
  EXPECT_DOUBLE_EQ(reread->colImageFiles.item(1)->camera.d, 0.5);
  EXPECT_DOUBLE_EQ(reread->colImageFiles.item(1)->photometric.t, -0.25);
  EXPECT_FALSE(reread->colImageFiles.item(2)->optimizeYaw);
  EXPECT_EQ(reread->createProjectFile() + "\r\n", first);
}

// Crop margins: the project file keeps them as margins, the scripts give
// engines and finders the box of pixels that is left.
TEST_F(ProjectFiles, CropMarginsAreMarginsInTheProjectAndABoxInScripts) {
  // The two sizes differ so that the box has to be worked out for each image; one box for the
  // whole project would fail on one of them.
  addImage("a.jpg", 400, 300);
  addImage("b.jpg", 640, 480);
  project->lens_ignore_top = 10;
  project->lens_ignore_right = 4;
  const std::string path = save(*project, "cropped.cvn");
  // The four numbers are left, right, top and bottom, here as margins: 4 columns off the right
  // side and 10 rows off the top.
  EXPECT_NE(corv::test::readFile(path).find(" S0,4,10,0"), std::string::npos);
  auto reread = std::make_shared<cPTObject>();
  ASSERT_TRUE(reread->populateFromProjectFile(path, false));
  EXPECT_EQ(reread->lens_ignore_top, 10);
  EXPECT_EQ(reread->lens_ignore_right, 4);
  const auto script = project->createStitcherScript(false);
  ASSERT_TRUE(script.has_value());
  // Left and top stay as they are, while right and bottom become positions: 400 - 4 = 396 and 300
  // - 0 = 300. For the second image they are 640 - 4 = 636 and 480.
  EXPECT_NE(script->find(" S0,396,10,300"), std::string::npos) << *script;
  EXPECT_NE(script->find(" S0,636,10,480"), std::string::npos) << *script;
}

TEST_F(ProjectFiles, FailedReadLeavesProjectAndSettings) {
  addImage("keep.jpg");
  project->full_width = 1234;
  const std::string path = (temp / "bad.cvn").string();
  // The file carries a quality of 42 and another image, so a reader that applied lines as it went
  // could leave them behind when it gives up. Nothing may reach the project or the settings before
  // the whole file has been read.
  corv::test::writeFile(path,
                        "# Script file\r\n#-jpegquality 42\r\n#-imgfile 10 10 \"/x/other.jpg\"\r\n"
                        "o  f0 y0 p0 r0 v50 n\"/x/other.jpg\"\r\n#-MorphToFitSetting 1E30\r\n");
  const auto quality = settings().JPEG_Quality;
  EXPECT_FALSE(project->populateFromProjectFile(path, true));
  EXPECT_EQ(project->colImageFiles.count(), 1u);
  EXPECT_EQ(project->full_width, 1234);
  EXPECT_EQ(settings().JPEG_Quality, quality);
  EXPECT_FALSE(project->populateFromProjectFile((temp / "missing.cvn").string(), true));
  EXPECT_EQ(project->filenameForIndex(1), (temp / "keep.jpg").string());
}

TEST_F(ProjectFiles, NamesThatBreakScriptsAreRefused) {
  // A name stands between double quotes on a single line: a quote inside it would end the name
  // early, and a CR or LF would split the line.
  for (const char* bad : {"a\"b.jpg", "a\nb.jpg", "a\rb.jpg"}) {
    project = std::make_shared<cPTObject>();
    addImage("good.jpg");
    // The bad name comes second, so checking the first image only would not be enough.
    addImage(bad);
    dialogs->calls.clear();
    // The project file reports refusal by an empty text, the two scripts by an empty optional, and
    // each of the three shows its own message.
    EXPECT_EQ(project->createProjectFile(), "") << bad;
    EXPECT_FALSE(project->createStitcherScript(false).has_value()) << bad;
    EXPECT_FALSE(project->createOptimizerScript(1, true, false).has_value()) << bad;
    EXPECT_GE(dialogs->count("messageBox"), 3u) << bad;
  }
}

TEST_F(ProjectFiles, ResultsKeepDistancesWithTheirPoints) {
  // The folder name contains "CP No", the words that introduce the distance lines. The "# Image 0
  // (...)" line below repeats this path and must not be taken for a distance.
  auto a = addImage("CP Notes/a.jpg");
  addImage("b.jpg");
  addPoint(1, 2, 10, 10, 20, 20);
  addPoint(1, 2, 30, 30, 40, 40);
  addPoint(1, 2, 50, 50, 60, 60);
  // The optimizer's text names a point the project does not hold (second c line).
  const std::vector<std::string> lines = {
      "# Image 0 (" + a->name + ")",
      "c n0 N1 x10 y10 X20 Y20 t0",
      "c n0 N1 x11 y11 X21 Y21 t0",
      "c n0 N1 x50 y50 X60 Y60 t0",
      "*",
      "# Average lens FOV: Initial=60.00, Final=61.00",
      "# Image No 0:",
      "o w400 h300 f0 y0.000000 p0.000000 r0.000000 A0.00000000 B0 C0 D0 E0 F0 G0 H0 v61.00 a0.000000 b0.000100 "
      "c0.000000 d0.000000 e0.000000 g0.000000 t0.000000 X0 Y0 Z0 P0 Q0 T0 U0 V0 I0 J0 K0 L0 M0",
      "# Image No 1:",
      "o w400 h300 f0 y12.500000 p-1.000000 r0.250000 v61.00 a0 b0 c0 d0 e0 g0 t0",
      "# CP No 0 (Image 0 & 1, type=0):  1.5000 (1.0000, 1.0000)",
      "# CP No 1 (Image 0 & 1, type=0):  9.0000 (1.0000, 1.0000)",
      "# CP No 2 (Image 0 & 1, type=0):  -3.0000 (1.0000, 1.0000)"};
  // One unmatched point does not fail the update: the message is shown and the remaining results
  // are still taken over.
  ASSERT_TRUE(project->updateFromOptimizedScript(lines));
  EXPECT_FLOAT_EQ(project->colControlPoints.item(1)->optimizerDistance, 1.5f);
  // CP No counts the c lines of the results, not the project's points. Number 1 is the unknown
  // point at 11,11, so its 9.0 is dropped and the project's second point keeps its 0.
  EXPECT_FLOAT_EQ(project->colControlPoints.item(2)->optimizerDistance, 0.0f);  // untouched
  // The text gives -3.0000; the distance is stored without its sign.
  EXPECT_FLOAT_EQ(project->colControlPoints.item(3)->optimizerDistance, 3.0f);
  EXPECT_FLOAT_EQ(project->colImageFiles.item(2)->yaw, 12.5f);
  EXPECT_FLOAT_EQ(project->colImageFiles.item(2)->pitch, -1.0f);
  EXPECT_FLOAT_EQ(project->colImageFiles.item(2)->lens_FOV, 61.0f);
  EXPECT_EQ(project->projectStatus, 100);
  // Only the two matched distances count: (1.5 + 3) / 2 = 2.25. With the dropped 9.0 it would be
  // 4.5.
  EXPECT_FLOAT_EQ(project->avgControlPointDist_LastOptimized, 2.25f);
  // The value comes from "Final=61.00" in the average line; the initial 60.00 in the same line is
  // passed over.
  EXPECT_DOUBLE_EQ(project->getOptimizedFOV(lines), 61.0);
  EXPECT_EQ(dialogs->count("messageBox"), 1u);  // the unmatched point, nothing more
}

// An outside optimizer writes C lines (two per point) only for ordinary points:
// line points in between use up no pair, and a c line the project does not
// hold still takes its own pair.
TEST_F(ProjectFiles, MorphLinesPairWithTheOrdinaryPointsOnly) {
  project->full_width = 2000;
  project->full_height = 1000;
  addImage("a.jpg");
  addImage("b.jpg");
  addImage("c.jpg");
  const auto first = addPoint(1, 2, 10, 10, 20, 20);
  const auto line = addPoint(1, 2, 30, 30, 40, 40);
  line->alignmentCode = 2;
  // Image 3 is the first image of this point, but its C lines give image 2 first. The i number has
  // to decide and not the order: morphLine1 belongs to image 3 and gets X104, morphLine2 gets
  // X103.
  const auto reversed = addPoint(3, 2, 50, 50, 60, 60);
  const auto last = addPoint(1, 3, 70, 70, 80, 80);
  const std::vector<std::string> lines = {
      "c n0 N1 x10 y10 X20 Y20 t0",
      "c n0 N1 x30 y30 X40 Y40 t2",
      "c n2 N1 x50 y50 X60 Y60 t0",
      "c n0 N1 x11 y11 X21 Y21 t0",  // not in the project
      "c n0 N2 x70 y70 X80 Y80 t0",
      "*",
      "C i0 x1 y1 X101 Y101",
      "C i1 x2 y2 X102 Y102",
      "C i1 x3 y3 X103 Y103",  // the reversed point: image 2 first
      "C i2 x4 y4 X104 Y104",
      "C i0 x5 y5 X105 Y105",
      "C i1 x6 y6 X106 Y106",
      "C i0 x7 y7 X107 Y107",
      "C i2 x8 y8 X108 Y108"};
  // The pairs go to the c lines in order: 101/102 to the first, none to the t2 line, 103/104 to
  // the reversed point, 105/106 to the unknown one and 107/108 to the last. Giving the line point
  // a pair, or the unknown point none, would shift the points after it by one pair.
  ASSERT_TRUE(project->updateFromOptimizedScript(lines));
  // The point the project does not hold is reported, nothing else.
  const std::vector<std::string> said = dialogs->texts("messageBox");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Error optimized control point not found in project", 0), 0u) << said[0];
  struct Case {
    std::shared_ptr<cControlPoint> point;
    float big1, big2;  // X of morphLine1 and morphLine2; 0: none
  };
  for (const Case& c : {Case{first, 101, 102}, Case{line, 0, 0}, Case{reversed, 104, 103}, Case{last, 107, 108}}) {
    SCOPED_TRACE(c.big1);
    // A zero stands for no morph lines, so both pointers must be null and there is no X value to
    // compare.
    if (c.big1 == 0) {
      EXPECT_EQ(c.point->morphLine1, nullptr);
      EXPECT_EQ(c.point->morphLine2, nullptr);
      continue;
    }
    ASSERT_NE(c.point->morphLine1, nullptr);
    ASSERT_NE(c.point->morphLine2, nullptr);
    EXPECT_FLOAT_EQ(c.point->morphLine1->big_x, c.big1);
    EXPECT_FLOAT_EQ(c.point->morphLine2->big_x, c.big2);
  }
}

// ---- What a project file may hold --------------------------------------------------

// The lines of a text split at CR LF.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  // What follows the last CR LF is added too, even when empty: "a\r\n" gives "a" and "". A lone CR
  // or LF does not split, so it stays visible inside its line.
  lines.push_back(text.substr(start));
  return lines;
}

std::size_t linesBeginningWith(const std::string& text, const std::string& start) {
  std::size_t n = 0;
  // rfind with position 0 can match at the start of the line only, so a keyword in the middle of a
  // text is not counted. The comparison adds 1 or 0.
  for (const std::string& line : crlfLines(text)) n += line.rfind(start, 0) == 0;
  return n;
}

// A text of a photograph's EXIF tags, of the properties dialog or of the
// settings holds line ends and keyword lines: it stays on its own line, and
// reading the file back sets nothing it names.
TEST_F(ProjectFiles, NoTextStartsALineOfItsOwn) {
  using Get = std::function<std::string(const cPTObject&)>;
  using Set = std::function<void(cPTObject&, const std::string&)>;
  // The pointer to member is captured by value, as the two functions are called long after this
  // lambda has returned. Pairing a setter with a getter lets one loop treat metadata fields and
  // settings alike.
  const auto md = [](auto member) {
    return std::pair<Set, Get>{[member](cPTObject& p, const std::string& v) { (*p.projectMetadata()).*member = v; },
                               [member](const cPTObject& p) { return (*p.projectMetadata()).*member; }};
  };
  const auto setting = [](auto member) {
    // The project argument is ignored: the settings are shared, so what is set here applies to
    // whichever project is written or read next.
    return std::pair<Set, Get>{[member](cPTObject&, const std::string& v) { settings().*member = v; },
                               [member](const cPTObject&) { return settings().*member; }};
  };
  const struct {
    const char* field;
    std::pair<Set, Get> access;
    bool readBack;
  } fields[] = {
      {"aperture", md(&cProjectMetadata::aperture), true},
      {"shutter", md(&cProjectMetadata::shutter), true},
      {"focal length", md(&cProjectMetadata::focal_length), true},
      {"camera model", md(&cProjectMetadata::camera_model), true},
      {"date", md(&cProjectMetadata::dateTime), true},
      {"name", md(&cProjectMetadata::name), true},
      {"location", md(&cProjectMetadata::location), true},
      {"x formula", setting(&cSettings::projectionUserDefinedXPos), true},
      {"y formula", setting(&cSettings::projectionUserDefinedYPos), true},
      {"yaw formula", setting(&cSettings::projectionUserDefinedYaw), true},
      {"pitch formula", setting(&cSettings::projectionUserDefinedPitch), true},
      {"m line parameters", setting(&cSettings::m_line_extra_parameters), false},
      {"stitcher's file name", setting(&cSettings::PTStitcherLocation), false},
  };
  for (const std::string lineEnd : {"\r\n", "\n", "\r"})
    for (const auto& f : fields) {
      SCOPED_TRACE(std::string(f.field) + (lineEnd == "\r\n" ? " CR LF" : lineEnd == "\n" ? " LF" : " CR"));
      // The defaults are loaded anew for each combination, or the text put into one setting would
      // still be there when the next field is tried.
      settings().setDefaults();
      settings().temporaryDirectory = temp.path().string();
      settings().PTStitcherLocation = "/opt/corv/corvweave";
      settings().JPEG_Quality = 90;
      project = std::make_shared<cPTObject>();
      addImage("a.jpg");
      addImage("b.jpg");
      project->projectMetadata()->exif_populated = true;
      // The value tries to slip in three lines: another quality, a switched-on post-processing
      // step and a second m line. For each the file may hold just the one line it writes itself,
      // counted below.
      f.access.first(*project,
                     "Cam" + lineEnd + "#-jpegquality 3" + lineEnd + "#-EnablePostProcess 1" + lineEnd + "m i9");
      const std::string text = project->createProjectFile();
      ASSERT_GT(text.size(), 1u);
      EXPECT_EQ(linesBeginningWith(text, "#-jpegquality"), 1u);
      EXPECT_EQ(linesBeginningWith(text, "#-jpegquality 90"), 1u);
      EXPECT_EQ(linesBeginningWith(text, "#-EnablePostProcess"), 1u);
      EXPECT_EQ(linesBeginningWith(text, "m "), 1u);
      for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos; at += 2)
        ASSERT_EQ(text.compare(at, 2, "\r\n"), 0) << at;  // only the file's own line ends
      const std::string path = save(*project, "texts.cvn");
      // Three qualities keep the outcomes apart: 90 is what the file holds, 50 would mean that
      // nothing was read, and 3 that the line hidden in the text was obeyed.
      settings().JPEG_Quality = 50;
      auto reread = std::make_shared<cPTObject>();
      ASSERT_TRUE(reread->populateFromProjectFile(path, false, true));
      EXPECT_EQ(settings().JPEG_Quality, 90);
      EXPECT_FALSE(reread->bPostProcess);
      EXPECT_EQ(reread->interpolatorSetting, project->interpolatorSetting);
      if (f.readBack) {
        // A line end becomes a single space, including the two characters of CR LF, so the
        // expected text is the same for the three kinds.
        EXPECT_EQ(f.access.second(*reread), "Cam #-jpegquality 3 #-EnablePostProcess 1 m i9");
      }
    }
  // Replacing line ends in these texts is silent; no message appears in any of the 39 rounds.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);

  // A command is not changed into another one: the project is not saved.
  for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
    project = std::make_shared<cPTObject>();
    addImage("a.jpg");
    // With a space in place of the line end this would read "touch one touch two", a single
    // command with other arguments, so saving is refused.
    project->postProcessCmdLine = "touch one" + lineEnd + "touch two";
    dialogs->calls.clear();
    EXPECT_EQ(project->createProjectFile(), "");
    const auto said = dialogs->texts("messageBox");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("The post-processing command holds a line break"), std::string::npos) << said[0];
  }
}

// The comment box gives LF line ends, a comment read back has CR LF: every
// line of it comes back, whatever ended it, and the second save equals the first.
TEST_F(ProjectFiles, ACommentKeepsAllItsLines) {
  // A comment takes one file line more than it has line ends, with CR LF counted once: the mixed
  // case has three ends and four lines. A line end at the very end gives an empty last line, which
  // keeps it from being lost, and an empty comment writes no line.
  const struct {
    const char* comment;
    std::size_t lines;
    const char* readBack;
  } cases[] = {
      {"one line", 1, "one line"},
      {"first\nsecond\nthird", 3, "first\r\nsecond\r\nthird"},
      {"first\r\nsecond", 2, "first\r\nsecond"},
      {"first\rsecond", 2, "first\r\nsecond"},
      {"first\n\nafter an empty line", 3, "first\r\n\r\nafter an empty line"},
      {"mixed\r\nends\nand\rmore", 4, "mixed\r\nends\r\nand\r\nmore"},
      {"ends with a line end\n", 2, "ends with a line end\r\n"},
      {"\n\nthird", 3, "\r\n\r\nthird"},
      {"\n", 2, "\r\n"},
      {"", 0, ""},
  };
  addImage("a.jpg");
  addImage("b.jpg");
  project->projectMetadata()->exif_populated = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // The same project goes through the cases, so a shorter comment also has to replace the lines
    // of a longer one before it.
    project->projectMetadata()->comment = c.comment;
    const std::string path = save(*project, "comment.cvn");
    const std::string first = corv::test::readFile(path);
    EXPECT_EQ(linesBeginningWith(first, "#-ImageComment"), c.lines);
    auto reread = std::make_shared<cPTObject>();
    ASSERT_TRUE(reread->populateFromProjectFile(path, false, true));
    EXPECT_EQ(reread->projectMetadata()->comment, c.readBack);
    // Writing the comment again, now with CR LF ends, must give the first file's bytes: the
    // conversion happens once and then settles.
    EXPECT_EQ(reread->createProjectFile() + "\r\n", first);
  }
}

// Files of the older layout never had keyword lines or an end line: every
// image is described by its i or o line alone.
TEST_F(ProjectFiles, OlderLayoutIsRead) {
  const std::string a = (temp / "a.jpg").string(), b = (temp / "b.jpg").string();
  for (const char* lineEnd : {"\r\n", "\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    const std::string path = (temp / "old.cvn").string();
    // The p line gives the output size and format, the o lines the images in order, and the v line
    // the values to optimize. The v60 of the o lines also becomes the project's lens_FOV.
    const std::vector<std::string> lines = {"p w800 h400 f1 v120 n\"JPEG q90\"",
                                            "o w400 h300 f0 y0 p0 r0 v60 n\"" + a + "\"",
                                            "o w400 h300 f0 y40 p0 r0 v60 n\"" + b + "\"",
                                            "c n0 N1 x300 y100 X20 Y100 t0", "v p1 y1"};
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    corv::test::writeFile(path, text);
    project = std::make_shared<cPTObject>();
    ASSERT_TRUE(project->populateFromProjectFile(path, false, true));
    EXPECT_EQ(dialogs->count("messageBox"), 0u);
    ASSERT_EQ(project->colImageFiles.count(), 2u);
    const auto first = project->colImageFiles.item(1), second = project->colImageFiles.item(2);
    EXPECT_EQ(first->name, a);
    EXPECT_EQ(second->name, b);
    EXPECT_EQ(second->width, 400);
    EXPECT_FLOAT_EQ(second->yaw, 40);
    EXPECT_FLOAT_EQ(project->lens_FOV, 60);
    EXPECT_EQ(project->full_width, 800);
    EXPECT_EQ(project->output_file_format, 7);  // JPEG
    ASSERT_EQ(project->colControlPoints.count(), 1u);
    EXPECT_EQ(project->colControlPoints.item(1)->Image1, a);
    EXPECT_EQ(project->colControlPoints.item(1)->image2, b);
    // "v p1 y1" counts images from 0, so it switches on pitch and yaw of the second image only.
    // What the line does not name must be off, not left at a default.
    EXPECT_FALSE(first->optimizeYaw);
    EXPECT_TRUE(second->optimizeYaw);
    EXPECT_TRUE(second->optimizePitch);
    EXPECT_FALSE(second->optimizeRoll);
    // Saved again, it is a project of today's layout with the same content.
    const std::string saved = save(*project, "new.cvn");
    auto reread = std::make_shared<cPTObject>();
    ASSERT_TRUE(reread->populateFromProjectFile(saved, false, true));
    EXPECT_EQ(reread->createProjectFile(), project->createProjectFile());
  }
}

// Image numbers are positions in the list of images: a file with an image
// line that cannot be read, or that names one photograph twice, is not
// opened (nor applied) at all, since every later number would go to another
// image. Files that read keep every control point on the images it joined.
TEST_F(ProjectFiles, AnImageLineThatCannotBeTakenRefusesTheWholeFile) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) addImage(name);
  // Three points join each pair of neighbours, 1-2, 2-3 and 3-4. An image lost in between would
  // move the later points to other pairs, which the check at the end of the loop looks for.
  for (int k = 1; k <= 3; ++k)
    for (int j = 0; j < 3; ++j) addPoint(k, k + 1, 300 + j, 100 + 10 * j, 20 + j, 100 + 10 * j);
  const std::string b = project->filenameForIndex(2), c = project->filenameForIndex(3);
  const std::string whole = project->createProjectFile() + "\r\n";
  // The older layout: images described by their o lines alone, old keyword lines.
  std::string older = "#-ProjectStatusCode 3\r\n#-RunEnblendOnOutput 1\r\np w800 h400 f1 v120 n\"TIFF_m\"\r\n";
  // The yaws are 40, 80, 120 and 160, so "y120" picks out the line of the third image in the cases
  // below.
  for (int k = 1; k <= 4; ++k)
    older += "o w400 h300 f0 y" + std::to_string(40 * k) + " p0 r0 v60 n\"" + project->filenameForIndex(k) + "\"\r\n";
  older += "c n0 N1 x300 y100 X20 Y100 t0\r\nc n1 N2 x300 y100 X20 Y100 t0\r\nc n2 N3 x300 y100 X20 Y100 t0\r\n";
  // Text that is not found fails the test, so a case cannot pass on an undamaged file by mistake.
  // Stepping over the inserted text keeps the loop from running without end when the replacement
  // contains the searched text.
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    EXPECT_NE(text.find(from), std::string::npos) << from;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
    return text;
  };
  // The byte E9 is an accented e in Latin-1 but not valid UTF-8 in this place. File names on Linux
  // are plain bytes, so the name must come back byte for byte.
  const std::string latin1 = (temp / "caf\xe9.jpg").string();
  // 256 characters are one more than the 255 bytes that usual Linux file systems allow for one
  // name. The 5000 in the next line pass the usual limit of 4096 for a whole path.
  const std::string longFolder = (temp / std::string(256, 'f') / "c.jpg").string();
  const std::string longPath = temp.path().string() + "/" + std::string(5000, 'x');
  // Names that differ only in upper and lower case count as the same photograph, although a Linux
  // folder could hold both.
  const std::string otherLetters = replaced(b, "b.jpg", "B.JPG");
  // Other spellings of b's path, and a link to its file.
  corv::test::writeFile(b, "photograph");
  // The link needs a real target, so b.jpg is written first. Only following the link shows that
  // both names mean one file; the texts of the names do not.
  std::filesystem::create_symlink(b, temp / "link.jpg");
  const std::string folder = temp.path().string();
  const std::string dotted = folder + "/./b.jpg", doubled = folder + "//b.jpg", upAndDown = folder + "/sub/../b.jpg",
                    linked = (temp / "link.jpg").string();
  const std::string imgfile = "#-imgfile 400 300 \"";
  struct Case {
    const char* name;
    std::string text;
    std::string badLine;  // the line the message names; none for a file that reads
    std::string says;
  };
  const Case cases[] = {
      {"unreadable height", replaced(whole, "400 300 \"" + b, "400 3OO \"" + b), "#-imgfile 400 3OO", "cannot be read"},
      {"no name", replaced(whole, "\"" + c + "\"\r\no ", "\"\"\r\no "), "#-imgfile 400 300 \"\"", "without a file name"},
      {"one photograph twice", replaced(whole, c, b), "#-imgfile 400 300 \"" + b, "a second time"},
      {"twice, in other letters", replaced(whole, c, otherLetters), imgfile + otherLetters, "a second time"},
      {"twice, through \"/./\"", replaced(whole, c, dotted), imgfile + dotted, "a second time (as " + dotted},
      {"twice, through \"//\"", replaced(whole, c, doubled), imgfile + doubled, "a second time (as " + doubled},
      {"twice, through \"sub/..\"", replaced(whole, c, upAndDown), imgfile + upAndDown, "a second time"},
      {"twice, relative beside absolute", replaced(whole, "\"" + c + "\"", "\"b.jpg\""), imgfile + "b.jpg",
       "a second time"},
      {"twice, through a symbolic link", replaced(whole, c, linked), imgfile + linked, "a second time"},
      {"name longer than a path", replaced(whole, c, longPath), imgfile + longPath,
       "longer than any file system allows"},
      {"folder name longer than a name", replaced(whole, c, longFolder), imgfile + longFolder,
       "longer than any file system allows"},
      {"older layout, o line without a name", replaced(older, " n\"" + c + "\"", ""), "o w400 h300 f0 y120",
       "cannot be read"},
      {"older layout, one photograph twice", replaced(older, "n\"" + c, "n\"" + b), "o w400 h300 f0 y120",
       "a second time"},
      {"a name that is not UTF-8", replaced(whole, b, latin1), "", ""},
      {"older layout with old keyword lines", older, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = (temp / "damaged.cvn").string();
    corv::test::writeFile(path, k.text);
    dialogs->calls.clear();
    auto read = std::make_shared<cPTObject>();
    // A name from before is set so that the refusal can be seen to leave it as it was.
    read->currentProjectName = "before.cvn";
    const bool opened = read->populateFromProjectFile(path, true, true);
    if (!k.badLine.empty()) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(read->currentProjectName, "before.cvn");
      EXPECT_EQ(read->colImageFiles.count(), 0u);
      // The message names the line (counted from 1; the last that begins so) and says why.
      const std::vector<std::string> lines = crlfLines(k.text);
      // The search runs from the end because a repeated image has two lines with the same
      // beginning, and the message must name the later one, not the first, which is good.
      std::size_t number = lines.size();
      while (number > 0 && lines[number - 1].rfind(k.badLine, 0) != 0) --number;
      ASSERT_GT(number, 0u);
      --number;
      const auto said = dialogs->texts("messageBox");
      ASSERT_FALSE(said.empty());
      const std::string named = "Line " + std::to_string(number + 1) + " of the project file " + path;
      EXPECT_NE(said.back().find(named), std::string::npos) << said.back().substr(0, 300);
      EXPECT_NE(said.back().find(k.says), std::string::npos) << said.back().substr(0, 300);
      EXPECT_NE(said.back().find("The project was not opened"), std::string::npos);
      // The reported name can be 5000 characters long, so the message has to shorten it.
      EXPECT_LT(said.back().size(), 2000u);
      // Taking another project's parameters refuses it too.
      EXPECT_EQ(project->applyParamsFromProject(path, true), nullptr);
      // The project that asked for the parameters keeps its own four images when the other file is
      // refused.
      EXPECT_EQ(project->colImageFiles.count(), 4u);
      continue;
    }
    ASSERT_TRUE(opened) << ::testing::PrintToString(dialogs->texts("messageBox"));
    EXPECT_EQ(dialogs->count("messageBox"), 0u);
    ASSERT_EQ(read->colImageFiles.count(), 4u);
    std::vector<std::pair<int, int>> joined;
    for (const auto& cp : read->colControlPoints)
      joined.emplace_back(read->indexForFilename(cp->Image1, false), read->indexForFilename(cp->image2, false));
    std::sort(joined.begin(), joined.end());
    // The newer layout has nine points, three for each pair, and the older one three, one for each
    // pair. In sorted order, point i joins images i / perPair + 1 and the next: with three for
    // each pair, i = 4 gives images 2 and 3.
    const std::size_t perPair = joined.size() / 3;
    ASSERT_EQ(joined.size(), perPair * 3);
    for (std::size_t i = 0; i < joined.size(); ++i)
      EXPECT_EQ(joined[i], std::make_pair(static_cast<int>(i / perPair) + 1, static_cast<int>(i / perPair) + 2)) << i;
    if (k.text == older) {
      // The older keyword lines at the head of the file still have to reach today's fields, among
      // them RunEnblendOnOutput, which sets runBlenderOnOutput.
      EXPECT_EQ(read->projectStatus, 3);
      EXPECT_TRUE(read->runBlenderOnOutput);
      EXPECT_FLOAT_EQ(read->colImageFiles.item(4)->yaw, 160);
    } else {
      EXPECT_EQ(read->filenameForIndex(2), latin1);
    }
  }
}

// Another project's parameters replace the project's: a file cut short is
// refused as opening refuses it, not taken as a project of fewer points.
TEST_F(ProjectFiles, ApplyingParametersRefusesAFileCutShort) {
  for (const char* name : {"a.jpg", "b.jpg"}) addImage(name);
  for (int j = 0; j < 20; ++j) addPoint(1, 2, 300 + j, 100 + j, 20 + j, 100 + j);
  project->colImageFiles.item(2)->yaw = 33;
  const std::string whole = project->createProjectFile() + "\r\n";
  // Six searches end at the line break before the sixth c line. Keeping two more characters leaves
  // five points and a complete last line, so only the lack of the end line shows that the file was
  // cut.
  std::size_t fifth = 0;
  for (int j = 0; j < 6; ++j) fifth = whole.find("\r\nc n", fifth + 1);
  const std::string path = (temp / "other.cvn").string();
  // The cut file is tried first, so the second round also shows that a refusal leaves the project
  // able to take the whole file.
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut);
    corv::test::writeFile(path, cut ? whole.substr(0, fifth + 2) : whole);
    dialogs->calls.clear();
    const auto applied = project->applyParamsFromProject(path, true);
    if (cut) {
      EXPECT_EQ(applied, nullptr);
      const auto said = dialogs->texts("messageBox");
      // Two messages are expected in order: the reader's reason first, then the caller's note that
      // the file could not be read.
      ASSERT_EQ(said.size(), 2u);
      EXPECT_NE(said[0].find("is incomplete: it ends before its \"# End of script\" line"), std::string::npos)
          << said[0];
      EXPECT_EQ(said[1], "Could not read project file: " + path);
    } else {
      ASSERT_NE(applied, nullptr);
      EXPECT_EQ(applied->colControlPoints.count(), 20u);
      EXPECT_FLOAT_EQ(applied->colImageFiles.item(2)->yaw, 33);
    }
  }
}

// Links and points that name an image the file does not hold are dropped when
// reading, with one message; what is left optimizes (below, through corvweave).
std::string withOrphans(std::string text) {
  // Lines are put in after the whole line in which the text is found, that is behind its CR LF, so
  // the line found keeps its own content.
  const auto insertAfterLine = [&text](const std::string& start, const std::string& lines) {
    const std::size_t at = text.find(start);
    EXPECT_NE(at, std::string::npos) << start;
    if (at != std::string::npos) text.insert(text.find("\r\n", at) + 2, lines);
  };
  // The third image links its yaw and FOV to no image, its b to an image beyond the list.
  const std::size_t third = text.find("#-imgfile", text.find("#-imgfile", text.find("#-imgfile") + 1) + 1);
  EXPECT_NE(third, std::string::npos);
  // The links go in front of the quoted name, where the #-imgfile line carries them. Both kinds of
  // bad number are covered: negative ones, and 7 in a list of three images.
  if (third != std::string::npos) text.insert(text.find(" \"", third), " y=-2 v=-2 b=7");
  // Two of the control points and the first z line name missing images; the last z line is good.
  // The distance 123 and the do-not-optimize mark belong to the dropped points and must go with
  // them, not fall on a neighbour.
  insertAfterLine("# Control Point No 1:",
                  "c n0 N99999 x1 y1 X2 Y2 t0\r\n# Control Point No 99: 123\r\n"
                  "c n-1 N1 x1 y1 X2 Y2 t0\r\n# Do Not Optimize Control Point: 1\r\n"
                  "z n0 N40 x1 y1 X2 Y2 r1 g1 b1 R1 G1 B1\r\nz n0 N1 x1 y1 X2 Y2 r1 g1 b1 R1 G1 B1\r\n");
  return text;
}

TEST_F(ProjectFiles, StoredWindowsPathsAreFound) {
  fs::create_directories(temp / "sub");
  for (const char* name : {"sub/a.jpg", "we\\ird.jpg", "b.jpg"}) corv::test::writeFile(temp / name, "x");
  // A relative name is looked up from the project's folder. Backslashes become folder separators,
  // whether or not the file exists, unless a file with that very name is there. A path that starts
  // with a slash is taken as it stands.
  const struct {
    const char* stored;
    std::string read;
  } cases[] = {
      {"sub\\a.jpg", (temp / "sub" / "a.jpg").string()},
      {"we\\ird.jpg", (temp / "we\\ird.jpg").string()},  // a file of that very name
      {"sub\\missing.jpg", (temp / "sub" / "missing.jpg").string()},
      {"..\\up\\c.jpg", (temp / ".." / "up" / "c.jpg").string()},
      {"b.jpg", (temp / "b.jpg").string()},
      {"/abs\\olute.jpg", "/abs\\olute.jpg"},
  };
  // The newer layout gives the name in its #-imgfile line and the older one only in the o line, so
  // both ways of reading a name are tried.
  for (const bool older : {false, true}) {
    std::string text = "p w800 h400 f1 v120 n\"JPEG q90\"\r\n";
    for (const auto& c : cases) {
      if (!older) text += "#-imgfile 400 300 \"" + std::string(c.stored) + "\"\r\n";
      text += "o w400 h300 f0 y0 p0 r0 v60 n\"" + std::string(c.stored) + "\"\r\n";
    }
    // A file with #-imgfile lines has to finish with its end line, or it would be refused as
    // incomplete. The older layout has no such line.
    if (!older) text += "#\r\n# End of script\r\n";
    const std::string path = (temp / "paths.cvn").string();
    corv::test::writeFile(path, text);
    project = std::make_shared<cPTObject>();
    ASSERT_TRUE(project->populateFromProjectFile(path, false, true)) << older;
    ASSERT_EQ(project->colImageFiles.count(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
      EXPECT_EQ(project->filenameForIndex(static_cast<std::int32_t>(k + 1)), cases[k].read) << cases[k].stored << older;
    }
  }
}

// A bare name (saved with short file names) that is not in the project's
// folder takes the full path its o line holds, when that names a file of the
// same name, found or not: saving again never puts a made-up path in its place.
TEST_F(ProjectFiles, ShortNamesOutsideTheProjectFolderTakeTheirOLinePaths) {
  const fs::path photos = temp / "photos", projects = photos / "projects";
  fs::create_directories(projects);
  // b.jpg exists in both folders, so the second case shows which one wins: the one beside the
  // project file.
  for (const fs::path& file : {photos / "a.jpg", photos / "b.jpg", projects / "b.jpg"}) corv::test::writeFile(file, "x");
  const struct {
    const char* stored;
    std::string oLine, read;
  } cases[] = {
      {"a.jpg", (photos / "a.jpg").string(), (photos / "a.jpg").string()},       // found by its o line
      {"b.jpg", (photos / "b.jpg").string(), (projects / "b.jpg").string()},     // in the project's folder
      {"c.jpg", (photos / "c.jpg").string(), (photos / "c.jpg").string()},       // nowhere: the path held
      {"d.jpg", (photos / "other.jpg").string(), (projects / "d.jpg").string()}, // another photograph's path
      {"e.jpg", "e.jpg", (projects / "e.jpg").string()},                         // no full path
  };
  std::string text = "p w800 h400 f1 v120 n\"JPEG q90\"\r\n";
  for (const auto& c : cases) {
    text += "#-imgfile 400 300 \"" + std::string(c.stored) + "\"\r\n";
    text += "o f0 y0 p0 r0 v60 n\"" + c.oLine + "\"\r\n";
  }
  const std::string path = (projects / "short.cvn").string();
  corv::test::writeFile(path, text + "#\r\n# End of script\r\n");
  ASSERT_TRUE(project->populateFromProjectFile(path, false, true));
  ASSERT_EQ(project->colImageFiles.count(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(project->filenameForIndex(static_cast<std::int32_t>(k + 1)), cases[k].read) << cases[k].stored;
  settings().useShortFileNames = true;
  const std::string saved = project->createProjectFile();
  // With short names the #-imgfile line holds only a.jpg, so the full path in the o line is the
  // one place that still says where the photograph is. The next reading depends on it.
  EXPECT_NE(saved.find("#-imgfile 400 300 \"a.jpg\"\r\no "), std::string::npos) << saved;
  // The third case is a photograph that exists nowhere; its path is still written as it was read.
  for (const auto& c : {cases[0], cases[2]}) EXPECT_NE(saved.find(" n\"" + c.oLine + "\""), std::string::npos) << saved;
}

// A format the stitcher does not know would make a run that writes no
// panorama: no stitcher script is made. The project still saves and optimizes.
TEST_F(ProjectFiles, AnUnknownOutputFormatMakesNoStitcherScript) {
  addImage("a.jpg");
  addImage("b.jpg");
  for (const std::int32_t format : {-1, 18, 99}) {
    SCOPED_TRACE(format);
    project->output_file_format = format;
    dialogs->calls.clear();
    EXPECT_FALSE(project->createStitcherScript(false).has_value());
    const auto said = dialogs->texts("messageBox");
    ASSERT_EQ(said.size(), 1u);
    // The message must quote the number itself, as an unknown format has no name to show.
    EXPECT_NE(said[0].find("output file format (" + std::to_string(format) + ") is not one"), std::string::npos)
        << said[0];
    EXPECT_TRUE(project->createStitcherScript(true).has_value());  // the preview is a JPEG
    EXPECT_TRUE(project->createOptimizerScript(1, true, false).has_value());
    EXPECT_GT(project->createProjectFile().size(), 1u);
  }
  // The same project with a known format gives a script again, so the refusals above came from the
  // format alone.
  project->output_file_format = 7;
  EXPECT_TRUE(project->createStitcherScript(false).has_value());
}

// ---- The optimize loop -------------------------------------------------------------

struct Truth {
  double yaw;
};

// Control points between image pairs from directions on the sphere, in the
// panorama tools convention (yaw turns the image centre to that longitude).
void projectPoint(double lonDeg, double latDeg, double yawDeg, int w, int h, double fovDeg, double& x, double& y) {
  // The direction is taken relative to the image's own yaw and turned into a unit vector: dx to
  // the right, dy up and dz straight ahead. dz has to be positive, that is the point must lie in
  // front of the camera, or the division below would mirror it.
  const double lon = (lonDeg - yawDeg) * kPi / 180, lat = latDeg * kPi / 180;
  const double dx = std::cos(lat) * std::sin(lon), dy = std::sin(lat), dz = std::cos(lat) * std::cos(lon);
  // The focal length in pixels follows from half the width and half the field of view: 200 /
  // tan(30 degrees) = 346.4 for 400 pixels and 60 degrees.
  const double f = (w / 2.0) / std::tan(fovDeg * kPi / 360);
  // The image centre is 199.5 for 400 columns, as pixels are counted from 0. A point 17.5 degrees
  // to the right lands at 199.5 + 346.4 * 0.315 = 308.7.
  x = (w * 0.5 - 0.5) + f * dx / dz;
  // Rows count downwards while latitude grows upwards, hence the minus.
  y = (h * 0.5 - 0.5) - f * dy / dz;
}

class OptimizeLoop : public ProjectFiles {
 protected:
  // True yaws of the three images, indexed from 0, while the project counts its images from 1. The
  // first image is the reference and stays at 0.
  const std::vector<double> truth = {0, 35, 70};

  void buildProject() {
    for (int i = 0; i < 3; ++i) addImage("img" + std::to_string(i) + ".jpg");
    project->projection = 2;
    project->full_FOV = 360;
    project->lens_FOV = 60;
    project->optimize_b = false;
    project->referenceImage = 1;
    for (int pair = 0; pair < 2; ++pair) {
      for (double lat : {-20.0, -5.0, 8.0, 18.0}) {
        for (double dlon : {-9.0, 0.0, 9.0}) {
          // The points lie around the middle between two images, for the first pair at 8.5, 17.5
          // and 26.5 degrees. They are then at most 26.5 degrees sideways from either centre,
          // inside the half field of view of 30.
          const double lon = (truth[pair] + truth[pair + 1]) / 2 + dlon;
          double x1, y1, x2, y2;
          projectPoint(lon, lat, truth[pair], 400, 300, 60, x1, y1);
          projectPoint(lon, lat, truth[pair + 1], 400, 300, 60, x2, y2);
          // Rounding to whole pixels moves a point by up to half a pixel, about 0.08 degrees at
          // this focal length. It is the reason why the recovered angles are compared with a
          // tolerance.
          addPoint(pair + 1, pair + 2, static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)),
                   static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)));
        }
      }
    }
    // The start is 5 and 10 degrees away from the truth, so a run that changed nothing would fail.
    project->colImageFiles.item(2)->yaw = 30;
    project->colImageFiles.item(3)->yaw = 60;
    project->updateOptimizerSettingsFromInstructionSet("opyaw oppitch oproll");
    for (auto& f : project->colImageFiles) f->lens_FOV = 60;
  }

  // Yaw, pitch and roll of images 2 and 3.
  std::vector<double> orientations() {
    // The first image is left out: as the reference it is not moved and has nothing to compare.
    std::vector<double> out;
    for (int i = 2; i <= 3; ++i) {
      const auto f = project->colImageFiles.item(static_cast<std::size_t>(i));
      out.insert(out.end(), {f->yaw, f->pitch, f->roll});
    }
    return out;
  }

  void expectRecovered(double tolerance) {
    for (int i = 1; i < 3; ++i) {
      const auto f = project->colImageFiles.item(static_cast<std::size_t>(i + 1));
      EXPECT_NEAR(f->yaw, truth[static_cast<std::size_t>(i)], tolerance) << i;
      EXPECT_NEAR(f->pitch, 0, tolerance) << i;
      EXPECT_NEAR(f->roll, 0, tolerance) << i;
    }
    EXPECT_GE(project->avgControlPointDist_LastOptimized, 0);
    // With points rounded to whole pixels, a good fit leaves less than one pixel on average. A
    // larger value would mean that points were matched to the wrong images.
    EXPECT_LT(project->avgControlPointDist_LastOptimized, 1.0);
  }

  std::vector<std::string> run(const std::string& program, const std::string& script) {
    // The program writes its results into the script file itself, so the same path is written,
    // passed as the only argument and read back. The script that went in is gone from the disk
    // afterwards, which matters when a failure is looked into.
    const std::string path = project->getOptimizerTemporaryScriptName();
    EXPECT_TRUE(writeTextFile(script, path));
    const auto result = corv::test::runProgram(program, {path}, {});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    auto lines = readFileLines(path);
    EXPECT_TRUE(lines.has_value());
    std::string all;
    if (lines) {
      for (auto& l : *lines) all += l + "\n";
    }
    EXPECT_NE(all.find("*"), std::string::npos) << result.out << result.err << "\n----\n" << all;
    // If the file could not be read, an empty list goes back, so the caller fails in its own
    // checks and does not reach into an empty optional.
    return lines ? *lines : std::vector<std::string>{};
  }
};

TEST_F(OptimizeLoop, CorvweaveRecoversKnownOrientations) {
  buildProject();
  const auto script = project->createOptimizerScript(1, true, false);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("\r\nx m"), std::string::npos);
  const auto lines = run(corv::test::programPath("corvweave"), *script);
  ASSERT_TRUE(project->updateFromOptimizedScript(lines));
  // The control points sit on whole pixels, a few hundredths of a degree off.
  expectRecovered(0.1);
  // The rounded points cannot fit perfectly, so a zero here would mean that the distances were not
  // taken over from the results.
  EXPECT_GT(project->colControlPoints.item(1)->optimizerDistance, 0.0f);
}

TEST_F(OptimizeLoop, NamesOfMissingImagesAreDroppedOnceAndTheRestOptimizes) {
  buildProject();
  std::size_t k = 0;
  // The distances 0.25, 0.5, 0.75 and so on differ from point to point, so one that slipped to a
  // neighbour while lines were dropped would show.
  for (auto& cp : project->colControlPoints) cp->optimizerDistance = 0.25f * static_cast<float>(++k);
  const std::string path = save(*project, "orphans.cvn");
  corv::test::writeFile(path, withOrphans(corv::test::readFile(path)));
  auto reread = std::make_shared<cPTObject>();
  ASSERT_TRUE(reread->populateFromProjectFile(path, false, true));
  const auto said = dialogs->texts("messageBox");
  // Six things are dropped but only one message appears, with the counts gathered: two control
  // points, one photometric point and three links.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("names images it does not hold: 2 control points, 1 photometric point and 3 links were "
                         "dropped."),
            std::string::npos)
      << said[0];
  // The points that are left keep their own distances, flags and order.
  ASSERT_EQ(reread->colControlPoints.count(), project->colControlPoints.count());
  for (std::size_t i = 1; i <= reread->colControlPoints.count(); ++i) {
    EXPECT_FLOAT_EQ(reread->colControlPoints.item(i)->optimizerDistance, 0.25f * static_cast<float>(i)) << i;
    EXPECT_TRUE(reread->colControlPoints.item(i)->useWhenOptimizing) << i;
  }
  EXPECT_EQ(reread->colPhotometricPoints.count(), 1u);
  const auto third = reread->colImageFiles.item(3);
  EXPECT_EQ(third->link_yaw, "");
  EXPECT_EQ(third->link_v, "");
  EXPECT_EQ(third->link_b, "");
  // The helpers below work on the member project, so the reread one has to take its place before
  // the script is made and its results are checked.
  project = reread;
  const auto script = project->createOptimizerScript(1, true, false);
  ASSERT_TRUE(script.has_value());
  ASSERT_TRUE(project->updateFromOptimizedScript(run(corv::test::programPath("corvweave"), *script)));
  expectRecovered(0.1);
  // Nothing is left to drop the next time.
  const std::string again = save(*project, "orphans.cvn");
  dialogs->calls.clear();
  ASSERT_TRUE(std::make_shared<cPTObject>()->populateFromProjectFile(again, false, true));
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(OptimizeLoop, PToptimizerReadsBackWithinTolerance) {
  if (!fs::exists("/usr/bin/PToptimizer")) GTEST_SKIP() << "PToptimizer not installed";
  settings().PTStitcherLocation = "/usr/bin/PTmender";
  settings().PTOptimizerLocation = "/usr/bin/PToptimizer";
  buildProject();
  const auto script = project->createOptimizerScript(1, true, false);
  ASSERT_TRUE(script.has_value());
  // PToptimizer gets no x line; the corvweave test above expects one.
  EXPECT_EQ(script->find("\r\nx "), std::string::npos);
  const auto lines = run("/usr/bin/PToptimizer", *script);
  ASSERT_TRUE(project->updateFromOptimizedScript(lines));
  expectRecovered(0.1);
  // The angles are copied out now because the second run below overwrites them in the same
  // project.
  const std::vector<double> fromPT = orientations();

  // The same project through corvweave comes to the same state.
  settings().PTStitcherLocation = "/opt/corv/corvweave";
  settings().PTOptimizerLocation = "/opt/corv/corvweave";
  // Yaw, pitch and roll go back to the first run's start. Otherwise corvweave would begin at
  // PToptimizer's solution, and agreement would prove little.
  project->colImageFiles.item(2)->yaw = 30;
  project->colImageFiles.item(3)->yaw = 60;
  for (int i = 2; i <= 3; ++i) project->colImageFiles.item(static_cast<std::size_t>(i))->pitch = 0,
                               project->colImageFiles.item(static_cast<std::size_t>(i))->roll = 0;
  const auto own = project->createOptimizerScript(1, true, false);
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(project->updateFromOptimizedScript(run(corv::test::programPath("corvweave"), *own)));
  const std::vector<double> fromOwn = orientations();
  for (std::size_t k = 0; k < fromPT.size(); ++k) {
    // The two programs are held closer to each other (0.02) than to the truth (0.1): they fit the
    // same rounded points, so the rounding shifts both in the same way.
    EXPECT_NEAR(fromPT[k], fromOwn[k], 0.02) << k;
  }
}

TEST_F(OptimizeLoop, PTmenderRendersTheStitcherScript) {
  if (!fs::exists("/usr/bin/PTmender") || !fs::exists("/usr/bin/convert")) GTEST_SKIP() << "PTmender or convert missing";
  settings().PTStitcherLocation = "/usr/bin/PTmender";
  buildProject();
  for (const auto& f : project->colImageFiles) {
    // PTmender needs real pictures, so convert draws one of the right size under the name that the
    // project already holds.
    const auto r = corv::test::runProgram("/usr/bin/convert", {"-size", "400x300", "plasma:fractal", f->name}, {});
    ASSERT_EQ(r.exitCode, 0);
  }
  // Nothing is optimized in this test, so the true yaws are set by hand in place of the starting
  // guesses.
  for (int i = 0; i < 3; ++i) project->colImageFiles.item(static_cast<std::size_t>(i + 1))->yaw = truth[static_cast<std::size_t>(i)];
  project->output_file_format = 11;
  project->full_width = 600;
  project->full_height = 300;
  const auto script = project->createStitcherScript(false);
  ASSERT_TRUE(script.has_value());
  // Each o line names its image once.
  for (const auto& f : project->colImageFiles) {
    const std::string field = " n\"" + f->name + "\"";
    const auto first = script->find(field);
    ASSERT_NE(first, std::string::npos) << f->name;
    // The search goes on one character behind the first hit. The field includes its leading space
    // and both quotes, so only a second complete n field would count.
    EXPECT_EQ(script->find(field, first + 1), std::string::npos) << f->name;
  }
  const std::string path = (temp / "stitch.txt").string();
  ASSERT_TRUE(writeTextFile(*script, path));
  const std::string prefix = (temp / "pano").string();
  const auto r = corv::test::runProgram("/usr/bin/PTmender", {"-o", prefix, path}, {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const std::string& name : project->getExpectedNamesForMultilayerTIFFOutput(prefix, 3)) {  // pano0000.tif ..
    EXPECT_TRUE(fs::exists(name)) << name << r.out;
    if (fs::exists(name)) {
      // An exit code of 0 and an existing name could still go with an almost empty file, so the
      // size is checked as well.
      EXPECT_GT(fs::file_size(name), 1000u) << name;
    }
  }
}

}  // namespace
