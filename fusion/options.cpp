/*
 * Turns the argument list into Settings and a CommandLine of input names, an error text and
 * request flags, then checks and prints the settings. parseCommandLine tells options from file
 * names with isOption, splits an option with readLong or readShort, lets takeValue check an
 * attached value or take the next argument, and stores the result through readInt or readFraction.
 * Those readers report no errors: unreadable text becomes 0 and a huge fraction becomes infinity,
 * so the range checks in resetNonNumbers, validateSettings and settleLevels do the correcting
 * afterwards. settleLevels reads s.region, which must be filled in before it is called.
 */
#include "fusion/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace corv::fusion {
namespace {

// Option names of the short table, as written after the leading "-" or "/".
const char* const kShortNames[] = {"o",  "a",  "l",  "p",  "b",  "w",  "h",  "v",  "C",  "f",  "e",  "z",
                                   "k",  "c",  "j",  "t",  "u",  "nl", "nL", "nv", "nc", "nC", "nw", "nr",
                                   "nf", "nb", "x",  "d",  "dt", "dm", "dr", "V"};

// Long names in the order they are looked for.
enum Long {
  // The order matters: findLong returns the first name contained in the argument, so "-wMode1" and
  // "-wMode2" must stand before "-wMode", which both contain. With "-wMode" first, "--wMode1"
  // would be found as "-wMode" and readLong would refuse the leftover "1".
  kInfo, kGScale, kGConstrain, kGLevelsBP, kGLevelsWP, kGLevelsWeight, kGLevelsFactor, kCBr, kCCo, kCSh, kCHi,
  kCFs, kCFh, kRaw, kCompression, kBigTiff, kWIterations, kWExposure1, kWExposure2, kWContrast1, kWContrast2,
  kWSaturation1, kWSaturation2, kWMode1, kWMode2, kWExposure, kWContrast, kWSaturation, kWMode, kLongCount
};
// Indexed by the enum above, so both lists must keep the same order and length. A name left out at
// the end would be a null pointer, which findLong would hand to std::string::find.
const char* const kLongNames[kLongCount] = {
    "-info", "-gScale", "-gConstrain", "-gLevelsBP", "-gLevelsWP", "-gLevelsWeight", "-gLevelsFactor", "-cBr",
    "-cCo", "-cSh", "-cHi", "-cFs", "-cFh", "-raw", "-compression", "-bigtiff", "-wIterations", "-wExposure1",
    "-wExposure2", "-wContrast1", "-wContrast2", "-wSaturation1", "-wSaturation2", "-wMode1", "-wMode2",
    "-wExposure", "-wContrast", "-wSaturation", "-wMode"};

// The names carry one dash and may be found anywhere in the text, so "--info" and "/-info" both
// match "-info". Letter case counts. readLong passes only the text before "=", which keeps a value
// from being taken for a name.
int findLong(const std::string& arg) {
  for (int i = 0; i < kLongCount; ++i)
    if (arg.find(kLongNames[i]) != std::string::npos) return i;
  return -1;
}

// On Linux "/" also starts every absolute path: such an argument is an option
// only when the rest is one of our option names.
bool isOption(const std::string& arg) {
  // A lone "-" counts as an option and parseCommandLine then skips it. An empty argument is no
  // option and ends up among the inputs.
  if (arg.size() < 2) return !arg.empty() && arg[0] == '-';
  if (arg[0] == '-') return true;
  if (arg[0] != '/') return false;
  const std::string rest = arg.substr(1);
  // After "/" the whole rest must equal a name: "/o" and "/-info" are options, but "/ofile" and
  // "/-info=x" are file names. An option written with a slash can therefore take its value only
  // from the next argument.
  if (rest[0] == '-') {
    for (const char* name : kLongNames)
      if (rest == name) return true;
    return false;
  }
  for (const char* name : kShortNames)
    if (rest == name) return true;
  return false;
}

// How an option's value is written.
enum class ValueKind { none, text, integer, fraction, pointFraction, size };

// Needs at least two characters, which parseCommandLine makes sure of. The kind decides whether
// takeValue consumes a value, so a new option with a value needs an entry here as well as a case
// in parseCommandLine; without the entry its case would see an empty string.
ValueKind shortValueKind(const std::string& arg) {
  switch (arg[1]) {
    case 'o': case 'x': return ValueKind::text;
    case 'a': case 'l': case 'p': case 'z': case 'j': case 'u': return ValueKind::integer;
    case 'b': case 'e': case 'k': case 't': return ValueKind::fraction;
    case 'n':
      if (arg.size() < 3) return ValueKind::text;  // takes a value that does nothing
      switch (arg[2]) {
        case 'f': case 'b': return ValueKind::none;
        case 'v': case 'w': case 'r': return ValueKind::integer;
        case 'L': return ValueKind::fraction;
        // These three letters must agree with the readFraction calls in parseCommandLine that turn
        // the comma off. "-nl0,5" is refused as unreadable, while "-nL0,5" is read as 0.5.
        case 'l': case 'c': case 'C': return ValueKind::pointFraction;
        default: return ValueKind::text;  // any other letter takes a value and does nothing
      }
    default: return ValueKind::none;
  }
}

ValueKind longValueKind(int which) {
  switch (which) {
    case kInfo: case kRaw: case kCompression: return ValueKind::text;
    case kGConstrain: return ValueKind::size;
    case kBigTiff: return ValueKind::none;
    case kWIterations: case kWMode1: case kWMode2: case kWMode: return ValueKind::integer;
    // An unknown name (-1) takes no value, so the argument after it is read on its own, as an
    // option or an input file. Any name not listed above counts as a fraction, so a new long
    // option of another kind needs its own case.
    default: return which < 0 ? ValueKind::none : ValueKind::fraction;
  }
}

bool allDigits(const std::string& text, std::size_t from, std::size_t to) {
  // An empty range is refused, which is what rejects a lone "+" as a whole number and "800x" as a
  // size.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The text is one number as the fraction reader reads it (a leading "+", the
// comma where allowed) and nothing else.
bool isNumber(std::string text, bool commaAllowed) {
  if (commaAllowed) {
    const auto comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
  }
  const char* first = text.data();
  const char* end = first + text.size();
  // std::from_chars accepts a leading "-" but not a "+", so the plus is stepped over here, as
  // readFraction does.
  if (first < end && *first == '+') ++first;
  double value = 0;
  const auto result = std::from_chars(first, end, value);
  // A number too large or too small for a double still counts as a number: "1e999" passes here and
  // readFraction turns it into infinity. Reading must also reach the end of the text, which
  // refuses "1.5x" and a second comma, since only the first one was replaced.
  return (result.ec == std::errc() || result.ec == std::errc::result_out_of_range) && result.ptr == end &&
         first < end;
}

// Whether text attached to an option can be its value: an attached word is
// never taken for a number.
bool isValue(const std::string& text, ValueKind kind) {
  switch (kind) {
    case ValueKind::integer: {
      const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
      return allDigits(text, sign, text.size());
    }
    case ValueKind::fraction: return isNumber(text, true);
    case ValueKind::pointFraction: return isNumber(text, false);
    case ValueKind::size: {
      // The text is split at the first "x" or "X": "800x600" gives the digit runs "800" and "600".
      // A second "x" falls into the height part and fails the digit test.
      const std::size_t x = text.find_first_of("xX");
      return x != std::string::npos && allDigits(text, 0, x) && allDigits(text, x + 1, text.size());
    }
    default: return !text.empty();
  }
}

const char* kindWords(ValueKind kind) {
  switch (kind) {
    case ValueKind::integer: return "a whole number";
    case ValueKind::fraction: return "a number";
    case ValueKind::pointFraction: return "a number (with a decimal point)";
    case ValueKind::size: return "a size such as 800x600";
    default: return "a value";
  }
}

// One option argument: which option it is and the value written in it.
struct OptionArg {
  int which = -1;                   // long options: the long name found, -1 for none
  ValueKind kind = ValueKind::none;
  std::string name;                 // the option's name, for messages ("-p", "--wMode1")
  bool attached = false;            // a value is written in the argument itself
  std::string value;                // that value, its leading "=" dropped
  std::string error;                // the argument cannot be read
};

// "--name" or "--name=value": the name is looked for in the text before the
// first "=". Other text right after the name makes the argument unreadable
// ("--wMode12" is neither "--wMode1" nor "--wMode" with a value).
OptionArg readLong(const std::string& arg) {
  OptionArg o;
  const std::size_t equals = arg.find('=');
  const std::string head = arg.substr(0, equals);
  o.which = findLong(head);
  o.kind = longValueKind(o.which);
  // This return must come before kLongNames is indexed, because an unknown name leaves which at
  // -1. Whatever follows a name that takes no value is not looked at, so "--bigtiff=1" acts like
  // "--bigtiff".
  if (o.kind == ValueKind::none) return o;
  const char* name = kLongNames[o.which];
  o.name = std::string("-") + name;
  // The name must end exactly where the head ends. For "--wMode12" the name "-wMode1" is found at
  // position 1 and is 7 long, so it ends at 8 while the head has 9 characters, and the argument is
  // refused.
  if (head.find(name) + std::strlen(name) != head.size()) {
    o.error = "Cannot read the option " + arg + ": its value is written after \"=\" (" + o.name +
              "=value) or as the next argument";
    return o;
  }
  if (equals != std::string::npos) {
    o.attached = true;
    o.value = arg.substr(equals + 1);
  }
  return o;
}

// "-x", "-xvalue", "-x=value"; the noise options are named by two letters.
OptionArg readShort(const std::string& arg) {
  OptionArg o;
  o.kind = shortValueKind(arg);
  // "-nl0.5" splits into "-nl" and "0.5", "-p2" into "-p" and "2". A bare "-n" keeps the length 2.
  const std::size_t nameLength = arg[1] == 'n' && arg.size() >= 3 ? 3 : 2;
  o.name = arg.substr(0, nameLength);
  if (o.kind == ValueKind::none || arg.size() == nameLength) return o;
  o.attached = true;
  o.value = arg.substr(nameLength);
  // Only one "=" is dropped. "-p=" leaves an empty value with attached still true, so takeValue
  // reports it instead of consuming the next argument.
  if (o.value[0] == '=') o.value.erase(0, 1);
  return o;
}

// Settles the value: attached text must be a value of the option's kind;
// without it the next argument is the value, whatever it looks like.
void takeValue(OptionArg& o, const std::string& arg, const std::vector<std::string>& args, std::size_t& i) {
  if (!o.error.empty() || o.kind == ValueKind::none) return;
  if (o.attached) {
    if (o.value.empty())
      o.error = "Cannot read the option " + arg + ": no value follows \"=\"";
    else if (!isValue(o.value, o.kind))
      o.error = "Cannot read the option " + arg + ": \"" + o.value + "\" is not " + kindWords(o.kind) + " for " +
                o.name;
    return;
  }
  if (i + 1 >= args.size()) {
    o.error = "The option " + o.name + " needs a value, and it is the last argument";
    return;
  }
  // Moving i forward makes the loop in parseCommandLine pass over the value, so it is not read
  // again as an option or input. Unlike attached text it does not go through isValue: "-p abc"
  // yields 0 from readInt, and "-o -v" names the output "-v".
  o.value = args[++i];
}

// Weights are unusable when one is negative or not finite, or when they cannot be divided by their
// sum. The sum is tested separately because three zeros give 0, and finite weights such as 3e38
// and 3e38 add up to infinity in a float.
bool weightsInvalid(const Iteration& it) {
  const float w[3] = {it.exposure, it.contrast, it.saturation};
  for (float v : w)
    if (!std::isfinite(v) || v < 0.0f) return true;
  const float sum = w[0] + w[1] + w[2];
  return !(sum > 0.0f) || !std::isfinite(sum);
}

// Returns true when the weights had to be changed.
bool normalizeIteration(Iteration& it, const Iteration& defaults, bool resetInvalid) {
  if (weightsInvalid(it)) {
    // Without resetInvalid the bad weights stay as they are and false is returned, so false does
    // not prove that the weights add up to 1.
    if (!resetInvalid) return false;
    it.exposure = defaults.exposure;
    it.contrast = defaults.contrast;
    it.saturation = defaults.saturation;
    return true;
  }
  // Scales the weights so that they add up to 1 and keep their proportions: 2, 1, 1 has the sum 4
  // and becomes 0.5, 0.25, 0.25. The comparison with 1 is exact, so a sum that is off by rounding
  // alone is also divided and reported as a change.
  const float sum = it.exposure + it.contrast + it.saturation;
  if (sum == 1.0f) return false;
  it.exposure /= sum;
  it.contrast /= sum;
  it.saturation /= sum;
  return true;
}

// The weights of each entry add up to 1, so normalizeIteration leaves them unchanged after a
// reset. Only the weights are copied from here; validateSettings resets the modes with its own
// constants, which must be kept equal to these.
const Iteration kDefaultIterations[2] = {{0.0f, 1.0f, 0.0f, kModeMaximum}, {1.0f, 0.0f, 0.0f, kModeAverage}};

// A number written in [first, end) that a double cannot hold: infinity with its
// sign when it is too large (so that the option's check resets it with its
// message), zero with its sign when it is too close to zero.
double outOfRange(const char* first, const char* end) {
  // std::from_chars gives the same error for too large and too small and stores no value, so the
  // text itself has to be scanned. readFraction has already stepped over a "+", which leaves only
  // "-" to handle.
  const bool negative = first < end && *first == '-';
  if (negative) ++first;
  // The power of ten of the leading digit: digits before the point count up,
  // zeros after it count down.
  long long magnitude = 0;
  bool leading = false, point = false;
  const char* p = first;
  // Finds the decimal position of the first digit that is not zero. "1234" ends with magnitude 3,
  // for the three digits after the leading one; "0.001" ends with -3, one for each of the two
  // zeros after the point and one for the digit itself.
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (!leading && *p != '0') {
      leading = true;
      if (point) --magnitude;
    } else if (leading && !point) {
      ++magnitude;
    } else if (!leading && point) {
      --magnitude;
    }
  }
  long long exponent = 0;
  if (p < end) {
    ++p;
    const bool minus = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // Digits are no longer added once the exponent has reached a thousand million, so a very long
    // exponent cannot overflow the long long, and its size is still far more than the test below
    // needs.
    for (; p < end; ++p)
      if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
    if (minus) exponent = -exponent;
  }
  // The sign of the sum is enough, because only numbers already known not to fit a double get
  // here. "1e400" gives 0 + 400 and becomes infinity; "0.001e-400" gives -3 - 400 and becomes
  // zero.
  const double result = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -result : result;
}

// A fraction read for a single-precision setting: a value beyond its range is
// infinity with its sign, as a double beyond the range of a double is.
float toSingle(double value) {
  // The test comes before the cast because C++ leaves the conversion of a finite double beyond the
  // float range undefined. 1e39 becomes infinity, which resetNonNumbers then finds in the weights;
  // infinity and NaN pass through the cast as they are.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

// Reads blanks, one sign and the digits up to the first other character: "12abc" gives 12, and
// text without digits gives 0. There is no error result, so callers rely on later range checks.
int readInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    // Capping after every digit keeps the next multiplication by ten within a long long, however
    // many digits follow. "-9999999999" therefore ends as -2147483647.
    if (value > 2147483647LL) value = 2147483647LL;
  }
  return static_cast<int>(negative ? -value : value);
}

