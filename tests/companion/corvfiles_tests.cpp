// corverase and corvbin, driven as the processing batch file drives them;
// corvbin's trash is checked with trash-cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using corv::test::parentExitCode;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Points XDG_DATA_HOME into the temporary folder, so the trash used by corvbin and trash-cli is
// the test's own and not the user's. A program given with a slash is run from that path; a bare
// name is looked up by programPath.
RunResult run(const std::string& program, const TempDir& tmp, const std::vector<std::string>& args,
              const std::string& input = {}) {
  RunOptions options;
  options.workDir = tmp.path();
  options.env = {{"XDG_DATA_HOME", (tmp / "data").string()}};
  options.stdinText = input;
  const fs::path path = program.find('/') == std::string::npos ? programPath(program) : fs::path(program);
  return corv::test::runProgram(path, args, options);
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

bool haveTrashCli() { return fs::exists("/usr/bin/trash-list") && fs::exists("/usr/bin/trash-restore"); }

// Bytes that are not text, so any conversion on the way shows.
std::string binaryContent(unsigned seed) {
  // The fixed seed repeats the same bytes on every call, so a test can compare a file with a
  // second call instead of keeping the content.
  std::mt19937 gen(seed);
  std::string bytes(70000, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen() & 0xff);
  return bytes;
}

// All of these are valid Linux file names, but a shell, a batch file or a path routine could read
// quotes, variables, separators or the backslash in them as syntax.
const std::vector<std::string> kAwkwardNames = {"a b.tif", "q\"uote.tif", "$HOME.tif", "a&b.tif", "x;y.tif",
                                                "Größe ñ 写真.tif", "%TEMP%.tif", "it's.tif", "back\\slash.tif"};

}  // namespace

