// "/stitch" of a project that blends its output, with a blending program
// chosen in the settings file that is not installed: corvdesk says the
// layers stay unblended, makes them (stitched by corvweave, cropped), names
// the missing program in its end line and exits 0; nothing takes the
// panorama's name, no run is kept as failed. The real program, offscreen.
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

struct MissingBlenderRun {
  const char* name;
  int blender;       // blendingSoftware
  const char* key;   // its location's key
  bool located;      // a location where no file is; else none
  const char* program;
};

void PrintTo(const MissingBlenderRun& c, std::ostream* os) { *os << c.name; }

class MissingBlenderRunTest : public DeskRunTest, public ::testing::WithParamInterface<MissingBlenderRun> {};

TEST_P(MissingBlenderRunTest, StitchMakesTheUnblendedLayersAndSaysWhy) {
  const MissingBlenderRun& c = GetParam();
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  const std::string location = c.located ? (dir / "nowhere" / "blender").string() : "";
  fs::create_directories(dir / "config" / "Corvanta");
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini", "[Plugins]\r\nblendingSoftware=" + std::to_string(c.blender) +
                                                              "\r\n" + c.key + "=" + location + "\r\n");

  const auto r = desk({"/nodisplay", "/stitch", project});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

  const std::string note = std::string("The layers are left unblended because ") + c.program + " is not installed: " +
                           (c.located ? location + " cannot be found" : "no location is set for it in the preferences");
  EXPECT_TRUE(contains(r.out, ": Blending plugin does not appear to be installed correctly...Stitcher will "
                              "output unblended multiple TIFF files"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\n" + note + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Finished: " + (folder / "trip00010002_cropped.tif").string() + ". " + note)) << r.out;
  EXPECT_FALSE(contains(r.out, "Starting Blending")) << r.out;
  EXPECT_FALSE(contains(r.out, "cannot be found: \n")) << r.out;

  // The three cropped layers, nothing blended, nothing under the panorama's
  // name, nothing half made; no failed run kept.
  std::vector<std::string> made;
  for (const std::string& name : listing(folder))
    if (name.rfind("img_", 0) != 0 && name != "trip.cvn") made.push_back(name);
  EXPECT_EQ(made, (std::vector<std::string>{"trip00010000_cropped.tif", "trip00010001_cropped.tif",
                                            "trip00010002_cropped.tif"}));
  for (const std::string& name : made) {
    corv::test::Raster8 layer;
    ASSERT_TRUE(corv::test::readTiff(folder / name, layer)) << name;
    // A 640 x 480 photograph in a 900 x 300 panorama of 110 degrees: a part
    // of it, cut to the photograph's own part.
    EXPECT_GT(layer.width, 100) << name;
    EXPECT_LE(layer.width, 900) << name;
    EXPECT_GT(layer.height, 100) << name;
    EXPECT_LE(layer.height, 300) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "state" / "Corvanta" / "failed-runs")) << r.out;
  EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Blenders, MissingBlenderRunTest,
    ::testing::Values(MissingBlenderRun{"MultiblendWithoutLocation", 2, "multiblendLocation", false, "Multiblend"},
                      MissingBlenderRun{"SmartblendAtAMissingFile", 1, "smartblendLocation", true, "Smartblend"},
                      MissingBlenderRun{"EnblendAtAMissingFile", 0, "enblendLocation", true, "Enblend"}),
    [](const ::testing::TestParamInfo<MissingBlenderRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv::desk::test
