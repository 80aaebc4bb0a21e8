#include "desk/metadata/cExifFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

std::string errorText(const std::exception& e) {
  const VbError v = toVbError(e);
  return std::to_string(v.number()) + ": " + v.description();
}

}  // namespace

cExifFormatter::cExifFormatter()
    : settings(currentExifReadSettings()), multiplierTableFile(programFolder() + "/qrv_multiplier.txt") {}

bool cExifFormatter::ReadFile(const std::string& aFileName) {
  bool result = false;
  fileName_ = aFileName;
  try {
    cExifRead reader;
    reader.filename = aFileName;
    result = reader.parseExifData();
    IFDEntries = result ? reader.takeEntries() : IFDEntryCollection();
    if (!containsUsefulEXIFTags() && settings.extractEXIFFromRaw) {
      try {
        debugOutput("Trying to determine location of proxy file for " + aFileName);
        const std::string raw = getLikelyRawFileLocation(aFileName);
        if (!raw.empty()) {
          debugOutput("Trying to read data from proxy file: " + raw);
          cExifRead rawReader;
          rawReader.filename = raw;
          rawReader.parseExifData();
          for (const cIFDEntry& e : rawReader.IFDEntries()) {
            const std::string key = std::to_string(e.TagNumber);
            if (!IFDEntries.hasKey(key)) IFDEntries.add(e, key);
          }
        }
      } catch (const std::exception&) {
        // The proxy file only adds what it can.
      }
    }
  } catch (const std::exception& e) {
    debugOutput("Error in ReadFile: " + errorText(e));
  }
  return result;
}

const cIFDEntry* cExifFormatter::findEntry(std::int32_t aTag, std::int32_t IFDIdentifier) const {
  for (const cIFDEntry& e : IFDEntries)
    if (e.TagNumber == aTag && (IFDIdentifier == -1 || e.IFDIdentifier == IFDIdentifier)) return &e;
  return nullptr;
}

std::string cExifFormatter::getFormattedValueForTag(std::int32_t aTag, std::int32_t IFDIdentifier) {
  const cIFDEntry* found = findEntry(aTag, IFDIdentifier);
  if (!found) return {};
  cIFDEntry e = *found;
  e.evaluateRationalValues = evaluateRationalValues;
  return e.formattedString();
}

std::string cExifFormatter::textValue(std::int32_t aTag, std::int32_t IFDIdentifier) {
  return trimAtNull(getFormattedValueForTag(aTag, IFDIdentifier));
}

std::string cExifFormatter::getCameraModel() {
  try {
    return textValue(272);
  } catch (const std::exception& e) {
    debugOutput("getCameraModel: " + errorText(e));
    return {};
  }
}

std::string cExifFormatter::getDate() {
  try {
    debugOutput("DateTime: " + textValue(306));
    const std::string original = textValue(36867);
    debugOutput("DateTimeOriginal: " + original);
    debugOutput("DateTimeDigitized: " + textValue(36868));
    return original;
  } catch (const std::exception& e) {
    debugOutput("getDate: " + errorText(e));
    return {};
  }
}

double cExifFormatter::getExposureLength() {
  evaluateRationalValues = true;
  try {
    const std::string t = textValue(33434);
    if (!t.empty()) return textToNumber(t);
    const std::string apex = textValue(37377);
    if (!apex.empty()) return std::pow(2.0, -textToNumber(apex));
  } catch (const std::exception& e) {
    debugOutput("getExposureLength: " + errorText(e));
  }
  return 0;
}

std::string cExifFormatter::getShutterSpeed() {
  const double t = getExposureLength();
  if (t == 0) return {};
  try {
    if (t < 0.5) return "1/" + std::to_string(vbCLng(1.0 / t));
    return vbText(vbRound(t, 1));
  } catch (const std::exception& e) {
    debugOutput("getShutterSpeed: " + errorText(e));
    return {};
  }
}

std::string cExifFormatter::getAperture() {
  evaluateRationalValues = true;
  try {
    const std::string f = textValue(33437);
    if (!f.empty()) return f;
    const std::string apex = textValue(37378);
    if (!apex.empty()) return vbText(vbRound(std::pow(1.4142, textToNumber(apex)), 1));
  } catch (const std::exception& e) {
    debugOutput("getAperture: " + errorText(e));
  }
  return {};
}

