// corvdrive, corvrun's neighbours and corvconv: lists behind links, pairs in
// quoted folders, and damaged images refused.
#include <gtest/gtest.h>

#include <filesystem>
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
  EXPECT_TRUE(list.entries.empty());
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

}  // namespace