// Reads the number at the start of the text and ignores what follows it; text that does not start
// with a number gives 0. std::from_chars always expects a point whatever the locale, hence the
// replaced comma. With commaAllowed off, "0,5" stops at the comma and gives 0.
double readFraction(const std::string& raw, bool commaAllowed) {
  std::string text = raw;
  if (commaAllowed) {
    const auto comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
  }
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  const char* first = text.data() + i;
  const auto result = std::from_chars(first, text.data() + text.size(), value);
  // result.ptr marks the end of the number, so outOfRange sees its digits and exponent but no
  // trailing text.
  if (result.ec == std::errc::result_out_of_range) return outOfRange(first, result.ptr);
  if (result.ec != std::errc()) return 0.0;
  return value;
}

// Applies the options from left to right, so a later one overrides an earlier one. The first
// unreadable option ends the loop with cl.error set; by then the options before it have already
// changed s, and the arguments after it are not looked at.
CommandLine parseCommandLine(const std::vector<std::string>& args, Settings& s) {
  CommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!isOption(arg)) {
      cl.inputs.push_back(arg);
      continue;
    }
    if (arg.size() < 2) continue;
    const bool isLong = arg[1] == '-';
    OptionArg option = isLong ? readLong(arg) : readShort(arg);
    // May advance i past the value. It has to run for unused options too, such as "-n" with an
    // unknown letter, or their value would be taken for an input file.
    takeValue(option, arg, args, i);
    if (!option.error.empty()) {
      cl.error = option.error;
      break;
    }
    const int which = option.which;
    const std::string& value = option.value;
    if (isLong) {
      switch (which) {
        case kInfo: s.info = true; s.infoFile = value; break;
        // Only the preview flag has an effect. The number is still consumed, so that it does not
        // end up among the input files.
        case kGScale: s.preview = true; (void)readFraction(value); break;
        case kGConstrain: {
          s.preview = true;
          // A value given as the next argument has not been checked, so the "x" may be missing:
          // "800" sets the width to 800 and the height to 0, while "800x600" sets both.
          const auto x = value.find_first_of("xX");
          s.constrainWidth = readInt(value.substr(0, x));
          s.constrainHeight = x == std::string::npos ? 0 : readInt(value.substr(x + 1));
          break;
        }
        case kGLevelsBP: s.levelsAdjust = true; s.levelsBlack = readFraction(value); break;
        case kGLevelsWP: s.levelsAdjust = true; s.levelsWhite = readFraction(value); break;
        case kGLevelsWeight: s.levelsAdjust = true; s.levelsWeight = readFraction(value); break;
        case kGLevelsFactor: s.levelsAdjust = true; s.levelsFactor = readFraction(value); break;
        case kCBr: s.brightness = readFraction(value); break;
        case kCCo: s.contrast = readFraction(value); break;
        case kCSh: s.shadows = readFraction(value); break;
        case kCHi: s.highlights = readFraction(value); break;
        case kCFs: s.floorShadow = readFraction(value); break;
        case kCFh: s.floorHighlight = readFraction(value); break;
        case kRaw: s.rawArgs = value; break;
        // The names are compared with their letter case, and an unknown one leaves the compression
        // as it was, without a message.
        case kCompression:
          if (value == "LZW") s.compression = kCompressLzw;
          else if (value == "DEFLATE") s.compression = kCompressDeflate;
          else if (value == "PACKBITS") s.compression = kCompressPackBits;
          else if (value == "NONE") s.compression = kCompressNone;
          break;
        case kBigTiff: s.bigTiff = true; break;
        case kWIterations: s.iterations = readInt(value); break;
        case kWExposure1: s.iteration[0].exposure = toSingle(readFraction(value)); break;
        case kWExposure2: s.iteration[1].exposure = toSingle(readFraction(value)); break;
        case kWContrast1: s.iteration[0].contrast = toSingle(readFraction(value)); break;
        case kWContrast2: s.iteration[1].contrast = toSingle(readFraction(value)); break;
        case kWSaturation1: s.iteration[0].saturation = toSingle(readFraction(value)); break;
        case kWSaturation2: s.iteration[1].saturation = toSingle(readFraction(value)); break;
        case kWMode1: s.iteration[0].mode = readInt(value); break;
        case kWMode2: s.iteration[1].mode = readInt(value); break;
        // The forms without a number set both iterations. Order counts: "--wExposure 1
        // --wExposure1 0" leaves 0 and 1, while the reverse order leaves 1 and 1.
        case kWExposure:
          s.iteration[0].exposure = s.iteration[1].exposure = toSingle(readFraction(value));
          break;
        case kWContrast:
          s.iteration[0].contrast = s.iteration[1].contrast = toSingle(readFraction(value));
          break;
        case kWSaturation:
          s.iteration[0].saturation = s.iteration[1].saturation = toSingle(readFraction(value));
          break;
        case kWMode: s.iteration[0].mode = s.iteration[1].mode = readInt(value); break;
        default: break;  // unknown long names are ignored
      }
      continue;
    }
    const std::string name = arg.substr(1);
    switch (arg[1]) {
      case 'o': s.output = value; break;
      case 'a': {
        const int depth = readInt(value);
        // Any other depth is stored as 0 without a message, so "-a 12" has the same effect as "-a
        // 0".
        s.bitDepth = (depth == 8 || depth == 16) ? depth : 0;
        break;
      }
      case 'l':
        s.levelsGiven = true;
        // The sign alone decides the meaning: "6" is a level count, while "+1" and "-1" are added
        // to the automatic count in settleLevels. The sign stays in the text, so readInt returns
        // -1 for "-1".
        s.levelsRelative = !value.empty() && (value[0] == '+' || value[0] == '-');
        s.levelsValue = readInt(value);
        break;
      case 'p': s.iterations = readInt(value); break;
      case 'b': {
        // The sign selects the direction and the size is kept without it: "-2" asks for the minus
        // copy only, "+2" for the plus copy only, and "2" for both, each by 2 stops.
        const bool minus = !value.empty() && value[0] == '-';
        const bool plus = !value.empty() && value[0] == '+';
        s.bracketStops = std::fabs(readFraction(value));
        s.bracketMinus = !plus;
        s.bracketPlus = !minus;
        break;
      }
      case 'w': s.wrap = true; break;
      case 'h': cl.usage = true; break;
      case 'v': ++s.verbosity; break;
      case 'C': s.printCurve = true; break;
      case 'f': s.keepIteration1 = true; break;
      case 'e': s.exposureThreshold = readFraction(value); break;
      case 'z': s.weightMode = readInt(value); break;
      case 'k': s.gamma = readFraction(value); break;
      case 'c': s.ycc = true; break;
      case 'j': s.jpegQuality = readInt(value); break;
      case 't': s.preservation = readFraction(value); break;
      case 'u': s.exposureBlendLevels = readInt(value); break;
      case 'x': s.dcrawPath = value; break;
      case 'V': cl.version = true; break;
      case 'd':
        // The whole name is compared, so a longer word such as "-debug" sets nothing.
        if (name == "d") s.debug = true;
        else if (name == "dt") s.timing = true;
        else if (name == "dm") s.trace = true;
        break;  // "-dr" and others: no effect
      case 'n': {
        const char which2 = arg.size() >= 3 ? arg[2] : '\0';
        switch (which2) {
          case 'l': s.lumaThreshold = std::fabs(readFraction(value, false)); s.noiseGiven = true; break;
          case 'L': s.lumaFactor = std::fabs(readFraction(value)); s.noiseGiven = true; break;
          case 'v': s.lumaLevels = readInt(value); s.noiseGiven = true; break;
          case 'c': s.chromaThreshold = std::fabs(readFraction(value, false)); s.noiseGiven = true; break;
          case 'C': s.chromaFactor = std::fabs(readFraction(value, false)); s.noiseGiven = true; break;
          case 'w': s.chromaLevels = readInt(value); s.noiseGiven = true; break;
          case 'r': s.noiseRadius = readInt(value); s.noiseGiven = true; break;
          // The two focus switches also turn on the YCrCb processing that "-c" selects. They do
          // not set noiseGiven, which is left to the options that carry a value.
          case 'f': s.noiseFocus = true; s.ycc = true; break;
          case 'b': s.noiseFocus = true; s.noiseFinal = true; s.ycc = true; break;
          default: break;
        }
        break;
      }
      default: break;  // unknown options are ignored
    }
  }
  return cl;
}

