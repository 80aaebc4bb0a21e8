// The control-point finders: the commands of all four as argument vectors,
// the overlapping batches, and real runs of cpfind on photographs cut out of
// one generated scene (their true offset is known), with the failures that
// cpfind reports only by writing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "desk/workflow/finders.h"
#include "desk/workflow/installchecks.h"
#include "platform/cmdline.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::writeFile;

// The program of the real runs below, and also the location that CPFind takes when its box in the
// configuration is emptied.
const char* const kCpfind = "/usr/bin/cpfind";

// Starts each test with CPFind as the chosen finder. A test that needs another finder, or none,
// changes s() before its run, because the settings are read when the run starts.
class FinderTest : public UnattendedTest {
 protected:
  FinderTest() {
    // This number is what finderForSetting looks up: 1 gives CPFind, 2 runs Panomatic in the batch
    // test, and 4 and 9 belong to no finder.
    s().autopanoSoftware = 1;
    s().CPFindLocation = kCpfind;
    s().threadPriority = 32;
    // The blank in the folder name makes the image list, the command line and the recorded
    // arguments show whether a path stays in one piece.
    photos = temp / "photos with blank";
    fs::create_directories(photos);
  }

  // Two photographs of one textured scene, 800 x 600 each, the second taken
  // 500 pixels further right: every true control point has x1 - x2 = 500, y1 = y2.
  void takeOverlappingPhotographs() {
    const std::string scene = (temp / "scene.png").string();
    // The fixed seed keeps the scene the same from run to run, and the blurred noise laid over the
    // plasma adds fine detail for the finder to match. The width of 1400 leaves room for the
    // second crop, which ends at 500 + 800 = 1300.
    convert({"-seed", "7", "-size", "1400x600", "plasma:fractal", "(", "-size", "1400x600", "xc:", "+noise", "Random",
             "-colorspace", "gray", "-blur", "0x2", ")", "-compose", "overlay", "-composite", scene});
    a = (photos / "img_0001.jpg").string();
    b = (photos / "img_0002.jpg").string();
    // The crops share the scene columns 500 to 799. A detail at scene column 600 lies at x 600 in
    // the first photograph and at x 100 in the second, hence the difference of 500.
    convert({scene, "-crop", "800x600+0+0", "+repage", "-quality", "95", a});
    convert({scene, "-crop", "800x600+500+0", "+repage", "-quality", "95", b});
  }

  // Ends with a slash, so the tests append a file name directly. It is asked for anew at each
  // call, so it follows a changed temporary folder.
  std::string work() const { return finderWorkFolder(); }

  // The names a and b stay empty until takeOverlappingPhotographs or the test itself sets them,
  // which has to happen before they go to addImage.
  fs::path photos;
  std::string a, b;
};

// ---- Commands ------------------------------------------------------------------------------

