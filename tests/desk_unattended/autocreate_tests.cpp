// Auto-Create and Auto-Align with scripted dialogs: the checks before the run,
// a run that ends at its question about photographs without control points
// (a stand-in finder that connects only two of three photographs, the real
// corvweave as optimizer), and the sizes and projection the run chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "desk/services/cSettings.h"
#include "desk/services/interfaces.h"
#include "desk/workflow/autocreaterun.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::writeFile;

// Where a point of one 640 x 480 photograph (50 degree lens) lies in the next,
// taken 20 degrees further right: the points a finder gives for such a pair.
std::array<int, 6> pointTurnedOn(int first, int x, int y) {
  const double f = 320 / std::tan(25 * M_PI / 180), turn = 20 * M_PI / 180;
  const double u = x - 320, v = y - 240;
  const double ahead = f * std::cos(turn) + u * std::sin(turn), right = u * std::cos(turn) - f * std::sin(turn);
  return {first, first + 1, x, y, static_cast<int>(std::lround(320 + f * right / ahead)),
          static_cast<int>(std::lround(240 + f * v / ahead))};
}

// The same for a photograph taken turn degrees further right with a
// rectilinear lens of fov degrees across, between any two photographs.
std::array<int, 6> pointTurnedBy(int first, int second, double fov, double turn, int x, int y) {
  const double f = 320 / std::tan(fov / 2 * M_PI / 180), t = turn * M_PI / 180;
  const double u = x - 320, v = y - 240;
  const double ahead = f * std::cos(t) + u * std::sin(t), right = u * std::cos(t) - f * std::sin(t);
  return {first, second, x, y, static_cast<int>(std::lround(320 + f * right / ahead)),
          static_cast<int>(std::lround(240 + f * v / ahead))};
}

class AutoCreateTest : public UnattendedTest {
 protected:
  AutoCreateTest() {
    const std::string engine = corv::test::programPath("corvweave").string();
    s().PTOptimizerLocation = engine;
    s().PTStitcherLocation = engine;
    s().autopanoSoftware = 1;
    s().enblendLocation = recorder("enblend", temp / "enblend.txt");
    fs::create_directories(folder);
    for (int k = 1; k <= 3; ++k) {
      auto image = addImage((folder / ("IMG_000" + std::to_string(k) + ".jpg")).string(), 640, 480);
      image->yaw = 10.0f * k;
      image->lens_FOV = 33;
      writeFile(image->name, "no picture here");
    }
    options.saveProject = [this] {
      ++saves;
      return true;
    };
  }

  // A finder that writes the given control points (between image numbers,
  // 1-based) as its output, in the project file format the import reads.
  void finderFinding(const std::vector<std::array<int, 6>>& points) {
    cPTObject found;
    for (const auto& image : project->colImageFiles) {
      auto copy = std::make_shared<cFileData>();
      copy->name = image->name;
      copy->width = image->width;
      copy->height = image->height;
      copy->lens_FOV = 50;
      found.addFileData(copy);
    }
    for (const auto& p : points) {
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = project->filenameForIndex(p[0]);
      cp->image2 = project->filenameForIndex(p[1]);
      cp->x1 = p[2];
      cp->y1 = p[3];
      cp->x2 = p[4];
      cp->y2 = p[5];
      found.colControlPoints.add(cp);
    }
    found.currentProjectName = (temp / "found.cvn").string();
    writeFile(temp / "found.cvn", found.createProjectFile() + "\r\n");
    s().CPFindLocation = recorder("cpfind", temp / "cpfind.txt", 0, "cp '" + (temp / "found.cvn").string() + "' qrv_ctrl_pts\n");
  }

  std::vector<std::string> timedQuestions() const {
    std::vector<std::string> out;
    for (const auto& c : dialogs->calls)
      if (c.kind == "timedQuestion") out.push_back(c.text);
    return out;
  }

  const fs::path folder = temp / "my photos";
  AutoCreateOptions options;
  int saves = 0;
};

