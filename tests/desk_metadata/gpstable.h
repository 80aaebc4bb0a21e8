// The EXIF GPS table: photographs whose GPS directory holds one tag in a form
// other than the usual one, generated tag by tag, TIFF type by type and count
// by count, with the edge values cameras, phones and editors write: time
// stamps with fractions of a second up to 59.999 (also at the end of a day,
// a month and a year), date stamps blank, partial or malformed, altitudes of
// every type with every reference. Every other tag of the photograph keeps its
// usual value, so a row shows what its one tag does to the rest.
//
// The tests that read the table judge each row's values against exiftool and
// drive the position look-up ("/gps") and Project Properties over it.
#pragma once

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/desk_metadata/tiffbuilder.h"

namespace corv::desk::test {

// A number as a file holds it: numerator and denominator (1 for whole numbers).
struct GpsNumber {
  std::int64_t n = 0;
  std::int64_t d = 1;
  double value() const { return static_cast<double>(n) / static_cast<double>(d); }
};

// One value of a GPS tag: numbers for the numeric types, bytes for text and
// undefined bytes. Type 0: the photograph has no such tag.
struct GpsTagValue {
  std::uint16_t type = 5;
  std::uint32_t count = 0;
  std::vector<GpsNumber> numbers;
  std::string bytes;  // used when numbers is empty
};

struct GpsTagRow {
  std::string name;
  bool little = true;
  // The tags in other forms (tag number, value); the rest keep the usual ones.
  std::vector<std::pair<int, GpsTagValue>> changed;
  // The GPS date stamp and time stamp as the row means them, when it knows:
  // the moment they name (UTC, seconds since 1970, rounded to the nearest
  // second), and the altitude in metres. Rows without them are judged
  // against exiftool alone.
  std::optional<std::int64_t> observedUtc;
  std::optional<double> altitude;
  // One of the rows the whole-program run and the window take (the others
  // only repeat what these show, at the price of a program run each).
  bool sample = false;
};

// The usual values: 47.5 N, 8.25 E, 100.5 m above sea level, observed at
// 2010-05-12 10:23:05 UTC; the camera's clock said 14:30:05.
inline constexpr double kTableLatitude = 47.5, kTableLongitude = 8.25, kTableAltitude = 100.5;
inline constexpr const char* kTableCameraDate = "2010:05:12 14:30:05";

inline std::int64_t tableUtc(int year, unsigned month, unsigned day, std::int64_t secondsOfDay) {
  using namespace std::chrono;
  const sys_days d{year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}};
  return d.time_since_epoch().count() * 86400 + secondsOfDay;
}

inline GpsTagValue numericValue(std::uint16_t type, std::vector<GpsNumber> numbers) {
  GpsTagValue v;
  v.type = type;
  v.count = static_cast<std::uint32_t>(numbers.size());
  v.numbers = std::move(numbers);
  return v;
}

inline GpsTagValue textValue(std::uint16_t type, const std::string& bytes) {
  GpsTagValue v;
  v.type = type;
  v.count = static_cast<std::uint32_t>(bytes.size());
  v.bytes = bytes;
  return v;
}

// The usual value of each GPS tag.
inline GpsTagValue usualGpsValue(int tag) {
  switch (tag) {
    case 0: return numericValue(1, {{2}, {3}, {0}, {0}});
    case 1: return textValue(2, std::string("N\0", 2));
    case 2: return numericValue(5, {{47}, {30}, {0}});
    case 3: return textValue(2, std::string("E\0", 2));
    case 4: return numericValue(5, {{8}, {15}, {0}});
    case 5: return numericValue(1, {{0}});
    case 6: return numericValue(5, {{1005, 10}});
    case 7: return numericValue(5, {{10}, {23}, {5}});
    case 29: return textValue(2, std::string("2010:05:12\0", 11));
    default: return {};
  }
}

inline std::string tiffTypeName(std::uint16_t type) {
  static const char* const names[] = {"type 0", "BYTE",  "ASCII",  "SHORT",     "LONG",  "RATIONAL", "SBYTE",
                                      "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE"};
  return type < 13 ? names[type] : "type " + std::to_string(type);
}

