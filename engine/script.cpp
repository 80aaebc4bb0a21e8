/*
 * Reads a project script into a Project. readScript opens the file and readScriptStream goes over
 * it twice: first to count images and points so the arrays can be sized, then to hand each line,
 * less its first letter, to the parser for that letter. The parsers walk their text by position: a
 * key letter calls a value reader that moves the position on, and other characters are stepped
 * over. A parser that returns false ends the read with the negated line number. Links between
 * images are kept as flags and resolved after the last line.
 */
#include "engine/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "engine/fatal.h"
#include "engine/linereader.h"
#include "engine/names.h"
#include "engine/runstate.h"
#include "shared/console.h"
#include "shared/memory.h"

namespace corv::engine {
static constexpr const char* kModuleName = "script";

namespace {

constexpr std::size_t kMaxFileNameLength = 4095;  // a Linux path (PATH_MAX less its zero)
constexpr std::size_t kMaxPTextLength = 2047;
// Limits the text handed to convertReal. Digits of a longer word beyond this length are not seen
// by the conversion.
constexpr std::size_t kMaxWordLength = 64;
// Four quadrant codes and four groups of four values for the Hybrid projection: 4 + 4 * 4 = 20.
constexpr int kMaxProjectionValues = 20;

// Key letters whose values can be linked, in the order of the flag arrays.
constexpr std::string_view kGeometricKeys = "yprabcdegtvABCDEFGH";
// No letter occurs in both strings, so a key is either geometric or photometric. The position
// found here indexes both the flags array and the geometricValue or photometricValue accessor: 'y'
// is geometric 0 and 'X' is photometric 0. Moving a letter means moving its flag and its value as
// well.
constexpr std::string_view kPhotometricKeys = "XYZIJKLMPQTUV";

// Fixed character sets do not depend on the locale, and unlike std::isspace they accept a negative
// char.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a letter outside the set, which the parsers test with "< 0" to tell the two key
// families apart.
int keyIndex(std::string_view keys, char key) {
  const std::size_t at = keys.find(key);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}



// An optionally signed decimal integer at text[at]; end is the first character
// after it. Fails when there are no digits or the value leaves the 32-bit range.
bool scanInt(std::string_view text, std::size_t at, std::int32_t& value, std::size_t& end) {
  std::size_t i = at;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  std::int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked at each digit, so the 64-bit magnitude cannot overflow however long the number is.
    // 2147483648 still passes here because it is valid after a minus sign; the test on the signed
    // value below rejects it without one.
    if (magnitude > std::int64_t{1} << 31) return false;
  }
  if (i == digits) return false;
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<std::int32_t>::max()) return false;
  // The outputs are written only on success, so a failed scan leaves the caller's field as it was.
  value = static_cast<std::int32_t>(signedValue);
  end = i;
  return true;
}

// A decimal floating-point number at the start of word (the rest of the word
// is ignored). Words that hold no number, or infinities and NaN, fail.
bool convertReal(std::string_view word, double& value) {
  const char* first = word.data();
  const char* last = first + word.size();
  // std::from_chars takes a minus sign but no plus, so one plus is skipped here. It must be
  // followed by a digit or a point, which keeps "+-5" from being read as -5.
  if (first != last && *first == '+' && first + 1 != last && (isDigit(first[1]) || first[1] == '.')) ++first;
  double result = 0;
  const auto [ptr, ec] = std::from_chars(first, last, result, std::chars_format::general);
  // A number too large for a double comes back as an error code, while "inf" and "nan" convert
  // without one and need the isfinite test.
  if (ec != std::errc() || ptr == first || !std::isfinite(result)) return false;
  value = result;
  return true;
}

// Value readers: pos is the index of the key; on success it moves to where the
// walk resumes.
bool readIntValue(std::string_view text, std::size_t& pos, std::int32_t& value) {
  const std::size_t start = pos + 1;
  if (start >= text.size()) {
    std::printf("Unexpected End of file encountered\n");
    return false;
  }
  std::size_t i = start;
  while (i < text.size() && isBlank(text[i])) ++i;
  std::size_t end = 0;
  if (!scanInt(text, i, value, end)) {
    // A string_view has no terminating zero, so the rest is copied before it goes to printf.
    const std::string rest(text.substr(start));
    std::printf("Could not read value (found: %s)\n", rest.c_str());
    return false;
  }
  // Only the key and one more character are passed, not the whole number. For "w1200" the walk
  // goes on at the first "2" and steps over "200", since digits are not keys in the parsers that
  // call this.
  pos = std::min(pos + 2, text.size());
  return true;
}

