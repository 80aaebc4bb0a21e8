// The processing batch file with corvshape and corvloop installed beside
// corvdesk: the stacking command file conforms CombineZM's inputs first, and
// more stack files than Smartblend takes at once blend through corvloop, which
// the batch file then runs to one panorama.
#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <sstream>

#include "desk/workflow/scriptgroups.h"
#include "tests/support/tiff_raster.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {
namespace {

std::string q(const std::string& text) { return "\"" + text + "\""; }

class BatchToolsTest : public WorkflowTest {
 protected:
  // The text of the command file whose name holds tag (".._<tag>_..").
  std::string commandFile(const std::vector<std::string>& lines, const std::string& tag) {
    for (const auto& line : lines) {
      const auto at = line.find("_" + tag + "_");
      if (at == std::string::npos) continue;
      const auto open = line.rfind('"', at), close = line.find('"', at);
      std::string text = corv::test::readFile(line.substr(open + 1, close - open - 1));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // The run's part folder (its token differs from run to run) as .part-<R>.
      return std::regex_replace(text, std::regex("/\\.part-[0-9a-f]{12}/"), "/.part-<R>/");
    }
    ADD_FAILURE() << "no " << tag << " command file";
    return {};
  }
  std::vector<std::string> build(const std::string& scriptText, std::string* batch = nullptr,
                                 std::string* log = nullptr) {
    std::string text = scriptText, batchPath, logPath;
    auto lines = scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano"));
    EXPECT_TRUE(lines.has_value());
    if (batch) *batch = batchPath;
    if (log) *log = logPath;
    return lines.value_or(std::vector<std::string>{});
  }
  void install(const char* tool) {
    fs::create_symlink(corv::test::programPath(tool), root / "prog" / tool);
  }
  void smartblendProject() {
    s().processorCount = 1;
    addImages(3);
    project.runBlenderOnOutput = true;
    s().blendingSoftware = 1;
    s().smartblendLocation = STANDIN_BLENDER_PATH;
    s().smartblend_arguments = "";
    s().smartblend_iterator_image_count = 2;
  }
};

TEST_F(BatchToolsTest, MoreStackFilesThanSmartblendTakesGoThroughCorvloop) {
  smartblendProject();
  // The blender writes into the run's part folder.
  const std::string blended = q(path("out/.part-<R>/pano_blended.tif"));
  std::string inputs;
  for (int k = 0; k < 3; ++k) inputs += std::string(k ? " " : "") + q(path("out/pano000" + std::to_string(k) + ".tif"));
  // Without corvloop: one Smartblend run through corvshell.
  EXPECT_EQ(commandFile(build(script("TIFF_m")), "blendcmd"),
            q(path("prog/corvshell")) + " " + q(STANDIN_BLENDER_PATH) + " -saveCommand  -o " + blended + " " + inputs);
  install("corvloop");
  EXPECT_EQ(commandFile(build(script("TIFF_m")), "blendcmd"),
            q(path("prog/corvloop")) + " " + q(STANDIN_BLENDER_PATH) + " -a  -o " + blended + " " + inputs);
  // No more inputs than one run takes: corvshell again.
  s().smartblend_iterator_image_count = 3;
  EXPECT_EQ(commandFile(build(script("TIFF_m")), "blendcmd").rfind(q(path("prog/corvshell")), 0), 0u);
}

TEST_F(BatchToolsTest, TheBatchFileBlendsThroughCorvloopToOnePanorama) {
  smartblendProject();
  install("corvloop");
  // corvdesk's settings file, as the desk saved it: two images per run.
  fs::create_directories(root / "config/Corvanta");
  corv::test::writeFile(root / "config/Corvanta/corvdesk.ini", "[Plugins]\r\nsmartblend_iterator_image_count=2\r\n");
  std::string batch, log;
  const auto lines = build(script("TIFF_m"), &batch, &log);
  ASSERT_TRUE(writeLinesToFile(lines, batch));
  corv::test::RunOptions options;
  options.workDir = fs::path(batch).parent_path();
  options.env["CORV_RECORD"] = path("record.txt");
  options.env["XDG_DATA_HOME"] = path("xdg");
  options.env["XDG_CONFIG_HOME"] = path("config");
  options.env["STANDIN_BLENDER_LOG"] = path("blender.log");
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto r = corv::test::runProgram(root / "prog" / "corvcmd", {batch}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(log)) << corv::test::readFile(log);
  // Two Smartblend runs: two layers, then their blend with the third.
  std::istringstream runs(corv::test::readFile(path("blender.log")));
  std::vector<std::string> logged;
  for (std::string line; std::getline(runs, line);) logged.push_back(line);
  ASSERT_EQ(logged.size(), 2u) << corv::test::readFile(path("blender.log"));
  EXPECT_NE(logged[0].find("|" + path("out/pano0001.tif")), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].find(path("out/pano0002.tif")), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("|" + path("out/pano0002.tif")), std::string::npos) << logged[1];
  corv::test::Raster8 pano;
  EXPECT_TRUE(corv::test::readTiff(path("out/pano.tif"), pano));
  EXPECT_GT(pano.width, 0);
}

TEST_F(BatchToolsTest, CombineZMInputsAreConformedFirstWhenCorvshapeIsInstalled) {
  addImages(4);
  project.stackerProgramMode = 1;
  project.runBlenderOnOutput = true;
  s().stackingSoftware = 1;
  s().combinezLocation = path("ext/combinez");
  for (std::size_t k = 0; k < 4; ++k) image(k).stackID = k < 2 ? 1 : 2;
  const auto stackLines = [&] {
    std::vector<std::string> out;
    std::istringstream in(commandFile(build(script("TIFF_m")), "stackcmd"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> without = stackLines();
  ASSERT_FALSE(without.empty());
  for (const auto& line : without) EXPECT_EQ(line.find("corvshape"), std::string::npos) << line;
  install("corvshape");
  const std::vector<std::string> with = stackLines();
  // One conform line ahead of each stack's lines, naming the inputs that are
  // then copied into the staging folder; everything else as without it.
  const std::string shape = q(path("prog/corvshape")), dupe = q(path("prog/corvdupe"));
  std::vector<std::string> rest;
  std::size_t found = 0;
  for (std::size_t i = 0; i < with.size(); ++i) {
    if (with[i].rfind(shape, 0) != 0) {
      rest.push_back(with[i]);
      continue;
    }
    ++found;
    ASSERT_LT(i + 1, with.size());
    EXPECT_EQ(with[i + 1].rfind(q(path("prog/corverase")), 0), 0u) << "then the staging folder is emptied";
    std::string expected = shape;
    for (std::size_t k = i + 2; k < with.size() && with[k].rfind(dupe, 0) == 0; ++k) {
      const auto open = dupe.size() + 1, close = with[k].find('"', open + 1);
      expected += " " + with[k].substr(open, close - open + 1);
    }
    EXPECT_EQ(with[i], expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '"'), 6) << "the stack's two inputs";
  }
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(rest, without);
}

}  // namespace
}  // namespace corv::desk::test
