// Reading the engine script into the Project.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/records.h"

namespace corv::engine {

// Request bits returned by readScript.
enum RequestBits : int {
  kRequestGeometric = 1,
  kRequestPhotometric = 2,
  kRequestStitch = 4,
};

// Reads project.scriptPath; returns the request bits, or minus the number of
// the line that failed. A script that cannot be opened is fatal (-101).
int readScript(Project& project);

// As readScript, on a file the caller opened (it must be seekable; the caller
// closes it). project.scriptPath is only used for the summary.
int readScriptStream(Project& project, std::FILE* file);

// Line readers. Each gets the text after the line letter and returns false
// when the line fails (its message is printed then). imageTotal is the number
// of i and o lines of the whole script: image numbers must lie below it.
bool parsePLine(std::string_view text, OutputSpec& output);
bool parseImageLine(std::string_view text, ImageParams& image, OptimizeVars& vars, PhotoVars& photoVars,
                    int imageTotal);
// stitch: whether the line asks to stitch after optimizing (p1).
bool parseModeLine(std::string_view text, OutputSpec& output, bool& stitch);
// Sets the flags of the images it names; requests gets the request bits added.
bool parseVariablesLine(std::string_view text, std::vector<OptimizeVars>& vars, std::vector<PhotoVars>& photoVars,
                        int& requests);
bool parseControlPointLine(std::string_view text, ControlPoint& point, int imageTotal);
bool parsePhotoPointLine(std::string_view text, PhotoPoint& point, int imageTotal);
// image: the i value, empty when the line names no image.
bool parseMaskLine(std::string_view text, MaskPolygon& polygon, std::optional<std::int32_t>& image);
bool parseOptimizerLine(std::string_view text, OptimizerOptions& options);

// Stores up to 20 p-line values into params by its projection code.
void setProjectionParams(const double* values, int count, ProjectionParams& params);
// The projection code of an i/o-line lens type; 0 for a type without one.
int lensTypeToProjection(int lensType);
// Copies every linked parameter from the image it is linked to.
void resolveLinks(Project& project);

}  // namespace corv::engine
