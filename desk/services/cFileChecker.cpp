/*
 * Answers questions about path names by working on their text; FileExists is the one method that
 * asks the file system. The two helpers find a cut position, the last separator or the extension's
 * dot, and the name methods cut there. The object holds no state, so calls may come in any order.
 */
#include "desk/services/cFileChecker.h"

#include <glob.h>
#include <sys/stat.h>

#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

std::size_t lastSeparator(const std::string& name) { return name.find_last_of("/\\"); }

// Position of the dot that starts the file name's extension, or npos.
std::size_t extensionDot(const std::string& name) {
  // In "a.b/c" the last dot is at 1 and the separator at 3, so the dot belongs to the folder and
  // npos results. For ".profile" the dot at 0 counts, which makes the whole name an extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  const std::size_t sep = lastSeparator(name);
  if (sep != std::string::npos && sep > dot) return std::string::npos;
  return dot;
}

}  // namespace

bool cFileChecker::FileExists(const std::string& name) const {
  if (name.empty()) return false;
  // stat fails for a regular file written with a trailing "/", so the separator goes first.
  const std::string path = removeBackslash(name);
  if (path.find_first_of("*?") != std::string::npos) {
    glob_t g{};
    const int rc = glob(path.c_str(), GLOB_NOSORT, nullptr, &g);
    const bool found = rc == 0 && g.gl_pathc > 0;
    // Also runs after a failed glob; g was zeroed at its declaration.
    globfree(&g);
    return found;
  }
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return stat(path.c_str(), &st) == 0;
}

std::string cFileChecker::ShortName(const std::string& name) const {
  const std::size_t sep = lastSeparator(name);
  return sep == std::string::npos ? name : name.substr(sep + 1);
}

std::string cFileChecker::pathName(const std::string& name) const {
  const std::size_t sep = lastSeparator(name);
  if (sep != std::string::npos) return sep == 0 ? name.substr(0, 1) : name.substr(0, sep);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

std::string cFileChecker::removeLastPathComponent(const std::string& name) const {
  std::string n = name;
  // "/a/b/" becomes "/a/b" and yields "/a". For "a/" no separator is left, and the untouched name
  // is returned with its slash.
  if (!n.empty() && isPathSeparator(n.back())) n.pop_back();
  const std::size_t sep = lastSeparator(n);
  if (sep == std::string::npos) return name;
  return sep == 0 ? n.substr(0, 1) : n.substr(0, sep);
}

std::string cFileChecker::removeExtension(const std::string& name) const {
  const std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string cFileChecker::getExtension(const std::string& name) const {
  const std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool cFileChecker::hasExtension(const std::string& name) const {
  return extensionDot(name) != std::string::npos;
}

bool cFileChecker::hasExtensionMatching(const std::string& name, const std::string& extension) const {
  // The suffix may be given with or without its dot.
  return hasExtension(name) && endsWithNoCase(name, extension);
}

bool cFileChecker::isAbsolute(const std::string& name) const {
  if (!name.empty() && name[0] == '/') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  return name.size() >= 2 && name[0] == '\\' && name[1] == '\\';
}

std::string cFileChecker::makeAbsolute(const std::string& name, const std::string& folder) const {
  if (isAbsolute(name)) return name;
  const std::string result = addBackslash(folder) + name;
  debugOutput("Appending path to short filename: " + result);
  return result;
}

}  // namespace corv::desk
