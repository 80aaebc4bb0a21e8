// corvdrive, corvrun's neighbours, corvconv and the stage tools that replace
// files: lists behind links, pairs in quoted folders, damaged images and
// outputs that are inputs refused, links planted at temporary names and full
// disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/safe_outputs/support.h"
#include "tests/support/run_program.h"
#include "tools/corvdrive/drive.h"

namespace fs = std::filesystem;
using namespace corv::test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CorvdriveList, APairIsSplitOnlyOutsideQuotes) {
  struct Case {
    std::string line, first, second;
  };
  const Case cases[] = {
      {"\"/photos/a - b/IMG_1.tif\" - \"/photos/a - b/IMG_9.tif\"", "/photos/a - b/IMG_1.tif", "/photos/a - b/IMG_9.tif"},
      {"\"/x - y/IMG_1.tif\" - 9", "/x - y/IMG_1.tif", "IMG_9.tif"},
      {"/plain/IMG_1.tif - /plain/IMG_5.tif", "/plain/IMG_1.tif", "/plain/IMG_5.tif"},
      {"74 - 78", "IMG_74.tif", "IMG_78.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    corv::drive::Settings settings;
    const auto list = corv::drive::readList(c.line + "\n", settings, [](std::string_view) {});
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_FALSE(list.entries[0].project);
    EXPECT_EQ(list.entries[0].first, c.first);
    EXPECT_EQ(list.entries[0].second, c.second);
  }
  corv::drive::Settings settings;
  std::string printed;
  const auto list = corv::drive::readList("\"/only - quoted/IMG_1.tif\"\n", settings,
                                          [&](std::string_view text) { printed += text; });
  // Nothing to run; the line stays in the log as written.
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].state, corv::drive::EntryState::NotUnderstood);
  EXPECT_EQ(list.entries[0].asWritten, "\"/only - quoted/IMG_1.tif\"");
  EXPECT_TRUE(contains(printed, "Warning: Unrecognized input line format...ignoring\n"));
}

TEST(CorvdriveList, ALinkedListStaysALinkAndItsTargetGetsTheLog) {
  TempDir dir;
  fs::create_directory(dir / "a - b");
  writeFile(dir / "a - b" / "IMG_1.tif", "x");
  writeFile(dir / "a - b" / "IMG_2.tif", "x");
  fs::create_directory(dir / "lists");
  const std::string pair = "\"" + (dir / "a - b" / "IMG_1.tif").string() + "\" - \"" +
                           (dir / "a - b" / "IMG_2.tif").string() + "\"\n";
  writeFile(dir / "lists" / "weekend.txt", pair);
  fs::create_symlink("lists/weekend.txt", dir / "list.txt");
  RunOptions options;
  options.workDir = dir.path();
  // echo stands in for corvdesk: its line shows the arguments it was given.
  const RunResult r = runProgram(programPath("corvdrive"), {"-w", "10", "-p", "/bin/echo", "list.txt"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "/autocreate " + (dir / "a - b" / "IMG_1.tif").string() + " - " +
                                  (dir / "a - b" / "IMG_2.tif").string() + "\n"))
      << r.out;
  EXPECT_TRUE(fs::is_symlink(dir / "list.txt"));
  const std::string log = readFile(dir / "lists" / "weekend.txt");
  EXPECT_TRUE(contains(log, "#[1/1] Complete (")) << log;
  EXPECT_EQ(folderEntries(dir / "lists"), std::vector<std::string>{"weekend.txt"});
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a - b", "list.txt", "lists"}));
}

TEST(Corvconv, ATruncatedJpegIsRefusedAndNothingIsWritten) {
  TempDir dir;
  if (!magick({"-size", "320x240", "plasma:fractal", "-quality", "90", (dir / "full.jpg").string()}))
    GTEST_SKIP() << "no convert";
  const std::string whole = readFile(dir / "full.jpg");
  writeFile(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
  writeFile(dir / "view.bmp", "old picture");
  RunOptions options;
  options.workDir = dir.path();
  RunResult r = runProgram(programPath("corvconv"), {"cut.jpg", "view.bmp"}, options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "corvconv: JPEG: ")) << r.err;
  EXPECT_EQ(readFile(dir / "view.bmp"), "old picture");
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"cut.jpg", "full.jpg", "view.bmp"}));

  // The whole file converts, through a link to the file it replaces.
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "view.bmp", "old");
  fs::create_symlink("real/view.bmp", dir / "link.bmp");
  r = runProgram(programPath("corvconv"), {"full.jpg", "link.bmp"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
  EXPECT_EQ(readFile(dir / "real" / "view.bmp").substr(0, 2), "BM");
  EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"view.bmp"});
}

