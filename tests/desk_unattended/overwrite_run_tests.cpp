// "corvdesk /nodisplay /autocreate /overwrite first - last" replaces only a
// project at <first>-<last>.cvn: any other kind of file there stays and the
// project gets a numbered name; a link there is replaced itself, never the
// file it leads to.
#include <functional>
#include <iterator>
#include <thread>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

// A project as an earlier run left it: the writer's marker lines and the script.
const char* const kEarlierProject =
    "# Script file for corvweave\r\n# ProjectFileVersion 1.81.0\r\n#-ProjectStatusCode 100\r\n"
    "p f2 w1000 h500 v120 n\"TIFF\"\r\ni w800 h600 f0 v60 y0 p0 r0 n\"/elsewhere/a.jpg\"\r\n# End of script\r\n";

TEST_F(DeskRunTest, OverwriteReplacesOnlyAProjectAndALinkItselfNeverTheFileBehindIt) {
  const auto shot = photograph(dir / "shot", {-30, 0, 30});
  struct Case {
    const char* what;
    // What stands at the name (in folder) before the run; other: a folder elsewhere.
    std::function<void(const fs::path& name, const fs::path& other)> plant;
    bool replaced;  // the name gets the new project (else it stays and the project is numbered)
    const char* behind;  // the file in other that a link at the name leads to: never changed
    std::string behindText;
  };
  const std::string shopping = "Shopping: bread, milk\n";
  const Case cases[] = {
      {"a text file of the user's", [&](const fs::path& name, const fs::path&) { writeFile(name, shopping); }, false,
       "", ""},
      {"a link to a text file in another folder",
       [&](const fs::path& name, const fs::path& other) {
         writeFile(other / "notes.cvn", shopping);
         fs::create_symlink(other / "notes.cvn", name);
       },
       false, "notes.cvn", shopping},
      {"a link that leads nowhere",
       [](const fs::path& name, const fs::path& other) { fs::create_symlink(other / "gone.cvn", name); }, false, "",
       ""},
      {"an earlier project", [](const fs::path& name, const fs::path&) { writeFile(name, kEarlierProject); }, true, "",
       ""},
      {"a link to a project in another folder",
       [](const fs::path& name, const fs::path& other) {
         writeFile(other / "earlier.cvn", kEarlierProject);
         fs::create_symlink(other / "earlier.cvn", name);
       },
       true, "earlier.cvn", kEarlierProject},
  };
  constexpr std::size_t kCases = std::size(cases);

  // Every case in a folder of its own, with copies of the photographs; the runs go at once.
  struct Setup {
    fs::path folder, other, name, numbered;
    std::vector<std::string> photos;
    fs::file_status before;
    std::string beforeText;
    fs::path linkTarget;
  };
  std::vector<Setup> setups(kCases);
  for (std::size_t k = 0; k < kCases; ++k) {
    Setup& u = setups[k];
    u.folder = dir / ("case" + std::to_string(k));
    u.other = dir / ("other" + std::to_string(k));
    fs::create_directories(u.folder);
    fs::create_directories(u.other);
    for (const std::string& photo : shot) {
      u.photos.push_back((u.folder / fs::path(photo).filename()).string());
      fs::copy_file(photo, u.photos.back());
    }
    u.name = u.folder / "img_0001-img_0003.cvn";
    u.numbered = u.folder / "img_0001-img_0003_0001.cvn";
    cases[k].plant(u.name, u.other);
    u.before = fs::symlink_status(u.name);
    if (fs::is_regular_file(u.before)) u.beforeText = readFile(u.name);
    if (fs::is_symlink(u.before)) u.linkTarget = fs::read_symlink(u.name);
  }
  std::vector<corv::test::RunResult> results(kCases);
  {
    std::vector<std::thread> runs;
    for (std::size_t k = 0; k < kCases; ++k)
      runs.emplace_back([&, k] {
        const Setup& u = setups[k];
        results[k] = desk({"/nodisplay", "/autocreate", "/overwrite", u.photos.front(), "-", u.photos.back()});
      });
    for (std::thread& run : runs) run.join();
  }

  for (std::size_t k = 0; k < kCases; ++k) {
    const Case& c = cases[k];
    const Setup& u = setups[k];
    const corv::test::RunResult& r = results[k];
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (*c.behind) EXPECT_EQ(readFile(u.other / c.behind), c.behindText) << "the file behind the link was written";
    if (c.replaced) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(u.name))) << "the name holds a project of its own";
      if (fs::is_regular_file(u.name)) EXPECT_NE(readFile(u.name).find(u.photos[1]), std::string::npos);
      EXPECT_FALSE(fs::exists(fs::symlink_status(u.numbered)));
      EXPECT_FALSE(contains(r.out, "is not a project file")) << r.out;
    } else {
      // The file stays as it was, and the project is saved under the next number.
      EXPECT_EQ(fs::symlink_status(u.name).type(), u.before.type());
      if (fs::is_regular_file(u.before) && fs::is_regular_file(u.name)) EXPECT_EQ(readFile(u.name), u.beforeText);
      if (fs::is_symlink(u.before)) EXPECT_EQ(fs::read_symlink(u.name), u.linkTarget);
      EXPECT_TRUE(fs::is_regular_file(u.numbered)) << ::testing::PrintToString(listing(u.folder));
      if (fs::is_regular_file(u.numbered)) EXPECT_NE(readFile(u.numbered).find(u.photos[1]), std::string::npos);
      EXPECT_TRUE(contains(r.out, u.name.string() + " is not a project file: /overwrite replaces only a project"))
          << r.out;
    }
    // Nothing more in the other folder, no temporary file beside the name.
    const std::vector<std::string> others = listing(u.other);
    EXPECT_TRUE(others.empty() || others == std::vector<std::string>{c.behind}) << ::testing::PrintToString(others);
    for (const std::string& f : listing(u.folder)) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}

}  // namespace
}  // namespace corv::desk::test
