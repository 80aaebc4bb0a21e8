/*
 * Checks the text side of stitcher scripts: projection parameter lists, values and image names
 * read out of script text, optimizer result lines, and temporary and output file names. The tests
 * share a fixture that supplies default settings and a test folder. The projection tests go both
 * ways, from settings fields to list text and back. The name tests depend on a clock set by hand
 * and on files placed in the folder between calls, so their statements have to stay in order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/project/scripttext.h"
#include "desk/services/cSettings.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;

namespace {

class ScriptText : public DeskTest {
 protected:
  // Defaults go in before temporaryDirectory is set, so that no default can replace the test's own
  // folder.
  ScriptText() {
    app_.settings = std::make_shared<cSettings>();
    settings().setDefaults();
    settings().temporaryDirectory = temp.path().string();
  }
  cSettings& s() { return settings(); }
};

TEST_F(ScriptText, ProjectionParameterLists) {
  s().projectionHybridQuadrant1 = 0;
  s().projectionHybridQuadrant2 = 2;
  s().projectionHybridQuadrant3 = 14;
  s().projectionHybridQuadrant4 = 0;
  s().projectionSqueezedRectilinearHorizStart = 45;
  s().projectionSqueezedRectilinearHorizAmount = 1.5;
  s().projectionSqueezedRectilinearVertStart = 30;
  s().projectionSqueezedRectilinearVertAmount = 0.25;
  // Twenty numbers: the four quadrants 0,2,14,0 first, then four parameters for each quadrant in
  // turn. Quadrants 0 and 2 have none and give zeros; 14 in third place gives 45,1.5,30,0.25 as
  // numbers 13 to 16.
  EXPECT_EQ(createPLineExtraParams(26, s()), "0,2,14,0,0,0,0,0,0,0,0,0,45,1.5,30,0.25,0,0,0,0");
  EXPECT_EQ(createPLineExtraParams(2, s()), "0,0,0,0");
  s().projectionCylindricalEqualAreaStandardLatitude = 37.5;
  EXPECT_EQ(createPLineExtraParams(18, s()), "37.5,0,0,0");
  // A quadrant of Hybrid set to Hybrid again gets zeros, no endless list.
  s().projectionHybridQuadrant1 = 26;
  EXPECT_EQ(createPLineExtraParams(26, s()).substr(0, 16), "26,2,14,0,0,0,0,");

  // And back: the list of a Hybrid p line sets the four quadrants.
  parsePLineExtraParams(26, "1,2,3,4", s());
  EXPECT_EQ(s().projectionHybridQuadrant1, 1);
  EXPECT_EQ(s().projectionHybridQuadrant4, 4);
  parsePLineExtraParams(14, "10,2.5,20,0.75", s());
  EXPECT_EQ(s().projectionSqueezedRectilinearVertStart, 20);
  EXPECT_DOUBLE_EQ(s().projectionSqueezedRectilinearVertAmount, 0.75);
  // A short list fails after setting what it held.
  EXPECT_THROW(parsePLineExtraParams(13, "3", s()), VbError);
  // The one number given is kept although the call threw, so a caller can't take a failure to mean
  // unchanged settings.
  EXPECT_DOUBLE_EQ(s().projectionRectiPerspectiveYawFactor, 3.0);
}

TEST_F(ScriptText, UserDefinedProjectionFile) {
  s().projectionHybridQuadrant1 = 0;
  // 25 is the user defined projection; as a quadrant it makes Hybrid need the script file too, and
  // with 1 in its place the need is gone.
  s().projectionHybridQuadrant2 = 25;
  s().projectionHybridQuadrant3 = 0;
  s().projectionHybridQuadrant4 = 0;
  EXPECT_TRUE(needsUserDefinedProjectionScript(26, s()));
  EXPECT_TRUE(needsUserDefinedProjectionScript(25, s()));
  s().projectionHybridQuadrant2 = 1;
  EXPECT_FALSE(needsUserDefinedProjectionScript(26, s()));
  s().projectionUserDefinedXPos = "YAW*2";
  s().projectionUserDefinedYPos = "";
  EXPECT_EQ(userDefinedProjectionScriptText(s()),
            "NAME = User Defined Projection\r\nXPOS=YAW*2\r\nYPOS=\r\nYAW=XPOS\r\nPITCH=YPOS\r\n");
}

TEST_F(ScriptText, ScriptInspection) {
  const std::string script =
      "# comment\r\n\r\np w3000 h1500 f2 u20 v360 k1 p\"0,0,0,0\" n\"TIFF_m c:LZW r:CROP\"\r\n"
      "o  w10 h20 f0 y0 n\"/a/One.jpg\" n\"/a/One.jpg\"\r\n\r\no  w10 h20 n\"/a/two.jpg\"\r\nm i1\r\n";
  float fov = 0;
  std::int32_t projection = -5;
  getFOVAndProjectionFromScript(script, fov, projection);
  EXPECT_EQ(projection, 2);
  EXPECT_FLOAT_EQ(fov, 360.f);
  // The options after the first blank of the n field are dropped and TIFF_m is looked up; formats
  // 11 and 14 share that token and the lower index wins.
  EXPECT_EQ(getOutputFileFormatFromScript(script), 11);
  EXPECT_TRUE(isColorCorrection(script));
  EXPECT_FALSE(isColorCorrection("p w1 h1 f0 v5 n\"JPEG\"\r\n"));
  EXPECT_EQ(getOutputFileFormatFromScript("no p line"), -1);

  // A p line without " w" fails after the projection and field of view were set.
  fov = 0;
  projection = 0;
  getFOVAndProjectionFromScript("p f3 v12,5 n\"JPEG\"", fov, projection);
  EXPECT_EQ(projection, 3);
  EXPECT_FLOAT_EQ(fov, 12.5f);

  std::vector<std::string> names;
  // Names come in order of appearance and without repeats: One.jpg stands twice on its o line and
  // is listed once.
  ASSERT_TRUE(getImagesInScript("o f0 n\"first.jpg\"\r\n" + script, names));
  EXPECT_EQ(names, (std::vector<std::string>{"first.jpg", "/a/One.jpg", "/a/two.jpg"}));

  const std::string replaced = replaceImagesInScript(script, {"/A/ONE.JPG"}, {"/b/x.tif"});
  EXPECT_EQ(replaced.find("One.jpg"), std::string::npos);
  EXPECT_NE(replaced.find("n\"/b/x.tif\" n\"/b/x.tif\""), std::string::npos);
  // Two old names against one new name can't be paired, so the script comes back untouched and one
  // message box appears.
  EXPECT_EQ(replaceImagesInScript(script, {"a", "b"}, {"c"}), script);
  EXPECT_EQ(dialogs->count("messageBox"), 1u);
}

TEST_F(ScriptText, DistanceLines) {
  struct Case {
    const char* line;
    bool isDistance;
    std::int32_t number;
    float distance;
  };
  // The short form prints a signed value that is returned without its sign, -1.5000 giving 1.5,
  // while the long form keeps -1.5. The rejected lines contain CP No as part of a path, of a
  // trailing comment or of the word Notes.
  for (const Case& c : {Case{"# CP No 4 (Image 0 & 1, type=0):  -1.5000 (0.5000, 1.0000)", true, 4, 1.5f},
                        Case{"# Control Point No 4: -1.5", true, 4, -1.5f},
                        Case{"# Control Point No 0:  1.16914", true, 0, 1.16914f},
                        Case{"# Control Point No 12: 0,25", true, 12, 0.25f},
                        Case{"# Image 1 (/home/u/CP Notes/a.jpg)", false, 0, 0},
                        Case{"c n0 N1 x1 y1 X1 Y1 t0 # CP No comment", false, 0, 0},
                        Case{"# CP Notes (by hand): 3", false, 0, 0}}) {
    EXPECT_EQ(isControlPointDistanceLine(c.line), c.isDistance) << c.line;
    if (!c.isDistance) continue;
    std::int32_t n = -1;
    float d = -1;
    parseControlPointDistanceLine(c.line, n, d);
    EXPECT_EQ(n, c.number) << c.line;
    EXPECT_FLOAT_EQ(d, c.distance) << c.line;
  }
  std::int32_t n = 7;
  float d = 7;
  parseControlPointDistanceLine("# CP No x (broken", n, d);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(d, 0);
}

TEST_F(ScriptText, OptimizedFieldOfView) {
  EXPECT_DOUBLE_EQ(getOptimizedFOV({"# x", "# Average lens FOV: Initial=50.00, Final=51.23"}), 51.23);
  // Of the two HFov readings the later one, marked (*), is returned instead of the 60 marked (p).
  EXPECT_DOUBLE_EQ(getOptimizedFOV({"# Roll:   0 deg (p) HFov:   60 deg (p)", "# Roll: 0 deg (*) HFov:   61.5 deg (*)"}),
                   61.5);
  EXPECT_DOUBLE_EQ(getOptimizedFOV({"nothing here"}), -1);
}

TEST_F(ScriptText, FileNameSafety) {
  EXPECT_TRUE(isSafeScriptFileName("/a b/c'd.jpg"));
  // File names stand between double quotes in a script line, so a quote would end the name early
  // and a CR or LF would end the line.
  for (const char* bad : {"a\"b.jpg", "a\rb.jpg", "a\nb.jpg"}) EXPECT_FALSE(isSafeScriptFileName(bad)) << bad;
  EXPECT_EQ(unsafeFileNameMessage("a\nb").find('\n'), std::string::npos);
}

TEST_F(ScriptText, TemporaryNames) {
  const std::string tmp = temp.path().string() + "/";
  // The fixed name lives in this corvdesk's private folder inside the temporary folder.
  const std::string script = getTemporaryScriptName();
  EXPECT_EQ(script, app().privateTemporaryFolder() + "PanoTools_Script.txt");
  EXPECT_EQ(script.rfind(tmp + "qrvdesk_", 0), 0u) << script;
  clock->current = DateTime{2026, 12, 13, 9, 15, 30};
  // Names made from the clock go there too: in the shared folder anyone could
  // plant a link under them.
  const std::string own = app().privateTemporaryFolder();
  EXPECT_EQ(getUniqueTemporaryScriptName("/out/pano.tif"), own + "qrv_script_20261213_091530_pano.tif.txt");
  EXPECT_EQ(getUniqueTemporaryBatchName("/out/pano"), own + "qrv_batch_20261213_091530_pano.bat");
  EXPECT_EQ(getUniqueTemporaryName("", "crop", "/o/p", "txt"), own + "qrv_20261213_091530_crop_p.txt");
  EXPECT_EQ(getUniqueTemporaryName("/work/d", "crop", "/o/p", "txt"), "/work/d/qrv_20261213_091530_crop_p.txt");

  // The call doesn't create the file: asking again gives the same name until something is stored
  // under it, and then the counter goes up.
  const std::string first = getTemporaryFileName("/pics/img.jpg", "crop", "tif");
  EXPECT_EQ(first, tmp + "img_crop_0000_qrvtemp.tif");
  EXPECT_EQ(getTemporaryFileName("/pics/img.jpg", "crop", ".tif"), first);
  corv::test::writeFile(first, "x");
  EXPECT_EQ(getTemporaryFileName("/pics/img.jpg", "crop", "tif"), tmp + "img_crop_0001_qrvtemp.tif");
  // A link planted under the next name, even one that leads nowhere yet, is passed over.
  std::filesystem::create_symlink(tmp + "victim.tif", tmp + "img_crop_0001_qrvtemp.tif");
  // std::filesystem::exists follows links and would report this name as free, because victim.tif
  // does not exist; the check has to see the link itself.
  EXPECT_EQ(getTemporaryFileName("/pics/img.jpg", "crop", "tif"), tmp + "img_crop_0002_qrvtemp.tif");

  EXPECT_EQ(getPanoToolsOutputBaseName("/out/pano", 0), "/out/pano");
  // Images take turns between two name series, and the number is the position divided by two: e is
  // at position 4 counting from 0, so 4 / 2 gives pano0002 in the first series.
  auto names = getPanoToolsOutputFilenames("/out/pano", {"a", "b", "c", "d", "e"}, true, 2);
  std::vector<std::string> got(names.begin(), names.end());
  EXPECT_EQ(got, (std::vector<std::string>{"/out/pano0000.tif", "/out/pano_proc10000.tif", "/out/pano0001.tif",
                                           "/out/pano_proc10001.tif", "/out/pano0002.tif"}));
  EXPECT_EQ(names.item(std::string("d")), "/out/pano_proc10001.tif");
  auto single = getPanoToolsOutputFilenames("/out/pano", {"a", "b"}, false, 2);
  EXPECT_EQ(single.item(2), "/out/pano");
  EXPECT_TRUE(getExpectedNamesForMultilayerTIFFOutput("/o/p", 0).empty());
  EXPECT_EQ(getExpectedNamesForMultilayerTIFFOutput("/o/p", 2).back(), "/o/p0001.tif");
  EXPECT_EQ(layoutImageName({"/p/a1.jpg", "/p/a5.jpg", "/p/a9.jpg"}), "/p/a1-a9_components.jpg");
  EXPECT_EQ(layoutImageName({}), "components.jpg");
}

}  // namespace
