// The parts of corvdesk's engine scripts and project files that are plain
// text work: number reading as the scripts need it, the projection parameter
// list of the p line, the user-defined projection file, the inspection of a
// finished script, the control-point distance lines of an optimizer's output,
// and the file names the project writes under. The project object's members
// of the same names forward here.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desk/services/conversions.h"
#include "desk/services/keyedcollection.h"

namespace corv::desk {

class cSettings;

// ---- Numbers -----------------------------------------------------------------

// The number a whole text holds ("." or "," before the decimals, blanks around
// it); error 13 (type mismatch) for anything else, error 6 out of range.
double strictNumber(const std::string& text);
std::int16_t strictInt16(const std::string& text);
std::int32_t strictInt32(const std::string& text);
// The 1-based index of the image that a line names by `number`, counting from
// `firstNumber` (0 in scripts and optimizer output); 0, which names no image,
// when the index would leave the 32-bit range.
std::int32_t imageIndexFromNumber(std::int32_t number, std::int32_t firstNumber = 0);

// A double of an x line or a keyword line: up to 15 significant digits, "."
// as the decimal point, "E" in an exponent (1E-06).
inline std::string formatDoubleText(double value) { return vbText(value); }

// ---- File names that go into scripts ------------------------------------------

// False for a name with a double quote, CR or LF: such a name would end its
// quoted field early or start a new script line.
bool isSafeScriptFileName(const std::string& name);
// "File name not allowed in a script or project file (it holds a double quote
// or a line break): <name>".
std::string unsafeFileNameMessage(const std::string& name);
// False for a name no file system allows: longer than a path may be
// (PATH_MAX) or with a folder or file name longer than a name may be (NAME_MAX).
bool isPossibleFileName(std::string_view name);

// ---- Texts written into a line ----------------------------------------------------

// True when the text holds a CR or an LF, which would start a new line of the
// file it is written into.
bool holdsLineBreak(std::string_view text);
// The text on one line: every line end in it (CR LF, CR or LF) becomes one blank.
std::string oneLineText(std::string_view text);
// The lines of a text, split at CR LF, CR and LF alike; a text that ends with
// a line end ends with an empty line.
std::vector<std::string> textLines(std::string_view text);

// ---- Projection parameters of the p line ----------------------------------------

// The comma-separated parameter list of a projection (four values, twenty for Hybrid).
std::string createPLineExtraParams(std::int32_t projection, const cSettings& settings);
// Reads such a list into the settings; values set before an error stay. Raises
// the error (VbError) to the caller.
void parsePLineExtraParams(std::int32_t projection, const std::string& list, cSettings& settings);

// ---- User-defined projection file ------------------------------------------------

bool needsUserDefinedProjectionScript(std::int32_t projection, const cSettings& settings);
// "NAME = User Defined Projection", "XPOS=..", "YPOS=..", "YAW=..", "PITCH=..", each with CR LF.
std::string userDefinedProjectionScriptText(const cSettings& settings);

// ---- Inspecting a script ------------------------------------------------------

// The first line of the script that begins with "p " (lines split at CR LF,
// empty ones dropped); "" when there is none.
std::string firstPLine(const std::string& script);
void getFOVAndProjectionFromScript(const std::string& script, float& fov, std::int32_t& projection);
std::int16_t getOutputFileFormatFromScript(const std::string& script);
bool isColorCorrection(const std::string& script);
// The image names of the o lines, in order; false (after a message) on an error.
bool getImagesInScript(const std::string& script, std::vector<std::string>& names);
std::string replaceImagesInScript(const std::string& script, const std::vector<std::string>& find,
                                  const std::vector<std::string>& replacements);

// ---- Optimizer output ---------------------------------------------------------

// True for a line in the distance form of the project file ("# Control Point
// No <n>: <d>") or of an optimizer's results ("# CP No <n> (...): <d> ..."):
// the marker begins the comment and a number follows it. Other lines that
// merely contain the words (a path with a folder "CP Notes") are not.
bool isControlPointDistanceLine(const std::string& line);
// The control-point number and distance of such a line; both 0 (and a log
// line) when it cannot be read. The results form gives the distance positive.
void parseControlPointDistanceLine(const std::string& line, std::int32_t& number, float& distance);
// The optimized horizontal field of view of an optimizer output, or -1.
double getOptimizedFOV(const std::vector<std::string>& lines);

// ---- Temporary and output file names ------------------------------------------

// The configured temporary folder with a trailing separator.
std::string temporaryFolder();
// "yyyymmdd_hhnnss".
std::string dateTimeStamp(const DateTime& when);
// The optimizer and preview script: the setting tempScriptName in this
// corvdesk's private temporary folder (DeskApp::privateTemporaryFolder, whose
// error it raises), so no other corvdesk runs on it or stops its optimizer.
// A name that is no file name alone raises the error of
// cSettings::fileInOwnFolder: nothing is written outside the folder.
std::string getTemporaryScriptName();
// The setting's caption in the Preferences ("Temporary Script Name").
inline constexpr const char* kTempScriptNameCaption = "Temporary Script Name";
std::string getUniqueTemporaryScriptName(const std::string& finalName);
std::string getUniqueTemporaryBatchName(const std::string& finalName);
std::string getUniqueTemporaryName(const std::string& folder, const std::string& prefix,
                                   const std::string& finalName, const std::string& extension);
std::string getTemporaryFileName(const std::string& inputName, const std::string& identifier,
                                 const std::string& extension);
// The same, also passing over the names in handedOut, and adding the result to
// it: two inputs of one name in different folders get copies of their own,
// though neither copy exists yet when both names are made.
std::string getTemporaryFileName(const std::string& inputName, const std::string& identifier,
                                 const std::string& extension, std::set<std::string>& handedOut);
// Each name once: the names of one list never coincide.
std::vector<std::string> getTemporaryFileNames(const std::vector<std::string>& inputNames,
                                               const std::string& identifier, const std::string& extension);
std::string getPanoToolsOutputBaseName(const std::string& finalName, std::int32_t processNumber);
KeyedCollection<std::string> getPanoToolsOutputFilenames(const std::string& finalName,
                                                         const std::vector<std::string>& inputNames,
                                                         bool multiFileOutput, std::int32_t processCount);
std::vector<std::string> getExpectedNamesForMultilayerTIFFOutput(const std::string& finalName,
                                                                 std::int32_t inputCount);
// "<first without extension>-<last's short name without extension>_components.jpg",
// "components.jpg" without images.
std::string layoutImageName(const std::vector<std::string>& imageNames);

}  // namespace corv::desk
