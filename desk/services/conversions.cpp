/*
 * Reads and writes numbers and dates by Visual Basic's rules, with from_chars and to_chars doing
 * the digit work so that the C locale takes no part. Text becomes a double in vbVal, and mCDbl and
 * mcSng build on that, replacing commas and rewording errors. On the way out a double becomes a
 * Decimal of 15 or 7 significant digits, may be rounded again to a number of decimals, and is then
 * laid out as text. Dates pass through a day count relative to 1970-01-01, which links civil
 * fields, seconds and Visual Basic date values. Failures are raised as VbError, and no state is
 * kept between calls.
 */
#include "desk/services/conversions.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// A decimal number as digits with the decimal point after `point` of them
// (point may be negative or beyond the digits). No digits means zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  // Counted from the front of the digits: 1234.5 is "12345" with point 4, 0.05 is "5" with point
  // -1, and 5000 is "5" with point 4.
  int point = 0;
};

// Dropping zeros at the end leaves the value alone because point counts from the front. Zero must
// end up as empty digits, since renderFixed and defaultText recognise it by that.
void stripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

// The value rounded to `significant` digits (correctly rounded by to_chars).
Decimal toDecimal(double value, int significant) {
  Decimal d;
  // Infinity and NaN also come back as zero here, so callers have to deal with them before
  // calling.
  if (value == 0 || !std::isfinite(value)) return d;
  d.negative = std::signbit(value);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                               significant - 1);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = text.find('e');
  // The text looks like "1.2345e+03"; the digits before the "e" are taken without the point.
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  int exponent = 0;
  const char* expBegin = text.data() + e + 1;
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (*expBegin == '+') ++expBegin;
  std::from_chars(expBegin, text.data() + text.size(), exponent);
  // Scientific form has one digit before the point, so exponent 3 means four integer digits.
  d.point = exponent + 1;
  stripTrailingZeros(d);
  return d;
}

// Rounds to at most `decimals` decimals, halves away from zero.
void roundDecimal(Decimal& d, int decimals) {
  // The number of leading digits that survive. 0.0996 with 2 decimals has digits "996" and point
  // -1, so one digit is kept.
  const int keep = d.point + decimals;
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The first digit dropped would be a zero in front of the stored ones, so the result is zero:
  // 0.004 with 1 decimal gives keep -1. With keep 0 the first stored digit still decides, and 0.06
  // becomes 0.1.
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    // The carry runs left through nines. For 0.0996 the kept "9" turns into "0" and the carry
    // leaves the front.
    for (; i >= 0; --i) {
      char& c = d.digits[static_cast<std::size_t>(i)];
      if (c == '9') {
        c = '0';
      } else {
        ++c;
        break;
      }
    }
    // The carry needs a new leading digit, which moves the point by one: "0" becomes "10" with
    // point 0, which is 0.1 once stripped.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  stripTrailingZeros(d);
}

// Lays the digits out without an exponent, filling with zeros on either side of the point where
// there are no stored digits. The sign is written only when digits remain, so a value rounded to
// zero never shows as "-0".
std::string renderFixed(const Decimal& d, int minDecimals) {
  std::string out;
  if (d.digits.empty()) {
    out.push_back('0');
  } else {
    if (d.negative) out += '-';
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
      out += '0';
    } else {
      for (int i = 0; i < d.point; ++i) out += i < n ? d.digits[static_cast<std::size_t>(i)] : '0';
    }
  }
  std::string frac;
  // Starts at a negative index for small values: 0.05 has point -1, which yields one filler zero
  // and then the "5".
  for (int i = d.point; i < static_cast<int>(d.digits.size()); ++i)
    frac += i < 0 ? '0' : d.digits[static_cast<std::size_t>(i)];
  while (static_cast<int>(frac.size()) < minDecimals) frac += '0';
  if (!frac.empty()) out += '.' + frac;
  return out;
}

// The Visual Basic default text: `significant` digits, exponent form below 1E-4
// and from 10^upperExponent on.
std::string defaultText(double value, int significant, int upperExponent) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  const Decimal d = toDecimal(value, significant);
  if (d.digits.empty()) return "0";
  // Taken after rounding, so 999999999999999.9 at 15 digits has already become 1E+15 and is
  // written in exponent form.
  const int exponent = d.point - 1;
  if (exponent >= -4 && exponent < upperExponent) return renderFixed(d, 0);
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) out += '.' + d.digits.substr(1);
  out += exponent < 0 ? "E-" : "E+";
  const int a = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits, as in "1E-05".
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

int digitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // A digit too large for the base counts as no digit, so an "8" ends an octal number.
  return v >= 0 && v < base ? v : -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The difference to the floor lies in 0 to 1 for negative values too: 2.5 gives 2, 3.5 gives 4,
// and -2.5 has floor -3, which is odd, and gives -2. NaN and infinity fall through to the last
// line and stay non-finite.
double roundHalfEven(double value) {
  const double f = std::floor(value);
  const double diff = value - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Values from this magnitude on round to infinity as a single.
constexpr double kSingleLimit = 0x1.ffffffp127;

// The limit lies halfway between the largest single and 2^128, so a double slightly above the
// largest single still converts to it. Infinity raises the error, while NaN passes through.
float toSingle(double value) {
  if (std::isfinite(value) ? std::fabs(value) >= kSingleLimit : !std::isnan(value))
    throw VbError(vberr::Overflow);
  return static_cast<float>(value);
}

}  // namespace

// Blanks are removed before parsing, so "1 234" reads as 1234. The hexadecimal and octal branch
// returns by itself; everything else is copied into a form from_chars accepts.
double vbVal(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s += c;

  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' &&
      (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    std::uint64_t v = 0;
    bool any = false;
    for (i = 2; i < s.size(); ++i) {
      const int d = digitValue(s[i], base);
      if (d < 0) break;
      any = true;
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      // Checked after every digit, so the 64-bit accumulator cannot wrap however long the text is.
      if (v > 0xFFFFFFFFull) throw VbError(vberr::Overflow);
    }
    if (!any) return 0;
    // Sixteen bits are sign-extended: &HFFFF gives -1 and &H8000 gives -32768, but &H10000 gives
    // 65536. The test is on the value, so leading zeros do not widen the literal.
    if (v <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }

  std::string num;
  // A plus sign is skipped without being copied, because from_chars would refuse it.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') num += '-';
    ++i;
  }
  // The zero counts serve only to tell overflow from underflow further down.
  int intDigits = 0, fracDigits = 0, leadingIntZeros = 0, leadingFracZeros = 0;
  bool seenNonZero = false;
  for (; i < s.size() && isDigit(s[i]); ++i, ++intDigits) {
    if (s[i] != '0') seenNonZero = true;
    else if (!seenNonZero) ++leadingIntZeros;
    num += s[i];
  }
  if (i < s.size() && s[i] == '.') {
    num += '.';
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++fracDigits) {
      if (s[i] != '0') seenNonZero = true;
      else if (!seenNonZero) ++leadingFracZeros;
      num += s[i];
    }
  }
  if (intDigits + fracDigits == 0) return 0;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    // The exponent is gathered apart and joined to the number only if a digit follows, so "12E"
    // and "12E+" read as 12. A "D" is rewritten as "e" for from_chars.
    std::string ex = "e";
    bool expNegative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      expNegative = s[j] == '-';
      if (expNegative) ex += '-';
      ++j;
    }
    const std::size_t first = j;
    for (; j < s.size() && isDigit(s[j]); ++j) {
      ex += s[j];
      // Growth stops here to keep the counter from overflowing; num still receives the full
      // exponent text.
      if (exponent < 100000000) exponent = exponent * 10 + (s[j] - '0');
    }
    if (j > first) {
      num += ex;
      if (expNegative) exponent = -exponent;
    } else {
      exponent = 0;
    }
  }
  // Texts such as "-0" or "0E999" end here, so the magnitude below can count on a nonzero digit.
  if (!seenNonZero) return 0;
  double value = 0;
  const auto r = std::from_chars(num.data(), num.data() + num.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the position of the first significant digit.
    const int significantIntDigits = intDigits - leadingIntZeros;
    // For "0.001E400" there are no significant integer digits and two leading zeros after the
    // point, giving 398, an overflow. "1E-400" gives -399 and reads as 0.
    const long long magnitude =
        significantIntDigits > 0 ? exponent + significantIntDigits : exponent - leadingFracZeros;
    if (magnitude > 0) throw VbError(vberr::Overflow);
    return 0;
  }
  if (value == 0) return 0;  // never a negative zero
  return value;
}

// A comma is a decimal separator here and not a grouping sign: "1,234.5" becomes "1.234.5", and
// reading stops at the second point with 1.234.
double mCDbl(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  try {
    return vbVal(s);
  } catch (const VbError& e) {
    throw VbError(e.number(), "Error parsing expression into double", "mCDbl");
  }
}

