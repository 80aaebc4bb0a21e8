/*
 * Turns the raw bytes of one TIFF/EXIF directory entry into numbers and display text. unsignedAt
 * joins bytes in the entry's byte order and checks no bounds, so its callers first compare the
 * offset or count with the size of Data. numericValue builds on it for single numbers and
 * decodeEntryValues for lists of texts. formattedString sits on top: it combines degrees or a time
 * stamp for three GPS tags and otherwise shows the first decoded value. It throws VbError where a
 * GPS value cannot be read, whereas numericValue answers with NaN.
 */
#include "desk/metadata/cIFDEntry.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "desk/services/conversions.h"
#include "desk/services/vberror.h"

namespace corv::desk {

// A rational counts 8 because it is a pair of 4-byte integers. Callers test for the 0 of an
// unknown type before they divide by the size.
int tiffTypeSize(std::int64_t type) {
  switch (type) {
    case tifftype::Byte: case tifftype::Ascii: case tifftype::SByte: case tifftype::Undefined: return 1;
    case tifftype::Short: case tifftype::SShort: return 2;
    case tifftype::Long: case tifftype::SLong: case tifftype::Float: return 4;
    case tifftype::Rational: case tifftype::SRational: case tifftype::Double: return 8;
    default: return 0;
  }
}

std::string ifdIdentifierName(std::int64_t identifier) {
  switch (identifier) {
    case kExifIFD: return "EXIF IFD";
    case kGpsIFD: return "GPS IFD";
    case kInteropIFD: return "Interop IFD";
    default: return {};
  }
}

// The caller guarantees that offset + size lies within Data and that size is at most 8. Each byte
// passes through unsigned char, or one above 0x7F would be sign-extended and spoil the higher
// bits. The bytes 2C 01 give 300 when ByteOrdering is 1 and 11265 otherwise.
std::uint64_t cIFDEntry::unsignedAt(std::size_t offset, int size) const {
  std::uint64_t v = 0;
  for (int k = 0; k < size; ++k) {
    const std::uint64_t b = static_cast<unsigned char>(Data[offset + static_cast<std::size_t>(k)]);
    if (ByteOrdering == 1) v |= b << (8 * k);
    else v = (v << 8) | b;
  }
  return v;
}

double cIFDEntry::numericValue(std::int64_t index) const {
  const int size = tiffTypeSize(DataType);
  if (size == 0 || DataType == tifftype::Ascii || index < 0) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t at = static_cast<std::size_t>(index) * static_cast<std::size_t>(size);
  // The limit is the bytes really held, not ComponentCount, so a count larger than the data yields
  // NaN instead of a read past the end.
  if (at + static_cast<std::size_t>(size) > Data.size()) return std::numeric_limits<double>::quiet_NaN();
  switch (DataType) {
    case tifftype::Byte: case tifftype::Undefined: case tifftype::Short: case tifftype::Long:
      return static_cast<double>(unsignedAt(at, size));
    // Narrowing to the signed type of the same width brings the sign back: an SShort read as 65534
    // becomes -2.
    case tifftype::SByte: return static_cast<std::int8_t>(unsignedAt(at, 1));
    case tifftype::SShort: return static_cast<std::int16_t>(unsignedAt(at, 2));
    case tifftype::SLong: return static_cast<std::int32_t>(unsignedAt(at, 4));
    case tifftype::Rational: {
      const double num = static_cast<double>(unsignedAt(at, 4));
      const double den = static_cast<double>(unsignedAt(at + 4, 4));
      // A zero denominator gives 0, not infinity; hasZeroDenominator is the way to tell it from a
      // real zero.
      return den == 0 ? 0.0 : num / den;
    }
    case tifftype::SRational: {
      const double num = static_cast<std::int32_t>(unsignedAt(at, 4));
      const double den = static_cast<std::int32_t>(unsignedAt(at + 4, 4));
      return den == 0 ? 0.0 : num / den;
    }
    // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0, not 1065353216.
    case tifftype::Float: return std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at, 4)));
    case tifftype::Double: return std::bit_cast<double>(unsignedAt(at, 8));
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

