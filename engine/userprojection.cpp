#include "engine/userprojection.h"

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/expression.h"
#include "engine/fatal.h"
#include "engine/linereader.h"
#include "shared/angles.h"
#include "shared/console.h"
#include "shared/memory.h"

namespace corv::engine {
static constexpr const char* kModuleName = "script";

namespace {

// The longest formula or name the projection record holds.
constexpr std::size_t kMaxFormulaLength = 1023;

// Upper case, every blank removed.
std::string normalise(const std::string& line) {
  std::string result;
  result.reserve(line.size());
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    result.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return result;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

int failIncorrect(const UserProjection& projection) {
  printLine("Incomplete/incorrect user defined projection script: %s", projection.path.c_str());
  return -1;
}

// A formula or name that does not fit the record is refused rather than cut.
// what: "XPOS formula", ..., "name"; line: the line it is on.
int failTooLong(const UserProjection& projection, const std::string& what, const TextLine& line) {
  if (line.tooLong)
    printLine("The %s in the user defined projection script %s is too long: its line has more than the %zu "
              "characters a line may have",
              what.c_str(), projection.path.c_str(), kMaxLineLength);
  else
    printLine("The %s in the user defined projection script %s is too long: it may have at most %zu characters "
              "(blanks not counted)",
              what.c_str(), projection.path.c_str(), kMaxFormulaLength);
  return -1;
}

}  // namespace

void setIdentityUserProjection(UserProjection& projection) {
  projection.path = "Not specified";
  projection.name = "Equirectangular";
  projection.xposFormula = "YAW";
  projection.yposFormula = "PITCH";
  projection.yawFormula = "XPOS";
  projection.pitchFormula = "YPOS";
}

int readUserProjectionStream(UserProjection& projection, std::FILE* file) {
  projection.name = "Unnamed";
  static constexpr std::string_view kKeys[4] = {"XPOS=", "YPOS=", "YAW=", "PITCH="};
  std::string* const formulas[4] = {&projection.xposFormula, &projection.yposFormula, &projection.yawFormula,
                                    &projection.pitchFormula};
  bool seen[4] = {};

  LineReader reader(file);
  TextLine line;
  while (reader.next(line)) {
    if (line.hasNul) return failIncorrect(projection);  // not a text file
    const std::string text = normalise(line.text);
    for (int k = 0; k < 4; ++k) {
      if (!startsWith(text, kKeys[k])) continue;
      if (line.tooLong || text.size() - kKeys[k].size() > kMaxFormulaLength) {
        return failTooLong(projection, std::string(kKeys[k].substr(0, kKeys[k].size() - 1)) + " formula", line);
      }
      *formulas[k] = text.substr(kKeys[k].size());
      seen[k] = true;
    }
    if (startsWith(text, "NAME=")) {
      if (line.tooLong || text.size() - 5 > kMaxFormulaLength) return failTooLong(projection, "name", line);
      projection.name = text.substr(5);
    }
    if (seen[0] && seen[1] && seen[2] && seen[3]) return 0;
  }
  return failIncorrect(projection);
}

int checkUserProjectionFormulas(const UserProjection& projection) {
  const Formula xpos(projection.xposFormula, "YAW", "PITCH"), ypos(projection.yposFormula, "YAW", "PITCH");
  const Formula yaw(projection.yawFormula, "XPOS", "YPOS"), pitch(projection.pitchFormula, "XPOS", "YPOS");
  const struct {
    const char* name;
    const Formula& formula;
  } formulas[] = {{"XPOS", xpos}, {"YPOS", ypos}, {"YAW", yaw}, {"PITCH", pitch}};
  for (const auto& f : formulas) {
    if (f.formula.checkSyntax() == kExpressionOk) continue;
    printLine("Syntax error in the %s formula of the user defined projection script %s: %s", f.name,
              projection.path.c_str(), f.formula.text().c_str());
    return -1;
  }

  // A formula may be undefined at some points (those stay empty in the
  // panorama), but one that gives no value at any of these samples would
  // leave the whole panorama empty. Directions all round the sphere for the
  // forward formulas; for the inverse ones the points those directions give,
  // and a grid around the centre of the plane.
  // A value the projection can use: a number, and a finite one.
  const auto value = [](const Formula& formula, double a, double b, double& v) {
    return formula.evaluate(a, b, v) == kExpressionOk && std::isfinite(v);
  };
  bool xposSomewhere = false, yposSomewhere = false;
  std::vector<std::pair<double, double>> points;
  for (int j = -12; j <= 12; ++j) {
    for (int i = -24; i <= 24; ++i) {
      const double l = i * kPi / 24, f = j * kPi / 24;
      double x = 0.0, y = 0.0;
      const bool hasX = value(xpos, l, f, x);
      const bool hasY = value(ypos, l, f, y);
      xposSomewhere = xposSomewhere || hasX;
      yposSomewhere = yposSomewhere || hasY;
      if (hasX && hasY) points.emplace_back(x, y);
    }
  }
  for (int j = -16; j <= 16; ++j)
    for (int i = -16; i <= 16; ++i) points.emplace_back(i * 0.2, j * 0.2);
  bool yawSomewhere = false, pitchSomewhere = false;
  for (const auto& [x, y] : points) {
    double v = 0.0;
    yawSomewhere = yawSomewhere || value(yaw, x, y, v);
    pitchSomewhere = pitchSomewhere || value(pitch, x, y, v);
    if (yawSomewhere && pitchSomewhere) break;
  }
  const bool somewhere[] = {xposSomewhere, yposSomewhere, yawSomewhere, pitchSomewhere};
  for (int k = 0; k < 4; ++k) {
    if (somewhere[k]) continue;
    printLine("The %s formula of the user defined projection script %s gives no value anywhere: %s",
              formulas[k].name, projection.path.c_str(), formulas[k].formula.text().c_str());
    return -1;
  }
  return 0;
}

int readUserProjection(UserProjection& projection) {
  std::FILE* file = traceOpen(projection.path.c_str(), "rb");
  if (!file) CORV_FATAL(kExitInput, "Cannot open file: %s", projection.path.c_str());
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, traceClose);
  return readUserProjectionStream(projection, file);
}

}  // namespace corv::engine
