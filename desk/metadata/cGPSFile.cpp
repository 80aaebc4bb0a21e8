#include "desk/metadata/cGPSFile.h"

#include <QXmlStreamReader>
#include <cmath>
#include <optional>

#include "desk/metadata/boundedfile.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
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

// An ISO 8601 time as UTC: 2011-06-01T14:05:33Z, with fractions or a zone offset.
DateTime parseGpxTime(const std::string& text) {
  const std::size_t t = text.find('T');
  if (t == std::string::npos) throw VbError(vberr::TypeMismatch);
  std::string date = text.substr(0, t);
  const std::string time = text.substr(t + 1);
  if (!date.empty() && date.front() == '-') date.erase(0, 1);
  int offsetMinutes = 0;
  const std::size_t sign = time.find_first_of("+-");
  if (sign != std::string::npos) {
    const std::size_t colon = time.find(':', sign);
    if (colon != std::string::npos) {
      const int hours = digits(time, sign + 1, colon - sign - 1);
      const int minutes = digits(time, colon + 1, std::min<std::size_t>(2, time.size() - colon - 1));
      offsetMinutes = (hours * 60 + minutes) * (time[sign] == '+' ? 1 : -1);
    }
  }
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
  QXmlStreamReader xml(QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size())));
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
    // A file that is not whole XML (cut short, or broken inside) gives the
    // whole points before the damage; the point it breaks, and all after it,
    // are none. A quick look says nothing: the error it leaves makes the
    // look-up read the whole file, which tells.
    if (xml.hasError()) {
      lastError_ = "Damaged at line " + std::to_string(xml.lineNumber()) + ": " + utf8(xml.errorString());
    }
    if (xml.hasError() && !partial_) {
      const std::size_t n = trackPoints_->size();
      guardedMsgBox("The GPS track file " + filename + " is damaged at line " + std::to_string(xml.lineNumber()) +
                        " (" + utf8(xml.errorString()) + "): " +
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
