// The whole chain on real programs: corvweave writes the layers, enblend
// blends them, corvtrim crops, the batch file renames and cleans up; once
// from a hand-written script, once from the project's own stitcher script.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>

#include "platform/stalefolders.h"
#include "desk/project/scripttext.h"
#include "desk/services/utilities.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/scriptgroups.h"
#include "tests/support/tiff_raster.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {

class EndToEndTest : public WorkflowTest {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/enblend") || !fs::exists("/usr/bin/convert")) GTEST_SKIP() << "needs enblend and convert";
    const fs::path bin = corv::test::programPath("corvweave").parent_path();
    // The suite's own programs, all real.
    scripter.programFolder = bin.string();
    s().PTStitcherLocation = (bin / "corvweave").string();
    s().enblendLocation = "/usr/bin/enblend";
    s().croppedFinalOutput = 1;
    s().removeIntermediateFiles = 1;
    project.runBlenderOnOutput = true;
    // Two overlapping photographs of one scene.
    const std::string scene = path("scene.png");
    ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {"-size", "600x300", "plasma:fractal", "-blur", "0x2", scene}).exitCode, 0);
    const char* crops[] = {"360x300+0+0", "360x300+240+0"};
    for (int k = 0; k < 2; ++k) {
      const std::string name = path("in/photo " + std::to_string(k + 1) + ".jpg");
      ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {scene, "-crop", crops[k], "+repage", name}).exitCode, 0);
      originals.push_back(corv::test::readFile(name));
      addImage(name);
    }
    text = "p f0 w600 h300 v100 n\"TIFF_m c:LZW\"\r\nm i0\r\n";
    const char* yaws[] = {"-20", "20"};
    for (int k = 0; k < 2; ++k)
      text += std::string("o f0 w360 h300 v60 y") + yaws[k] + " p0 r0 n\"" + image(static_cast<std::size_t>(k)).name + "\"\r\n";
  }

  // The project as corvdesk holds it for the same two photographs: a 100-degree
  // rectilinear panorama of 600 x 300 in layers, 60-degree views 40 degrees apart.
  void describeProject() {
    project.projection = 0;
    project.output_file_format = 11;
    project.full_width = 600;
    project.full_height = 300;
    project.full_FOV = 100;
    project.LENS_TYPE = 0;
    project.lens_FOV = 60;
    project.lens_b = 0;
    const float yaws[] = {-20, 20};
    for (std::size_t k = 0; k < 2; ++k) {
      cFileData& im = image(k);
      im.width = 360;
      im.height = 300;
      im.lens_FOV = 60;
      im.lens_b = 0;
      im.yaw = yaws[k];
    }
  }

  // Runs the batch file as corvdesk does, holding the claim on its output
  // name until it has ended.
  corv::test::RunResult runBatch(const std::string& batchPath) {
    const std::shared_ptr<OutputClaim> claim = std::move(lastBatchOutputClaim());
    lastBatchOutputClaim().reset();
    corv::test::RunOptions options;
    options.workDir = fs::path(batchPath).parent_path();  // as corvdesk starts it
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    // enblend's threads wait for each other without spinning: on a machine
    // busy with other tests a spinning blender takes minutes.
    options.env["OMP_WAIT_POLICY"] = "PASSIVE";
    return corv::test::runProgram(root / "prog" / "corvcmd", {batchPath}, options);
  }

  std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root / folder))
      if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName)
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Writes and runs the batch file; it must leave exactly one panorama of the
  // expected size, no temporary, command or check files, and the inputs untouched.
  void expectOnePanoramaAndNothingElse(const std::vector<std::string>& lines, const std::string& batchPath,
                                       const std::string& logPath) {
    ASSERT_TRUE(writeLinesToFile(lines, batchPath));
    const auto r = runBatch(batchPath);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(logPath)) << corv::test::readFile(logPath);
    EXPECT_EQ(files("out"), std::vector<std::string>{"pano.tif"});
    EXPECT_EQ(files("tmp"), std::vector<std::string>{}) << "no temporary, command or check files";
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(corv::test::readFile(image(k).name), originals[k]);

    TIFF* t = TIFFOpen(path("out/pano.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(t);
    // The two 60-degree views 40 degrees apart cover about 100 of the 600-pixel, 100-degree canvas.
    EXPECT_GT(w, 400u);
    EXPECT_LE(w, 600u);
    EXPECT_GT(h, 200u);
    EXPECT_LE(h, 300u);
  }

  std::string text;
  std::vector<std::string> originals;
};

