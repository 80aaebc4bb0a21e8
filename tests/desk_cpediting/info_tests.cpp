/*
 * Drives the logic behind the control point list and its neighbouring dialogs without opening a
 * window. The tests build a small project through the fixture, call load() and then
 * showControlPointInfo(), and read the resulting row texts, settings and project data. Callbacks
 * that would open a viewer, a dialog or a program are replaced by lambdas that record what they
 * were given, and message boxes are answered and logged by the scripted dialogs object. Column
 * arguments count from 1, while rows and the cells inside a row count from 0.
 */
#include <gtest/gtest.h>

#include "desk/cpeditor/cpdialogs.h"
#include "desk/cpeditor/cpinfo.h"
#include "tests/desk_project/project_fixture.h"

namespace corv::desk::test {
namespace {

class InfoTest : public ProjectTest {
 protected:
  InfoTest() { settings().setDefaults(); }
  std::string name(int i) const { return "/p/img" + std::to_string(i) + ".jpg"; }
  // Images are added in number order, so name(i) is the image that fileDataForIndex(i) gives;
  // several tests rely on this match.
  void addImages(int n) {
    for (int i = 1; i <= n; ++i) addImage(name(i), 1000, 800);
  }
  // The column of every row, in the order shown.
  std::vector<std::string> column(const cControlPointInfo& info, int c) const {
    std::vector<std::string> out;
    // c counts from 1 as in the sort calls, hence c - 1: column 9 is cells[8], the distance.
    for (const auto& r : info.rows) out.push_back(r.cells[static_cast<std::size_t>(c - 1)]);
    return out;
  }
  cControlPointInfo info;
};

TEST_F(InfoTest, RowsStatisticsAndNumericSortingOfThePaddedTexts) {
  addImages(3);
  // Images 1 and 2 share stack 4 and image 3 is left out of it. The point on images 1 and 2
  // therefore shows "4" in cells[7], and the one on images 2 and 3 shows "-".
  project->fileDataForIndex(1)->stackID = 4;
  project->fileDataForIndex(2)->stackID = 4;
  project->morphToFit = 2;
  auto a = addCP(name(1), name(2), 5, 6, 1234, 8);
  a->optimizerDistance = 12.5f;
  a->useMorphToFit = true;
  auto b = addCP(name(2), name(3), 50, 60, 70, 80, 7);
  b->optimizerDistance = 1.25f;
  // The second half was placed at 70,80, so the update moves it by 73 - 70 = 3 and 78 - 80 = -2.
  // That is the "3,-2" expected in cells[11]; a point never updated shows "--" there.
  b->updateX2Y2(73, 78);
  auto c = addCP(name(1), name(3), 500, 600, 700, 800);
  b->useWhenOptimizing = false;
  info.load();
  info.showControlPointInfo();
  ASSERT_EQ(info.rows.size(), 3u);
  const auto& r = info.rows[0].cells;
  EXPECT_EQ(info.rows[0].key, "CP # 1");
  // Numbers are padded on the left to a fixed width for each column. A space ranks below a digit,
  // so with this padding even a plain text comparison puts 5 before 50 before 500.
  EXPECT_EQ(r[0], "   1");
  EXPECT_EQ(r[1], "      5");
  EXPECT_EQ(r[4], "   1234");
  EXPECT_EQ(r[6], "Horiz & Vert");
  EXPECT_EQ(r[7], "4");
  EXPECT_EQ(r[8], "  12.500");
  EXPECT_EQ(r[9], "Yes");
  EXPECT_EQ(r[10], "Yes");
  EXPECT_EQ(r[11], "--");
  EXPECT_EQ(info.rows[1].cells[6], "Line#7");
  EXPECT_EQ(info.rows[1].cells[7], "-");
  EXPECT_EQ(info.rows[1].cells[9], "No");
  EXPECT_EQ(info.rows[1].cells[11], "3,-2");
  EXPECT_EQ(info.rows[2].cells[8], "--");
  // The project's average and median of the last optimization, two decimals.
  EXPECT_EQ(info.statistics, "Statistics:    3 images.   3 control points.   Average CP distance: " +
                                 formatFixed(project->avgControlPointDist_LastOptimized, 2, 2) +
                                 "   Median CP distance: " +
                                 formatFixed(project->medControlPointDist_LastOptimized, 2, 2));
  // The mean of the distances in the rows would be (12.5 + 1.25) / 2 = 6.875. The 5.75 shows that
  // the text takes the project's stored figure instead of working one out from the list.
  EXPECT_NE(info.statistics.find("Average CP distance: 5.75"), std::string::npos);

  // Column 9 sorts by value, the rows without a distance together at one end.
  info.sortListViewByColumnIndex(9, 0);
  EXPECT_EQ(column(info, 9), (std::vector<std::string>{"   1.250", "  12.500", "--"}));
  // Clicking the column that is already sorted turns the order round, so the row without a
  // distance moves from the last place to the first.
  info.columnClicked(9);
  EXPECT_EQ(column(info, 9), (std::vector<std::string>{"--", "  12.500", "   1.250"}));
  // Column 2 by value too (5 < 50 < 500); a refill keeps the order.
  info.sortListViewByColumnIndex(2, 1);
  EXPECT_EQ(column(info, 2), (std::vector<std::string>{"    500", "     50", "      5"}));
  // The sort column and direction outlive the refill; without that, the list would fall back to
  // project order after each change.
  info.showControlPointInfo();
  EXPECT_EQ(column(info, 2), (std::vector<std::string>{"    500", "     50", "      5"}));
  info.sortListViewByColumnIndex(13, 0);  // beyond the last column: nothing
  EXPECT_EQ(info.sortColumn, 2);

  // A double-click shows the row's point.
  std::vector<std::string> shown;
  // The lambda keeps a reference to the local vector, so info must not call it after this test
  // body ends.
  info.showControlPointInViewers = [&shown](const cControlPoint& cp) {
    shown.push_back(cp.Image1 + " " + std::to_string(cp.x1));
  };
  // The row number follows the order shown, not the project's. Sorted as 500, 50, 5, row 1 is b,
  // which starts on image 2 at x = 50.
  info.doubleClickRow(1);
  EXPECT_EQ(shown, (std::vector<std::string>{name(2) + " 50"}));
  (void)c;
}

TEST_F(InfoTest, AnEmptyProjectAndTheThinCountBox) {
  info.load();
  info.showControlPointInfo();
  EXPECT_TRUE(info.rows.empty());
  EXPECT_NE(info.statistics.find("   0 control points."), std::string::npos);
  EXPECT_EQ(info.thinCountEntries.size(), 30u);
  struct {
    // The box offers 1 to 30, so a stored count n selects entry n - 1: 30 gives 29 and 5 gives 4.
    // Counts outside the range, here 0 and 31, fall back to the first entry.
    std::int16_t stored;
    int selected;
  } cases[] = {{30, 29}, {0, 0}, {5, 4}, {31, 0}};
  for (const auto& c : cases) {
    settings().thinCount = c.stored;
    info.load();
    EXPECT_EQ(info.thinCountSelection, c.selected) << c.stored;
  }
  // A count the box offers, typed whole; anything else is refused naming the
  // box and changes nothing.
  struct {
    const char* typed;
    std::int16_t count;  // 0: refused
  } typed[] = {{"7", 7}, {" 12", 12}, {"30", 30}, {"45", 0}, {"0", 0}, {"abc", 0}, {"3abc", 0}, {"2.5", 0}, {"", 0}};
  for (const auto& t : typed) {
    info.thinCountText = t.typed;
    // A start value of -1 can't be mistaken for a count the box offers, so the check below proves
    // that the call wrote the result.
    std::int16_t count = -1;
    // The log grows over the whole loop, so each case compares with its length beforehand:
    // unchanged when the text is accepted, exactly one longer when it is refused.
    const std::size_t messages = dialogs->calls.size();
    EXPECT_EQ(info.chosenThinCount(count), t.count != 0) << t.typed;
    if (t.count) {
      EXPECT_EQ(count, t.count) << t.typed;
      EXPECT_EQ(dialogs->calls.size(), messages);
    } else {
      ASSERT_EQ(dialogs->calls.size(), messages + 1) << t.typed;
      EXPECT_EQ(dialogs->calls.back().text, "The number of control points to keep per image pair must be a whole "
                                            "number from 1 to 30, not \"" + std::string(t.typed) + "\".");
    }
  }
  info.thinCountText = "12";
  // Closing is what stores the typed count. When the count is refused, close() returns false and
  // the setting keeps its last good value, 12.
  EXPECT_TRUE(info.close());
  EXPECT_EQ(settings().thinCount, 12);
  info.thinCountText = "31";
  EXPECT_FALSE(info.close());
  EXPECT_EQ(settings().thinCount, 12);
}

TEST_F(InfoTest, DeletingThinningAndDeleteAll) {
  addImages(2);
  // The distances run from 8 down to 1 in project order, so each point can be recognised by its
  // distance alone.
  for (int i = 0; i < 8; ++i) addCP(name(1), name(2), 10 * i, 10 * i, 10 * i, 10 * i)->optimizerDistance = 8.0f - i;
  int refreshed = 0;
  info.refreshControlPointsTab = [&refreshed] { ++refreshed; };
  info.load();
  info.showControlPointInfo();
  info.sortListViewByColumnIndex(9, 1);  // the largest distance first
  // The two top rows are distances 8 and 7, which leaves 6.000 on top. Both go in one call, and
  // the control points tab is refreshed once, not once per row.
  info.deleteRows({0, 1});
  EXPECT_EQ(project->colControlPoints.count(), 6u);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(info.rows[0].cells[8], "   6.000");
  // A row whose point went meanwhile is skipped.
  project->colControlPoints.remove(1);
  // The collection counts from 1, so the remove above took the point with distance 6, the one row
  // 0 still lists. The call finds nothing for that row and the count stays at 5.
  info.deleteRows({0});
  EXPECT_EQ(project->colControlPoints.count(), 5u);
  info.thinCountText = "3";
  // Thinning works per image pair. Only one pair exists here, so keeping 3 brings the total from 5
  // to 3.
  info.thinByDistance();
  EXPECT_EQ(project->colControlPoints.count(), 3u);
  EXPECT_EQ(info.rows.size(), 3u);
  // The answers are used up in order: the first deleteAll() gets No and leaves the three points,
  // the second gets Yes.
  dialogs->answers = {vb::No, vb::Yes};
  info.deleteAll();
  EXPECT_EQ(project->colControlPoints.count(), 3u);
  info.deleteAll();
  EXPECT_EQ(project->colControlPoints.count(), 0u);
  EXPECT_TRUE(info.rows.empty());
  EXPECT_EQ(dialogs->calls.back().title, "Confirm");
}

TEST_F(InfoTest, TheSettingsDialogIsPresetFromTheSelectedPointsAndCancelKeepsThem) {
  addImages(2);
  auto a = addCP(name(1), name(2), 1, 1, 1, 1);
  auto b = addCP(name(1), name(2), 2, 2, 2, 2);
  auto c = addCP(name(1), name(2), 3, 3, 3, 3);
  a->useWhenOptimizing = true;
  b->useWhenOptimizing = false;
  c->useWhenOptimizing = false;
  info.load();
  info.showControlPointInfo();
  frmControlPointSettingsLogic seen;
  bool pressOK = false;
  int chosen = -1;
  // Stands in for the dialog. The copy is taken before anything is changed, so seen holds the
  // presets; calling updateFromGUI() plays the OK button, and leaving it out plays Cancel.
  info.showSettingsDialog = [&](frmControlPointSettingsLogic& s) {
    seen = s;
    s.updateGUI();
    if (pressOK) {
      s.optOptimize = chosen;
      s.updateFromGUI();
    }
  };
  info.modifySelectedControlPointSettings({0, 1, 2});
  EXPECT_EQ(seen.optimizeIndex, 100);  // mixed: no option chosen
  EXPECT_EQ(seen.morphIndex, 100);
  EXPECT_FALSE(seen.bShowMorphOptions);  // morph-to-fit mode is not 2
  EXPECT_TRUE(a->useWhenOptimizing);
  EXPECT_FALSE(b->useWhenOptimizing);
  // OK without a choice keeps 100; with one it applies to all.
  pressOK = true;
  // chosen is still -1, so reading back leaves the index at 100, and 100 means that each point
  // keeps its own setting.
  info.modifySelectedControlPointSettings({0, 1, 2});
  EXPECT_TRUE(a->useWhenOptimizing);
  EXPECT_FALSE(c->useWhenOptimizing);
  chosen = 0;
  // Option 0 means use and 1 means do not use. Both points start unused, so the preset is 1, and
  // choosing 0 switches both on and updates their rows.
  info.modifySelectedControlPointSettings({1, 2});
  EXPECT_EQ(seen.optimizeIndex, 1);  // none of b, c is used: "Do not use"
  EXPECT_TRUE(b->useWhenOptimizing);
  EXPECT_TRUE(c->useWhenOptimizing);
  EXPECT_EQ(info.rows[1].cells[9], "Yes");
  // Morph choices only in mode 2.
  project->morphToFit = 2;
  pressOK = false;
  info.modifySelectedControlPointSettings({0});
  // Mode 2 shows the morph options and presets one of them, where the earlier calls gave 100.
  EXPECT_TRUE(seen.bShowMorphOptions);
  EXPECT_EQ(seen.morphIndex, 1);
  // Nothing found.
  project->colControlPoints = CPCollection();
  // The rows still list points that the project has just lost, so the lookup comes back empty and
  // the user gets a message instead of a dialog.
  info.modifySelectedControlPointSettings({0});
  EXPECT_EQ(dialogs->calls.back().text, "Could not find selected control point(s)");
}

TEST(ControlPointSettingsLogic, OptionsShownAndReadBack) {
  frmControlPointSettingsLogic s;
  s.optimizeIndex = 100;
  s.morphIndex = 1;
  s.updateGUI();
  // The mixed state 100 is shown as -1, no option marked. Reading -1 back must leave 100 alone, or
  // pressing OK would overwrite settings the user never touched.
  EXPECT_EQ(s.optOptimize, -1);
  EXPECT_EQ(s.optMorph, 1);
  s.updateFromGUI();
  EXPECT_EQ(s.optimizeIndex, 100);
  s.optOptimize = 0;
  s.updateFromGUI();
  EXPECT_EQ(s.optimizeIndex, 0);
}

TEST_F(InfoTest, SelectImagesByHandAndByHalfOfThePanorama) {
  addImages(4);
  const float yaws[4] = {20, -30, 100, -100};
  const float pitches[4] = {10, -5, 0, 30};
  for (int i = 0; i < 4; ++i) {
    auto fd = project->fileDataForIndex(i + 1);
    fd->yaw = yaws[i];
    fd->pitch = pitches[i];
    fd->useWhenStitching = i != 2;
  }
  // One linked field of view of 50 counts for all images, so each reaches 25 to either side of its
  // yaw.
  project->link_FOV = true;
  project->lens_FOV = 50;
  frmSelectBoxesLogic s;
  s.populate(*project);
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_EQ(s.rows[0].text, "Image 1 (Y=20.0, P=10.0): img1.jpg");
  EXPECT_FALSE(s.rows[2].checked);
  auto checks = [&s] {
    std::string t;
    for (const auto& r : s.rows) t += r.checked ? "1" : "0";
    return t;
  };
  EXPECT_EQ(checks(), "1101");
  s.quadrant(*project, 0, false);  // left: yaw <= 0 reverses images 2 and 4
  // Marks in the chosen half are reversed, not set: 1101 with images 2 and 4 flipped gives 1000.
  EXPECT_EQ(checks(), "1000");
  s.quadrant(*project, 0, true);  // with the field of view image 1 (20 - 25) too
  // Image 1 now reaches to -5 and is flipped along with 2 and 4, so 1000 becomes 0101. Image 3
  // reaches only to 75 and stays out.
  EXPECT_EQ(checks(), "0101");
  s.quadrant(*project, 1, false);
  s.quadrant(*project, 1, false);  // twice gives the marks back
  EXPECT_EQ(checks(), "0101");
  s.invert();
  EXPECT_EQ(checks(), "1010");
  s.updateProjectFromSettings(*project);
  EXPECT_TRUE(project->fileDataForIndex(1)->useWhenStitching);
  EXPECT_FALSE(project->fileDataForIndex(2)->useWhenStitching);
}

TEST_F(InfoTest, InterpolationRowsMethodsAndTheirChecks) {
  addImages(6);
  // Gives images 2 and 3 one control point each, which decides the marks that method 1 sets below.
  addCP(name(2), name(3), 1, 1, 1, 1);
  frmInterpolateParamsLogic d;
  d.fillImageRows(*project, {1, 2, 3, 4, 5});
  d.setImageCheckboxes(*project);
  ASSERT_EQ(d.rows.size(), 5u);
  EXPECT_EQ(d.rows[1].text, "2. img2.jpg (1 control points)");
  EXPECT_EQ(d.rows[1].key, "index2");
  EXPECT_EQ(frmInterpolateParamsLogic::key2Idx("index12"), 12);
  auto checks = [&d] {
    std::string t;
    for (const auto& r : d.rows) t += r.checked ? "1" : "0";
    return t;
  };
  // A checked row is to be interpolated and an unchecked one is a fixed end. The first method
  // fixes the first and last image and locks the rows.
  EXPECT_EQ(checks(), "01110");
  EXPECT_FALSE(d.rowsEnabled());
  d.methodClicked(*project, 1);
  EXPECT_EQ(checks(), "10011");  // images with points are the fixed ends
  EXPECT_TRUE(d.validateSelection());
  d.methodClicked(*project, 2);
  EXPECT_TRUE(d.rowsEnabled());
  d.rows[1].checked = true;  // only image 3 left unchecked
  // Interpolation needs two fixed ends, so a single unchecked row is refused.
  EXPECT_FALSE(d.validateSelection());
  EXPECT_EQ(dialogs->calls.back().text, frmInterpolateParamsLogic::kTooFewUnchecked);
  d.cancel();
  EXPECT_FALSE(d.yaw || d.pitch || d.roll);
}

TEST_F(InfoTest, QRVInterpolateOptionsRunTheSimpleOrTheEditedScript) {
  addImages(2);
  frmQRVinterpolateOptionsLogic o;
  std::vector<std::pair<std::string, std::string>> runs;
  o.startQRVInterpolate = [&runs](const std::string& s, const std::string& n) { runs.push_back({s, n}); };
  // The prefix and the image numbers have to be set before populateGUI(), which fills in the
  // output name and the script.
  o.setOutputPrefix("/p/img1_img2");
  o.setImages(1, 2);
  o.populateGUI(*project);
  EXPECT_EQ(o.txtOutputName, "/p/img1_img2");
  EXPECT_NE(o.script.find(" a0 b1 c0.25 "), std::string::npos);
  o.txtC = "0,5";
  o.ok(*project);
  ASSERT_EQ(runs.size(), 1u);
  // The comma counts as a decimal point: "0,5" reaches the script as c0.5 in place of the preset
  // c0.25.
  EXPECT_NE(runs[0].first.find(" a0 b1 c0.5 "), std::string::npos);  // the simple form's increment
  EXPECT_EQ(runs[0].second, "/p/img1_img2");
  o.complexity = 1;
  o.script = "p f0 w1 h1\r\n";
  o.ok(*project);
  EXPECT_EQ(runs.back().first, "p f0 w1 h1\r\n");
  o.script.clear();
  o.ok(*project);
  EXPECT_EQ(runs.size(), 2u);  // an emptied script runs nothing

  // The program runs in corvdesk's private temporary folder: an output name
  // without its folder would be joined to that one.
  o.script = "p f0 w1 h1\r\n";
  // A leading blank also makes a name relative, so " /p/out" is refused like the others. The run
  // count must stay at 2 for each of them.
  for (const std::string relative : {"../", "a/b", "..\\x", "out", "../../x/out", " /p/out"}) {
    o.txtOutputName = relative;
    EXPECT_FALSE(o.ok(*project)) << relative;
    EXPECT_EQ(runs.size(), 2u) << relative;
    EXPECT_NE(dialogs->calls.back().text.find("The Output Name \"" + relative + "\" must be a full path"),
              std::string::npos) << dialogs->calls.back().text;
  }
  // An empty name is accepted, and so is a full path with ".." inside; each is handed on exactly
  // as typed.
  for (const std::string taken : {"", "/p/img1_img2", "/p/../q/out"}) {
    o.txtOutputName = taken;
    EXPECT_TRUE(o.ok(*project)) << taken;
    EXPECT_EQ(runs.back().second, taken);
  }
}

TEST(NumericalTransformLogic, CommaIsADecimalPointAndTextThatIsNoNumberIsRefused) {
  DeskApp app;
  ScopedDeskApp use(app);
  auto dialogs = std::make_shared<ScriptedDialogs>();
  app.setDialogs(dialogs);
  frmNumericalTransformLogic n;
  // The boxes are yaw, pitch and roll in that order, and blanks around a number are ignored.
  n.txtNumericalTransform = {"1,5", "-2", " 0 "};
  EXPECT_TRUE(n.press(0));
  EXPECT_EQ(n.yaw, 1.5);
  EXPECT_EQ(n.pitch, -2);
  EXPECT_EQ(n.roll, 0);
  EXPECT_EQ(n.exitCode, 0);
  EXPECT_TRUE(dialogs->calls.empty());
  // Refused naming the box; nothing read, the dialog stays.
  n = frmNumericalTransformLogic();
  // Two boxes are bad, as 1e400 is beyond the range too, yet only one message appears: checking
  // stops at the first bad box, pitch.
  n.txtNumericalTransform = {"0", "3abc", "1e400"};
  EXPECT_FALSE(n.press(0));
  EXPECT_EQ(n.exitCode, 1);
  EXPECT_EQ(n.pitch, 0);
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls.back().text,
            "Pitch must be a number from -3.402823E+38 to 3.402823E+38, not \"3abc\".");
  // Cancel closes whatever the boxes hold.
  EXPECT_TRUE(n.press(1));
  EXPECT_EQ(n.exitCode, 1);
}

}  // namespace
}  // namespace corv::desk::test