TEST(Corverase, FolderPatternDeletesEveryFileAndKeepsFolders) {
  TempDir tmp;
  fs::create_directories(tmp / "stage" / "sub");
  for (const auto& n : kAwkwardNames) writeFile(tmp / "stage" / n, "x");
  writeFile(tmp / "stage" / "noextension", "x");
  writeFile(tmp / "stage" / ".hidden", "x");
  writeFile(tmp / "stage" / "sub" / "inner.tif", "x");
  writeFile(tmp / "outside.tif", "x");
  // The pattern goes in as one argument for corverase to expand itself. As in a batch file, *.*
  // has to match names without a dot too.
  const RunResult r = run("corverase", tmp, {(tmp / "stage").string() + "/*.*", "ignored-extra-argument"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // With only sub left, noextension and .hidden must have gone as well.
  EXPECT_EQ(namesIn(tmp / "stage"), std::set<std::string>{"sub"});
  EXPECT_TRUE(fs::exists(tmp / "stage" / "sub" / "inner.tif"));
  EXPECT_TRUE(fs::exists(tmp / "outside.tif"));
}

TEST(Corverase, PatternsAndSingleFilesMatchOnlyWhatTheySay) {
  TempDir tmp;
  const std::vector<std::string> all = {"img_01.tif", "img_02.tif", "img_10.jpg", "img[1].tif",
                                        "other.tif",  "img.tif",    "a&b;$c d.tif"};
  struct Case {
    std::string argument;
    std::set<std::string> deleted;
  };
  const Case cases[] = {
      {"img_0?.tif", {"img_01.tif", "img_02.tif"}},
      {"img*.tif", {"img_01.tif", "img_02.tif", "img[1].tif", "img.tif"}},
      {"img[1].tif", {"img[1].tif"}},  // brackets are plain characters
      {"img.*", {"img.tif"}},
      {"*.jpg", {"img_10.jpg"}},
      {"a&b;$c d.tif", {"a&b;$c d.tif"}},
      {"*;$c*", {"a&b;$c d.tif"}},
  };
  for (const auto& c : cases) {
    // Every case starts from the full set again, because the case before it deleted some of the
    // files. What should be left is that set minus the names the case lists.
    for (const auto& n : all) writeFile(tmp / n, "x");
    const RunResult r = run("corverase", tmp, {(tmp / c.argument).string()});
    EXPECT_EQ(r.exitCode, 0) << c.argument << r.out;
    std::set<std::string> left(all.begin(), all.end());
    for (const auto& d : c.deleted) left.erase(d);
    EXPECT_EQ(namesIn(tmp.path()), left) << c.argument;
  }
  // A bare name is taken from the working folder.
  writeFile(tmp / "here.tif", "x");
  EXPECT_EQ(run("corverase", tmp, {"here.tif"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(tmp / "here.tif"));
}

TEST(Corverase, FailuresAreReportedWithTheirCode) {
  TempDir tmp;
  RunResult r = run("corverase", tmp, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");

  const std::string missing = (tmp / "missing file.tif").string();
  r = run("corverase", tmp, {missing});
  EXPECT_EQ(r.exitCode, 1);
  // Two lines are expected: the message, then the exit code followed by the command in its batch
  // form.
  EXPECT_EQ(r.out, "Could Not Find " + missing + "\n1: del /q \"" + missing + "\"\n");

  fs::create_directories(tmp / "empty");
  r = run("corverase", tmp, {(tmp / "empty").string() + "/*.*"});
  // A pattern that matches nothing in an existing folder fails like a missing file.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Could Not Find "), std::string::npos);

  // Folders are not files: never deleted.
  fs::create_directories(tmp / "keep" / "inner");
  writeFile(tmp / "keep" / "file.tif", "x");
  r = run("corverase", tmp, {(tmp / "keep").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(tmp / "keep" / "file.tif"));
  // The pattern matches only the folder inner, which does not count as a file found, so the result
  // is a failure.
  r = run("corverase", tmp, {(tmp / "keep").string() + "/in*"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::is_directory(tmp / "keep" / "inner"));
}

TEST(Corvbin, RecycledFilesAreListedAndRestoredByTrashCli) {
  if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed";
  TempDir tmp;
  fs::create_directories(tmp / "one");
  fs::create_directories(tmp / "two");
  // Both files have the same name in different folders, so the trash must store them under two
  // names and still remember where each belongs.
  const fs::path first = tmp / "one" / "pano 01.tif", second = tmp / "two" / "pano 01.tif";
  writeFile(first, binaryContent(1));
  writeFile(second, binaryContent(2));
  writeFile(tmp / "a.tif", "relative");

  RunResult r = run("corvbin", tmp, {"a.tif", first.string(), second.string()});
  EXPECT_EQ(r.exitCode, 0);
  // The relative name draws a message and is passed over; the files after it are still recycled
  // and the exit code stays 0.
  EXPECT_EQ(r.out, "Fully qualified file names are required as input\nRecycling: " + first.string() +
                       "\nRecycling: " + second.string() + "\n");
  EXPECT_TRUE(fs::exists(tmp / "a.tif"));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(namesIn(tmp / "data" / "Trash" / "files").size(), 2u);

  r = run("/usr/bin/trash-list", tmp, {});
  EXPECT_NE(r.out.find(" " + first.string() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" " + second.string() + "\n"), std::string::npos) << r.out;

  for (const auto& [path, seed] : {std::pair{first, 1u}, std::pair{second, 2u}}) {
    // trash-restore lists what it finds for the path and asks for an index; the 0 on standard
    // input picks the first entry.
    r = run("/usr/bin/trash-restore", tmp, {path.string()}, "0\n");
    ASSERT_TRUE(fs::exists(path)) << r.out << r.err;
    // The two seeds give different bytes, so a mix-up of the two files with equal names would show
    // here.
    EXPECT_EQ(readFile(path), binaryContent(seed));
  }
  EXPECT_TRUE(namesIn(tmp / "data" / "Trash" / "files").empty());
}

TEST(Corvbin, AwkwardNamesRoundTripThroughTrashCli) {
  if (!haveTrashCli()) GTEST_SKIP() << "trash-cli is not installed";
  TempDir tmp;
  std::vector<std::string> paths;
  for (const auto& n : kAwkwardNames) {
    paths.push_back((tmp / n).string());
    // Each file holds its own name as content, so a file restored under another's name is noticed
    // below.
    writeFile(paths.back(), n);
  }
  RunResult r = run("corvbin", tmp, paths);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = run("/usr/bin/trash-list", tmp, {});
  for (const auto& p : paths) EXPECT_NE(r.out.find(" " + p + "\n"), std::string::npos) << p << "\n" << r.out;
  for (const auto& p : paths) {
    r = run("/usr/bin/trash-restore", tmp, {p}, "0\n");
    ASSERT_TRUE(fs::exists(p)) << p << r.out << r.err;
    EXPECT_EQ(readFile(p), fs::path(p).filename().string());
  }
}

TEST(Corvbin, StopsAtTheFirstFileItCannotRecycle) {
  TempDir tmp;
  writeFile(tmp / "a.tif", "a");
  writeFile(tmp / "c.tif", "c");
  const std::string missing = (tmp / "b.tif").string();
  RunResult r = run("corvbin", tmp, {(tmp / "a.tif").string(), missing, (tmp / "c.tif").string()});
  // Only the low eight bits of an exit status reach a parent on Linux, so the result cannot be
  // compared with -1 directly.
  EXPECT_EQ(r.exitCode, parentExitCode(-1));
  // The Recycling line comes before the attempt, so the missing file appears in it and again in
  // the error. c.tif is not mentioned, since the run ended before it.
  EXPECT_EQ(r.out, "Recycling: " + (tmp / "a.tif").string() + "\nRecycling: " + missing +
                       "\nError 2 recycling file: " + missing + "\n");
  EXPECT_FALSE(fs::exists(tmp / "a.tif"));
  EXPECT_EQ(readFile(tmp / "c.tif"), "c");

  // No usable trash: the file stays where it is, it is never deleted.
  writeFile(tmp / "blocked", "not a folder");
  RunOptions options;
  options.workDir = tmp.path();
  // A plain file stands where the data folder should be, so no trash folder can be made below it.
  // The run helper is not used here because it sets its own XDG_DATA_HOME.
  options.env = {{"XDG_DATA_HOME", (tmp / "blocked").string()}};
  r = corv::test::runProgram(programPath("corvbin"), {(tmp / "c.tif").string()}, options);
  EXPECT_EQ(r.exitCode, parentExitCode(-1));
  EXPECT_NE(r.out.find("Error "), std::string::npos);
  EXPECT_EQ(readFile(tmp / "c.tif"), "c");

  // No arguments count as success with nothing to do, unlike corverase, which returns 1 for them.
  r = run("corvbin", tmp, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}