// corvtrim and corvdupe each put a new file in the place of an old one: the
// same three hazards for both.
struct ReplacingTool {
  std::string program;
  std::string output;  // the file it writes, in the folder it writes to
  std::string temp;    // the first name of its temporary file there
  bool inputBeside;    // the input lies in the output's folder (else in a folder of its own)
  std::vector<std::string> args(const fs::path& folder, const fs::path& sources) const {
    if (inputBeside) return {(folder / "pano.tif").string()};
    return {(sources / "pano.tif").string(), folder.string()};
  }
};

const ReplacingTool kReplacingTools[] = {
    {"corvtrim", "pano_cropped.tif", "pano_cropped.tif.corvtrim-part", true},
    {"corvdupe", "pano.tif", ".pano.tif.0000.tmp", false},
};

// The tool's whole new output: the full image (the pattern covers every pixel).
void expectNewOutput(const fs::path& output) {
  Raster8 raster;
  ASSERT_TRUE(readTiff(output, raster)) << output;
  EXPECT_EQ(raster.width, 400);
  EXPECT_EQ(raster.height, 300);
}

// Runs the tool on a fresh image, written to dir/work (or dir/src when the
// input does not lie beside the output), after `prepare` has set up dir/work.
RunResult runOnFreshImage(const ReplacingTool& tool, const TempDir& dir, const std::function<void(const fs::path&)>& prepare) {
  fs::create_directory(dir / "work");
  fs::create_directory(dir / "src");
  EXPECT_TRUE(writePatternTiff(dir / (tool.inputBeside ? "work" : "src") / "pano.tif", 400, 300, 4));
  prepare(dir / "work");
  return runProgram(programPath(tool.program), tool.args(dir / "work", dir / "src"));
}

TEST(ReplacingTools, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  for (const ReplacingTool& tool : kReplacingTools) {
    SCOPED_TRACE(tool.program);
    TempDir dir;
    writeFile(dir / "victim", "someone else's file");
    const RunResult r = runOnFreshImage(tool, dir, [&](const fs::path& work) {
      fs::create_symlink(dir / "victim", work / tool.temp);
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "victim"), "someone else's file");
    EXPECT_TRUE(fs::is_symlink(dir / "work" / tool.temp));
    expectNewOutput(dir / "work" / tool.output);
  }
}

TEST(ReplacingTools, ALinkAtTheOutputStaysAndItsTargetIsReplaced) {
  for (const ReplacingTool& tool : kReplacingTools) {
    SCOPED_TRACE(tool.program);
    TempDir dir;
    fs::create_directory(dir / "real");
    writeFile(dir / "real" / "kept.tif", "old image");
    const RunResult r = runOnFreshImage(tool, dir, [&](const fs::path& work) {
      fs::create_symlink(dir / "real" / "kept.tif", work / tool.output);
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "work" / tool.output));
    expectNewOutput(dir / "real" / "kept.tif");
    EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"kept.tif"});
  }
}

TEST(ReplacingTools, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
  for (const ReplacingTool& tool : kReplacingTools) {
    SCOPED_TRACE(tool.program);
    TempDir dir, seed, after;
    fs::create_directory(dir / "disk");
    fs::create_directory(dir / "src");
    // The input fits on the disk; a second image of its size does not.
    ASSERT_TRUE(writePatternTiff((tool.inputBeside ? seed.path() : dir / "src") / "pano.tif", 400, 300, 4));
    writeFile(seed / tool.output, "old image");
    const std::vector<std::string> before = folderEntries(seed.path());
    const SmallDiskRun run = runOnSmallDisk(dir / "disk", tool.inputBeside ? 600 : 64, seed.path(), after.path(),
                                            programPath(tool.program), tool.args(dir / "disk", dir / "src"));
    if (!run.available) GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(contains(run.result.err, "No space left on device")) << run.result.err;
    EXPECT_EQ(readFile(after / tool.output), "old image");
    EXPECT_EQ(folderEntries(after.path()), before);
  }
}

