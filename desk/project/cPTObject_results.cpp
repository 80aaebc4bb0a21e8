// Reading an optimizer's output back into the project: the o lines of the
// images, the control-point distances, photometric points and morph-to-fit
// lines, and the statistics the workflow shows afterwards. Also the parsers of
// the single script lines that the results and the project file share.
#include <algorithm>
#include <cmath>

#include "desk/project/cPTObject.h"
#include "desk/project/scripttext.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/utilities.h"

namespace corv::desk {

namespace {

const char* const CRLF = "\r\n";

// A VbError keeps its own number and description; toVbError converts whatever else was thrown, so
// handlers can print both in the same way.
VbError asVbError(const std::exception& ex) {
  if (const auto* e = dynamic_cast<const VbError*>(&ex)) return *e;
  return toVbError(ex);
}

bool beginsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Fields of a c or z line: after the letter, blanks skipped, one letter and the text up to the next blank.
template <class F>
void scanFields(const std::string& line, F&& field) {
  // The added blank ends the last field too, so find below always hits and i moves forward. "c n0
  // N1 x12" yields ('n', "0"), ('N', "1") and ('x', "12"); starting at 1 skips the line's own
  // letter.
  const std::string text = line + " ";
  std::size_t i = 1;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const char letter = text[i];
    const std::size_t end = text.find(' ', i);
    field(letter, text.substr(i + 1, end - i - 1));
    i = end;
  }
}

}  // namespace

// ---- Line parsers shared with the project file ---------------------------------------

std::shared_ptr<cControlPoint> cPTObject::parse_c_line(const std::string& line, std::int32_t fileVersion) const {
  // The point is created outside the try because it is returned in every case: an error is logged,
  // the fields read before it stay, and the rest keep their defaults. Callers get no null from
  // here and have to match the point to learn whether it is usable.
  auto cp = std::make_shared<cControlPoint>();
  try {
    const auto imageName = [&](const std::string& value) {
      // Only file version 2 passes 1 as the second argument. The readers of optimizer output in
      // this file pass version 1 and so use 0.
      const std::int32_t n = imageIndexFromNumber(strictInt32(value), fileVersion == 2 ? 1 : 0);
      const auto image = fileDataForIndex(n);
      if (!image) throw VbError(vberr::SubscriptOutOfRange);
      return image->name;
    };
    // Coordinates may be written with decimals, so the text is read as a number first and then
    // turned into the whole position that the matching compares.
    const auto position = [](const std::string& value) { return vbCLng(mcSng(value)); };
    scanFields(line, [&](char letter, const std::string& value) {
      switch (letter) {
        case 'n': cp->Image1 = imageName(value); break;
        case 'N': cp->image2 = imageName(value); break;
        case 'x': cp->x1 = position(value); break;
        case 'y': cp->y1 = position(value); break;
        case 'X': cp->x2 = position(value); break;
        case 'Y': cp->y2 = position(value); break;
        case 't': cp->alignmentCode = strictInt16(value); break;
        // An unknown letter is only logged, and scanning goes on with the next field.
        default: debugOutput("Unknown parameter in c line: " + line); break;
      }
    });
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    debugOutput("Error parsing c line: " + std::to_string(e.number()) + ":" + e.description());
  }
  return cp;
}

// Works like parse_c_line: fields are filled in the order they appear, and an error ends the
// reading but still returns the partly filled point. Positions keep their fractions here.
// Lower-case letters describe the point in the first image and upper-case ones in the second,
// except e and u, which hold the two errors.
std::shared_ptr<cPhotometricDataPoint> cPTObject::parse_z_line(const std::string& line) const {
  auto point = std::make_shared<cPhotometricDataPoint>();
  try {
    const auto imageName = [&](const std::string& value) {
      const auto image = fileDataForIndex(imageIndexFromNumber(strictInt32(value)));
      if (!image) throw VbError(vberr::SubscriptOutOfRange);
      return image->name;
    };
    scanFields(line, [&](char letter, const std::string& value) {
      switch (letter) {
        case 'n': point->Image1 = imageName(value); break;
        case 'N': point->image2 = imageName(value); break;
        case 'x': point->x1 = mcSng(value); break;
        case 'y': point->y1 = mcSng(value); break;
        case 'X': point->x2 = mcSng(value); break;
        case 'Y': point->y2 = mcSng(value); break;
        case 'r': point->r1 = strictInt16(value); break;
        case 'g': point->g1 = strictInt16(value); break;
        case 'b': point->b1 = strictInt16(value); break;
        case 'R': point->r2 = strictInt16(value); break;
        case 'G': point->g2 = strictInt16(value); break;
        case 'B': point->b2 = strictInt16(value); break;
        case 'e': point->corrected_error = mcSng(value); break;
        case 'u': point->uncorrected_error = mcSng(value); break;
        default: debugOutput("Unknown parameter in z line: " + line); break;
      }
    });
  } catch (const std::exception& ex) {
    const VbError e = asVbError(ex);
    debugOutput("Error parsing z line: " + std::to_string(e.number()) + ":" + e.description());
  }
  return point;
}

