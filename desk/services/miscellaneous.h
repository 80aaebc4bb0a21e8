// The module "miscellaneous": the guarded message box and the predicates that
// choose the engine dialect from the configured program paths.
#pragma once

#include <string>

namespace corv::desk {

// Shows a message box (empty title: the program title) while dialogs are on;
// otherwise writes "MsgBox: <title>: <prompt>" to the debug log.
void guardedMsgBox(const std::string& prompt, int buttons, const std::string& title);

// True when the file name of `path` (after its last "/" or "\") ends with
// `program` or `program`.exe, compared without regard to letter case, so that
// settings made on Windows still work. A trailing blank or quote makes it false.
bool endsWithProgramName(const std::string& path, const std::string& program);

// The dialect predicates, from the settings PTStitcherLocation and
// PTOptimizerLocation; evaluated afresh at every call, nothing cached.
bool usesOwnStitcher(const std::string& stitcherLocation);
bool usesPTStitcher(const std::string& stitcherLocation);
bool usesOwnOptimizer(const std::string& optimizerLocation);
// The stitcher's file name without folder and extension.
std::string stitcherBaseName(const std::string& stitcherLocation);

// Output-format groups of the project's output_file_format numbers.
bool isMultipleTIFFOutputFormat(int outputFileFormat);  // 11, 12, 14
bool isBlendedOutputFormat(int outputFileFormat);       // 14

}  // namespace corv::desk