bool readRealValue(std::string_view text, std::size_t& pos, double& value) {
  const std::size_t start = pos + 1;
  if (start >= text.size()) {
    std::printf("Unexpected End of file encountered\n");
    return false;
  }
  std::size_t i = start;
  while (i < text.size() && isBlank(text[i])) ++i;
  // The word starts after any blanks and ends at the next blank or after kMaxWordLength
  // characters. In contrast to the number readers, readQuotedText skips no blanks.
  std::size_t end = i;
  while (end < text.size() && end - i < kMaxWordLength && !isBlank(text[end])) ++end;
  if (end == i) {
    std::printf("Could not read value string\n");
    return false;
  }
  if (!convertReal(text.substr(i, end - i), value)) {
    std::printf("Could not read value\n");
    return false;
  }
  pos = std::min(pos + 2, text.size());
  return true;
}

// A double-quoted text (to the closing quote, or to the end of the line when
// the quote is never closed) or a bare word (to the next blank).
bool readQuotedText(std::string_view text, std::size_t& pos, std::size_t maxLength, std::string& value) {
  const std::size_t start = pos + 1;
  if (start >= text.size()) {
    std::printf("Unexpected End of file encountered\n");
    return false;
  }
  std::string_view found;
  std::size_t resume = 0;
  // The quote must follow the key directly. A blank in that place makes the value an empty bare
  // word, and the walk goes on at the blank.
  if (text[start] == '"') {
    const std::size_t close = text.find('"', start + 1);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    found = text.substr(start + 1, end - start - 1);
    // The walk resumes behind the closing quote, so letters inside the text are not taken for
    // keys.
    resume = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end])) ++end;
    found = text.substr(start, end - start);
    resume = end;
  }
  // Tested before the assignment, so a text that is too long leaves both value and pos untouched.
  if (found.size() > maxLength) {
    std::printf("Text value too long (more than %zu characters)\n", maxLength);
    return false;
  }
  value.assign(found);
  pos = resume;
  return true;
}