double cExifFormatter::getApertureValue() {
  const std::string a = getAperture();
  if (a.empty()) return 0;
  try {
    return textToNumber(a);
  } catch (const std::exception& e) {
    debugOutput("getApertureValue: " + errorText(e));
    return 0;
  }
}

std::string cExifFormatter::getISO() {
  try {
    const std::string iso = textValue(34855);
    return iso.empty() ? textValue(34867) : iso;
  } catch (const std::exception& e) {
    debugOutput("getISO: " + errorText(e));
    return {};
  }
}

std::int32_t cExifFormatter::getISOValue() {
  const std::string iso = getISO();
  if (iso.empty()) return 0;
  try {
    return vbCLng(textToNumber(iso));
  } catch (const std::exception& e) {
    debugOutput("getISOValue: " + errorText(e));
    return 0;
  }
}

std::string cExifFormatter::getFocalLength() {
  evaluateRationalValues = true;
  try {
    return textValue(37386);
  } catch (const std::exception& e) {
    debugOutput("getFocalLength: " + errorText(e));
    return {};
  }
}

std::string cExifFormatter::getOrientation() {
  try {
    return textValue(274);
  } catch (const std::exception& e) {
    debugOutput("getOrientation: " + errorText(e));
    return {};
  }
}

std::int32_t cExifFormatter::getBitsPerSample() {
  try {
    const std::string v = textValue(258);
    debugOutput("BitsPerSample: " + v);
    if (v.empty()) return -1;
    return vbCLng(textToNumber(v));
  } catch (const std::exception& e) {
    debugOutput("getBitsPerSample: " + errorText(e));
    return -1;
  }
}

std::int32_t cExifFormatter::wholeNumberTag(std::int32_t aTag, const char* getter) {
  try {
    return vbCLng(textToNumber(textValue(aTag)));
  } catch (const std::exception& e) {
    debugOutput(std::string(getter) + ": " + errorText(e));
    return 0;
  }
}

std::int32_t cExifFormatter::getWidth() { return wholeNumberTag(256, "getWidth"); }
std::int32_t cExifFormatter::getHeight() { return wholeNumberTag(257, "getHeight"); }

bool cExifFormatter::getOffsets(std::int32_t& xOffset, std::int32_t& yOffset) {
  evaluateRationalValues = true;
  try {
    const float xPos = mcSng(textValue(286)), yPos = mcSng(textValue(287));
    const float xRes = mcSng(textValue(282)), yRes = mcSng(textValue(283));
    const std::int32_t x = vbCLng(static_cast<double>(xPos * xRes) + 0.49);
    const std::int32_t y = vbCLng(static_cast<double>(yPos * yRes) + 0.49);
    xOffset = x;
    yOffset = y;
    return true;
  } catch (const std::exception& e) {
    debugOutput("getOffsets: " + errorText(e));
    return false;
  }
}

// The first count values of a GPS entry as the file holds them ("47/0 30/0
// 0/0", the text of a text value); a long entry is shown by its first numbers.
std::string cExifFormatter::gpsValuesAsWritten(std::int32_t tag, std::int64_t count) const {
  const cIFDEntry* found = findEntry(tag, kGpsIFD);
  if (!found) return {};
  if (found->DataType == tifftype::Ascii) return quoteString(trimAtNull(found->Data));
  cIFDEntry raw = *found;
  raw.evaluateRationalValues = false;
  constexpr std::int64_t kShown = 8;
  std::int64_t shown = std::min(count, kShown);
  std::string text = joinCollection(raw.decodeEntryValues(shown), " ");
  if (std::min(count, raw.ComponentCount) > kShown) text += " ...";
  return text;
}

// The values of a GPS entry as the file holds them when one of its first
// count rationals has a zero denominator; empty otherwise. Such a value is no
// number, so the entry gives nothing.
std::string cExifFormatter::gpsValuesDividingByZero(std::int32_t tag, std::int64_t count) const {
  const cIFDEntry* found = findEntry(tag, kGpsIFD);
  if (!found || !found->hasZeroDenominator(count)) return {};
  return gpsValuesAsWritten(tag, count);
}

