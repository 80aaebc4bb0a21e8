// corvdesk's command line read into a request: switches only by their names,
// every other "/" argument a path, numbered ranges filled in from the files on
// disk, and an action that was asked for but cannot run recognised as such.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk/mainwindow/commandline.h"
#include "desk/services/cEnvironment.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public UnattendedTest {
 protected:
  CommandLineTest() {
    folder = (temp / "dir with blank").string();
    fs::create_directories(folder);
  }
  std::string file(const std::string& name) {
    const std::string path = folder + "/" + name;
    corv::test::writeFile(path, "x");
    return path;
  }
  DeskCommandLine parse(const std::vector<std::string>& args) { return parseDeskCommandLine(args, "/work dir"); }
  std::string folder;
};

TEST_F(CommandLineTest, EmptyCommandLine) {
  const DeskCommandLine r = parse({""});
  EXPECT_EQ(r.consoleMessages, (std::vector<std::string>{"Parsing arg: "}));
  EXPECT_EQ(r.projectFile, "");
  EXPECT_TRUE(r.imageFiles.empty());
  EXPECT_EQ(r.actionOnActivate, cmdaction::None);
  EXPECT_FALSE(r.unattended());
}

TEST_F(CommandLineTest, AutoCreateOnANumberedRange) {
  for (const char* n : {"img_0001.jpg", "img_0002.jpg", "img_0003.jpg", "img_0004.jpg", "img_0006.jpg",
                        "img_0007.jpg", "img_0008.jpg", "img_0009.jpg", "img_0012.jpg"})
    file(n);
  const DeskCommandLine r =
      parse({"/nodisplay", "/autocreate", folder + "/img_0001.jpg", "-", folder + "/img_0009.jpg"});
  EXPECT_EQ(r.error, "");
  std::vector<std::string> expected;
  for (const char* n : {"0001", "0002", "0003", "0004", "0006", "0007", "0008", "0009"})
    expected.push_back(folder + "/img_" + n + ".jpg");
  EXPECT_EQ(r.imageFiles, expected);  // 0005 does not exist; 0012 lies beyond the range
  EXPECT_EQ(r.actionOnActivate, cmdaction::AutoCreate);
  EXPECT_TRUE(r.runningFromCommandLine);
  EXPECT_TRUE(r.exitAfterAutocreatePreview);
  EXPECT_FALSE(r.displayAfterProcessingFromCommandLine);
  EXPECT_FALSE(r.actionRefused());
  EXPECT_EQ(r.consoleMessages.front(), "Parsing arg: /nodisplay");
  EXPECT_EQ(r.consoleMessages.back(), "Adding: " + folder + "/img_0009.jpg");

  cEnvironment environment;
  r.applyTo(environment);
  EXPECT_TRUE(environment.runningFromCommandLine());
  EXPECT_FALSE(environment.displayAfterProcessingFromCommandLine());
  EXPECT_FALSE(environment.overwriteExistingProjectDuringAutocreate());
  EXPECT_TRUE(environment.showDialogs());  // not the command line's to change
}

TEST_F(CommandLineTest, RangeEndsOfDifferentDigitCountsAddJustTheEnds) {
  const std::string a = file("pic_001.jpg"), b = file("pic_0004.jpg");
  file("pic_002.jpg");
  const DeskCommandLine r = parse({"/autoalign", a, "-", b});
  EXPECT_EQ(r.imageFiles, (std::vector<std::string>{a, b}));
  EXPECT_EQ(r.actionOnActivate, cmdaction::AutoAlign);
}

TEST_F(CommandLineTest, AQuotedProjectWithStitch) {
  const DeskCommandLine r = parse({"/home/me/my panos/beach.CVN", "/stitch"});
  EXPECT_EQ(r.projectFile, "/home/me/my panos/beach.CVN");
  EXPECT_EQ(r.consoleMessages.back(), "Loading project file: /home/me/my panos/beach.CVN");
  EXPECT_EQ(r.actionOnActivate, cmdaction::Stitch);
  EXPECT_TRUE(r.showPreviewAndCreateTab);
  EXPECT_TRUE(r.runningFromCommandLine);
  EXPECT_FALSE(r.exitAfterAutocreatePreview);
  // Relative names are completed with the current folder, those with a folder
  // too (the finder and the stages run in folders of their own).
  EXPECT_EQ(parse({"beach.cvn", "/gps"}).projectFile, "/work dir/beach.cvn");
  EXPECT_EQ(parse({"a.jpg", "sub/b.jpg"}).imageFiles,
            (std::vector<std::string>{"/work dir/a.jpg", "/work dir/sub/b.jpg"}));
}

