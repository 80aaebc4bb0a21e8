// The workflow dispatcher: every engine action of the main window (Preview,
// Create, Manual Optimize, Auto-Optimize, Auto-Rotate) and the morph-to-fit
// regeneration enter here.
#pragma once

namespace corv::desk {

// Action codes (the index of the main window's run buttons).
namespace panotools {
inline constexpr int Preview = 0;
inline constexpr int Create = 1;
inline constexpr int ManualOptimize = 2;
inline constexpr int AutoOptimize = 3;
inline constexpr int AutoLevel = 4;       // run by the main window itself (autoLevel)
inline constexpr int AutoRotate = 5;
inline constexpr int CancelOptimize = 6;  // run by the main window itself (cancelOwnOptimizer)
inline constexpr int RegenerateMorphToFit = 101;
}  // namespace panotools

// Runs the action. An empty project answers "Project contains no images!";
// while an earlier engine run still waits for its process nothing new starts
// (reported). Manual Optimize shows the optimizer output window: OK takes the
// results into the project, Cancel leaves the project as it was before the
// run. Errors end the action and are logged ("Error occurred launching
// process: <number>").
void runPanoTools(int action);

}  // namespace corv::desk
