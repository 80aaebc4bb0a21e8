// The processing batch file: its exact text for each kind of project (golden
// files, with the test's folder shown as <T>), and what it does when corvcmd
// runs it with recorders in place of the outside programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/stalefolders.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/interfaces.h"
#include "desk/workflow/photographguard.h"
#include "desk/workflow/scriptgroups.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {

namespace {

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string goldenPath(const std::string& name) { return std::string(CORV_SOURCE_DIR) + "/tests/workflow/golden/" + name; }

}  // namespace

class BatchTest : public WorkflowTest {
 protected:
  struct Built {
    std::vector<std::string> lines;
    std::string batchPath, logPath;
  };

  Built build(std::string text, const std::string& output) { return buildInPlace(text, output); }
  // Built and written to its batch file, ready to run.
  Built written(std::string text, const std::string& output) {
    Built b = buildInPlace(text, output);
    EXPECT_TRUE(writeLinesToFile(b.lines, b.batchPath));
    return b;
  }
  Built buildInPlace(std::string& text, const std::string& output) {
    Built b;
    auto lines = scripter.getStitcherBatchScript(project, text, false, b.batchPath, b.logPath, output);
    EXPECT_TRUE(lines.has_value());
    if (lines) b.lines = *lines;
    return b;
  }

  // The file's text with the test folder as <T> and the version as <V>; every
  // line must end with CR LF.
  std::string normalized(const Built& b) {
    const std::string file = b.batchPath;
    EXPECT_TRUE(writeLinesToFile(b.lines, file));
    std::string text = corv::test::readFile(file);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
      }
    }
    text = replaceAll(text, "\r\n", "\n");
    text = ownFolderShown(text);
    text = replaceAll(text, root.string(), "<T>");
    text = replaceAll(text, " " + cSettings::versionText() + " Project", " <V> Project");
    return text;
  }

  // corvdesk's private temporary folder (its name holds the process id) as
  // <own> inside the temporary folder.
  std::string ownFolderShown(const std::string& text) {
    std::string own = app().privateTemporaryFolder();
    if (!own.empty() && own.back() == '/') own.pop_back();
    return replaceAll(text, own, root.string() + "/tmp/<own>");
  }

  void expectGolden(const std::string& name, const std::string& actual) {
    if (std::getenv("CORV_UPDATE_GOLDEN")) {
      std::ofstream(goldenPath(name), std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(actual, corv::test::readFile(goldenPath(name))) << name;
  }

  corv::test::RunResult run(const Built& b, std::map<std::string, std::string> env = {}) {
    corv::test::RunOptions options;
    options.workDir = fs::path(b.batchPath).parent_path();  // as corvdesk starts it
    options.env = std::move(env);
    options.env["CORV_RECORD"] = path("record.txt");
    options.env["XDG_DATA_HOME"] = path("xdg");
    options.env["CORV_SHUTDOWN_CMD"] = path("ext/halt");
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    return corv::test::runProgram(root / "prog" / "corvcmd", {b.batchPath}, options);
  }

  // What the recorders wrote, the run's part folder (".part-" and its
  // token) shown as .part-<R>.
  std::string record() {
    std::string text = corv::test::readFile(path("record.txt"));
    text = std::regex_replace(text, std::regex("/\\.part-[0-9a-f]{12}/"), "/.part-<R>/");
    return replaceAll(ownFolderShown(text), root.string(), "<T>");
  }

  // Files left in the temporary folder (work folders and their content aside).
  std::vector<std::string> leftInTemp() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root / "tmp"))
      if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName)
        out.push_back(fs::relative(e.path(), root / "tmp").string());
    return out;
  }

  // An empty output folder: what a case before made there is nothing a run
  // that asks nobody writes over.
  void freshOutputFolder() {
    fs::remove_all(root / "out");
    fs::create_directories(root / "out");
  }

  void expectInputsUntouched(int count) {
    for (int k = 1; k <= count; ++k)
      EXPECT_EQ(corv::test::readFile(path("in/img" + std::to_string(k) + ".jpg")), "jpeg " + std::to_string(k));
  }

  // Golden text, run through corvcmd, the recorded programs, a clean run.
  void goldenRun(const std::string& name, std::string text, const std::string& output,
                 const std::vector<std::string>& finals) {
    goldenRunInPlace(name, text, output, finals);
  }
  void goldenRunInPlace(const std::string& name, std::string& text, const std::string& output,
                        const std::vector<std::string>& finals) {
    const Built b = buildInPlace(text, output);
    expectGolden(name + ".bat", normalized(b));
    const auto r = run(b);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(b.logPath)) << corv::test::readFile(b.logPath);
    EXPECT_FALSE(fs::exists(b.batchPath));
    EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
    for (const auto& f : finals) EXPECT_TRUE(fs::exists(path(f))) << f;
    std::string lines;
    for (const auto& l : sortedLines(record())) lines += l + "\n";
    expectGolden(name + ".record", lines);
  }
};