// Unlike the c and z parsers, this one returns null when a field cannot be read, and
// updateFromOptimizedScript then rejects the whole output. Options are looked up by name, with x,
// y for the small position and X, Y for the big one.
std::shared_ptr<cMorphLine> cPTObject::parse_morph_C_line(const std::string& line) {
  try {
    auto m = std::make_shared<cMorphLine>();
    const auto image = fileDataForIndex(imageIndexFromNumber(strictInt32(getOptionValue(line, "i"))));
    if (!image) throw VbError(vberr::SubscriptOutOfRange);
    m->imageName = image->name;
    m->small_x = mcSng(getOptionValue(line, "x"));
    m->small_y = mcSng(getOptionValue(line, "y"));
    m->big_x = mcSng(getOptionValue(line, "X"));
    m->big_y = mcSng(getOptionValue(line, "Y"));
    // A position beyond the full size does not reject the line; it is still returned and counted
    // once, however many of its values are too large. A value equal to the full size passes. The
    // caller resets the counter before reading and checks it after the last line.
    if (m->big_x > full_width || m->small_x > full_width || m->big_y > full_height || m->small_y > full_height)
      ++m_morph_to_fit_errors_encountered;
    return m;
  } catch (const std::exception& ex) {
    debugOutput("Error parsing morph-to-fit C line: " + asVbError(ex).description());
    return nullptr;
  }
}

void cPTObject::parseControlPointDistanceLine(const std::string& line, std::int32_t& number, float& distance) {
  // The namespace has to be spelled out: inside the class the bare name finds this member first,
  // and the call would recurse.
  corv::desk::parseControlPointDistanceLine(line, number, distance);
}

// ---- o lines -------------------------------------------------------------------------