bool cIFDEntry::hasZeroDenominator(std::int64_t n) const {
  if (DataType != tifftype::Rational && DataType != tifftype::SRational) return false;
  // The smallest of the request, the declared count and the whole 8-byte pairs in Data keeps the
  // reads in range. A negative n simply ends the loop at once.
  const std::int64_t count = std::min({n, ComponentCount, static_cast<std::int64_t>(Data.size() / 8)});
  for (std::int64_t i = 0; i < count; ++i)
    if (unsignedAt(static_cast<std::size_t>(i) * 8 + 4, 4) == 0) return true;
  return false;
}

// n is lowered to ComponentCount but not to what Data holds, so the list can be shorter than n:
// four bytes of Short with a count of 5 leave n at 5 and return two texts. Loop over the result,
// not up to n. For ASCII n is left as it came.
std::vector<std::string> cIFDEntry::decodeEntryValues(std::int64_t& n) const {
  if (DataType == tifftype::Ascii) return {Data};
  if (n > ComponentCount) n = ComponentCount;
  std::vector<std::string> out;
  if (n <= 0) return out;
  const int size = tiffTypeSize(DataType);
  // A type without a size holds no bytes: its value is one empty text, however
  // large the count the file gives. Other types decode what Data holds.
  if (size == 0) return {std::string()};
  const std::int64_t available = static_cast<std::int64_t>(Data.size() / static_cast<std::size_t>(size));
  const std::int64_t count = std::min(n, available);
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    switch (DataType) {
      case tifftype::Byte: case tifftype::Undefined: case tifftype::Short: case tifftype::Long:
        out.push_back(std::to_string(unsignedAt(at, size)));
        break;
      case tifftype::SByte: case tifftype::SShort: case tifftype::SLong:
        // numericValue supplies the sign, and integers of up to 32 bits fit a double exactly, so
        // the cast back loses no digits.
        out.push_back(std::to_string(static_cast<std::int64_t>(numericValue(i))));
        break;
      case tifftype::Rational: case tifftype::SRational: {
        // With the flag set the quotient is shown, and a zero denominator reads as 0. Without it
        // both integers appear as stored, neither reduced nor checked: "10/2000" or "5/0".
        if (evaluateRationalValues) {
          out.push_back(vbText(numericValue(i)));
        } else if (DataType == tifftype::Rational) {
          out.push_back(std::to_string(unsignedAt(at, 4)) + "/" + std::to_string(unsignedAt(at + 4, 4)));
        } else {
          out.push_back(std::to_string(static_cast<std::int32_t>(unsignedAt(at, 4))) + "/" +
                        std::to_string(static_cast<std::int32_t>(unsignedAt(at + 4, 4))));
        }
        break;
      }
      case tifftype::Float: {
        const double v = numericValue(i);
        // Infinity and NaN become an empty text rather than being dropped, so later values keep
        // their positions.
        out.push_back(std::isfinite(v) ? vbTextSingle(static_cast<float>(v)) : std::string());
        break;
      }
      case tifftype::Double: {
        const double v = numericValue(i);
        out.push_back(std::isfinite(v) ? vbText(v) : std::string());
        break;
      }
      default:
        out.emplace_back();
    }
  }
  return out;
}

