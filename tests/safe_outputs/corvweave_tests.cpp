// corvweave loses nothing and reports every failure: interrupted and failed
// stitches leave the old outputs as they were, outputs never overwrite inputs,
// links and devices are honoured, impossible requests are refused up front.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/safe_outputs/support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool isOutputFailure(int code) { return code == parentExitCode(-103) || code == parentExitCode(-104); }

std::string imageLine(const fs::path& image, int width, int height, double fov, double yaw) {
  return "i w" + std::to_string(width) + " h" + std::to_string(height) + " f0 v" + std::to_string(fov) + " y" +
         std::to_string(yaw) + " p0 r0 n\"" + image.string() + "\"\n";
}

class Weave : public ::testing::Test {
 protected:
  TempDir dir;   // script, inputs and outputs
  TempDir temp;  // the engine's temporary folder

  RunOptions options() const {
    RunOptions o;
    o.workDir = dir.path();
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) o.env[name] = temp.path().string();
    o.timeoutSeconds = 90;  // a refusal that did not happen would otherwise run for hours
    return o;
  }
  RunResult weave(const std::vector<std::string>& args, RunOptions o) const {
    return runProgram(programPath("corvweave"), args, o);
  }
  RunResult weave(const std::vector<std::string>& args) const { return weave(args, options()); }

  // Old outputs of an earlier run, with content that must survive byte for byte.
  void oldOutputs(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      writeFile(dir / name, "old " + name + " of an earlier run\n");
      old_[name] = readFile(dir / name);
    }
  }
  void expectOldOutputsIntact() const {
    for (const auto& [name, content] : old_) {
      EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
      EXPECT_EQ(readFile(dir / name), content) << name;
    }
  }
  void expectNoLeftovers(const std::vector<std::string>& expected) const {
    EXPECT_EQ(folderEntries(dir.path()), expected);
    EXPECT_TRUE(folderEntries(temp.path()).empty()) << folderEntries(temp.path()).front();
  }

  std::map<std::string, std::string> old_;
};

// ---------------------------------------------------------------- interrupts