bool normalizeWeights(Settings& s, bool resetInvalid) {
  bool changed = false;
  // "|=" evaluates its right side every time, so the second iteration is normalized even when the
  // first has already changed. A "||" in its place would skip it.
  for (int i = 0; i < 2; ++i) changed |= normalizeIteration(s.iteration[i], kDefaultIterations[i], resetInvalid);
  return changed;
}

// Counts how often the shorter side can be halved, rounding down, until it is 3 or less, plus one.
// A side of 100 goes 50, 25, 12, 6, 3 and gives 6 levels; a side of 3 or less, zero included,
// gives 1.
int maxLevels(const Rect& region) {
  int side = region.width < region.height ? region.width : region.height;
  int m = 1;
  while (side > 3) {
    side /= 2;
    ++m;
  }
  return m;
}

void settleLevels(Settings& s) {
  const int m = maxLevels(s.region);
  // The automatic count is one below the maximum but at least 1. With a maximum of 6 it is 5, so
  // "-l -1" gives 4, "-l +2" gives 7 and is cut to 6 with a message, and "-l 0" is raised to 1.
  int count = m - 1 < 1 ? 1 : m - 1;
  if (s.levelsGiven) count = s.levelsRelative ? count + s.levelsValue : s.levelsValue;
  if (count > m) {
    std::printf("Cannot use %d levels...using %d levels instead\n", count, m);
    count = m;
  } else if (count < 1) {
    std::printf("Cannot use %d levels...using %d levels instead\n", count, 1);
    count = 1;
  }
  s.levels = count;
  // These caps need the final s.levels, so they come last. They limit only upwards and print
  // nothing; with a single level exposureBlendLevels may be at most 0.
  if (s.exposureBlendLevels > s.levels - 1) s.exposureBlendLevels = s.levels - 1;
  if (s.lumaLevels > s.levels) s.lumaLevels = s.levels;
  if (s.chromaLevels > s.levels) s.chromaLevels = s.levels;
}

