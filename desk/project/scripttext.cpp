/*
 * Converts between panorama script text and values: it checks numbers, writes and reads the
 * projection parameters of the p line, inspects or edits whole scripts, reads optimizer output,
 * and builds the names of a run's temporary and output files. Integers are read through
 * strictNumber, which throws VbError on malformed text. The p line and control point readers catch
 * that error and log it, while parsePLineExtraParams passes it on to its caller. The functions
 * that inspect the p line all start from firstPLine. Nothing is remembered between calls here, so
 * a caller that needs distinct temporary names within a batch must carry the set of names handed
 * out.
 */
#include "desk/project/scripttext.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cDebugLogger.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "engine/records.h"

namespace corv::desk {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Pads to at least four digits but never cuts: 7 gives 0007 and 12345 stays 12345. The buffer has
// room for the longest 64-bit value with its sign.
std::string fourDigits(long value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04ld", value);
  return buf;
}

// Only a carriage return followed by a line feed ends a line here; a lone line feed stays inside
// its line.
std::vector<std::string> nonEmptyLines(const std::string& script) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // The comparison includes the end of the text, so a script that closes with a line break makes
  // one last round with an empty line, which is dropped.
  while (pos <= script.size()) {
    const std::size_t end = script.find("\r\n", pos);
    const std::string line = script.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return lines;
}

}  // namespace

// ---- Numbers -----------------------------------------------------------------

double strictNumber(const std::string& text) {
  // The whole text is checked by hand before mCDbl converts it: an optional sign, digits with at
  // most one point or comma, and an optional exponent.
  const std::string t = trimSpacesAndTabs(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  // The count covers both sides of the separator, so "5." and ".5" pass while "." or a bare sign
  // throws, as does empty text.
  if (digits == 0) throw VbError(vberr::TypeMismatch);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    // An exponent mark must be followed by digits: "1e5" and "1e-5" pass, "1e" and "1e+" do not.
    if (expDigits == 0) throw VbError(vberr::TypeMismatch);
  }
  // Anything left over makes the text invalid, so "12abc" throws instead of being read as 12.
  if (i != t.size()) throw VbError(vberr::TypeMismatch);
  return mCDbl(t);
}

std::int16_t strictInt16(const std::string& text) { return vbCInt(strictNumber(text)); }
std::int32_t strictInt32(const std::string& text) { return vbCLng(strictNumber(text)); }

// Turns an image number, counted from firstNumber, into a 1-based index. With firstNumber 3,
// number 5 gives 5 - 3 + 1 = 3, and number 2 gives 0, which stands for no valid index. The
// subtraction is done in 64 bits because two extreme 32-bit values would overflow.
std::int32_t imageIndexFromNumber(std::int32_t number, std::int32_t firstNumber) {
  const std::int64_t index = std::int64_t{number} - firstNumber + 1;
  return index > 0 && index <= INT32_MAX ? static_cast<std::int32_t>(index) : 0;
}

// ---- File names ----------------------------------------------------------------

bool isSafeScriptFileName(const std::string& name) { return name.find_first_of("\"\r\n") == std::string::npos; }

// Line breaks are shown as spaces so that the message itself stays on one line; a double quote is
// shown as it is.
std::string unsafeFileNameMessage(const std::string& name) {
  std::string shown;
  for (char c : name) shown += (c == '\r' || c == '\n') ? ' ' : c;
  return "File name not allowed in a script or project file (it holds a double quote or a line break): " + shown;
}

// Checks lengths only, in bytes: whether the path exists or its characters are allowed is not
// looked at, and an empty name passes.
bool isPossibleFileName(std::string_view name) {
  // PATH_MAX counts the terminating null, so a name of exactly that length is already too long.
  // NAME_MAX below does not count it, hence the different comparison.
  if (name.size() >= PATH_MAX) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    // Both kinds of slash end a component, so each part between them is measured on its own:
    // "ab/cde" is checked as lengths 2 and 3. A closing slash leaves a last component of length 0,
    // which passes.
    const std::size_t end = name.find_first_of("/\\", start);
    const std::size_t length = (end == std::string_view::npos ? name.size() : end) - start;
    if (length > NAME_MAX) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// ---- Texts written into a line ----------------------------------------------------

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines = splitLines(text);
  // Empty text, or text that ends with a break, gets an empty last line, so that the line after
  // the final break is counted. It also means empty text gives one line, not none.
  if (text.empty() || text.back() == '\r' || text.back() == '\n') lines.emplace_back();
  return lines;
}

