// corvdesk from the command line on project files of other layouts and other
// hands: the older layout, a photograph whose EXIF texts hold keyword lines,
// image names stored on Windows, a FIFO named as a photograph and an output
// format no stitcher knows. The real program, offscreen.
#include <sys/stat.h>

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

}  // namespace
}  // namespace corv::desk::test