void resetNonNumbers(Settings& s) {
  // Fresh settings supply the values to go back to, so the defaults of Settings are not repeated
  // here.
  const Settings defaults;
  // value points into the caller's Settings, so the loop below can test and reset every field in
  // the same way.
  struct Check {
    double* value;
    double reset;
    const char* message;
  };
  // "--gScale" is read but not used, so its value needs no check.
  const Check checks[] = {
      {&s.exposureThreshold, defaults.exposureThreshold, "Invalid exposure difference threshold...resetting\n"},
      {&s.gamma, defaults.gamma, "Invalid Gamma value...resetting\n"},
      {&s.preservation, defaults.preservation, "Invalid highlight constraint threshold...resetting\n"},
      {&s.lumaThreshold, defaults.lumaThreshold, "Invalid noise reduction luma threshold...resetting\n"},
      {&s.lumaFactor, defaults.lumaFactor, "Invalid noise reduction luma factor...resetting\n"},
      {&s.chromaThreshold, defaults.chromaThreshold, "Invalid noise reduction chroma threshold...resetting\n"},
      {&s.chromaFactor, defaults.chromaFactor, "Invalid noise reduction chroma factor...resetting\n"},
      {&s.levelsBlack, defaults.levelsBlack, "Invalid levels adjustment black point...resetting\n"},
      {&s.levelsWhite, defaults.levelsWhite, "Invalid levels adjustment white point...resetting\n"},
      {&s.levelsWeight, defaults.levelsWeight, "Invalid levels adjustment weight...resetting\n"},
      {&s.levelsFactor, defaults.levelsFactor, "Invalid levels adjustment factor...resetting\n"},
      {&s.contrast, defaults.contrast, "Invalid exposure curve contrast value...resetting\n"},
      {&s.brightness, defaults.brightness, "Invalid exposure curve brightness value...resetting\n"},
      {&s.shadows, defaults.shadows, "Invalid exposure curve shadows value...resetting\n"},
      {&s.highlights, defaults.highlights, "Invalid exposure curve highlights value...resetting\n"},
      {&s.floorShadow, defaults.floorShadow, "Invalid exposure curve floorShadow value...resetting\n"},
      {&s.floorHighlight, defaults.floorHighlight, "Invalid exposure curve floorHighlight value...resetting\n"},
  };
  for (const Check& c : checks) {
    // Catches the infinity that readFraction returns for an oversized number, as well as "inf" and
    // "nan", which std::from_chars accepts as numbers. For the exposure threshold and the noise
    // values validateSettings has no test of its own.
    if (!std::isfinite(*c.value)) {
      std::fputs(c.message, stdout);
      *c.value = c.reset;
    }
  }
  // An auto-bracket by no number of stops: no bracketed copies, as without "-b".
  if (!std::isfinite(s.bracketStops)) {
    std::printf("Invalid auto-bracket value...resetting\n");
    // The two direction flags go back together with the number, because the sign of the rejected
    // value had already set them.
    s.bracketStops = defaults.bracketStops;
    s.bracketMinus = defaults.bracketMinus;
    s.bracketPlus = defaults.bracketPlus;
  }
  // Weights: the iteration takes its default weights.
  bool weights = false;
  for (int i = 0; i < 2; ++i) {
    Iteration& it = s.iteration[i];
    // One weight that is not finite replaces all three of its iteration, while the mode is kept.
    // Negative weights and zero sums are left to normalizeWeights.
    if (std::isfinite(it.exposure) && std::isfinite(it.contrast) && std::isfinite(it.saturation)) continue;
    it.exposure = kDefaultIterations[i].exposure;
    it.contrast = kDefaultIterations[i].contrast;
    it.saturation = kDefaultIterations[i].saturation;
    weights = true;
  }
  if (weights) std::printf("Invalid weights (must sum to 1 for each iteration)...resetting\n");
}

