// Every reader of a text file, each fed its file twice: as written, and with
// the UTF-8 byte-order mark an editor on Windows puts before the first line.
// Both times the reader reads the file's first entry alike: the mark is no
// part of it. The readers of the programs' own inputs run in this process;
// the command and batch files, and the offsets file beside a GPS track, are
// read by the real programs. A settings file that is no UTF-8 text (UTF-16)
// is not read at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desk/cpeditor/cpediting.h"
#include "desk/mainwindow/menumodel.h"
#include "desk/metadata/cExifFormatter.h"
#include "desk/metadata/cGPSFile.h"
#include "desk/metadata/cGPSTrackpointDatabase.h"
#include "desk/metadata/cLensData.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "desk/workflow/cPhotometricPresets.h"
#include "engine/linereader.h"
#include "engine/records.h"
#include "engine/script.h"
#include "engine/userprojection.h"
#include "platform/ini.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tools/corvdrive/drive.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::runProgram;
using corv::test::writeFile;

// These three bytes are the code point U+FEFF in UTF-8. The readings put them straight in front of
// the first line's text, with no line break between, so a reader that does not strip them sees
// them as the start of its first entry.
const std::string kMark = "\xEF\xBB\xBF";

// Adds only the folder helper to the fixture it derives from. The path it builds on and the calls
// that start corvdesk are inherited, so all three tests below work under the same directory.
class ByteOrderMark : public DeskRunTest {
 protected:
  // A folder of its own for each reading.
  fs::path place(const std::string& name) {
    const fs::path p = dir / name;
    // Removing a path that does not exist is no error, so this serves a first use as well as a
    // folder left over under the same name. Both calls throw on a real failure, which fails the
    // test before a reader could pick up stale files.
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }
};

// One reader: writes its file (with mark or without) into a folder and gives
// back what the reader made of the file's first entry.
struct Reader {
  const char* name;
  // A reader does not assert. On failure it returns other text (empty, an exit code, an error
  // message), and the comparison in the loop then shows that text next to the expected one.
  std::function<std::string(ByteOrderMark& test, const fs::path& folder, const std::string& mark)> read;
  // The same value has to come back from both readings. It must not be empty, since several
  // readers return an empty string when they found no entry at all.
  std::string expected;
};