double mCDblKeepingNonFinite(std::string_view text) {
  const std::string t = trimSpacesAndTabs(text);
  const bool negative = t.starts_with('-');
  // The whole remaining word must match, so a text that only begins with "nan" goes on to mCDbl.
  const std::string_view word = std::string_view(t).substr(negative || t.starts_with('+') ? 1 : 0);
  const double infinity = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equalsNoCase(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equalsNoCase(word, "inf") || equalsNoCase(word, "infinity")) return infinity;
  try {
    return mCDbl(text);
  } catch (const VbError& e) {
    // mCDbl keeps the error number when it rewords an error, and this test depends on that.
    if (e.number() != vberr::Overflow) throw;
    return infinity;
  }
}

float mcSng(double value) {
  try {
    return toSingle(value);
  } catch (const VbError& e) {
    throw VbError(e.number(), "Error parsing expression into single", "mcSng");
  }
}

float mcSng(std::string_view text) {
  double value = 0;
  // A number beyond the double range fails here and one beyond only the single range fails in the
  // overload below; both carry the same source and description.
  try {
    value = mCDbl(text);
  } catch (const VbError& e) {
    throw VbError(e.number(), "Error parsing expression into single", "mcSng");
  }
  return mcSng(value);
}

// Stricter than vbVal, which reads a leading number and ignores the rest: here blanks inside, "&H"
// forms and a "D" exponent are refused. "5." and ",5" pass, a lone "." does not.
bool isNumberText(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return false;
  const std::string_view t = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false, point = false;
  for (; i < n; ++i) {
    if (digit(t[i])) digits = true;
    else if ((t[i] == '.' || t[i] == ',') && !point) point = true;
    else break;
  }
  if (!digits) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    bool exponent = false;
    for (; i < n && digit(t[i]); ++i) exponent = true;
    if (!exponent) return false;
  }
  return i == n;
}

std::int16_t vbCInt(double value) {
  const double r = roundHalfEven(value);
  // The range is tested after rounding, so 32767.4 passes and 32767.5 raises the error. Written as
  // a negation, the test also catches NaN.
  if (!(r >= -32768.0 && r <= 32767.0)) throw VbError(vberr::Overflow);
  return static_cast<std::int16_t>(r);
}

std::int32_t vbCLng(double value) {
  const double r = roundHalfEven(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw VbError(vberr::Overflow);
  return static_cast<std::int32_t>(r);
}

// Rounds halves to even, unlike formatFixed: 0.125 with 2 decimals scales to 12.5 and gives 0.12,
// where formatFixed writes "0.13".
double vbRound(double value, int decimals) {
  if (decimals < 0) throw VbError(vberr::InvalidCall);
  if (!std::isfinite(value) || decimals > 22) return value;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // If scaling overflows, the value is returned unrounded.
  if (!std::isfinite(scaled)) return value;
  const double r = roundHalfEven(scaled) / scale;
  return r == 0 ? 0.0 : r;
}

std::string formatFixed(double value, int minDecimals, int maxDecimals) {
  if (maxDecimals < 0) maxDecimals = 0;
  if (minDecimals > maxDecimals) minDecimals = maxDecimals;
  if (!std::isfinite(value)) return defaultText(value, 15, 15);
  // Going through 15 digits first removes binary noise: 1.005 is stored slightly below that value,
  // yet becomes "1005" and is written as "1.01" with 2 decimals.
  Decimal d = toDecimal(value, 15);
  roundDecimal(d, maxDecimals);
  return renderFixed(d, minDecimals < 0 ? 0 : minDecimals);
}

std::string formatSingle(double value, int decimals) {
  const float single = toSingle(value);
  if (std::isnan(single)) return "NaN";
  // Seven digits hide the error of the single: 0.1 does not come out as 0.1000000015.
  Decimal d = toDecimal(single, 7);
  roundDecimal(d, decimals < 0 ? 0 : decimals);
  return renderFixed(d, 0);
}

std::string formatSingle(std::string_view numericText, int decimals) {
  return formatSingle(mCDbl(numericText), decimals);
}

// Never uses exponent form: 2.5E+10 is written as "25000000000", and 1E-11 becomes "0".
std::string formatScriptNumber(double value) { return formatSingle(value, 10); }

std::string vbText(double value) { return defaultText(value, 15, 15); }

std::string vbTextSingle(float value) { return defaultText(value, 7, 7); }

// ---- Dates -----------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day is the last day of its year. For 1970-01-01 this
  // gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same years starting in March. January and February belong
// to the preceding counted year, hence the one added back at the end.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// The month must be 1 to 12, as it indexes the table; isValid tests it before calling.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

constexpr std::int64_t kVbEpochDays = -25569;  // 1899-12-30 relative to 1970-01-01

// Reads up to maxDigits digits at pos; -1 when there is none.
int readNumber(std::string_view s, std::size_t& pos, std::size_t maxDigits, std::size_t& count) {
  int v = 0;
  count = 0;
  while (pos < s.size() && isDigit(s[pos]) && count < maxDigits) {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    ++count;
  }
  return count ? v : -1;
}

[[noreturn]] void typeMismatch() { throw VbError(vberr::TypeMismatch); }

}  // namespace

