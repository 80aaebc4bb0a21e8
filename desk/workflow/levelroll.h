// Smaller engine-side operations: levelling the horizon, rolling the whole
// panorama by the suggested roll, recomputing the morph-to-fit information
// with an optimizer run, and the runs of the interpolation program
// QRVInterpolate (triangulation of control points, its options dialog).
#pragma once

#include <string>

#include "desk/project/cPTObject.h"

namespace corv::desk {

// Levels the horizon by a pitch change of the whole panorama; true when
// levelled. Writes its progress into the Optimizer tab's output box (emptied
// first with clearText) and hides the box at the end.
bool autoLevel(bool clearText, bool showDialogs);

// Rolls the whole panorama around the reference image by the roll that gives
// the smallest vertical spread (a reference image is assigned first when none
// is valid: with showDialogs only when the user agrees).
void autoRotate(bool showDialogs);

// Recomputes the morph-to-fit information: an optimizer run on the project
// with a 1 x 1 dummy image added as the only variable, whose results are taken
// back; the dummy image is removed again.
void regenerateMorphToFit();

// The main window's QRVInterpolate menu entry: the options dialog for the
// control-point editor's two images.
void showQRVInterpolateOptions();
// Writes the script and starts QRVInterpolate on it in the folder of the
// script without waiting.
void startQRVInterpolate(const std::string& script, const std::string& outputName);
// Writes the script, runs QRVInterpolate on it with the image index and
// waits; the script file's path (which then holds the program's output), or
// empty when the script could not be written.
std::string runQRVInterpolate(const std::string& script, int imageIndex);
// Triangles from the "t " lines QRVInterpolate gives for the control points. 0.
int triangulateControlPoints(const CPCollection& controlPoints, int imageIndex);
// The c lines of the control points.
std::string createCLines(const CPCollection& controlPoints);

}  // namespace corv::desk