namespace {

// A GPS time stamp as exiftool gives it: hours, minutes and seconds summed
// and taken apart again, so that minutes or seconds past 59 carry; the
// seconds with their fraction to the nanosecond, trailing zeros dropped
// ("12:34:59.6"), and a fraction that rounds to 60 carried into the minute.
// A part that is negative or not finite names no time: error 13.
std::string gpsTimeText(const double (&parts)[3]) {
  // Written as !(p >= 0) because a comparison with NaN is false, so NaN is refused along with
  // negatives.
  for (double p : parts)
    if (!(p >= 0) || !std::isfinite(p)) throw VbError(vberr::TypeMismatch);
  // 12, 34 and 59.6 sum to 45299.6, which splits again into 12 h, 34 min and 59.6 s; 10, 75 and 0
  // come out as 11:15:00.
  double f = (parts[0] * 60 + parts[1]) * 60 + parts[2];
  // Finite parts can still sum to infinity, and the upper limit keeps the casts to 64-bit integers
  // below within range.
  if (!std::isfinite(f) || f >= 9.2e18) throw VbError(vberr::TypeMismatch);
  auto h = static_cast<std::int64_t>(f / 3600);
  f -= static_cast<double>(h) * 3600;
  auto m = static_cast<std::int64_t>(f / 60);
  // Rounding in the division can leave a remainder just below zero; the clamp keeps a minus sign
  // out of the text.
  f = std::max(0.0, f - static_cast<double>(m) * 60);
  char digits[64];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, f, std::chars_format::fixed, 9);
  if (error != std::errc()) throw VbError(vberr::TypeMismatch);
  std::string seconds(digits, end);
  // Two digits, the point and nine decimals make 12 characters, so 5.5 gets one leading zero. The
  // equal width is what lets the next test compare seconds as text.
  if (seconds.size() < 12) seconds.insert(0, 12 - seconds.size(), '0');
  // Only rounding to nine decimals gets here: 59.9999999999 prints as "60.000000000". The carry
  // may run through the minutes into the hours, which are not wrapped at 24.
  if (seconds.compare(0, 3, "60.") >= 0) {
    seconds = "00";
    if (++m >= 60) {
      m -= 60;
      ++h;
    }
  } else {
    // "05.500000000" -> "05.5", "05.000000000" -> "05".
    seconds.erase(seconds.find_last_not_of('0') + 1);
    // The decimal point stops the erasing, so the zero of "10.000000000" survives and only the
    // bare point remains to be removed.
    if (seconds.back() == '.') seconds.pop_back();
  }
  const auto two = [](std::int64_t v) {
    std::string t = std::to_string(v);
    return t.size() < 2 ? "0" + t : t;
  };
  return two(h) + ":" + two(m) + ":" + seconds;
}

// A number of a time stamp as exiftool takes it before it sums the time: a
// rational to ten significant digits, a float or a double to fifteen.
double asExiftoolReadsIt(double v, std::int32_t type) {
  // Integer types get 0 digits, which returns the value unchanged.
  const int digits = type == tifftype::Rational || type == tifftype::SRational ? 10
                     : type == tifftype::Float || type == tifftype::Double     ? 15
                                                                               : 0;
  if (digits == 0 || !std::isfinite(v)) return v;
  char text[64];
  // Printing and reading back does the rounding: the rational 1/3 becomes 0.3333333333. If
  // printing fails, v stays as it was.
  const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
  if (error == std::errc()) std::from_chars(text, end, v);
  return v;
}

}  // namespace

std::string cIFDEntry::formattedString() const {
  if (TagNumber == 2 || TagNumber == 4 || TagNumber == 7) {
    // GPS degrees, minutes and seconds, or hours, minutes and seconds. Either
    // may come as one or two numbers (47.5, or 47 30), the missing parts 0, as
    // exiftool reads them. Text and undefined bytes hold no numbers.
    const std::int64_t n = ComponentCount;
    if (DataType == tifftype::Ascii || DataType == tifftype::Undefined || tiffTypeSize(DataType) == 0 || n < 1)
      throw VbError(vberr::SubscriptOutOfRange);
    // The zeros stand in for parts beyond ComponentCount. A part that is counted but absent from
    // Data becomes NaN, which gpsTimeText refuses.
    double parts[3] = {0, 0, 0};
    for (std::int64_t i = 0; i < std::min<std::int64_t>(n, 3); ++i) parts[i] = numericValue(i);
    // 48, 51 and 30 give 48 + 0.85 + 0.00833 = 48.85833 degrees. No hemisphere is applied here.
    if (TagNumber != 7) return vbText(parts[0] + parts[1] / 60.0 + parts[2] / 3600.0);
    // Each part is rounded before the sum, since rounding the total instead could give a different
    // last digit.
    for (double& p : parts) p = asExiftoolReadsIt(p, DataType);
    return gpsTimeText(parts);
  }
  // decodeEntryValues takes its count by reference, hence the variable. The list is empty when the
  // count is 0 or Data is too short for one value.
  std::int64_t n = 1;
  const std::vector<std::string> values = decodeEntryValues(n);
  return values.empty() ? std::string() : values.front();
}

}  // namespace corv::desk
