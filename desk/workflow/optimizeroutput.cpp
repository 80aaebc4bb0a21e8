/*
 * Builds the texts that report an optimizer run: a graded verdict on the average control point
 * distance, hints drawn from the o lines, and the joined output itself. buildOptimizerOutput puts
 * them together, taking the distance from the project and the yaw and roll extremes from the
 * lines. The lines are optional throughout, and an absent list means something else than an empty
 * one. The verdict and the hints each catch their own exceptions and give an empty text, so a
 * failure in one still leaves the rest of the window filled.
 */
#include "desk/workflow/optimizeroutput.h"

#include <algorithm>
#include <cmath>

#include "desk/project/cPTObject.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

const std::string CRLF = "\r\n";
const std::string kStars(80, '*');

std::string threeDecimals(double value) { return formatFixed(value, 3, 3); }

// Round half to even of the value times 10, times 0.1, in its default text.
std::string tenths(float value) { return vbText(vbRound(static_cast<double>(value) * 10.0) * 0.1); }

// Searching backwards from position 0 can only match at the very start, so the rest of the line is
// not scanned.
bool beginsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

}  // namespace

std::string averageControlPointDistanceText(const cPTObject& project, float acpd) {
  try {
    const double d = acpd;
    // A square panorama counts as wider, so its ratio is given against the width.
    const bool widthLarger = project.full_width >= project.full_height;
    const std::int32_t side = widthLarger ? project.full_width : project.full_height;
    std::string text = "After optimization, the Average Control Point Distance (ACPD) is " + threeDecimals(d) +
                       " pixels.  ";
    if (side > 0)
      text += "The ratio of ACPD (" + threeDecimals(d) + ") to panorama " + (widthLarger ? "width" : "height") + " (" +
              std::to_string(side) + " pixels) is " + formatFixed(d / side * 100.0, 4, 4) + "%";
    text += CRLF + CRLF + kStars + CRLF;
    // The grades run from high to low, so each needs only its lower bound: 2.4 fails the tests for
    // 5 and 3, passes 1.5 and is "low". A value on a bound falls into the grade below, as 3 does.
    // At 0.0001 or less no verdict is added.
    if (d > 5) text += "This is probably too high to make a good panorama.";
    else if (d > 3) text += "This is high but may make a reasonable panorama.";
    else if (d > 1.5) text += "This is low.  A good panorama can be created.";
    else if (d > 0.05) text += "This is extremely low.  An excellent panorama can be created.";
    else if (d > 0.0001)
      text += "This is suspiciously low.  If valid, an excellent panorama can be created.  However, this may also "
              "indicate an optimizer problem (check optimized FOV).";
    text += CRLF + kStars;
    // This is a test apart from the chain above, so the hint follows both of the two highest
    // grades.
    if (d > 3)
      text += CRLF + CRLF + "Hint: Average Control Point distance increases with the size of the output panorama " +
              "(currently set at " + std::to_string(project.full_width) + " x " + std::to_string(project.full_height) +
              ").  Choosing a smaller " +
              "size for the final panorama will cause the optimizer to report smaller control point distances.";
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

void extremeYawAndRollFromScript(cPTObject& project, const std::optional<std::vector<std::string>>& lines,
                                 float& leftMostYaw, float& leftMostRoll, float& rightMostYaw,
                                 float& rightMostRoll) {
  // The start values lie beyond any real yaw, so the first o line replaces both. If no o line is
  // found they stay; being equal in size, and with both rolls 0, they set off neither the roll
  // hint nor the offset hint in getOptimizerSuggestion.
  leftMostYaw = 999999;
  rightMostYaw = -999999;
  leftMostRoll = 0;
  rightMostRoll = 0;
  if (!lines) {
    project.getExtremeYawAndRoll(leftMostYaw, leftMostRoll, rightMostYaw, rightMostRoll);
    return;
  }
  // The o lines are read by a copy of the project: reading one also sets
  // project-wide values (lens type, linked lens values), which must change
  // only when the user takes the results.
  std::shared_ptr<cPTObject> scratch;
  for (const std::string& line : *lines) {
    if (!beginsWith(line, "o ")) continue;
    // The copy is made at the first o line and then reused, so an output without such lines costs
    // none.
    if (!scratch) scratch = project.clone();
    cFileData image;
    scratch->parse_o_line(line, &image);
    if (image.yaw < leftMostYaw) {
      leftMostYaw = image.yaw;
      leftMostRoll = image.roll;
    }
    // Not an "else" of the test above: the first image has to set both extremes, and a single
    // image is leftmost and rightmost at once.
    if (image.yaw > rightMostYaw) {
      rightMostYaw = image.yaw;
      rightMostRoll = image.roll;
    }
  }
}

std::string getOptimizerSuggestion(cPTObject& project, const std::optional<std::vector<std::string>>& lines) {
  std::string text;
  try {
    // Without lines there is no worst point, and the last hint is skipped by the null test below.
    const std::shared_ptr<cControlPoint> worst = lines ? project.getCPWithLargestOptimizedDistance(*lines) : nullptr;
    float leftYaw = 0, leftRoll = 0, rightYaw = 0, rightRoll = 0;
    extremeYawAndRollFromScript(project, lines, leftYaw, leftRoll, rightYaw, rightRoll);
    // Rolls of -1.2 on the left and 0.4 on the right differ by 1.6, which is above 0.5, and the
    // left one is smaller, so the advice is a lower pitch.
    if (std::fabs(leftRoll - rightRoll) > 0.5f) {
      text = "Hint:  The roll parameters (" + tenths(leftRoll) + " to " + tenths(rightRoll) +
             ") suggest that the reference image's pitch parameter may not be set correctly. ";
      if (leftRoll <= rightRoll)
        text += "If the horizon appears curved, try setting a lower value for the reference image's pitch, "
                "by clicking a higher point in the reference image. ";
      else
        text += "If the horizon appears curved, try setting a higher value for the reference image's pitch, "
                "by clicking a lower point in the reference image. ";
    }
    // A centred panorama reaches equally far to both sides, so the sizes of the two yaws are
    // compared without their signs. From -80 to 100 the difference is 20, above the 2 allowed, and
    // the larger right side gives "right".
    if (std::fabs(std::fabs(leftYaw) - std::fabs(rightYaw)) > 2.0f) {
      text += CRLF + CRLF + "Hint:  The panorama appears to be offset to the ";
      text += std::fabs(rightYaw) > std::fabs(leftYaw) ? "right. " : "left. ";
      text += "You can use the 'Equalize Yaw' button to re-center the panorama.";
    }
    if (worst) {
      text += CRLF + CRLF + "Hint:  The control point with the largest/worst optimized distance " + "(" +
              threeDecimals(worst->optimizerDistance) + ") is in image " +
              std::to_string(project.indexForFilename(worst->Image1, false)) + " and " +
              std::to_string(project.indexForFilename(worst->image2, false)) + ".";
    }
    return text;
  } catch (const std::exception& ex) {
    debugOutput("getOptimizerSuggestion error" + toVbError(ex).description());
    return {};
  }
}

std::string truncateForDisplay(const std::string& text, std::size_t maxLength) {
  try {
    // The limit holds for the text that is kept; the notice comes on top, so a cut result is
    // longer than maxLength.
    if (text.size() <= maxLength) return text;
    return text.substr(0, maxLength) + CRLF + " === Truncated for display by " + kProgramTitle + " ===";
  } catch (const std::exception&) {
    return {};
  }
}

std::string joinScriptLines(const std::optional<std::vector<std::string>>& lines) {
  // Only an absent list is reported as an error; an empty one gives an empty text.
  if (!lines) return "Error reading script";
  std::string text;
  for (const std::string& line : *lines) text += line + CRLF;
  return text;
}

OptimizerOutputContent buildOptimizerOutput(cPTObject& project, const std::optional<std::vector<std::string>>& lines,
                                            double optimizedFOV) {
  OptimizerOutputContent content;
  content.text = joinScriptLines(lines);
  content.label = "Panorama Tools Results:";
  // The distance is read from the project and not worked out from the lines, so the project must
  // already hold the value of this run.
  content.label += CRLF + averageControlPointDistanceText(project, project.avgControlPointDist_LastOptimized);
  content.label += CRLF + CRLF + getOptimizerSuggestion(project, lines);
  content.focusButton = project.avgControlPointDist_LastOptimized < 0.1f ? outputaction::Cancel : outputaction::OK;
  content.label += CRLF;
  // optimizedFOV is used only here, so its value does not matter when the FOV was not optimized.
  if (project.optimize_FOV) content.label += "Optimized FOV: " + vbTextSingle(static_cast<float>(optimizedFOV)) + CRLF;
  content.label += CRLF + "Click OK to update the project with optimized parameters or cancel to ignore optimized "
                          "parameters.";
  return content;
}

}  // namespace corv::desk