// To cover a further reader, add one entry to the table; the loop gives it both readings. Let the
// value it returns come from the first line of its file, because a later line would be read
// correctly even if the mark spoiled the first.
TEST_F(ByteOrderMark, EveryTextFileReaderTakesTheMarkBeforeTheFirstLine) {
  DeskApp owner;
  // The pointer is kept here as well as handed to the owner, so that the check after the loop can
  // ask which message boxes were recorded.
  auto dialogs = std::make_shared<ScriptedDialogs>();
  owner.setDialogs(dialogs);
  owner.settings = std::make_shared<cSettings>();
  owner.settings->setDefaults();
  // Declared after the owner and therefore destroyed before it, so the object the scope was given
  // outlives the scope.
  ScopedDeskApp scope(owner);

  const std::vector<Reader> readers = {
      {"settings file (ini)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // The mark lands on the section line. Kept as text, it would stop that line from
         // beginning with a bracket, and the lookup under General would miss the key.
         writeFile(folder / "corvdesk.ini", mark + "[General]\r\nZoomFactor=1.5\r\n[Other]\r\nx=1\r\n");
         platform::IniFile ini;
         ini.load((folder / "corvdesk.ini").string());
         return ini.get("General", "ZoomFactor");
       },
       "1.5"},
      {"batch queue (in the settings file)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "corvdesk.ini", mark + "[General]\r\nBatchProject_1_ScriptName=/photos/first.cvn\r\n"
                                                   "BatchProject_1_OutputName=first\r\n");
         cSettings s;
         s.setDefaults();
         // The path has to be set before the read, which takes no argument. The collection counts
         // from 1, so its first project is item 1, and the count is tested first so that an empty
         // queue gives an empty string.
         s.m_inifile = (folder / "corvdesk.ini").string();
         s.readFromDisk();
         return s.colBatchProjects.count() == 0 ? std::string() : s.colBatchProjects.item(1)->scriptName;
       },
       "/photos/first.cvn"},
      {"script (corvweave)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // The width 600 stands on the first line. The image line says w400, so the two widths
         // cannot be mistaken for each other.
         writeFile(folder / "script.txt", mark + "p w600 h300 f0 v100 n\"TIFF\"\r\nm i0\r\n"
                                                 "o f0 y0 p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 w400 h300 n\"a.jpg\"\r\n");
         // The reader is given an open stream, so the lambda opens the file and closes it again.
         // The binary mode leaves the carriage returns for the reader to deal with.
         std::FILE* file = std::fopen((folder / "script.txt").c_str(), "rb");
         engine::Project project;
         engine::readScriptStream(project, file);
         std::fclose(file);
         return std::to_string(project.output.width);
       },
       "600"},
      {"user projection file (corvweave)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "projection.txt", mark + "XPOS=lon\r\nYPOS=lat\r\nYAW=x\r\nPITCH=y\r\n");
         std::FILE* file = std::fopen((folder / "projection.txt").c_str(), "rb");
         engine::UserProjection projection;
         engine::readUserProjectionStream(projection, file);
         std::fclose(file);
         return projection.xposFormula;  // upper case, as the engine keeps formulas
       },
       "LON"},
      {"list (corvdrive)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // Reading and parsing are two steps: the file's bytes go into a string, and the list is
         // made from that string. The path is compared whole, so a mark kept in the first entry
         // would show as three extra bytes before the first slash. The callback drops whatever
         // text it is given.
         writeFile(folder / "list.txt", mark + "/photos/first.cvn\r\n/photos/second.cvn\r\n");
         std::string text;
         drive::readRegularFile((folder / "list.txt").string(), text, 1 << 20);
         drive::Settings settings;
         const drive::ListResult list = drive::readList(text, settings, [](std::string_view) {});
         return list.entries.empty() ? std::string() : list.entries.front().first;
       },
       "/photos/first.cvn"},
      {"a project named as corvdrive's list (judged before it is read)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "list.txt", mark + "# Script file for corvweave\r\np w600 h300 f0 v100 n\"TIFF\"\r\n");
         std::string text;
         drive::readRegularFile((folder / "list.txt").string(), text, 1 << 20);
         // The judgement gets the text alone, not the path, so the file name list.txt cannot
         // influence it. What tells a project from a list here is the content, which starts
         // directly after the mark.
         return drive::describeKind(drive::judgeFile(text));
       },
       "is a project file"},
      {"batch file (corvcmd)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         const fs::path out = folder / "out.txt";
         // The path is quoted because the folders are named like "reader 12", with a space. The
         // first command has to be recognised as echo for the word to reach the file.
         writeFile(folder / "run.bat", mark + "echo first>\"" + out.string() + "\"\r\necho second\r\n");
         const auto r = runProgram(corv::test::programPath("corvcmd"), {(folder / "run.bat").string()});
         // Five characters are compared, which leaves out the line end that echo writes. Without
         // the output file, the exit code and error text are returned so that the failure explains
         // itself.
         return fs::exists(out) ? readFile(out).substr(0, 5) : "exit " + std::to_string(r.exitCode) + ": " + r.err;
       },
       "first"},
      {"command file (corvrun)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         fs::create_directories(folder / "work");
         // The first line names the folder to work in, and the command then creates a file by a
         // relative name. The program is started one level higher, so finding the file inside work
         // shows that the first line was understood.
         writeFile(folder / "commands.txt", mark + "#" + (folder / "work").string() + "\n/usr/bin/touch first.txt\n");
         corv::test::RunOptions o;
         o.workDir = folder;
         const auto r = runProgram(corv::test::programPath("corvrun"), {"-s", (folder / "commands.txt").string()}, o);
         return fs::exists(folder / "work" / "first.txt") ? std::string("made in its folder")
                                                          : "exit " + std::to_string(r.exitCode) + ": " + r.out;
       },
       "made in its folder"},
      {"project file",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // The date line is put ahead of the usual heading so that the first line carries a value
         // that can be read back. Without metadata the reader returns an empty string.
         writeFile(folder / "p.cvn", mark + "#-ImageDateTime 2010:05:12 14:31:30\r\n# Script file for corvweave\r\n"
                                            "p w600 h300 f0 v100 n\"TIFF\"\r\nm i0\r\n#-imgfile 400 300 \"" +
                                            (folder / "a.jpg").string() +
                                            "\"\r\no f0 y0 p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" +
                                            (folder / "a.jpg").string() + "\"\r\nv\r\n#\r\n# End of script\r\n");
         cPTObject project;
         project.populateFromProjectFile((folder / "p.cvn").string(), true, true);
         const auto& m = project.projectMetadata();
         return m ? m->dateTime : std::string();
       },
       "2010:05:12 14:31:30"},
      {"UTC offsets file (gps_exif_utc_offsets.txt)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // The line covers 1 to 31 May 2010, and the time asked for, 12 May 14:31:30, lies inside
         // it. Both offsets are 7200, so the result is the same whichever of them is taken.
         writeFile(folder / "gps_exif_utc_offsets.txt",
                   mark + "2010:05:01 00:00:00,2010:05:31 00:00:00,7200,7200\r\n# later\r\n");
         cGPSTrackpointDatabase db;
         db.trackPointFileDirectory = folder.string();
         return vbText(db.getExifUTCOffsetFromFile(DateTime{2010, 5, 12, 14, 31, 30}, ""));
       },
       "7200"},
      {"GPS track (GPX)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "walk.gpx", mark + "<?xml version=\"1.0\"?>\r\n<gpx><trk><trkseg>\r\n"
                                               "<trkpt lat=\"46.5\" lon=\"7.5\"><time>2010-05-12T10:31:00Z</time></trkpt>\r\n"
                                               "</trkseg></trk></gpx>\r\n");
         cGPSFile f;
         f.filename = (folder / "walk.gpx").string();
         f.parseFile(false);
         // When there are no track points, the parser's own error text is returned, so a rejected
         // file shows its reason in the failure message.
         return f.getTrackPointCount() == 0 ? f.lastError() : vbText((*f.trackPoints())[0].latitude);
       },
       "46.5"},
      {"crop-factor table (qrv_multiplier.txt)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // The picture supplies the make and model (TIFF tags 271 and 272) that the table is
         // searched for. They equal the first row, which gives 1.6; the second row would give 2. A
         // mark left on "Make A" would spoil the match. The mark goes into the table and not into
         // the picture.
         TiffBuilder t;
         const int ifd0 = t.addDirectory();
         t.ascii(ifd0, 271, "Make A");
         t.ascii(ifd0, 272, "Model A");
         writeFile(folder / "photo.jpg", t.buildJpeg());
         writeFile(folder / "qrv_multiplier.txt", mark + "Make A|Model A|1.6\r\nMake B|Model B|2\r\n");
         cExifFormatter f;
         f.settings.extractEXIFFromRaw = false;
         f.multiplierTableFile = (folder / "qrv_multiplier.txt").string();
         f.ReadFile((folder / "photo.jpg").string());
         return f.lookupMultiplier();
       },
       "1.6"},
      {"lens presets",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         cLensData first, second;
         first.setData("First lens", 62.5f, 0, 0, -0.01f, 0, 1, 0, 0, 0, 1.5f);
         second.setData("Second lens", 40, 0, 0, 0, 0, 1, 0, 0, 0, 1);
         // The lines are produced by the lens class itself, so this case follows its format if
         // that changes. The database counts from 1: with the first line lost, item 1 could not be
         // the first lens.
         writeFile(folder / "presets.txt", mark + first.getformattedData() + "\r\n" + second.getformattedData() + "\r\n");
         cLensDatabase db;
         db.databaseName = (folder / "presets.txt").string();
         db.readFromFile();
         return db.getLensDataCount() == 0 ? std::string() : db.getLensData(1)->name;
       },
       "First lens"},
      {"photometric presets",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "photometric_settings.txt", mark + "First|TestCam|5.6|50|X0.5\r\nSecond|TestCam|8|50|X1\r\n");
         const cPhotometricPresets presets((folder / "photometric_settings.txt").string());
         // The lookup is by name, so a preset stored with the mark in front of its name would not
         // be found and the result would be empty.
         return presets.containsPreset("First") ? std::string("First") : std::string();
       },
       "First"},
      {"mask file",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         // One line describes one polygon with four corners, from 10,20 to 300,400. It is the
         // whole file, so losing it gives "0 polygon", as does a file that could not be read.
         writeFile(folder / "masks.txt", mark + "r i0 m1 x10 y20 x300 y20 x300 y400 x10 y400\r\n");
         const auto lines = readFileLines((folder / "masks.txt").string());
         return std::to_string(lines ? readMaskFileLines(*lines).polygons.size() : 0) + " polygon";
       },
       "1 polygon"},
      {"menu file (links, user tools)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "links.txt", mark + "First,https://example.org/\r\nSecond,https://example.com/\r\n");
         const auto links = cDynamicMenuHelper().populateMenuWithLinks((folder / "links.txt").string());
         // The caption is the part before the comma, so it is the piece of the line that directly
         // follows the mark.
         return links.empty() ? std::string() : links.front().caption;
       },
       "First"},
      {"any other text file read through cFileReader (results read back, logs, the settings view)",
       [](ByteOrderMark&, const fs::path& folder, const std::string& mark) {
         writeFile(folder / "lines.txt", mark + "first line\r\nsecond line\r\n");
         cFileReader reader;
         const auto lines = reader.ReadFile((folder / "lines.txt").string());
         return lines && !lines->empty() ? lines->front() : std::string();
       },
       "first line"},
  };

  // Numbers the folders as well as counting the readings: the reader at index k in the table gets
  // folders 2k and 2k+1, so its marked reading cannot find files from its plain one.
  std::size_t cases = 0;
  for (const Reader& reader : readers) {
    // The plain text goes first. If that reading fails too, the cause is the reader or the
    // expected value, not the mark.
    for (const std::string& mark : {std::string(), kMark}) {
      SCOPED_TRACE(std::string(reader.name) + (mark.empty() ? ", as written" : ", after a byte-order mark"));
      const fs::path folder = place("reader " + std::to_string(cases));
      // An expectation rather than an assertion, so one failing reader does not keep the rest from
      // being tried. The trace above adds its name to the message.
      EXPECT_EQ(reader.read(*this, folder, mark), reader.expected);
      ++cases;
    }
  }
  // Checked once for all readings together: a reader that returned the right value but put up a
  // message box still fails the test.
  EXPECT_TRUE(dialogs->texts("messageBox").empty()) << ::testing::PrintToString(dialogs->texts("messageBox"));
  std::cout << readers.size() << " readers, " << cases << " readings\n";
}

