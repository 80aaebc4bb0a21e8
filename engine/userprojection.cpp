#include "engine/userprojection.h"

#include <memory>
#include <string>
#include <string_view>

#include "engine/fatal.h"
#include "engine/linereader.h"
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
      // A formula that does not fit the record is refused rather than cut.
      if (line.tooLong || text.size() - kKeys[k].size() > kMaxFormulaLength) return failIncorrect(projection);
      *formulas[k] = text.substr(kKeys[k].size());
      seen[k] = true;
    }
    if (startsWith(text, "NAME=")) {
      if (line.tooLong || text.size() - 5 > kMaxFormulaLength) return failIncorrect(projection);
      projection.name = text.substr(5);
    }
    if (seen[0] && seen[1] && seen[2] && seen[3]) return 0;
  }
  return failIncorrect(projection);
}

int readUserProjection(UserProjection& projection) {
  std::FILE* file = traceOpen(projection.path.c_str(), "rb");
  if (!file) CORV_FATAL(kExitInput, "Cannot open file: %s", projection.path.c_str());
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, traceClose);
  return readUserProjectionStream(projection, file);
}

}  // namespace corv::engine
