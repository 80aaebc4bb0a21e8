#include "desk/metadata/cGPSFile.h"

#include <expat.h>
#include <iconv.h>

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "desk/metadata/boundedfile.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"
#include "platform/textfile.h"

namespace corv::desk {

namespace {

// The text without the XML white space (blank, tab, CR, LF) around it: an
// element's value as its schema type reads it (xsd:dateTime and xsd:decimal
// collapse their white space, so a value may stand on a line of its own).
std::string trim(std::string_view s) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const std::size_t b = s.find_first_not_of(kWhiteSpace);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(kWhiteSpace) + 1 - b));
}

// A coordinate attribute as written: "lat=47.5" or "lat=" (empty), or "no lat"
// when the element has none.
std::string attributeText(const std::optional<std::string>& value, const std::string& name) {
  if (!value) return "no " + name;
  return name + "=" + *value;
}

// A coordinate that names a number: a decimal number, or a word for a value
// that is not finite (judged by its range afterwards). Anything else, an
// empty or missing value above all, would read as 0 and is no coordinate.
bool usableCoordinate(const std::optional<std::string>& value) {
  if (!value) return false;
  if (isNumberText(*value)) return true;
  try {
    return !std::isfinite(mCDblKeepingNonFinite(*value));
  } catch (const std::exception&) {
    return false;
  }
}

// Names as the XML reader gives them: the namespace, this separator and the
// local name; a name in no namespace is the local name alone.
constexpr char kNamespaceSeparator = '\n';

std::string_view localName(const XML_Char* name) {
  const std::string_view n(name);
  const std::size_t separator = n.rfind(kNamespaceSeparator);
  return separator == std::string_view::npos ? n : n.substr(separator + 1);
}

// An attribute's value by its name (without a namespace, as GPX writes them).
std::optional<std::string> attribute(const XML_Char** attributes, std::string_view name) {
  for (const XML_Char** a = attributes; a[0]; a += 2)
    if (std::string_view(a[0]) == name) return trim(a[1]);
  return std::nullopt;
}

int digits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size() || n > 9) throw VbError(vberr::TypeMismatch);
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') throw VbError(vberr::TypeMismatch);
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// The encoding a GPX document declares: empty when it declares none (it is
// then UTF-8, with or without a byte order mark); "UTF-16" for a document
// that begins as one.
std::string declaredEncoding(const std::string& content) {
  const auto byte = [&](std::size_t i) { return i < content.size() ? static_cast<unsigned char>(content[i]) : 0x100u; };
  if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE) || byte(0) == 0 || byte(1) == 0)
    return "UTF-16";
  const std::string_view text = corv::platform::withoutByteOrderMark(content);
  if (!text.starts_with("<?xml")) return {};
  const std::string declaration(text.substr(0, text.find("?>")));
  const std::size_t name = declaration.find("encoding");
  if (name == std::string::npos) return {};
  const std::size_t quote = declaration.find_first_of("\"'", name);
  if (quote == std::string::npos) return {};
  const std::size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string::npos) return {};
  return declaration.substr(quote + 1, close - quote - 1);
}