// A GPS reference (tags 1, 3 and 5) as exiftool reads it: a text value, or
// undefined bytes of more than one ("S\0"), as its text up to the first zero
// byte; anything else by its first number.
std::string cExifFormatter::gpsReference(std::int32_t tag) {
  const cIFDEntry* found = findEntry(tag, kGpsIFD);
  if (found && found->DataType == tifftype::Undefined && found->ComponentCount > 1) return trimAtNull(found->Data);
  return textValue(tag, kGpsIFD);
}

// Shown once per photograph, however often the value is asked for; logged after.
void cExifFormatter::sayGpsValueIgnored(bool& said, const std::string& text) {
  if (!said) guardedMsgBox(text, vb::OKOnly, "");
  else debugOutput(text);
  said = true;
}

// A GPS latitude or longitude in degrees, negative for the south or west; 0
// when the photograph has none (present false). A value beyond the earth's
// (limit), one that is not a number at all or one that divides by zero in any
// of its numbers is refused (none), said once per photograph. The degrees,
// minutes and seconds are summed with their signs and the hemisphere comes
// from the reference alone, as exiftool reads them: a signed value of -47 30 0
// with "S" lies at 46.5 degrees south, and "s" or "south" is south too.
std::optional<double> cExifFormatter::gpsCoordinate(std::int32_t valueTag, std::int32_t refTag,
                                                    const char* negative, const char* what, double limit,
                                                    bool& present) {
  evaluateRationalValues = true;
  present = false;
  const auto refuse = [&](const std::string& value, const std::string& why) {
    sayGpsValueIgnored(gpsPositionSaid_, "The EXIF GPS " + std::string(what) + " " + value + " of " + fileName_ +
                                             " " + why + ": the photograph's GPS position is ignored.");
    return std::nullopt;
  };
  try {
    const std::string damaged = gpsValuesDividingByZero(valueTag, std::numeric_limits<std::int64_t>::max());
    if (!damaged.empty()) return refuse(damaged, "divides by zero");
    const std::string v = textValue(valueTag, kGpsIFD);
    if (v.empty()) return 0.0;
    const double nonFinite = mCDblKeepingNonFinite(v);
    const double d = std::isfinite(nonFinite) ? textToNumber(v) : nonFinite;
    if (!(std::fabs(d) <= limit))
      return refuse(v, "lies outside -" + vbText(limit) + " to " + vbText(limit) + " degrees");
    present = true;
    const std::string ref = gpsReference(refTag);
    return equalsNoCase(ref.substr(0, 1), negative) ? -std::fabs(d) : std::fabs(d);
  } catch (const std::exception& e) {
    const VbError err = toVbError(e);
    debugOutput("Cannot parse EXIF GPS " + std::string(what) + " data: " + std::to_string(err.number()) + ". " + err.description());
    return 0.0;
  }
}

double cExifFormatter::gpsPositionPart(int part) {
  bool haveLatitude = false, haveLongitude = false;
  const std::optional<double> latitude = gpsCoordinate(2, 1, "S", "Latitude", 90, haveLatitude);
  const std::optional<double> longitude = gpsCoordinate(4, 3, "W", "Longitude", 180, haveLongitude);
  if (!latitude || !longitude) return 0;
  if (haveLatitude != haveLongitude) {
    // Half a position is none: the other half would read as 0, on the
    // equator or the prime meridian.
    sayGpsValueIgnored(gpsPositionSaid_, "The EXIF GPS position of " + fileName_ + " has a " +
                                             (haveLatitude ? "latitude and no usable longitude"
                                                           : "longitude and no usable latitude") +
                                             ": the photograph's GPS position is ignored.");
    return 0;
  }
  return part == 0 ? *latitude : *longitude;
}

double cExifFormatter::getGPSLat() { return gpsPositionPart(0); }

double cExifFormatter::getGPSLon() { return gpsPositionPart(1); }

namespace {

// Whether an altitude reference puts the height below its reference level,
// as exiftool reads it: 0 is above (the altitude as written, a negative one
// below), any other number below (the altitude's magnitude taken negative),
// except 2, which EXIF 3.0 defines as a positive height. A reference that is
// no number says nothing: the altitude stands as written.
bool altitudeBelow(const std::string& reference) {
  if (!isNumberText(reference)) return false;
  const double r = mCDblKeepingNonFinite(reference);
  return r != 0 && r != 2;
}

}  // namespace