struct InterruptCase {
  const char* name;
  const char* format;     // p-line n text
  std::vector<std::string> outputs;
  bool watchTemp;         // partial output shows in the temporary folder (layers of a PSD)
  std::string partial;    // beginning of the partial file's name
  int signal;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class WeaveInterrupt : public Weave, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(WeaveInterrupt, LeavesTheOldOutputsAndNoPartialFile) {
  const InterruptCase& c = GetParam();
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 1600, 1000, 3));
  ASSERT_TRUE(writePatternTiff(dir / "b.tif", 1600, 1000, 3));
  writeFile(dir / "s.txt", std::string("p w8000 h4000 f2 v360 n\"") + c.format + "\"\nm i0\n" +
                               imageLine(dir / "a.tif", 1600, 1000, 90, 0) + imageLine(dir / "b.tif", 1600, 1000, 90, 80));
  oldOutputs(c.outputs);
  std::vector<std::string> before = folderEntries(dir.path());

  RunOptions o = options();
  bool sent = false;
  const std::string partial = c.partial;
  o.whileRunning = signalWhenFileAppears(
      c.watchTemp ? temp.path() : dir.path(),
      [partial](const std::string& name) { return name.rfind(partial, 0) == 0; }, 1 << 20, c.signal, &sent);
  const RunResult r = weave({"-t", "1", "-o", "pano.tif", "s.txt"}, o);
  ASSERT_TRUE(sent) << "no partial output appeared\n" << r.out;
  EXPECT_EQ(r.signal, c.signal) << r.out;  // ended by the signal, as a user expects
  expectOldOutputsIntact();
  expectNoLeftovers(before);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WeaveInterrupt,
    ::testing::Values(
        InterruptCase{"layers_sigint", "TIFF_m", {"pano0000.tif", "pano0001.tif"}, false, ".pano0000.tif.", SIGINT},
        InterruptCase{"layers_sigterm", "TIFF_m", {"pano0000.tif", "pano0001.tif"}, false, ".pano0001.tif.", SIGTERM},
        InterruptCase{"layered_psd", "PSD_mask", {"pano.tif"}, true, "pano", SIGINT},
        InterruptCase{"single_tiff", "TIFF c:LZW", {"pano.tif"}, false, ".pano.tif.", SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- full disks

struct FullDiskCase {
  const char* name;
  const char* format;
  const char* output;
  std::vector<std::string> oldFiles;
  bool refusedUpFront;  // the need is known before anything is written
  unsigned diskKiB = 256;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class WeaveFullDisk : public Weave, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(WeaveFullDisk, KeepsTheOldOutputsAndFails) {
  const FullDiskCase& c = GetParam();
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 1200, 800, 3));
  writeFile(dir / "s.txt", std::string("p w3000 h1500 f2 v360 n\"") + c.format + "\"\n" +
                               imageLine(dir / "a.tif", 1200, 800, 100, 0) + imageLine(dir / "a.tif", 1200, 800, 100, 90));
  TempDir seed, after;
  for (const std::string& name : c.oldFiles) writeFile(seed / name, "old " + name + "\n");
  fs::create_directory(dir / "disk");
  const SmallDiskRun run = runOnSmallDisk(dir / "disk", c.diskKiB, seed.path(), after.path(), programPath("corvweave"),
                                          {"-t", "1", "-o", (dir / "disk" / c.output).string(), "s.txt"}, options());
  if (!run.available) GTEST_SKIP() << run.reason;
  const RunResult& r = run.result;
  EXPECT_TRUE(isOutputFailure(r.exitCode)) << r.exitCode << "\n" << r.out;
  EXPECT_TRUE(contains(r.out, "FATAL ERROR @ ")) << r.out;
  if (c.refusedUpFront) {
    EXPECT_TRUE(contains(r.out, "MB are free there")) << r.out;
  }
  // Exactly the old files, byte for byte: nothing partial, nothing temporary.
  EXPECT_EQ(folderEntries(after.path()), c.oldFiles);
  for (const std::string& name : c.oldFiles) EXPECT_EQ(readFile(after / name), "old " + name + "\n");
  EXPECT_TRUE(folderEntries(temp.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WeaveFullDisk,
    ::testing::Values(
        // Cropped layers: their sizes are known only while remapping.
        FullDiskCase{"cropped_layers", "TIFF_m r:CROP", "pano.tif", {"pano0000.tif", "pano0001.tif"}, false},
        FullDiskCase{"jpeg", "JPEG q95", "pano.jpg", {"pano.jpg"}, false, 32},
        FullDiskCase{"compressed_tiff", "TIFF c:LZW", "pano.tif", {"pano.tif"}, false},
        FullDiskCase{"cropped_layered_psd", "PSD_nomask r:CROP c:ZIP", "pano.psd", {"pano.psd"}, false},
        // An uncompressed output is known not to fit before anything is written.
        FullDiskCase{"uncompressed_tiff", "TIFF", "pano.tif", {"pano.tif"}, true},
        FullDiskCase{"psd", "PSD", "pano.psd", {"pano.psd"}, true},
        FullDiskCase{"full_layers", "TIFF_m", "pano.tif", {"pano0000.tif"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- outputs and inputs

TEST_F(Weave, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  if (!magick({"-size", "320x200", "gradient:red-blue", (dir / "view_c.jpg").string()})) GTEST_SKIP() << "no convert";
  ASSERT_TRUE(writePatternTiff(dir / "pano0001.tif", 320, 200, 3));
  fs::create_symlink("view_c.jpg", dir / "link.jpg");
  const std::string images = imageLine(dir / "view_c.jpg", 320, 200, 60, 0) + imageLine("pano0001.tif", 320, 200, 60, 40);
  // The stitch follows an optimization: the script must not be rewritten either.
  const std::string optimize = "v y1\nc n0 N1 x300 y100 X20 Y100 t0\nc n0 N1 x310 y50 X30 Y50 t0\n";
  struct Case {
    std::string format, output, input;
  };
  const Case cases[] = {
      {"JPEG", "view_c.jpg", "view_c.jpg"},
      {"JPEG", "link.jpg", "view_c.jpg"},        // through a link
      {"TIFF_m", "pano.tif", "pano0001.tif"},     // one of the layers
      {"TIFF", "s.txt", "s.txt"},                 // the script itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string script = "p w800 h400 f2 v120 n\"" + c.format + "\"\nm i0 p1\n" + images + optimize;
    writeFile(dir / "s.txt", script);
    const std::string photo = readFile(dir / "view_c.jpg");
    const std::string layer = readFile(dir / "pano0001.tif");
    const RunResult r = weave({"-o", c.output, "s.txt"});
    EXPECT_EQ(r.exitCode, parentExitCode(-103)) << r.out;
    EXPECT_TRUE(contains(r.out, "it is also an input of this run (")) << r.out;
    EXPECT_TRUE(contains(r.out, c.input)) << r.out;
    EXPECT_FALSE(contains(r.out, "Writing optimized data")) << r.out;
    EXPECT_EQ(readFile(dir / "view_c.jpg"), photo);
    EXPECT_EQ(readFile(dir / "pano0001.tif"), layer);
    EXPECT_EQ(readFile(dir / "s.txt"), script);
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
  }
}

TEST_F(Weave, ALinkedOutputReplacesTheLinksTargetAndADeviceStaysADevice) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 400, 300, 3));
  writeFile(dir / "s.txt", "p w800 h400 f2 v180 n\"JPEG\"\n" + imageLine(dir / "a.tif", 400, 300, 80, 0));
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "pano.jpg", "old");
  fs::create_symlink("real/pano.jpg", dir / "pano.jpg");
  RunResult r = weave({"-o", "pano.jpg", "s.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(dir / "pano.jpg"));
  EXPECT_EQ(readFile(dir / "real" / "pano.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"pano.jpg"});

  // A full device: a private copy of /dev/full where we may make one (so a
  // fault here could never harm the machine's own), else /dev/full itself,
  // which only root could replace.
  fs::path device = "/dev/full";
  if (::geteuid() == 0 && ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) device = dir / "full";
  if (!fs::is_character_file(device)) GTEST_SKIP() << "no full device";
  for (const char* format : {"JPEG", "TIFF", "PSD", "TIFF_m"}) {
    SCOPED_TRACE(format);
    writeFile(dir / "s.txt", std::string("p w800 h400 f2 v180 n\"") + format + "\"\n" +
                                 imageLine(dir / "a.tif", 400, 300, 80, 0));
    const std::string out = std::string(format) == "TIFF_m" ? (dir / "full").string() + "_" : device.string();
    if (std::string(format) == "TIFF_m") fs::create_symlink(device, dir / "full_0000.tif");
    r = weave({"-o", out, "s.txt"});
    EXPECT_TRUE(isOutputFailure(r.exitCode)) << r.exitCode << r.out;
    EXPECT_TRUE(fs::is_character_file(device));
  }
  EXPECT_TRUE(fs::is_symlink(dir / "full_0000.tif"));
}

// The temporary folder (TMP, TEMP, TMPDIR) holds the canvas of the
// single-file outputs and the layers of a layered PSD: when no file can be
// made there, the run ends as an output failure that names the folder.
TEST_F(Weave, AnUnusableTemporaryFolderIsNamedAndIsAnOutputFailure) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 200, 150, 3));
  writeFile(dir / "plain", "a file, not a folder");
  struct Case {
    const char* format;
    fs::path folder;
  };
  for (const Case& c : {Case{"TIFF", dir / "missing"}, Case{"PSD_mask", dir / "plain"}}) {
    SCOPED_TRACE(c.format);
    writeFile(dir / "s.txt", std::string("p w600 h300 f2 v180 n\"") + c.format + "\"\n" +
                                 imageLine(dir / "a.tif", 200, 150, 60, 0));
    RunOptions o = options();
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) o.env[name] = c.folder.string();
    const RunResult r = weave({"-o", "pano", "s.txt"}, o);
    EXPECT_EQ(r.exitCode, parentExitCode(-103)) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot create a temporary file in " + c.folder.string() + ": ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Cannot open \n")) << r.out;
  }
}

// TIFFCUT names the debug log; one that cannot be written is said once, on a
// line of its own, however often the run logs.
TEST_F(Weave, AnUnwritableDebugLogIsReportedOnce) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 200, 150, 3));
  writeFile(dir / "s.txt", "p w600 h300 f2 v180 n\"TIFF_m\"\n" + imageLine(dir / "a.tif", 200, 150, 60, 0) +
                               imageLine(dir / "a.tif", 200, 150, 60, 50));
  RunOptions o = options();
  const std::string log = (dir / "no" / "such" / "folder" / "log.txt").string();
  o.env["TIFFCUT"] = log;
  const RunResult r = weave({"-o", "pano", "s.txt"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string message = "Cannot open debug output file: " + log + "\n";
  const std::size_t first = r.out.find(message);
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cannot open debug output file", first + 1), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "pano0001.tif"));
}

// ---------------------------------------------------------------- refused requests

TEST_F(Weave, AStitchWithoutAPanoramaOrImagesIsRefused) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 64, 48, 3));
  const std::string image = imageLine(dir / "a.tif", 64, 48, 50, 0);
  struct Case {
    std::string script, message;
  };
  const Case cases[] = {
      {"p w0 h200 f2 v360\n" + image, "the panorama width (p line w) is 0; it must be above 0"},
      {"p w-8 h200 f2 v360\n" + image, "the panorama width (p line w) is -8"},
      {"p w400 h0 f2 v360\n" + image, "the panorama height (p line h) is 0"},
      {"p w400 h200 f2 v0\n" + image, "the panorama field of view (p line v) is 0"},
      {image, "the panorama width (p line w) is 0"},  // no p line at all
      {"p w400 h200 f2 v360 n\"JPEG\"\n", "the script has no images (no i lines)"},
      {"# nothing to do\n*\n", "the panorama width"},
  };
  // Each refusal ends with the fatal error's 3-second pause: the cases run side by side.
  std::vector<std::future<RunResult>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    writeFile(dir / name, cases[i].script);
    runs.push_back(std::async(std::launch::async, [this, name] { return weave({"-o", "pano.jpg", name}); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].script);
    const RunResult r = runs[i].get();
    EXPECT_EQ(r.exitCode, parentExitCode(-101)) << r.out;
    EXPECT_TRUE(contains(r.out, "FATAL ERROR @ main:")) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot stitch: " + cases[i].message)) << r.out;
  }
  EXPECT_EQ(folderEntries(dir.path()).size(), 1 + std::size(cases));  // the image and the scripts only
}