TEST_F(BatchTest, OwnEngineTiffLayersCroppedOneByOne) {
  addImages(3);
  s().croppedFinalOutput = 1;
  goldenRun("own_layers", script("TIFF_m c:LZW"), path("out/pano.tif"),
            {"out/pano0000_cropped.tif", "out/pano0001_cropped.tif", "out/pano0002_cropped.tif"});
  EXPECT_FALSE(fs::exists(path("out/pano0000.tif"))) << "cropped inputs are removed";
  expectInputsUntouched(3);
}

TEST_F(BatchTest, OwnEngineSingleOutput) {
  addImages(2);
  s().minimizeCorvweaveMemoryUse = 1;
  goldenRun("own_single", script("TIFF c:LZW"), path("out/pano.tif"), {"out/pano.tif"});
  expectInputsUntouched(2);
}

TEST_F(BatchTest, OutsideStitcherOnSeveralProcesses) {
  addImages(4);
  s().PTStitcherLocation = path("ext/PTmender");
  goldenRun("outside_processes", script("TIFF_m"), path("out/pano"),
            {"out/pano0000.tif", "out/pano0001.tif", "out/pano_proc10000.tif", "out/pano_proc10001.tif"});
  // The work folders of the processes lie in corvdesk's private folder.
  EXPECT_TRUE(fs::is_directory(app().privateTemporaryFolder() + "qrvTemp01"));
  EXPECT_TRUE(fs::is_directory(app().privateTemporaryFolder() + "qrvTemp02"));
}

TEST_F(BatchTest, EnblendDeletingIntermediates) {
  addImages(3);
  project.runBlenderOnOutput = true;
  s().croppedFinalOutput = 1;
  s().removeIntermediateFiles = 1;
  goldenRun("enblend_delete", script("TIFF_m c:LZW"), path("out/pano"), {"out/pano.tif"});
  for (const char* gone : {"out/pano0000.tif", "out/pano_blended.tif", "out/pano_blended_cropped.tif"})
    EXPECT_FALSE(fs::exists(path(gone))) << gone;
  expectInputsUntouched(3);
}

TEST_F(BatchTest, EnblendRecyclingIntermediatesAndInputs) {
  addImages(3);
  project.runBlenderOnOutput = true;
  s().removeIntermediateFiles = 1;
  s().recycleIntermediateFiles = 1;
  s().removeInputFiles = 1;
  goldenRun("enblend_recycle", script("TIFF_m c:LZW"), path("out/pano"), {"out/pano.tif"});
  for (const char* gone : {"out/pano0000.tif", "in/img1.jpg"}) EXPECT_FALSE(fs::exists(path(gone))) << gone;
  EXPECT_TRUE(fs::exists(path("xdg/Trash/files/img1.jpg")));
  EXPECT_TRUE(fs::exists(path("xdg/Trash/files/pano0002.tif")));
}

TEST_F(BatchTest, EnfuseStacksThenEnblend) {
  addImages(6);
  project.stackerProgramMode = 1;
  project.runBlenderOnOutput = true;
  s().stackingSoftware = 0;
  for (std::size_t k = 0; k < 6; ++k) image(k).stackID = k < 3 ? 1 : 2;
  goldenRun("enfuse_stacks", script("TIFF_m c:LZW"), path("out/pano"),
            {"out/pano.tif", "out/pano_stack_1.tif", "out/pano_stack_2.tif"});
}

TEST_F(BatchTest, MeldaraStacksLayersBlendedBeforeStacking) {
  addImages(4);
  project.stackerProgramMode = 1;
  project.runBlenderOnOutput = true;
  s().stackingSoftware = 2;
  const int stacks[] = {1, 1, 2, 2}, layers[] = {1, 2, 1, 2};
  for (std::size_t k = 0; k < 4; ++k) {
    image(k).stackID = stacks[k];
    image(k).stackLayer = layers[k];
    image(k).blendBeforeStacking = true;
  }
  goldenRun("meldara_layers", script("TIFF_m c:LZW"), path("out/pano"),
            {"out/pano.tif", "out/pano_layer_1.tif", "out/pano_layer_2.tif"});
}

TEST_F(BatchTest, PreAndPostProcessing) {
  addImages(2);
  project.bPreProcess = true;
  project.bPostProcess = true;
  project.full_width = 1200;
  project.full_height = 600;
  project.postProcessCmdLine = "\"" + path("ext/postproc") + "\" -first %f -all %F -size %wx%h";
  s().preProcessingSoftware = 0;
  s().neatImageLocation = path("ext/NeatImage");
  std::string text = script("TIFF_m c:LZW");
  goldenRunInPlace("pre_post", text, path("out/pano"), {"out/pano0000.tif", "out/pano0001.tif"});
  EXPECT_EQ(text.find(path("in/img1.jpg")), std::string::npos) << "the stitcher reads the pre-processed copies";
  EXPECT_NE(text.find(path("tmp/img1_ptinput_0000_qrvtemp.tif")), std::string::npos);
}

