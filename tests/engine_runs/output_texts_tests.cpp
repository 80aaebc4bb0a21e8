// The optimizer output window's texts: the ACPD grading, the hints, the
// joined and cut output.
#include "desk/workflow/optimizeroutput.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// The row of asterisks printed above and below the verdict; its length of 80 is used again as an
// offset when the verdict is cut out.
const std::string kStars(80, '*');

// Checks texts built from a project and from the optimizer's output lines, without starting a
// program. The size of 4000 x 2000 enters both the size hint and the ratio, so tests that need
// another ratio change it themselves.
class OutputTextTest : public EngineTest {
 protected:
  OutputTextTest() {
    project().full_width = 4000;
    project().full_height = 2000;
  }
};

// A value can fit more than one description, so the order of the checks counts: 0.04 must be
// called suspiciously low and not extremely low, the verdict given at 1. Exactly 0 gets no
// verdict, and the size hint comes only with the two high grades.
TEST_F(OutputTextTest, AverageDistanceIsGradedByTheFirstMatchingVerdict) {
  const std::string sizeHint = "Hint: Average Control Point distance increases with the size of the output panorama "
                               "(currently set at 4000 x 2000).";
  struct Case {
    float acpd;
    const char* verdict;  // "" for none
    bool hint;
  } cases[] = {
      {6, "This is probably too high to make a good panorama.", true},
      {5, "This is high but may make a reasonable panorama.", true},
      {3, "This is low.  A good panorama can be created.", false},
      {1, "This is extremely low.  An excellent panorama can be created.", false},
      {0.04f, "This is suspiciously low.", false},
      {0.01f, "This is suspiciously low.", false},
      {0, "", false},
  };
  for (const Case& c : cases) {
    const std::string text = averageControlPointDistanceText(project(), c.acpd);
    // Skips the first row of 80 asterisks and the 2 characters of its line end, leaving the text
    // at the verdict.
    const std::string afterStars = text.substr(text.find(kStars) + 80 + 2);
    // With a verdict, the rest must begin with it. Without one, it must begin with a line end and
    // the second row of asterisks, meaning that the line between the rows is empty.
    EXPECT_EQ(afterStars.rfind(c.verdict + std::string(*c.verdict ? "" : "\r\n" + kStars), 0), 0u)
        << c.acpd << "\n" << text;
    EXPECT_EQ(text.find(sizeHint) != std::string::npos, c.hint) << c.acpd;
  }
  // 2.5 / 4000 is 0.000625, shown as 0.0625%.
  EXPECT_EQ(averageControlPointDistanceText(project(), 2.5f),
            "After optimization, the Average Control Point Distance (ACPD) is 2.500 pixels.  The ratio of ACPD "
            "(2.500) to panorama width (4000 pixels) is 0.0625%\r\n\r\n" +
                kStars + "\r\nThis is low.  A good panorama can be created.\r\n" + kStars);
  // The ratio uses the larger side. With the width at 1000 the height of 2000 takes over, and 2.5
  // / 2000 gives 0.1250%.
  project().full_width = 1000;
  EXPECT_NE(averageControlPointDistanceText(project(), 2.5f).find("to panorama height (2000 pixels) is 0.1250%"),
            std::string::npos);
}

