/*
 * Checks the desk's file helpers: path splitting, existence and extension searches, line
 * splitting, list reading, text writing, exclusive creation and quiet deletion. The pure path and
 * line tests run on strings alone, while those built on DeskTest work in that test's own temporary
 * folder. Failures are observed through two channels there: the scripted dialogs, which record the
 * message boxes, and the debug log. A test that reads the log has to call logToFile() before the
 * step whose message it looks for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/fileroutines.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

// One input and its expected result. In the loops below the first entry names the type so that the
// element type can be deduced; the bare braces after it could not supply it.
struct PathCase {
  const char* name;
  const char* expected;
};

TEST(PathHelpers, NameSplitting) {
  cFileChecker fc;
  for (const PathCase& c : {PathCase{"C:\\a\\b.jpg", "b.jpg"}, {"b.jpg", "b.jpg"}, {"/a/b.jpg", "b.jpg"},
                            {"/a/b/", ""}})
    EXPECT_EQ(fc.ShortName(c.name), c.expected) << c.name;
  // The separator before the name is dropped, except when it is the root itself: "/b" gives "/",
  // not an empty string. A drive colon also ends the folder part, so "C:b.jpg" gives "C:".
  for (const PathCase& c : {PathCase{"C:\\a\\b.jpg", "C:\\a"}, {"C:b.jpg", "C:"}, {"b.jpg", ""}, {"/a/b", "/a"},
                            {"/b", "/"}})
    EXPECT_EQ(fc.pathName(c.name), c.expected) << c.name;
  // A dot in a folder name is no extension (so "/opt/corv.d/corvweave" keeps its name).
  for (const PathCase& c : {PathCase{"C:\\a.b\\c", "C:\\a.b\\c"}, {"C:\\a\\b", "C:\\a\\b"}, {"/x/y.tar.gz", "/x/y.tar"},
                            {"/opt/corv.d/corvweave", "/opt/corv.d/corvweave"}, {"b.jpg", "b"}})
    EXPECT_EQ(fc.removeExtension(c.name), c.expected) << c.name;
  // A trailing separator does not count as an empty last component, so "C:\a\b\" loses "b" as
  // well. A name without a separator comes back unchanged, where pathName gives an empty string.
  for (const PathCase& c : {PathCase{"C:\\a\\b\\", "C:\\a"}, {"/a/b", "/a"}, {"a", "a"}, {"a/b\\c", "a/b"}, {"/a", "/"}})
    EXPECT_EQ(fc.removeLastPathComponent(c.name), c.expected) << c.name;
  EXPECT_EQ(fc.getExtension("/a.b/c.JPG"), "JPG");
  EXPECT_EQ(fc.getExtension("/a.b/c"), "");
}

TEST(PathHelpers, ExtensionAndAbsoluteTests) {
  cFileChecker fc;
  EXPECT_FALSE(fc.hasExtension("C:\\a.b\\c"));
  EXPECT_TRUE(fc.hasExtension("/a/c.tif"));
  // The end of the extension is enough, in any letter case: "mycr2" matches "cr2". There must be a
  // dot in the file name itself, so "xcr2" and "/a.b/cr2" do not match.
  EXPECT_TRUE(fc.hasExtensionMatching("x.mycr2", "cr2"));
  EXPECT_TRUE(fc.hasExtensionMatching("x.CR2", "cr2"));
  EXPECT_FALSE(fc.hasExtensionMatching("xcr2", "cr2"));
  EXPECT_FALSE(fc.hasExtensionMatching("/a.b/cr2", "cr2"));
  for (const char* yes : {"/a/b", "\\\\server\\share\\x", "C:x", "C:\\x"}) EXPECT_TRUE(fc.isAbsolute(yes)) << yes;
  // One leading backslash names no drive or server, so it is not absolute, whereas "C:x" above
  // passes on its drive prefix alone.
  for (const char* no : {"\\a\\b", "a/b", "", "x"}) EXPECT_FALSE(fc.isAbsolute(no)) << no;
  // An empty folder becomes the root here, while folderWithBackslash below leaves a bare file
  // name's folder empty. Swapping the two would turn a relative name into one under "/".
  EXPECT_EQ(addBackslash(""), "/");
  EXPECT_EQ(addBackslash("/a"), "/a/");
  EXPECT_EQ(addBackslash("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(removeBackslash("/a/"), "/a");
  EXPECT_EQ(removeBackslash("C:\\a\\"), "C:\\a");
  EXPECT_EQ(removeBackslash("/"), "/");
  EXPECT_EQ(folderWithBackslash("/a/b.jpg"), "/a/");
  EXPECT_EQ(folderWithBackslash("C:\\a\\b.jpg"), "C:\\a\\");
  EXPECT_EQ(folderWithBackslash("b.jpg"), "");
}

TEST_F(DeskTest, MakeAbsoluteLogsWhatItAppends) {
  logToFile();
  cFileChecker fc;
  EXPECT_EQ(fc.makeAbsolute("/x/y.jpg", "/data"), "/x/y.jpg");
  EXPECT_EQ(fc.makeAbsolute("y.jpg", "/data"), "/data/y.jpg");
  EXPECT_EQ(fc.makeAbsolute("y.jpg", "/data/"), "/data/y.jpg");
  EXPECT_NE(logText().find("): Appending path to short filename: /data/y.jpg\r\n"), std::string::npos);
}

TEST_F(DeskTest, FileExistsForFilesFoldersAndPatterns) {
  cFileChecker fc;
  writeFile(temp / "a.jpg", "x");
  const std::string dir = temp.path().string();
  EXPECT_TRUE(fc.FileExists(dir));
  EXPECT_TRUE(fc.FileExists(dir + "/"));
  EXPECT_TRUE(fc.FileExists(dir + "/a.jpg"));
  EXPECT_FALSE(fc.FileExists(dir + "/b.jpg"));
  EXPECT_TRUE(fc.FileExists(dir + "/*.jpg"));
  EXPECT_TRUE(fc.FileExists(dir + "/?.jpg"));
  EXPECT_FALSE(fc.FileExists(dir + "/*.tif"));
  EXPECT_FALSE(fc.FileExists(""));
}

// A file of the stem's name with one of the extensions, in any letter case:
// the extensions in the order given, the spelling given first, then byte
// order; never a folder, never another stem.
TEST_F(DeskTest, FileWithAnExtensionInAnyLetterCase) {
  // The files and folders to create for one search, and the name it should return.
  struct Case {
    std::vector<std::string> files, folders;
    std::string found;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"x.CR2"}, {}, "x.CR2"},
      {{"x.cr2"}, {}, "x.cr2"},
      {{"x.cR2", "x.cr2"}, {}, "x.cr2"},  // the spelling given
      {{"x.cR2", "x.Cr2"}, {}, "x.Cr2"},  // byte order
      {{"x.ARW", "x.Cr2"}, {}, "x.Cr2"},  // the first extension
      {{"x.ARW"}, {"x.cr2", "x.CR2"}, "x.ARW"},
      {{}, {"x.cr2"}, ""},
      {{"X.cr2", "x.cr2.jpg", "x.cr", "xx.cr2"}, {}, ""},
  };
  // Each case gets a numbered folder of its own, so that files of an earlier case cannot satisfy a
  // later search.
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = temp / ("case" + std::to_string(++n));
    SCOPED_TRACE(dir.filename().string());
    fs::create_directories(dir);
    for (const std::string& name : c.folders) fs::create_directories(dir / name);
    for (const std::string& name : c.files) writeFile(dir / name, "x");
    EXPECT_EQ(findFileWithExtensionNoCase((dir / "x").string(), {"cr2", "arw"}),
              c.found.empty() ? std::string() : (dir / c.found).string());
  }
}

TEST(TextLines, EveryLineEndEndsALine) {
  // CR LF is one line end, but LF CR is two: "a\n\rb" has an empty line in the middle. A final
  // line end adds no further line, so "a\r\n" gives one line and empty text gives none.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a\r\nb", {"a", "b"}},   {"a\nb\rc", {"a", "b", "c"}}, {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}}, {"", {}},                     {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}}, {"x\r\r\ny", {"x", "", "y"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(splitLines(text), lines) << text;
}

TEST_F(DeskTest, FileReaderReadsListsAndReportsFailures) {
  // Six lines by the rules above: the lone CR ends "three" and the CR LF after it ends an empty
  // line. The last line needs no line end.
  writeFile(temp / "t.txt", "one\r\n   \r\n  two\nthree\r\r\nlast");
  cFileReader reader;
  std::vector<std::string> progress;
  reader.progress = [&](const std::string& p) { progress.push_back(p); };
  auto all = reader.ReadFile((temp / "t.txt").string());
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{"one", "   ", "  two", "three", "", "last"}));
  EXPECT_EQ(progress.back(), "Reading line 6");
  // With true, lines that are empty or only blanks are dropped, leaving four of the six; the
  // leading blanks of "  two" stay.
  auto kept = reader.ReadFileEx((temp / "t.txt").string(), true);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (std::vector<std::string>{"one", "  two", "three", "last"}));

  const std::string missing = (temp / "missing.txt").string();
  EXPECT_FALSE(reader.ReadFile(missing));
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error reading file: " + missing + "\r\n", 0), 0u);
  EXPECT_EQ(reader.lastError(), dialogs->calls[0].text);

  logToFile();
  // With dialogs off the failure must still reach the log, and the message box count stays at the
  // one from before.
  reader.setShowError(false);
  EXPECT_FALSE(reader.ReadFile(missing));
  EXPECT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_NE(logText().find("Error reading file: " + missing), std::string::npos);
  EXPECT_FALSE(reader.ReadFile(temp.path().string()));  // a folder is no text file
  EXPECT_EQ(readFileLines((temp / "t.txt").string())->size(), 6u);
}

TEST_F(DeskTest, WriteTextFileReplacesAtomically) {
  const fs::path target = temp / "out.txt";
  ASSERT_TRUE(writeTextFile("first", target.string()));
  EXPECT_EQ(readFile(target), "first\r\n");
  ::chmod(target.c_str(), 0600);
  // A line end is added even when the text already ends with one, hence the doubled CR LF. The
  // mode set just before has to survive the replacement, or a private file would become readable
  // to others.
  ASSERT_TRUE(writeTextFile("a\r\nb\r\n", target.string()));
  EXPECT_EQ(readFile(target), "a\r\nb\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the target is left in the folder.
  int entries = 0;
  // Any stray entry adds 100, so a total of 1 means out.txt alone, with no leftover from the
  // replacing.
  for (const auto& e : fs::directory_iterator(temp.path())) entries += e.path().filename() != "out.txt" ? 100 : 1;
  EXPECT_EQ(entries, 1);
  // Through a link the link's target is replaced and the link stays.
  const fs::path link = temp / "link.txt";
  fs::create_symlink(target, link);
  ASSERT_TRUE(writeTextFile("via link", link.string()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(target), "via link\r\n");
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(DeskTest, WriteTextFileFailureShowsTheMessageAndKeepsNothing) {
  const std::string path = (temp / "no" / "such" / "x.txt").string();
  EXPECT_FALSE(writeTextFile("x", path));
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Error 53");
  // rfind from position 0 matches only at the start. The text between this opening and the note is
  // left unchecked.
  EXPECT_EQ(dialogs->calls[0].text.rfind("Error writing " + path + "\r\n\r\n", 0), 0u);
  EXPECT_NE(dialogs->calls[0].text.find("\r\n\r\nNote: Files cannot be written to a read-only disk (e.g. CD or DVD)"),
            std::string::npos);
}

TEST_F(DeskTest, ExclusiveFilesNeverReuseANameNorFollowALink) {
  const std::string folder = temp.path().string();
  writeFile(temp / "qrv0000.txt", "taken");
  const fs::path victim = temp / "victim.txt";
  // A check that follows links would take this name as free, and opening it for writing could
  // create victim.txt. The name must count as taken, so numbering goes on at 0002.
  fs::create_symlink(victim, temp / "qrv0001.txt");  // dangling link in a shared folder
  ExclusiveFile a = createExclusiveFile(folder, "qrv", ".txt");
  ExclusiveFile b = createExclusiveFile(folder, "qrv", ".txt");
  // The descriptors come back open and belong to the caller, who closes them; a negative one means
  // failure, as for the missing folder below.
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  ::close(a.fd);
  ::close(b.fd);
  EXPECT_EQ(a.path, folder + "/qrv0002.txt");
  EXPECT_EQ(b.path, folder + "/qrv0003.txt");
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_EQ(readFile(temp / "qrv0000.txt"), "taken");
  EXPECT_LT(createExclusiveFile(folder + "/missing", "qrv", ".txt").fd, 0);
}

TEST_F(DeskTest, KillQuietlyOnlyLogsFailures) {
  logToFile();
  writeFile(temp / "gone.txt", "x");
  killQuietly((temp / "gone.txt").string());
  EXPECT_FALSE(fs::exists(temp / "gone.txt"));
  // The file is already gone, so this second call fails; the failure shows up only as a log line.
  killQuietly((temp / "gone.txt").string());
  EXPECT_NE(logText().find("killQuietly error: 53"), std::string::npos);
}

}  // namespace