// Metres above sea level; 0 when the photograph has none. One number of any
// numeric type is an altitude; text, undefined bytes, a list of numbers or a
// zero denominator are none, said once per photograph.
double cExifFormatter::getGPSAlt() {
  evaluateRationalValues = true;
  try {
    const cIFDEntry* e = findEntry(6, kGpsIFD);
    if (!e || e->ComponentCount == 0) return 0;
    const auto refuse = [&](const std::string& value, const std::string& why) {
      sayGpsValueIgnored(gpsAltitudeSaid_, "The EXIF GPS Altitude " + value + " of " + fileName_ + " " + why +
                                               ": the photograph's GPS altitude is ignored.");
      return 0.0;
    };
    const std::string damaged = gpsValuesDividingByZero(6, 1);
    if (!damaged.empty()) return refuse(damaged, "is not a number");
    const bool numeric = e->DataType != tifftype::Ascii && e->DataType != tifftype::Undefined;
    const double d = numeric ? e->numericValue(0) : std::numeric_limits<double>::quiet_NaN();
    if (e->ComponentCount != 1 || !std::isfinite(d))
      return refuse(gpsValuesAsWritten(6, e->ComponentCount), "is not one number");
    return altitudeBelow(gpsReference(5)) ? -std::fabs(d) : d;
  } catch (const std::exception& e) {
    const VbError err = toVbError(e);
    debugOutput("Cannot parse EXIF GPS Altitude data: " + std::to_string(err.number()) + ". " + err.description());
    return 0;
  }
}

// "hh:mm:ss", with the fraction of a second as exiftool shows it
// ("12:34:59.6"); empty when there is none or one of its numbers divides by
// zero or is negative.
std::string cExifFormatter::getGPSTimeStamp() {
  evaluateRationalValues = true;
  try {
    if (!gpsValuesDividingByZero(7, 3).empty()) throw VbError(vberr::DivisionByZero);
    return textValue(7, kGpsIFD);
  } catch (const std::exception& e) {
    const VbError err = toVbError(e);
    debugOutput("Cannot parse EXIF GPS TimeStamp data: " + std::to_string(err.number()) + ". " + err.description());
    return {};
  }
}

