// Collapse of a combined pyramid, constraint, noise reduction, levels and output.
#pragma once

#include <string>

#include "fusion/fuse.h"

namespace corv::fusion {

void finalise(Run& run, const ImageList& list, const Iteration& it, const std::string& outputPath,
              bool levelsAdjust);

// Keeps a fraction of any overshoot below 0 or above 16383 (preservation strength).
void constrain(const Settings& s, LevelImage& image);
void levelsAdjustment(const Settings& s, LevelImage& image);
void reduceNoise(Run& run, LevelImage& image);

// Writes the working image as the output TIFF (16 or 8 bits by the settings)
// through a new version beside the target (platform/atomicfile.h), which takes
// its place when complete; the final output of a JPEG run is converted to JPEG
// on the way. Fatal when it cannot be written completely.
void writeOutput(const Settings& s, const LevelImage& image, const std::string& path);
// Puts a finished TIFF of the run in the place of path; fatal when that fails.
void installOutput(const std::string& source, const std::string& path);
// Writes the TIFF source (8 or 16 bits) as a JPEG in the place of path; fatal
// when that fails.
void convertToJpeg(const Settings& s, const std::string& source, const std::string& path);

}  // namespace corv::fusion