void cPTObject::parse_o_line(const std::string& line, cFileData* image) {
  // Each option is read in its own step, so a value that cannot be converted leaves its target as
  // it was and the options after it are still read.
  const auto step = [](auto&& body) {
    try {
      body();
    } catch (const std::exception&) {
    }
  };
  // Lens type and the morph flag belong to the project, not to the image, so they are taken before
  // the image check and apply even when image is null.
  step([&] { LENS_TYPE = strictInt16(getOptionValue(line, "f")); });
  step([&] {
    // This can only switch morph-to-fit on: a value other than 0 is kept, and a line without the
    // option does not reset it.
    if (morphToFit == 0 && line.find(" o") != std::string::npos) morphToFit = 1;
  });
  if (!image) {
    guardedMsgBox("Cannot parse o-line with valid reference to an image", vb::Critical, "Warning");
    return;
  }
  cFileData& f = *image;
  step([&] { f.roll = mcSng(getOptionValue(line, " r")); });
  step([&] { f.pitch = mcSng(getOptionValue(line, " p")); });
  step([&] { f.yaw = mcSng(getOptionValue(line, " y")); });
  // A missing option keeps the value the image already has instead of setting it to zero. Letter
  // case matters in the lists below: " v" goes to the field of view, " V" to photometric.v.
  const auto optional = [&](const char* option, double& target) {
    step([&] {
      const std::string value = getOptionValue(line, option);
      if (!value.empty()) target = mcSng(value);
    });
  };
  cCameraParams& c = f.camera;
  optional(" A", c.a);
  optional(" B", c.b);
  optional(" C", c.c);
  optional(" D", c.d);
  optional(" E", c.e);
  optional(" F", c.f);
  optional(" G", c.g);
  optional(" H", c.H);
  cPhotometricParams& p = f.photometric;
  optional(" X", p.x);
  optional(" Y", p.y);
  optional(" Z", p.z);
  optional(" P", p.p);
  optional(" Q", p.Q);
  optional(" T", p.t);
  optional(" U", p.U);
  optional(" V", p.v);
  optional(" I", p.i);
  optional(" J", p.J);
  optional(" K", p.K);
  optional(" L", p.L);
  optional(" M", p.M);

  // One row per lens option: the image's field as a member pointer, whether that field is linked
  // across the project, and a reference to the project's own value. Adding an option takes one
  // more row, and the loop below handles it.
  struct Lens {
    const char* option;
    float cFileData::*imageValue;
    bool linked;
    float& projectValue;
  };
  const Lens lenses[] = {{" v", &cFileData::lens_FOV, link_FOV, lens_FOV}, {" a", &cFileData::lens_a, link_a, lens_a},
                         {" b", &cFileData::lens_b, link_b, lens_b},       {" c", &cFileData::lens_c, link_c, lens_c},
                         {" d", &cFileData::lens_d, link_d, lens_d},       {" e", &cFileData::lens_e, link_e, lens_e},
                         {" g", &cFileData::lens_g, link_g, lens_g},       {" t", &cFileData::lens_t, link_t, lens_t}};
  for (const Lens& l : lenses) {
    step([&] {
      const std::string value = getOptionValue(line, l.option);
      // This return leaves only the lambda, so the loop goes on with the next option and the image
      // keeps its value.
      if (value.empty()) return;
      float v = 0;
      // A value such as "=0" refers to another image: the number after the sign selects it and its
      // current field is copied. The copy is made now, so the o line of the image referred to must
      // have been read before this one.
      if (value[0] == '=') {
        std::int32_t other = 0;
        try {
          other = strictInt32(value.substr(1));
        } catch (const VbError&) {
          // An unreadable reference counts as image number 0, and a reference to an image that
          // does not exist gives 0.
          other = 0;
        }
        const auto source = fileDataForIndex(imageIndexFromNumber(other));
        v = source ? (*source).*(l.imageValue) : 0.f;
      } else {
        try {
          v = mcSng(value);
        } catch (const VbError&) {
          // Text that is not a number becomes 0 and is stored, whereas the options read through
          // optional keep their old value in that case.
          v = 0;
        }
      }
      f.*(l.imageValue) = v;
      // For a linked parameter each o line overwrites the project's value, so after several images
      // the last line that has the option decides.
      if (l.linked) l.projectValue = v;
    });
  }
  try {
    const std::string crop = getOptionValue(line, " S");
    if (!crop.empty()) {
      const std::vector<std::string> parts = splitToCollection(crop, ",", true);
      // Four numbers are needed, in the order left, right, top, bottom: "10,900,20,700" sets left
      // 10, right 900, top 20 and bottom 700. With fewer, nothing is assigned and the error is
      // only logged. These limits are stored once for the project, not per image.
      if (parts.size() < 4) throw VbError(vberr::SubscriptOutOfRange);
      lens_ignore_left = strictInt32(parts[0]);
      lens_ignore_right = strictInt32(parts[1]);
      lens_ignore_top = strictInt32(parts[2]);
      lens_ignore_bottom = strictInt32(parts[3]);
    }
  } catch (const std::exception& ex) {
    debugOutput("Error parsing o line " + asVbError(ex).description());
  }
}

// Returns null when width, height or name is missing. A width or height that is present but not a
// whole number makes strictInt32 throw, and that error reaches the caller.
std::shared_ptr<cFileData> cPTObject::getFiledataFrom_o_line(const std::string& line) {
  const std::string w = getOptionValue(line, "w");
  const std::string h = getOptionValue(line, "h");
  const std::string n = getOptionValue(line, "n");
  if (w.empty() || h.empty() || n.empty()) return nullptr;
  auto f = std::make_shared<cFileData>();
  f->width = strictInt32(w);
  f->height = strictInt32(h);
  f->name = unquoteString(n);
  return f;
}

// ---- The results block --------------------------------------------------------------------