// Where a UTF-8 document stops being UTF-8 (a Latin-1 byte, a sequence cut
// short, an overlong form, a surrogate, padding of 0xFF): npos when nowhere.
// A document in another encoding is the XML reader's to judge.
std::size_t firstByteNotUtf8(const std::string& content) {
  const std::string encoding = declaredEncoding(content);
  if (!encoding.empty() && !equalsNoCase(encoding, "UTF-8") && !equalsNoCase(encoding, "UTF8")) return std::string::npos;
  const std::size_t n = content.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(content[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else return i;
    if (i + length > n) return i;
    const unsigned char second = static_cast<unsigned char>(content[i + 1]);
    if (second < low || second > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(content[i + k]);
      if (next < 0x80 || next > 0xBF) return i;
    }
    i += length;
  }
  return std::string::npos;
}

// The line (from 1) that holds the byte at offset, counting CR LF, CR and LF
// as one line end each, as XML does.
std::int64_t lineOfOffset(const std::string& content, std::size_t offset) {
  std::int64_t line = 1;
  for (std::size_t i = 0; i < offset && i < content.size(); ++i) {
    if (content[i] == '\n') ++line;
    else if (content[i] == '\r' && (i + 1 >= content.size() || content[i + 1] != '\n')) ++line;
  }
  return line;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The zone of an ISO 8601 time, in minutes east of UTC: nothing (GPX times
// are UTC), "Z", or an offset in the extended form (+hh:mm, also +h:mm) or
// the basic one (+hhmm, +hh). Anything else names no instant: error 13.
int zoneMinutes(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z") return 0;
  if (zone[0] != '+' && zone[0] != '-') throw VbError(vberr::TypeMismatch);
  const std::string_view rest = zone.substr(1);
  std::size_t hourDigits = 0;
  while (hourDigits < rest.size() && isDigit(rest[hourDigits])) ++hourDigits;
  std::string_view hours, minutes;
  if (hourDigits < rest.size()) {
    // Extended: one or two digits of hours, ":" and two of minutes.
    if (hourDigits < 1 || hourDigits > 2 || rest[hourDigits] != ':') throw VbError(vberr::TypeMismatch);
    hours = rest.substr(0, hourDigits);
    minutes = rest.substr(hourDigits + 1);
    if (minutes.size() != 2 || !isDigit(minutes[0]) || !isDigit(minutes[1])) throw VbError(vberr::TypeMismatch);
  } else if (hourDigits == 2 || hourDigits == 4) {
    // Basic: hours, or hours and minutes, two digits each.
    hours = rest.substr(0, 2);
    minutes = rest.substr(2);
  } else {
    throw VbError(vberr::TypeMismatch);
  }
  int h = 0, m = 0;
  for (char c : hours) h = h * 10 + (c - '0');
  for (char c : minutes) m = m * 10 + (c - '0');
  if (h > 23 || m > 59) throw VbError(vberr::TypeMismatch);
  return (h * 60 + m) * (zone[0] == '+' ? 1 : -1);
}

// An ISO 8601 time as UTC, read by the grammars of xsd:dateTime and RFC 3339:
// 2011-06-01T14:05:33Z, with fractions of a second (dropped) and a zone. "t"
// and "z" stand for "T" and "Z", as RFC 3339 reads them; the offset may be
// written in the basic form (+0200, +02) as well as the extended one (+02:00).
// A leap second (23:59:60) is the second after 23:59:59, and 24:00:00, the end
// of a day, the start of the next one. A time whose zone cannot be read is
// refused, never taken as UTC.
DateTime parseGpxTime(const std::string& text) {
  const std::size_t t = text.find_first_of("Tt");
  if (t == std::string::npos) throw VbError(vberr::TypeMismatch);
  std::string date = text.substr(0, t);
  const std::string time = text.substr(t + 1);
  if (!date.empty() && date.front() == '-') date.erase(0, 1);
  DateTime d;
  const std::size_t d1 = date.find('-'), d2 = date.find('-', d1 == std::string::npos ? 0 : d1 + 1);
  if (d1 == std::string::npos || d2 == std::string::npos) throw VbError(vberr::TypeMismatch);
  d.year = digits(date, 0, d1);
  d.month = digits(date, d1 + 1, d2 - d1 - 1);
  d.day = digits(date, d2 + 1, date.size() - d2 - 1);
  const std::string hms = time.substr(0, 8);
  if (hms.size() != 8 || hms[2] != ':' || hms[5] != ':') throw VbError(vberr::TypeMismatch);
  d.hour = digits(hms, 0, 2);
  d.minute = digits(hms, 3, 2);
  d.second = digits(hms, 6, 2);
  std::size_t zone = 8;
  bool wholeSecond = true;
  if (zone < time.size() && (time[zone] == '.' || time[zone] == ',')) {
    // A fraction of a second, with "." or ",": at least one digit.
    std::size_t end = zone + 1;
    while (end < time.size() && isDigit(time[end])) {
      if (time[end] != '0') wholeSecond = false;
      ++end;
    }
    if (end == zone + 1) throw VbError(vberr::TypeMismatch);
    zone = end;
  }
  const int offsetMinutes = zoneMinutes(std::string_view(time).substr(zone));
  // The seconds past the time read: a leap second is the next second, the
  // end of a day the next day's start.
  std::int64_t past = 0;
  if (d.second == 60) {
    d.second = 59;
    past = 1;
  } else if (d.hour == 24 && d.minute == 0 && d.second == 0 && wholeSecond) {
    d.hour = 0;
    past = 86400;
  }
  if (!d.isValid()) throw VbError(vberr::TypeMismatch);
  const DateTime utc = DateTime::fromSeconds(d.toSeconds() + past - std::int64_t{offsetMinutes} * 60);
  if (!utc.isValid()) throw VbError(vberr::TypeMismatch);
  return utc;
}

// A single-byte encoding other than the ones the XML reader knows itself
// (UTF-8, UTF-16, ISO-8859-1, US-ASCII): windows-1252, ISO-8859-15 and the
// like, each byte mapped through iconv. An encoding that is not one byte per
// character over ASCII is refused (the file is then damaged at its first line).
int XMLCALL singleByteEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  const iconv_t cd = ::iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return XML_STATUS_ERROR;
  bool asciiKept = true;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inPos = &in;
    std::size_t inLeft = 1;
    unsigned char out[8];
    char* outPos = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = ::iconv(cd, &inPos, &inLeft, &outPos, &outLeft);
    info->map[b] = done == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4
                       ? -1
                       : static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    if (b < 0x80 && info->map[b] != b) asciiKept = false;
  }
  ::iconv_close(cd);
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return asciiKept ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// What the XML reader's callbacks gather: the track points and waypoints of
// the gpx element, and what was left out of them.
struct GpxReading {
  XML_Parser parser = nullptr;
  std::vector<cGPSPoint> points;
  bool haveTimes = false;
  DateTime firstTime{}, lastTime{};
  bool inGpx = false;  // nothing counts before the gpx element opens
  int depth = 0;
  int pointDepth = -1;  // the depth of the open track point or waypoint
  std::optional<cGPSPoint> point;
  bool pointHasTime = false;
  int valueDepth = -1;  // the depth of the ele or time element being read
  bool valueIsTime = false;
  std::string value;
  // The element being read when a value fails, as "time>text", for the message.
  std::string tag;
  XML_Size tagLine = 0;
  std::size_t ignored = 0;  // points placed off the earth
  std::string firstIgnored;
  std::size_t halves = 0;  // points without a usable latitude or longitude
  std::string firstHalf;
  // A value that cannot be read stops the reading; the error is raised again
  // once the reader has returned.
  std::exception_ptr failure;

  void stop() {
    failure = std::current_exception();
    XML_StopParser(parser, XML_FALSE);
  }

  void start(std::string_view name, const XML_Char** attributes) {
    ++depth;
    if (!inGpx) {
      inGpx = name == "gpx";
      return;
    }
    if (name == "trkpt" || name == "wpt") {
      point.emplace();
      pointDepth = depth;
      pointHasTime = false;
      const std::optional<std::string> lat = attribute(attributes, "lat");
      const std::optional<std::string> lon = attribute(attributes, "lon");
      if (!usableCoordinate(lat) || !usableCoordinate(lon)) {
        // Half a position is none: the missing half would read as 0.
        if (halves++ == 0) firstHalf = attributeText(lat, "lat") + " " + attributeText(lon, "lon");
        point.reset();
        return;
      }
      point->latitude = mCDblKeepingNonFinite(*lat);
      point->longitude = mCDblKeepingNonFinite(*lon);
      if (!isLatitude(point->latitude) || !isLongitude(point->longitude)) {
        if (ignored++ == 0) firstIgnored = "lat=" + *lat + " lon=" + *lon;
        point.reset();
      }
    } else if (point && depth == pointDepth + 1 && valueDepth < 0 && (name == "ele" || name == "time")) {
      valueDepth = depth;
      valueIsTime = name == "time";
      value.clear();
      tag = valueIsTime ? "time>" : "ele>";
      tagLine = XML_GetCurrentLineNumber(parser);
    }
  }

  void end() {
    if (depth == valueDepth) {
      // The element's text, that of elements inside it too.
      valueDepth = -1;
      const std::string text = trim(value);
      tag += text;
      if (!valueIsTime) {
        point->altitude = mcSng(text);
      } else {
        point->date_time = parseGpxTime(text);
        pointHasTime = true;
        if (!haveTimes || point->date_time < firstTime) firstTime = point->date_time;
        if (!haveTimes || point->date_time > lastTime) lastTime = point->date_time;
        haveTimes = true;
      }
    }
    if (depth == pointDepth) {
      if (point && pointHasTime) points.push_back(*point);
      point.reset();
      pointDepth = -1;
    }
    --depth;
  }
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  GpxReading& r = *static_cast<GpxReading*>(data);
  try {
    r.start(localName(name), attributes);
  } catch (...) {
    r.stop();
  }
}

void XMLCALL endElement(void* data, const XML_Char*) {
  GpxReading& r = *static_cast<GpxReading*>(data);
  try {
    r.end();
  } catch (...) {
    r.stop();
  }
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
  GpxReading& r = *static_cast<GpxReading*>(data);
  if (r.valueDepth < 0) return;
  try {
    r.value.append(text, static_cast<std::size_t>(length));
  } catch (...) {
    r.stop();
  }
}

// The errors of a text that ends too early: what a text cut at a byte that
// is not UTF-8 ends with.
bool endsTooEarly(XML_Error error) {
  return error == XML_ERROR_UNCLOSED_TOKEN || error == XML_ERROR_NO_ELEMENTS || error == XML_ERROR_PARTIAL_CHAR ||
         error == XML_ERROR_UNCLOSED_CDATA_SECTION;
}

}  // namespace

void cGPSFile::parseFile(bool partialParse) {
  trackPoints_.emplace();
  lastError_.clear();
  if (filename.empty()) {
    lastError_ = "No file specified";
    return;
  }
  if (filetype != 0) {
    lastError_ = "Unknown file type";
    return;
  }
  parseGPXFile(partialParse);
}

void cGPSFile::parseGPXFile(bool partialParse) {
  try {
    debugOutput(std::to_string(app().clock().now().toVbDate()) + " Parsing gpx file: " + filename);
    BoundedFile f;
    f.open(filename);
    std::string content;
    if (partialParse && f.size() > 1024) {
      // The head up to the first track point, then the last track point.
      std::string head;
      std::uint64_t pos = 0;
      std::size_t end = std::string::npos;
      while (pos < f.size()) {
        const std::uint64_t n = std::min<std::uint64_t>(512, f.size() - pos);
        const std::size_t searchFrom = head.size() > 6 ? head.size() - 6 : 0;
        head += f.read(pos, n);
        pos += n;
        end = head.find("/trkpt>", searchFrom);
        if (end != std::string::npos) break;
      }
      if (end != std::string::npos) {
        content = head.substr(0, end + 7);
        const std::string tail = f.read(f.size() - 512, 512);
        const std::size_t last = tail.rfind("<trkpt");
        if (last != std::string::npos) content += tail.substr(last);
      }
    } else {
      content = f.read(0, f.size());
    }
    partial_ = partialParse;
    parseGPXContent(content);
    partial_ = false;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    // A quick look says nothing: the whole reading that follows it tells.
    if (!partialParse) guardedMsgBox("Error " + std::to_string(v.number()) + " reading " + filename, vb::OKOnly, "");
    lastError_ = "File Read Error: " + std::to_string(v.number()) + ": " + v.description();
  }
}

void cGPSFile::parseGPXContent(const std::string& content) {
  if (!trackPoints_) trackPoints_.emplace();
  haveTimes_ = false;
  firstTime_ = lastTime_ = DateTime{};
  GpxReading r;
  try {
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
        XML_ParserCreateNS(nullptr, kNamespaceSeparator), XML_ParserFree);
    if (!parser) throw VbError(vberr::OutOfMemory);
    r.parser = parser.get();
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, startElement, endElement);
    XML_SetCharacterDataHandler(r.parser, characters);
    XML_SetUnknownEncodingHandler(r.parser, singleByteEncoding, nullptr);
    // The XML reader is given the text up to a byte that is not UTF-8 (it
    // would refuse the whole text for it): the points before it are read, and
    // the damage is named at its own line.
    const std::size_t notUtf8 = firstByteNotUtf8(content);
    const std::size_t readable = notUtf8 == std::string::npos ? content.size() : notUtf8;
    XML_Status status = XML_STATUS_OK;
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t at = 0; status == XML_STATUS_OK;) {
      const std::size_t n = std::min(kPiece, readable - at);
      at += n;
      status = XML_Parse(r.parser, content.data() + (at - n), static_cast<int>(n), at == readable);
      if (at == readable) break;
    }
    if (r.failure) std::rethrow_exception(r.failure);
    trackPoints_->insert(trackPoints_->end(), r.points.begin(), r.points.end());
    haveTimes_ = r.haveTimes;
    firstTime_ = r.firstTime;
    lastTime_ = r.lastTime;
    if (r.ignored > 0 && !partial_)
      guardedMsgBox(std::to_string(r.ignored) + (r.ignored == 1 ? " point" : " points") + " of the GPS track file " +
                        filename + (r.ignored == 1 ? " lies" : " lie") +
                        " outside latitudes -90 to 90 or longitudes -180 to 180 degrees (the first: " +
                        r.firstIgnored + ") and " + (r.ignored == 1 ? "is" : "are") + " ignored.",
                    vb::OKOnly, "");
    if (r.halves > 0 && !partial_)
      guardedMsgBox(std::to_string(r.halves) + (r.halves == 1 ? " point" : " points") + " of the GPS track file " +
                        filename + (r.halves == 1 ? " has" : " have") +
                        " no usable latitude or longitude, and half a position is none (the first: " + r.firstHalf +
                        "); " + (r.halves == 1 ? "it is" : "they are") + " ignored.",
                    vb::OKOnly, "");
    // A file that is not whole XML (cut short, broken inside, or with bytes
    // that are not its encoding's) gives the whole points before the damage;
    // the point it breaks, and all after it, are none. A quick look says
    // nothing: the error it leaves makes the look-up read the whole file,
    // which tells.
    std::optional<std::pair<std::int64_t, std::string>> damage;  // line, what
    const XML_Error error = status == XML_STATUS_ERROR ? XML_GetErrorCode(r.parser) : XML_ERROR_NONE;
    if (error != XML_ERROR_NONE && !(notUtf8 != std::string::npos && endsTooEarly(error))) {
      damage.emplace(static_cast<std::int64_t>(XML_GetCurrentLineNumber(r.parser)), XML_ErrorString(error));
    } else if (notUtf8 != std::string::npos) {
      static const char hex[] = "0123456789ABCDEF";
      const unsigned char b = static_cast<unsigned char>(content[notUtf8]);
      damage.emplace(lineOfOffset(content, notUtf8),
                     std::string("byte 0x") + hex[b >> 4] + hex[b & 15] + " is not UTF-8");
    }
    if (damage) lastError_ = "Damaged at line " + std::to_string(damage->first) + ": " + damage->second;
    if (damage && !partial_) {
      const std::size_t n = trackPoints_->size();
      guardedMsgBox("The GPS track file " + filename + " is damaged at line " + std::to_string(damage->first) +
                        " (" + damage->second + "): " +
                        (n == 0 ? std::string("no point lies before it")
                                : std::to_string(n) + (n == 1 ? " point before it is" : " points before it are") +
                                      " used") +
                        ", nothing after it.",
                    vb::OKOnly, "");
    }
  } catch (const std::exception& e) {
    // A file that cannot be read to its end gives no points at all, not the
    // ones before the fault.
    trackPoints_->clear();
    haveTimes_ = false;
    firstTime_ = lastTime_ = DateTime{};
    const VbError v = toVbError(e);
    const std::string where = " (line " + std::to_string(r.tagLine) + ")";
    if (!partial_)
      guardedMsgBox("Error " + std::to_string(v.number()) + " parsing content from " + filename + ": tag=" + r.tag +
                        where,
                    vb::OKOnly, "");
    lastError_ = "Parse Content Error: " + std::to_string(v.number()) + ": " + v.description() + ": tag=" + r.tag + where;
  }
}

bool cGPSFile::spansDate(const DateTime& aDate) const { return firstTime_ < aDate && aDate < lastTime_; }

ClosestGPSPoints cGPSFile::getGPSPointsClosestToDate(const DateTime& aDate, bool clearPointsWhenFinished) {
  ClosestGPSPoints out;
  if (trackPoints_) {
    const std::int64_t target = aDate.toSeconds();
    std::int64_t bestBefore = 0, bestAfter = 0;
    for (const cGPSPoint& p : *trackPoints_) {
      const std::int64_t d = p.date_time.toSeconds() - target;
      if (d > 0) {
        if (!out.after || d < bestAfter) {
          out.after = p;
          bestAfter = d;
        }
      } else if (d == 0) {
        out.before = p;
        out.after = p;
        break;
      } else if (!out.before || -d < bestBefore) {
        out.before = p;
        bestBefore = -d;
      }
    }
  }
  if (clearPointsWhenFinished) clearTrackPoints();
  return out;
}

}  // namespace corv::desk