TEST_F(Weave, ValuesThatCannotMakeAPictureAreScriptErrorsNamingLineAndField) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 64, 48, 3));
  const std::string name = " n\"" + (dir / "a.tif").string() + "\"\n";
  const std::string pano = "p w400 h200 f2 v360 n\"TIFF_m\"\n";
  // Two photographs of one exposure to be matched in the panorama.
  const std::string pair = "i w64 h48 f0 v50 y-20" + name + "i w64 h48 f0 v50 y20 X0.5" + name + "v X1\n";
  struct Case {
    std::string script;
    int line;
    std::string message;
    std::string action = "stitch";
  };
  const Case cases[] = {
      {"p w400 h200 f0 v180 n\"TIFF_m\"\ni w64 h48 f0 v50" + name, 1,
       "the panorama field of view (p line v) is 180 degrees; a Rectilinear panorama can show less than 180"},
      {"p w400 h400 f9 v180 n\"TIFF_m\"\ni w64 h48 f4 v360" + name, 1,
       "the panorama field of view (p line v) is 180 degrees; a Lambert Azimuthal Equal Area panorama can show less "
       "than 180"},
      {"p w400 h400 f6 v180 n\"TIFF_m\"\nm i0\ni w64 h48 f4 v360" + name, 1,
       "the panorama field of view (p line v) is 180 degrees; a Transverse Mercator panorama can show less than 180"},
      {"p w400 h400 f3 v400 n\"TIFF_m\"\ni w64 h48 f4 v360" + name, 1,
       "the panorama field of view (p line v) is 400 degrees; a Fisheye (Equidistant) panorama can show up to 360"},
      {"p w400 h400 f14 v250 p\"35 1 35 1\" n\"TIFF_m\"\ni w64 h48 f4 v360" + name, 1,
       "the panorama field of view (p line v) is 250 degrees; a Squeezed Rectilinear panorama can show up to 146.18"},
      {"p w400 h400 f26 v200 p\"2 0 2 2\" n\"TIFF_m\"\ni w64 h48 f4 v360" + name, 1,
       "is 200 degrees; the Rectilinear part of a Hybrid panorama can show less than 180"},
      {pano + "m i0\ni w64 h48 f0 v0" + name, 3, "the field of view (v) of image 0 (" + (dir / "a.tif").string() + ") is 0; it must be above 0"},
      {pano + "i w64 h48 f0 v50" + name + "i w64 h48 f0 v400 y90" + name, 3,
       "the field of view (v) of image 1 (" + (dir / "a.tif").string() + ") is 400 degrees; a Rectilinear image can show less than 180"},
      {pano + "i w64 h48 f12 v200" + name, 2, "is 200 degrees; a Transverse Mercator image can show less than 180"},
      {pano + "i w64 h48 f0 v50 S\"-100,-50,-10,-1\"" + name, 2, "is -100,-50,-10,-1; it leaves no column"},
      {pano + "i w64 h48 f0 v50 S\"50,10,0,40\"" + name, 2, "is 50,10,0,40; it leaves no column (left must be below right)"},
      {pano + "i w64 h48 f0 v50 S\"0,60,30,20\"" + name, 2, "is 0,60,30,20; it leaves no row (top must be below bottom)"},
      {pano + "i w64 h48 f0 v=0 y0" + name, 2, "is 0, linked to the image itself (v=0); it must be above 0"},
      // The photometric optimizer compares the photographs in the panorama.
      {"p w400 h400 f6 v180\n" + pair, 1,
       "the panorama field of view (p line v) is 180 degrees; a Transverse Mercator panorama can show less than 180",
       "optimize"},
  };
  // Each refusal ends with the fatal error's 3-second pause: the cases run side by side.
  std::vector<std::future<RunResult>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string script = "s" + std::to_string(i) + ".txt";
    writeFile(dir / script, cases[i].script);
    const std::string output = "pano" + std::to_string(i);
    runs.push_back(std::async(std::launch::async, [this, script, output] { return weave({"-o", output, script}); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].script);
    const RunResult r = runs[i].get();
    EXPECT_EQ(r.exitCode, parentExitCode(-102)) << r.out;
    // The line was read; its value is what the run ends with, and where it is.
    EXPECT_TRUE(contains(r.out, "FATAL ERROR @ main:")) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot " + cases[i].action + ": ")) << r.out;
    EXPECT_TRUE(contains(r.out, cases[i].message)) << r.out;
    EXPECT_TRUE(contains(r.out, " (script line " + std::to_string(cases[i].line) + ")\nExiting with code: -102\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Error parsing script file")) << r.out;
    EXPECT_FALSE(contains(r.out, "Remapping")) << r.out;
    EXPECT_EQ(readFile(dir / ("s" + std::to_string(i) + ".txt")), cases[i].script) << "the script is not rewritten";
  }
  EXPECT_EQ(folderEntries(dir.path()).size(), 1 + std::size(cases));  // the image and the scripts only

  // What lies within each projection still stitches: a fisheye beyond 180
  // degrees with a crop, a rectilinear panorama just below 180.
  writeFile(dir / "good.txt", "p w400 h200 f0 v179 n\"TIFF_m\"\ni w64 h48 f2 v200 S\"4,60,2,46\"" + name);
  const RunResult good = weave({"-o", "good", "good.txt"});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "good0000.tif")) << good.out;
}