namespace {

// The project's control point that a c line of an optimizer's text stands for, or none.
std::shared_ptr<cControlPoint> matchControlPoint(const cControlPoint& cp,
                                                 const KeyedCollection<CPCollection>& groups, bool report) {
  // The lookup has two stages: the metric picks the group of points that share it, then the exact
  // comparison runs inside that group only. The key must be built just as hashCPsByPositionMetric
  // builds it, or no group is found.
  const std::string key = std::to_string(cp.getPositionMetric());
  const CPCollection* group = groups.find(key);
  const auto positions = [&] {
    return cp.Image1 + ": " + std::to_string(cp.x1) + "," + std::to_string(cp.y1) + CRLF + cp.image2 + ": " +
           std::to_string(cp.x2) + "," + std::to_string(cp.y2) + CRLF;
  };
  if (!group) {
    if (report)
      guardedMsgBox("Error optimized control point not found in project for metric: " + key + CRLF + positions(),
                    vb::OKOnly, "");
    return nullptr;
  }
  const std::int16_t index = cPTObject::getIndexOfCPMatchingCP(cp, *group);
  // Positions in the collections count from 1, so an index below 1 means that no point in the
  // group matched.
  if (index < 1) {
    if (report) guardedMsgBox("Error optimized control point not found in project: " + std::string(CRLF) + positions(),
                              vb::OKOnly, "");
    return nullptr;
  }
  // Callers write optimizerDistance through this pointer, so it has to be the project's own point
  // and not a copy.
  return group->item(static_cast<std::size_t>(index));
}

}  // namespace

// Reads the text in one pass and relies on its order: an image header comes before its o line, and
// the c lines come before the distances that count them. The first line that fails shows a message
// and ends the call with false; what earlier lines changed stays changed.
bool cPTObject::updateFromOptimizedScript(const std::vector<std::string>& lines) {
  m_morph_to_fit_errors_encountered = 0;
  // The old photometric points are dropped first, so afterwards the project holds just those from
  // the z lines of this text.
  colPhotometricPoints = PhotometricPointCollection();
  const KeyedCollection<CPCollection> groups = hashCPsByPositionMetric(colControlPoints);
  // One entry per c line of the text, in order; none where a line matched no
  // point of the project, so later distances still find their own points.
  std::vector<std::shared_ptr<cControlPoint>> cLineList;
  // The same c lines for the morph lines: where a line matched nothing, the
  // point read from it stands in, so its images and alignment code still
  // decide whether a pair of C lines belongs to it.
  CPCollection morphCandidates;
  // Morph lines are only collected during the loop, because whether they may be applied is known
  // once the last one has been checked.
  MorphLineCollection morphLines;
  std::shared_ptr<cFileData> current;

  for (const std::string& line : lines) {
    try {
      if (const auto at = line.find("# Image No "); at != std::string::npos) {
        // 11 is the length of "# Image No ". From "# Image No 3: name" the part between there and
        // the colon is "3"; without a colon the rest of the line is used.
        const std::size_t begin = at + 11;
        const std::size_t colon = line.find(':', begin);
        const std::int32_t k = strictInt32(line.substr(begin, colon == std::string::npos ? std::string::npos
                                                                                          : colon - begin));
        // The image stays current for the o lines that follow, until the next header. An o line
        // before the first header passes null, which makes parse_o_line warn without ending the
        // import.
        current = fileDataForIndex(imageIndexFromNumber(k));
        if (!current) throw VbError(vberr::SubscriptOutOfRange);
      } else if (beginsWith(line, "c ")) {
        std::shared_ptr<cControlPoint> matched;
        std::shared_ptr<cControlPoint> read;
        try {
          read = parse_c_line(line, 1);
          matched = matchControlPoint(*read, groups, true);
        } catch (const std::exception&) {
          // A failure here must not leave the loop body: the entry still has to be pushed below,
          // or the distance numbers would shift.
          matched = nullptr;
        }
        // Exactly one entry per c line. If the second of three lines matches nothing, the list is
        // point, null, point, and distance number 2 still reaches the third line's point.
        cLineList.push_back(matched);
        if (matched) morphCandidates.add(matched);
        else if (read) morphCandidates.add(read);
      } else if (beginsWith(line, "z ")) {
        auto point = parse_z_line(line);
        addPhotometricDataPoint(point);
      } else if (beginsWith(line, "o ")) {
        parse_o_line(line, current.get());
      } else if (isControlPointDistanceLine(line)) {
        std::int32_t n = 0;
        float distance = 0;
        corv::desk::parseControlPointDistanceLine(line, n, distance);
        // Distance lines number the c lines from 0. A number beyond those read so far fails the
        // import, while calculateAvgCPDist skips such a line.
        if (n < 0 || static_cast<std::size_t>(n) >= cLineList.size()) throw VbError(vberr::SubscriptOutOfRange);
        if (cLineList[static_cast<std::size_t>(n)]) cLineList[static_cast<std::size_t>(n)]->optimizerDistance = distance;
      } else if (beginsWith(line, "C ")) {
        auto m = parse_morph_C_line(line);
        // Throwing turns the parser's null into the message and the false result of the handler
        // below.
        if (!m) throw VbError(vberr::InvalidCall, "the morph-to-fit line cannot be read");
        debugOutput(m->toString());
        morphLines.add(std::move(m));
      }
    } catch (const std::exception& ex) {
      const VbError e = asVbError(ex);
      guardedMsgBox("An error (" + e.description() +
                        ") occurred reading the output from the optimizer.  The problem occurred reading this line: " +
                        CRLF + CRLF + line + CRLF + CRLF +
                        "Try setting your regional settings to use the '.' instead of the ',' as a decimal separator",
                    vb::OKOnly, "Error " + std::to_string(e.number()));
      return false;
    }
  }

  // One morph position out of range is enough to hold back all morph lines; the user is warned and
  // the rest of the import continues.
  if (m_morph_to_fit_errors_encountered != 0) {
    warnInvalidMorphToFitLines();
  } else if (morphLines.count() > 0) {
    // Optimizers write C lines for ordinary points only: the pairing skips
    // line points without using up a pair.
    applyMorphToFitDataToControlPoints(morphCandidates, morphLines);
  }
  // Goes through the same text again for the statistics. The status is set after it, so an import
  // that failed earlier leaves projectStatus alone.
  calculateAvgCPDist(lines);
  projectStatus = 100;
  debugOutput("After optimization, project contains " + std::to_string(colPhotometricPoints.count()) +
              " photometric points");
  return true;
}