TEST_F(AutoCreateTest, ChecksBeforeTheRunChangeNothing) {
  // One photograph: nothing happens, and nothing is said in the window.
  project->removeFile(3);
  project->removeFile(2);
  AutoCreateResult r = autoCreate(false, false, options);
  EXPECT_EQ(r.end, AutoCreateEnd::Refused);
  EXPECT_EQ(r.reason, "Add two or more images before running this command");
  EXPECT_TRUE(dialogs->calls.empty());
  // From the command line the reason is written out (the console's dialogs).
  app_.environment().setRunningFromCommandLine(true);
  r = autoCreate(false, false, options);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Add two or more images before running this command");
  EXPECT_EQ(project->colImageFiles.item(1)->yaw, 10.0f);
  EXPECT_EQ(saves, 0);
}

TEST_F(AutoCreateTest, ANameNoScriptCanHoldStopsTheRunBeforeTheFinder) {
  finderFinding({pointTurnedOn(1, 400, 200)});
  const std::string quoted = (folder / "IMG_\"4\".jpg").string();
  addImage(quoted, 640, 480)->yaw = 40;
  app_.environment().setRunningFromCommandLine(true);
  const AutoCreateResult r = autoCreate(false, false, options);
  EXPECT_EQ(r.end, AutoCreateEnd::Refused);
  EXPECT_EQ(r.reason, "File name not allowed in a script or project file (it holds a double quote or a line break): " +
                          quoted);
  ASSERT_EQ(messages().size(), 1u) << "the name is the only thing said: " << ::testing::PrintToString(messages());
  EXPECT_EQ(messages()[0], r.reason);
  EXPECT_FALSE(fs::exists(temp / "cpfind.txt")) << "the finder never ran";
  EXPECT_EQ(project->colImageFiles.item(1)->yaw, 10.0f);
  EXPECT_EQ(saves, 0);
}

TEST_F(AutoCreateTest, AMissingFinderOrBlenderStopsAutoCreateButAutoAlignNeedsNoBlender) {
  s().CPFindLocation = (temp / "no cpfind").string();
  AutoCreateResult r = autoCreate(false, false, options);
  EXPECT_EQ(r.end, AutoCreateEnd::Refused);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("CPFind does not appear to be installed/configured correctly.", 0), 0u);
  EXPECT_EQ(project->colImageFiles.item(2)->yaw, 20.0f);

  finderFinding({});  // a finder that finds nothing
  s().enblendLocation = (temp / "no enblend").string();
  r = autoCreate(false, false, options);
  EXPECT_EQ(r.end, AutoCreateEnd::Refused);
  EXPECT_EQ(messages().back().rfind("Enblend does not appear to be installed/configured correctly.", 0), 0u);
  EXPECT_EQ(project->colImageFiles.item(2)->yaw, 20.0f);

  // Auto-Align blends nothing: it goes on to the finder, whose empty result
  // ends the run with the project reset for aligning.
  r = autoCreate(false, true, options);
  EXPECT_EQ(r.end, AutoCreateEnd::Stopped);
  EXPECT_EQ(r.step, 14);
  EXPECT_EQ(r.reason.rfind("Couldn't find any control points...cannot Autocreate these images", 0), 0u);
  EXPECT_EQ(project->colImageFiles.item(2)->yaw, 0.0f);
  EXPECT_EQ(project->projection, 0);
  EXPECT_EQ(project->output_file_format, 11);
  EXPECT_FALSE(project->runBlenderOnOutput);
  EXPECT_EQ(saves, 0);
}

TEST_F(AutoCreateTest, APhotographWithoutControlPointsEndsTheRunAtItsQuestionAfterSaving) {
  // Points between photographs 1 and 2 only, spread over their overlap.
  std::vector<std::array<int, 6>> points;
  for (int k = 0; k < 12; ++k) {
    const int x = 420 + (k % 4) * 50, y = 60 + (k / 4) * 150;
    points.push_back(pointTurnedOn(1, x, y));
  }
  finderFinding(points);

  const AutoCreateResult r = autoCreate(false, false, options);

  EXPECT_EQ(r.end, AutoCreateEnd::Stopped) << r.reason;
  EXPECT_EQ(r.step, 76);
  EXPECT_EQ(saves, 1);  // saved before ending, as the settings ask
  const auto questions = timedQuestions();
  ASSERT_FALSE(questions.empty());
  // Photographs without EXIF data: the field of view is estimated.
  EXPECT_NE(std::find_if(questions.begin(), questions.end(),
                         [](const std::string& q) { return q.find(" will try and estimate FOV now.") != std::string::npos; }),
            questions.end());
  EXPECT_EQ(questions.back(), "No control points could be found for image numbers: \r\n\r\n3 \r\n\r\n"
                              "These images will probably not be positioned correctly.  Do you want to continue anyway?");
  EXPECT_EQ(dialogs->calls.back().buttons, timedstyle::YesNo);
  EXPECT_GT(project->colControlPoints.count(), 0u);
  EXPECT_LE(project->colControlPoints.count(), 5u);  // the third thinning keeps the 5 best of the pair
  EXPECT_EQ(project->currentProjectName, (folder / "IMG_0001-IMG_0003.cvn").string());
  EXPECT_EQ(project->color_correct_mode, 3);
  EXPECT_TRUE(project->runBlenderOnOutput);
}

