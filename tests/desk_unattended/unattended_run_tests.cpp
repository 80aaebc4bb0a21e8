// corvdesk's command line on inputs others may have made: photographs of a
// range that cannot be read, project files that are FIFOs, cut short or carry
// a command of their own, and links planted in the shared temporary folder
// under the names a run is about to use. The real program, offscreen.
#include <sys/stat.h>

#include <ctime>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

// The lines of standard output that begin with text.
std::size_t linesBeginningWith(const std::string& out, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < out.size();) {
    if (out.compare(at, text.size(), text) == 0) ++n;
    const std::size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// The value of a project file's key line replaced (the line must be there).
std::string withKey(std::string text, const std::string& key, const std::string& value) {
  const std::size_t at = text.find("#-" + key);
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  text.replace(at, text.find('\r', at) - at, "#-" + key + " " + value);
  return text;
}

TEST_F(DeskRunTest, UnreadablePhotographsProjectsAndCommandsOfAProject) {
  // Seven photographs 10 degrees apart; three of the range cannot be read.
  const fs::path folder = dir / "photos";
  const auto photos = photograph(folder, {-40, -30, -20, -10, 0, 10, 20});
  writeFile(photos[1], "this is no photograph\n");
  writeFile(photos[3], "");
  fs::remove(photos[5]);
  ASSERT_EQ(::mkfifo(photos[5].c_str(), 0600), 0);

  // Relative paths with a folder, from the folder above.
  auto options = deskOptions();
  options.timeoutSeconds = 300;  // a reader that waits on the FIFO ends the test, not the suite
  const auto made = desk({"/nodisplay", "/autocreate", "photos/img_0001.jpg", "-", "photos/img_0007.jpg"}, options);
  ASSERT_FALSE(made.timedOut) << made.out;
  EXPECT_EQ(made.exitCode, 1) << made.out << made.err;
  for (const std::size_t k : {1u, 3u, 5u}) {
    EXPECT_TRUE(contains(made.out, "Error encountered while trying to load image: " + photos[k])) << made.out;
    EXPECT_TRUE(contains(made.out, "\nIgnoring: " + photos[k] + "\n")) << made.out;
  }
  EXPECT_EQ(linesBeginningWith(made.out, "Ignoring: "), 3u) << made.out;
  // Each console message is a line of its own; Qt's own notes stay out.
  EXPECT_EQ(linesBeginningWith(made.out, "Parsing arg: "), 5u) << made.out;
  EXPECT_EQ(linesBeginningWith(made.out, "Adding: " + folder.string() + "/img_000"), 7u) << made.out;
  EXPECT_FALSE(contains(made.out + made.err, "This plugin does not support")) << made.err;
  // The panorama of the others was made.
  const fs::path project = folder / "img_0001-img_0007.cvn";
  ASSERT_TRUE(fs::exists(project)) << made.out;
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_00070001.tif")) << made.out;
  EXPECT_EQ(projectYaws(project).size(), 4u);

  // A post-processing command that came with the project does not run
  // unattended; the panorama is made without it. Links planted in the shared
  // temporary folder under the names of the next minutes are not followed.
  const fs::path marker = dir / "post-processed";
  const std::string command = "/usr/bin/touch " + marker.string();
  const std::string saved = withKey(withKey(readFile(project), "EnablePostProcess", "1"), "PostProcessCmdLine", command);
  writeFile(project, saved);
  const fs::path victim = dir / "victim.txt";
  writeFile(victim, "precious");
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 180; ++second) {
    const std::time_t t = now + second;
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    for (const char* tag : {"batch", "logfile", "stitchcmd", "incheck", "outcheck", "blendcmd", "blendcheck",
                            "postproccmd", "filenameMap"})
      for (const char* name : {"img_0001-img_0007", "img_0001-img_00070002"}) {
        const std::string ext = std::string(tag) == "batch" ? ".bat" : ".txt";
        fs::create_symlink(victim, dir / "tmp" / ("qrv_" + std::string(stamp) + "_" + tag + "_" + name + ext));
      }
  }
  fs::remove(folder / "img_0001-img_00070001.tif");
  const auto stitched = desk({"/nodisplay", "/stitch", project.string()});
  EXPECT_EQ(stitched.exitCode, 0) << stitched.out;
  EXPECT_TRUE(contains(stitched.out, "The post-processing command of this project was not run")) << stitched.out;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(readFile(victim), "precious");
  for (const auto& e : fs::directory_iterator(dir / "tmp")) EXPECT_TRUE(fs::is_symlink(e.path())) << e.path();
  std::size_t panoramas = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".tif" && e.path().filename().string().rfind("img_0001-img_00070", 0) == 0) ++panoramas;
  EXPECT_GE(panoramas, 1u);

  // The settings the run saved did not take the project's command for the user's.
  const fs::path ini = dir / "config" / "Corvanta" / "corvdesk.ini";
  if (fs::exists(ini)) {
    EXPECT_FALSE(contains(readFile(ini), command)) << readFile(ini);
  }

  // The same command in the user's own settings runs.
  fs::create_directories(ini.parent_path());
  writeFile(ini, "[LastUsed]\r\nLastUsed_postProcessingCmdLine=" + command + "\r\n");
  const auto allowed = desk({"/nodisplay", "/stitch", project.string()});
  EXPECT_EQ(allowed.exitCode, 0) << allowed.out;
  EXPECT_TRUE(fs::exists(marker)) << allowed.out;
  fs::remove(ini);

  // Projects that cannot be read: refused, exit code 1, never saved over.
  const fs::path pipe = folder / "pipe.cvn";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path cut = folder / "cut.cvn";
  writeFile(cut, saved.substr(0, saved.find("# End of script")));
  const fs::path pipeImage = folder / "pipe image.cvn";
  std::string text = saved;
  for (std::size_t at; (at = text.find(photos[6])) != std::string::npos;) text.replace(at, photos[6].size(), photos[5]);
  writeFile(pipeImage, text);
  struct Case {
    fs::path project;
    const char* says;
  };
  const Case cases[] = {
      {pipe, "Could not read a project from "},
      {cut, "is incomplete: it ends before its \"# End of script\" line"},
  };
  for (const char* action : {"/stitch", "/gps"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(action) + " " + c.project.string());
      const std::string before = fs::is_fifo(c.project) ? "" : readFile(c.project);
      const auto r = desk({"/nodisplay", action, c.project.string()}, options);
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_TRUE(contains(r.out, c.says)) << r.out;
      if (!fs::is_fifo(c.project)) {
        EXPECT_EQ(readFile(c.project), before);
      }
    }
  // A project whose photograph is a FIFO: the run ends, with exit code 1 for
  // the stitch (the photograph cannot be read).
  for (const char* action : {"/stitch", "/gps"}) {
    SCOPED_TRACE(action);
    const auto r = desk({"/nodisplay", action, pipeImage.string()}, options);
    ASSERT_FALSE(r.timedOut);
    if (std::string(action) == "/stitch") {
      EXPECT_EQ(r.exitCode, 1) << r.out;
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