// ---- Statistics -----------------------------------------------------------------------

void cPTObject::calculateAvgCPDist(const std::vector<std::string>& lines) {
  maxControlPointDist_LastOptimized = 0;
  raiseStatusUpdate("Computing average control point distance");
  // All c lines are gathered before the distances are read, so a distance may refer to a line
  // anywhere in the text. The pointers stay valid because lines is not changed here.
  std::vector<const std::string*> cLines;
  for (const std::string& line : lines)
    if (beginsWith(line, "c ")) cLines.push_back(&line);
  const KeyedCollection<CPCollection> groups = hashCPsByPositionMetric(colControlPoints);
  CPCollection matched;
  for (const std::string& line : lines) {
    if (!isControlPointDistanceLine(line)) continue;
    std::int32_t n = 0;
    float distance = 0;
    corv::desk::parseControlPointDistanceLine(line, n, distance);
    if (n < 0 || static_cast<std::size_t>(n) >= cLines.size()) continue;
    const auto cp = parse_c_line(*cLines[static_cast<std::size_t>(n)], 1);
    // Misses are not reported here, since updateFromOptimizedScript has already shown them to the
    // user for the same lines.
    const auto point = matchControlPoint(*cp, groups, false);
    if (!point) continue;
    point->optimizerDistance = distance;
    matched.add(point);
  }
  // The address is never null, so when nothing matched the statistics become -1 instead of falling
  // back to the project's points.
  calculateAvgCPDistFromCollection(&matched);
}

void cPTObject::calculateAvgCPDistFromCollection(const CPCollection* collection) {
  // Null means all control points of the project.
  const CPCollection& points = collection ? *collection : colControlPoints;
  const std::size_t count = points.count();
  // Large collections are sampled: 1000 points give a step of 5, so items 1, 6, 11 up to 996 are
  // read, 200 in all. For 50 points the quotient rounds to 0, and the lower limit of 1 keeps the
  // loop from standing still.
  const std::int32_t step = std::max<std::int32_t>(1, vbCLng(static_cast<double>(count) / 200.0));
  maxControlPointDist_LastOptimized = 0;
  raiseStatusUpdate("Computing average control point distance");
  float sum = 0;
  std::int32_t counted = 0;
  for (std::size_t i = 1; i <= count; i += static_cast<std::size_t>(step)) {
    const auto& cp = points.item(i);
    // Points with another alignment code are left out of the average and the maximum.
    if (cp->alignmentCode != 0) continue;
    sum += cp->optimizerDistance;
    ++counted;
    if (cp->optimizerDistance > maxControlPointDist_LastOptimized)
      maxControlPointDist_LastOptimized = cp->optimizerDistance;
  }
  if (counted == 0) {
    // -1 marks that there is no result, which keeps it apart from a real distance of 0 and avoids
    // a division by zero below.
    avgControlPointDist_LastOptimized = medControlPointDist_LastOptimized = maxControlPointDist_LastOptimized = -1;
    return;
  }
  avgControlPointDist_LastOptimized = sum / static_cast<float>(counted);
  raiseStatusUpdate("Computing median control point distance");
  // From 200 points on no median is worked out, and the field repeats the average.
  if (count >= 200) {
    medControlPointDist_LastOptimized = avgControlPointDist_LastOptimized;
    return;
  }
  // The median comes from a sorted copy: the project's own order (which the
  // optimizer's distance lines count by) stays as it is.
  std::vector<float> distances;
  for (const auto& cp : points) distances.push_back(cp->optimizerDistance);
  std::stable_sort(distances.begin(), distances.end());
  // Takes a single element and never the mean of two: 8 points give m = 4, the fourth smallest.
  // With one point the limit of 1 keeps the index at 0 even if a half rounds down.
  const std::int32_t m = std::max<std::int32_t>(1, vbCLng(static_cast<double>(count) / 2.0));
  medControlPointDist_LastOptimized = distances[static_cast<std::size_t>(m - 1)];
}