// Just inside the widest field of view of a transverse Mercator panorama, a
// photograph of the whole sphere covers all of it; the geometric optimizer
// works on a sphere of its own and needs no panorama it could draw.
TEST_F(Weave, PanoramasJustInsideTheirProjectionsLimitAreDrawn) {
  ASSERT_TRUE(writePatternTiff(dir / "sphere.tif", 360, 180, 3));
  const std::string sphere = " n\"" + (dir / "sphere.tif").string() + "\"\n";
  // 300 pixels wide, the poles lie 30.4 pixels above and below the centre.
  writeFile(dir / "inside.txt", "p w300 h60 f6 v179.9 n\"TIFF_m\"\nm i0\ni w360 h180 f4 v360 y0 p0 r0" + sphere);
  const RunResult inside = weave({"-o", "inside", "inside.txt"});
  ASSERT_EQ(inside.exitCode, 0) << inside.out;
  Raster8 picture;
  ASSERT_TRUE(readTiff(dir / "inside0000.tif", picture, {.minChannels = 4, .maxChannels = 4}));
  ASSERT_EQ(picture.width, 300);
  ASSERT_EQ(picture.height, 60);
  int opaque = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) opaque += picture.at(x, y)[3] == 255 ? 1 : 0;
  EXPECT_EQ(opaque, 300 * 60);

  // The same panorama widened to 180 degrees: optimizing yaw alone is no stitch.
  const std::string photo = " n\"" + (dir / "sphere.tif").string() + "\"\n";
  const std::string script = "p w300 h60 f6 v180\ni w360 h180 f4 v360 y0 p0 r0" + photo +
                             "i w360 h180 f4 v360 y10 p0 r0" + photo +
                             "v y1\nc n0 N1 x200 y90 X200 Y90\nc n0 N1 x250 y60 X250 Y60\n";
  writeFile(dir / "optimize.txt", script);
  const RunResult optimized = weave({"optimize.txt"});
  EXPECT_EQ(optimized.exitCode, 0) << optimized.out;
  EXPECT_FALSE(contains(optimized.out, "Cannot")) << optimized.out;
  // The second photograph, put 10 degrees off, comes back onto the first.
  const std::string results = readFile(dir / "optimize.txt");
  const std::size_t first = results.find("\no w360 h180 f4 y0.000000 ");
  ASSERT_NE(first, std::string::npos) << results;
  EXPECT_NE(results.find("\no w360 h180 f4 y0.000000 ", first + 1), std::string::npos) << results;
}