inline int tiffSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// The value's bytes in the builder's byte order.
inline std::string encodeGpsValue(const TiffBuilder& t, bool little, const GpsTagValue& v) {
  if (v.numbers.empty()) return v.bytes;
  std::string out;
  for (const GpsNumber& x : v.numbers) {
    const auto whole = static_cast<std::uint32_t>(x.d == 1 ? x.n : x.n / x.d);
    switch (v.type) {
      case 1: case 6: case 7: out += static_cast<char>(whole & 0xFF); break;
      case 2: out += static_cast<char>(whole & 0xFF); break;
      case 3: case 8: out += t.u16(whole & 0xFFFF); break;
      case 4: case 9: out += t.u32(whole); break;
      case 5: case 10: out += t.u32(static_cast<std::uint32_t>(x.n)) + t.u32(static_cast<std::uint32_t>(x.d)); break;
      case 11: out += t.u32(std::bit_cast<std::uint32_t>(static_cast<float>(x.value()))); break;
      case 12: {
        const auto bits = std::bit_cast<std::uint64_t>(x.value());
        const std::string lo = t.u32(static_cast<std::uint32_t>(bits)), hi = t.u32(static_cast<std::uint32_t>(bits >> 32));
        out += little ? lo + hi : hi + lo;
        break;
      }
      default: break;
    }
  }
  return out;
}

// The TIFF structure of a row's EXIF block: the camera's make, model and
// date and the GPS directory.
inline std::string gpsTableExif(const GpsTagRow& row) {
  TiffBuilder t(row.little);
  const int ifd0 = t.addDirectory(), exif = t.addDirectory(), gps = t.addDirectory();
  t.ascii(ifd0, 271, "TestMake");
  t.ascii(ifd0, 272, "TestCam");
  t.pointer(ifd0, 34665, exif);
  t.pointer(ifd0, 34853, gps);
  t.ascii(exif, 36867, kTableCameraDate);
  for (int tag : {0, 1, 2, 3, 4, 5, 6, 7, 29}) {
    GpsTagValue v = usualGpsValue(tag);
    for (const auto& [changedTag, value] : row.changed)
      if (changedTag == tag) v = value;
    if (v.type == 0) continue;
    t.add(gps, static_cast<std::uint16_t>(tag), v.type, v.count, encodeGpsValue(t, row.little, v));
  }
  return t.build();
}

// The photograph of a row: a small JPEG with the row's EXIF block.
inline std::string gpsTablePhotograph(const GpsTagRow& row) {
  std::string out = "\xFF\xD8";
  out += TiffBuilder::jpegSegment(0xE1, std::string("Exif\0\0", 6) + gpsTableExif(row));
  out += TiffBuilder::jpegSegment(0xC0, std::string("\x08\x00\x30\x00\x40\x01\x01\x11\x00", 9));
  return out + "\xFF\xD9";
}

inline std::string describeGpsValue(const GpsTagValue& v) {
  std::string s = tiffTypeName(v.type) + "[" + std::to_string(v.count) + "]";
  if (v.numbers.empty()) {
    s += " \"";
    for (char c : v.bytes) {
      if (c >= 0x20 && c < 0x7F) {
        s += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        s += hex;
      }
    }
    return s + "\"";
  }
  for (const GpsNumber& x : v.numbers) s += " " + std::to_string(x.n) + (x.d == 1 ? "" : "/" + std::to_string(x.d));
  return s;
}

inline std::string describeGpsRow(const GpsTagRow& row) {
  std::string s = row.name + (row.little ? " (II)" : " (MM)");
  for (const auto& [tag, value] : row.changed) s += "; GPS tag " + std::to_string(tag) + " " + describeGpsValue(value);
  return s;
}

// Seconds of a time of day given as hours, minutes and seconds, each n/d:
// rounded to the nearest second (halves up), exactly.
inline std::int64_t roundedSeconds(GpsNumber h, GpsNumber m, GpsNumber s) {
  // (h*3600 + m*60 + s) as one fraction over the product of the denominators.
  const std::int64_t d = h.d * m.d * s.d;
  const std::int64_t n = h.n * 3600 * m.d * s.d + m.n * 60 * h.d * s.d + s.n * h.d * m.d;
  return (2 * n + d) / (2 * d);
}

