// Running the optimizer: every geometric optimization of corvdesk (Manual
// Optimize, the auto-optimizer, levelling runs, morph-to-fit, the preview
// viewer) writes its script to the fixed script file in corvdesk's private
// temporary folder, runs the configured optimizer on it and waits, letting
// the window work, and reads the same file back with the results. While the
// suite's own engine optimizes, Cancel Optimize asks it to stop through the
// stop file (the script's path + ".stop").
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

class cPTObject;

// The script of a manual optimization: the Optimizer tab's script box when it
// is shown, else the project's own (after taking in the tab's check lists).
// Empty when the project could not write one (reported).
std::string getOptimizerScript();

// A script whose p line asks for 180 degrees or more in a projection that
// cannot show them (rectilinear, transverse Mercator): with ask, the user may
// switch to equirectangular (Yes) or stop (false); without, it is switched.
// Switching rewrites the script and sets the project's projection to 2.
bool validateOptimizeScript(std::string& script, bool ask);
// That check for any run of the project's script: the question reads "You are
// attempting to <attempt> with a field of view ...". fov and projection: the
// script's, after the switch.
bool switchWideViewToEquirectangular(cPTObject& project, std::string& script, bool ask, const std::string& attempt,
                                     float& fov, std::int32_t& projection);

// The script with the projection of its p line replaced (empty lines dropped,
// every line ended with CR LF); unchanged after an error.
std::string modifyOutputProjection(const std::string& script, std::int32_t projection);

// Writes the script, runs the optimizer on it, waits, and gives the path of
// the file that holds the optimizer's output. Empty, with nothing changed,
// when the script could not be written, the optimizer could not be started,
// the optimizer wrote no results, or another engine run is still under way:
// each is reported. A run that came back raises the project's status to 100.
std::string runOptimizer(const std::string& script);

// The stop file of the optimizer script.
std::string optimizerStopFileName();

// Cancel Optimize: with the suite's own optimizer, cancelOptimizer.
void cancelOwnOptimizer();
// Writes the stop file and then blocks for a second, so the engine sees it.
void cancelOptimizer();
// Deletes a stop file that exists; a failure is reported.
void removeStopFile();

// True while runOptimizer waits for its optimizer.
bool optimizerRunning();

// ---- The photometric dialog's own optimizer runs ---------------------------------

class PhotometricAdjustModel;

// Runs an optimizer command line on a script that is already written and
// waits, letting the window work; with the suite's own engine a stop file of
// scriptPath is removed before and after the run. False when another engine
// run is under way, the temporary folder is unusable or the optimizer could
// not be started (each reported).
bool runOptimizerCommandLine(const std::string& commandLine, const std::string& scriptPath, bool ownOptimizer);
// Cancel for the optimizer working on scriptPath: its stop file written, then
// a second's wait.
void cancelOptimizerOf(const std::string& scriptPath);
// Lends both to the photometric dialog's model.
void lendOptimizerRuns(PhotometricAdjustModel& model);

}  // namespace corv::desk