// Text without a break is returned unchanged; otherwise the lines are joined with one space each.
// The empty line textLines adds after a closing break therefore leaves a trailing space.
std::string oneLineText(std::string_view text) {
  if (!holdsLineBreak(text)) return std::string(text);
  const std::vector<std::string> lines = textLines(text);
  std::string out = lines.front();
  for (std::size_t k = 1; k < lines.size(); ++k) out += " " + lines[k];
  return out;
}

// ---- Projection parameters -------------------------------------------------------

namespace {

// Each projection other than the hybrid one gives exactly four values, padded with zeros, and an
// unlisted projection gives four zeros. The order of the values must match the indices
// parsePLineExtraParams reads. The depth is 0 for the projection itself and 1 for a quadrant of a
// hybrid.
std::string extraParams(std::int32_t projection, const cSettings& s, int depth) {
  const auto n = [](double v) { return formatScriptNumber(v); };
  switch (projection) {
    case 13: return n(s.projectionRectiPerspectiveYawFactor) + "," + n(s.projectionRectiPerspectivePitchFactor) + ",0,0";
    case 14:
      return n(s.projectionSqueezedRectilinearHorizStart) + "," + n(s.projectionSqueezedRectilinearHorizAmount) + "," +
             n(s.projectionSqueezedRectilinearVertStart) + "," + n(s.projectionSqueezedRectilinearVertAmount);
    case 15:
      return n(s.projectionCompressedRectilinearYawFactor) + "," + n(s.projectionCompressedRectilinearPitchFactor) +
             ",0,0";
    case 17:
      return n(s.projectionRectiCylindricalTransitionStart) + "," + n(s.projectionRectiCylindricalTransitionEnd) +
             ",0,0";
    case 18: return n(s.projectionCylindricalEqualAreaStandardLatitude) + ",0,0,0";
    case 21: return n(s.projectionCylindricalEquidistantStandardLatitude) + ",0,0,0";
    case 26: {
      // A quadrant set to Hybrid itself has no list of its own: zeros.
      if (depth > 0) return "0,0,0,0";
      const std::int32_t q[4] = {s.projectionHybridQuadrant1, s.projectionHybridQuadrant2,
                                 s.projectionHybridQuadrant3, s.projectionHybridQuadrant4};
      // The hybrid list holds the four quadrant projections and then the four values of each
      // quadrant: 4 + 4 * 4 = 20 values. Quadrants set to the same projection repeat the same
      // values, since they read the same settings. The depth test above ends the recursion after
      // one level; without it a hybrid quadrant would call itself forever.
      std::string out = std::to_string(q[0]) + "," + std::to_string(q[1]) + "," + std::to_string(q[2]) + "," +
                        std::to_string(q[3]);
      for (std::int32_t quadrant : q) out += "," + extraParams(quadrant, s, depth + 1);
      return out;
    }
    case 28: return n(s.projectionCylindricalExFactor) + ",0,0,0";
    case 29: return n(s.projectionRectilindricalYawFactor) + "," + n(s.projectionRectilindricalPitchFactor) + ",0,0";
    default: return "0,0,0,0";
  }
}

}  // namespace

std::string createPLineExtraParams(std::int32_t projection, const cSettings& settings) {
  return extraParams(projection, settings, 0);
}

