#include "desk/metadata/cGPSFile.h"

#include <QXmlStreamReader>
#include <cmath>
#include <optional>

#include "desk/metadata/boundedfile.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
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

std::string utf8(QStringView s) { return s.toString().toStdString(); }

// An attribute's value by its name (without a namespace, as GPX writes them).
std::optional<std::string> attribute(const QXmlStreamAttributes& attributes, const char* name) {
  for (const QXmlStreamAttribute& a : attributes)
    if (a.namespaceUri().isEmpty() && a.name() == QLatin1StringView(name)) return trim(utf8(a.value()));
  return std::nullopt;
}

int digits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) throw VbError(vberr::TypeMismatch);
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
  const std::size_t start = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (content.compare(start, 5, "<?xml") != 0) return {};
  const std::size_t end = content.find("?>", start);
  const std::string declaration = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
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

// An ISO 8601 time as UTC: 2011-06-01T14:05:33Z, with fractions of a second
// (dropped) and a zone. "t" and "z" stand for "T" and "Z", as RFC 3339 reads
// them; the offset may be written in the basic form (+0200, +02) as well as
// the extended one (+02:00). A time whose zone cannot be read is refused, never
// taken as UTC.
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
  if (zone < time.size() && (time[zone] == '.' || time[zone] == ',')) {
    // A fraction of a second, with "." or ",": at least one digit.
    std::size_t end = zone + 1;
    while (end < time.size() && isDigit(time[end])) ++end;
    if (end == zone + 1) throw VbError(vberr::TypeMismatch);
    zone = end;
  }
  const int offsetMinutes = zoneMinutes(std::string_view(time).substr(zone));
  if (!d.isValid()) throw VbError(vberr::TypeMismatch);
  return DateTime::fromSeconds(d.toSeconds() - std::int64_t{offsetMinutes} * 60);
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
  // The element being read when a value fails, as "time>text", for the message.
  std::string tag;
  qint64 tagLine = 0;
  std::size_t ignored = 0;  // points placed off the earth
  std::string firstIgnored;
  std::size_t halves = 0;  // points without a usable latitude or longitude
  std::string firstHalf;
  // The XML reader is given the text up to a byte that is not UTF-8 (it
  // would refuse the whole text for it): the points before it are read, and
  // the damage is named at its own line.
  const std::size_t notUtf8 = firstByteNotUtf8(content);
  const std::size_t readable = notUtf8 == std::string::npos ? content.size() : notUtf8;
  QXmlStreamReader xml(QByteArray::fromRawData(content.data(), static_cast<qsizetype>(readable)));
  try {
    bool inGpx = false;  // nothing counts before the gpx element opens
    int depth = 0;
    int pointDepth = -1;  // the depth of the open track point or waypoint
    std::optional<cGPSPoint> point;
    bool pointHasTime = false;
    while (!xml.atEnd()) {
      const QXmlStreamReader::TokenType token = xml.readNext();
      if (token == QXmlStreamReader::EndElement) {
        if (depth == pointDepth) {
          if (point && pointHasTime) trackPoints_->push_back(*point);
          point.reset();
          pointDepth = -1;
        }
        --depth;
        continue;
      }
      if (token != QXmlStreamReader::StartElement) continue;
      ++depth;
      const QStringView name = xml.name();
      if (!inGpx) {
        inGpx = name == u"gpx";
        continue;
      }
      if (name == u"trkpt" || name == u"wpt") {
        point.emplace();
        pointDepth = depth;
        pointHasTime = false;
        const QXmlStreamAttributes attributes = xml.attributes();
        const std::optional<std::string> lat = attribute(attributes, "lat");
        const std::optional<std::string> lon = attribute(attributes, "lon");
        if (!usableCoordinate(lat) || !usableCoordinate(lon)) {
          // Half a position is none: the missing half would read as 0.
          if (halves++ == 0) firstHalf = attributeText(lat, "lat") + " " + attributeText(lon, "lon");
          point.reset();
          continue;
        }
        point->latitude = mCDblKeepingNonFinite(*lat);
        point->longitude = mCDblKeepingNonFinite(*lon);
        if (!isLatitude(point->latitude) || !isLongitude(point->longitude)) {
          if (ignored++ == 0) firstIgnored = "lat=" + *lat + " lon=" + *lon;
          point.reset();
        }
      } else if (point && depth == pointDepth + 1 && (name == u"ele" || name == u"time")) {
        const bool isTime = name == u"time";
        tagLine = xml.lineNumber();
        tag = isTime ? "time>" : "ele>";
        // Reading the text ends the element.
        const std::string text = trim(utf8(xml.readElementText(QXmlStreamReader::IncludeChildElements)));
        --depth;
        if (xml.hasError()) break;
        tag += text;
        if (!isTime) {
          point->altitude = mcSng(text);
        } else {
          point->date_time = parseGpxTime(text);
          pointHasTime = true;
          if (!haveTimes_ || point->date_time < firstTime_) firstTime_ = point->date_time;
          if (!haveTimes_ || point->date_time > lastTime_) lastTime_ = point->date_time;
          haveTimes_ = true;
        }
      }
    }
    if (ignored > 0 && !partial_)
      guardedMsgBox(std::to_string(ignored) + (ignored == 1 ? " point" : " points") + " of the GPS track file " +
                        filename + (ignored == 1 ? " lies" : " lie") +
                        " outside latitudes -90 to 90 or longitudes -180 to 180 degrees (the first: " + firstIgnored +
                        ") and " + (ignored == 1 ? "is" : "are") + " ignored.",
                    vb::OKOnly, "");
    if (halves > 0 && !partial_)
      guardedMsgBox(std::to_string(halves) + (halves == 1 ? " point" : " points") + " of the GPS track file " +
                        filename + (halves == 1 ? " has" : " have") +
                        " no usable latitude or longitude, and half a position is none (the first: " + firstHalf +
                        "); " + (halves == 1 ? "it is" : "they are") + " ignored.",
                    vb::OKOnly, "");
    // A file that is not whole XML (cut short, broken inside, or with bytes
    // that are not its encoding's) gives the whole points before the damage;
    // the point it breaks, and all after it, are none. A quick look says
    // nothing: the error it leaves makes the look-up read the whole file,
    // which tells.
    std::optional<std::pair<std::int64_t, std::string>> damage;  // line, what
    if (xml.hasError() && !(notUtf8 != std::string::npos && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)) {
      damage.emplace(xml.lineNumber(), utf8(xml.errorString()));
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
    const std::string where = " (line " + std::to_string(tagLine) + ")";
    if (!partial_)
      guardedMsgBox("Error " + std::to_string(v.number()) + " parsing content from " + filename + ": tag=" + tag + where,
                    vb::OKOnly, "");
    lastError_ = "Parse Content Error: " + std::to_string(v.number()) + ": " + v.description() + ": tag=" + tag + where;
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
