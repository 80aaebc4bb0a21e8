// A "/stitch" whose blending stage fails, as on a full disk: corvdesk names the
// log file where the run's files were kept (under the state folder, private to
// the user, the newest runs only), that file is still there after corvdesk has
// ended, and the blend the stage left half written is gone while the finished
// layers stay. The real program, offscreen.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <regex>
#include <sstream>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

struct FullDiskCase {
  const char* name;
  const char* enblend;  // the script on PATH named enblend
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FailedRunTest : public DeskRunTest, public ::testing::WithParamInterface<FullDiskCase> {};

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_P(FailedRunTest, TheLogNamedStaysAndNoHalfWrittenBlendIsLeft) {
  const fs::path folder = dir / "trip";
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(folder, yaws);
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 14);
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  writeFile(bin / "enblend", GetParam().enblend);
  fs::permissions(bin / "enblend", fs::perms::owner_all);
  // Runs kept before, more than are kept: folders the program made and
  // marked as kept runs, listing the file it put there.
  const fs::path kept = dir / "state" / "Corvanta" / "failed-runs";
  for (int k = 0; k < 10; ++k) {
    const fs::path old = kept / ("2020010" + std::to_string(k) + "_120000_abcdef");
    fs::create_directories(old);
    writeFile(old / "log.txt", "old\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat((old / "log.txt").c_str(), &st), 0);
    const std::string mark = "corvdesk 1 1\n" + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " log.txt\n";
    ASSERT_EQ(::setxattr(old.c_str(), "user.corv.keptrun", mark.data(), mark.size(), 0), 0);
  }
  auto options = deskOptions();
  options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");

  const auto r = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;

  // The message names the log where it was kept, and it is there afterwards.
  const std::string says = "A stage of the processing batch file failed; see ";
  const std::size_t at = r.out.find(says);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::size_t from = at + says.size();
  const fs::path log = r.out.substr(from, r.out.find_first_of("\r\n", from) - from);
  EXPECT_EQ(log.parent_path().parent_path(), kept) << log;
  EXPECT_EQ(readFile(log), "The blending program ended with an error\r\n");
  const fs::path run = log.parent_path();
  EXPECT_EQ(modeOf(run), 0700u);
  EXPECT_EQ(modeOf(kept), 0700u);
  // What the batch file listed for a bug report came along.
  std::vector<std::string> tags;
  for (const auto& e : fs::directory_iterator(run)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(modeOf(e.path()), 0600u) << name;
    for (const char* tag : {"_batch_", "_stitchcmd_", "ptscript_", "_blendcmd_", "_logfile_"})
      if (name.find(tag) != std::string::npos) tags.push_back(tag);
  }
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"_batch_", "_blendcmd_", "_logfile_", "_stitchcmd_", "ptscript_"}));
  // The oldest run gave way; the private folder is gone.
  const auto runs = listing(kept);
  EXPECT_EQ(runs.size(), 10u);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "20200100_120000_abcdef"), 0);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), run.filename().string()), 1);
  EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));

  // No blend holding part of an image beside the photographs: it went with
  // the run's files. The three finished layers stay.
  // (The blender wrote it into the run's part folder, which is gone too.)
  const fs::path blend = folder / "trip0001_blended.tif";
  EXPECT_FALSE(fs::exists(blend));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nMoved the unfinished output " + folder.string() +
                                                  "/\\.part-[0-9a-f]{12}/trip0001_blended\\.tif to " +
                                                  (run / "trip0001_blended").string() + "\\.tif\n")))
      << r.out;
  for (const std::string& name : listing(folder)) EXPECT_EQ(name.rfind(".part-", 0), std::string::npos) << name;
  EXPECT_TRUE(fs::exists(run / "trip0001_blended.tif"));
  for (const char* layer : {"trip00010000.tif", "trip00010001.tif", "trip00010002.tif"})
    EXPECT_TRUE(fs::exists(folder / layer)) << layer;
  EXPECT_FALSE(fs::exists(folder / "trip0001.tif"));
  EXPECT_FALSE(fs::exists(folder / "trip0001.claim"));

  // The files to include with a bug report are named where they are now.
  const std::size_t listed = r.out.find("*** include the following files with your report:\n");
  ASSERT_NE(listed, std::string::npos) << r.out;
  std::size_t named = 0;
  std::istringstream lines(r.out.substr(listed));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("***    ", 0) == 0) {
    ++named;
    const fs::path file = line.substr(7);
    EXPECT_EQ(file.parent_path(), run) << line;
    EXPECT_TRUE(fs::exists(file)) << line;
  }
  EXPECT_EQ(named, 5u) << r.out;  // the batch file, its log, the stitching command, the script, the blending command
  EXPECT_FALSE(contains(r.out, "***    " + (dir / "tmp").string())) << r.out;
}