TEST_F(EndToEndTest, PhotographsBecomeOnePanoramaAndNothingElseRemains) {
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano"));
  ASSERT_TRUE(lines);
  expectOnePanoramaAndNothingElse(*lines, batchPath, logPath);
}

TEST_F(EndToEndTest, TheProjectsOwnScriptRunsToOnePanorama) {
  describeProject();
  std::optional<std::string> script = project.createStitcherScript(false);
  ASSERT_TRUE(script);
  ASSERT_EQ(getOutputFileFormatFromScript(*script), 11) << *script;
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, *script, false, batchPath, logPath, path("out/pano"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(scripter.stitcherScripts().size(), 1u);
  // The stitcher runs on the project's script: its p line and both images.
  const std::string written = corv::test::readFile(scripter.stitcherScripts().front());
  EXPECT_NE(written.find(firstPLine(*script)), std::string::npos) << written;
  for (std::size_t k = 0; k < 2; ++k) EXPECT_NE(written.find(quoteString(image(k).name)), std::string::npos) << written;
  expectOnePanoramaAndNothingElse(*lines, batchPath, logPath);
}

// A blender that says it succeeded but wrote a panorama with no picture in it
// (black wherever the layers hold image): the run fails and says why, and no
// panorama takes the final name.
TEST_F(EndToEndTest, ABlendTheBlenderBlackenedFailsTheRun) {
  const std::string black = path("ext/black.tif");
  ASSERT_TRUE(corv::test::writeTiff8(black, 600, 300, 4, [](int, std::uint8_t* row) {
    for (int x = 0; x < 600; ++x) {
      row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
      row[x * 4 + 3] = 255;
    }
  }));
  const std::string blender = path("ext/blackblend");
  corv::test::writeFile(blender, "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && cp '" + black +
                                     "' \"$2\"; shift; done\nexit 0\n");
  fs::permissions(blender, fs::perms::owner_all);
  s().enblendLocation = blender;
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano"));
  ASSERT_TRUE(lines);
  ASSERT_TRUE(writeLinesToFile(*lines, batchPath));
  const auto r = runBatch(batchPath);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("the blend is black or empty where the layers hold image"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(corv::test::readFile(logPath),
            "The blended image is black or empty where the photographs hold image: the blending program failed on "
            "them without saying so...check console output, or try other blending program arguments\r\n");
  EXPECT_FALSE(fs::exists(path("out/pano.tif"))) << "no panorama under the final name";
}

TEST_F(EndToEndTest, AMissingInputStopsTheRunAndLeavesEverythingInPlace) {
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano"));
  ASSERT_TRUE(lines);
  ASSERT_TRUE(writeLinesToFile(*lines, batchPath));
  fs::remove(image(1).name);
  const auto r = runBatch(batchPath);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(corv::test::readFile(logPath), "At least one input file to be used for stitching cannot be found\r\n");
  EXPECT_TRUE(fs::exists(batchPath));
  const auto left = files("tmp");
  EXPECT_GE(left.size(), 6u) << "batch, log, checks, command file, script and map stay";
  EXPECT_EQ(files("out"), std::vector<std::string>{});
  EXPECT_EQ(corv::test::readFile(image(0).name), originals[0]);
}

}  // namespace corv::desk::test