// Values are stored one by one as they are read, so when a later one is missing or malformed the
// exception leaves the earlier settings already changed. An unlisted projection changes nothing.
void parsePLineExtraParams(std::int32_t projection, const std::string& list, cSettings& s) {
  const std::vector<std::string> parts = splitToCollection(list, ",", true);
  const auto value = [&](std::size_t k) -> const std::string& {
    // A list that is too short raises an error here instead of reading past the end of parts.
    // Surplus values are ignored.
    if (k >= parts.size()) throw VbError(vberr::SubscriptOutOfRange);
    return parts[k];
  };
  const auto dbl = [&](std::size_t k) { return mCDbl(value(k)); };
  const auto lng = [&](std::size_t k) { return strictInt32(value(k)); };
  switch (projection) {
    case 13:
      s.projectionRectiPerspectiveYawFactor = dbl(0);
      s.projectionRectiPerspectivePitchFactor = dbl(1);
      break;
    case 14:
      s.projectionSqueezedRectilinearHorizStart = lng(0);
      s.projectionSqueezedRectilinearHorizAmount = dbl(1);
      s.projectionSqueezedRectilinearVertStart = lng(2);
      s.projectionSqueezedRectilinearVertAmount = dbl(3);
      break;
    case 15:
      s.projectionCompressedRectilinearYawFactor = dbl(0);
      s.projectionCompressedRectilinearPitchFactor = dbl(1);
      break;
    case 17:
      s.projectionRectiCylindricalTransitionStart = dbl(0);
      s.projectionRectiCylindricalTransitionEnd = dbl(1);
      break;
    case 18: s.projectionCylindricalEqualAreaStandardLatitude = dbl(0); break;
    case 21: s.projectionCylindricalEquidistantStandardLatitude = dbl(0); break;
    case 26:
      s.projectionHybridQuadrant1 = lng(0);
      s.projectionHybridQuadrant2 = lng(1);
      s.projectionHybridQuadrant3 = lng(2);
      s.projectionHybridQuadrant4 = lng(3);
      break;
    case 28: s.projectionCylindricalExFactor = dbl(0); break;
    case 29:
      s.projectionRectilindricalYawFactor = dbl(0);
      s.projectionRectilindricalPitchFactor = dbl(1);
      break;
    default: break;
  }
}

// ---- User-defined projection ---------------------------------------------------

bool needsUserDefinedProjectionScript(std::int32_t projection, const cSettings& s) {
  using engine::kProjUserDefined;
  // The script is needed when the projection is user defined itself, or when it is the hybrid one
  // and at least one quadrant is user defined. The quadrant settings are ignored for other
  // projections, whatever they hold.
  if (projection == kProjUserDefined) return true;
  if (projection != engine::kProjHybrid) return false;
  return s.projectionHybridQuadrant1 == kProjUserDefined || s.projectionHybridQuadrant2 == kProjUserDefined ||
         s.projectionHybridQuadrant3 == kProjUserDefined || s.projectionHybridQuadrant4 == kProjUserDefined;
}

// Every line, the last one included, ends with a carriage return and line feed. The four
// expressions are copied from the settings as they stand.
std::string userDefinedProjectionScriptText(const cSettings& s) {
  return "NAME = User Defined Projection\r\nXPOS=" + s.projectionUserDefinedXPos + "\r\nYPOS=" +
         s.projectionUserDefinedYPos + "\r\nYAW=" + s.projectionUserDefinedYaw + "\r\nPITCH=" +
         s.projectionUserDefinedPitch + "\r\n";
}

// ---- Inspecting a script ---------------------------------------------------------

std::string firstPLine(const std::string& script) {
  // Searching backwards from position 0 can match only at the very start, so an indented p line,
  // or a "p " further along a line, is not taken. With no such line the result is empty, which the
  // callers test for.
  for (const std::string& line : nonEmptyLines(script))
    if (line.rfind("p ", 0) == 0) return line;
  return {};
}

// Failure is not reported to the caller: without a p line, fov and projection keep the values they
// came with, so the caller should set them beforehand.
void getFOVAndProjectionFromScript(const std::string& script, float& fov, std::int32_t& projection) {
  try {
    const std::string p = firstPLine(script);
    if (p.empty()) return;
    // The projection is stored before the field of view is read, so an unreadable field of view
    // leaves the new projection with the old fov. Width and height are parsed last and thrown
    // away: a bad one is logged but no longer affects either result.
    projection = strictInt32(getOptionValue(p, " f"));
    fov = mcSng(getOptionValue(p, " v"));
    (void)strictInt32(getOptionValue(p, " w"));
    (void)strictInt32(getOptionValue(p, " h"));
  } catch (const VbError& e) {
    debugOutput("getFOVAndProjectionFromScript error " + std::to_string(e.number()) + e.description());
  }
}

// Returns -1 when there is no p line or its n option is empty; otherwise the code the converter
// gives for the format name, which depends on the stitcher in use.
std::int16_t getOutputFileFormatFromScript(const std::string& script) {
  const std::string p = firstPLine(script);
  std::string token = p.empty() ? std::string() : unquoteString(getOptionValue(p, " n"));
  // Only the first word names the format; options after it are cut off, so "TIFF_m c:LZW" is
  // looked up as "TIFF_m".
  if (const auto blank = token.find(' '); blank != std::string::npos && blank != 0) token = token.substr(0, blank);
  std::int16_t code = -1;
  if (token.empty()) debugOutput("Failed to determine output file format");
  else code = cPanoConstantConverter(usesOwnStitcher()).indexForPanoFormat(token);
  debugOutput("Output file format: " + token + " (" + std::to_string(code) + ")");
  return code;
}