// A post-processing command that came with a project file runs only when the
// user's own settings hold the same command or the user confirmed it in the
// window; without anyone at the screen the panorama is made without it.
TEST_F(BatchTest, PostProcessingCommandFromAProjectFileRunsOnlyWhenAllowed) {
  enum class Where { Window, CommandLine, Queue };
  struct Case {
    const char* name;
    bool fromFile;
    bool inSettings;  // the settings hold the same command
    Where where;
    int answer;       // to the question in the window (0: none expected)
    bool runs;
  };
  const Case cases[] = {
      {"typed by the user", false, false, Where::CommandLine, 0, true},
      {"from the file, unattended", true, false, Where::CommandLine, 0, false},
      {"from the file, in the batch queue", true, false, Where::Queue, 0, false},
      {"from the file, equal to the settings", true, true, Where::CommandLine, 0, true},
      {"from the file, confirmed in the window", true, false, Where::Window, vb::Yes, true},
      {"from the file, refused in the window", true, false, Where::Window, vb::No, false},
  };
  addImages(2);
  const std::string command = "\"" + path("ext/postproc") + "\" %f";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->calls.clear();
    dialogs->answers.clear();
    if (c.answer) dialogs->answers.push_back(c.answer);
    project.bPostProcess = true;
    project.postProcessCmdLine = command;
    project.postProcessCmdLineFromFile = c.fromFile;
    s().LastUsed_postProcessingCmdLine = c.inSettings ? command : "";
    app_.environment().setRunningFromCommandLine(c.where == Where::CommandLine);
    std::optional<cMsgBoxSuppressor> quiet;
    if (c.where == Where::Queue) quiet.emplace();

    const Built b = build(script("TIFF c:LZW"), path("out/pano.tif"));
    std::string text;
    for (const auto& line : b.lines) text += line + "\n";
    EXPECT_EQ(text.find("Starting Post-Processing") != std::string::npos, c.runs) << text;
    EXPECT_NE(text.find("Starting Stitching"), std::string::npos);  // the panorama is made all the same

    const auto questions = dialogs->texts("messageBox");
    if (c.where == Where::Window && c.fromFile) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_NE(questions[0].find(command), std::string::npos) << questions[0];  // the user sees the command
      EXPECT_EQ(project.postProcessCmdLineFromFile, !c.runs);  // a confirmed command stays confirmed
    } else if (c.where == Where::CommandLine && !c.runs) {
      ASSERT_EQ(questions.size(), 1u);  // standard output says why
      EXPECT_NE(questions[0].find("was not run"), std::string::npos) << questions[0];
    } else {
      EXPECT_TRUE(questions.empty()) << questions[0];
    }
  }
  // Confirmed once, the command is not asked about again.
  dialogs->calls.clear();
  app_.environment().setRunningFromCommandLine(false);
  project.postProcessCmdLineFromFile = true;
  dialogs->answers = {vb::Yes};
  build(script("TIFF c:LZW"), path("out/pano.tif"));
  build(script("TIFF c:LZW"), path("out/pano.tif"));
  EXPECT_EQ(dialogs->count("messageBox"), 1u);
}

TEST_F(BatchTest, ShutdownWhenComplete) {
  addImages(2);
  scripter.shutdownWhenComplete = true;
  const Built b = build(script("TIFF c:LZW"), path("out/pano.tif"));
  expectGolden("shutdown.bat", normalized(b));
  const auto r = run(b);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // corvhalt runs without being waited for.
  for (int i = 0; i < 100 && record().find("halt") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(record().find("halt\n"), std::string::npos) << record();
  EXPECT_FALSE(fs::exists(b.batchPath));
}

TEST_F(BatchTest, AMissingInputStopsBeforeAnyStageAndKeepsEverything) {
  addImages(3);
  project.runBlenderOnOutput = true;
  s().removeIntermediateFiles = 1;
  const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
  ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
  fs::remove(path("in/img2.jpg"));
  const auto r = run(b);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(corv::test::readFile(b.logPath), "At least one input file to be used for stitching cannot be found\r\n");
  EXPECT_FALSE(fs::exists(path("record.txt"))) << "no stage program ran";
  EXPECT_TRUE(fs::exists(b.batchPath));
  EXPECT_NE(r.err.find("Error: At least one input file"), std::string::npos) << r.err;
}

// The blend is checked against its layers after enblend, whose output carries
// its place on the canvas; not after the blenders Debian does not have.
TEST_F(BatchTest, EnblendsBlendsAreCheckedAgainstTheirLayers) {
  addImages(3);
  project.runBlenderOnOutput = true;
  for (const int blender : {0, 1, 2}) {
    s().blendingSoftware = blender;
    s().smartblendLocation = path("ext/enblend");
    s().multiblendLocation = path("ext/enblend");
    const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
    std::string text;
    for (const auto& line : b.lines) text += line + "\n";
    const std::string check = "\"" + path("prog/corvblendcheck") + "\" \"" + path("out/pano_blended.tif") + "\" \"" +
                              path("out/pano0000.tif") + "\" \"" + path("out/pano0001.tif") + "\" \"" +
                              path("out/pano0002.tif") + "\"";
    EXPECT_EQ(text.find(check) != std::string::npos, blender == 0) << blender << "\n" << text;
  }
}

// A panorama of a full turn in a projection whose edges meet is blended
// across that border too; the user's own enblend arguments stay as typed.
TEST_F(BatchTest, EnblendBlendsAFullTurnAcrossItsBorder) {
  struct Case {
    const char* name;
    int projection;
    float fov;
    const char* arguments;
    int blender;
    const char* expected;  // the arguments on enblend's line
  };
  const std::string byDefault = cSettings().getEnblendDefaultArgs();
  const Case cases[] = {
      {"equirectangular 360, the default arguments", 2, 360, "", 0, "-a -v --wrap=horizontal"},
      {"equirectangular 300, the default arguments", 2, 300, "", 0, ""},
      {"cylindrical 360, the user's arguments", 1, 360, "-a -v", 0, "-a -v --wrap=horizontal"},
      {"equirectangular 300", 2, 300, "-a -v", 0, "-a -v"},
      {"stereographic 360: its edges do not meet", 4, 360, "-a -v", 0, "-a -v"},
      {"the user wraps already", 2, 360, "-a -w", 0, "-a -w"},
      {"the user wraps both ways", 2, 360, "--wrap=both -v", 0, "--wrap=both -v"},
      {"another blender", 2, 360, "-a -v", 2, "-a -v"},
  };
  addImages(3);
  project.runBlenderOnOutput = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    project.projection = c.projection;
    project.full_FOV = c.fov;
    s().blendingSoftware = c.blender;
    s().enblend_arguments = *c.arguments ? c.arguments : byDefault;
    s().multiblend_arguments = "-a -v";
    s().multiblendLocation = path("ext/multiblend");
    corv::test::writeFile(s().multiblendLocation, "");  // installed
    const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
    std::string command;
    for (const auto& line : b.lines) {
      const auto at = line.find("blendcmd");
      if (at == std::string::npos) continue;
      const auto open = line.rfind('"', at), close = line.find('"', at);
      command = corv::test::readFile(line.substr(open + 1, close - open - 1));
      break;
    }
    const std::string expected = *c.expected ? c.expected : byDefault;
    EXPECT_NE(command.find(" " + expected + " -o "), std::string::npos) << command;
  }
}