// Four photographs round a full turn, 90 degrees apart, through a lens of 110
// degrees: a finder answer with points in every neighbour pair but the one
// that closes the turn leaves the turn to the lens alone (a lens taken wrongly
// closes it with every step wrong), and is refused naming the two
// photographs; with the closing pair's points as well the run goes on to its
// last question.
TEST_F(AutoCreateTest, AFullTurnWhoseClosingPairSharesNoPointsIsRefused) {
  writeFile(addImage((folder / "IMG_0004.jpg").string(), 640, 480)->name, "no picture here");
  s().autoCreateDefaultOutputFormat = 2;  // Preview: the run ends at its last question
  app_.environment().setRunningFromCommandLine(true);
  app_.environment().setDisplayAfterProcessingFromCommandLine(false);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pairs;  // neighbours given points, the second 90 degrees right of the first
    bool refused;
  };
  const Case cases[] = {
      {"every neighbour pair but the closing one", {{1, 2}, {2, 3}, {3, 4}}, true},
      {"the closing pair missing in the middle of the numbers", {{4, 1}, {1, 2}, {2, 3}}, true},
      {"every neighbour pair", {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<int, 6>> points;
    for (const auto& [first, second] : c.pairs)
      for (const int x : {480, 530, 580, 630})
        for (const int y : {110, 200, 290, 380}) points.push_back(pointTurnedBy(first, second, 110, 90, x, y));
    finderFinding(points);
    dialogs->calls.clear();

    const AutoCreateResult r = autoCreate(false, false, options);

    EXPECT_FALSE(r.succeeded);
    if (c.refused) {
      EXPECT_EQ(r.end, AutoCreateEnd::Stopped);
      EXPECT_LT(r.step, 80) << r.reason;
      EXPECT_NE(r.reason.find("which close the turn, share no control points"), std::string::npos) << r.reason;
      const int open = c.pairs.front().first == 1 ? 4 : 3;  // the photographs either side of the open seam
      for (const int image : {open, open % 4 + 1})
        EXPECT_NE(r.reason.find("IMG_000" + std::to_string(image) + ".jpg"), std::string::npos) << r.reason;
      const auto said = messages();
      EXPECT_NE(std::find(said.begin(), said.end(), r.reason), said.end()) << ::testing::PrintToString(said);
    } else {
      EXPECT_EQ(r.step, 120) << r.reason;
      EXPECT_NE(r.reason.find("Autocreate made no image"), std::string::npos) << r.reason;
    }
  }
}

// Photographs without EXIF data: the lens is estimated from the finder's
// points, and the estimate is as steady as the points it is measured by are
// many. A finder gives each of the two pairs of a row forty points, a pixel
// or so off as finders' points are: every optimizer run that refines the field
// of view is given at least twenty of each pair (the thinnings that serve
// placing alone keep fourteen, then eight).
TEST_F(AutoCreateTest, AnEstimatedLensIsMeasuredByEnoughPointsOfEachPair) {
  s().autoCreateDefaultOutputFormat = 2;  // Preview: the run ends at its last question
  app_.environment().setRunningFromCommandLine(true);
  app_.environment().setDisplayAfterProcessingFromCommandLine(false);
  // The optimizer keeps a copy of every script it is given.
  const fs::path scripts = temp / "optimizer scripts";
  fs::create_directories(scripts);
  s().PTOptimizerLocation =
      recorder("optimizer", temp / "optimizer.txt", 0,
               "for last; do :; done\ncp \"$last\" '" + scripts.string() + "/'$(ls '" + scripts.string() +
                   "' | wc -l).txt\nexec '" + corv::test::programPath("corvweave").string() + "' \"$@\"\n");
  std::mt19937 random(5);
  std::uniform_int_distribution<int> across(270, 630), down(20, 460), off(-1, 1);
  std::vector<std::array<int, 6>> points;
  for (int pair = 1; pair <= 2; ++pair)
    for (int made = 0; made < 40;) {
      std::array<int, 6> p = pointTurnedOn(pair, across(random), down(random));
      if (p[4] < 0 || p[4] >= 640 || p[5] < 0 || p[5] >= 480) continue;
      p[4] += off(random);
      p[5] += off(random);
      points.push_back(p);
      ++made;
    }
  finderFinding(points);

  const AutoCreateResult r = autoCreate(false, false, options);

  EXPECT_EQ(r.step, 120) << r.reason;
  int refining = 0;
  for (const auto& entry : fs::directory_iterator(scripts)) {
    std::istringstream in(corv::test::readFile(entry.path()));
    std::string line;
    bool fieldOfView = false;
    std::map<std::string, int> perPair;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, word, first, second;
      words >> kind;
      while (words >> word) {
        if (kind == "v" && word.size() > 1 && word[0] == 'v' && std::isdigit(static_cast<unsigned char>(word[1])))
          fieldOfView = true;
        if (kind == "c" && word[0] == 'n') first = word.substr(1);
        if (kind == "c" && word[0] == 'N') second = word.substr(1);
      }
      if (kind == "c") ++perPair[first + "-" + second];
    }
    if (!fieldOfView) continue;
    ++refining;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(perPair.size(), 2u) << ::testing::PrintToString(perPair);
    for (const auto& [pair, count] : perPair) EXPECT_GE(count, 20) << "pair " << pair;
  }
  EXPECT_GE(refining, 2) << "the first and the second pass refine the field of view";
}

