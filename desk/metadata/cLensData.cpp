/*
 * Keeps lens presets in memory and in a text file with one preset per line. getformattedData
 * writes the layout that parsePresetLine reads (quoted name, numbers separated by spaces, quoted
 * description), so the order of the numbers must change in both together. readFromFile replaces
 * the list: a bad line costs only itself and a message, while a failure to read the file leaves
 * the list empty. Later additions reach the disk only through saveToFile.
 */
#include "desk/metadata/cLensData.h"

#include <vector>

#include "desk/metadata/metadatasettings.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
// Program-defined error of a presets line without a readable name.
constexpr int kLensPresetParseError = -2147221504 + 1001;

std::string num(float value) { return vbTextSingle(value); }

std::string errorNumber(const VbError& e) { return std::to_string(e.number()); }

// One line of the file; throws for a line that cannot be understood.
cLensData parsePresetLine(const std::string& line) {
  // The search starts at 1 to step over the opening quote. In "Wide" 90 2 0.1 "x" the name ends at
  // 5 and the numbers start at 7, after the space.
  const std::size_t nameEnd = line.find('"', 1);
  if (line.size() < 2 || nameEnd == std::string::npos)
    throw VbError(kLensPresetParseError, "Cannot parse lens preset name");
  cLensData p;
  p.name = line.substr(1, nameEnd - 1);
  const std::size_t descStart = line.find('"', nameEnd + 1);
  if (descStart != std::string::npos) {
    // The 2 taken off covers the opening quote and the last character of the line, its closing
    // quote. The test before it keeps the length from wrapping below zero when the line ends at
    // the opening quote.
    p.description = descStart + 1 < line.size() ? line.substr(descStart + 1, line.size() - descStart - 2) : "";
  }
  // min and max keep both substr arguments valid on short lines. With "A""B" start and end are
  // both 4, so no numbers are found and the line is refused below.
  const std::size_t numbersStart = std::min(nameEnd + 2, line.size());
  const std::size_t numbersEnd = descStart == std::string::npos ? line.size() : std::max(descStart, numbersStart);
  const std::vector<std::string> parts =
      splitToCollection(line.substr(numbersStart, numbersEnd - numbersStart), " ", false);
  // Field of view and lens type are required; the coefficients after them may be missing.
  if (parts.size() < 2) throw VbError(vberr::SubscriptOutOfRange);
  p.v = mcSng(parts[0]);
  std::string lensType = parts[1];
  // Lets a decimal comma through: "2,0" reaches textToNumber as "2.0".
  for (char& ch : lensType)
    if (ch == ',') ch = '.';
  p.f = vbCInt(textToNumber(lensType));
  // Same order as in getformattedData. A shorter line fills the first fields, and the rest keep
  // their initial values.
  float* fields[] = {&p.a, &p.b, &p.c, &p.d, &p.e, &p.g, &p.t, &p.multiplier};
  for (std::size_t i = 0; i < 8 && i + 2 < parts.size(); ++i) {
    try {
      *fields[i] = mcSng(parts[i + 2]);
    } catch (const std::exception&) {
      // An unreadable coefficient keeps its initial value.
    }
  }
  return p;
}

}  // namespace

// Leaves description as it was; set that separately.
void cLensData::setData(const std::string& aName, float fov, std::int16_t lensType, float a_, float b_, float c_,
                        float d_, float e_, float g_, float t_, float mult) {
  name = aName;
  v = fov;
  f = lensType;
  a = a_;
  b = b_;
  c = c_;
  d = d_;
  e = e_;
  g = g_;
  t = t_;
  multiplier = mult;
}

std::string cLensData::getformattedData() const {
  return "\"" + name + "\" " + num(v) + " " + std::to_string(f) + " " + num(a) + " " + num(b) + " " + num(c) + " " +
         num(d) + " " + num(e) + " " + num(g) + " " + num(t) + " " + num(multiplier) + " \"" + description + "\"";
}

cLensDatabase::cLensDatabase() : databaseName(getAppDataSubFolder(false) + "/lens_settings.txt") {}

void cLensDatabase::addDataForName(const std::string& aName, const cLensData& preset) { presets_.add(preset, aName); }

const cLensData* cLensDatabase::getLensData(std::int32_t index) const {
  // Checked while still signed, since a negative index cast to size_t would become huge. The
  // pointer refers to an entry of presets_, so do not keep it across readFromFile, which clears
  // the list.
  if (index < 1 || index > getLensDataCount()) return nullptr;
  return &presets_.item(static_cast<std::size_t>(index));
}

void cLensDatabase::readFromFile() {
  presets_.clear();
  try {
    cFileReader reader;
    const auto lines = reader.ReadFile(databaseName);
    if (!lines) {
      // Tells a file that exists but could not be read from one that is missing; the outer handler
      // shows the message.
      throw VbError(cFileChecker().FileExists(databaseName) ? vberr::PathFileAccess : vberr::FileNotFound);
    }
    for (const std::string& line : *lines) {
      if (line.find_first_not_of(' ') == std::string::npos) continue;
      cLensData preset;
      try {
        preset = parsePresetLine(line);
      } catch (const std::exception& e) {
        app().dialogs().messageBox("Sorry -- the following error occurred while parsing the lens presets file: \r\n\r\n" +
                                       toVbError(e).description() + "\r\n\r\nThis line cannot be understood: \r\n\r\n" +
                                       line,
                                   vb::Exclamation, "Warning");
        continue;
      }
      debugOutput("Read: " + preset.getformattedData());
      // A separate try, so that a preset the collection refuses is reported and the remaining
      // lines are still read.
      try {
        addDataForName(preset.name, preset);
      } catch (const std::exception& e) {
        const VbError v = toVbError(e);
        app().dialogs().messageBox(
            "Error occurred while adding a lens preset: " + preset.name + "\r\n\r\n" + v.description(), vb::Critical,
            "Error " + errorNumber(v));
      }
    }
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    // Drops presets added before the failure, so that callers see an empty list rather than part
    // of one.
    presets_.clear();
    app().dialogs().messageBox(
        "Sorry -- the following error occurred while trying to read from the lens preset file: \r\n\r\n" +
            v.description(),
        vb::Critical, "Error #" + errorNumber(v));
  }
}

void cLensDatabase::saveToFile() {
  std::string content;
  for (const cLensData& p : presets_) {
    const std::string line = p.getformattedData();
    content += line + "\r\n";
    debugOutput("Written: " + line);
  }
  // The whole file is written beside the old one and renamed over it.
  const int err = writeFileAtomically(databaseName, content);
  // A failed write is only reported. The presets stay in memory, so saving can be tried again.
  if (err != 0) {
    app().dialogs().messageBox("Error saving lens presets file: " + vbErrorDescription(vbErrorFromErrno(err)),
                               vb::Critical, "Error");
  }
}

}  // namespace corv::desk