// What the blend check answers decides the run's message: a lost region,
// or a blend it could not judge; neither takes the final name.
TEST_F(BatchTest, TheBlendChecksAnswerNamesWhyTheRunStopped) {
  const struct {
    int exitCode;
    const char* logged;
  } cases[] = {{1, "The blended image is black or empty where the photographs hold image"},
               {3, "The blended image could not be checked against the photographs"}};
  addImages(3);
  project.runBlenderOnOutput = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    fs::remove(path("prog/corvblendcheck"));
    corv::test::writeFile(path("prog/corvblendcheck"), "#!/bin/sh\nexit " + std::to_string(c.exitCode) + "\n");
    fs::permissions(path("prog/corvblendcheck"), fs::perms::owner_all);
    freshOutputFolder();
    const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
    ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
    const auto r = run(b);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(corv::test::readFile(b.logPath).rfind(c.logged, 0), 0u) << corv::test::readFile(b.logPath);
    EXPECT_FALSE(fs::exists(path("out/pano.tif")));
    fs::remove(b.logPath);
  }
}

// A blend the check finds wanting, or that enblend ends with an error, is made
// again with other seams when the arguments are enblend's defaults, and is
// taken once a try passes; the user's own arguments are tried alone.
TEST_F(BatchTest, ABlendThatLostImageIsMadeAgainWithOtherSeams) {
  const std::string byDefault = cSettings().getEnblendDefaultArgs();
  const struct {
    const char* name;
    float fov;
    const char* arguments;  // "" for the defaults
    int failingChecks;
    std::vector<std::string> tries;  // enblend's arguments, in order
    bool made;
    bool blenderFails = false;  // enblend ends with an error every time
  } cases[] = {
      {"a full turn, the first try lost image", 360, "", 1, {"-a -v --wrap=horizontal", "-v --wrap=horizontal"}, true},
      // A sphere whose graph-cut seams and nearest-feature seams on the fine
      // mask all lost image: the coarse mask's nearest-feature seams make it.
      {"a full turn, every try but the last lost image",
       360,
       "",
       3,
       {"-a -v --wrap=horizontal", "-v --wrap=horizontal",
        "-v --primary-seam-generator=nearest-feature-transform --fine-mask --wrap=horizontal",
        "-a -v --primary-seam-generator=nearest-feature-transform --wrap=horizontal"},
       true},
      {"a full turn, every try lost image",
       360,
       "",
       9,
       {"-a -v --wrap=horizontal", "-v --wrap=horizontal",
        "-v --primary-seam-generator=nearest-feature-transform --fine-mask --wrap=horizontal",
        "-a -v --primary-seam-generator=nearest-feature-transform --wrap=horizontal"},
       false},
      {"300 degrees, the first two tries lost image", 300, "", 2, {byDefault, "-v", "-a -v"}, true},
      {"the user's arguments", 360, "-a -v", 1, {"-a -v --wrap=horizontal"}, false},
      {"enblend ends with an error every time",
       360,
       "",
       0,
       {"-a -v --wrap=horizontal", "-v --wrap=horizontal",
        "-v --primary-seam-generator=nearest-feature-transform --fine-mask --wrap=horizontal",
        "-a -v --primary-seam-generator=nearest-feature-transform --wrap=horizontal"},
       false,
       true},
  };
  addImages(3);
  project.runBlenderOnOutput = true;
  project.projection = 2;
  fs::remove(path("prog/corvblendcheck"));
  corv::test::writeFile(path("prog/corvblendcheck"),
                        "#!/bin/sh\nn=$(cat \"" + path("checks") + "\" 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > \"" +
                            path("checks") + "\"\n[ $n -gt \"$CORV_FAILING_CHECKS\" ]\n");
  fs::permissions(path("prog/corvblendcheck"), fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("checks"));
    fs::remove(path("record.txt"));
    freshOutputFolder();
    project.full_FOV = c.fov;
    s().enblend_arguments = *c.arguments ? c.arguments : byDefault;
    const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
    ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
    std::map<std::string, std::string> env = {{"CORV_FAILING_CHECKS", std::to_string(c.failingChecks)}};
    if (c.blenderFails) env["CORV_FAIL_PROGRAM"] = "enblend";
    const auto r = run(b, env);
    std::vector<std::string> tries;
    std::istringstream recorded(record());
    for (std::string line; std::getline(recorded, line);)
      if (line.rfind("enblend ", 0) == 0)  // enblend [-v] [--wrap=horizontal] [-o] ...
        tries.push_back(replaceAll(replaceAll(line.substr(8, line.find(" [-o]") - 8), "[", ""), "]", ""));
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(r.exitCode == 0, c.made) << r.out << r.err;
    EXPECT_EQ(fs::exists(path("out/pano.tif")), c.made);
    if (!c.made) {
      EXPECT_EQ(corv::test::readFile(b.logPath).rfind(c.blenderFails ? "The blending program ended with an error"
                                                                     : "The blended image is black or empty",
                                                      0),
                0u);
      fs::remove(b.logPath);
    }
  }
}