TEST_F(Weave, PanoramasBeyondTheFormatMemoryOrDiskAreRefusedBeforeAnyAllocation) {
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 64, 48, 3));
  const std::string image = imageLine(dir / "a.tif", 64, 48, 50, 0);
  struct Case {
    std::string pLine;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"p w99999999 h49999999 f2 v360", -101, "at most 1000000 pixels per side are supported"},
      {"p w99999999 h100 f2 v360 n\"TIFF c:LZW\"", -101, "at most 1000000 pixels per side"},
      {"p w70000 h1000 f2 v360 n\"JPEG\"", -101, "a JPEG file holds at most 65500 pixels per side"},
      {"p w1000 h40000 f2 v360 n\"PSD_nomask\"", -101, "a PSD file holds at most 30000 pixels per side"},
      {"p w310000 h100 f2 v360 n\"PSB\"", -101, "a PSB file holds at most 300000 pixels per side"},
      // Full-size layers of 4 bytes per pixel: 4 TB.
      {"p w1000000 h500000 f2 v360 n\"TIFF_m\"", -103, "MB are free there"},
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<RunResult>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    writeFile(dir / name, cases[i].pLine + "\n" + image);
    const std::string output = "pano" + std::to_string(i) + ".tif";
    runs.push_back(std::async(std::launch::async, [this, name, output] { return weave({"-o", output, name}); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].pLine);
    const RunResult r = runs[i].get();
    EXPECT_EQ(r.exitCode, parentExitCode(cases[i].code)) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot stitch a ")) << r.out;
    EXPECT_TRUE(contains(r.out, cases[i].message)) << r.out;
    EXPECT_FALSE(contains(r.out, "Remapping")) << r.out;
  }
  // Nothing was allocated or written: the 3-second pause of a fatal error is all the time it took.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(folderEntries(dir.path()).size(), 1 + std::size(cases));
  EXPECT_TRUE(folderEntries(temp.path()).empty());
}