// Unblended, cropped layers (as Auto-Align makes them) where one photograph
// lies wholly outside the panorama: its layer holds no image. The message
// names the layer and the photograph, not "Corvtrim encountered a problem",
// and the layers of the failed run go with its kept files instead of staying
// beside the photographs.
TEST_F(DeskRunTest, ALayerWithoutImageIsNamedWithItsPhotographAndKept) {
  const fs::path folder = dir / "align";
  const auto photos = photograph(folder, {0, 20, 40});
  // The third photograph placed behind the camera, far outside the 110 degrees.
  const std::string project = writePhotographProject(folder / "align.cvn", photos, {0, 20, 180}, 11);
  std::string text = readFile(project);
  const std::string blend = "#-RunBlenderProgramOnOutput -1";
  ASSERT_NE(text.find(blend), std::string::npos) << text;
  text.replace(text.find(blend), blend.size(), "#-RunBlenderProgramOnOutput 0");
  writeFile(project, text);
  // Whole layers, as Auto-Align asks for them: the engine writes every
  // photograph's layer, that of one outside the panorama without image.
  fs::create_directories(dir / "config" / "Corvanta");
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini", "[General]\r\ncroppedTiffOutput=0\r\n");

  const auto r = desk({"/nodisplay", "/stitch", project});
  ASSERT_FALSE(r.timedOut) << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const fs::path empty = folder / "align0001" "0002.tif";
  EXPECT_TRUE(contains(r.out, "The layer " + empty.string() + " holds no image: the photograph " + photos[2] +
                                  " lies wholly outside the panorama, so there is nothing to crop. With Auto-Align, "
                                  "it does not overlap the reference photograph"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Corvtrim encountered a problem")) << r.out;
  // No layer stays beside the photographs; they are with the run's kept files.
  const std::string says = "A stage of the processing batch file failed; see ";
  const std::size_t at = r.out.find(says);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::size_t from = at + says.size();
  const fs::path run = fs::path(r.out.substr(from, r.out.find_first_of("\r\n", from) - from)).parent_path();
  for (const char* layer : {"align00010000.tif", "align00010001.tif", "align00010002.tif"}) {
    EXPECT_FALSE(fs::exists(folder / layer)) << layer;
    EXPECT_TRUE(fs::exists(run / layer)) << layer << " in " << run;
  }
  EXPECT_FALSE(fs::exists(folder / "align0001.claim"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRunTest,
    ::testing::Values(
        // The real blender on a disk that takes 64 kB at most: its write fails.
        FullDiskCase{"disk_full", "#!/bin/sh\ntrap '' XFSZ\nulimit -f 128\nexec /usr/bin/enblend \"$@\"\n"},
        // A blender stopped after its first write: the 8-byte header alone.
        FullDiskCase{"header_only",
                     "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
                     "printf 'II*\\000\\000\\000\\000\\000' > \"$out\"\necho 'enblend: No space left on device' >&2\n"
                     "exit 1\n"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corv::desk::test