// Without /overwrite, Auto-Create takes the first free numbered name; when the
// name and all its numbered variants exist it stops instead of overwriting one.
TEST_F(AutoCreateTest, AllNumberedProjectNamesTakenStopsWithoutOverwriting) {
  finderFinding({{1, 2, 420, 60, 20, 60}});
  const fs::path first = folder / "IMG_0001-IMG_0003.cvn";
  writeFile(first, "old project");
  for (int n = 1; n <= 999; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "IMG_0001-IMG_0003_%04d.cvn", n);
    writeFile(folder / name, "old project");
  }
  app_.environment().setRunningFromCommandLine(true);

  const AutoCreateResult r = autoCreate(false, false, options);

  EXPECT_FALSE(r.succeeded);
  EXPECT_EQ(r.end, AutoCreateEnd::Stopped);
  EXPECT_NE(r.reason.find("all its numbered variants exist already"), std::string::npos) << r.reason;
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), r.reason);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(fs::exists(temp / "cpfind.txt"));  // the finder never ran
  EXPECT_EQ(corv::test::readFile(folder / "IMG_0001-IMG_0003_0999.cvn"), "old project");

  // One free number is taken.
  fs::remove(folder / "IMG_0001-IMG_0003_0500.cvn");
  project->currentProjectName = "Untitled Project.cvn";
  EXPECT_TRUE(project->generateUniqueProjectName());
  EXPECT_EQ(project->currentProjectName, (folder / "IMG_0001-IMG_0003_0500.cvn").string());
}

// A run from the command line whose last answer is Preview (the default with
// autoCreateDefaultOutputFormat 2) makes a preview only when it may display
// it: with /nodisplay nothing is made, and the run says so and does not succeed.
TEST_F(AutoCreateTest, PreviewAnsweredInARunWithoutDisplayIsNoSuccess) {
  std::vector<std::array<int, 6>> points;
  for (int pair = 1; pair <= 2; ++pair)
    for (int k = 0; k < 12; ++k) {
      const int x = 420 + (k % 4) * 50, y = 60 + (k / 4) * 150;
      points.push_back(pointTurnedOn(pair, x, y));
    }
  finderFinding(points);
  s().autoCreateDefaultOutputFormat = 2;
  app_.environment().setRunningFromCommandLine(true);
  app_.environment().setDisplayAfterProcessingFromCommandLine(false);

  const AutoCreateResult r = autoCreate(false, false, options);

  EXPECT_EQ(r.step, 120) << r.reason;
  EXPECT_FALSE(r.succeeded);
  EXPECT_NE(r.reason.find("Autocreate made no image"), std::string::npos) << r.reason;
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), r.reason);
  EXPECT_EQ(saves, 1);  // the project is saved all the same
  EXPECT_FALSE(fs::exists(temp / "enblend.txt"));
}

