// corvdesk from the command line on project files of other layouts and other
// hands: the older layout, a photograph whose EXIF texts hold keyword lines,
// image names stored on Windows, a FIFO named as a photograph and an output
// format no stitcher knows. The real program, offscreen.
#include <sys/stat.h>

#include <algorithm>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class ProjectFileRun : public DeskRunTest {
 protected:
  ProjectFileRun() {
    fs::create_directories(folder / "sub");
    for (const char* name : {"sub/a.jpg", "b.jpg"}) {
      const auto r = corv::test::runProgram(
          "/usr/bin/convert", {"-seed", "3", "-size", "400x300", "plasma:fractal", "-depth", "8", (folder / name).string()});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }

  // A project of today's layout naming its two images as stored (yaws 0 and
  // 40), with extra keyword lines and the p line's format token.
  fs::path writeProject(const std::string& name, const std::string& first, const std::string& second,
                        const std::string& keywords = "", const std::string& format = "TIFF") {
    std::string text = "# Script file for corvweave\r\n#\r\n#-jpegquality 90\r\n#-OutputFormat " + format + "\r\n" +
                       keywords + "p w600 h300 f1 v100 n\"" + format + "\"\r\nm i0 g1 f0\r\n";
    int yaw = 0;
    for (const std::string& image : {first, second}) {
      text += "#-imgfile 400 300 \"" + image + "\"\r\n";
      text += "o f0 y" + std::to_string(yaw) + " p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
      yaw += 40;
    }
    text += "c n0 N1 x300 y100 X20 Y100 t0\r\nv\r\n#\r\n# End of script\r\n";
    const fs::path path = folder / name;
    writeFile(path, text);
    return path;
  }

  // The lines of a file that begin with text.
  static std::size_t linesBeginningWith(const fs::path& file, const std::string& text) {
    std::size_t n = 0;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) n += line.rfind(text, 0) == 0;
    return n;
  }

  const fs::path folder = dir / "trip";
  const std::string a = (folder / "sub" / "a.jpg").string(), b = (folder / "b.jpg").string();
};

