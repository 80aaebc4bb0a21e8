// Number and text conversions with Visual Basic semantics, independent of the
// C library locale: every number corvdesk reads from text and every number it
// writes into a file goes through this module.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace corv::desk {

// ---- Reading ---------------------------------------------------------------

// Val-style reading of the leading number of a text: blanks, tabs and line feeds
// are skipped anywhere; an optional sign, digits, at most one ".", an optional
// exponent ("E" or "D", optional sign, digits); "&H" and "&O" read hexadecimal
// and octal integers (values up to &HFFFF are 16-bit, up to &HFFFFFFFF 32-bit
// two's complement, as Visual Basic's literals). Reading stops at the first
// character that does not fit; text without a number reads as 0. Only "." is a
// decimal separator here. A number beyond the double range raises error 6.
double vbVal(std::string_view text);

// Reads a number from text with "," taken as ".", then as vbVal. Errors come back
// with their number, source "mCDbl" and description "Error parsing expression
// into double".
double mCDbl(std::string_view text);
inline double mCDbl(double value) { return value; }

// mCDbl for a number that is judged before it is used (a GPS position): a
// text naming a value that is not finite ("nan", "inf" or "infinity" in any
// case, with an optional sign, as programs write them) reads as that value
// instead of 0, and a number beyond the double range as an infinity instead
// of raising error 6, so that the judge can refuse it.
double mCDblKeepingNonFinite(std::string_view text);

// mCDbl converted to the nearest single; a value beyond the single range raises
// error 6 with source "mcSng" and description "Error parsing expression into single".
float mcSng(std::string_view text);
float mcSng(double value);

// True when the text, without the `blanks` at either end, is one whole
// decimal number: an optional sign, digits with at most one "." or "," among
// them, an optional exponent ("E" or "e", optional sign, digits). What a box
// that takes only a number accepts.
bool isNumberText(std::string_view text, std::string_view blanks = " \t\n\v\f\r");

// ---- Whole numbers (halves go to the even neighbour) ----------------------

std::int16_t vbCInt(double value);   // error 6 outside -32768..32767
std::int32_t vbCLng(double value);   // error 6 outside the 32-bit range
double vbRound(double value, int decimals = 0);

// ---- Writing (always "." as the decimal point) -----------------------------

// Format(value, pattern) with at least minDecimals and at most maxDecimals
// decimals ("0.00" is 2, 2; "0.##" is 0, 2); halves go away from zero; the value
// is taken with 15 significant digits; no thousands separators; no point when no
// decimal is written. A result that rounds to zero has no minus sign.
std::string formatFixed(double value, int minDecimals, int maxDecimals);

// The value as a single (seven significant digits), written with at most
// `decimals` decimals, halves away from zero, trailing zeros and a trailing
// point removed: 5 -> "5", 1/3 -> "0.3333333", 2.5 with 0 decimals -> "3".
// Error 6 when the value is beyond the single range.
std::string formatSingle(double value, int decimals);
std::string formatSingle(std::string_view numericText, int decimals);

// formatSingle with 10 decimals: every number written into an engine script.
std::string formatScriptNumber(double value);

// The default text of a Double (CStr): up to 15 significant digits, exponent form
// below 0.0001 and from 1E+15 on ("1E-05", "1.5E+20").
std::string vbText(double value);
// The default text of a Single: up to 7 significant digits, exponent form below
// 0.0001 and from 1E+07 on.
std::string vbTextSingle(float value);

// ---- Dates ---------------------------------------------------------------

// A civil date and time without time zone: what a camera or a user wrote. It is
// never converted through the local time zone, so summer time cannot move it.
struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;

  auto operator<=>(const DateTime&) const = default;

  bool isValid() const;
  // Seconds since 1970-01-01 00:00:00 of the same calendar (no time zone).
  std::int64_t toSeconds() const;
  static DateTime fromSeconds(std::int64_t seconds);
  // Visual Basic's Date value: days since 1899-12-30, time as the fraction.
  double toVbDate() const;
  static DateTime fromVbDate(double value);
  // "yyyy-mm-dd hh:nn:ss".
  std::string toText() const;
};

// Date and time from a text whose date part and time part are separated by one
// blank, in either order; in the date part ":" counts as "-" and in the time
// part "-" as ":", so the EXIF form "2010:05:12 14:30:05" reads. The date is
// year-month-day ("-", "/" or "." between), the time hours:minutes[:seconds].
// Error 13 (type mismatch) for anything else.
DateTime parseDateTime(std::string_view text);
bool isDateTimeText(std::string_view text);

}  // namespace corv::desk
