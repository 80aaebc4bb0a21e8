// The stage tools that the processing batch file and its command files run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/tiffpos.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace fs = std::filesystem;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// An RGBA TIFF whose pixels inside [x0,x1]x[y0,y1] are opaque and coloured.
void writeRgba(const fs::path& path, int w, int h, int x0, int y0, int x1, int y1, int posX, int posY) {
  const auto fill = [&](int y, std::uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
      p[0] = in ? static_cast<std::uint8_t>(x) : 0;
      p[1] = in ? static_cast<std::uint8_t>(y) : 0;
      p[2] = in ? 200 : 0;
      p[3] = in ? 255 : 0;
    }
  };
  ASSERT_TRUE(corv::test::writeTiff8(path, w, h, 4, fill,
                                     {.alpha = EXTRASAMPLE_ASSOCALPHA,
                                      .compression = COMPRESSION_LZW,
                                      .moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, posX, posY); }}));
}

}  // namespace

TEST(StageTools, ProbeEndsNonZeroWhenAnyFileIsMissing) {
  TempDir dir;
  writeFile(dir / "a b.tif", "x");
  writeFile(dir / "100%&.tif", "x");
  EXPECT_EQ(runProgram(programPath("corvprobe"), {(dir / "a b.tif").string(), (dir / "100%&.tif").string()}).exitCode, 0);
  const RunResult missing = runProgram(programPath("corvprobe"), {(dir / "a b.tif").string(), (dir / "gone.tif").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("gone.tif"), std::string::npos);
  EXPECT_EQ(runProgram(programPath("corvprobe"), {dir.path().string()}).exitCode, 1) << "a folder is no file";
  EXPECT_NE(runProgram(programPath("corvprobe"), {}).exitCode, 0) << "nothing named, nothing proved";
}

// With a claim file, a check that finds every file whole adds one line per
// file naming its identity (device, inode, size, modification time in ns);
// a check that misses a file, a claim file that is not there or a link at
// its name gets nothing.
TEST(StageTools, ProbeRecordsWhatItFoundWholeInTheClaimFile) {
  TempDir dir;
  writeFile(dir / "pano0000.tif", "layer");
  writeFile(dir / "pano0001.tif", "the other layer");
  const std::string a = (dir / "pano0000.tif").string(), b = (dir / "pano0001.tif").string();
  const std::string claim = (dir / "pano.claim").string();
  auto line = [](const std::string& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return "made: " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           file + "\n";
  };
  enum ClaimIs { File, None, Link };
  const struct {
    const char* name;
    std::vector<std::string> files;
    ClaimIs claimIs;
    int exitCode;
    bool recorded;
  } cases[] = {
      {"every file there", {a, b}, File, 0, true},
      {"one file missing", {a, (dir / "gone.tif").string()}, File, 1, false},
      {"no claim file", {a, b}, None, 0, false},
      {"a link at the claim's name", {a, b}, Link, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(claim);
    fs::remove(dir / "elsewhere.txt");
    if (c.claimIs == File) writeFile(claim, "corvdesk (process 1) claim\n");
    if (c.claimIs == Link) {
      writeFile(dir / "elsewhere.txt", "the user's");
      fs::create_symlink(dir / "elsewhere.txt", claim);
    }
    std::vector<std::string> args = {"--claim", claim};
    args.insert(args.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(runProgram(programPath("corvprobe"), args).exitCode, c.exitCode);
    switch (c.claimIs) {
      case File: {
        std::string expected = "corvdesk (process 1) claim\n";
        if (c.recorded)
          for (const std::string& f : c.files) expected += line(f);
        EXPECT_EQ(readFile(claim), expected);
        break;
      }
      case None: EXPECT_FALSE(fs::exists(claim)); break;
      case Link: EXPECT_EQ(readFile(dir / "elsewhere.txt"), "the user's"); break;
    }
  }
}

TEST(StageTools, TrimCropsToTheCoveredPixelsAndKeepsThePosition) {
  TempDir dir;
  writeRgba(dir / "pano_blended.tif", 40, 30, 5, 7, 24, 19, 100, 50);
  const RunResult r = runProgram(programPath("corvtrim"), {(dir / "pano_blended.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TIFF* t = TIFFOpen((dir / "pano_blended_cropped.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  const corv::TiffPosition pos = corv::readTiffPosition(t);
  EXPECT_EQ(pos.width, 20);
  EXPECT_EQ(pos.height, 13);
  EXPECT_EQ(pos.x, 105);
  EXPECT_EQ(pos.y, 57);
  std::vector<std::uint8_t> row(20 * 4);
  bool allOpaque = true, colourKept = true;
  for (int y = 0; y < 13; ++y) {
    TIFFReadScanline(t, row.data(), static_cast<std::uint32_t>(y));
    for (int x = 0; x < 20; ++x) {
      allOpaque = allOpaque && row[static_cast<std::size_t>(x) * 4 + 3] == 255;
      colourKept = colourKept && row[static_cast<std::size_t>(x) * 4] == x + 5 && row[static_cast<std::size_t>(x) * 4 + 1] == y + 7;
    }
  }
  TIFFClose(t);
  EXPECT_TRUE(allOpaque);
  EXPECT_TRUE(colourKept);
  EXPECT_TRUE(fs::exists(dir / "pano_blended.tif")) << "the input stays";
}

TEST(StageTools, TrimRefusesAnEmptyImageAndAMissingFile) {
  TempDir dir;
  writeRgba(dir / "empty.tif", 8, 8, 10, 10, 9, 9, 0, 0);
  // A layer without image has its own exit code and says so: the batch file names its photograph.
  const RunResult empty = runProgram(programPath("corvtrim"), {(dir / "empty.tif").string()});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_EQ(empty.err, "corvtrim: " + (dir / "empty.tif").string() +
                           " holds no image: every pixel is transparent, nothing to crop\n");
  EXPECT_FALSE(fs::exists(dir / "empty_cropped.tif"));
  EXPECT_EQ(runProgram(programPath("corvtrim"), {(dir / "none.tif").string()}).exitCode, 1);
  writeFile(dir / "text.tif", "not a tiff");
  EXPECT_EQ(runProgram(programPath("corvtrim"), {(dir / "text.tif").string()}).exitCode, 1);
}

TEST(StageTools, CarryCopiesThePositionIntoTheTarget) {
  TempDir dir;
  writeRgba(dir / "first.tif", 10, 10, 0, 0, 9, 9, 321, 45);
  writeRgba(dir / "stack.tif", 10, 10, 0, 0, 9, 9, 0, 0);
  ASSERT_EQ(runProgram(programPath("corvcarry"), {(dir / "first.tif").string(), (dir / "stack.tif").string()}).exitCode, 0);
  TIFF* t = TIFFOpen((dir / "stack.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  const corv::TiffPosition pos = corv::readTiffPosition(t);
  TIFFClose(t);
  EXPECT_EQ(pos.x, 321);
  EXPECT_EQ(pos.y, 45);
  EXPECT_EQ(pos.width, 10);
}

TEST(StageTools, DupeCopiesIntoTheFolder) {
  TempDir dir;
  fs::create_directories(dir / "staging");
  writeFile(dir / "in put.tif", "pixels");
  ASSERT_EQ(runProgram(programPath("corvdupe"), {(dir / "in put.tif").string(), (dir / "staging").string()}).exitCode, 0);
  EXPECT_EQ(readFile(dir / "staging" / "in put.tif"), "pixels");
  EXPECT_EQ(readFile(dir / "in put.tif"), "pixels");
  EXPECT_EQ(runProgram(programPath("corvdupe"), {(dir / "missing.tif").string(), (dir / "staging").string()}).exitCode, 1);
  EXPECT_EQ(runProgram(programPath("corvdupe"), {(dir / "in put.tif").string(), (dir / "nofolder").string()}).exitCode, 1);
}

TEST(StageTools, ShellRunsTheProgramAndEndsWithItsCode) {
  const RunResult r = runProgram(programPath("corvshell"), {"/bin/sh", "-c", "echo \"$1|$2\"; exit 6", "sh", "a b", "-saveCommand"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, "a b|-saveCommand\n");
  EXPECT_EQ(runProgram(programPath("corvshell"), {"/no/such/blender"}).exitCode, 1);
}

TEST(StageTools, HaltAsksForAShutdownThroughTheShutdownCommand) {
  TempDir dir;
  RunOptions options;
  options.env["CORV_SHUTDOWN_CMD"] = "/bin/sh -c \"echo halted > '" + (dir / "halt.txt").string() + "'\"";
  EXPECT_EQ(runProgram(programPath("corvhalt"), {}, options).exitCode, 0);
  EXPECT_EQ(readFile(dir / "halt.txt"), "halted\n");
  options.env["CORV_SHUTDOWN_CMD"] = "/bin/false";
  EXPECT_EQ(runProgram(programPath("corvhalt"), {}, options).exitCode, 1);
}

// corvhalt takes no arguments: given any, it shows how it is called and asks
// for nothing.
TEST(StageTools, HaltWithAnyArgumentOnlyShowsItsUsage) {
  TempDir dir;
  const fs::path marker = dir / "halt.txt";
  RunOptions options;
  options.env["CORV_SHUTDOWN_CMD"] = "/bin/sh -c \"echo halted >> '" + marker.string() + "'\"";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"/?"}, {"now"}, {""}, {"-r", "+5"}}) {
    SCOPED_TRACE(args.front());
    const RunResult r = runProgram(programPath("corvhalt"), args, options);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.rfind("usage: corvhalt", 0) == 0) << r.err;
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST(StageTools, NoticeReportsTheMessageAndAFailure) {
  RunOptions options;
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  const RunResult r = runProgram(programPath("corvnotice"), {"Error: stage failed & 100%", "Corvanta"}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Corvanta: Error: stage failed & 100%\n");
}
