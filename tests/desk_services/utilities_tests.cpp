/*
 * Checks the helper functions for the command line, numbered file names, folders, executables,
 * option text, strings and collections. Tests that touch the disk work below the fixture's temp
 * folder, and environment variables are changed through ScopedEnv so that a change ends with its
 * scope. Program starts are checked by two helpers together: recorder writes a script that notes
 * its arguments, and waitForFile waits for that note, since the started script runs on by itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::desk::test::ScopedEnv;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

TEST(CommandLine, ArgumentsComeFromArgv) {
  const char* argv[] = {"corvdesk", "/autocreate", "/home/u/My Pictures/a 1.jpg", "-", "/b.jpg"};
  setCommandLineArgs(5, argv);
  EXPECT_EQ(commandLineArgs(), (Strings{"/autocreate", "/home/u/My Pictures/a 1.jpg", "-", "/b.jpg"}));
  // With the program name alone the list is not empty but holds one empty string, so a caller must
  // not take its size as the number of arguments.
  setCommandLineArgs(1, argv);
  EXPECT_EQ(commandLineArgs(), (Strings{""}));
}

TEST(NumberedFiles, DigitRunsAndTheNextName) {
  // A run counts only when something follows it: img0012 gives nothing, img0012.tif gives 0012. Of
  // several runs the first is taken.
  const std::pair<const char*, const char*> runs[] = {
      {"img0012", ""}, {"img0012.tif", "0012"}, {"a12b3.jpg", "12"}, {"abc", ""}, {"7.jpg", "7"}};
  for (const auto& [text, run] : runs) EXPECT_EQ(firstDigitRun(text), run) << text;
  // The run keeps its width and wraps, so p99 becomes p00. Both places where the run stands in
  // x1_1 move on together to x2_2, but digits in the folder part stay, as /d1/p1.jpg shows. A name
  // without digits gives an empty string.
  const std::pair<const char*, const char*> next[] = {
      {"C:\\a\\p99.jpg", "C:\\a\\p00.jpg"}, {"C:\\a\\p.jpg", ""},  {"C:\\a\\x1_1.jpg", "C:\\a\\x2_2.jpg"},
      {"/d/img_0009.jpg", "/d/img_0010.jpg"}, {"/d1/p1.jpg", "/d1/p2.jpg"}, {"/p9.jpg", "/p0.jpg"}};
  for (const auto& [name, expected] : next) EXPECT_EQ(nextNumberedFilename(name), expected) << name;
}

// Supplies numbered files for the range tests: make creates a one-byte file and returns its path,
// while path only builds the name, so a test can ask for a file that is not there.
class FileRanges : public DeskTest {
 protected:
  std::string make(const std::string& name) {
    writeFile(temp / name, "x");
    return (temp / name).string();
  }
  std::string path(const std::string& name) { return (temp / name).string(); }
};

TEST_F(FileRanges, ExpandsExistingFilesBetweenAndLogsMissingOnes) {
  logToFile();
  // 0005 is left out to force a gap inside the range, and 0009 lies past its end. The walk must
  // log the gap, go on to 0006 and stop at 0007.
  for (const char* n : {"img_0003.jpg", "img_0004.jpg", "img_0006.jpg", "img_0007.jpg", "img_0009.jpg"}) make(n);
  const Strings out = interpolateFileList({path("img_0003.jpg"), "-", path("img_0007.jpg")});
  EXPECT_EQ(out, (Strings{path("img_0003.jpg"), path("img_0004.jpg"), path("img_0006.jpg"), path("img_0007.jpg")}));
  const std::string log = logText();
  EXPECT_NE(log.find("File list interpolation: " + path("img_0003.jpg") + " - " + path("img_0007.jpg")),
            std::string::npos);
  EXPECT_NE(log.find("Interpolate file check failed...cannot locate file: " + path("img_0005.jpg")), std::string::npos);
  EXPECT_NE(log.find("Interpolated: " + path("img_0006.jpg")), std::string::npos);
}

TEST_F(FileRanges, WalksAcrossTheWrapOfTheDigitRun) {
  for (const char* n : {"p98.jpg", "p99.jpg", "p00.jpg", "p01.jpg", "p50.jpg"}) make(n);
  EXPECT_EQ(interpolateFileList({path("p98.jpg"), "-", path("p01.jpg")}),
            (Strings{path("p98.jpg"), path("p99.jpg"), path("p00.jpg"), path("p01.jpg")}));
}

TEST_F(FileRanges, RefusedRangesDropTheDash) {
  logToFile();
  make("a1.jpg");
  make("b12.jpg");
  fs::create_directory(temp / "sub");
  const struct {
    Strings list;
    const char* message;
  } cases[] = {
      {{path("a1.jpg"), "-", path("sub/a3.jpg")}, "Cannot interpolate between files in different directories"},
      {{path("a1.jpg"), "-", path("b12.jpg")}, "Cannot interpolate between files with different digit lengths"},
      {{path("a.jpg"), "-", path("b.jpg")}, "Cannot interpolate between files with no digits"},
  };
  for (const auto& c : cases) {
    // A refused range gives back both names even if they do not exist: sub/a3.jpg, a.jpg and b.jpg
    // were never created, yet they stay in the list.
    EXPECT_EQ(interpolateFileList(c.list), (Strings{c.list[0], c.list[2]}));
    EXPECT_NE(logText().find(c.message), std::string::npos) << c.message;
  }
  // A dash at either end is kept as it is; so are plain names.
  EXPECT_EQ(interpolateFileList({"-", "x.jpg", "-"}), (Strings{"-", "x.jpg", "-"}));
}

TEST_F(FileRanges, AnUnreachableEndStillEndsTheWalk) {
  // The second name differs outside its digit run: counting never reaches it,
  // so the walk stops when the count does.
  for (const char* n : {"a_0001.jpg", "a_0002.jpg", "a_0003.jpg", "a_0005.jpg", "a_0006.jpg"}) make(n);
  // From 0001 to 0005 the count leaves 0002, 0003 and 0004 in between. 0004 does not exist and is
  // dropped, a_0005 and a_0006 lie beyond the count, and b_0005 is kept as the named end although
  // no such file was made.
  EXPECT_EQ(interpolateFileList({path("a_0001.jpg"), "-", path("b_0005.jpg")}),
            (Strings{path("a_0001.jpg"), path("a_0002.jpg"), path("a_0003.jpg"), path("b_0005.jpg")}));
  // The same name on both sides walks nowhere.
  EXPECT_EQ(interpolateFileList({path("a_0001.jpg"), "-", path("a_0001.jpg")}),
            (Strings{path("a_0001.jpg"), path("a_0001.jpg")}));
  // Two ranges in one list.
  EXPECT_EQ(interpolateFileList({path("a_0001.jpg"), "-", path("a_0003.jpg"), "-", path("a_0006.jpg")}),
            (Strings{path("a_0001.jpg"), path("a_0002.jpg"), path("a_0003.jpg"), path("a_0005.jpg"),
                     path("a_0006.jpg")}));
}

TEST(MultiSelect, FolderThenNames) {
  // The length is given because the literal holds NUL separators and would otherwise be cut after
  // /dir: 4 + 1 + 5 + 1 + 5 + 1 = 17. Text without a NUL is taken as one complete path.
  EXPECT_EQ(splitMultiSelectFilenames(std::string("/dir\0a.jpg\0b.jpg\0", 17)), (Strings{"/dir/a.jpg", "/dir/b.jpg"}));
  EXPECT_EQ(splitMultiSelectFilenames("/dir/one.jpg"), (Strings{"/dir/one.jpg"}));
}

TEST_F(DeskTest, PerUserDataFolder) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (temp / "cfg").c_str());
    EXPECT_EQ(getAppDataFolder(), (temp / "cfg").string());
    EXPECT_TRUE(fs::is_directory(temp / "cfg"));
    EXPECT_EQ(getAppDataSubFolder(false), (temp / "cfg" / "Corvanta").string());
    EXPECT_FALSE(fs::exists(temp / "cfg" / "Corvanta"));  // create false never creates
    EXPECT_EQ(getAppDataSubFolder(true), (temp / "cfg" / "Corvanta").string());
    EXPECT_TRUE(fs::is_directory(temp / "cfg" / "Corvanta"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", temp.path().c_str());
    EXPECT_EQ(getAppDataFolder(), (temp / ".config").string());
  }
  {
    // A folder that cannot be made: the message, and the program folder instead.
    writeFile(temp / "file", "x");
    // The parent is a regular file, so no folder can be made below it, whatever the rights of the
    // user running the test.
    ScopedEnv xdg("XDG_CONFIG_HOME", (temp / "file" / "cfg").c_str());
    EXPECT_EQ(getAppDataFolder(), "");
    ASSERT_EQ(dialogs->count("messageBox"), 1u);
    EXPECT_EQ(dialogs->calls[0].text.rfind("Application Data folder doesn't exist: ", 0), 0u);
    EXPECT_EQ(getAppDataSubFolder(false), programFolder());
  }
}

TEST_F(DeskTest, DiskSpaceOfAFolder) {
  logToFile();
  double available = -1, total = -1, freeBytes = -1;
  ASSERT_TRUE(getDiskSpace(temp.path().string(), available, total, freeBytes));
  EXPECT_GT(total, 0);
  EXPECT_LE(freeBytes, total);
  // Available may be smaller than free because a file system can hold back blocks from ordinary
  // users.
  EXPECT_LE(available, freeBytes);
  const std::string log = logText();
  EXPECT_NE(log.find("): Available Space:  "), std::string::npos);
  EXPECT_NE(log.find(" G) \rTotal Space:      "), std::string::npos);
  EXPECT_NE(log.find(" G) \rFree Space:       "), std::string::npos);
  for (const char* bad : {"\\\\server\\share", "relative/dir", "", "/no/such/folder/at/all"})
    EXPECT_FALSE(getDiskSpace(bad, available, total, freeBytes)) << bad;
}

TEST_F(DeskTest, ExecutableTypeFromTheHeader) {
  EXPECT_EQ(binaryTypeLabel("/proc/self/exe"), sizeof(void*) == 8 ? " (x64)" : " (x86)");
  std::string elf32(64, '\0');
  // The literal is split because E is a hex digit and would be read as part of the escape. The
  // fifth byte, 1, is the ELF class for 32-bit.
  elf32.replace(0, 5, "\x7f" "ELF\x01");
  writeFile(temp / "elf32", elf32);
  EXPECT_EQ(binaryTypeLabel((temp / "elf32").string()), " (x86)");
  // Builds the least that the label needs: the offset at 0x3C points to 0x80, where the signature
  // stands, and the optional header's magic follows 24 bytes later, behind 4 bytes of signature
  // and 20 of file header. It is stored low byte first, 0x20b as 0B 02, and the file ends right
  // after it.
  auto pe = [](unsigned magic) {
    std::string f(0x80 + 26, '\0');
    f[0] = 'M', f[1] = 'Z', f[0x3C] = static_cast<char>(0x80);
    f.replace(0x80, 4, std::string("PE\0\0", 4));
    f[0x80 + 24] = static_cast<char>(magic & 0xFF), f[0x80 + 25] = static_cast<char>(magic >> 8);
    return f;
  };
  writeFile(temp / "pe32.exe", pe(0x10b));
  writeFile(temp / "pe64.exe", pe(0x20b));
  std::string dos(64, '\0');
  dos[0] = 'M', dos[1] = 'Z', dos[0x3C] = '\x7f', dos[0x3F] = '\x7f';  // offset far beyond the file
  writeFile(temp / "dos.exe", dos);
  writeFile(temp / "text.txt", "hello");
  EXPECT_EQ(binaryTypeLabel((temp / "pe32.exe").string()), " (x86)");
  EXPECT_EQ(binaryTypeLabel((temp / "pe64.exe").string()), " (x64)");
  // An MZ file whose PE header cannot be reached gets the label (1), while plain text and a
  // missing file both give an empty one.
  EXPECT_EQ(binaryTypeLabel((temp / "dos.exe").string()), " (1)");
  EXPECT_EQ(binaryTypeLabel((temp / "text.txt").string()), "");
  EXPECT_EQ(binaryTypeLabel((temp / "missing").string()), "");
}

// A stand-in program that writes its arguments, one per line, into a file.
std::string recorder(const fs::path& file, const fs::path& output) {
  // The script writes to a .part file and renames it when done, so the output name appears only
  // with its full content. mv has an absolute path because a test cuts PATH down to a folder
  // without it.
  writeFile(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + output.string() + ".part\"\n/bin/mv \"" +
                      output.string() + ".part\" \"" + output.string() + "\"\n");
  ::chmod(file.c_str(), 0755);
  return file.string();
}

std::string waitForFile(const fs::path& file) {
  // At most 500 rounds of 10 ms, about 5 seconds; after that a text is returned that the
  // comparison can show, instead of a hang.
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file) ? readFile(file) : std::string("(never written)");
}

TEST_F(DeskTest, OpenFileOrLocationGoesThroughXdgOpen) {
  fs::create_directory(temp / "bin");
  recorder(temp / "bin" / "xdg-open", temp / "opened.txt");
  ScopedEnv path("PATH", (temp / "bin").c_str());
  logToFile();
  // As with ShellExecute, a result above 32 means success. The blanks in the name must not split
  // it into several arguments.
  EXPECT_GT(OpenFileOrLocation("/some/doc with blanks.pdf", ""), 32);
  EXPECT_EQ(waitForFile(temp / "opened.txt"), "/some/doc with blanks.pdf\n");
  EXPECT_NE(logText().find("Executing: /some/doc with blanks.pdf with params: ."), std::string::npos);
  // Without removing the old record, waitForFile would return at once with the previous run's
  // text.
  fs::remove(temp / "opened.txt");
  EXPECT_GT(OpenFileOrLocation("", ""), 32);
  EXPECT_EQ(waitForFile(temp / "opened.txt").rfind("https://", 0), 0u);
  fs::remove(temp / "opened.txt");
  EXPECT_GT(OpenFileOrLocation("-n.txt", ""), 32);  // never an option of xdg-open
  EXPECT_EQ(waitForFile(temp / "opened.txt"), "./-n.txt\n");
}

TEST_F(DeskTest, OpenFileOrLocationStartsAProgramWithItsParameters) {
  const std::string tool = recorder(temp / "tool.sh", temp / "args.txt");
  // Quotes group words and are dropped, while $HOME and the semicolon arrive as plain text, not
  // read by a shell. The blank at the end adds no empty argument.
  EXPECT_GT(OpenFileOrLocation(tool, "a \"b c\" $HOME;x "), 32);
  EXPECT_EQ(waitForFile(temp / "args.txt"), "a\nb c\n$HOME;x\n");
  ScopedEnv path("PATH", (temp / "nothing-here").c_str());
  EXPECT_LE(OpenFileOrLocation("/some/file.pdf", ""), 32);  // no xdg-open to be found
}

TEST(OptionParsing, ValuesFollowTheOptionDirectly) {
  const std::string line = "p w3000 h2000 n\"my file.tif\" v";
  EXPECT_EQ(getOptionValue(line, "n"), "\"my file.tif\"");
  EXPECT_EQ(getOptionValue(line, "w"), "3000");
  EXPECT_EQ(getOptionValue(line, "v"), "");
  EXPECT_EQ(getOptionValue(line, "x"), "");
  EXPECT_EQ(getOptionValue("a -o out", "-o"), "");  // a blank after the option: no value
  // The blanks on both sides of a removed option stay, hence the two in a row. With false only the
  // option's name goes and its value, 3000, is left standing.
  EXPECT_EQ(removeOption(line, "w", true), "p  h2000 n\"my file.tif\" v");
  EXPECT_EQ(removeOption(line, "n", true), "p w3000 h2000  v");
  EXPECT_EQ(removeOption(line, "w", false), "p 3000 h2000 n\"my file.tif\" v");
  EXPECT_EQ(removeOption("a -o \"x y\" b", "-o", true), "a  b");
  EXPECT_EQ(removeOption(line, "q", true), line);
  // The start position counts from 1 and moves on with each hit: the first ab ends before position
  // 3, the second before 6, and the third call finds nothing and returns 0.
  std::size_t start = 1;
  EXPECT_EQ(findEndOf(start, "ab ab", "ab"), 3u);
  EXPECT_EQ(findEndOf(start, "ab ab", "ab"), 6u);
  EXPECT_EQ(findEndOf(start, "ab ab", "ab"), 0u);
}

TEST(TextRoutines, Table) {
  EXPECT_EQ(quoteString("a b"), "\"a b\"");
  // Either quote is removed without the other being there, and a lone quote leaves an empty text.
  for (const auto& [in, out] : {std::pair{"\"a\"", "a"}, {"\"a", "a"}, {"a\"", "a"}, {"a", "a"}, {"\"", ""}})
    EXPECT_EQ(unquoteString(in), out) << in;
  EXPECT_EQ(removeLeadingChars(2, "abc"), "c");
  EXPECT_EQ(removeLeadingChars(5, "abc"), "");
  EXPECT_EQ(trimAtNull(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(removeOccurrences("a-b-c-d", "-", 2), "abc-d");
  EXPECT_EQ(removeOccurrences("", "-", 2), "");
  EXPECT_EQ(lastPositionOf("a\\b\\c", "\\"), 4u);
  EXPECT_EQ(lastPositionOf("abc", "x"), 0u);
  EXPECT_EQ(backslashesToSlashes("C:\\a\\b"), "C:/a/b");
  EXPECT_EQ(splitToCollection("a,,b", ",", false), (Strings{"a", "b"}));
  EXPECT_EQ(splitToCollection("a,,b,", ",", true), (Strings{"a", "", "b", ""}));
  EXPECT_EQ(splitToCollection("l1\r\nl2", "\r\n", false), (Strings{"l1", "l2"}));
}

TEST(TextRoutines, TrimmingSpacesOrSpacesAndTabs) {
  // text, vbTrim (spaces only), trimSpacesAndTabs
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"  a b  ", "a b", "a b"}, {"\t a \t", "\t a \t", "a"}, {"   ", "", ""}, {"", "", ""}, {" \t ", "\t", ""}};
  for (const auto& [text, spaces, blanks] : cases) {
    EXPECT_EQ(vbTrim(text), spaces) << '[' << text << ']';
    EXPECT_EQ(trimSpacesAndTabs(text), blanks) << '[' << text << ']';
  }
}

TEST(CollectionRoutines, Table) {
  const Strings a{"x", "y"}, b{"y", "z"};
  EXPECT_EQ(joinCollection(a, ", "), "x, y");
  EXPECT_EQ(joinCollection(Strings{}, ", "), "");
  EXPECT_EQ(joinQuotedCollection(a, " "), "\"x\" \"y\"");
  EXPECT_EQ(joinCollection(std::vector<int>{1, 2}, "+"), "1+2");
  EXPECT_EQ(concatenateCollections(a, b), (Strings{"x", "y", "y", "z"}));
  EXPECT_EQ(unionOfCollections(a, b), (Strings{"x", "y", "z"}));
  EXPECT_TRUE(collectionContains(a, std::string("y")));
  EXPECT_FALSE(collectionContains(a, std::string("Y")));
  EXPECT_TRUE(sameCollectionItems(a, Strings{"y", "x"}));
  // Order is ignored but the number of items is not: a second x makes the lists differ.
  EXPECT_FALSE(sameCollectionItems(a, Strings{"x", "y", "x"}));
  EXPECT_FALSE(sameCollectionItems(a, b));
  EXPECT_EQ(collectionToArray(a), a);
  try {
    collectionToArray(Strings{});
    FAIL();
  } catch (const VbError& e) {
    EXPECT_EQ(e.number(), 9);
  }
  Strings list{"b", "a", "B", "c", "a"};
  // The order puts B beside b and not before a, as byte order would, yet only exact repeats are
  // dropped, so both b and B remain.
  EXPECT_EQ(sortedDistinctItems(list), (Strings{"a", "b", "B", "c"}));
  EXPECT_EQ(list, (Strings{"a", "a", "b", "B", "c"}));  // the caller's list is sorted too

  KeyedCollection<std::shared_ptr<int>> keyed;
  keyed.add(std::make_shared<int>(1), "one");
  // The null item is added under a key, but collectionHasKey reports that key as absent. Lookup
  // ignores letter case, so ONE finds one.
  keyed.add(nullptr, "none");
  EXPECT_TRUE(collectionHasKey(keyed, "ONE"));
  EXPECT_FALSE(collectionHasKey(keyed, "none"));
  EXPECT_FALSE(collectionHasKey(keyed, "two"));
  KeyedCollection<std::string> names;
  names.add("p", "k1");
  names.add("q");
  EXPECT_EQ(joinCollection(concatenateCollections(names, names), ","), "p,q,p,q");
}

}  // namespace
