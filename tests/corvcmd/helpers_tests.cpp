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
  // The bounds are inclusive at both ends, and x1 < x0 gives an image with no opaque pixel at all.
  const auto fill = [&](int y, std::uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      const bool in = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
      // Red holds the pixel's own column and green its row, so a test can tell from a cropped file
      // which source pixel each one was. The values fit a byte because the images drawn here are
      // at most 40 pixels wide and 30 high.
      p[0] = in ? static_cast<std::uint8_t>(x) : 0;
      p[1] = in ? static_cast<std::uint8_t>(y) : 0;
      p[2] = in ? 200 : 0;
      p[3] = in ? 255 : 0;
    }
  };
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on and fails
  // later at the missing file. The position is set through the moreTags callback, which gets the
  // open TIFF handle.
  ASSERT_TRUE(corv::test::writeTiff8(path, w, h, 4, fill,
                                     {.alpha = EXTRASAMPLE_ASSOCALPHA,
                                      .compression = COMPRESSION_LZW,
                                      .moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, posX, posY); }}));
}

}  // namespace

// One missing name among several must turn the whole result, so that a batch file can test a list
// of outputs with a single exit code.
TEST(StageTools, ProbeEndsNonZeroWhenAnyFileIsMissing) {
  TempDir dir;
  // Blanks, percent signs and ampersands mean something to a command shell; here they have to
  // reach the tool as plain parts of a file name.
  writeFile(dir / "a b.tif", "x");
  writeFile(dir / "100%&.tif", "x");
  EXPECT_EQ(runProgram(programPath("corvprobe"), {(dir / "a b.tif").string(), (dir / "100%&.tif").string()}).exitCode, 0);
  const RunResult missing = runProgram(programPath("corvprobe"), {(dir / "a b.tif").string(), (dir / "gone.tif").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("gone.tif"), std::string::npos);
  EXPECT_EQ(runProgram(programPath("corvprobe"), {dir.path().string()}).exitCode, 1) << "a folder is no file";
  // With no arguments the exact code is left open; it just has to differ from 0.
  EXPECT_NE(runProgram(programPath("corvprobe"), {}).exitCode, 0) << "nothing named, nothing proved";
}

// With a claim file, the check is the step that puts a stage's outputs where
// the user sees them: each file the stage wrote into the run's part folder is
// recorded in the claim file ("made: <device> <inode> <size> <modification
// time> <path>") before it is renamed under its name, which must be free or
// hold a file the run made (an earlier try); a file the run's batch file
// renamed there is recorded again. Whatever else stands at a name (a file of
// the user's, a link, a dangling link, a folder) is named, stays as it is, and
// the check fails; so does a check whose claim file is not there or is a link.
TEST(StageTools, ProbePutsWhatAStageWroteUnderItsNameOnlyWhenTheNameIsFreeOrTheRuns) {
  TempDir dir;
  const std::string token = "00aa11bb22cc";
  const fs::path parts = dir / (".part-" + token);
  const std::string name = (dir / "pano0000.tif").string(), claim = (dir / "pano.claim").string();
  // Builds the line the claim file should hold for a file, with the path it is recorded under
  // given separately. A rename within a folder tree keeps device, inode, size and modification
  // time, so a line taken from the part file still describes it once it stands under its final
  // name.
  auto made = [](const fs::path& file, const std::string& as) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    // The time is one number in nanoseconds: 2 seconds and 5 nanoseconds become 2000000005.
    // Rounding it to seconds would no longer match the recorded text.
    return "made: " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           as + "\n";
  };
  // The token ties the claim to the part folder, whose name is ".part-" followed by the same
  // token. The command line below names the claim file and the output, not the folder.
  const std::string head = "corvdesk (process 1) claim\nparts: " + token + "\n";
  enum At { Nothing, UsersFile, Link, DanglingLink, Folder, EarlierTry, RenamedHere };
  enum ClaimIs { File, None, LinkToAClaim };
  // Success needs a real claim file and either a part with a free or earlier-try name, or no part
  // and a file that the claim already records. The remaining rows each break one of these
  // conditions.
  const struct {
    const char* name;
    bool part;  // the stage wrote the file into the part folder
    At at;      // what stands at the name meanwhile
    ClaimIs claimIs;
    int exitCode;
  } cases[] = {
      {"a part, the name free", true, Nothing, File, 0},
      {"a part, an earlier try of the run at the name", true, EarlierTry, File, 0},
      {"no part, a file the batch file renamed there", false, RenamedHere, File, 0},
      {"a part, a file of the user's at the name", true, UsersFile, File, 1},
      {"a part, a link to a file at the name", true, Link, File, 1},
      {"a part, a dangling link at the name", true, DanglingLink, File, 1},
      {"a part, a folder at the name", true, Folder, File, 1},
      {"no part, a file of the user's at the name", false, UsersFile, File, 1},
      {"no part, nothing at the name", false, Nothing, File, 1},
      {"a part, no claim file", true, Nothing, None, 1},
      {"a part, a link at the claim's name", true, Nothing, LinkToAClaim, 1},
  };
  // The cases share one temporary folder, so whatever an earlier case left has to go before the
  // next is set up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a symlink itself and not its target, and a path that does not exist is no
    // error, so this works after any case.
    for (const fs::path& p : {fs::path(name), fs::path(claim), dir / "elsewhere.txt", dir / "target.tif"})
      fs::remove_all(p);
    fs::remove_all(parts);
    fs::create_directories(parts);
    writeFile(dir / "target.tif", "the user's picture");
    std::string claimText = head;
    // Without this file the part folder is still there, but empty.
    if (c.part) writeFile(parts / "pano0000.tif", "the stage's layer");
    switch (c.at) {
      case Nothing: break;
      case UsersFile: writeFile(name, "the user's picture"); break;
      case Link: fs::create_symlink(dir / "target.tif", name); break;
      case DanglingLink: fs::create_symlink(dir / "gone.tif", name); break;
      case Folder: fs::create_directory(name); break;
      case EarlierTry:
        writeFile(name, "the first try");
        // Recorded after the write, since size and modification time are part of the line; writing
        // the file again afterwards would make the record stale.
        claimText += made(name, name);
        break;
      case RenamedHere:
        writeFile(name, "a stack of one, renamed");
        // The record carries the old path but the inode, size and time of the file now at the
        // name, which is what a rename by the batch file leaves behind. The tool has to recognise
        // the file by those values, as the paths differ.
        claimText += made(name, (dir / "pano_proc10000.tif").string());
        break;
    }
    // Worked out before the run, because a successful run moves the part file away and it could
    // not be measured at its old path any more. The new line is appended after the existing ones,
    // which stay.
    const std::string expected = claimText + (c.exitCode == 0 ? made(c.part ? parts / "pano0000.tif" : fs::path(name), name) : "");
    if (c.claimIs == File) writeFile(claim, claimText);
    // The text behind the link is a valid claim, so the link is the one reason for this case to
    // fail.
    if (c.claimIs == LinkToAClaim) {
      writeFile(dir / "elsewhere.txt", claimText);
      fs::create_symlink(dir / "elsewhere.txt", claim);
    }
    // symlink_status looks at the link itself; a status that follows links would report a dangling
    // link as nothing there.
    const auto before = fs::symlink_status(name).type();
    const RunResult r = runProgram(programPath("corvprobe"), {"--claim", claim, name});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      // In the earlier-try case this also shows that "the first try" was replaced by the newer
      // part.
      EXPECT_EQ(readFile(name), c.part ? "the stage's layer" : "a stack of one, renamed");
      EXPECT_FALSE(fs::exists(parts / "pano0000.tif"));
      EXPECT_EQ(readFile(claim), expected);
      // The checks below are for refused runs.
      continue;
    }
    // Nothing is recorded, renamed or written over; what stands at the name is named.
    if (c.part) {
      EXPECT_EQ(readFile(parts / "pano0000.tif"), "the stage's layer");
    }
    // Comparing the type before and after covers the folder and the free name as well as files and
    // links: a name that was free must still be free.
    EXPECT_EQ(fs::symlink_status(name).type(), before);
    if (c.at == UsersFile) {
      EXPECT_EQ(readFile(name), "the user's picture");
    }
    if (c.at == Link || c.at == DanglingLink) {
      EXPECT_TRUE(fs::is_symlink(name));
    }
    // Had the tool written through the link at the name, the damage would show in this file.
    EXPECT_EQ(readFile(dir / "target.tif"), "the user's picture");
    if (c.claimIs == File) {
      EXPECT_EQ(readFile(claim), claimText);
    }
    if (c.claimIs == LinkToAClaim) {
      EXPECT_EQ(readFile(dir / "elsewhere.txt"), claimText);
    }
    // The message is checked where the claim is valid and something foreign stands at the name.
    // The other failures have a different cause, and their wording is left open here.
    if (c.claimIs == File && c.at != Nothing) {
      EXPECT_NE(r.err.find(name + " is not a file of this run"), std::string::npos) << r.err;
    }
  }
}