// An output that is the input itself, under any name: refused before anything
// is read or written, the photograph left as it was.
TEST(Corvconv, AnOutputThatIsTheInputIsRefused) {
  TempDir dir;
  ASSERT_TRUE(writePatternTiff(dir / "a.tif", 64, 48, 3));
  const std::string original = readFile(dir / "a.tif");
  fs::create_symlink("a.tif", dir / "link.tif");
  fs::create_hard_link(dir / "a.tif", dir / "hard.tif");
  const std::vector<std::string> entries = folderEntries(dir.path());
  struct Case {
    std::string input, output;
  };
  const Case cases[] = {
      {"a.tif", "a.tif"}, {"a.tif", "./a.tif"}, {"a.tif", "link.tif"}, {"link.tif", "a.tif"}, {"a.tif", "hard.tif"},
  };
  RunOptions options;
  options.workDir = dir.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    const RunResult r = runProgram(programPath("corvconv"), {c.input, c.output, "-resize", "10x10"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "corvconv: cannot write " + c.output + ": it is also the input")) << r.err;
    EXPECT_TRUE(readFile(dir / "a.tif") == original) << "the photograph was changed";
    EXPECT_EQ(folderEntries(dir.path()), entries);
  }
  // Another file converts as before.
  const RunResult r = runProgram(programPath("corvconv"), {"a.tif", "small.tif", "-resize", "10x10"}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Raster8 small;
  ASSERT_TRUE(readTiff(dir / "small.tif", small));
  EXPECT_EQ(small.width, 10);
  EXPECT_TRUE(readFile(dir / "a.tif") == original) << "the photograph was changed";
}

// corvtrim derives its output name from the input: a link or a second name of
// the input at that name is the input, refused before anything is touched.
TEST(Corvtrim, AnOutputThatIsTheInputIsRefused) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& dir)> plant;  // puts the input's other name at box_cropped.tif
  };
  const Case cases[] = {
      {"relative link", [](const fs::path& dir) { fs::create_symlink("box.tif", dir / "box_cropped.tif"); }},
      {"absolute link", [](const fs::path& dir) { fs::create_symlink(dir / "box.tif", dir / "box_cropped.tif"); }},
      {"link to a link",
       [](const fs::path& dir) {
         fs::create_symlink("box.tif", dir / "other.tif");
         fs::create_symlink("other.tif", dir / "box_cropped.tif");
       }},
      {"hard link", [](const fs::path& dir) { fs::create_hard_link(dir / "box.tif", dir / "box_cropped.tif"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(writePatternTiff(dir / "box.tif", 64, 48, 3));
    const std::string original = readFile(dir / "box.tif");
    c.plant(dir.path());
    const std::vector<std::string> entries = folderEntries(dir.path());
    RunOptions options;
    options.workDir = dir.path();
    for (const std::string& input : {std::string("box.tif"), (dir / "box.tif").string()}) {
      const RunResult r = runProgram(programPath("corvtrim"), {input}, options);
      EXPECT_EQ(r.exitCode, 1) << input;
      EXPECT_TRUE(contains(r.err, "cropped.tif: it is also the input (" + input + ")")) << r.err;
      EXPECT_TRUE(readFile(dir / "box.tif") == original) << "the input was changed";
      EXPECT_EQ(folderEntries(dir.path()), entries);
    }
  }
  // With a free output name the same input is cropped.
  TempDir dir;
  ASSERT_TRUE(writePatternTiff(dir / "box.tif", 64, 48, 3));
  const RunResult r = runProgram(programPath("corvtrim"), {(dir / "box.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Raster8 cropped;
  ASSERT_TRUE(readTiff(dir / "box_cropped.tif", cropped));
  EXPECT_EQ(cropped.width, 64);  // the pattern covers every pixel
  EXPECT_EQ(cropped.height, 48);
}

}  // namespace