// A blend stage killed (the out-of-memory killer, a user's kill): enblend
// under corvrun, or the blend check itself. The stop is no failed blend: the
// run does not blend again, no check judges the blend, nothing takes the final
// name, and corvcmd names the program and the signal and ends by it, so that
// whoever waits for the batch file sees it stopped.
TEST_F(BatchTest, AKilledBlendStageStopsTheRunNamingTheSignal) {
  const struct {
    const char* name;
    const char* killed;  // CORV_KILL_PROGRAM: "" for the blend check
    int enblendRuns;
    const char* named;  // what corvcmd names as stopped
  } cases[] = {
      {"enblend killed", "enblend", 1, "corvrun"},
      {"the blend check killed", "", 1, "corvblendcheck"},
  };
  addImages(3);
  project.runBlenderOnOutput = true;
  project.projection = 2;
  project.full_FOV = 360;  // the default arguments have further tries
  s().enblend_arguments = cSettings().getEnblendDefaultArgs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("prog/corvblendcheck"));
    corv::test::writeFile(path("prog/corvblendcheck"),
                          *c.killed ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nkill -KILL $$\nexit 1\n");
    fs::permissions(path("prog/corvblendcheck"), fs::perms::owner_all);
    fs::remove(path("record.txt"));
    freshOutputFolder();
    const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
    ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
    const auto r = run(b, {{"CORV_KILL_PROGRAM", c.killed}});
    EXPECT_EQ(r.signal, SIGKILL) << r.out << r.err;
    const std::string recorded = record();
    std::size_t blends = 0;
    for (std::size_t at = 0; (at = recorded.find("\nenblend ", at)) != std::string::npos; ++at) ++blends;
    EXPECT_EQ(blends, static_cast<std::size_t>(c.enblendRuns)) << recorded;
    EXPECT_EQ(r.out.find("lost image"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Blending again"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(std::string(c.named) + " was stopped by SIGKILL; the batch file stops here"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out/pano.tif")));
    EXPECT_FALSE(fs::exists(b.logPath)) << corv::test::readFile(b.logPath);
  }
}