void validateSettings(Settings& s) {
  if (s.iterations < 1 || s.iterations > 2) {
    std::printf("Invalid iteration count...resetting to 2\n");
    s.iterations = 2;
  }
  // The range is tested as "not inside" rather than "below or above", because every comparison
  // with NaN is false: written this way a NaN is reset too. The other floating-point tests in this
  // method follow the same form.
  if (!(s.gamma >= 0.5 && s.gamma <= 10.0)) {
    std::printf("Invalid Gamma value...resetting\n");
    s.gamma = 2.2;
  }
  if (s.jpegQuality < 1 || s.jpegQuality > 100) {
    std::printf("Invalid JPEG Quality...resetting\n");
    s.jpegQuality = 90;
  }
  if (!(s.preservation >= 0.0 && s.preservation <= 1.0)) {
    std::printf("Invalid highlight constraint threshold...resetting\n");
    s.preservation = 0.1;
  }
  // Levels adjustment: a black point at or above the white point, a factor of
  // 0 or a weight beyond 0..1 would turn the picture (partly) black.
  if (!(s.levelsBlack >= 0.0 && s.levelsBlack <= 1.0)) {
    std::printf("Invalid levels adjustment black point...resetting\n");
    s.levelsBlack = 0.0;
  }
  if (!(s.levelsWhite >= 0.0 && s.levelsWhite <= 1.0)) {
    std::printf("Invalid levels adjustment white point...resetting\n");
    s.levelsWhite = 1.0;
  }
  // Must follow the two single checks, since their resets can create a bad pair: black 1 with
  // white 2 has white reset to 1, leaving 1 and 1, and only this test then restores 0 and 1.
  if (!(s.levelsBlack < s.levelsWhite)) {
    std::printf("Invalid levels adjustment black and white points...resetting\n");
    s.levelsBlack = 0.0;
    s.levelsWhite = 1.0;
  }
  if (!(s.levelsWeight >= 0.0 && s.levelsWeight <= 1.0)) {
    std::printf("Invalid levels adjustment weight...resetting\n");
    s.levelsWeight = 0.5;
  }
  if (!(s.levelsFactor >= 0.1 && s.levelsFactor <= 10.0)) {
    std::printf("Invalid levels adjustment factor...resetting\n");
    s.levelsFactor = 1.0;
  }
  struct CurveCheck {
    double* value;
    double reset;
    const char* message;
  };
  const CurveCheck checks[] = {
      {&s.contrast, 0.0, "Invalid exposure curve contrast value...resetting\n"},
      {&s.brightness, 0.0, "Invalid exposure curve brightness value...resetting\n"},
      {&s.shadows, 0.0, "Invalid exposure curve shadows value...resetting\n"},
      {&s.highlights, 0.0, "Invalid exposure curve highlights value...resetting\n"},
      {&s.floorShadow, 0.1, "Invalid exposure curve floorShadow value...resetting\n"},
      {&s.floorHighlight, 0.1, "Invalid exposure curve floorHighlight value...resetting\n"},
  };
  for (const CurveCheck& c : checks) {
    // Each curve value may lie between -5 and 5, both included. A rejected one goes back to the
    // value in its own row: 0 for the first four, 0.1 for the two floors.
    if (!(std::fabs(*c.value) <= 5.0)) {
      std::fputs(c.message, stdout);
      *c.value = c.reset;
    }
  }
  // Testing only the two ends relies on the mode constants running without gaps from kModeAverage
  // to kModeHybrid. The fallback differs by iteration: maximum for the first, average for the
  // second.
  if (s.iteration[0].mode < kModeAverage || s.iteration[0].mode > kModeHybrid) {
    std::printf("Invalid laplacian combination mode 1...resetting\n");
    s.iteration[0].mode = kModeMaximum;
  }
  if (s.iteration[1].mode < kModeAverage || s.iteration[1].mode > kModeHybrid) {
    std::printf("Invalid laplacian combination mode 2...resetting\n");
    s.iteration[1].mode = kModeAverage;
  }
  // The message also appears when usable weights were merely scaled, for example 2, 2, 0 to 0.5,
  // 0.5, 0.
  if (normalizeWeights(s, true)) std::printf("Invalid weights (must sum to 1 for each iteration)...resetting\n");
}