// ---------------------------------------------------------------- results and images

TEST_F(Weave, ResultsThatCannotBeSavedEndWithTheOutputErrorCode) {
  TempDir seed, after;
  const std::string script =
      "p w1000 h500 f2 v360\n"
      "i w16 h16 f0 v50 y0 p0 r0 n\"|blue_dot|\"\n"
      "i w16 h16 f0 v50 y12 p0 r0 n\"|blue_dot|\"\n"
      "v y1\n"
      "c n0 N1 x14 y4 X1 Y4 t0\nc n0 N1 x14 y12 X1 Y12 t0\nc n0 N1 x12 y8 X0 Y8 t0\n";
  writeFile(seed / "s.txt", script);
  // Filler that leaves room for the script but not for its rewrite.
  writeFile(seed / "filler", std::string(60 * 1024, 'x'));
  fs::create_directory(dir / "disk");
  const SmallDiskRun run =
      runOnSmallDisk(dir / "disk", 64, seed.path(), after.path(), programPath("corvweave"), {"s.txt"}, [&] {
        RunOptions o = options();
        o.workDir = dir / "disk";
        return o;
      }());
  if (!run.available) GTEST_SKIP() << run.reason;
  const RunResult& r = run.result;
  EXPECT_EQ(r.exitCode, parentExitCode(-103)) << r.out;
  EXPECT_TRUE(contains(r.out, "Writing optimized data to s.txt\nError writing s.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot save the optimizer's results in s.txt")) << r.out;
  EXPECT_EQ(readFile(after / "s.txt"), script);
  EXPECT_EQ(folderEntries(after.path()), (std::vector<std::string>{"filler", "s.txt"}));
}

