// The optimizer output window's texts: the joined output, the graded summary
// of the average control point distance (ACPD), and the hints about the roll,
// the yaw offset and the worst control point. The auto-optimizer shows the
// same texts in its summary.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "desk/workflow/workflowhost.h"

namespace corv::desk {

class cPTObject;

// "After optimization, the Average Control Point Distance (ACPD) is ..." with
// the ratio to the panorama's larger side, the verdict and, above 3 pixels,
// the hint about the output size. The ratio is left out while the panorama
// has no size (never a division by zero). Empty text on an error.
std::string averageControlPointDistanceText(const cPTObject& project, float acpd);

// The hints for the lines of an optimizer output (none: the project's values;
// the worst-point hint then needs lines and is left out). Empty text on an
// error, which is logged "getOptimizerSuggestion error ...".
std::string getOptimizerSuggestion(cPTObject& project, const std::optional<std::vector<std::string>>& lines);

// The leftmost and rightmost image by yaw among the o lines (ties keep the
// earlier image); with no lines, the project's own extremes.
void extremeYawAndRollFromScript(cPTObject& project, const std::optional<std::vector<std::string>>& lines,
                                 float& leftMostYaw, float& leftMostRoll, float& rightMostYaw,
                                 float& rightMostRoll);

// A text longer than maxLength cut to its first maxLength characters with a
// line saying so; shorter texts unchanged.
std::string truncateForDisplay(const std::string& text, std::size_t maxLength);

// Every line followed by CR LF; "Error reading script" with no lines.
std::string joinScriptLines(const std::optional<std::vector<std::string>>& lines);

// The length to which the output window cuts a text it cannot hold.
inline constexpr std::size_t kOutputDisplayLimit = 55000;

// The content of the optimizer output window after a manual optimization:
// the joined output, the label with the ACPD text, the hints, the optimized
// FOV when the FOV was optimized and the closing sentence, and the button
// that takes the focus (Cancel below an ACPD of 0.1).
OptimizerOutputContent buildOptimizerOutput(cPTObject& project, const std::optional<std::vector<std::string>>& lines,
                                             double optimizedFOV);

}  // namespace corv::desk
