// corvdesk started with something at the settings file's name that is no
// regular file: the real program, offscreen, with an action that ends by
// itself. It must not wait on the thing, must do its work with the default
// settings, say once on standard output which file it could not read and why,
// and leave the thing as it was.
#include <sys/stat.h>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::runProgram;
using corv::test::writeFile;

// What is at a name, not following a link: its kind and a link's target.
std::string whatIsAt(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISDIR(st.st_mode)) return "folder";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

// Two photographs, a GPS track and a project of them in folder, for "/gps".
fs::path gpsProject(const fs::path& folder) {
  fs::create_directories(folder);
  std::string text = "# Script file for corvweave\r\n#\r\n#-ImageDateTime 2010:05:12 14:31:30\r\n"
                     "#-ImageGPSLongitude 0\r\n#-ImageGPSLatitude 0\r\n#-ImageGPSAltitude 0\r\n"
                     "p w600 h300 f1 v100 n\"TIFF\"\r\nm i0 g1 f0\r\n";
  for (const char* name : {"a.jpg", "b.jpg"}) {
    const std::string image = (folder / name).string();
    const auto r = runProgram("/usr/bin/convert", {"-size", "400x300", "gradient:red-blue", image});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    text += "#-imgfile 400 300 \"" + image + "\"\r\no f0 y0 p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
  }
  const auto r = runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2010:05:12 14:31:30",
                                                  (folder / "a.jpg").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  writeFile(folder / "walk.gpx", "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                                 "<trkpt lat=\"10\" lon=\"20\"><time>2010-05-12T10:31:30Z</time></trkpt>\r\n"
                                 "<trkpt lat=\"30\" lon=\"40\"><time>2010-05-12T12:31:30Z</time></trkpt>\r\n"
                                 "</trkseg></trk></gpx>\r\n");
  text += "v\r\n#\r\n# End of script\r\n";
  writeFile(folder / "p.cvn", text);
  return folder / "p.cvn";
}

TEST_F(DeskRunTest, ASettingsFileThatIsNoRegularFileIsNeverWaitedOnAndStaysAsItWas) {
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"pipe", "it is a named pipe (FIFO), not a regular file"},
      {"link to a pipe", "it is a named pipe (FIFO), not a regular file"},
      {"folder", "Is a directory"},
      {"link to a device", "it is a character device, not a regular file"},
  };
  const fs::path ini = dir / "config" / "Corvanta" / "corvdesk.ini";
  fs::create_directories(ini.parent_path());
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    fs::remove_all(ini);
    fs::path pipe;
    fs::path target;
    if (name == "pipe" || name == "link to a pipe") {
      pipe = name == "pipe" ? ini : dir / ("dotfiles" + std::to_string(round)) / "corvdesk.ini";
      fs::create_directories(pipe.parent_path());
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      if (pipe != ini) target = pipe;
    } else if (name == "folder") {
      fs::create_directory(ini);
    } else {
      target = "/dev/null";
    }
    if (!target.empty()) fs::create_symlink(target, ini);
    const std::string before = whatIsAt(ini);
    const fs::path project = gpsProject(dir / ("photos " + std::to_string(++round)));

    corv::test::RunOptions o = deskOptions();
    o.timeoutSeconds = 60;  // a run that waits on the pipe is killed then
    const auto run = desk({"/nodisplay", "/gps", project.string()}, o);
    EXPECT_FALSE(run.timedOut) << "corvdesk waited on the settings file";
    if (run.timedOut) continue;
    // The work is done with the default settings: the camera's clock taken
    // as 4 h ahead of UTC places the photograph at the track's 10:31:30.
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << run.out;
    // Said once, naming the file (and where the link leads) and why.
    const std::string named = target.empty() ? ini.string() : ini.string() + " (a symbolic link to " + target.string() + ")";
    const std::string said = "MsgBox: Settings: Could not read the settings file " + named + ": " + c.why + ".";
    const std::size_t at = run.out.find(said);
    EXPECT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Could not read the settings file", at + said.size()), std::string::npos) << run.out;
    EXPECT_EQ(whatIsAt(ini), before);
    if (!pipe.empty()) {
      EXPECT_TRUE(fs::is_fifo(pipe));
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