// The offsets file beside a GPS track, written with a byte-order mark, read by
// "/gps": its first entry (the camera's clock 2 h ahead of UTC) places the
// photograph where the track was at 12:31:30 UTC, not where it was two hours
// earlier by the setting's 4 h.
TEST_F(ByteOrderMark, TheOffsetsFileOfGpsRuns) {
  for (const std::string& mark : {std::string(), kMark}) {
    SCOPED_TRACE(mark.empty() ? "as written" : "after a byte-order mark");
    const fs::path folder = place(mark.empty() ? "plain" : "marked");
    for (const char* name : {"a.jpg", "b.jpg"}) {
      // The pictures are made at 400 by 300, the size the project's image lines state. The setup
      // steps use assertions, since the run below means nothing without its photographs.
      const auto r = runProgram("/usr/bin/convert", {"-size", "400x300", "gradient:red-blue", (folder / name).string()});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Only a.jpg is given a time, the same one the project carries. It says nothing of a time
    // zone, so an offset is needed to place it on the track, whose times are in UTC.
    const auto r = runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2010:05:12 14:31:30",
                                                    (folder / "a.jpg").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The two points sit exactly on the candidate times. 14:31:30 less 7200 s is 12:31:30, the
    // point at 30, 40; less 4 h it is 10:31:30, the point at 10, 20. No value between points is
    // involved, so the result shows plainly which offset was used.
    writeFile(folder / "walk.gpx", "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                                   "<trkpt lat=\"10\" lon=\"20\"><time>2010-05-12T10:31:30Z</time></trkpt>\r\n"
                                   "<trkpt lat=\"30\" lon=\"40\"><time>2010-05-12T12:31:30Z</time></trkpt>\r\n"
                                   "</trkseg></trk></gpx>\r\n");
    writeFile(folder / "gps_exif_utc_offsets.txt", mark + "2010:05:01 00:00:00,2010:05:31 00:00:00,7200,7200\r\n");
    // Latitude and longitude start at 0, so the 30 and 40 checked at the end must have been
    // written by the run.
    std::string text = "# Script file for corvweave\r\n#\r\n#-ImageDateTime 2010:05:12 14:31:30\r\n"
                       "#-ImageGPSLongitude 0\r\n#-ImageGPSLatitude 0\r\n#-ImageGPSAltitude 0\r\n"
                       "p w600 h300 f1 v100 n\"TIFF\"\r\nm i0 g1 f0\r\n";
    for (const char* name : {"a.jpg", "b.jpg"}) {
      const std::string image = (folder / name).string();
      text += "#-imgfile 400 300 \"" + image + "\"\r\no f0 y0 p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
    }
    text += "v\r\n#\r\n# End of script\r\n";
    const fs::path project = folder / "p.cvn";
    writeFile(project, text);
    corv::test::RunOptions o = deskOptions();
    o.timeoutSeconds = 60;
    const auto run = desk({"/nodisplay", "/gps", project.string()}, o);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The project file is read again after the run, so this checks what was saved, not just what
    // was printed.
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "30") << run.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "40");
  }
}