TEST(StageTools, TrimCropsToTheCoveredPixelsAndKeepsThePosition) {
  TempDir dir;
  // Columns 5 to 24 and rows 7 to 19 are covered, so the crop is 24 - 5 + 1 = 20 wide and 19 - 7 +
  // 1 = 13 high. Its position moves by the margin cut off: 100 + 5 = 105 and 50 + 7 = 57.
  writeRgba(dir / "pano_blended.tif", 40, 30, 5, 7, 24, 19, 100, 50);
  const RunResult r = runProgram(programPath("corvtrim"), {(dir / "pano_blended.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The tool is given just the input; the output stands beside it with "_cropped" before the
  // extension.
  TIFF* t = TIFFOpen((dir / "pano_blended_cropped.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  const corv::TiffPosition pos = corv::readTiffPosition(t);
  EXPECT_EQ(pos.width, 20);
  EXPECT_EQ(pos.height, 13);
  EXPECT_EQ(pos.x, 105);
  EXPECT_EQ(pos.y, 57);
  std::vector<std::uint8_t> row(20 * 4);
  // Gathered in two flags so that a wrong crop reports two failures and not one for each of the
  // 260 pixels.
  bool allOpaque = true, colourKept = true;
  for (int y = 0; y < 13; ++y) {
    TIFFReadScanline(t, row.data(), static_cast<std::uint32_t>(y));
    for (int x = 0; x < 20; ++x) {
      allOpaque = allOpaque && row[static_cast<std::size_t>(x) * 4 + 3] == 255;
      // Pixel (x, y) of the crop came from (x + 5, y + 7) of the input, so its first pixel must
      // hold red 5 and green 7. A crop of the right size taken from the wrong place fails here.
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
  // No column is both at least 10 and at most 9, so all 64 pixels are transparent.
  writeRgba(dir / "empty.tif", 8, 8, 10, 10, 9, 9, 0, 0);
  // A layer without image has its own exit code and says so: the batch file names its photograph.
  const RunResult empty = runProgram(programPath("corvtrim"), {(dir / "empty.tif").string()});
  // Code 2 is kept apart from the 1 that a missing or unreadable file gives below, so a caller can
  // tell an empty layer from a failure.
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
  // The target starts at position 0, 0, so 321 and 45 can come from nowhere but the first file.
  writeRgba(dir / "stack.tif", 10, 10, 0, 0, 9, 9, 0, 0);
  // The source comes first, the target second; the target is changed in place.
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
  // The blank in the name must survive the copy, and the copy keeps the name inside the folder.
  writeFile(dir / "in put.tif", "pixels");
  ASSERT_EQ(runProgram(programPath("corvdupe"), {(dir / "in put.tif").string(), (dir / "staging").string()}).exitCode, 0);
  EXPECT_EQ(readFile(dir / "staging" / "in put.tif"), "pixels");
  EXPECT_EQ(readFile(dir / "in put.tif"), "pixels");
  EXPECT_EQ(runProgram(programPath("corvdupe"), {(dir / "missing.tif").string(), (dir / "staging").string()}).exitCode, 1);
  // A target folder that does not exist is an error, as is a missing source.
  EXPECT_EQ(runProgram(programPath("corvdupe"), {(dir / "in put.tif").string(), (dir / "nofolder").string()}).exitCode, 1);
}

TEST(StageTools, ShellRunsTheProgramAndEndsWithItsCode) {
  // For sh -c, the word after the script is $0, so "a b" is $1 and "-saveCommand" is $2. The
  // output shows that the argument with a blank stays one argument and that one starting with a
  // dash is passed on and not taken as an option of corvshell itself.
  const RunResult r = runProgram(programPath("corvshell"), {"/bin/sh", "-c", "echo \"$1|$2\"; exit 6", "sh", "a b", "-saveCommand"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, "a b|-saveCommand\n");
  // A program that cannot be started gives 1, since there is no exit code of its own to pass on.
  EXPECT_EQ(runProgram(programPath("corvshell"), {"/no/such/blender"}).exitCode, 1);
}

TEST(StageTools, HaltAsksForAShutdownThroughTheShutdownCommand) {
  TempDir dir;
  RunOptions options;
  // The variable puts a harmless command in place of the real shutdown. Its value is one string
  // with nested quotes, so corvhalt has to keep the quoted script together as a single argument.
  options.env["CORV_SHUTDOWN_CMD"] = "/bin/sh -c \"echo halted > '" + (dir / "halt.txt").string() + "'\"";
  EXPECT_EQ(runProgram(programPath("corvhalt"), {}, options).exitCode, 0);
  // Read straight after corvhalt ends, so the command must have finished by then.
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
  // If any of the calls ran the command, the marker would exist, and it would stay and fail the
  // later rounds too.
  options.env["CORV_SHUTDOWN_CMD"] = "/bin/sh -c \"echo halted >> '" + marker.string() + "'\"";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"/?"}, {"now"}, {""}, {"-r", "+5"}}) {
    SCOPED_TRACE(args.front());
    const RunResult r = runProgram(programPath("corvhalt"), args, options);
    EXPECT_EQ(r.exitCode, 2);
    // rfind with start position 0 can match at the very beginning only, so this is a test for a
    // prefix.
    EXPECT_TRUE(r.err.rfind("usage: corvhalt", 0) == 0) << r.err;
    EXPECT_FALSE(fs::exists(marker));
  }
}

TEST(StageTools, NoticeReportsTheMessageAndAFailure) {
  RunOptions options;
  // Without a display no window can open and wait for a click; the message has to come out on the
  // error stream, with the title in front.
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  const RunResult r = runProgram(programPath("corvnotice"), {"Error: stage failed & 100%", "Corvanta"}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Corvanta: Error: stage failed & 100%\n");
}
