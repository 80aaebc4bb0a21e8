// File-dialog filters written the Visual Basic way ("Image Files (*.jpg)|*.jpg;*.jpeg|All Files (*.*)|*.*")
// turned into description and pattern lists; the patterns match without
// regard to letter case, so "*.jpg" also finds "IMG_0001.JPG".
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;  // as written: "*.jpg"
};

// The filter's pairs; a trailing description without patterns gets "*".
std::vector<FileFilter> parseFileFilter(const std::string& vbFilter);

// A pattern whose letters match either case: "*.jpg" gives "*.[jJ][pP][gG]".
std::string caseInsensitivePattern(const std::string& pattern);

// True when the file name matches the pattern ("*" and "?" wildcards), letter
// case ignored.
bool matchesFilterPattern(const std::string& fileName, const std::string& pattern);

}  // namespace corv::desk