// Presence is what counts: one k, b or d option with any value on the p line is enough, and the
// value is not examined.
bool isColorCorrection(const std::string& script) {
  const std::string p = firstPLine(script);
  if (p.empty()) return false;
  return !getOptionValue(p, " k").empty() || !getOptionValue(p, " b").empty() || !getOptionValue(p, " d").empty();
}

// Collects the quoted names of the o lines in script order, keeping duplicates. An o line without
// a quoted name adds nothing, so positions in names need not match the numbering of the o lines.
// The result is true in every case, also when no name is found.
bool getImagesInScript(const std::string& script, std::vector<std::string>& names) {
  names.clear();
  std::size_t pos = 0;
  while ((pos = script.find("o ", pos)) != std::string::npos) {
    // An "o " can also occur inside a file name or another option, so a hit counts only at the
    // start of the text or right after a line break character.
    const bool lineStart = pos == 0 || script[pos - 1] == '\r' || script[pos - 1] == '\n';
    if (lineStart) {
      std::size_t lineEnd = script.find_first_of("\r\n", pos);
      if (lineEnd == std::string::npos) lineEnd = script.size();
      const std::size_t n = script.find(" n\"", pos);
      // The name option must begin before the end of this line; otherwise an o line without one
      // would take the name of a later line.
      if (n != std::string::npos && n < lineEnd) {
        const std::size_t begin = n + 3;
        const std::size_t close = script.find('"', begin);
        // An empty pair of quotes is passed over.
        if (close != std::string::npos && close > begin) names.push_back(script.substr(begin, close - begin));
      }
    }
    pos += 2;
  }
  return true;
}

std::string replaceImagesInScript(const std::string& script, const std::vector<std::string>& find,
                                  const std::vector<std::string>& replacements) {
  // The two lists are matched by position, so lists of different lengths leave the script
  // untouched.
  if (find.size() != replacements.size()) {
    guardedMsgBox("replaceImagesInScript...incorrect number of images.  No substitution performed",
                  vb::Information, "");
    return script;
  }
  std::string out = script;
  for (std::size_t k = 0; k < find.size(); ++k) {
    // An empty search text would match at every position without moving forward, and the loop
    // below would never end.
    if (find[k].empty()) continue;
    const std::string needle = toLowerAscii(find[k]);
    // The search ignores ASCII case, but the text is copied from out so that the rest keeps its
    // case. Positions found in lower are used on out, so the lowering must keep every byte in its
    // place. The lowered copy is made anew for each pair because the previous one may have changed
    // the text.
    std::string lower = toLowerAscii(out);
    std::string next;
    std::size_t pos = 0;
    // The search goes on after the hit in the old text, so a replacement that contains its own
    // search text is not replaced again within the same pair.
    for (std::size_t hit; (hit = lower.find(needle, pos)) != std::string::npos; pos = hit + needle.size())
      next += out.substr(pos, hit - pos) + replacements[k];
    next += out.substr(pos);
    out = std::move(next);
  }
  return out;
}

// ---- Optimizer output ---------------------------------------------------------------

namespace {

// True when the line, after leading blanks, starts with the marker followed by a number, which may
// be negative. The digit is required so that a heading with the same words but no number is not
// taken for a distance line.
bool markerWithNumber(const std::string& line, const std::string& marker) {
  const auto b = line.find_first_not_of(" \t");
  if (b == std::string::npos || line.compare(b, marker.size(), marker) != 0) return false;
  std::size_t i = b + marker.size();
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '-') ++i;
  return i < line.size() && isDigit(line[i]);
}

}  // namespace

bool isControlPointDistanceLine(const std::string& line) {
  return markerWithNumber(line, "# Control Point No") || markerWithNumber(line, "# CP No");
}