TEST_F(FinderTest, CommandsOfTheFourFindersAreArgumentVectors) {
  // Three of these four texts already hold an option that a requested number of points competes
  // with: /keys:5, --sieve2width 9 and -k 3. The cases show when the user's own value survives and
  // when it is replaced.
  s().autopano_arguments_103 = "/size:1024 /keys:5";
  s().panomaticArguments = "-n 2 --sieve2width 9";
  s().QRVPickerArguments = "-k 3 -q";
  // The quoted value must reach the program as the single argument 1 0, without its quotes.
  s().CPFindArguments = "--multirow --sieve1size \"1 0\"";
  const std::vector<cRect> regions = [] {
    cRect r1, r2;
    r1.init(10, 20, 30, 40);
    r2.init(5, 6, 7, 8);
    return std::vector<cRect>{r1, r2};
  }();
  // A blank and a double quote in the names: the argument vector must carry them unchanged, while
  // the command line has to quote and escape them.
  const std::vector<std::string> images = {"/p q/a.jpg", "/p q/b \"x\".jpg"};
  const std::string list = "/t mp/autopano/qrv_image_list.txt";
  const std::string workFolder = "/t mp/qrvdesk_1/autopano";

  struct Case {
    int code;
    // Above zero, it replaces the count in the user's arguments, except for CPFind, whose
    // arguments stay as they are. Zero leaves the user's arguments alone, so /keys:5 remains.
    int keys;
    bool flag;
    // Null means no regions. Otherwise each rectangle becomes one -r argument that ends with its
    // position in the vector, counted from 0: the second one gives 5:6:7:8:1.
    const std::vector<cRect>* regions;
    std::vector<std::string> argv;
  };
  // Autopano and Panomatic get the image paths themselves, the other two the path of the list
  // file. The output name has no folder, so the finder has to run inside the work folder for its
  // result to be found there.
  const std::vector<Case> cases = {
      {findercode::Autopano, 20, false, nullptr,
       {"/opt/ap", "/f", images[0], images[1], "/allinone", "/project:oto", "/name:qrv_ctrl_pts",
        "/path:" + workFolder, "/size:1024", "/keys:20"}},
      {findercode::Autopano, 0, false, nullptr,
       {"/opt/ap", "/f", images[0], images[1], "/allinone", "/project:oto", "/name:qrv_ctrl_pts",
        "/path:" + workFolder, "/size:1024", "/keys:5"}},
      // sqrt(20) = 4.47 gives 4 for both sieve sizes; an older sieve width gives way.
      {findercode::Panomatic, 20, false, nullptr,
       {"/opt/pm", "-o", "qrv_ctrl_pts", "-n", "2", "--sieve2size", "1", "--sieve2width", "4", "--sieve2height", "4",
        images[0], images[1]}},
      {findercode::Panomatic, 0, false, nullptr,
       {"/opt/pm", "-o", "qrv_ctrl_pts", "-n", "2", "--sieve2width", "9", images[0], images[1]}},
      {findercode::QRVPicker, 12, true, &regions,
       {"/opt/qp", "-o", "qrv_ctrl_pts", "-q", "-k", "12", "-s", "-r", "10:20:30:40:0", "-r", "5:6:7:8:1", "-p",
        list}},
      {findercode::CPFind, 20, false, nullptr,
       {"/opt/cf", "-o", "qrv_ctrl_pts", "--multirow", "--sieve1size", "1 0", list}},
  };
  for (const Case& c : cases) {
    const FinderInfo* finder = finderForCode(c.code);
    ASSERT_NE(finder, nullptr);
    const std::string program = std::string("/opt/") + (c.code == findercode::Autopano    ? "ap"
                                                         : c.code == findercode::Panomatic ? "pm"
                                                         : c.code == findercode::QRVPicker ? "qp"
                                                                                           : "cf");
    // The work folder is passed with a closing slash, yet the expected /path: argument has none,
    // so the slash has to be dropped on the way.
    const std::string args = finderArguments(c.code, s(), c.keys, c.regions, c.flag, workFolder + "/");
    const FinderCommand command = finderCommand(c.code, program, args, images, list);
    EXPECT_EQ(command.argv, c.argv) << finder->name << " keys " << c.keys;
    // The one line that is logged and run splits back into the same vector.
    EXPECT_EQ(platform::splitCommandLine(command.commandLine), c.argv) << command.commandLine;
  }
  // A setting without a finder gives null, which callers must check before they use the result.
  EXPECT_EQ(finderForSetting(4), nullptr);
  EXPECT_EQ(finderForSetting(1)->code, findercode::CPFind);
}

