// corvdrive's options, list reading, command and log texts, and log writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tools/corvdrive/drive.h"

namespace fs = std::filesystem;
using namespace corv::drive;
using corv::test::readFile;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Collects what the code under test prints. The function from print() holds a pointer to this
// object, so the object must outlive it and must not be moved meanwhile.
struct Captured {
  std::string text;
  Print print() {
    return [this](std::string_view s) { text += s; };
  }
};

std::string describe(const Entry& e) {
  if (e.state == EntryState::Refused) return "R[" + e.asWritten + "]";
  if (e.state == EntryState::NotUnderstood) return "U[" + e.asWritten + "]";
  if (e.state == EntryState::Comment) return "C[" + e.asWritten + "]";
  return e.project ? "P[" + e.first + "]" : "I[" + e.first + "|" + e.second + "]";
}

std::vector<std::string> describeAll(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(describe(e));
  return out;
}

}  // namespace

TEST(CorvdriveList, LinesBecomeEntries) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
    std::string printedPart;  // must appear in the printed text
  };
  // The rows also fix which rule wins. An ending of .cvn is looked at before " - ", so "x - y.cvn"
  // is one project, and "a - b - c" splits at the first dash into "a" and "b - c". A side made of
  // digits, like 74, becomes IMG_74.tif, while other names stay. A byte-order mark is dropped
  // before the line is judged; if it were kept, "-s" would not count as an option and the pair
  // after it would not be refused.
  const Case cases[] = {
      {"project, blanks and tabs stripped", " \t/a/p1.cvn \t\n", {"P[/a/p1.cvn]"}, "/a/p1.cvn\n"},
      {"quoted project with blanks", "\"/my pics/p 1.cvn\"\n", {"P[/my pics/p 1.cvn]"}, "Found 1 entry"},
      {"only one pair of quotes removed", "\"\"x.cvn\"\"\n", {"P[\"x.cvn\"]"}, ""},
      {"digit sides become IMG names", "74 - 78\n", {"I[IMG_74.tif|IMG_78.tif]"}, "IMG_74.tif - IMG_78.tif\n"},
      {"quoted sides", "\"/p/a 1.jpg\"  -  \"/p/a 9.jpg\"\n", {"I[/p/a 1.jpg|/p/a 9.jpg]"}, ""},
      {"empty side is IMG_.tif", "a.jpg - \"\"\n", {"I[a.jpg|IMG_.tif]"}, ""},
      {"split at the first ' - '", "a - b - c\n", {"I[a|b - c]"}, ""},
      {".cvn wins over ' - '", "x - y.cvn\n", {"P[x - y.cvn]"}, ""},
      {"Windows folders", "pics\\p1.cvn\n", {"P[pics/p1.cvn]"}, ""},
      {"comments kept, empty lines not", "# p.cvn\n\n   \n  #1 - 2\n", {"C[# p.cvn]", "C[#1 - 2]"},
       "Found 0 entries in input file\n"},
      {"unrecognised line kept", "hello\np.cvn\n", {"U[hello]", "P[p.cvn]"},
       "Warning: Unrecognized input line format...ignoring\np.cvn\nFound 1 entry"},
      {"byte-order mark before a project", "\xEF\xBB\xBFp1.cvn\r\n", {"P[p1.cvn]"}, "Found 1 entry"},
      {"byte-order mark before an option line", "\xEF\xBB\xBF-s\n1 - 2\n", {"R[1 - 2]"}, "Found 0 entries"},
      {"CR LF, CR and LF all end lines", "a.cvn\r\nb.cvn\rc.cvn\nd.cvn", {"P[a.cvn]", "P[b.cvn]", "P[c.cvn]", "P[d.cvn]"},
       "Found 4 entries"},
      {"'-' lines are options, not entries", "-n\n1 - 2\n", {"I[IMG_1.tif|IMG_2.tif]"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, because option lines in the list change the settings, and a "-s" from
    // one case would refuse the pairs of the next.
    Settings settings;
    Captured printed;
    const ListResult result = readList(c.text, settings, printed.print());
    EXPECT_EQ(result.outcome, ArgsOutcome::Go);
    EXPECT_EQ(describeAll(result.entries), c.entries);
    EXPECT_NE(printed.text.find(c.printedPart), std::string::npos) << printed.text;
  }
}

TEST(CorvdriveList, StitchRefusesPairsAndOptionLinesApplyInOrder) {
  Settings settings;
  Captured printed;
  // The same pair stands before and after "-s", which shows that an option line affects the lines
  // below it and not those already read.
  const std::string text =
      "-v -w 90 -m \"/logs/my log.txt\" -p /opt/c/corvdesk\n"
      "3 - 9\n"
      "-s extra words ignored\n"
      "3 - 9\n"
      "p.cvn\n";
  const ListResult result = readList(text, settings, printed.print());
  ASSERT_EQ(result.outcome, ArgsOutcome::Go);
  // The pair before "-s" was taken, the one after it refused.
  EXPECT_EQ(describeAll(result.entries), (std::vector<std::string>{"I[IMG_3.tif|IMG_9.tif]", "R[3 - 9]", "P[p.cvn]"}));
  // The refused pair stays in the entries but is counted here, not among the "Found 2 entries".
  EXPECT_EQ(result.refused, 1);
  EXPECT_EQ(settings.action, "stitch");
  EXPECT_EQ(settings.waitSeconds, 90);
  // The quotes are removed and the blank between them is kept, so one option value can hold
  // blanks.
  EXPECT_EQ(settings.logFile, "/logs/my log.txt");
  EXPECT_TRUE(settings.logGiven);
  EXPECT_EQ(settings.deskLocation, "/opt/c/corvdesk");
  // The later option line replaces the earlier one as text, although the settings from both stay
  // in force. Its extra words are kept in the text and have no other effect.
  EXPECT_EQ(settings.lastOptionLine, "-s extra words ignored");
  // Lines are numbered from 0, so the first echoed one is 1. The digits of the refused pair are
  // replaced before the refusal, which is why the "Replacing" lines appear twice.
  EXPECT_EQ(printed.text,
            // -v took effect within its own line: line 0 was not echoed, its later options were
            "Parsing argument: -w\nParsing argument: -m\nParsing argument: -p\n"
            "1: 3 - 9\n"
            "Replacing 3 with IMG_3.tif\nReplacing 9 with IMG_9.tif\n"
            "IMG_3.tif - IMG_9.tif\n"
            "2: -s extra words ignored\nParsing options\nParsing argument: -s\n"
            "3: 3 - 9\n"
            "Replacing 3 with IMG_3.tif\nReplacing 9 with IMG_9.tif\n"
            "Cannot stitch image pairs, only Corvanta projects\n"
            "4: p.cvn\np.cvn\n"
            "Found 2 entries in input file\n");
}

TEST(CorvdriveList, HelpOrBadOptionInListEndsReading) {
  for (const auto& [line, outcome, text] : {std::tuple{"-h", ArgsOutcome::Help, "Syntax: corvdrive [options] file.txt"},
                                            std::tuple{"-q", ArgsOutcome::Bad, "Argument not understood: -q\n"}}) {
    Settings settings;
    Captured printed;
    // The option line stands between two projects: the one before it stays in the result, the one
    // after it is never read.
    const ListResult result = readList(std::string("a.cvn\n") + line + "\nb.cvn\n", settings, printed.print());
    EXPECT_EQ(result.outcome, outcome);
    EXPECT_NE(printed.text.find(text), std::string::npos) << printed.text;
    EXPECT_EQ(result.entries.size(), 1u);
  }
}

TEST(CorvdriveOptions, SlashStartsAnOptionOnlyForAKnownLetter) {
  Settings settings;
  Captured printed;
  // "/n", "/x" and "/a" are taken as options. "/o/list2.txt" also begins with a slash and the
  // letter of an option, but more follows the letter, so it is a path like "/home/me/list.txt".
  // Without this distinction no absolute path could be given as the list.
  const std::vector<std::string> args = {"/n", "/home/me/list.txt", "-o", "/x", "/o/list2.txt", "-v", "/a", "-wait", "15s"};
  ASSERT_EQ(applyArguments(settings, args, true, printed.print()), ArgsOutcome::Go);
  EXPECT_TRUE(settings.noDisplay);
  EXPECT_TRUE(settings.overwrite);
  EXPECT_TRUE(settings.shutdown);
  EXPECT_EQ(settings.action, "autoalign");
  // The digits at the front of "15s" count and the rest is dropped. "-wait" works like the "-w"
  // used elsewhere.
  EXPECT_EQ(settings.waitSeconds, 15);  // read like atoi
  EXPECT_EQ(settings.inputFile, "/o/list2.txt");  // the last file counts
  // Only options after -v are announced.
  EXPECT_EQ(printed.text, "Parsing argument: /a\nParsing argument: -wait\n");
}

TEST(CorvdriveOptions, ValueOptionsAtTheEndTakeNothing) {
  Settings settings;
  settings.logFile = "";
  Captured printed;
  // "-m" is the last argument, so there is no value to take. That is not an error, and the log
  // must not be marked as given.
  ASSERT_EQ(applyArguments(settings, {"list.txt", "-m"}, true, printed.print()), ArgsOutcome::Go);
  EXPECT_FALSE(settings.logGiven);
  ASSERT_EQ(applyArguments(settings, {"-p"}, true, printed.print()), ArgsOutcome::Go);
  EXPECT_EQ(settings.deskLocation, "");
  // A dash with no letter is refused, whereas a question mark asks for help with either prefix.
  EXPECT_EQ(applyArguments(settings, {"-"}, true, printed.print()), ArgsOutcome::Bad);
  EXPECT_EQ(applyArguments(settings, {"-?"}, true, printed.print()), ArgsOutcome::Help);
  EXPECT_EQ(applyArguments(settings, {"/?"}, true, printed.print()), ArgsOutcome::Help);
}

TEST(CorvdriveCommand, TextAndArgumentsForEverySwitchCombination) {
  // A new entry is a project unless told otherwise, so just the pair below has to set the flag.
  Entry project;
  project.first = "/p/my project.cvn";
  Entry pair;
  pair.project = false;
  pair.first = "IMG_1.tif";
  pair.second = "IMG_5.tif";
  for (const char* action : {"autocreate", "autoalign", "stitch"}) {
    // The two bits of flags stand for the two switches: 0 is neither, 1 is /nodisplay, 2 is
    // /overwrite and 3 is both.
    for (int flags = 0; flags < 4; ++flags) {
      Settings s;
      s.deskLocation = "/opt/c d/corvdesk";
      s.action = action;
      s.noDisplay = flags & 1;
      s.overwrite = flags & 2;
      // Each switch brings its own blank at the end and the action adds one in front, so the
      // expected text has two blanks before the action in every combination.
      const std::string switches = std::string(s.noDisplay ? "/nodisplay " : "") + (s.overwrite ? "/overwrite " : "");
      SCOPED_TRACE(std::string(action) + " " + switches);
      // The text form puts quotes around each path and one more pair around the whole line. It is
      // built for "stitch" with a pair as well: refusing such pairs is the work of reading the
      // list, not of building the command.
      EXPECT_EQ(commandText(s, project),
                "\"\"/opt/c d/corvdesk\" " + switches + " /" + action + " \"/p/my project.cvn\"\"");
      EXPECT_EQ(commandText(s, pair),
                "\"\"/opt/c d/corvdesk\" " + switches + " /" + action + " \"IMG_1.tif\" - \"IMG_5.tif\"\"");
      // The argument form has no quotes at all: each argument is an element of its own, so a path
      // with blanks needs none. The order is program, switches, action, files.
      std::vector<std::string> expected = {"/opt/c d/corvdesk"};
      if (s.noDisplay) expected.push_back("/nodisplay");
      if (s.overwrite) expected.push_back("/overwrite");
      expected.push_back(std::string("/") + action);
      // Copied before the pair's arguments are added, since both lists share the same beginning.
      std::vector<std::string> forProject = expected;
      forProject.push_back("/p/my project.cvn");
      EXPECT_EQ(commandArgs(s, project), forProject);
      // The dash between the two images is an argument by itself, not part of either name.
      expected.insert(expected.end(), {"IMG_1.tif", "-", "IMG_5.tif"});
      EXPECT_EQ(commandArgs(s, pair), expected);
    }
  }
}

TEST(CorvdriveLog, TextShowsEveryState) {
  Settings settings;
  settings.lastOptionLine = "-n -w 60";
  // New entries are projects that wait, so entries 0 and 4 need no state.
  std::vector<Entry> entries(7);
  entries[0].first = "a.cvn";
  entries[1].first = "b.cvn";
  entries[1].state = EntryState::Executing;
  entries[1].startTime = "10:00:01";
  entries[2].project = false;
  entries[2].first = "IMG_1.tif";
  entries[2].second = "IMG_2.tif";
  entries[2].state = EntryState::Complete;
  entries[2].startTime = "09:00:00";
  entries[2].endTime = "09:05:00";
  entries[3].first = "d.cvn";
  entries[3].state = EntryState::Failed;
  entries[3].startTime = "09:06:00";
  entries[3].endTime = "09:06:02";
  entries[4].project = false;
  entries[4].first = "x 1.tif";
  entries[4].second = "x 9.tif";
  entries[5].state = EntryState::Refused;  // lines that never run stay as written
  entries[5].asWritten = "74 - 78";
  entries[6].state = EntryState::NotUnderstood;
  entries[6].asWritten = "p1.cvm";
  // Entries are numbered out of 5, not 7, because the refused and the not understood line do not
  // count. An entry that has started or ended is written behind "#", so a later run over this log
  // skips it; waiting entries and the two kept lines have no "#" and are read again. An entry
  // without an end time shows NA.
  EXPECT_EQ(logText(settings, entries, "11:22:33"),
            "#Corvpilot 1.21 Log File, created: 11:22:33\n"
            "#This file can be used as an input file for Corvpilot\n\n"
            "#User specified options:\n-n -w 60\n\n"
            "#[1/5] Waiting:\n\"a.cvn\"\n\n"
            "#[2/5] Executing (10:00:01 - NA):\n#\"b.cvn\"\n\n"
            "#[3/5] Complete (09:00:00 - 09:05:00):\n#\"IMG_1.tif\" - \"IMG_2.tif\"\n\n"
            "#[4/5] Failed (09:06:00 - 09:06:02):\n#\"d.cvn\"\n\n"
            "#[5/5] Waiting:\n\"x 1.tif\" - \"x 9.tif\"\n\n"
            "#Refused:\n74 - 78\n\n"
            "#Not understood:\np1.cvm\n\n");

  // Read back as a list: the waiting entries, the kept lines and the option line count.
  Settings again;
  Captured printed;
  const ListResult reread = readList(logText(settings, entries, "11:22:33"), again, printed.print());
  // Of the five numbered entries the two waiting ones come back. "74 - 78" was refused in the log
  // but is a normal pair here, since the option line read back holds no "-s".
  EXPECT_EQ(describeAll(reread.entries),
            (std::vector<std::string>{"P[a.cvn]", "I[x 1.tif|x 9.tif]", "I[IMG_74.tif|IMG_78.tif]", "U[p1.cvm]"}));
  EXPECT_TRUE(again.noDisplay);
  EXPECT_EQ(again.waitSeconds, 60);
  // The option line is found again in the log as an ordinary line starting with a dash, so a rerun
  // works with the same options.
  EXPECT_EQ(again.lastOptionLine, "-n -w 60");
}

// The user's comment lines stay in the log where they stood, run after run;
// the lines a log writes for itself are written afresh, never twice.
TEST(CorvdriveLog, TheUsersCommentsStayAndTheLogsOwnLinesAreNotDoubled) {
  const std::string list =
      "# weekend panoramas\n"
      "-n\n"
      "#  harbour: shoot again if windy\n"
      "harbour.cvn\n"
      "# [todo] the old town\n"
      "#\n"
      "74 - 78\n"
      "# end\n";
  Settings settings;
  Captured printed;
  ListResult first = readList(list, settings, printed.print());
  EXPECT_EQ(describeAll(first.entries),
            (std::vector<std::string>{"C[# weekend panoramas]", "C[#  harbour: shoot again if windy]", "P[harbour.cvn]",
                                      "C[# [todo] the old town]", "C[#]", "I[IMG_74.tif|IMG_78.tif]", "C[# end]"}));
  // The five comments are entries too, so they take up places in the list; the "Found 2 entries"
  // message leaves them out.
  EXPECT_EQ(first.comments, 5);
  EXPECT_EQ(first.understood(), 3);
  EXPECT_NE(printed.text.find("Found 2 entries in input file\n"), std::string::npos) << printed.text;
  // The states are set by hand as a run would leave them. Index 2 is harbour.cvn and index 5 the
  // pair, as the comments are counted in the index.
  first.entries[2].state = EntryState::Complete;
  first.entries[2].startTime = "10:00:00";
  first.entries[2].endTime = "10:05:00";
  first.entries[5].state = EntryState::Executing;
  first.entries[5].startTime = "10:05:02";
  const std::string log = logText(settings, first.entries, "10:06:00");
  // Comments keep their place between the entries, and the numbering [1/2], [2/2] passes over
  // them. "-n" moves up to the options heading, away from its place between two comments.
  EXPECT_EQ(log,
            "#Corvpilot 1.21 Log File, created: 10:06:00\n"
            "#This file can be used as an input file for Corvpilot\n\n"
            "#User specified options:\n-n\n\n"
            "# weekend panoramas\n#  harbour: shoot again if windy\n\n"
            "#[1/2] Complete (10:00:00 - 10:05:00):\n#\"harbour.cvn\"\n\n"
            "# [todo] the old town\n#\n\n"
            "#[2/2] Executing (10:05:02 - NA):\n#\"IMG_74.tif\" - \"IMG_78.tif\"\n\n"
            "# end\n\n");

  // Read again (a later run on the log): the same comments, nothing of the
  // log's own lines, not the entries that ran; written again, the same text
  // but for the entries.
  Settings again;
  ListResult second = readList(log, again, printed.print());
  // Both entries had run or started, so their lines were behind "#". Those lines must be known as
  // the log's own and dropped; if they were taken for comments, they would pile up with every run.
  EXPECT_EQ(describeAll(second.entries),
            (std::vector<std::string>{"C[# weekend panoramas]", "C[#  harbour: shoot again if windy]",
                                      "C[# [todo] the old town]", "C[#]", "C[# end]"}));
  EXPECT_EQ(again.lastOptionLine, "-n");
  // With no entry left between them, the five comments now follow one another as one block.
  EXPECT_EQ(logText(again, second.entries, "11:00:00"),
            "#Corvpilot 1.21 Log File, created: 11:00:00\n"
            "#This file can be used as an input file for Corvpilot\n\n"
            "#User specified options:\n-n\n\n"
            "# weekend panoramas\n#  harbour: shoot again if windy\n# [todo] the old town\n#\n# end\n\n");

  // Waiting, timed out and kept lines of a log come back as entries under
  // new headings, never with their old ones as comments.
  std::vector<Entry> waiting(3);
  waiting[0].first = "a.cvn";
  waiting[1].first = "b.cvn";
  // A timed-out entry is written without "#" in front, unlike a failed one, so the next run tries
  // it again.
  waiting[1].state = EntryState::TimedOut;
  waiting[2].state = EntryState::NotUnderstood;
  waiting[2].asWritten = "p1.cvm";
  Settings third;
  EXPECT_EQ(describeAll(readList(logText(settings, waiting, "12:00:00"), third, printed.print()).entries),
            (std::vector<std::string>{"P[a.cvn]", "P[b.cvn]", "U[p1.cvm]"}));
}

TEST(CorvdriveLog, WriteReplacesWholeAndNeverFollowsATakenTempName) {
  TempDir tmp;
  const fs::path log = tmp / "list.txt";
  writeFile(log, "old list\n");
  // A stale temporary file and a planted link where the temporary file would go.
  writeFile(tmp / "list.txt.tmp", "stale\n");
  const fs::path victim = tmp / "victim";
  writeFile(victim, "precious\n");
  // With ".tmp" and ".tmp1" both taken, the writer has to move on to another name. Opening ".tmp1"
  // for writing would follow the link and empty the victim file.
  fs::create_symlink(victim, tmp / "list.txt.tmp1");
  Captured printed;
  ASSERT_TRUE(writeLog(log.string(), "new log\n", printed.print()));
  EXPECT_EQ(readFile(log), "new log\n");
  EXPECT_EQ(readFile(victim), "precious\n");
  // A name that is taken is left alone, even if it is just a leftover: its content must not change
  // and the file must not vanish.
  EXPECT_EQ(readFile(tmp / "list.txt.tmp"), "stale\n");
  // The next free name may be used during the write, but must be gone once the log is in place.
  EXPECT_FALSE(fs::exists(tmp / "list.txt.tmp2"));
  EXPECT_EQ(printed.text, "");
}

TEST(CorvdriveLog, FailedWriteLeavesTheLogAsItWas) {
  TempDir tmp;
  Captured printed;
  // No folder for the temporary file.
  const fs::path nowhere = tmp / "no folder" / "list.txt";
  EXPECT_FALSE(writeLog(nowhere.string(), "new\n", printed.print()));
  // The message names the temporary file, because that is the one that could not be created.
  EXPECT_EQ(printed.text, "Error: Cannot write to " + nowhere.string() + ".tmp\n");
  // A log that is a folder cannot be replaced; the temporary file goes away.
  const fs::path folder = tmp / "log";
  fs::create_directory(folder);
  writeFile(folder / "inside.txt", "kept\n");
  // Captured text adds up, so the first message has to go before the second is compared.
  printed.text.clear();
  EXPECT_FALSE(writeLog(folder.string(), "new\n", printed.print()));
  // Here the temporary file could be written and the replacement failed, so the message names the
  // log itself.
  EXPECT_EQ(printed.text, "Error: Cannot write to " + folder.string() + "\n");
  EXPECT_EQ(readFile(folder / "inside.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(tmp / "log.tmp"));
}

// What a file holds decides whether it may be read as a list or replaced by
// the log, whatever its name.
TEST(CorvdriveFiles, ContentTellsAListFromAProjectAnImageOrBinaryData) {
  using namespace std::string_literals;
  // Holds the same traps a list reader would meet: lines starting with "#", and an image path with
  // " - " in it that could pass for a pair.
  const std::string project =
      "# Script file for corvweave\r\n# Created 2024-05-01 by Corvanta\r\n# ProjectFileVersion 1.0.0\r\n"
      "#-jpegquality 90\r\n#-imgfile 4000 3000 \"/photos/pier - 1.jpg\"\r\n\r\n"
      "p f2 w8000 h4000 v360 n\"TIFF_m c:LZW\"\r\nm g1 i0\r\n"
      "o f0 y0 r0 p0 v62 a0 b0 c0 d0 e0 g0 t0\r\n# End of script\r\n";
  struct Case {
    const char* name;
    std::string head;
    FileKind kind;
    std::string_view format;
  };
  // Literals with zero bytes carry the s suffix, which keeps their full length. "Exif" is a
  // literal of its own because "\x00E" would read the E as another hex digit. "BMW tour" begins
  // with the two letters of a BMP file and is still text, so two letters are not enough to decide.
  // The project cut before its "m g1" line is still a project, while comments that resemble
  // project lines do not make a list one. UTF-16 text counts as binary.
  const Case cases[] = {
      {"a list", "# weekend\n-n -o\n/photos/harbour.cvn\n74 - 78\n", FileKind::Text, {}},
      {"a log", logText(Settings{}, std::vector<Entry>(1), "10:00:00"), FileKind::Text, {}},
      {"comments that look like project lines", "#-w 600\n# End of script\nharbour.cvn\n", FileKind::Text, {}},
      {"an empty file", "", FileKind::Text, {}},
      {"a list whose path begins with BM", "BMW tour/pano.cvn\n1 - 2\n", FileKind::Text, {}},
      {"a project file", project, FileKind::Project, {}},
      {"a project cut short", project.substr(0, project.find("m g1")), FileKind::Project, {}},
      {"a project of the older layout", "#-fileversion 1\r\no f0 y0 r0 p0 v50 n\"a.jpg\"\r\n", FileKind::Project, {}},
      {"JPEG", "\xFF\xD8\xFF\xE1\x10\x00" "Exif\0\0"s, FileKind::Image, "JPEG"},
      {"TIFF, Intel order", "II*\0\x08\0\0\0"s, FileKind::Image, "TIFF"},
      {"TIFF, Motorola order", "MM\0*\0\0\0\x08"s, FileKind::Image, "TIFF"},
      {"BigTIFF", "II+\0\x08\0\0\0"s, FileKind::Image, "BigTIFF"},
      {"Photoshop", "8BPS\0\x01\0\0\0\0\0\0"s, FileKind::Image, "Photoshop"},
      {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, FileKind::Image, "PNG"},
      {"GIF", "GIF89a\x10\0\x10\0"s, FileKind::Image, "GIF"},
      {"BMP", "BM\x36\x03\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s, FileKind::Image, "BMP"},
      {"a list saved as UTF-16", "\xFF\xFEp\0.\0c\0v\0n\0\n\0"s, FileKind::Binary, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function gets the bytes from the start of a file and no name, so the extension cannot
    // influence the result.
    const FileJudgement judged = judgeFile(c.head);
    EXPECT_EQ(judged.kind, c.kind);
    EXPECT_EQ(judged.format, c.format);
  }
}