std::int32_t clampInt(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

std::int32_t truncateToInt(double value) {
  // Converting a double outside the int range is undefined behaviour, so such values are pinned to
  // the limits first. NaN fails both comparisons and must be kept out by the caller; for the p
  // line convertReal does that.
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The parameter slots of a projection code, in the order the p text fills them.
int projectionSlots(ProjectionParams& params, int code, double* slots[4]) {
  // The slots point into params, so they are valid only as long as that object is. The result says
  // how many entries of slots were filled, from 0 to 4, and a code without parameters gives 0.
  switch (code) {
    case kProjRectiPerspective:
      slots[0] = &params.rectiPerspective[0];
      slots[1] = &params.rectiPerspective[1];
      return 2;
    case kProjSqueezedRectilinear:
      for (int k = 0; k < 4; ++k) slots[k] = &params.squeezedRectilinear[k];
      return 4;
    case kProjCompressedRectilinear:
      slots[0] = &params.compressedRectilinear[0];
      slots[1] = &params.compressedRectilinear[1];
      return 2;
    case kProjRectiCylHybrid:
      slots[0] = &params.rectiCylHybrid[0];
      slots[1] = &params.rectiCylHybrid[1];
      return 2;
    case kProjCylEqualArea:
      slots[0] = &params.cylEqualArea[0];
      return 1;
    case kProjCylEquidistant:
      slots[0] = &params.cylEquidistant[0];
      return 1;
    case kProjCylEx:
      slots[0] = &params.cylEx[0];
      return 1;
    case kProjRectilindrical:
      slots[0] = &params.rectilindrical[0];
      slots[1] = &params.rectilindrical[1];
      return 2;
    default:
      return 0;
  }
}

// Writes as many values as both sides have. With two slots and one value, the second parameter
// keeps what it held before.
void storeGroup(const double* values, int count, ProjectionParams& params, int code) {
  double* slots[4] = {};
  const int slotCount = projectionSlots(params, code, slots);
  for (int k = 0; k < slotCount && k < count; ++k) *slots[k] = values[k];
}

// The p text: up to 20 numbers separated by blanks or commas.
void readProjectionValues(const std::string& text, ProjectionParams& params) {
  double values[kMaxProjectionValues] = {};
  int count = 0;
  std::size_t i = 0;
  // Stops after 20 numbers; text beyond them is not examined, not even for errors.
  while (count < kMaxProjectionValues) {
    while (i < text.size() && (isBlank(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !isBlank(text[end]) && text[end] != ',') ++end;
    const std::string part = text.substr(i, end - i);
    // Unlike most value errors, a word that is no number goes to CORV_FATAL instead of a false
    // return, with the whole word in the message.
    if (!convertReal(std::string_view(part).substr(0, kMaxWordLength), values[count]))
      CORV_FATAL(kExitParse, "Error parsing projection parameters: %s", part.c_str());
    ++count;
    i = end;
  }
  // An empty text arrives here with count 0, and then no parameter is changed.
  setProjectionParams(values, count, params);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The i/o-line crop box "left,right,top,bottom".
void readCropBox(const std::string& text, ImageParams& image) {
  std::int32_t values[4] = {};
  int count = 0;
  std::size_t i = 0;
  while (count < 4) {
    while (i < text.size() && (isBlank(text[i]) || text[i] == ',')) ++i;
    std::size_t end = 0;
    // Anything that is not an integer ends the list. In "10,200,x,5" only 10 and 200 are taken.
    if (i >= text.size() || !scanInt(text, i, values[count], end)) break;
    ++count;
    i = end;
  }
  std::int32_t* fields[4] = {&image.cropLeft, &image.cropRight, &image.cropTop, &image.cropBottom};
  // A short list still sets the sides it names, left first, and the others keep their values. The
  // warning covers one to three numbers; with none at all nothing is set and nothing is printed.
  for (int k = 0; k < count; ++k) *fields[k] = values[k];
  if (count >= 1 && count <= 3)
    std::printf("Warning: Incorrect/incomplete specification of S parameter in o line\n");
}

bool checkImageNumber(std::int32_t number, int imageTotal, const char* line, char key) {
  if (number >= 0 && number < imageTotal) return true;
  std::printf("Bad image number in %s line: %c%d\n", line, key, number);
  return false;
}

void printSummary(const Project& project, int requests) {
  const OutputSpec& out = project.output;
  const OptimizerOptions& opt = project.options;
  printLine("Parsed script file: %s", project.scriptPath.c_str());
  printLine("Project contains: %d images", project.imageCount());
  if (requests & kRequestPhotometric) {
    printLine(
        "Photometric optimization requested (%d existing data points)\n Downsample: %d times\n"
        " Photometric data points per image pair (collect/analyze): %d/%d\n Image regions: %d\n"
        " Valid exposure range: %d-%d",
        project.photoPointCount(), opt.downsample, opt.pointsCollected, opt.pointsAnalysed, opt.regions,
        opt.lowerValid, opt.upperValid);
  }
  // The output section is left out only when the photometric optimization is requested without the
  // geometric one. A script that requests neither shows it too.
  if ((requests & (kRequestGeometric | kRequestPhotometric)) == 0 || (requests & kRequestGeometric)) {
    printLine("Output size: %dx%d", out.width, out.height);
    printLine("Output FOV: %.1f degrees", out.fov);
    printLine("Output projection: %s", projectionName(out.projection.code));
    // projectionSlots needs a modifiable object, so the const project is not passed but a copy.
    ProjectionParams params = out.projection;
    double* slots[4] = {};
    const int slotCount = projectionSlots(params, params.code, slots);
    if (slotCount > 0) {
      std::string list;
      for (int k = 0; k < slotCount; ++k) {
        char number[64];
        std::snprintf(number, sizeof number, "%s%.2f", k ? "," : "", *slots[k]);
        list += number;
      }
      printLine("  Params = %s", list.c_str());
    }
    if (params.code == kProjUserDefined)
      printLine("Projection file: %s (%s)", project.userProjection.path.c_str(), project.userProjection.name.c_str());
    printLine("Interpolator: %s %s", interpolatorName(out.interpolator), floatPath() ? "(*)" : "");
  }
  printLine("%s", "");
}

bool isReadLine(char c) {
  // strchr also finds the terminating zero of the list, so the '\0' that stands for an empty line
  // has to be excluded.
  return std::strchr("pimovczrx", c) != nullptr && c != '\0';
}

}  // namespace

// params.code must be set before the call because it decides where the values go. Outside Hybrid,
// all values belong to that one projection.
void setProjectionParams(const double* values, int count, ProjectionParams& params) {
  if (params.code != kProjHybrid) {
    storeGroup(values, count, params, params.code);
    return;
  }
  // The first four Hybrid values are the projection codes of the quadrants.
  for (int k = 0; k < 4 && k < count; ++k) params.hybrid[k] = truncateToInt(values[k]);
  for (int q = 0; q < 4; ++q) {
    // Quadrant 0 takes its values from index 4, quadrant 1 from 8, quadrant 2 from 12 and quadrant
    // 3 from 16. storeGroup gets the whole remainder, but no projection has more than four slots,
    // so it cannot reach into the next group. Quadrants with the same code share one set of slots,
    // and the last one written stays.
    const int first = 4 + 4 * q;
    // A Hybrid quadrant cannot itself be Hybrid: it has no parameter group.
    if (first < count && params.hybrid[q] != kProjHybrid)
      storeGroup(values + first, count - first, params, params.hybrid[q]);
  }
}

// A negative result of projectionForLensType becomes 0, so the code stored for an image is not
// negative.
int lensTypeToProjection(int lensType) { return std::max(0, projectionForLensType(lensType)); }

bool parsePLine(std::string_view text, OutputSpec& output) {
  bool haveFormat = false;
  std::string formatText;
  std::string paramText;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::int32_t number = 0;
    switch (text[pos]) {
      case 'w':
        if (!readIntValue(text, pos, output.width)) return false;
        break;
      case 'h':
        if (!readIntValue(text, pos, output.height)) return false;
        break;
      case 'f':
        if (!readIntValue(text, pos, number)) return false;
        // Here the number is itself a projection code, so it must lie in the known range. The f of
        // an image line is a lens type and goes through lensTypeToProjection.
        if (number < 0 || number >= kProjectionCount) {
          std::printf("Unsupported Projection: %d\n", number);
          return false;
        }
        output.projection.code = number;
        break;
      case 'v':
        if (!readRealValue(text, pos, output.fov)) return false;
        break;
      case 'n':
        if (!readQuotedText(text, pos, kMaxPTextLength, formatText)) return false;
        haveFormat = true;
        break;
      case 'p':
        if (!readQuotedText(text, pos, kMaxPTextLength, paramText)) return false;
        break;
      case 'b':
        std::printf("Brightness correction not supported\n");
        ++pos;
        break;
      case 'd':
        std::printf("Color correction not supported\n");
        ++pos;
        break;
      case 'k':
        std::printf("Color/Brightness correction not supported\n");
        ++pos;
        break;
      default:
        ++pos;
        break;
    }
  }

  // Done after the walk because the meaning of the values depends on the projection code, and p
  // may stand before f in the line.
  readProjectionValues(paramText, output.projection);

  static const struct {
    const char* keyword;
    std::int32_t format;
  } kFormats[] = {
      {"TIFF_m", kFormatTiffMulti}, {"TIFF", kFormatTiff},         {"JPEG", kFormatJpeg},
      {"PSD_nomask", kFormatPsdNoMask}, {"PSD_mask", kFormatPsdMask}, {"PSD", kFormatPsd},
      {"PSB_nomask", kFormatPsbNoMask}, {"PSB_mask", kFormatPsbMask}, {"PSB", kFormatPsb},
  };
  // The first keyword contained in the text wins, so the longer names come before their own
  // beginnings. With "TIFF" ahead of "TIFF_m", a text "TIFF_m" would select the single-file
  // format.
  const auto known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                  [&](const auto& entry) { return contains(formatText, entry.keyword); });
  if (known != std::end(kFormats)) {
    output.format = known->format;
  } else if (haveFormat) {
    // No format keyword: the format stays as it was; say which one is written.
    const auto kept = std::find_if(std::begin(kFormats), std::end(kFormats),
                                   [&](const auto& entry) { return entry.format == output.format; });
    std::printf("Warning: Unknown output format in p line n\"%s\"; the output is written as %s\n",
                formatText.c_str(), kept != std::end(kFormats) ? kept->keyword : "TIFF_m");
  }

  // Only a name with "TIFF_" and without "r:CROP" turns cropping off. Other formats, and a p line
  // without n, set it to 1, while cropAsked records just the explicit request.
  output.cropped = contains(formatText, "TIFF_") && !contains(formatText, "r:CROP") ? 0 : 1;
  output.cropAsked = contains(formatText, "r:CROP") ? 1 : 0;

  // The first match in this chain decides. When the text names no compression, the earlier setting
  // stays.
  if (contains(formatText, "c:PACKBITS")) {
    if (contains(formatText, "TIFF")) {
      output.compression = kCompressionPackBits;
    } else {
      std::printf("Packbits compression only supported for TIFF files\n");
      output.compression = kCompressionNone;
    }
  } else if (contains(formatText, "c:LZW")) {
    output.compression = kCompressionLzw;
  } else if (contains(formatText, "c:ZIP_NOPRED") || contains(formatText, "c:DEFLATE_NOPRED")) {
    // Must be tested before the plain names, because "c:ZIP_NOPRED" also contains "c:ZIP".
    output.compression = kCompressionDeflate;
  } else if (contains(formatText, "c:ZIP") || contains(formatText, "c:DEFLATE")) {
    output.compression = kCompressionDeflatePredictor;
  }

  // Only the first q in the text is looked at. If no digit follows it, the quality stays as it
  // was.
  const std::size_t q = formatText.find('q');
  if (q != std::string::npos && q + 1 < formatText.size() && isDigit(formatText[q + 1])) {
    // The sum is capped at the 32-bit maximum after each digit, so a long run of digits can
    // neither overflow the 64-bit value nor the final cast.
    std::int64_t quality = 0;
    for (std::size_t i = q + 1; i < formatText.size() && isDigit(formatText[i]); ++i)
      quality = std::min<std::int64_t>(quality * 10 + (formatText[i] - '0'), std::numeric_limits<std::int32_t>::max());
    output.quality = static_cast<std::int32_t>(quality);
  }
  // The same field is a deflate level from 1 to 9 or a JPEG quality from 1 to 100. These checks
  // come last so that they also catch a quality left from earlier: "JPEG q0" ends with 90, and
  // "TIFF c:ZIP q85" with 1.
  if ((output.compression == kCompressionDeflate || output.compression == kCompressionDeflatePredictor) &&
      (output.quality < 1 || output.quality > 9))
    output.quality = 1;
  if (output.format == kFormatJpeg && (output.quality < 1 || output.quality > 100)) output.quality = 90;
  return true;
}

bool parseImageLine(std::string_view text, ImageParams& image, OptimizeVars& vars, PhotoVars& photoVars,
                    int imageTotal) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char key = text[pos];
    // An equals sign must follow the key directly to make a link; then the number is an image
    // index and not a value.
    const bool linked = pos + 1 < text.size() && text[pos + 1] == '=';
    const int geometric = keyIndex(kGeometricKeys, key);
    const int photometric = keyIndex(kPhotometricKeys, key);
    if (linked) {
      if (geometric < 0 && photometric < 0) {
        pos += 2;  // any other letter with "=" is passed over
        continue;
      }
      // readIntValue starts one past the position it is given, so it gets the position of the
      // equals sign. A separate variable is used because the walk itself moves on by its own step
      // below.
      std::size_t valuePos = pos + 1;
      std::int32_t target = 0;
      if (!readIntValue(text, valuePos, target)) return false;
      if (target < 0 || target >= imageTotal) {
        std::printf("Bad image number in link: %c=%d\n", key, target);
        return false;
      }
      // Flags 0 and 1 are not links, so the image index is stored plus 2: "y=0" stores 2 and "y=3"
      // stores 5. parseVariablesLine and resolveLinks rely on this offset.
      if (geometric >= 0)
        vars.flags[geometric] = target + 2;
      else
        photoVars.flags[photometric] = target + 2;
      // Passes the key, the equals sign and two more characters. In "y=0 p3" the walk goes on at
      // "p"; the last digit of "y=123" is stepped over as a character that is no key.
      pos = std::min(pos + 4, text.size());
      continue;
    }
    if (geometric >= 0) {
      if (!readRealValue(text, pos, geometricValue(image, geometric))) return false;
      continue;
    }
    if (photometric >= 0) {
      if (!readRealValue(text, pos, photometricValue(image, photometric))) return false;
      continue;
    }
    std::int32_t number = 0;
    std::string value;
    switch (key) {
      case 'w':
        if (!readIntValue(text, pos, image.width)) return false;
        break;
      case 'h':
        if (!readIntValue(text, pos, image.height)) return false;
        break;
      case 'f':
        if (!readIntValue(text, pos, number)) return false;
        // The projection code is derived from the lens type, and the lens type is kept as well,
        // since the mapping can turn several types into 0.
        image.projection.code = lensTypeToProjection(number);
        image.lensType = number;
        break;
      case 'n':
        if (!readQuotedText(text, pos, kMaxFileNameLength, image.fileName)) return false;
        break;
      case 'S':
        if (!readQuotedText(text, pos, kMaxFileNameLength, value)) return false;
        readCropBox(value, image);
        break;
      default:
        ++pos;
        break;
    }
  }
  return true;
}