// An image of one alpha everywhere: fully opaque, it is drawn opaque; below
// full alpha no tap of the interpolator counts, so nothing of it is drawn
// (above 250 the pixel under the position passes its test, but its taps do
// not count either). An opaque image on the other side keeps the picture from
// being empty (which fails the run).
TEST_F(Weave, OnlyAFullyOpaqueImageIsDrawn) {
  struct Case {
    int alpha;
    std::vector<std::string> flags;
    bool drawn;
  };
  const Case cases[] = {
      {255, {}, true},           // float path
      {255, {"-c"}, true},       // integer samplers
      {254, {}, false},
      {254, {"-c"}, false},
      {252, {"-c"}, false},
      {250, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.alpha) + (c.flags.empty() ? "" : " -c"));
    ASSERT_TRUE(writePatternTiff(dir / "a.tif", 200, 100, 4, c.alpha));
    ASSERT_TRUE(writePatternTiff(dir / "b.tif", 200, 100, 3));
    writeFile(dir / "s.txt", "p w400 h200 f2 v360 n\"TIFF_m\"\nm i0\n" + imageLine(dir / "a.tif", 200, 100, 90, 0) +
                                 imageLine(dir / "b.tif", 200, 100, 90, 180));
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-o", "out", "s.txt"});
    const RunResult r = weave(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Raster8 layer;
    ASSERT_TRUE(readTiff(dir / "out0000.tif", layer, {.minChannels = 3, .maxChannels = 4}));
    ASSERT_EQ(layer.channels, 4);
    long opaque = 0, other = 0;
    for (std::size_t i = 3; i < layer.samples.size(); i += 4) {
      if (layer.samples[i] == 255) ++opaque;
      else if (layer.samples[i] != 0) ++other;
    }
    EXPECT_EQ(other, 0);
    // The image covers 90 of 360 degrees across and about 60 rows.
    if (c.drawn) {
      EXPECT_GT(opaque, 4000);
    } else {
      EXPECT_EQ(opaque, 0);
    }
  }
}

TEST_F(Weave, ImagesWithPathsLongerThanWindowsAllows) {
  fs::path folder = dir.path();
  for (int i = 0; i < 3; ++i) folder /= std::string(120, static_cast<char>('a' + i));
  fs::create_directories(folder);
  ASSERT_TRUE(writePatternTiff(folder / "a.tif", 64, 48, 3));
  ASSERT_GT((folder / "a.tif").string().size(), 360u);
  writeFile(dir / "s.txt", "p w400 h200 f2 v360 n\"TIFF_m\"\n" + imageLine(folder / "a.tif", 64, 48, 50, 0));
  const RunResult r = weave({"-o", "out", "s.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "out0000.tif")) << r.out;
}

TEST_F(Weave, ImageErrorsNameTheImage) {
  writeFile(dir / "notes.tif", "these are notes, not an image\n");
  ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink(dir / "pipe.tif", dir / "link.tif");
  struct Case {
    std::string file;
    int code;
    std::string message;  // followed by the image's path and a line end
  };
  std::vector<Case> cases = {
      {"notes.tif", -1, "Unknown image file format\nImage file: "},
      // Names that are no regular file are refused before anything waits on them.
      {"pipe.tif", -101, "Cannot read image "},
      {"link.tif", -101, "Cannot read image "},
      {"folder.jpg", -101, "Cannot read image "},
  };
  if (magick({"-size", "64x48", "gradient:", "-colorspace", "Gray", (dir / "grey.jpg").string()}))
    cases.push_back({"grey.jpg", -1, "JPEG Image must have 3 channels\nImage file: "});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(dir / "s.txt", "p w400 h200 f2 v360 n\"TIFF_m\"\n" + imageLine(dir / c.file, 64, 48, 50, 0));
    RunOptions o = options();
    o.timeoutSeconds = 30;  // a FIFO that is opened waits for ever
    const RunResult r = weave({"-o", "out", "s.txt"}, o);
    EXPECT_EQ(r.exitCode, parentExitCode(c.code)) << r.out;
    const std::string suffix = c.code == -101 ? ": it is not a regular file\n" : "\n";
    EXPECT_TRUE(contains(r.out, c.message + (dir / c.file).string() + suffix)) << r.out;
  }
}

}  // namespace