// A suite program every stage is started or checked with, missing from the
// program folder: the run stops before its first stage and says which one,
// not that the photographs are missing.
TEST_F(BatchTest, AMissingSuiteProgramIsNamedByTheRun) {
  addImages(2);
  for (const char* program : {"corvprobe", "corvrun"}) {
    SCOPED_TRACE(program);
    fs::remove(root / "prog" / program);
    const Built b = written(script("TIFF c:LZW"), path("out/pano.tif"));
    const auto r = run(b);
    const std::string message = std::string(program) + " cannot be found: " + path("prog/") + program;
    EXPECT_NE(r.out.find("*** Error: " + message + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(corv::test::readFile(b.logPath), message + "\r\n");
    EXPECT_FALSE(fs::exists(path("out/pano.tif")));
  }
}

// A stacker chosen in the settings with no location set for it, or a number
// that names no stacker: the run stops at the stacking stage naming which.
TEST_F(BatchTest, AStackerWithoutALocationIsNamedByTheRun) {
  struct Row {
    std::int16_t software;
    const char* named;
  };
  addImages(2);
  for (const Row row : {Row{0, "Enfuse"}, Row{1, "CombineZ"}, Row{9, "stacking program 9, which the suite does not know"}}) {
    SCOPED_TRACE(row.named);
    project.stackerProgramMode = 1;
    s().stackingSoftware = row.software;
    s().enfuseLocation.clear();
    s().combinezLocation.clear();
    for (std::size_t k = 0; k < 2; ++k) image(k).stackID = 1;
    // Each row writes under a name of its own.
    const std::string name = "out/pano" + std::to_string(row.software);
    const Built b = written(script("TIFF_m c:LZW"), path(name));
    const auto r = run(b);
    const std::string message = std::string("The stacking program cannot be found: ") + row.named;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("*** Error: " + message + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(corv::test::readFile(b.logPath), message + "\r\n");
    EXPECT_FALSE(fs::exists(path(name + "_stack_1.tif")));
  }
}

TEST_F(BatchTest, AStageThatFailsStopsTheRunEvenWithItsFileWritten) {
  addImages(3);
  project.runBlenderOnOutput = true;
  s().removeIntermediateFiles = 1;
  const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
  ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
  // The recorder writes its output and then reports failure.
  const auto r = run(b, {{"CORV_FAIL_PROGRAM", "enblend"}});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(corv::test::readFile(b.logPath), "The blending program ended with an error\r\n");
  EXPECT_TRUE(fs::exists(path("out/pano0000.tif"))) << "nothing cleaned up";
  EXPECT_FALSE(fs::exists(path("out/pano.tif"))) << "nothing renamed";
}

TEST_F(BatchTest, SingleInputLayersAndStacksStillProduceTheirFiles) {
  addImages(4);
  project.stackerProgramMode = 1;
  project.runBlenderOnOutput = true;
  const int stacks[] = {1, 1, 2, 2}, layers[] = {1, 1, 1, 2};
  for (std::size_t k = 0; k < 4; ++k) {
    image(k).stackID = stacks[k];
    image(k).stackLayer = layers[k];
    image(k).blendBeforeStacking = true;
  }
  const Built b = build(script("TIFF_m c:LZW"), path("out/pano"));
  ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
  const auto r = run(b);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(b.logPath)) << corv::test::readFile(b.logPath);
  EXPECT_TRUE(fs::exists(path("out/pano.tif")));
  EXPECT_TRUE(fs::exists(path("out/pano_stack_layers_1.tif")));
  EXPECT_TRUE(fs::exists(path("out/pano_stack_layers_2.tif")));
}

// The clean-up deletes only files the run made: a single photograph's layer,
// renamed into the blend's place instead of blended, is not looked for again.
TEST_F(BatchTest, TheCleanUpLooksOnlyForFilesTheRunMade) {
  addImages(1);
  project.runBlenderOnOutput = true;
  s().removeIntermediateFiles = 1;
  const auto r = run(written(script("TIFF_m c:LZW"), path("out/pano")));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Single input image detected...renaming rather than blending"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("Could Not Find"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(fs::exists(path("out/pano.tif")));
  EXPECT_FALSE(fs::exists(path("out/pano0000.tif")));
  expectInputsUntouched(1);
}

TEST_F(BatchTest, NamesThatCannotStandInABatchFileAreRefused) {
  addImages(1);
  const std::string bad = path("in/say \"cheese\".jpg");
  addImage(bad);
  std::string text = script("TIFF_m");
  std::string batchPath, logPath;
  EXPECT_FALSE(scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano")));
  EXPECT_TRUE(fs::is_empty(root / "tmp")) << "nothing written";
  project.removeFile(bad);
  text = script("TIFF_m");
  EXPECT_FALSE(scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/a\r\nb")));
}

TEST_F(BatchTest, PercentAndAmpersandInNamesRunAsData) {
  fs::create_directories(root / "in" / "100% & more");
  for (int k = 1; k <= 2; ++k)
    corv::test::writeFile(addImage(path("in/100% & more/img" + std::to_string(k) + ".jpg")).name, "x");
  fs::create_directories(root / "out" / "a&b %PATH%");
  const Built b = build(script("TIFF c:LZW"), path("out/a&b %PATH%/pano.tif"));
  ASSERT_TRUE(writeLinesToFile(b.lines, b.batchPath));
  const auto r = run(b);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(b.logPath));
  EXPECT_TRUE(fs::exists(path("out/a&b %PATH%/pano.tif")));
}

// The output name follows its format: a name typed without an extension gets
// the format's, the multiple-TIFF formats (which name their files themselves)
// lose one.
TEST_F(BatchTest, OutputNamesTakeTheExtensionOfTheirFormat) {
  addImages(2);
  struct Case {
    const char* format;
    const char* typed;
    const char* used;
  };
  for (const Case& c : {Case{"PSD_mask", "out/pano", "out/pano.psd"}, Case{"PSD_nomask", "out/pano", "out/pano.psd"},
                        Case{"PSD", "out/pano", "out/pano.psd"}, Case{"PSB_mask", "out/pano", "out/pano.psb"},
                        Case{"TIFF", "out/pano", "out/pano.tif"}, Case{"PSD", "out/pano.psd", "out/pano.psd"},
                        Case{"TIFF_m", "out/pano.tif", "out/pano"}}) {
    SCOPED_TRACE(std::string(c.format) + " " + c.typed);
    const Built b = build(script(c.format), path(c.typed));
    std::string text;
    for (const std::string& line : b.lines) text += line + "\n";
    // The batch file names its temporary files after the output's name.
    EXPECT_NE(text.find("_" + fs::path(c.used).filename().string() + ".txt\""), std::string::npos) << text;
    if (std::string(c.used) != c.typed) {
      EXPECT_EQ(text.find("_" + fs::path(c.typed).filename().string() + ".txt\""), std::string::npos) << text;
    }
  }
}

TEST_F(BatchTest, UnattendedRunsFindAnUnusedOutputName) {
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  corv::test::writeFile(path("out/tour0001.tif"), "x");
  std::string text = script("TIFF_m"), batchPath, logPath;
  ASSERT_TRUE(scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, ""));
  EXPECT_NE(batchPath.find("_batch_tour0002.bat"), std::string::npos) << batchPath;
}

// A file at a name the run writes (a layer, a stack, the blend) is replaced
// only when the user gives it up: every question comes before anything is
// deleted, No keeps that file and stops the run untouched, Cancel stops it
// too, and a run that asks nobody stops with a message naming the file. The
// clean-up after a run that found files there removes only what it wrote.
TEST_F(BatchTest, AFileAtANameTheRunWritesIsReplacedOnlyWhenGivenUp) {
  addImages(4);
  project.stackerProgramMode = 1;
  project.runBlenderOnOutput = true;
  s().stackingSoftware = 0;
  s().removeIntermediateFiles = 1;
  for (std::size_t k = 0; k < 4; ++k) image(k).stackID = k < 2 ? 1 : 2;
  const std::string layer = path("out/pano0001.tif"), stack = path("out/pano_stack_2.tif"),
                    blend = path("out/pano_blended.tif");
  // Named like the run's files, but none it makes: no question, and the clean-up leaves it.
  const std::string beside = path("out/pano0004.tif");
  const std::string question = "Output file already exists\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> there;
    bool dialogs;
    std::vector<int> answers;
    bool built;
  };
  const Case cases[] = {
      {"a layer, Yes", {layer}, true, {vb::Yes}, true},
      {"a stack, Yes", {stack}, true, {vb::Yes}, true},
      {"the blend, Yes", {blend}, true, {vb::Yes}, true},
      {"a layer, No", {layer}, true, {vb::No}, false},
      {"the blend, No after Yes for a layer", {layer, blend}, true, {vb::Yes, vb::No}, false},
      {"a stack, Cancel", {stack}, true, {vb::Cancel}, false},
      {"a layer, nobody asked", {layer}, false, {}, false},
      {"the blend, nobody asked", {blend}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshOutputFolder();
    for (const std::string& file : c.there) corv::test::writeFile(file, "the user's " + file);
    corv::test::writeFile(beside, "the user's own");
    dialogs->calls.clear();
    dialogs->answers.assign(c.answers.begin(), c.answers.end());
    const std::vector<std::string> tempBefore = leftInTemp();
    std::string text = script("TIFF_m c:LZW"), batchPath, logPath;
    const auto lines = scripter.getStitcherBatchScript(project, text, c.dialogs, batchPath, logPath, path("out/pano"));
    const std::vector<std::string> said = dialogs->texts("messageBox");
    ASSERT_EQ(lines.has_value(), c.built);
    std::vector<std::string> asked;
    for (const std::string& line : said)
      if (line.rfind(question, 0) == 0)
        asked.push_back(line.substr(question.size(), line.find("\r\n\r\n ") - question.size()));
    if (c.dialogs) {
      EXPECT_EQ(asked, std::vector<std::string>(c.there.begin(), c.there.begin() + c.answers.size()));
    }
    EXPECT_EQ(corv::test::readFile(beside), "the user's own");
    if (!c.built) {
      for (const std::string& file : c.there) EXPECT_EQ(corv::test::readFile(file), "the user's " + file) << file;
      EXPECT_EQ(leftInTemp(), tempBefore) << "no batch file, script or check file";
      EXPECT_FALSE(fs::exists(path("out/pano.claim")));
      if (c.answers.empty() || c.answers.back() != vb::Cancel) {
        // Why it stopped, naming the file kept.
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.back().rfind("The output name " + path("out/pano") + " is in use: the run would write " +
                                        c.there.back(),
                                    0),
                  0u)
            << said.back();
      } else {
        EXPECT_EQ(said.size(), 1u);
      }
      continue;
    }
    for (const std::string& file : c.there) EXPECT_FALSE(fs::exists(file)) << file;
    ASSERT_TRUE(writeLinesToFile(*lines, batchPath));
    const auto r = run({*lines, batchPath, logPath});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(path("out/pano.tif")));
    for (const char* gone : {"out/pano0001.tif", "out/pano_stack_2.tif", "out/pano_blended.tif"})
      EXPECT_FALSE(fs::exists(path(gone))) << gone;
    EXPECT_EQ(corv::test::readFile(beside), "the user's own");
  }
}

