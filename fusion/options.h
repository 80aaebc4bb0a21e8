// Meldara's command line: options, their checks and the printed settings.
#pragma once

#include <string>
#include <vector>

#include "fusion/fusion.h"

namespace corv::fusion {

struct CommandLine {
  std::vector<std::string> inputs;  // command-line order
  bool usage = false;               // "-h"
  bool version = false;             // "-V"
  // Set when the command line cannot be read (a value option without its value,
  // attached text that is no value of its option): the message, naming the argument.
  std::string error;
};

// Reads every argument into the settings (defaults first). Resetting messages of
// the curve values are printed here; the rest waits for validateSettings.
// A value option written alone takes the next argument as its value, whatever
// it looks like. Text attached to it is its value instead ("-oout.tif",
// "-o=out.tif", "-p2", "-nl0.1", "--wMode1=2"; one leading "=" is dropped), and
// the next argument is never taken then. Reading stops at the first argument
// that cannot be read, with CommandLine::error set.
CommandLine parseCommandLine(const std::vector<std::string>& args, Settings& s);

// Divides each iteration's weights by their sum when it is not exactly 1. Weights
// that cannot be divided (negative, not finite, zero sum) are left alone, or with
// resetInvalid become that iteration's defaults. True when any weight changed.
bool normalizeWeights(Settings& s, bool resetInvalid);

// The largest level count a region allows (1 + the halvings of its smaller side
// while it is above 3).
int maxLevels(const Rect& region);
// Settles s.levels from "-l" and the region, printing the "Cannot use" message,
// then bounds "-u", "-nv" and "-nw".
void settleLevels(Settings& s);

// Resets every fractional value that is no number (nan, inf) to its default,
// with the option's resetting message; run right after the options are read,
// before anything is made with them. The ranges are checked by validateSettings.
void resetNonNumbers(Settings& s);
void validateSettings(Settings& s);
void printSettings(const Settings& s, int inputCount);
void printUsage(const Settings& s, const char* programName);
void printVersion();

// Lenient number readers of the command line.
int readInt(const std::string& text);
double readFraction(const std::string& text, bool commaAllowed = true);

}  // namespace corv::fusion