// Finds the largest distance in the text, then the c line with that number, then the project's
// point at the same place. Returns null if any of these steps fails.
std::shared_ptr<cControlPoint> cPTObject::getCPWithLargestOptimizedDistance(const std::vector<std::string>& lines) const {
  try {
    std::vector<const std::string*> cLines;
    std::int32_t best = 0;
    float largest = 0;
    for (const std::string& line : lines) {
      if (beginsWith(line, "c n")) cLines.push_back(&line);
      if (!isControlPointDistanceLine(line)) continue;
      std::int32_t n = 0;
      float distance = 0;
      corv::desk::parseControlPointDistanceLine(line, n, distance);
      // Of equal distances the first wins. If none is above 0, best stays 0 and the first c line
      // is used with distance 0.
      if (distance > largest) {
        largest = distance;
        best = n;
      }
    }
    if (best < 0 || static_cast<std::size_t>(best) >= cLines.size())
      throw VbError(vberr::SubscriptOutOfRange);
    const auto cp = parse_c_line(*cLines[static_cast<std::size_t>(best)], 1);
    const auto match = getControlPointMatchingCP(*cp);
    if (!match) throw VbError(vberr::ObjectNotSet);
    // The distance is set on a clone, so this const query leaves the project's point untouched.
    auto copy = match->clone();
    copy->optimizerDistance = largest;
    return copy;
  } catch (const std::exception& ex) {
    debugOutput("Error finding maximum CP Dist: " + asVbError(ex).description());
    return nullptr;
  }
}

double cPTObject::getOptimizedFOV(const std::vector<std::string>& lines) const { return corv::desk::getOptimizedFOV(lines); }

void cPTObject::getPhotometricSummary(double& minExposure, double& maxExposure, double& vignettingStops) const {
  // The extremes start the wrong way round so that the first image replaces both. Without images
  // they stay at 9999 and -9999, and a minimum above the maximum tells the caller so.
  minExposure = 9999;
  maxExposure = -9999;
  vignettingStops = 0;
  if (colImageFiles.count() == 0) return;
  for (const auto& f : colImageFiles) {
    minExposure = std::min(minExposure, f->photometric.x);
    maxExposure = std::max(maxExposure, f->photometric.x);
  }
  // Exposure covers all images, but the vignetting figure comes from the first image alone.
  const cFileData& f = *colImageFiles.item(1);
  const cPhotometricParams& p = f.photometric;
  const double w = f.width, h = f.height;
  // r0 is the half diagonal, and r1 the same with both half sides stretched by the size of the
  // centre shift. For 4000 by 3000, r0 is 2500; shifts of 0.1 give r1 = 2750 and k = 1.1.
  const double r0 = std::sqrt((w / 2) * (w / 2) + (h / 2) * (h / 2));
  const double r1 = std::sqrt(std::pow((1 + std::fabs(p.p)) * w / 2, 2) + std::pow((1 + std::fabs(p.Q)) * h / 2, 2));
  const double k = r1 / r0;
  // A polynomial in even powers of k. Without a shift k is 1, so t = 0, U = 0 and v = -0.5 give
  // 0.5, which is -1 stop.
  const double inner = p.t * std::pow(k, 6) + p.U * std::pow(k, 4) + p.v * k * k + 1;
  // Written as negated comparisons so that NaN is caught as well: an image of size 0 makes k 0/0.
  // The stops then stay 0, while the exposure range already found is kept.
  if (!(r0 > 0) || !(inner > 0)) {
    debugOutput("getPhotometricSummary: 5: Invalid procedure call or argument");
    return;
  }
  vignettingStops = std::log2(inner);
}

}  // namespace corv::desk