TEST_F(CommandLineTest, SwitchesAreKnownNamesInAnyCase) {
  DeskCommandLine r = parse({"/AUTOCREATE", "/OverWrite", "/tmp/a.jpg", "/tmp/b.jpg"});
  EXPECT_EQ(r.actionOnActivate, cmdaction::AutoCreate);
  EXPECT_TRUE(r.overwriteExistingProjectDuringAutocreate);
  EXPECT_EQ(r.imageFiles, (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b.jpg"}));  // absolute paths, not switches
  // The last action switch stays.
  EXPECT_EQ(parse({"/gps", "/stitch", "/p/x.cvn"}).actionOnActivate, cmdaction::Stitch);
  // A "/" word that is no switch and names no file is a mistyped switch, said
  // to be one with the actions listed; an action beside it is not carried out
  // and nothing else is handled.
  const std::string unknown =
      "/autocreat is not a known switch: the actions are /autocreate, /autoalign, /stitch and /gps, the other "
      "switches /nodisplay and /overwrite";
  r = parse({"/autocreat"});
  EXPECT_EQ(r.consoleMessages, (std::vector<std::string>{"Parsing arg: /autocreat", unknown}));
  EXPECT_EQ(r.actionOnActivate, cmdaction::None);
  r = parse({"/nodisplay", "/autoalign", "/autocreat", "/tmp/a.jpg", "/tmp/b.jpg"});
  EXPECT_EQ(r.consoleMessages[3], unknown);
  EXPECT_EQ(r.consoleMessages.back(), "Parsing arg: /tmp/b.jpg");
  EXPECT_TRUE(r.imageFiles.empty());
  EXPECT_TRUE(r.actionRefused());
}

TEST_F(CommandLineTest, ActionsThatCannotRunAreRefused) {
  // One image: the one-file message, and no action even with /autocreate.
  DeskCommandLine r = parse({"/autocreate", "/pics/only.jpg"});
  EXPECT_EQ(r.consoleMessages.back(), "If only one file is specified, it must be a Corvanta project file");
  EXPECT_EQ(r.actionOnActivate, cmdaction::None);
  EXPECT_TRUE(r.unattended());
  EXPECT_TRUE(r.actionRefused());
  EXPECT_TRUE(r.imageFiles.empty());

  // The same switch twice, in different case: a repeated argument; nothing is handled.
  r = parse({"/autocreate", "/a.jpg", "/AutoCreate", "/b.jpg"});
  EXPECT_EQ(r.error, "Error 457 parsing command line: This key is already associated with an element of this collection");
  EXPECT_EQ(r.consoleMessages.back(), r.error);
  EXPECT_EQ(r.consoleMessages.size(), 4u);  // three arguments, then the error
  EXPECT_TRUE(r.imageFiles.empty());
  EXPECT_TRUE(r.actionRefused());

  // A project among images.
  r = parse({"/stitch", "/p/a.jpg", "/p/b.cvn"});
  EXPECT_EQ(r.consoleMessages.back(), "Found Corvanta project file...expecting image file");
  EXPECT_TRUE(r.imageFiles.empty());
  EXPECT_TRUE(r.actionRefused());

  // A project file is told by the last suffix of its name, in any letter case:
  // a name that only ends in "cvn", or a folder named like a project, is none.
  for (const std::string name : {"/p/x.cvn", "/p/x.CVN", "/p/x.Cvn"}) {
    r = parse({name});
    EXPECT_EQ(r.projectFile, name);
    EXPECT_EQ(r.consoleMessages.back(), "Loading project file: " + name);
    r = parse({"/p/a.jpg", name});
    EXPECT_EQ(r.consoleMessages.back(), "Found Corvanta project file...expecting image file") << name;
  }
  for (const std::string name : {"/p/x.mycvn", "/p/trip.cvn/x"}) {
    r = parse({name});
    EXPECT_EQ(r.projectFile, "") << name;
    EXPECT_EQ(r.consoleMessages.back(), "If only one file is specified, it must be a Corvanta project file") << name;
  }

  // /nodisplay alone asks for no action.
  EXPECT_FALSE(parse({"/nodisplay"}).unattended());

  // /stitch and /gps without a project: not run on the empty project of the start.
  for (const char* action : {"/stitch", "/gps"}) {
    r = parse({"/nodisplay", action});
    EXPECT_EQ(r.consoleMessages.back(), "No project was given: " + std::string(action) +
                                            " works on a Corvanta project file (.cvn) named on the command line");
    EXPECT_TRUE(r.actionRefused()) << action;
  }
  EXPECT_TRUE(parse({"/GPS", "/p/a.jpg", "/p/b.jpg"}).actionRefused());
  EXPECT_EQ(parse({"/stitch", "/p/a.jpg", "/p/b.jpg"}).actionOnActivate, cmdaction::Stitch);
}

// "/nodisplay" without an action: nothing would run and nobody could end the
// program, so the request says so (naming the actions); a mistyped switch is
// said to be one, and a photograph that is not there is named as missing.
TEST_F(CommandLineTest, NoDisplayWithoutAnActionHasNothingToDo) {
  const std::string first = file("IMG_0001.jpg");
  const std::string missing = folder + "/IMG_0002.jpg";
  DeskCommandLine r = parse({"/nodisplay", "/autocreat", first, "-", missing});
  EXPECT_TRUE(r.nothingToDo());
  EXPECT_FALSE(r.unattended());
  EXPECT_EQ(r.imageFiles, (std::vector<std::string>{first, missing}));
  EXPECT_EQ(r.consoleMessages[2].rfind("/autocreat is not a known switch: the actions are ", 0), 0u);
  const std::vector<std::string> said(r.consoleMessages.end() - 3, r.consoleMessages.end());
  EXPECT_EQ(said, (std::vector<std::string>{"Adding: " + first, "The photograph " + missing + " does not exist",
                                            kNothingToDoMessage}));
  for (const char* action : {"/autocreate", "/autoalign", "/stitch", "/gps"})
    EXPECT_NE(std::string(kNothingToDoMessage).find(action), std::string::npos) << action;

  const struct {
    std::vector<std::string> args;
    bool nothingToDo;
  } cases[] = {
      {{"/nodisplay"}, true},
      {{"/NoDisplay", "/overwrite"}, true},
      {{"/nodisplay", "/autocreat"}, true},           // the unknown switch, then this message
      {{"/nodisplay", "/x.jpg", "/nodisplay"}, true},  // refused as a repeated argument, said all the same
      {{"/nodisplay", "/stitch", "/p/x.cvn"}, false},
      {{"/nodisplay", "/autocreate", "/p/only.jpg"}, false},  // an action refused: exit 1 as before
      {{"/autocreat", "/a.jpg"}, false},              // with a display the window opens
      {{""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    r = parse(c.args);
    EXPECT_EQ(r.nothingToDo(), c.nothingToDo);
    EXPECT_EQ(r.consoleMessages.back() == kNothingToDoMessage, c.nothingToDo);
  }
}

// One photograph named twice on the command line, under two spellings of its
// path or through a link, is a repeated argument as the same text twice is,
// said once and plainly.
TEST_F(CommandLineTest, OnePhotographUnderTwoSpellingsIsARepeatedArgument) {
  const std::string x = file("x.jpg"), y = file("y.jpg");
  fs::create_symlink(x, folder + "/link.jpg");
  for (const std::string& second : {folder + "/./x.jpg", folder + "//x.jpg", folder + "/sub/../x.jpg",
                                    folder + "/link.jpg"}) {
    SCOPED_TRACE(second);
    const DeskCommandLine r = parse({"/nodisplay", "/autocreate", x, y, second});
    EXPECT_EQ(r.error, x + " and " + second + " are one photograph");
    EXPECT_EQ(r.consoleMessages.back(), r.error);
    for (const std::string& text : r.consoleMessages) EXPECT_EQ(text.find("Error 457"), std::string::npos) << text;
    EXPECT_TRUE(r.imageFiles.empty());
    EXPECT_TRUE(r.actionRefused());
  }
  // Relative to the current folder.
  DeskCommandLine r = parseDeskCommandLine({"/autocreate", "x.jpg", x}, folder);
  EXPECT_EQ(r.error, folder + "/x.jpg and " + x + " are one photograph");
  r = parse({"/autocreate", x, y});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.imageFiles, (std::vector<std::string>{x, y}));
}

}  // namespace
}  // namespace corv::desk::test