// Reads both forms isControlPointDistanceLine accepts. On any parse error both results become 0,
// even if the number had already been read, so the caller never gets a number paired with a stale
// distance.
void parseControlPointDistanceLine(const std::string& line, std::int32_t& number, float& distance) {
  try {
    static const std::string projectForm = "# Control Point No ";
    if (const auto at = line.find(projectForm); at != std::string::npos) {
      const std::size_t begin = at + projectForm.size();
      // In this form the number ends at the colon and the rest of the line is the distance: "#
      // Control Point No 12: 3.5" gives 12 and 3.5.
      const std::size_t colon = line.find(':', begin);
      if (colon == std::string::npos) throw VbError(vberr::InvalidCall);
      number = strictInt32(line.substr(begin, colon - begin));
      distance = mcSng(line.substr(colon + 1));
      return;
    }
    const std::size_t at = line.find("CP No ");
    if (at == std::string::npos) throw VbError(vberr::InvalidCall);
    const std::size_t begin = at + 6;
    const std::size_t paren = line.find('(', begin);
    if (paren == std::string::npos) throw VbError(vberr::InvalidCall);
    number = strictInt32(line.substr(begin, paren - begin));
    // In the short form the number ends at the opening parenthesis, and the distance lies between
    // "): " and the next parenthesis or the end of the line. "# CP No 3 (a): -0.75 (b)" gives 3
    // and 0.75, as the sign is dropped.
    const std::size_t d = line.find("): ");
    if (d == std::string::npos) throw VbError(vberr::InvalidCall);
    const std::size_t dEnd = line.find('(', d + 3);
    distance = std::fabs(mcSng(line.substr(d + 3, dEnd == std::string::npos ? std::string::npos : dEnd - d - 3)));
  } catch (const VbError& e) {
    debugOutput("Error " + std::to_string(e.number()) + " parsing Control Point distance line: " + line);
    number = 0;
    distance = 0;
  }
}

// The first line in either known form decides the result. If its number cannot be read, -1 is
// returned at once and later lines are not tried; -1 also means that no line matched.
double getOptimizedFOV(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (const auto h = line.find("HFov:"); h != std::string::npos) {
      const auto deg = line.find("deg (*)", h + 5);
      // A colon between the label and "deg (*)" means that the mark belongs to a later field of
      // the same line, so this value is not the marked one. "HFov: 65.5 deg (*)" gives 65.5.
      if (deg != std::string::npos && line.substr(h + 5, deg - h - 5).find(':') == std::string::npos) {
        try {
          return strictNumber(trimSpacesAndTabs(line.substr(h + 5, deg - h - 5)));
        } catch (const VbError&) {
          return -1;
        }
      }
    }
    const auto avg = line.find("Average lens FOV");
    if (avg != std::string::npos) {
      const auto fin = line.find("Final=", avg);
      if (fin != std::string::npos) {
        try {
          // Everything after "Final=" must be the number; trailing text makes strictNumber throw
          // and the result -1.
          return strictNumber(trimSpacesAndTabs(line.substr(fin + 6)));
        } catch (const VbError&) {
          return -1;
        }
      }
    }
  }
  return -1;
}

// ---- File names ---------------------------------------------------------------------

std::string temporaryFolder() { return addBackslash(settings().temporaryDirectory); }