// The settings file saved as UTF-16 by an editor, as corvdesk starts for an
// unattended run: the run says once, on standard output, which file it could
// not read and why, and leaves the file as it was.
TEST_F(ByteOrderMark, ASettingsFileInUtf16IsNamedOnceAndLeftAsItIs) {
  const fs::path ini = dir / "config" / "Corvanta" / "corvdesk.ini";
  // The file has to be in place before corvdesk starts, and its folders are created first.
  fs::create_directories(ini.parent_path());
  std::string bytes = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero byte, so Z is stored as 5A 00.
  // Appending a braced list keeps the zero, which a string literal would lose at its terminator.
  for (char c : std::string("[General]\r\nZoomFactor=1.5\r\nRecentlyUsed_1=/photos/first.cvn\r\n")) bytes += {c, '\0'};
  writeFile(ini, bytes);
  const auto run = desk({"/nodisplay"});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  // The whole sentence is matched, with the full path and the encoding, so a message about another
  // file or with another reason does not count.
  const std::string said = "MsgBox: Settings: Could not read the settings file " + ini.string() +
                           ": it is saved as UTF-16 text (little-endian).";
  const std::size_t at = run.out.find(said);
  EXPECT_NE(at, std::string::npos) << run.out;
  // The search resumes one character after the first match, so a second copy would be found. If
  // there was no first match, adding 1 wraps round to 0 and the whole output is searched again
  // without result; then only the expectation above fails.
  EXPECT_EQ(run.out.find(said, at + 1), std::string::npos) << run.out;
  // Compared byte for byte, mark and zero bytes included, so a run that saved its own settings
  // over the file would be noticed.
  EXPECT_EQ(readFile(ini), bytes);
}

}  // namespace
}  // namespace corv::desk::test