// Batches are pairs of first and last image, counted from 1 and both included. Each starts size
// minus repeat after the one before: 50 - 25 = 25 gives the starts 1, 26 and 51, and the last
// batch is cut off at image 76. Batches end as soon as one reaches the last image, so 50 images in
// batches of 50 give one pair and no {26, 50}.
TEST(FinderBatches, OverlapAndItsLimits) {
  using B = std::vector<std::pair<int, int>>;
  EXPECT_EQ(finderBatches(76, 50, 25), (B{{1, 50}, {26, 75}, {51, 76}}));
  // Taken as it stands, 60 would move the next start back by 10 and the batches would never reach
  // the end.
  EXPECT_EQ(finderBatches(76, 50, 60), (B{{1, 50}, {26, 75}, {51, 76}}));  // a repeat of 60 becomes 25
  EXPECT_EQ(finderBatches(76, 0, 10), (B{{1, 76}}));                       // no batch size: one batch
  EXPECT_EQ(finderBatches(76, 50, -5), (B{{1, 50}, {51, 76}}));            // a negative repeat leaves no gap
  EXPECT_EQ(finderBatches(50, 50, 25), (B{{1, 50}}));
  // Here too the repeat equals the batch size, which would mean a step of 0. The result moves on
  // by one image, so nothing is repeated.
  EXPECT_EQ(finderBatches(3, 1, 1), (B{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_TRUE(finderBatches(0, 50, 25).empty());
}

TEST_F(FinderTest, BatchesRunTheFinderOnOverlappingRuns) {
  const fs::path record = temp / "record.txt";
  s().autopanoSoftware = 2;
  s().panomaticLocation = recorder("panomatic", record);
  // Emptied so that the record holds just the fixed arguments and the images.
  s().panomaticArguments = "";
  std::vector<std::string> paths;
  for (int i = 1; i <= 7; ++i) paths.push_back((photos / ("p" + std::to_string(i) + ".jpg")).string());
  // The stand-in writes nothing: every batch imports nothing, and a failed batch takes nothing away.
  EXPECT_EQ(RunCPPickerOnSelectedImagesInBatches(paths, true, 3, 1), 0);
  ASSERT_TRUE(fs::exists(record)) << lastFinderFailure();
  const std::string text = readFile(record);
  const std::string p = photos.string() + "/p";
  // The recorder closes each call with a line of two dashes, so three of them prove three separate
  // runs. Images 3 and 5 appear in two runs each.
  EXPECT_EQ(text, "-o\nqrv_ctrl_pts\n" + p + "1.jpg\n" + p + "2.jpg\n" + p + "3.jpg\n--\n" +
                      "-o\nqrv_ctrl_pts\n" + p + "3.jpg\n" + p + "4.jpg\n" + p + "5.jpg\n--\n" +
                      "-o\nqrv_ctrl_pts\n" + p + "5.jpg\n" + p + "6.jpg\n" + p + "7.jpg\n--\n");
  EXPECT_EQ(messages().back(), "Imported 0 control point(s)");
}

// ---- Real runs of cpfind ----------------------------------------------------------------------

TEST_F(FinderTest, CpfindFindsTheTrueOffsetOfOverlappingPhotographs) {
  takeOverlappingPhotographs();
  addImage(a, 800, 600);
  addImage(b, 800, 600);
  const std::int32_t imported = generateControlPoints({a, b}, true, 20, nullptr, false);
  // The exact count is left to cpfind, so only a lower limit is set. Stopping here also keeps the
  // share computed below from passing on zero points.
  ASSERT_GT(imported, 10) << lastFinderFailure();
  EXPECT_EQ(lastFinderFailure(), "");
  ASSERT_EQ(project->colControlPoints.count(), static_cast<std::size_t>(imported));
  int good = 0;
  for (const auto& cp : project->colControlPoints) {
    // The finder may name the two photographs in either order. With b first, the detail from above
    // has x1 = 100 and x2 = 600, so the difference is taken the other way round to give 500 again.
    const bool forward = cp->Image1 == a;
    EXPECT_TRUE((cp->Image1 == a && cp->image2 == b) || (cp->Image1 == b && cp->image2 == a));
    const double dx = forward ? cp->x1 - cp->x2 : cp->x2 - cp->x1;
    const double dy = cp->y1 - cp->y2;
    if (std::fabs(dx - 500) <= 1.5 && std::fabs(dy) <= 1.5) ++good;
  }
  // Whole-number division rounds the limit down: of 25 points, 22 must lie within 1.5 pixels of
  // the true offset.
  EXPECT_GE(good, imported * 9 / 10);  // the points sit where the scene repeats
  EXPECT_EQ(messages().back(), "Imported " + std::to_string(imported) + " control point(s) from 1 project(s)");
  EXPECT_EQ(dialogs->calls.back().title, "CPFind Results");

  // The image list the finder read: one block per image, CR LF line ends.
  const std::string list = readFile(work() + "qrv_image_list.txt");
  // The size and the quoted path stand in the comment line of the block, and the o line follows
  // directly. The next check covers the blank line that closes a block.
  EXPECT_NE(list.find("#-imgfile 800 600 \"" + a + "\"\r\no "), std::string::npos) << list;
  EXPECT_NE(list.find(" n\"" + b + "\"\r\n\r\n"), std::string::npos) << list;
}

TEST_F(FinderTest, APhotographTheFinderCannotReadIsAFailureDespiteExitCodeZero) {
  takeOverlappingPhotographs();
  addImage(a, 800, 600);
  const std::string missing = (photos / "img_0003.jpg").string();
  addImage(missing, 800, 600);  // in the project, but not on disk: cpfind ends with 0 and writes nothing
  // generateControlPoints returns the number of points imported, so a failure also gives 0. The
  // reason has to be read from lastFinderFailure; runPluginsHandler, by contrast, returns -1 when
  // it cannot start.
  EXPECT_EQ(generateControlPoints({a, missing}, false, 0, nullptr, false), 0);
  EXPECT_EQ(lastFinderFailure(), "Could not find output from CPFind at: \r\n" + work() + "qrv_ctrl_pts");
  EXPECT_EQ(project->colControlPoints.count(), 0u);
  EXPECT_TRUE(messages().empty());  // without messages nothing is shown

  generateControlPoints({a, missing}, true, 0, nullptr, false);
  const auto shown = messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], lastFinderFailure());
  // No output file means 0 projects. A finder that wrote its file but found no points counts as 1
  // project, as in the next test.
  EXPECT_EQ(shown[1], "Imported 0 control point(s) from 0 project(s)");
}

TEST_F(FinderTest, PhotographsThatDoNotOverlapGiveNoPoints) {
  const std::string c = (photos / "c.jpg").string(), d = (photos / "d.jpg").string();
  convert({"-seed", "3", "-size", "400x300", "plasma:fractal", c});
  convert({"-size", "400x300", "gradient:red-blue", d});
  addImage(c, 400, 300);
  addImage(d, 400, 300);
  EXPECT_EQ(generateControlPoints({c, d}, false, 0, nullptr, false), 0);
  // With no points imported, the closing summary itself is kept as the failure text, even though
  // the finder did write its output.
  EXPECT_EQ(lastFinderFailure(), "Imported 0 control point(s) from 1 project(s)");
}

TEST_F(FinderTest, AStaleOutputIsNeverImported) {
  takeOverlappingPhotographs();
  addImage(a, 800, 600);
  addImage(b, 800, 600);
  // A result of an earlier run lies in the work folder; the finder writes nothing this time.
  fs::create_directories(work());
  // The old result is well formed, names both images of the project and holds a control point
  // line, so importing it would show in the counts below.
  writeFile(work() + "qrv_ctrl_pts", "# stale\r\n#-imgfile 800 600 \"" + a + "\"\r\no f0 v50 w800 h600 n\"" + a +
                                          "\"\r\n#-imgfile 800 600 \"" + b + "\"\r\no f0 v50 w800 h600 n\"" + b +
                                          "\"\r\nc n0 N1 x1 y1 X2 Y2 t0\r\n");
  // Ends with 0 and writes nothing, so an output found after the run could only be the old one. It
  // must be deleted before the finder starts.
  s().CPFindLocation = "/bin/true";
  EXPECT_EQ(generateControlPoints({a, b}, false, 0, nullptr, false), 0);
  EXPECT_EQ(project->colControlPoints.count(), 0u);
  EXPECT_FALSE(fs::exists(work() + "qrv_ctrl_pts"));
  EXPECT_NE(lastFinderFailure().find("Could not find output from CPFind"), std::string::npos);
}

TEST_F(FinderTest, AWorkFolderThatIsALinkIsNotEmptied) {
  const fs::path elsewhere = temp / "elsewhere";
  fs::create_directories(elsewhere);
  writeFile(elsewhere / "keep.txt", "mine\n");
  // The link sits exactly where the work folder belongs. Clearing that folder through the link
  // would delete keep.txt in a folder that is not the program's own.
  fs::create_directory_symlink(elsewhere, fs::path(app_.privateTemporaryFolder()) / "autopano");
  addImage(a = (photos / "a.jpg").string(), 10, 10);
  EXPECT_EQ(runPluginsHandler(findercode::CPFind, {a}, true, 0, nullptr, false), -1);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  EXPECT_NE(messages().back().find("is not a folder of this user"), std::string::npos) << messages().back();
}

TEST_F(FinderTest, AMissingFinderOrTemporaryFolderStopsTheRun) {
  addImage(a = (photos / "a.jpg").string(), 10, 10);
  s().CPFindLocation = "";
  EXPECT_EQ(runPluginsHandler(findercode::CPFind, {a}, true, 0, nullptr, false), -1);
  EXPECT_EQ(lastFinderFailure(), controlPointFinderNotInstalledText());
  EXPECT_EQ(messages().back().rfind("CPFind does not appear to be installed/configured correctly.", 0), 0u);
  // The finder's location is checked before the work folder is made, so a refused run leaves no
  // folder behind.
  EXPECT_FALSE(fs::exists(work()));

  // The location has to be valid again, or the run would stop at that check and not reach the one
  // for the temporary folder.
  s().CPFindLocation = kCpfind;
  s().temporaryDirectory = (temp / "gone").string();
  // Messages are switched off here, yet the missing temporary folder is still reported.
  EXPECT_EQ(runPluginsHandler(findercode::CPFind, {a}, false, 0, nullptr, false), -1);
  EXPECT_EQ(messages().back(), "Temporary directory (" + s().temporaryDirectory +
                                   ") does not exist.  Please create it and try again.");

  // Regions are QRVPicker's alone.
  s().temporaryDirectory = tempFolder.string();
  // The rectangles hold nothing of interest: the chosen finder is CPFind, so their mere presence
  // is enough for the refusal.
  const std::vector<cRect> regions(2);
  EXPECT_EQ(generateControlPoints({a, a}, true, 0, &regions, false), 0);
  EXPECT_EQ(messages().back().rfind("Sorry...only QRVPicker can find control points within image regions.", 0), 0u);
  s().autopanoSoftware = 9;
  EXPECT_EQ(generateControlPoints({a}, true, 0, nullptr, false), 0);
  EXPECT_EQ(messages().back(), "Unknown Control Point Picker program code: 9");
}

TEST_F(FinderTest, TheEditorIsToldAfterEveryRun) {
  int told = 0;
  // The handler refers to a local variable and outlives this test unless it is removed. The call
  // at the end does that, so that no later run writes to a variable that is gone.
  setControlPointsImportedHandler([&] { ++told; });
  addImage(a = (photos / "a.jpg").string(), 10, 10);
  s().CPFindLocation = "/bin/true";
  generateControlPoints({a}, false, 0, nullptr, false);
  // The finder left no output, so the handler is called after a failed run too, and once per run.
  EXPECT_EQ(told, 1);
  setControlPointsImportedHandler({});
}

TEST_F(FinderTest, DialogRulesOfBatchOptionsAndConfiguration) {
  FinderBatchOptions options;
  options.imagesPerBatch = 60;
  options.repeatPerBatch = 30;
  // Copies the numbers into the text boxes. The way back is ok(), which takes over both numbers or
  // neither.
  options.populateFromSettings();
  EXPECT_EQ(options.txtImagesPerBatch, "60");
  // Each box must hold one whole number: at least 2 images per batch, fewer
  // repeated than that. A refused box is named and nothing changes.
  const struct {
    const char* images;
    const char* repeat;
    const char* message;
  } refused[] = {
      {" 40.5 images", "20",
       "The number of images to be used for each execution of Autopano must be a whole number from 2 to 2147483647, not "
       "\" 40.5 images\"."},
      {"40.5", "20",
       "The number of images to be used for each execution of Autopano must be a whole number from 2 to 2147483647, not "
       "\"40.5\"."},
      {"1", "0",
       "The number of images to be used for each execution of Autopano must be a whole number from 2 to 2147483647, not \"1\"."},
      {"40", "abc",
       "The number of images to be repeated for each execution of Autopano must be a whole number from 0 to 2147483647, not "
       "\"abc\"."},
      {"40", "40",
       "The number of images to be repeated for each execution of Autopano (40) must be below the number of images "
       "to be used for each execution of Autopano (40)."},
  };
  for (const auto& r : refused) {
    // Cleared in each round so that the comparison sees the one message of this row. The numbers
    // must still be 60 and 30 after every refusal.
    dialogs->calls.clear();
    options.txtImagesPerBatch = r.images;
    options.txtRepeatPerBatch = r.repeat;
    EXPECT_FALSE(options.ok());
    EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{r.message});
    EXPECT_EQ(options.imagesPerBatch, 60);
    EXPECT_EQ(options.repeatPerBatch, 30);
    EXPECT_EQ(options.exit_code, 1);
  }
  // Blanks around a number are accepted. 39 is the largest repeat allowed with 40 images, as it
  // still moves each batch on by one.
  options.txtImagesPerBatch = " 40 ";
  options.txtRepeatPerBatch = "39";
  EXPECT_TRUE(options.ok());
  EXPECT_EQ(options.imagesPerBatch, 40);
  EXPECT_EQ(options.repeatPerBatch, 39);
  EXPECT_EQ(options.exit_code, 0);

  // Works on a copy of the settings: load fills the boxes, reset and browse change only them, and
  // save writes them back.
  FinderConfiguration config;
  s().panomaticLocation = "/opt/panomatic";
  s().CPFindArguments = "--fullscale";
  config.load(s());
  EXPECT_EQ(config.boxes[7], "/opt/panomatic");
  EXPECT_EQ(config.boxes[6], "--fullscale");
  EXPECT_EQ(config.boxes[4], kCpfind);
  // The number given to reset and the one given to browse count differently: reset(2) sets box 8,
  // Panomatic's arguments, while browse(2) fills box 4, CPFind's location.
  config.reset(2);
  EXPECT_EQ(config.boxes[8], "-n 2");
  config.reset(0);
  EXPECT_EQ(config.boxes[2], "/size:1024");
  // One answer for two file dialogs: the first browse uses it up, so the second finds none and
  // counts as cancelled.
  dialogs->fileAnswers.push_back({"/usr/local/bin/cpfind"});
  config.browse(2);
  EXPECT_EQ(config.boxes[4], "/usr/local/bin/cpfind");
  EXPECT_EQ(dialogs->calls.back().title, "Select File");
  config.browse(3);  // cancelled: unchanged
  EXPECT_EQ(config.boxes[7], "/opt/panomatic");
  config.save(s());
  EXPECT_EQ(s().CPFindLocation, "/usr/local/bin/cpfind");
  EXPECT_EQ(s().panomaticArguments, "-n 2");
  // An emptied location takes its default: the installed CPFind; Panomatic
  // has none.
  config.boxes[4] = "";
  // A box holding only a blank counts as empty.
  config.boxes[7] = " ";
  config.save(s());
  EXPECT_EQ(s().CPFindLocation, kCpfind);
  EXPECT_EQ(s().panomaticLocation, "");
  // The path is shown in quotes and without a closing slash, and it names the same autopano folder
  // that the test with the link replaces.
  EXPECT_EQ(FinderConfiguration::mandatoryArgumentsText(),
            "Mandatory command line arguments: /allinone /project:oto /name:qrv_ctrl_pts /path:\"" +
                app_.privateTemporaryFolder() + "autopano\"");
  // The work folder is this corvdesk's own, inside the temporary folder.
  EXPECT_EQ(finderWorkFolder().rfind(tempFolder.string() + "/qrvdesk_", 0), 0u);
}

}  // namespace
}  // namespace corv::desk::test