// Prints s.levels as it stands, so the count is the one really used only after settleLevels has
// run.
void printSettings(const Settings& s, int inputCount) {
  std::printf("Output: %s\nInput Images: %d\nIterations: %d\nLevels: %d\n", s.output.c_str(), inputCount,
              s.iterations, s.levels);
  if (s.verbosity >= 1) {
    std::printf("Exposure Diff Threshold: %.2f, Gamma=%.2f\n", s.exposureThreshold, s.gamma);
    std::printf("Exposure curve params [b,c,s,h,sf,hf] = %.2f, %.2f, %.2f, %.2f, %.2f, %.2f\n\n", s.brightness,
                s.contrast, s.shadows, s.highlights, s.floorShadow, s.floorHighlight);
    for (int i = 0; i < 2; ++i) {
      // A single iteration is listed under the second entry: with "-p 1" the weights shown are
      // those of iteration[1], and the first entry is marked as not used.
      if (i == 0 && s.iterations == 1) {
        std::printf("  Fusion iteration 1: Not used\n");
        continue;
      }
      const Iteration& it = s.iteration[i];
      std::printf("  Fusion iteration %d:\n    Weights (Exposure, Contrast, Saturation) = %.2f, %.2f, %.2f\n"
                  "    Laplacian combination mode=%s\n",
                  i + 1, it.exposure, it.contrast, it.saturation, modeName(it.mode));
    }
  }
  std::printf("\n");
}