TEST_F(OutputTextTest, APanoramaWithoutSizeGivesNoRatioAndNoDivisionByZero) {
  // Both sides are zero, so the larger one is no divisor either. The ratio sentence is left out,
  // while the two spaces before it remain in the text.
  project().full_width = 0;
  project().full_height = 0;
  const std::string text = averageControlPointDistanceText(project(), 2.5f);
  EXPECT_EQ(text.rfind("After optimization, the Average Control Point Distance (ACPD) is 2.500 pixels.  \r\n\r\n", 0),
            0u)
      << text;
  EXPECT_EQ(text.find("ratio"), std::string::npos);
  // A floating-point division by zero would not stop the program but print as "inf".
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(OutputTextTest, HintsAboutRollYawAndTheWorstPoint) {
  using Lines = std::vector<std::string>;
  const std::string lowerPitch = "Hint:  The roll parameters (-0.3 to 0.3) suggest that the reference image's pitch "
                                 "parameter may not be set correctly. If the horizon appears curved, try setting a "
                                 "lower value for the reference image's pitch, by clicking a higher point in the "
                                 "reference image. ";
  // Roll rises from -0.3 at yaw -10 to 0.3 at yaw 10, a spread of 0.6, and asks for a lower pitch.
  // The next case falls from left to right and asks for a higher one. The yaws balance around 0,
  // so no yaw hint joins in.
  EXPECT_EQ(getOptimizerSuggestion(project(), Lines{"o f0 y-10 p0 r-0.3 v60", "o f0 y10 p0 r0.3 v60"}), lowerPitch);
  EXPECT_NE(getOptimizerSuggestion(project(), Lines{"o y-10 r0.4", "o y10 r-0.4"}).find("higher value"),
            std::string::npos);
  // The spread must exceed 0.5; 0 to 0.5 is not enough.
  EXPECT_EQ(getOptimizerSuggestion(project(), Lines{"o y-10 r0", "o y10 r0.5"}), "") << "exactly 0.5: no hint";
  EXPECT_EQ(getOptimizerSuggestion(project(), Lines{"o y-5 r0", "o y10 r0"}),
            "\r\n\r\nHint:  The panorama appears to be offset to the right. You can use the 'Equalize Yaw' button to "
            "re-center the panorama.");
  // Two of the three images lie to the right, but both the average yaw (-0.33) and the middle
  // between the outermost ones (-2.5) are negative, so the hint says left.
  EXPECT_NE(getOptimizerSuggestion(project(), Lines{"o y-12 r0", "o y4 r0", "o y7 r0"}).find("to the left. "),
            std::string::npos);

  // The worst point, by its images' positions.
  addImages(2);
  // The project needs the same points as the c lines below, because the hint names the images of
  // the worst point.
  addPoint(1, 2, 10, 20, 30, 40);
  addPoint(1, 2, 50, 60, 70, 80);
  const std::string worst = getOptimizerSuggestion(
      project(), Lines{"c n0 N1 x10 y20 X30 Y40 t0", "c n0 N1 x50 y60 X70 Y80 t0", "*",
                       "# CP No 0 (Image 0 & 1, type=0):  1.5000 (1.0000, 1.0000)",
                       "# CP No 1 (Image 0 & 1, type=0):  3.2500 (1.0000, 1.0000)"});
  // 3.2500 beats 1.5000 and is shown with three decimals. The script's images 0 and 1 are named as
  // 1 and 2, the way the user counts them.
  EXPECT_EQ(worst, "\r\n\r\nHint:  The control point with the largest/worst optimized distance (3.250) is in image 1 "
                   "and 2.");
}

TEST_F(OutputTextTest, ReadingTheOutputForHintsChangesNothingInTheProject) {
  addImages(2);
  project().LENS_TYPE = 0;
  // The output lines below carry f3 and v99, both unlike the project's 0 and 50, so reading them
  // into the project by mistake would show.
  project().lens_FOV = 50;
  project().link_FOV = true;
  // The complete project text is kept for comparison, which also catches changes in fields that
  // are not checked one by one.
  const std::string before = project().createProjectFile();
  getOptimizerSuggestion(project(), std::vector<std::string>{"o f3 y-10 p0 r0 v99", "o f3 y10 p0 r0 v99"});
  EXPECT_EQ(project().LENS_TYPE, 0);
  EXPECT_EQ(project().lens_FOV, 50);
  EXPECT_EQ(project().createProjectFile(), before);
}

TEST_F(OutputTextTest, JoiningAndCuttingTheOutput) {
  EXPECT_EQ(joinScriptLines(std::nullopt), "Error reading script");
  // Each line gets CR LF, the last one too, and an empty line stays in place.
  EXPECT_EQ(joinScriptLines(std::vector<std::string>{"p f2", "", "*"}), "p f2\r\n\r\n*\r\n");
  const std::string long60k(60000, 'x');
  const std::string cut = truncateForDisplay(long60k, kOutputDisplayLimit);
  // The first 55000 characters are kept and the notice is added after them, so the result is a
  // little longer than the limit.
  EXPECT_EQ(cut, std::string(55000, 'x') + "\r\n === Truncated for display by Corvanta ===");
  EXPECT_EQ(truncateForDisplay("short", kOutputDisplayLimit), "short");
}

TEST_F(OutputTextTest, OutputWindowFocusesCancelBelowOneTenthAndNamesTheOptimizedFOV) {
  const std::vector<std::string> lines = {"p f2 w4000 h2000 v360", "*"};
  // Below 0.1 the focus goes to Cancel, so pressing Enter does not take over a result that is
  // suspiciously good.
  project().avgControlPointDist_LastOptimized = 0.09f;
  OptimizerOutputContent c = buildOptimizerOutput(project(), lines, 61.5);
  EXPECT_EQ(c.focusButton, outputaction::Cancel);
  EXPECT_EQ(c.text, "p f2 w4000 h2000 v360\r\n*\r\n");
  EXPECT_EQ(c.label.rfind("Panorama Tools Results:\r\nAfter optimization, the Average Control Point Distance (ACPD) "
                          "is 0.090 pixels.",
                          0),
            0u)
      << c.label;
  EXPECT_EQ(c.label.find("Optimized FOV"), std::string::npos) << "the FOV was not optimized";
  EXPECT_NE(c.label.find("\r\n\r\nClick OK to update the project with optimized parameters or cancel to ignore "
                         "optimized parameters."),
            std::string::npos);

  // As a float, 0.1 is slightly above the decimal value, so it does not count as below the limit
  // whether the comparison is made in float or in double.
  project().avgControlPointDist_LastOptimized = 0.1f;
  // The same 61.5 was passed before without appearing; this switch alone decides whether the label
  // names it.
  project().optimize_FOV = true;
  c = buildOptimizerOutput(project(), lines, 61.5);
  EXPECT_EQ(c.focusButton, outputaction::OK) << "exactly 0.1 focuses OK";
  EXPECT_NE(c.label.find("\r\nOptimized FOV: 61.5\r\n\r\nClick OK"), std::string::npos) << c.label;
}

}  // namespace
}  // namespace corv::desk::test