bool parseModeLine(std::string_view text, OutputSpec& output, bool& stitch) {
  // Each m line starts from false, so the last m line decides: one without p1 cancels the request
  // of an earlier one.
  stitch = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::int32_t number = 0;
    const char key = text[pos];
    if (key != 'b' && key != 'i' && key != 'd' && key != 'p' && key != 'm') {
      ++pos;
      continue;
    }
    // Also done for m, whose value is dropped but must still be a number for the line to be
    // accepted.
    if (!readIntValue(text, pos, number)) return false;
    switch (key) {
      case 'b':
        if (number < 0 || number > 2) {
          std::printf("Invalid value for m,b: %d (valid values are 0, 1 or 2)\n", number);
          // A value out of range is reported and replaced, and the line still counts as good. The
          // interpolator below is treated the same way, with 1 as its replacement.
          number = 0;
        }
        output.bytesPerSample = number;
        break;
      case 'i':
        if (number < 0 || number >= kInterpolatorCount) {
          std::printf("Warning unknown interpolator: %d\n", number);
          number = 1;
        }
        output.interpolator = number;
        break;
      case 'd':
        output.halving = number != 0 ? 1 : 0;
        break;
      case 'p':
        stitch = number == 1;
        break;
      default:  // m: read and ignored
        break;
    }
  }
  return true;
}