bool DateTime::isValid() const {
  return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59;
}

std::int64_t DateTime::toSeconds() const {
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

DateTime DateTime::fromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1 with
  // 86399 seconds, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

double DateTime::toVbDate() const {
  const double days = static_cast<double>(
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kVbEpochDays);
  // 1899-12-29 06:00 is day -1 with fraction 0.25 and gives -1.25, not -0.75.
  const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before 1899-12-30 the time counts away from zero, as in Visual Basic.
  return days < 0 ? days - fraction : days + fraction;
}

DateTime DateTime::fromVbDate(double value) {
  const double whole = std::trunc(value);
  // The distance from the whole day is the time of day on both sides of the epoch, so -1.25 reads
  // as 06:00 on day -1. It is rounded to the nearest second because the fraction is seldom exact.
  const double fraction = std::fabs(value - whole);
  std::int64_t secondsOfDay = std::llround(fraction * 86400.0);
  std::int64_t days = static_cast<std::int64_t>(whole);
  if (secondsOfDay >= 86400) {
    secondsOfDay -= 86400;
    days += value < 0 ? -1 : 1;
  }
  return fromSeconds((days + kVbEpochDays) * 86400 + secondsOfDay);
}

std::string DateTime::toText() const {
  char buf[48];
  auto two = [](char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  const int y = year < 0 ? 0 : year;
  buf[0] = static_cast<char>('0' + y / 1000 % 10);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  two(buf + 2, y % 100);
  buf[4] = '-';
  two(buf + 5, month);
  buf[7] = '-';
  two(buf + 8, day);
  buf[10] = ' ';
  two(buf + 11, hour);
  buf[13] = ':';
  two(buf + 14, minute);
  buf[16] = ':';
  two(buf + 17, second);
  // The buffer has no terminating null, so the length is given; the text is 19 characters whatever
  // the values.
  return std::string(buf, 19);
}

DateTime parseDateTime(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  text = text.substr(b, e - b);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    parts.emplace_back(text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  if (parts.size() < 2) typeMismatch();
  // The longer piece is taken as the date, which is how "14:30 2010-05-12" reads as well as the
  // usual order.
  std::string datePart = parts[0].size() > parts[1].size() ? parts[0] : parts[1];
  std::string timePart = parts[0].size() > parts[1].size() ? parts[1] : parts[0];
  for (char& c : datePart)
    if (c == ':') c = '-';
  for (char& c : timePart)
    if (c == '-') c = ':';

  DateTime t;
  std::size_t pos = 0, count = 0;
  t.year = readNumber(datePart, pos, 4, count);
  // A two-digit year is refused rather than completed.
  if (count != 4) typeMismatch();
  const auto dateSeparator = [&] {
    if (pos >= datePart.size() || (datePart[pos] != '-' && datePart[pos] != '/' && datePart[pos] != '.'))
      typeMismatch();
    ++pos;
  };
  dateSeparator();
  t.month = readNumber(datePart, pos, 2, count);
  dateSeparator();
  t.day = readNumber(datePart, pos, 2, count);
  // A missing month or day has come back as -1 and is caught here, as is text after the day.
  if (t.month < 0 || t.day < 0 || pos != datePart.size()) typeMismatch();

  pos = 0;
  t.hour = readNumber(timePart, pos, 2, count);
  if (t.hour < 0 || pos >= timePart.size() || timePart[pos] != ':') typeMismatch();
  ++pos;
  t.minute = readNumber(timePart, pos, 2, count);
  if (t.minute < 0) typeMismatch();
  t.second = 0;
  // Seconds may be left out and then stay 0, but anything after the minutes must begin with a
  // colon.
  if (pos < timePart.size()) {
    if (timePart[pos] != ':') typeMismatch();
    ++pos;
    t.second = readNumber(timePart, pos, 2, count);
    if (t.second < 0 || pos != timePart.size()) typeMismatch();
  }
  // The steps above check only the form; this refuses impossible values such as 2010-02-30 or
  // 24:00.
  if (!t.isValid()) typeMismatch();
  return t;
}

// Runs the real parser and drops the result, so the two cannot disagree on what is accepted.
bool isDateTimeText(std::string_view text) {
  try {
    parseDateTime(text);
    return true;
  } catch (const VbError&) {
    return false;
  }
}

}  // namespace corv::desk