// The numbers shown as defaults are read from s, so they are the real defaults only if s has not
// been changed by parsing.
void printUsage(const Settings& s, const char* programName) {
  std::printf(" Usage: \n\n    %s [options] input_file [input_file] [input_file] [...]\n", programName);
  std::printf("\n Input formats: TIFF (8 or 16 bits per sample; 32-bit floating point is not read), JPEG,\n"
              "                RAW (DCRaw must be installed); told by the file name's last suffix\n"
              "                (.tif, .tiff, .jpg, .jpeg in any letter case, else RAW). Every page of\n"
              "                a TIFF file of several pages is an input image of its own, but for\n"
              "                reduced-resolution pages (thumbnails) and transparency masks.\n");
  std::printf("\n Options:\n"
              "    -o file      output file (TIFF, or JPEG when its name ends in .jpg or .jpeg)\n"
              "    -a n         output bit depth, 8 or 16 (default: the largest input depth)\n"
              "    -l n         number of pyramid levels (default: automatic)\n"
              "    -p n         number of fusion iterations, 1 or 2 (default: %d)\n"
              "    -b [+,-]n    auto-bracket every input by n stops\n"
              "    -w           blend across the left and right borders (360-degree images)\n"
              "    -h           print this text\n"
              "    -v           more messages (may be repeated)\n",
              s.iterations);
  // The arguments must follow the order of the placeholders: both modes as integers, then the
  // three weights of iteration 1, then those of iteration 2. printf does not check this at run
  // time.
  std::printf("\n Weighting Options:\n"
              "    --wMode1 n        combination mode of iteration 1: 0 Average, 1 Maximum, 2 Hybrid (default: %d)\n"
              "    --wMode2 n        combination mode of iteration 2 (default: %d)\n"
              "    --wExposure1 w    exposure weight of iteration 1 (default: %.2f)\n"
              "    --wContrast1 w    contrast weight of iteration 1 (default: %.2f)\n"
              "    --wSaturation1 w  saturation weight of iteration 1 (default: %.2f)\n"
              "    --wExposure2 w    exposure weight of iteration 2 (default: %.2f)\n"
              "    --wContrast2 w    contrast weight of iteration 2 (default: %.2f)\n"
              "    --wSaturation2 w  saturation weight of iteration 2 (default: %.2f)\n",
              s.iteration[0].mode, s.iteration[1].mode, s.iteration[0].exposure, s.iteration[0].contrast,
              s.iteration[0].saturation, s.iteration[1].exposure, s.iteration[1].contrast,
              s.iteration[1].saturation);
  std::printf("\n Exposure Weight Curve Options:\n"
              "    -C           print the exposure weight curve\n");
  std::printf("\n Expert Options:\n"
              "    -f           keep the images fused in iteration 1\n"
              "    -e n         exposure difference threshold for grouping (default: %.2f)\n"
              "    -z n         exposure weight mode: 0 grey level, 1 colour (default: %d)\n"
              "    -k n         gamma (default: %.2f)\n",
              s.exposureThreshold, s.weightMode, s.gamma);
  // This text is printed through "%s", so a percent sign in it would need no doubling. Its
  // defaults are written out by hand: 90 for the JPEG quality and 0.1 for the preservation must be
  // kept in step with the resets in validateSettings.
  std::printf("\n\n%s\n",
              " More options:\n"
              "    -c                 process in the YCrCb colour space\n"
              "    -j n               JPEG quality, 1 to 100 (default: 90)\n"
              "    -t n               highlight and shadow preservation strength, 0 to 1 (default: 0.1)\n"
              "    -l [-/+]n          set the number of levels, or adjust the automatic number\n"
              "    -nl n, -nL n       noise reduction luma threshold and factor (0 to 1)\n"
              "    -nc n, -nC n       noise reduction chroma threshold and factor (0 to 1)\n"
              "    -nv n, -nw n       noise reduction luma and chroma levels\n"
              "    -nr n              noise analysis radius (default: 2)\n"
              "    -nf, -nb           noise reduction while focus blending, or also at finalisation\n"
              "    --gScale n         preview mode\n"
              "    --gConstrain WxH   preview mode, output fits into W x H pixels\n"
              "    -dt, -dm           print timings, print the memory and file trace\n"
              "    --gLevelsBP n, --gLevelsWP n, --gLevelsWeight n, --gLevelsFactor n   levels adjustment\n"
              "    --cBr n, --cCo n, --cSh n, --cHi n, --cFs n, --cFh n   exposure weight curve\n"
              "    -x path            location of dcraw\n"
              "    --raw args         arguments for dcraw (default: \"-H 2 -w\")\n"
              "    --info file        print the information dcraw gives about a RAW file");
}

void printVersion() { std::printf("Meldara %s (x64)\n", kVersion); }

}  // namespace corv::fusion