bool parseVariablesLine(std::string_view text, std::vector<OptimizeVars>& vars, std::vector<PhotoVars>& photoVars,
                        int& requests) {
  // The vectors already have their full length from the first pass, so a v line may name an image
  // whose own line comes later.
  const int imageTotal = static_cast<int>(vars.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char key = text[pos];
    const int geometric = keyIndex(kGeometricKeys, key);
    const int photometric = keyIndex(kPhotometricKeys, key);
    if (geometric < 0 && photometric < 0) {
      ++pos;
      continue;
    }
    std::int32_t image = 0;
    if (!readIntValue(text, pos, image)) return false;
    // The two vectors are separate arguments, so the index is checked against both before either
    // is used.
    if (image < 0 || image >= imageTotal || static_cast<std::size_t>(image) >= photoVars.size()) {
      std::printf("Bad image number in v line: %c%d\n", key, image);
      return false;
    }
    std::int32_t& flag = geometric >= 0 ? vars[image].flags[geometric] : photoVars[image].flags[photometric];
    // A link set by an image line is kept, since its flag is 2 or more. The request bit below is
    // set even then.
    if (flag < 2) flag = 1;
    requests |= geometric >= 0 ? kRequestGeometric : kRequestPhotometric;
  }
  return true;
}

bool parseControlPointLine(std::string_view text, ControlPoint& point, int imageTotal) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool ok = true;
    switch (text[pos]) {
      case 'n': ok = readIntValue(text, pos, point.n); break;
      case 'N': ok = readIntValue(text, pos, point.N); break;
      case 'x': ok = readRealValue(text, pos, point.x); break;
      case 'y': ok = readRealValue(text, pos, point.y); break;
      case 'X': ok = readRealValue(text, pos, point.X); break;
      case 'Y': ok = readRealValue(text, pos, point.Y); break;
      case 't': ok = readIntValue(text, pos, point.type); break;
      default: ++pos; break;
    }
    if (!ok) return false;
  }
  // Checked after the walk, so the keys may come in any order. imageTotal is the count of the
  // first pass, which lets a point refer to images further down in the file.
  return checkImageNumber(point.n, imageTotal, "c", 'n') && checkImageNumber(point.N, imageTotal, "c", 'N');
}

