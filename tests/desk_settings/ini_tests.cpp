// The ini layer: profile-reader semantics, values that survive a write and a
// read, and whole-file saving.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/ini.h"
#include "tests/desk_settings/without_waiting.h"
#include "tests/support/run_program.h"

using corv::platform::IniFile;
using corv::test::endsWithoutWaiting;
using corv::test::readFile;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

TEST(IniRead, ProfileReaderRules) {
  // Mixed line ends, odd letter case, blanks, quotes, comments, duplicates.
  const std::string text =
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "[General]\r\n"
      "  ZoomFactor  =  1.5  \n"
      "; Radius=1\r"
      "Radius=5\r"
      "radius=6\r\n"
      "Quoted=\"  two blanks  \"\n"
      "Single='x y'\n"
      "Unbalanced=\"abc\n"
      "Inner=a \"b\" c\n"
      "Empty=\n"
      "EqualsInValue=a=b;c\n"
      "NoEqualsLine\n"
      "[ general ]\n"
      "OnlyInSecond=1\n"
      "[Plugins]\n"
      "\tenfuse_arguments\t=\t-v\t\n";
  IniFile ini;
  ini.parse(text);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
  };
  const Case cases[] = {
      {"general", "zoomfactor", "1.5"},
      {"GENERAL", "RADIUS", "5"},  // first duplicate wins; the comment is no key
      {"General", "Quoted", "  two blanks  "},
      {"General", "Single", "x y"},
      {"General", "Unbalanced", "\"abc"},
      {"General", "Inner", "a \"b\" c"},
      {"General", "Empty", ""},
      {"General", "EqualsInValue", "a=b;c"},
      {"General", "OnlyInSecond", nullptr},  // the first section of a name wins
      {"General", "orphan", nullptr},
      {"General", "NoEqualsLine", nullptr},
      {"Plugins", "enfuse_arguments", "-v"},
      {"Missing", "ZoomFactor", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const auto v = ini.value(c.section, c.key);
    if (c.expected) {
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.expected);
    } else {
      EXPECT_FALSE(v.has_value());
    }
  }
  EXPECT_EQ(ini.get("General", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"General", "general", "Plugins"}));
  const auto entries = ini.sectionEntries("general");
  EXPECT_EQ(entries.front(), "ZoomFactor=1.5");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "NoEqualsLine"), entries.end());
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "; Radius=1"), entries.end());
}

TEST(IniWrite, ValuesReadBackUnchanged) {
  const std::string values[] = {
      "",      "plain",        " leading",          "trailing\t", "\"quoted\"", "'single'", "\"open",
      "close\"", "\" both \"", "a \"mid\" b",     "=;[x]",      "C:\\Program Files\\x.exe",
      "Ä ö €", "\"",          "''",
  };
  IniFile ini;
  for (std::size_t i = 0; i < std::size(values); ++i) ini.set("S", "k" + std::to_string(i), values[i]);
  IniFile back;
  back.parse(ini.text());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(back.get("S", "k" + std::to_string(i)), values[i]);
  }
  EXPECT_EQ(back.text(), ini.text());
  // A line break cannot be kept: it becomes a blank instead of a new line.
  ini.set("S", "broken", "a\r\n[Evil]\r\nk=v");
  back.parse(ini.text());
  EXPECT_FALSE(back.hasSection("Evil"));
  EXPECT_EQ(back.get("S", "broken"), "a  [Evil]  k=v");
}

TEST(IniWrite, SetReplacesFirstAndAppendsInPlace) {
  IniFile ini;
  ini.parse("[A]\r\nx=1\r\nX=2\r\n; note\r\n[B]\r\ny=1\r\n");
  ini.set("a", "x", "9");      // replaces the first, keeps its spelling
  ini.set("A", "z", "3");      // after the section's last key, before the comment
  ini.set("C", "w", "4");      // new section at the end
  EXPECT_EQ(ini.text(), "[A]\r\nx=9\r\nX=2\r\nz=3\r\n; note\r\n[B]\r\ny=1\r\n[C]\r\nw=4\r\n");
  EXPECT_THROW(ini.set("A", "k=v", "1"), std::invalid_argument);
  EXPECT_THROW(ini.set("A]", "k", "1"), std::invalid_argument);
  EXPECT_THROW(ini.set("A", " k", "1"), std::invalid_argument);
  EXPECT_THROW(ini.set("A", "", "1"), std::invalid_argument);
}