// The user's photographs are inputs only. An output name under which a run
// would write one of the project's photographs, the name itself under any
// spelling of its path or a file the stages derive from it, is refused with
// one message before anything is asked, claimed, deleted or written; an
// unrelated file that exists is only asked about, as before.
TEST_F(BatchTest, AnOutputNameThatIsOneOfThePhotographsIsRefusedBeforeAnythingIsTouched) {
  addImages(3);
  project.runBlenderOnOutput = true;
  for (const char* name : {"out/pano0001.tif", "out/tour_blended.tif"})
    corv::test::writeFile(addImage(path(name)).name, name);
  fs::create_symlink(path("in/img2.jpg"), path("out/link.jpg"));
  fs::create_hard_link(path("in/img3.jpg"), path("out/hard.jpg"));
  corv::test::writeFile(path("out/old.jpg"), "old");
  const std::string relative = fs::relative(path("in/img1.jpg"), fs::current_path()).string();
  // The project file is the run's other input.
  project.currentProjectName = path("out/tour.cvn");
  corv::test::writeFile(project.currentProjectName, "the project");
  fs::create_symlink(path("out/tour.cvn"), path("out/project link.jpg"));
  const std::string projectRelative = fs::relative(path("out/tour.cvn"), fs::current_path()).string();

  auto contents = [&] {
    std::vector<std::string> all;
    for (const auto& image : project.colImageFiles) all.push_back(corv::test::readFile(image->name));
    return all;
  };
  const std::vector<std::string> before = contents();
  struct Case {
    const char* format;
    std::string name;
    std::string photograph;  // the input the message names; empty: the name is taken
    bool projectFile = false;
  };
  const Case cases[] = {
      {"JPEG", path("in/img1.jpg"), path("in/img1.jpg")},
      {"JPEG", path("in/./img1.jpg"), path("in/img1.jpg")},
      {"JPEG", path("in//img1.jpg"), path("in/img1.jpg")},
      {"JPEG", path("out/../in/img1.jpg"), path("in/img1.jpg")},
      {"JPEG", path("in/IMG1.JPG"), path("in/img1.jpg")},
      {"JPEG", relative, path("in/img1.jpg")},
      {"JPEG", path("in/img1"), path("in/img1.jpg")},  // completed with the format's extension
      {"PNG", path("in/img1.jpg"), path("in/img1.jpg")},
      {"TIFF", path("out/link.jpg"), path("in/img2.jpg")},
      {"JPEG", path("out/hard.jpg"), path("in/img3.jpg")},
      {"TIFF_m", path("out/pano"), path("out/pano0001.tif")},         // a stitched layer
      {"TIFF_m", path("out/tour.tif"), path("out/tour_blended.tif")},  // the blend
      {"JPEG", path("out/tour.cvn"), path("out/tour.cvn"), true},
      {"PSD", path("out/./tour.cvn"), path("out/tour.cvn"), true},
      {"JPEG", path("in/../out/TOUR.CVN"), path("out/tour.cvn"), true},
      {"JPEG", projectRelative, path("out/tour.cvn"), true},
      {"JPEG", path("out/project link.jpg"), path("out/tour.cvn"), true},
      {"JPEG", path("out/old.jpg"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.name);
    dialogs->calls.clear();
    dialogs->answers = {vb::No};  // keeps an existing file that is asked about
    std::string text = script(c.format), batchPath, logPath;
    const auto lines = scripter.getStitcherBatchScript(project, text, true, batchPath, logPath, c.name);
    const std::vector<std::string> said = dialogs->texts("messageBox");
    if (c.photograph.empty()) {
      // An unrelated file is asked about, and No keeps it.
      EXPECT_FALSE(lines.has_value());
      ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
      EXPECT_EQ(said[0], "Output file already exists\r\n\r\n" + c.name + "\r\n\r\n Do you want to delete this file?");
      EXPECT_EQ(corv::test::readFile(c.name), "old");
      continue;
    }
    EXPECT_FALSE(lines.has_value());
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find(c.projectFile ? " is the project file" : " one of the photographs of this project"),
              std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find(c.photograph), std::string::npos) << said[0];
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(corv::test::readFile(path("out/tour.cvn")), "the project");
    EXPECT_TRUE(fs::is_empty(root / "tmp")) << "nothing written";
    for (const char* folder : {"in", "out"})
      for (const auto& e : fs::directory_iterator(root / folder))
        EXPECT_NE(e.path().extension(), ".claim") << e.path();
  }
  // The two messages in full: the name itself, and a file derived from it.
  std::string text = script("JPEG"), batchPath, logPath;
  dialogs->calls.clear();
  scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("in/IMG1.jpg"));
  text = script("TIFF_m");
  scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/pano"));
  text = script("JPEG");
  scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, path("out/./tour.cvn"));
  const std::string rule =
      ". A run never writes over, moves or deletes a photograph it is made from: choose another output name.";
  EXPECT_EQ(dialogs->texts("messageBox"),
            (std::vector<std::string>{"The output name " + path("in/IMG1.jpg") +
                                          " is one of the photographs of this project (" + path("in/img1.jpg") + ")" +
                                          rule,
                                      "Under the output name " + path("out/pano") + " the run would write " +
                                          path("out/pano0001.tif") + ", which is one of the photographs of this project" +
                                          rule,
                                      "The output name " + path("out/./tour.cvn") + " is the project file (" +
                                          path("out/tour.cvn") +
                                          "). A run never writes over, moves or deletes the project file it is made "
                                          "from: choose another output name."}));

  // A project never saved has no file: its name is no input.
  project.currentProjectName = "Untitled Project.cvn";
  EXPECT_EQ(photographOutputRefusal(project, "Untitled Project.cvn"), "");
}

}  // namespace corv::desk::test