bool parsePhotoPointLine(std::string_view text, PhotoPoint& point, int imageTotal) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char key = text[pos];
    bool ok = true;
    std::int32_t colour = 0;
    switch (key) {
      case 'n': ok = readIntValue(text, pos, point.first.image); break;
      case 'N': ok = readIntValue(text, pos, point.second.image); break;
      case 'x': ok = readRealValue(text, pos, point.first.x); break;
      case 'y': ok = readRealValue(text, pos, point.first.y); break;
      case 'X': ok = readRealValue(text, pos, point.second.x); break;
      case 'Y': ok = readRealValue(text, pos, point.second.y); break;
      case 'r':
      case 'g':
      case 'b':
      case 'R':
      case 'G':
      case 'B': {
        ok = readIntValue(text, pos, colour);
        if (!ok) break;
        // Lower-case letters have the larger character codes and belong to the first image of the
        // pair, capitals to the second.
        PhotoPointSide& side = (key >= 'a') ? point.first : point.second;
        // Clamped before narrowing: 300 becomes 255, where a bare cast to eight bits would give
        // 44.
        const auto value = static_cast<std::uint8_t>(clampInt(colour, 0, 255));
        // Setting bit 0x20 turns a capital ASCII letter into its small form, so one choice serves
        // both sides.
        const char lower = static_cast<char>(key | 0x20);
        (lower == 'r' ? side.r : lower == 'g' ? side.g : side.b) = value;
        break;
      }
      default: ++pos; break;
    }
    if (!ok) return false;
  }
  return checkImageNumber(point.first.image, imageTotal, "z", 'n') &&
         checkImageNumber(point.second.image, imageTotal, "z", 'N');
}

bool parseMaskLine(std::string_view text, MaskPolygon& polygon, std::optional<std::int32_t>& image) {
  // The corners must come as x y pairs, at least three of them, with one i at most.
  int xs = 0, ys = 0, is = 0;
  // After each counted letter there must be as many x as y, or one x more. "x1 y1 y2" fails at the
  // second y with one x against two y.
  bool alternating = true;
  for (const char c : text) {
    if (c == 'x')
      ++xs;
    else if (c == 'y')
      ++ys;
    else if (c == 'i')
      ++is;
    else
      continue;
    if (xs != ys && xs != ys + 1) alternating = false;
  }
  if (!alternating || xs != ys || xs < 3 || is > 1) {
    const std::string line(text);
    std::printf("Syntax error in R line: %s\n", line.c_str());
    return false;
  }

  // Reached only after the check above, so a line with bad syntax leaves polygon and image
  // untouched.
  polygon.mode = 0;
  polygon.points.clear();
  polygon.points.reserve(static_cast<std::size_t>(xs) * 2);
  // An empty image means that the line names none; readScriptStream then gives the polygon to the
  // images read so far.
  image.reset();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char key = text[pos];
    if (key != 'x' && key != 'y' && key != 'i' && key != 'm') {
      ++pos;
      continue;
    }
    std::int32_t number = 0;
    if (!readIntValue(text, pos, number)) return false;
    // Both coordinates go into one list in line order. The alternation checked above is what makes
    // it x, y, x, y without storing which is which.
    if (key == 'x' || key == 'y')
      polygon.points.push_back(number);
    else if (key == 'i')
      image = number;
    else
      polygon.mode = (number == 0 || number == 1) ? number : 0;
  }
  return true;
}