inline std::vector<GpsTagRow> gpsTagTable() {
  std::vector<GpsTagRow> rows;
  std::mt19937 rng(10301);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::int64_t usualDay = tableUtc(2010, 5, 12, 0);

  {
    GpsTagRow usual;
    usual.name = "the usual values";
    usual.observedUtc = usualDay + 10 * 3600 + 23 * 60 + 5;
    usual.altitude = kTableAltitude;
    usual.sample = true;
    rows.push_back(usual);
  }

  // Every GPS tag as every TIFF type, with no value up to a few more than it
  // needs. Numeric types carry the numbers the tag means (a reference as its
  // character code), text and undefined bytes the text an editor would write.
  const std::vector<std::pair<int, std::string>> texts = {
      {1, std::string("S\0", 2)},       {2, "47 30 36"},         {3, std::string("W\0", 2)},
      {4, "8 15 0"},                    {5, "1"},                {6, "123.25"},
      {7, "12:34:59.6"},                {29, std::string("2011:06:01\0", 11)}};
  for (const auto& [tag, text] : texts) {
    for (std::uint16_t type = 1; type <= 12; ++type) {
      std::vector<std::uint32_t> counts = {0, 1, 2, 3, 4};
      if (type == 2 || type == 7) counts.push_back(static_cast<std::uint32_t>(text.size()));
      for (std::uint32_t count : counts) {
        GpsTagRow row;
        row.name = "GPS tag " + std::to_string(tag) + " as " + tiffTypeName(type) + "[" + std::to_string(count) + "]";
        row.little = pick(4) != 0;
        GpsTagValue v;
        v.type = type;
        v.count = count;
        if (type == 2 || type == 7) {
          v.bytes = text.substr(0, count);
          v.bytes.resize(count, '\0');
        } else {
          const bool isSigned = type == 6 || type == 8 || type == 9 || type == 10;
          std::vector<GpsNumber> meant;
          switch (tag) {
            case 1: meant = {{'S'}}; break;
            case 3: meant = {{'W'}}; break;
            case 5: meant = {{1 + pick(3)}}; break;
            case 2: meant = {{47}, {30}, {36}}; break;
            case 4: meant = {{8}, {15}, {0}}; break;
            case 6: meant = {{isSigned ? -12325 : 12325, 100}}; break;
            case 7: meant = {{12}, {34}, {59000 + pick(1000), 1000}}; break;
            case 29: meant = {{2011}, {6}, {1}}; break;
          }
          for (std::uint32_t k = 0; k < count; ++k) {
            GpsNumber x = k < meant.size() ? meant[k] : GpsNumber{1 + pick(9)};
            // Whole-number types hold whole numbers; a byte holds one byte.
            if (type != 5 && type != 10 && type != 11 && type != 12 && x.d != 1) x = {x.n / x.d};
            if ((type == 1 || type == 6) && x.n > 127) x.n = 100;
            v.numbers.push_back(x);
          }
          if (count == 0) v.bytes.clear();
        }
        row.changed.push_back({tag, v});
        // Sampled: the tags of the time, the date and the altitude in every
        // type, the position's in text, undefined bytes and signed numbers,
        // each with the count it needs.
        const bool needed = count == (tag == 7 || tag == 2 || tag == 4 ? 3u : 1u) ||
                            ((type == 2 || type == 7) && count == text.size());
        row.sample = needed && (tag == 5 || tag == 6 || tag == 7 || tag == 29 || type == 2 || type == 7 || type == 10);
        rows.push_back(row);
      }
    }
  }

  // The time stamp's seconds on a fine grid, most finely where rounding
  // to whole seconds would reach 60: 59.5 to 59.999.
  const auto timeRow = [&](const std::string& name, GpsNumber h, GpsNumber m, GpsNumber s, const std::string& date,
                           int year, unsigned month, unsigned day) {
    GpsTagRow row;
    row.name = name;
    row.little = pick(3) != 0;
    row.changed.push_back({7, numericValue(5, {h, m, s})});
    if (!date.empty()) row.changed.push_back({29, textValue(2, date + std::string(1, '\0'))});
    row.observedUtc = tableUtc(year, month, day, roundedSeconds(h, m, s));
    row.altitude = kTableAltitude;
    return row;
  };
  for (int ms = 0; ms < 60000; ms += ms < 59500 ? 250 : 1) {
    GpsTagRow row = timeRow("seconds " + std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1),
                            {12}, {34}, {ms, 1000}, "", 2010, 5, 12);
    row.sample = ms % 12500 == 0 || (ms >= 59500 && ms % 97 == 0) || ms == 59500 || ms == 59999;
    rows.push_back(row);
  }
  // Fractions written over other denominators, and minutes and seconds that
  // carry as exiftool carries them.
  const std::vector<std::tuple<GpsNumber, GpsNumber, GpsNumber>> forms = {
      {{12}, {34}, {599, 10}},   {{12}, {34}, {5999, 100}}, {{12}, {34}, {119, 2}},  {{12}, {34}, {59999999, 1000000}},
      {{12}, {34}, {60}},        {{12}, {59}, {60}},        {{12}, {69, 2}, {30}},   {{12}, {60}, {0}},
      {{12}, {34}, {75}},        {{25, 2}, {4}, {5}},       {{12}, {34}, {0, 1}},    {{0}, {0}, {0}},
      {{12}, {34}, {5950, 100}}, {{12}, {34}, {1, 3}},      {{12}, {34}, {179, 3}},
  };
  for (const auto& [h, m, s] : forms) {
    GpsTagRow row = timeRow("time " + std::to_string(h.n) + "/" + std::to_string(h.d) + " " + std::to_string(m.n) + "/" +
                                std::to_string(m.d) + " " + std::to_string(s.n) + "/" + std::to_string(s.d),
                            h, m, s, "", 2010, 5, 12);
    row.sample = true;
    rows.push_back(row);
  }
  // The last second of a day, a month and a year: a fraction that rounds up
  // is the first second of the next.
  const std::vector<std::tuple<std::string, int, unsigned, unsigned>> ends = {
      {"2011:12:31", 2011, 12, 31}, {"2012:02:28", 2012, 2, 28}, {"2012:02:29", 2012, 2, 29},
      {"2013:02:28", 2013, 2, 28},  {"2011:06:30", 2011, 6, 30}, {"1999:12:31", 1999, 12, 31}};
  for (const auto& [date, year, month, day] : ends) {
    for (const std::int64_t ms : {59400, 59499, 59500, 59600, 59999}) {
      GpsTagRow row = timeRow("23:59:" + std::to_string(ms / 1000) + "." + std::to_string(ms % 1000) + " on " + date,
                              {23}, {59}, {ms, 1000}, date, year, month, day);
      row.sample = ms == 59600 || ms == 59400;
      rows.push_back(row);
    }
  }

  // Date stamps in every form: the usual one, EXIF's unknown date, blank,
  // partial, with other separators (Casio writes zero bytes) or none, with a
  // time after them, off the calendar; named ones, then forms made from the
  // pieces of one at random. A date stamp that names no date leaves the
  // camera's date (2010-05-12) to the time stamp.
  const auto dateRow = [&](const std::string& bytes, std::uint16_t type) {
    GpsTagRow row;
    row.name = "date stamp";
    row.little = pick(3) != 0;
    row.changed.push_back({29, textValue(type, bytes)});
    row.altitude = kTableAltitude;
    // The date the row names, read by the grammar the reader keeps: four
    // digits, two and two, anything but digits between them, nothing after
    // but zero bytes and blanks; a day on the calendar.
    std::string v = bytes;
    while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.pop_back();
    std::size_t at = 0;
    int parts[3] = {0, 0, 0};
    bool ok = true;
    for (int p = 0; p < 3 && ok; ++p) {
      if (p > 0)
        while (at < v.size() && (v[at] < '0' || v[at] > '9')) ++at;
      for (int k = 0; k < (p == 0 ? 4 : 2) && ok; ++k, ++at) {
        ok = at < v.size() && v[at] >= '0' && v[at] <= '9';
        if (ok) parts[p] = parts[p] * 10 + (v[at] - '0');
      }
    }
    using namespace std::chrono;
    ok = ok && at == v.size() && parts[0] >= 100 &&
         year_month_day{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                        std::chrono::day{static_cast<unsigned>(parts[2])}}
             .ok();
    row.observedUtc = ok ? tableUtc(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]), 37385)
                         : usualDay + 37385;
    return row;
  };
  const std::vector<std::string> namedDates = {
      std::string("    :  :  \0", 11), std::string("\0", 1), "", std::string("          \0", 11),
      std::string("2011:06:01\0", 11), "2011:06:01", std::string("2011\0" "06\0" "01\0", 11),
      std::string("2011:02:29\0", 11), std::string("2012:02:29\0", 11), std::string("2011:13:01\0", 11),
      std::string("2011:00:10\0", 11), std::string("2011:06:00\0", 11), std::string("2011:06\0", 8),
      std::string("2011\0", 5), std::string("20110601\0", 9), std::string("2011-06-01\0", 11),
      std::string("2011/06/01\0", 11), std::string("2011:6:1\0", 9), std::string(" 2011:06:01\0", 12),
      std::string("2011:06:01 \0", 12), std::string("2011:06:01 12:00:00\0", 20), std::string("0000:00:00\0", 11),
      std::string("2011:06:01\0\0\0\0", 14), "2011:06:01xyz", std::string("yyyy:mm:dd\0", 11),
  };
  for (const std::string& date : namedDates) {
    for (std::uint16_t type : {std::uint16_t{2}, std::uint16_t{7}}) {
      GpsTagRow row = dateRow(date, type);
      row.name = "date stamp " + describeGpsValue(textValue(type, date));
      row.sample = type == 2;
      rows.push_back(row);
    }
  }
  const std::vector<std::string> years = {"2011", "1999", "    ", "", "201", "20110", "0000", "  11"};
  const std::vector<std::string> separators = {":", ":", "-", "/", " ", std::string("\0", 1), "", ".", "::", ": "};
  const std::vector<std::string> months = {"06", "12", "02", "6", "13", "00", "  ", "", "1"};
  const std::vector<std::string> days = {"01", "31", "30", "29", "28", "1", "  ", "32", "00", ""};
  const std::vector<std::string> tails = {std::string("\0", 1), std::string("\0", 1), "", " ", std::string("\0\0", 2),
                                          " 10:23:05", "Z"};
  for (int i = 0; i < 120; ++i) {
    const auto of = [&](const std::vector<std::string>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; };
    const std::string date = of(years) + of(separators) + of(months) + of(separators) + of(days) + of(tails);
    const std::uint16_t type = pick(5) == 0 ? 7 : 2;
    GpsTagRow row = dateRow(date, type);
    row.name = "generated date stamp " + std::to_string(i) + " " + describeGpsValue(textValue(type, date));
    row.sample = i % 20 == 0;
    rows.push_back(row);
  }

  // Altitudes of every numeric type, above and below, with every reference
  // EXIF knows (0 above sea level, 1 below, and in EXIF 3.0 2 and 3, positive
  // and negative heights), and ones it does not.
  struct Altitude {
    std::uint16_t type;
    GpsNumber value;
  };
  const Altitude altitudes[] = {{5, {1234, 10}}, {10, {-1234, 10}}, {10, {1234, 10}}, {11, {-493, 4}},
                                {12, {2469, 2}}, {3, {123}},        {8, {-123}},       {9, {-70000}}, {1, {17}}};
  struct Reference {
    const char* name;
    std::optional<GpsTagValue> value;  // none: no reference tag
    int code;                          // as a number; -1 none
  };
  const Reference references[] = {
      {"no reference", std::nullopt, -1},
      {"reference 0", numericValue(1, {{0}}), 0},
      {"reference 1", numericValue(1, {{1}}), 1},
      {"reference 2", numericValue(1, {{2}}), 2},
      {"reference 3", numericValue(1, {{3}}), 3},
      {"reference 4", numericValue(1, {{4}}), 4},
      {"reference 255", numericValue(1, {{255}}), 255},
      {"reference 1 as SHORT", numericValue(3, {{1}}), 1},
      {"reference 3 as LONG", numericValue(4, {{3}}), 3},
  };
  for (const Altitude& a : altitudes) {
    for (const Reference& r : references) {
      GpsTagRow row;
      row.name = "altitude " + tiffTypeName(a.type) + " " + std::to_string(a.value.n) + "/" + std::to_string(a.value.d) +
                 ", " + r.name;
      row.little = pick(3) != 0;
      GpsNumber stored = a.value;
      if (a.type != 5 && a.type != 10 && a.type != 11 && a.type != 12) stored = {a.value.n / a.value.d};
      row.changed.push_back({6, numericValue(a.type, {stored})});
      if (r.value) row.changed.push_back({5, *r.value});
      else row.changed.push_back({5, GpsTagValue{0, 0, {}, ""}});
      const double v = a.type == 11 ? static_cast<double>(static_cast<float>(stored.value())) : stored.value();
      // Below its reference level for 1 and 3 (the magnitude taken negative),
      // as written for 0 and 2, and for no reference; references EXIF does
      // not define read as below, as exiftool reads them.
      row.altitude = r.code <= 0 || r.code == 2 ? v : -std::abs(v);
      row.observedUtc = usualDay + 37385;
      row.sample = (a.type == 10 && a.value.n < 0) || (r.code == 3 && a.type == 5);
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace corv::desk::test