// "yyyy/mm/dd"; empty when the photograph has none or holds no date in it.
// The bytes of the value (whatever its type) up to trailing zero bytes and
// blanks are read as exiftool reads them: four digits, two and two, with
// anything but digits between them ("2011:06:01"; Casio writes zero bytes).
// A date that is not on the calendar, or the form EXIF gives an unknown date
// ("    :  :  "), is none.
std::string cExifFormatter::getGPSDateStamp() {
  const cIFDEntry* e = findEntry(29, kGpsIFD);
  if (!e) return {};
  std::string_view v = e->Data;
  while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.remove_suffix(1);
  const auto noDate = [&] {
    const VbError err(vberr::TypeMismatch);
    debugOutput("Cannot parse EXIF GPS DateStamp data: " + std::to_string(err.number()) + ". " + err.description() +
                ": " + quoteString(trimAtNull(std::string(v))));
    return std::string();
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  int parts[3] = {0, 0, 0};
  for (int part = 0; part < 3; ++part) {
    if (part > 0)
      while (at < v.size() && !isDigit(v[at])) ++at;
    const std::size_t width = part == 0 ? 4 : 2;
    for (std::size_t k = 0; k < width; ++k, ++at) {
      if (at >= v.size() || !isDigit(v[at])) return noDate();
      parts[part] = parts[part] * 10 + (v[at] - '0');
    }
  }
  if (at != v.size() || !DateTime{parts[0], parts[1], parts[2], 0, 0, 0}.isValid()) return noDate();
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", parts[0], parts[1], parts[2]);
  return text;
}

std::vector<std::vector<std::string>> cExifFormatter::readMultiplierTable() const {
  std::vector<std::vector<std::string>> rows;
  if (!cFileChecker().FileExists(multiplierTableFile)) return rows;
  cFileReader reader;
  reader.setShowError(false);
  const auto lines = reader.ReadFileEx(multiplierTableFile, true);
  if (!lines) return rows;
  for (const std::string& line : *lines) rows.push_back(splitToCollection(line, "|", false));
  return rows;
}

std::string cExifFormatter::lookupMultiplier() {
  try {
    const std::string make = vbTrim(textValue(271));
    const std::string model = vbTrim(textValue(272));
    for (const auto& row : readMultiplierTable()) {
      if (row.size() < 3) throw VbError(vberr::SubscriptOutOfRange);
      if (make == vbTrim(row[0]) && model == vbTrim(row[1])) return row[2];
    }
  } catch (const std::exception& e) {
    debugOutput("Error in lookupMultiplier: " + std::to_string(toVbError(e).number()));
  }
  return {};
}

std::uint8_t cExifFormatter::getFocalLengthMultipler(std::int32_t imgWidth, std::int32_t imgHeight,
                                                     std::string& resultString) {
  evaluateRationalValues = true;
  try {
    resultString = lookupMultiplier();
    if (!resultString.empty()) {
      debugOutput("Multiplier found in lookup data: " + resultString);
      return 2;
    }
    debugOutput("Multiplier not found in lookup table...EXIF approach #1");
    const std::string f35Text = textValue(41989), fText = textValue(37386);
    if (!f35Text.empty() && !fText.empty()) {
      const float f35 = mcSng(f35Text), f = mcSng(fText);
      if (f35 > 0 && f > 0) {
        resultString = vbText(vbRound(static_cast<double>(f35 / f), 2));
        return 1;
      }
    }
    debugOutput("Multiplier not found using 'focal length in 35mm' approach...EXIF approach #2");
    const std::string model = textValue(272);
    const std::string xText = textValue(41486), yText = textValue(41487);
    if (xText.empty() || yText.empty()) return 0;
    std::string unitText = textValue(41488);
    if (unitText.empty()) {
      debugOutput("Missing focalPlaneResolutionUnit data...assuming inches");
      unitText = "2";
    }
    const float x = mcSng(xText), y = mcSng(yText);
    const std::int32_t unit = vbCLng(textToNumber(unitText));
    debugOutput("Model=" + model + " (width x height)=(" + std::to_string(imgWidth) + " x " + std::to_string(imgHeight) +
                "): focalPlaneXResolution=" + xText + ", focalPlaneYResolution=" + yText +
                ", focalPlaneResolutionUnit=" + unitText);
    // Resolution unit codes of EXIF: 2 inch (also for unknown codes), 3 cm, 4 mm, 5 micrometre.
    float mmPerUnit = 25.4f;
    if (unit == 3) mmPerUnit = 10.0f;
    else if (unit == 4) mmPerUnit = 1.0f;
    else if (unit == 5) mmPerUnit = 0.001f;
    if (x == 0 || y == 0) throw VbError(vberr::DivisionByZero);
    const float width = static_cast<float>(imgWidth) / x * mmPerUnit;
    const float height = static_cast<float>(imgHeight) / y * mmPerUnit;
    const double diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    if (diagonal == 0 || !std::isfinite(diagonal)) throw VbError(vberr::DivisionByZero);
    const double multiplier = std::sqrt(36.0 * 36.0 + 24.0 * 24.0) / diagonal;
    resultString = vbText(vbRound(multiplier, 2));
    debugOutput("Calculated multiplier as " + resultString);
    return 1;
  } catch (const std::exception& e) {
    const VbError err = toVbError(e);
    debugOutput("Error " + std::to_string(err.number()) + " in resultString: " + err.description());
    resultString.clear();
    return 0;
  }
}

bool cExifFormatter::containsUsefulEXIFTags() {
  try {
    std::string ignored;
    return getFocalLengthMultipler(100, 100, ignored) != 0;
  } catch (const std::exception& e) {
    debugOutput("containsUsefulEXIFTags: " + errorText(e));
    return false;
  }
}

std::string cExifFormatter::getLikelyRawFileLocation(const std::string& fileName) const {
  try {
    const cFileChecker fc;
    const std::string folder = fc.pathName(fileName);
    std::string base = fc.ShortName(fileName);
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    std::vector<std::string> folders{folder};
    const std::string parent = fc.pathName(folder);
    if (!parent.empty() && parent != folder) folders.push_back(parent);
    for (const std::string& dir : folders) {
      // Each suffix in any letter case (cameras write IMG_1.CR2); a folder named
      // like a RAW file is none.
      const std::string candidate = findFileWithExtensionNoCase(
          (dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/")) + base, {"dng", "cr2", "crw", "arw", "srw"});
      if (!candidate.empty()) return candidate;
    }
  } catch (const std::exception& e) {
    debugOutput("getLikelyRawFileLocation Error: " + errorText(e));
  }
  return {};
}

}  // namespace corv::desk