bool parseOptimizerLine(std::string_view text, OptimizerOptions& options) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char key = text[pos];
    std::int32_t number = 0;
    double real = 0;
    // The work is split in two: this switch reads the value with the reader its key needs, and the
    // next one stores it. A new key has to be entered in both.
    switch (key) {
      case 'x':
      case 'y':
      case 'A':
      case 'D':
      case 'L':
      case 'F':
      case 'v':
        if (!readRealValue(text, pos, real)) return false;
        break;
      case 's':
      case 'm':
      case 'a':
      case 'i':
      case 'p':
      case 'd':
      case 'o':
      case 'u':
      case 'e':
      case 'n':
      case 'b':
      case 'r':
        if (!readIntValue(text, pos, number)) return false;
        break;
      default:
        ++pos;
        // Continues the while loop, so the storing switch is not reached for a character that has
        // no value.
        continue;
    }
    switch (key) {
      // Numbers out of range are moved to the nearest limit without a message, so "a9" gives 5
      // passes. The values of i, b, x and y are stored as read.
      case 's': options.strategy = clampInt(number, 0, 2); break;
      case 'm': options.metric = clampInt(number, 0, 1); break;
      case 'a': options.passes = clampInt(number, 1, 5); break;
      case 'i': options.maxEvaluations = number; break;
      case 'x': options.toleranceX = real; break;
      case 'y': options.toleranceY = real; break;
      // A scale of zero is replaced by 1.0, for the other three scales too.
      case 'A': options.scaleA = real == 0 ? 1.0 : real; break;
      case 'D': options.scaleD = real == 0 ? 1.0 : real; break;
      case 'L': options.scaleL = real == 0 ? 1.0 : real; break;
      case 'F': options.scaleF = real == 0 ? 1.0 : real; break;
      case 'p': options.pause = clampInt(number, 0, 60); break;
      case 'd': options.downsample = clampInt(number, 0, 8); break;
      case 'o': options.upperValid = clampInt(number, 0, 255); break;
      case 'u': options.lowerValid = clampInt(number, 0, 255); break;
      case 'e': options.pointsCollected = clampInt(number, 16, 8192); break;
      case 'n': options.pointsAnalysed = clampInt(number, 16, 512); break;
      case 'b': options.anchorImage = number; break;
      case 'v': options.weight = real < 0 ? 0.0 : real; break;
      case 'r': options.regions = clampInt(number, 1, 144); break;
      default: break;
    }
  }
  return true;
}

// Goes through the images in ascending order, so links to earlier images carry on: if image 2
// links to 1 and 1 to 0, image 2 receives the value of image 0.
void resolveLinks(Project& project) {
  const int count = project.imageCount();
  for (int i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(i) < project.optimizeVars.size()) {
      for (int k = 0; k < OptimizeVars::kCount; ++k) {
        // Undoes the offset of 2 from parseImageLine. Flags 0 and 1 become negative and are
        // skipped; the upper bound matters when fewer images were read than counted.
        const int target = project.optimizeVars[i].flags[k] - 2;
        if (target >= 0 && target < count)
          geometricValue(project.images[i], k) = geometricValue(project.images[target], k);
      }
    }
    if (static_cast<std::size_t>(i) < project.photoVars.size()) {
      for (int k = 0; k < PhotoVars::kCount; ++k) {
        const int target = project.photoVars[i].flags[k] - 2;
        if (target >= 0 && target < count)
          photometricValue(project.images[i], k) = photometricValue(project.images[target], k);
      }
    }
  }
}

