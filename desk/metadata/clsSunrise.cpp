/*
 * Computes the local clock times of sunrise and sunset for a date and place with the almanac's
 * approximate formulas. getSunriseSunsetTimes stores its input in members, angles in radians, and
 * runs calculate once for each event; calculate reads only those members, so they must be set
 * first. Results are hours in [0, 24), or -1 when the event does not occur or the input is
 * refused, and formatSunTime shows a negative value as dashes.
 */
#include "desk/metadata/clsSunrise.h"

#include <cmath>

#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// Into [0, range): the remainder of one division, not a turn at a time (a
// value of 1e16 would take 1e11 turns, one of 1e300 would never get there).
double wrap(double value, double range) {
  if (!std::isfinite(value)) throw VbError(vberr::Overflow);
  value = std::fmod(value, range);
  if (value < 0) value += range;
  // Adding range to a tiny negative remainder can round to range itself; returning 0 then keeps
  // the upper end excluded.
  return value < range ? value : 0;
}

double checkedArcSin(double x) {
  if (!(x >= -1 && x <= 1)) throw VbError(vberr::InvalidCall);
  return arcSin(x);
}

double checkedArcCos(double x) {
  if (!(x > -1 && x <= 1)) throw VbError(x == -1 ? vberr::DivisionByZero : vberr::InvalidCall);
  return arcCos(x);
}

}  // namespace

clsSunrise::clsSunrise() : zenith_(90.83333333 * kDegToRad) {}

void clsSunrise::getSunriseSunsetTimes(const DateTime& date, double latitude, double longitude,
                                       std::int32_t localOffset, double& sunrise, double& sunset) {
  year_ = static_cast<std::int16_t>(date.year);
  month_ = static_cast<std::int16_t>(date.month);
  day_ = static_cast<std::int16_t>(date.day);
  latitude_ = latitude * kDegToRad;
  longitude_ = longitude * kDegToRad;
  offset_ = localOffset;
  sunrise = calculate(true);
  sunset = calculate(false);
}

double clsSunrise::calculate(bool rising) {
  try {
    // The almanac's formulas hold for places on the earth only.
    if (!(std::fabs(latitude_) <= 90 * kDegToRad) || !(std::fabs(longitude_) <= 180 * kDegToRad))
      throw VbError(vberr::InvalidCall);
    const double Y = year_, Mo = month_, Da = day_;
    // N is the day of the year, with N3 being 1 in a leap year and 2 otherwise. 1 March 2024 gives
    // 91 - 1 * 1 + 1 - 30 = 61, and in 2023 it gives 60.
    const double N1 = std::floor(275 * Mo / 9);
    const double N2 = std::floor((Mo + 9) / 12);
    const double N3 = 1 + std::floor((Y - 4 * std::floor(Y / 4) + 2) / 3);
    const double N = N1 - N2 * N3 + Da - 30;
    debugOutput("day_of_year " + vbText(N));

    const double lngHour = longitude_ * kRadToDeg / 15;
    // First guess of the event in days: 6 or 18 o'clock local solar time, moved to UT at 15
    // degrees of longitude per hour.
    const double t = N + ((rising ? 6 : 18) - lngHour) / 24;
    const double M = 0.9856 * t - 3.289;
    const double L = wrap(M + 1.916 * std::sin(M * kDegToRad) + 0.020 * std::sin(2 * M * kDegToRad) + 282.634, 360);
    double RA = wrap(kRadToDeg * std::atan(0.91764 * std::tan(L * kDegToRad)), 360);
    // atan loses the quadrant, so RA is moved into that of L: L = 200 gives 18.47, then 198.47
    // degrees, or 13.23 hours.
    RA = wrap(RA + std::floor(L / 90) * 90 - std::floor(RA / 90) * 90, 360) / 15;
    const double sinDec = 0.39782 * std::sin(L * kDegToRad);
    const double cosDec = std::cos(checkedArcSin(sinDec));
    const double cosH = (std::cos(zenith_) - sinDec * std::sin(latitude_)) / (cosDec * std::cos(latitude_));
    if (cosH > 1 || cosH < -1) return -1;  // no sunrise, or no sunset, that day
    double H = checkedArcCos(cosH) * kRadToDeg;
    // The arc cosine gives the angle after noon; sunrise is its mirror image, so 90 becomes 270.
    if (rising) H = 360 - H;
    H /= 15;
    const double UT = wrap(H + RA - 0.06571 * t - 6.622 - lngHour, 24);
    // Only the time of day is kept: UT 23.5 with an offset of 2 gives 1.5, without a sign that the
    // date changed.
    return wrap(UT + offset_, 24);
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("calc sunrise/sunset err " + std::to_string(v.number()) + " " + v.description());
    return -1;
  }
}

std::string clsSunrise::formatSunTime(double hours) const {
  if (hours < 0) return "--:--";
  // Whole seconds of the day, as a date value keeps them; minutes shown as they stand.
  const long long seconds = std::llround(hours * 3600.0) % 86400;
  // The seconds are already reduced modulo 86400, so 23.9999 hours, which rounds up to a full day,
  // shows as 12:00 AM.
  const int h24 = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int h12 = h24 % 12 == 0 ? 12 : h24 % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h12, minute, h24 < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace corv::desk
