// Path helpers: existence and name splitting. "/" separates folders; "\" from
// paths stored on Windows is taken as a separator too; "C:" as the first two
// characters is a drive.
#pragma once

#include <string>

namespace corv::desk {

class cFileChecker {
 public:
  // True when a file or folder of that name exists (a trailing separator is
  // ignored); a name with "*" or "?" exists when anything matches it.
  bool FileExists(const std::string& name) const;
  // The text after the last separator (the whole name when there is none).
  std::string ShortName(const std::string& name) const;
  // The text before the last separator ("/" for a name in the root); with no
  // separator but ":" as second character the drive ("C:"); otherwise empty.
  std::string pathName(const std::string& name) const;
  // The name cut before its last separator, after one trailing separator has
  // been ignored; unchanged when there is no separator.
  std::string removeLastPathComponent(const std::string& name) const;
  // The name without the extension of its file name (a dot in a folder name is
  // no extension); unchanged when the file name has no dot.
  std::string removeExtension(const std::string& name) const;
  // The extension of the file name, without the dot; empty when there is none.
  std::string getExtension(const std::string& name) const;
  // True when the file name has a dot.
  bool hasExtension(const std::string& name) const;
  // hasExtension, and the name ends with `extension` (any letter case).
  bool hasExtensionMatching(const std::string& name, const std::string& extension) const;
  // True for "/...", "\\server\..." and "C:...".
  bool isAbsolute(const std::string& name) const;
  // The name when absolute; else folder + "/" + name (logged).
  std::string makeAbsolute(const std::string& name, const std::string& folder) const;
};

}  // namespace corv::desk