TEST_F(ProjectFileRun, AProjectOfTheOlderLayoutOpensAndIsSavedInTodaysLayout) {
  const fs::path old = folder / "old.cvn";
  writeFile(old, "p w800 h400 f1 v120 n\"JPEG q90\"\r\n"
                 "o w400 h300 f0 y0 p0 r0 v60 n\"" + a + "\"\r\n"
                 "o w400 h300 f0 y40 p0 r0 v60 n\"" + b + "\"\r\n"
                 "c n0 N1 x300 y100 X20 Y100 t0\r\nv p1 y1\r\n");
  const auto r = desk({"/nodisplay", "/gps", old.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(linesBeginningWith(old, "# End of script"), 1u) << readFile(old);
  EXPECT_EQ(linesBeginningWith(old, "#-imgfile 400 300 \""), 2u);
  EXPECT_EQ(projectYaws(old), (std::vector<double>{0, 40}));
  EXPECT_EQ(linesBeginningWith(old, "c n0 N1 x300 y100 X20 Y100 t0"), 1u);
  EXPECT_EQ(linesBeginningWith(old, "v p1 y1\r"), 1u);
}

TEST_F(ProjectFileRun, TextsOfAPhotographStayOnTheirLine) {
  const std::string model = "Cam\r\n#-EnablePostProcess 1\r\n#-PostProcessCmdLine touch PWNED\r\n#-jpegquality 3";
  ASSERT_EQ(corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-Model=" + model, a}).exitCode, 0);
  const fs::path project = writeProject("p.cvn", a, b);
  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE(save);
    const auto r = desk({"/nodisplay", "/gps", project.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(linesBeginningWith(project, "#-jpegquality"), 1u) << readFile(project);
    EXPECT_EQ(projectValue(project, "jpegquality"), "90");
    EXPECT_EQ(linesBeginningWith(project, "#-EnablePostProcess"), 1u);
    EXPECT_EQ(projectValue(project, "EnablePostProcess"), "0");
    EXPECT_EQ(projectValue(project, "PostProcessCmdLine"), "");
    EXPECT_EQ(projectValue(project, "EXIF Camera Model"),
              "Cam #-EnablePostProcess 1 #-PostProcessCmdLine touch PWNED #-jpegquality 3");
  }
  EXPECT_FALSE(fs::exists(folder / "PWNED"));
}

TEST_F(ProjectFileRun, NamesStoredOnWindowsAreFoundAndAnUnknownFormatMakesNothing) {
  // Relative names with "\" between their folders: the panorama is made.
  const fs::path windows = writeProject("windows.cvn", "sub\\a.jpg", "b.jpg");
  const auto made = desk({"/nodisplay", "/stitch", windows.string()});
  EXPECT_EQ(made.exitCode, 0) << made.out;
  EXPECT_FALSE(contains(made.out, "File not found")) << made.out;
  EXPECT_TRUE(fs::exists(folder / "windows0001.tif")) << made.out << "\n" << ::testing::PrintToString(listing(folder));

  // An output format no stitcher knows: the run ends before anything is made.
  const fs::path unknown = writeProject("unknown.cvn", a, b, "", "FOO");
  const auto before = listing(folder);
  const auto refused = desk({"/nodisplay", "/stitch", unknown.string()});
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_TRUE(contains(refused.out, "Don't recognize")) << refused.out;
  EXPECT_TRUE(contains(refused.out, "output file format (-1) is not one of the formats")) << refused.out;
  EXPECT_FALSE(contains(refused.out, "Starting Stitching")) << refused.out;
  EXPECT_EQ(listing(folder), before);
}

// Saved with short file names one folder below its photographs: the
// "#-imgfile" lines hold bare names, the o lines the full paths. The
// photographs are found by their o lines, and every save keeps those paths.
TEST_F(ProjectFileRun, ShortNamesOutsideTheProjectFolderKeepTheirFullPaths) {
  fs::create_directories(dir / "config" / "Corvanta");
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini", "[Advanced]\r\nuseShortFileNames=True\r\n");
  fs::create_directories(folder / "proj");
  const fs::path project = folder / "proj" / "short.cvn";
  std::string text = "# Script file for corvweave\r\n#\r\np w600 h300 f1 v100 n\"TIFF\"\r\nm i0 g1 f0\r\n";
  int yaw = 0;
  for (const std::string& image : {a, b}) {
    text += "#-imgfile 400 300 \"" + fs::path(image).filename().string() + "\"\r\n";
    text += "o f0 y" + std::to_string(yaw) + " p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
    yaw += 40;
  }
  writeFile(project, text + "c n0 N1 x300 y100 X20 Y100 t0\r\nv\r\n#\r\n# End of script\r\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto r = desk({"/nodisplay", "/gps", project.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "not found")) << r.out;
    const std::string saved = readFile(project);
    EXPECT_TRUE(contains(saved, "#-imgfile 400 300 \"a.jpg\"\r\n")) << saved;
    EXPECT_TRUE(contains(saved, "#-imgfile 400 300 \"b.jpg\"\r\n")) << saved;
    EXPECT_TRUE(contains(saved, "n\"" + a + "\"")) << saved;
    EXPECT_TRUE(contains(saved, "n\"" + b + "\"")) << saved;
    EXPECT_EQ(linesBeginningWith(project, "o "), 2u);
  }
}

TEST_F(ProjectFileRun, AFifoNamedAsAPhotographEndsTheRun) {
  const fs::path fifo = folder / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path project = writeProject("fifo.cvn", fifo.string(), b);
  auto options = deskOptions();
  options.timeoutSeconds = 120;  // a reader that waits on the FIFO ends the test, not the suite
  for (const char* action : {"/gps", "/stitch"}) {
    SCOPED_TRACE(action);
    const auto r = desk({"/nodisplay", action, project.string()}, options);
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_TRUE(contains(r.out, "Not a regular file")) << r.out;
    if (std::string(action) == "/stitch") {
      EXPECT_EQ(r.exitCode, 1) << r.out;
    }
  }
}

// The images of a project file in order (its "#-imgfile" names, or the n"..."
// of its o lines in the older layout) and the pair of names each c line joins.
std::vector<std::pair<std::string, std::string>> joinedNames(const fs::path& project) {
  std::vector<std::string> images, cLines;
  bool olderLayout = true;
  std::istringstream in(readFile(project));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto quoted = [&line](std::size_t from) {
      const std::size_t open = line.find('"', from);
      return line.substr(open + 1, line.find('"', open + 1) - open - 1);
    };
    if (line.rfind("#-imgfile", 0) == 0) {
      if (olderLayout) images.clear();
      olderLayout = false;
      images.push_back(quoted(0));
    } else if (olderLayout && line.rfind("o ", 0) == 0) {
      images.push_back(quoted(line.find(" n\"")));
    } else if (line.rfind("c ", 0) == 0) {
      cLines.push_back(line);
    }
  }
  std::vector<std::pair<std::string, std::string>> joined;
  for (const std::string& line : cLines) {
    const auto number = [&line](const char* field) { return std::stoul(line.substr(line.find(field) + 2)); };
    joined.emplace_back(images.at(number(" n")), images.at(number(" N")));
  }
  std::sort(joined.begin(), joined.end());
  return joined;
}

// Damaged project files run unattended: a file whose image lines cannot all
// be taken is refused whole (exit code 1, nothing written, the file as it
// was); the others are read, and every control point still joins the
// photographs it joined.
TEST_F(ProjectFileRun, DamagedProjectFilesAreRefusedWholeOrKeepEveryPointOnItsPhotographs) {
  const std::string latin1 = (folder / "caf\xe9.jpg").string(), c = (folder / "c.jpg").string();
  fs::copy_file(b, latin1);
  fs::copy_file(b, c);
  const std::string link = (folder / "link.jpg").string();
  fs::create_symlink(b, link);
  const auto project = [&](const std::string& first, const std::string& second, const std::string& third,
                           const std::string& secondSize) {
    std::string text = "# Script file for corvweave\r\n#\r\n#-jpegquality 90\r\n#-OutputFormat TIFF\r\n"
                       "p w900 h300 f1 v120 n\"TIFF\"\r\nm i0 g1 f0\r\n";
    int k = 0;
    for (const std::string& image : {first, second, third}) {
      text += "#-imgfile " + (k == 1 ? secondSize : std::string("400 300")) + " \"" + image + "\"\r\n";
      text += "o f0 y" + std::to_string(40 * k++) + " p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
    }
    for (int j = 0; j < 3; ++j)
      text += "c n0 N1 x" + std::to_string(300 + j) + " y100 X20 Y100 t0\r\nc n1 N2 x" + std::to_string(300 + j) +
              " y200 X20 Y200 t0\r\n";
    return text + "v y1 y2\r\n#\r\n# End of script\r\n";
  };
  const std::string older = "#-ProjectStatusCode 3\r\n#-RunEnblendOnOutput 0\r\np w900 h300 f1 v120 n\"TIFF\"\r\n"
                            "o w400 h300 f0 y0 p0 r0 v60 n\"" + a + "\"\r\n"
                            "o w400 h300 f0 y40 p0 r0 v60 n\"" + b + "\"\r\n"
                            "o w400 h300 f0 y80 p0 r0 v60 n\"" + c + "\"\r\n"
                            "c n0 N1 x300 y100 X20 Y100 t0\r\nc n1 N2 x300 y200 X20 Y200 t0\r\nv y1 y2\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // what the refusal says; none for a file that is read
    bool gpsOnly = false;  // refused as it is read: one action shows it
  };
  const Case cases[] = {
      {"an unreadable image line", project(a, b, c, "400 3OO"), "Line 9 of the project file"},
      {"one photograph twice", project(a, b, b, "400 300"), "a second time"},
      // The same photograph under other spellings of its path, or through a link.
      {"twice, through \"/./\"", project(a, b, folder.string() + "/./b.jpg", "400 300"), "a second time", true},
      {"twice, through \"//\"", project(a, b, folder.string() + "//b.jpg", "400 300"), "a second time", true},
      {"twice, through \"sub/..\"", project(a, b, folder.string() + "/sub/../b.jpg", "400 300"), "a second time", true},
      {"twice, relative beside absolute", project(a, b, "b.jpg", "400 300"), "a second time", true},
      {"twice, through a symbolic link", project(a, b, link, "400 300"), "a second time", true},
      {"a name of a megabyte", project(a, folder.string() + "/" + std::string(1 << 20, 'x') + ".jpg", c, "400 300"),
       "longer than any file system allows"},
      {"the older layout with old keyword lines", older, nullptr},
      {"a name that is not UTF-8", project(a, latin1, c, "400 300"), nullptr},
  };
  for (const Case& k : cases) {
    const fs::path path = folder / "damaged.cvn";
    for (const char* action : {"/gps", "/stitch"}) {
      if (k.gpsOnly && std::string(action) != "/gps") continue;
      SCOPED_TRACE(std::string(k.name) + " " + action);
      writeFile(path, k.text);
      const auto joined = joinedNames(path);
      const auto before = listing(folder);
      const auto r = desk({"/nodisplay", action, path.string()});
      if (k.refusal) {
        EXPECT_EQ(r.exitCode, 1) << r.out.substr(0, 2000);
        EXPECT_TRUE(contains(r.out, k.refusal)) << r.out.substr(0, 2000);
        EXPECT_TRUE(contains(r.out, "The project was not opened")) << r.out.substr(0, 2000);
        EXPECT_LT(r.out.size(), 20000u);
        EXPECT_EQ(readFile(path), k.text);
        EXPECT_EQ(listing(folder), before);
        continue;
      }
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_FALSE(contains(r.out, "File not found")) << r.out;
      EXPECT_FALSE(contains(r.out, "Error loading image")) << r.out;
      EXPECT_EQ(joinedNames(path), joined);
      if (std::string(action) == "/stitch") {
        EXPECT_TRUE(fs::exists(folder / "damaged0001.tif")) << r.out;
        fs::remove(folder / "damaged0001.tif");
      } else {
        EXPECT_EQ(linesBeginningWith(path, "#-imgfile 400 300 \""), 3u);  // saved in today's layout
      }
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