// A file read and written again is the same file: every line as it stood,
// with its own line end, the byte-order mark, comments, blank lines, odd
// spacing, sections and keys nobody set; setting a key to the value it reads
// as leaves its line alone.
TEST(IniWrite, LinesStayByteForByte) {
  const std::string lines[] = {
      "; settings of my own\r\n[General]\r\nZoomFactor = 1,5\r\nRadius=5\r\n\r\n[Mine]\r\nx=1\r\n",
      "\xEF\xBB\xBF[General]\nZoomFactor=2\n; note\nRadius=\"5\"\n[Mine]\nx=1",
      "[General]\rZoomFactor=2\r\n\tRadius\t=\t5\t\n[Mine]\r",
      "orphan line before any section\n\n[general]\nzoomfactor=2\nNoEquals\nRadius=5\nRadius=6\n",
      "Latin-1 \xE9t\xE9\r\n[General]\r\nPath=C:\\Fotos\\\xC4pfel\r\n",
      "",
  };
  for (const std::string& text : lines) {
    SCOPED_TRACE(text);
    IniFile ini;
    ini.parse(text);
    EXPECT_EQ(ini.text(), text);
    for (const char* key : {"Radius", "ZoomFactor", "Path"})
      if (const auto v = ini.value("general", key)) ini.set("General", key, *v);
    EXPECT_EQ(ini.text(), text);
  }
}

