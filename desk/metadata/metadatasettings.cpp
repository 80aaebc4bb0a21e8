#include "desk/metadata/metadatasettings.h"

#include <cctype>
#include <cstdlib>

#include "desk/services/conversions.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
std::string systemTemporaryFolder() {
  for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "/tmp";
}
}  // namespace

ExifReadSettings currentExifReadSettings() { return {}; }
GpsSettings currentGpsSettings() { return {}; }
ConversionSettings currentConversionSettings() {
  ConversionSettings s;
  s.temporaryDirectory = systemTemporaryFolder();
  s.programFolder = programFolder();
  return s;
}

double textToNumber(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  const std::string t = text.substr(b, e - b);
  if (t.empty()) throw VbError(vberr::TypeMismatch);
  // Only sign, digits, one point and an exponent may appear.
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false, point = false;
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || (t[i] == '.' && !point))) {
    if (t[i] == '.') point = true;
    else digits = true;
    ++i;
  }
  if (digits && i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j > start) i = j;
  }
  if (!digits || i != t.size()) throw VbError(vberr::TypeMismatch);
  return vbVal(t);
}

}  // namespace corv::desk
