// What corvdesk takes from files others may have made or cut short: project
// files without their end line, post-processing commands that came with a
// project, and files that are not regular files (a FIFO would keep a reader
// waiting for ever).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desk/mainwindow/commandline.h"
#include "desk/mainwindow/picturesize.h"
#include "desk/metadata/boundedfile.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/fileroutines.h"
#include "desk/services/textutil.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::writeFile;

class SafetyTest : public UnattendedTest {
 protected:
  // A saved project of two images, with a post-processing command.
  std::string savedProject(const std::string& command) {
    cPTObject p;
    for (int k = 1; k <= 2; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = (temp / ("img" + std::to_string(k) + ".jpg")).string();
      image->width = 40;
      image->height = 30;
      p.addFileData(image);
    }
    p.bPostProcess = true;
    p.postProcessCmdLine = command;
    p.currentProjectName = (temp / "p.cvn").string();
    return p.createProjectFile() + "\r\n";
  }
};

// A file without its end line is not opened: a project cut short says so,
// and a file that is no project at all (a photograph, a track, the settings
// file, a text) says that. Either way the file stays as it was.
TEST_F(SafetyTest, AProjectFileWithoutItsEndLineIsNotOpened) {
  const std::string whole = savedProject("");
  const std::size_t end = whole.find("# End of script");
  ASSERT_NE(end, std::string::npos);
  const fs::path path = temp / "p.cvn";
  const std::string cutShort = "The project file " + path.string() +
                               " is incomplete: it ends before its \"# End of script\" line.";
  const std::string noProject = "The file " + path.string() + " is not a project file.";
  struct Case {
    const char* name;
    std::string text;
    bool wholeProjectOnly;  // opening a saved project (not reading a finder's output)
    std::string says;       // the message; none when the file is read
  };
  const std::size_t secondImage = whole.find("#-imgfile", whole.find("#-imgfile") + 1);
  // The older layout: no keyword lines and no end line, images described by their o lines.
  const std::string older = "p w800 h400 f1 v120 n\"JPEG q90\"\r\n"
                            "o w400 h300 f0 y0 p0 r0 v60 n\"" + (temp / "img1.jpg").string() + "\"\r\n"
                            "o w400 h300 f0 y40 p0 r0 v60 n\"" + (temp / "img2.jpg").string() + "\"\r\n"
                            "c n0 N1 x300 y100 X20 Y100 t0\r\nv p1 y1\r\n";
  convert({"-size", "64x48", "gradient:red-blue", (temp / "photo.jpg").string()});
  ASSERT_TRUE(s().saveToDisk());
  const Case cases[] = {
      {"whole", whole, true, ""},
      {"LF line ends", [&] {
         std::string t = whole;
         for (std::size_t at; (at = t.find("\r\n")) != std::string::npos;) t.erase(at, 1);
         return t;
       }(), true, ""},
      {"cut before its end line", whole.substr(0, end), true, cutShort},
      {"cut after the first image", whole.substr(0, secondImage), true, cutShort},
      {"cut within its first line", whole.substr(0, 8), true, cutShort},
      {"cut, and zeros after it", whole.substr(0, secondImage) + std::string(4096, '\0'), true, cutShort},
      {"empty", "", true, cutShort},
      {"older layout", older, true, ""},
      {"older layout, LF line ends", replaceAll(older, "\r\n", "\n"), true, ""},
      {"older layout lines after keyword lines", "#-jpegquality 90\r\n" + older, true, cutShort},
      {"older layout with the keyword lines of its time",
       "#-fileversion 1\r\n#-ProjectStatusCode 3\r\n#-RunEnblendOnOutput 1\r\n" + older, true, ""},
      {"a text without image lines", "shopping list\r\nonions\r\n", true, noProject},
      {"a photograph", readFile(temp / "photo.jpg"), true, noProject},
      {"a GPS track",
       "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
       "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:31:04Z</time></trkpt>\r\n</trkseg></trk></gpx>\r\n",
       true, noProject},
      {"the settings file", readFile(s().m_inifile), true, noProject},
      {"a finder's output has no end line", whole.substr(0, end), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->calls.clear();
    writeFile(path, c.text);
    cPTObject p;
    p.currentProjectName = "before.cvn";
    EXPECT_EQ(p.populateFromProjectFile(path.string(), true, c.wholeProjectOnly), c.says.empty());
    if (c.says.empty()) {
      EXPECT_TRUE(messages().empty());
      EXPECT_EQ(p.currentProjectName, path.string());
    } else {
      ASSERT_EQ(messages().size(), 1u);
      EXPECT_EQ(messages()[0], c.says + "\r\n\r\nIt was not opened.");
      EXPECT_EQ(p.currentProjectName, "before.cvn");  // nothing taken over
      EXPECT_EQ(readFile(path), c.text);
    }
  }
}

// A command read from a project file is marked as such, and never goes into
// the settings file as the user's own command.
TEST_F(SafetyTest, APostProcessingCommandFromAProjectFileIsNotTheUsersOwn) {
  const fs::path path = temp / "p.cvn";
  writeFile(path, savedProject("/usr/bin/touch /tmp/planted"));
  s().LastUsed_postProcessingCmdLine = "mine %f";
  auto p = std::make_shared<cPTObject>();
  ASSERT_TRUE(p->populateFromProjectFile(path.string(), true, true));
  EXPECT_TRUE(p->bPostProcess);
  EXPECT_EQ(p->postProcessCmdLine, "/usr/bin/touch /tmp/planted");
  EXPECT_TRUE(p->postProcessCmdLineFromFile);
  EXPECT_TRUE(p->clone()->postProcessCmdLineFromFile);
  cProjectLastUsed lastUsed(p);
  EXPECT_EQ(lastUsed.postProcessCmdLine(), "mine %f");
  // The user's own command (typed, or confirmed) is the settings' next one.
  lastUsed.setPostProcessCmdLine("typed %f");
  EXPECT_FALSE(p->postProcessCmdLineFromFile);
  EXPECT_EQ(lastUsed.postProcessCmdLine(), "typed %f");
}

TEST_F(SafetyTest, FilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  const fs::path fifo = temp / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = temp / "folder.jpg";
  fs::create_directories(folder);
  const fs::path link = temp / "link.jpg";
  fs::create_symlink(fifo, link);
  const fs::path photo = temp / "photo.jpg";
  writeFile(photo, "not much of a photo");
  const fs::path linkToPhoto = temp / "photo link.jpg";
  fs::create_symlink(photo, linkToPhoto);

  for (const fs::path& path : {fifo, folder, link}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(isRegularFile(path.string()));
    errno = 0;
    EXPECT_EQ(openRegularFileForReading(path.string()), -1);
    EXPECT_EQ(errno, EINVAL);
    cFileReader reader;
    reader.setShowError(false);
    EXPECT_FALSE(reader.ReadFile(path.string()).has_value());
    EXPECT_NE(reader.lastError().find("Not a regular file"), std::string::npos) << reader.lastError();
    EXPECT_EQ(readFileHead(path.string(), 4), "");
    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(readPictureSize(path.string(), w, h));
    cPTObject p;
    EXPECT_FALSE(p.populateFromProjectFile(path.string(), true, true));
  }
  for (const fs::path& path : {photo, linkToPhoto}) {
    EXPECT_TRUE(isRegularFile(path.string()));
    EXPECT_EQ(readFileHead(path.string(), 3), "not");
  }
}

TEST_F(SafetyTest, RelativeImagePathsOnTheCommandLineBecomeAbsolute) {
  const fs::path photos = temp / "photos";
  fs::create_directories(photos);
  for (const char* n : {"img_0001.jpg", "img_0002.jpg", "img_0003.jpg"}) writeFile(photos / n, "x");
  // The range is filled in from the folder the command line was given in,
  // whatever folder this program runs in.
  const DeskCommandLine r =
      parseDeskCommandLine({"/nodisplay", "/autocreate", "photos/img_0001.jpg", "-", "photos/img_0003.jpg"},
                           temp.path().string());
  EXPECT_EQ(r.imageFiles, (std::vector<std::string>{(photos / "img_0001.jpg").string(),
                                                    (photos / "img_0002.jpg").string(),
                                                    (photos / "img_0003.jpg").string()}));
  EXPECT_EQ(r.consoleMessages.back(), "Adding: " + (photos / "img_0003.jpg").string());
  EXPECT_EQ(parseDeskCommandLine({"/stitch", "sub/p.cvn"}, "/here").projectFile, "/here/sub/p.cvn");
}

}  // namespace
}  // namespace corv::desk::test