// A changed value changes its line alone (keeping the spelling of the key and
// the blanks before the value); new keys go after the key named, else after
// the section's last key, with the file's line end.
TEST(IniWrite, AChangeTouchesItsLineAndNewKeysTakeTheFilesLineEnd) {
  struct Case {
    const char* name;
    std::string before;
    std::function<void(IniFile&)> change;
    std::string after;
  };
  const std::string lf = "\xEF\xBB\xBF[General]\n  zoomfactor = 2\nRadius=5\n; end of General\n\n[Mine]\nx=1\n";
  const Case cases[] = {
      {"changed value", lf, [](IniFile& i) { i.set("General", "ZoomFactor", "3.5"); },
       "\xEF\xBB\xBF[General]\n  zoomfactor = 3.5\nRadius=5\n; end of General\n\n[Mine]\nx=1\n"},
      {"new key after a named one", lf, [](IniFile& i) { i.set("General", "Version", "5.13", "ZoomFactor"); },
       "\xEF\xBB\xBF[General]\n  zoomfactor = 2\nVersion=5.13\nRadius=5\n; end of General\n\n[Mine]\nx=1\n"},
      {"new key, the named one missing", lf, [](IniFile& i) { i.set("General", "Version", "5.13", "Nothing"); },
       "\xEF\xBB\xBF[General]\n  zoomfactor = 2\nRadius=5\nVersion=5.13\n; end of General\n\n[Mine]\nx=1\n"},
      {"new section", lf, [](IniFile& i) { i.set("Plugins", "k", "v"); }, lf + "[Plugins]\nk=v\n"},
      {"removed key", lf, [](IniFile& i) { i.removeKey("General", "RADIUS"); },
       "\xEF\xBB\xBF[General]\n  zoomfactor = 2\n; end of General\n\n[Mine]\nx=1\n"},
      {"after a last line without its end", "[A]\r\nx=1", [](IniFile& i) { i.set("A", "y", "2"); },
       "[A]\r\nx=1\r\ny=2\r\n"},
      {"a new file", "", [](IniFile& i) { i.set("A", "y", "2"); }, "[A]\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini;
    ini.parse(c.before);
    c.change(ini);
    EXPECT_EQ(ini.text(), c.after);
  }
}

// Bytes that are no text are not read as if they were: reading them as bytes
// would find nothing, and a program that then saves its keys would put them
// over the user's file.
TEST(IniFiles, AFileThatIsNoTextIsNotRead) {
  TempDir temp;
  const std::string path = (temp / "a.ini").string();
  const auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  struct Case {
    std::string bytes;
    const char* why;  // nullptr: read
  };
  const Case cases[] = {
      {"\xFF\xFE" + utf16("[S]\r\nk=v\r\n", false), "it is saved as UTF-16 text (little-endian)"},
      {"\xFE\xFF" + utf16("[S]\r\nk=v\r\n", true), "it is saved as UTF-16 text (big-endian)"},
      {utf16("[S]\r\nk=v\r\n", false), "it holds NUL bytes"},
      {std::string("[S]\r\nk=v\0w\r\n", 12), "it holds NUL bytes"},
      {"\xEF\xBB\xBF[S]\r\nk=v\r\n", nullptr},
      {"[S]\r\nk=v \xFF\xFE\r\n", nullptr},  // 8-bit text from a Windows code page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    writeFile(path, c.bytes);
    IniFile ini;
    std::string why;
    if (c.why) {
      EXPECT_EQ(ini.load(path, &why), EILSEQ);
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
      EXPECT_FALSE(ini.hasSection("S"));
    } else {
      EXPECT_EQ(ini.load(path, &why), 0);
      EXPECT_EQ(ini.get("S", "k").substr(0, 1), "v");
      EXPECT_EQ(ini.text(), c.bytes);
    }
  }
}

TEST(IniFiles, LoadAndSaveWholeFile) {
  TempDir temp;
  const std::string path = (temp / "a.ini").string();
  IniFile ini;
  EXPECT_EQ(ini.load(path), ENOENT);
  EXPECT_EQ(ini.load(temp.path().string()), EISDIR);

  ini.set("S", "k", "v");
  ASSERT_EQ(ini.save(path), 0);
  EXPECT_EQ(readFile(path), "[S]\r\nk=v\r\n");

  // Permissions of an existing file stay; a link is written through.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  const std::string link = (temp / "link.ini").string();
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ini.set("S", "k", "w");
  ASSERT_EQ(ini.save(link), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(path), "[S]\r\nk=w\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A failing save leaves nothing behind.
  EXPECT_EQ(ini.save((temp / "missing" / "a.ini").string()), ENOENT);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(temp.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);

  IniFile back;
  ASSERT_EQ(back.load(link), 0);
  EXPECT_EQ(back.get("s", "K"), "w");
}

// What is there and is not a regular file (a named pipe, a socket, a device,
// through a link too, a folder) is never waited on, read or written: loading
// it is an error that says what it is, saving refuses it and leaves it as it
// is. Saving into a link loop replaces no link of it.
TEST(IniFiles, WhatIsNoRegularFileIsNeitherReadNorWritten) {
  namespace fs = std::filesystem;
  TempDir temp;
  const auto socketAt = [](const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  // The kind of what is at the name (not followed) and a link's target.
  const auto whatIsAt = [](const fs::path& path) -> std::string {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    return std::to_string(st.st_mode & S_IFMT);
  };
  const struct {
    const char* name;
    int error;        // of load and save
    const char* why;  // what load says
  } cases[] = {
      {"pipe", EINVAL, "it is a named pipe (FIFO), not a regular file"},
      {"link to a pipe", EINVAL, "it is a named pipe (FIFO), not a regular file"},
      {"socket", EINVAL, "it is a socket, not a regular file"},
      {"link to a device", EINVAL, "it is a character device, not a regular file"},
      {"folder", EISDIR, ""},
      {"link loop", ELOOP, ""},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = temp / ("a" + std::to_string(++round) + ".ini");
    std::vector<fs::path> pipes;
    const std::string name = c.name;
    if (name == "pipe" || name == "link to a pipe") {
      pipes.push_back(name == "pipe" ? path : temp / ("pipe" + std::to_string(round)));
      ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
      if (name != "pipe") fs::create_symlink(pipes.back(), path);
    } else if (name == "socket") {
      socketAt(path);
    } else if (name == "link to a device") {
      fs::create_symlink("/dev/null", path);
    } else if (name == "folder") {
      fs::create_directory(path);
    } else {
      const fs::path other = temp / ("loop" + std::to_string(round));
      fs::create_symlink(other, path);
      fs::create_symlink(path, other);
    }
    const std::string before = whatIsAt(path);

    IniFile ini;
    std::string why;
    int error = 0;
    EXPECT_TRUE(endsWithoutWaiting([&] { error = ini.load(path.string(), &why); }, pipes)) << "load waited";
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(why, c.why);
    ini.set("S", "k", "v");
    EXPECT_TRUE(endsWithoutWaiting([&] { error = ini.save(path.string()); }, pipes)) << "save waited";
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(whatIsAt(path), before);
    for (const fs::path& pipe : pipes) EXPECT_TRUE(fs::is_fifo(pipe));
  }
  // Nothing was left beside them.
  std::size_t names = 0;
  for (const auto& e : fs::directory_iterator(temp.path())) names += e.path().filename().string()[0] == '.';
  EXPECT_EQ(names, 0u);
}

}  // namespace