// Returns request bits, zero or more, on success and a negated line number on failure. The stream
// must be seekable because it is read twice.
int readScriptStream(Project& project, std::FILE* file) {
  // First pass: how many images, control points and photometric points.
  int imageTotal = 0, pointTotal = 0, photoTotal = 0;
  bool anyScriptLine = false;
  int lineCount = 0;
  TextLine line;
  {
    LineReader reader(file);
    while (reader.next(line)) {
      ++lineCount;
      if (line.hasNul) {
        anyScriptLine = true;  // reported by the second pass at this line
        break;
      }
      const char kind = line.text.empty() ? '\0' : line.text[0];
      if (kind == '*') {
        anyScriptLine = true;
        // A line starting with an asterisk ends the script. It counts as a script line, so a file
        // with nothing else is accepted as a project without images.
        break;
      }
      if (kind == 'i' || kind == 'o') ++imageTotal;
      if (kind == 'c') ++pointTotal;
      if (kind == 'z') ++photoTotal;
      if (isReadLine(kind)) anyScriptLine = true;
    }
  }
  if (!anyScriptLine) {
    std::printf("Script file holds no script lines\n");
    // Names the line after the last one. The added 1 also keeps an empty file from returning 0,
    // which would mean success.
    return -(lineCount + 1);
  }

  // The first reader ran to the end of the script and is gone by now; the second pass starts from
  // the top with a new one, so its line numbers begin at 1 again.
  std::rewind(file);
  int requests = 0;
  bool stitch = false;
  int imagesRead = 0;
  try {
    // All three arrays get their full length at once, so lines can refer to images by index before
    // those images have been read.
    project.images.assign(static_cast<std::size_t>(imageTotal), ImageParams{});
    project.optimizeVars.assign(static_cast<std::size_t>(imageTotal), OptimizeVars{});
    project.photoVars.assign(static_cast<std::size_t>(imageTotal), PhotoVars{});
    project.controlPoints.clear();
    project.controlPoints.reserve(static_cast<std::size_t>(pointTotal));
    project.photoPoints.clear();
    project.photoPoints.reserve(static_cast<std::size_t>(photoTotal));

    // Second pass: every line up to the end of the script.
    LineReader reader(file);
    int lineNumber = 0;
    while (reader.next(line)) {
      ++lineNumber;
      if (line.hasNul) {
        std::printf("Script file holds binary data\n");
        return -lineNumber;
      }
      const char kind = line.text.empty() ? '\0' : line.text[0];
      if (kind == '*') break;
      if (!isReadLine(kind)) continue;
      // Tested after the line kind, so a line of a kind that is not read may have any length.
      if (line.tooLong) {
        std::printf("Line too long (more than %zu characters)\n", kMaxLineLength);
        return -lineNumber;
      }
      // The first letter is cut off because several line kinds, such as p and v, are also keys and
      // would otherwise be read as one. The view stays valid until the next line is read.
      const std::string_view text = std::string_view(line.text).substr(1);
      bool ok = true;
      switch (kind) {
        case 'i':
        case 'o': {
          // The file could have changed since it was counted. Without this test an extra image
          // line would index past the end of the arrays.
          if (imagesRead >= imageTotal)
            CORV_FATAL(kExitParse, "Error parsing project file...too many images: %d!\n", imageTotal);
          ImageParams& image = project.images[imagesRead];
          // Called before the line is parsed, so that it cannot overwrite values taken from the
          // line.
          setDefaultImageParams(image);
          image.scriptLine = lineNumber;
          ok = parseImageLine(text, image, project.optimizeVars[imagesRead], project.photoVars[imagesRead],
                              imageTotal);
          ++imagesRead;
          break;
        }
        case 'c': {
          if (project.controlPointCount() >= pointTotal)
            CORV_FATAL(kExitParse, "Error parsing project file...too many control points: %d!\n", pointTotal);
          project.controlPoints.emplace_back();
          ok = parseControlPointLine(text, project.controlPoints.back(), imageTotal);
          break;
        }
        case 'z': {
          if (project.photoPointCount() >= photoTotal)
            CORV_FATAL(kExitParse, "Error parsing project file...too many photometric points: %d!\n", photoTotal);
          project.photoPoints.emplace_back();
          ok = parsePhotoPointLine(text, project.photoPoints.back(), imageTotal);
          break;
        }
        case 'p':
          ok = parsePLine(text, project.output);
          project.output.scriptLine = lineNumber;
          break;
        case 'x':
          ok = parseOptimizerLine(text, project.options);
          break;
        case 'm':
          ok = parseModeLine(text, project.output, stitch);
          break;
        case 'v':
          ok = parseVariablesLine(text, project.optimizeVars, project.photoVars, requests);
          break;
        case 'r': {
          MaskPolygon polygon;
          std::optional<std::int32_t> image;
          ok = parseMaskLine(text, polygon, image);
          if (ok && image && (*image < 0 || *image >= imageTotal)) {
            std::printf("Bad image number in r line: i%d\n", *image);
            ok = false;
          }
          if (!ok) break;
          try {
            if (image) {
              project.images[*image].masks.push_back(polygon);
            } else {
              // Without an i the polygon goes to the images above this line only, so the place of
              // an r line in the script matters. With an i it may also name an image further down.
              for (int k = 0; k < imagesRead; ++k) project.images[k].masks.push_back(polygon);
            }
          } catch (const std::bad_alloc&) {
            printAndExit("Error allocating memory for mask polygons");
          }
          break;
        }
        default:
          break;
      }
      if (!ok) return -lineNumber;
    }
  } catch (const std::bad_alloc&) {
    exitOutOfMemory();
  }

  // The file cannot have grown new image lines between the passes, but it may have lost some.
  project.images.resize(static_cast<std::size_t>(imagesRead));
  // The three arrays are cut to the same length, which keeps one index valid for an image and its
  // flags.
  project.optimizeVars.resize(static_cast<std::size_t>(imagesRead));
  project.photoVars.resize(static_cast<std::size_t>(imagesRead));

  // Needs all image lines, since a link may point to a later image, and the final array lengths,
  // which limit the valid targets.
  resolveLinks(project);
  printSummary(project, requests);
  return requests | (stitch ? kRequestStitch : 0);
}

int readScript(Project& project) {
  std::FILE* file = traceOpen(project.scriptPath.c_str(), "rb");
  if (!file) CORV_FATAL(kExitInput, "Cannot open %s", project.scriptPath.c_str());
  // Closes the file on each way out of the function, whether the script was read or rejected. It
  // is created after the null test, so it holds an open file.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, traceClose);
  return readScriptStream(project, file);
}

}  // namespace corv::engine