// The fields run from year to second with fixed widths, so sorting the stamps as text sorts them
// by time. Names made within the same second differ only by their other parts.
std::string dateTimeStamp(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string getTemporaryScriptName() {
  return settings().fileInOwnFolder(&cSettings::tempScriptName, kTempScriptNameCaption, app().privateTemporaryFolder());
}

// The scripts, batch files and command files of a run live in the program's
// private folder: names made from the clock are easy to foresee, and in the
// shared temporary folder anyone could plant a link under them.
std::string getUniqueTemporaryScriptName(const std::string& finalName) {
  return app().privateTemporaryFolder() + "qrv_script_" + dateTimeStamp(app().clock().now()) + "_" +
         cFileChecker().ShortName(finalName) + ".txt";
}

std::string getUniqueTemporaryBatchName(const std::string& finalName) {
  return app().privateTemporaryFolder() + "qrv_batch_" + dateTimeStamp(app().clock().now()) + "_" +
         cFileChecker().ShortName(finalName) + ".bat";
}

// An empty folder means the program's private one. The extension is given without its dot, which
// is added here.
std::string getUniqueTemporaryName(const std::string& folder, const std::string& prefix,
                                   const std::string& finalName, const std::string& extension) {
  const std::string base = folder.empty() ? app().privateTemporaryFolder() : addBackslash(folder);
  return base + "qrv_" + dateTimeStamp(app().clock().now()) + "_" + prefix + "_" +
         cFileChecker().ShortName(finalName) + "." + extension;
}

std::string getTemporaryFileName(const std::string& inputName, const std::string& identifier,
                                 const std::string& extension) {
  // The empty set lasts for this call only: a second call made before the first file exists can
  // return the same name. For several names at once, use the form that takes a set.
  std::set<std::string> none;
  return getTemporaryFileName(inputName, identifier, extension, none);
}

std::string getTemporaryFileName(const std::string& inputName, const std::string& identifier,
                                 const std::string& extension, std::set<std::string>& handedOut) {
  // The extension may come with or without its dot.
  const std::string ext = (!extension.empty() && extension[0] == '.') ? extension : "." + extension;
  cFileChecker files;
  const std::string stem = temporaryFolder() + files.removeExtension(files.ShortName(inputName)) + "_" + identifier + "_";
  std::string candidate;
  for (long n = 0; n <= 9998; ++n) {
    candidate = stem + fourDigits(n) + "_qrvtemp" + ext;
    // A name taken by anything, a dangling link too, is passed over: the
    // stage that writes the file must not write through a planted link.
    struct stat st {};
    // A name must be absent from the disk and not yet handed out. The set covers names whose files
    // have not been written yet; the insertion is reached only when nothing is found on the disk,
    // and it records the name in the same step.
    if (::lstat(candidate.c_str(), &st) != 0 && handedOut.insert(candidate).second) return candidate;
  }
  handedOut.insert(candidate);
  guardedMsgBox("getTemporaryFileName: Could not generate new name...please clean temporary directory: " +
                    temporaryFolder(),
                vb::Exclamation, "");
  return candidate;
}

std::vector<std::string> getTemporaryFileNames(const std::vector<std::string>& inputNames,
                                               const std::string& identifier, const std::string& extension) {
  std::vector<std::string> out;
  // One set serves the whole batch, so two inputs that lead to the same stem still get different
  // names, such as _0000 and _0001. The results keep the order of the inputs.
  std::set<std::string> handedOut;
  for (const std::string& input : inputNames) {
    std::string name = getTemporaryFileName(input, identifier, extension, handedOut);
    if (name.empty()) break;
    out.push_back(std::move(name));
  }
  return out;
}

std::string getPanoToolsOutputBaseName(const std::string& finalName, std::int32_t processNumber) {
  return processNumber == 0 ? finalName : finalName + "_proc" + std::to_string(processNumber);
}

// Gives the output file for each input, keyed by the input's name. With a single output file,
// every input leads to finalName. A process count below 1 is taken as 1.
KeyedCollection<std::string> getPanoToolsOutputFilenames(const std::string& finalName,
                                                         const std::vector<std::string>& inputNames,
                                                         bool multiFileOutput, std::int32_t processCount) {
  KeyedCollection<std::string> out;
  const std::int32_t processes = processCount < 1 ? 1 : processCount;
  std::int32_t process = 0;
  long counter = 0;
  for (const std::string& input : inputNames) {
    if (multiFileOutput)
      out.add(getPanoToolsOutputBaseName(finalName, process) + fourDigits(counter) + ".tif", input);
    else
      out.add(finalName, input);
    // Inputs are dealt to the processes in turn, and the file number rises after each full round.
    // Five inputs on two processes give 0000 of process 0, 0000 of process 1, 0001 of each, then
    // 0002 of process 0. This must match how the work is really divided, or the names point to the
    // wrong inputs.
    if (++process >= processes) {
      process = 0;
      ++counter;
    }
  }
  return out;
}

// Numbers start at 0000, as in getPanoToolsOutputFilenames with one process; a count of 0 or less
// gives an empty list.
std::vector<std::string> getExpectedNamesForMultilayerTIFFOutput(const std::string& finalName,
                                                                 std::int32_t inputCount) {
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < inputCount; ++i) out.push_back(finalName + fourDigits(i) + ".tif");
  return out;
}

std::string layoutImageName(const std::vector<std::string>& imageNames) {
  if (imageNames.empty()) return "components.jpg";
  cFileChecker files;
  // The first name keeps its folder, which places the layout image beside the first photograph;
  // the last is shortened because a second path cannot stand inside a file name. A single image
  // appears as both first and last.
  return files.removeExtension(imageNames.front()) + "-" +
         files.removeExtension(files.ShortName(imageNames.back())) + "_components.jpg";
}

}  // namespace corv::desk
