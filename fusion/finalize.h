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

// Writes the working image as the output TIFF (16 or 8 bits by the settings), by
// way of a file beside the target; fatal when it cannot be written completely.
void writeOutput(const Settings& s, const LevelImage& image, const std::string& path);
// Replaces the TIFF under path by a JPEG; fatal when that fails.
void convertToJpeg(const Settings& s, const std::string& path);

}  // namespace corv::fusion