TEST(AutoCreateRules, OutputProjection) {
  struct Case {
    float fov;
    int width, height, expected;
  } cases[] = {{76, 3000, 1000, 1}, {200, 3000, 1600, 2}, {120, 2000, 1000, 1}, {75, 3000, 3000, 4}, {30, 100, 100, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(autoCreateOutputProjection(c.fov, c.width, c.height, 4), c.expected) << c.fov << " " << c.width;
}

// Rows of a sphere shot without its zenith and nadir reach close to straight
// up and down: a panorama less than half as high as wide as equirectangular,
// which the rule alone would make a cylinder several times taller.
TEST_F(AutoCreateTest, RowsReachingFarUpAndDownAreNotMadeACylinder) {
  const struct {
    const char* name;
    std::vector<float> pitches;
    int expected;
  } cases[] = {{"one row", {0}, 1}, {"rows at -45, 0 and +45", {-45, 0, 45}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (project->colImageFiles.count() > 3) project->removeFile(static_cast<std::int32_t>(project->colImageFiles.count()));
    int k = 4;
    for (const float pitch : c.pitches)
      for (int column = 0; column < 8; ++column) {
        auto image = addImage((folder / ("IMG_" + std::to_string(100 + k++) + ".jpg")).string(), 1600, 1200);
        image->yaw = -157.5f + 45 * column;
        image->pitch = pitch;
        image->lens_FOV = 82;
      }
    project->projection = 2;
    autoSizePanoramaIntoProject(*project, false);
    ASSERT_FLOAT_EQ(project->full_FOV, 360);
    ASSERT_LE(project->full_height, project->full_width / 2);  // the rule alone gives a cylinder
    EXPECT_EQ(chooseAutoCreateOutputProjection(*project, 4, false), c.expected);
    EXPECT_EQ(project->projection, c.expected);
    if (c.expected == 1) {
      EXPECT_LE(project->full_height, project->full_width / 2);
    }
  }
}

TEST_F(AutoCreateTest, AligningSizesThePanoramaLikeTheReferenceImage) {
  project->colImageFiles.item(2)->width = 600;
  project->colImageFiles.item(2)->height = 400;
  project->colImageFiles.item(2)->lens_FOV = 40;
  s().previewPercent = 20;
  project->full_width = 1234;
  project->referenceImage = 7;  // no such image: nothing changes
  setPanoramaParametersForAligning(*project);
  EXPECT_EQ(project->full_width, 1234);
  project->referenceImage = 2;
  setPanoramaParametersForAligning(*project);
  EXPECT_EQ(project->preview_width, 120);
  EXPECT_EQ(project->preview_height, 80);
  EXPECT_EQ(project->full_width, 600);
  EXPECT_EQ(project->full_height, 400);
  EXPECT_EQ(project->full_FOV, 40.0f);
}

TEST_F(AutoCreateTest, FocalLengthMultiplierHelpIsAskedOnlyWhenItMatters) {
  s().autoCreateFOVMethod = 1;
  EXPECT_FALSE(confirmFocalLengthMultiplierHelp());
  EXPECT_TRUE(dialogs->calls.empty());
  s().autoCreateFOVMethod = 0;
  dialogs->answers.push_back(vb::Cancel);
  EXPECT_TRUE(confirmFocalLengthMultiplierHelp());
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Friendly help message.  Read now, save time later!");
  EXPECT_EQ(dialogs->calls[0].buttons, timedstyle::OKCancel);
  EXPECT_FALSE(confirmFocalLengthMultiplierHelp());  // the default answer is OK
}

}  // namespace
}  // namespace corv::desk::test
