/*
 * Splits a dialog filter string into entries and tests file names against wildcard patterns,
 * either directly or through a bracketed pattern for a case-sensitive matcher.
 */
#include "desk/mainwindow/filefilters.h"

#include <cctype>

#include "desk/services/textutil.h"
#include "desk/services/utilities.h"

namespace corv::desk {

std::vector<FileFilter> parseFileFilter(const std::string& vbFilter) {
  std::vector<FileFilter> out;
  const auto parts = splitToCollection(vbFilter, "|", true);
  // Parts are taken in twos: "A|*.x|B" gives A with "*.x", then B at index 2, where no part 3
  // exists, so B gets "*".
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    FileFilter f;
    f.description = parts[i];
    const std::string patterns = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
    for (const std::string& p : splitToCollection(patterns, ";", false)) {
      std::string pattern = vbTrim(p);
      if (!pattern.empty()) f.patterns.push_back(std::move(pattern));
    }
    if (f.description.empty() && f.patterns.empty()) continue;
    out.push_back(f);
  }
  return out;
}

std::string caseInsensitivePattern(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    // std::isalpha is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
bool match(const char* name, const char* pattern) {
  if (*pattern == '\0') return *name == '\0';
  // A star tries each remaining tail, the empty one included: "*.jpg" on "a.jpg" fails at "a.jpg"
  // and succeeds at ".jpg". It is tested before the end of the name, so "*" matches an empty name.
  if (*pattern == '*') {
    for (const char* n = name;; ++n) {
      if (match(n, pattern + 1)) return true;
      if (*n == '\0') return false;
    }
  }
  if (*name == '\0') return false;
  if (*pattern == '?' ||
      std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))
    return match(name + 1, pattern + 1);
  return false;
}
}  // namespace

bool matchesFilterPattern(const std::string& fileName, const std::string& pattern) {
  return match(fileName.c_str(), pattern.c_str());
}

}  // namespace corv::desk
