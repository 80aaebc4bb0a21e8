// corverase: deletes one file, or the files that match one wildcard pattern
// (* and ? in the last part of the path), quietly and without a command
// interpreter. Folders are never deleted.
//
//   corverase path-or-pattern
//
// Exit code 0 when everything named was deleted; 1 without an argument, when
// nothing matched or a file could not be deleted (then the failing command is
// shown as "<code>: del /q "<argument>"").
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Windows wildcard matching: '*' any run of characters, '?' one character;
// nothing else is special. A pattern ending in ".*" also matches names
// without an extension, so "*.*" matches every file.
bool matchWildcard(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool matches(std::string_view name, std::string_view pattern) {
  if (matchWildcard(name, pattern)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         matchWildcard(name, pattern.substr(0, pattern.size() - 2));
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Deletes one directory entry that is not a folder; reports a failure.
bool deleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  std::printf("%s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

int erase(const std::string& argument) {
  const auto slash = argument.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : argument.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? argument : argument.substr(slash + 1);

  if (pattern.find_first_of("*?") == std::string::npos) {
    struct stat st {};
    if (lstat(argument.c_str(), &st) != 0) {
      std::printf("Could Not Find %s\n", argument.c_str());
      return 1;
    }
    if (S_ISDIR(st.st_mode)) {
      std::printf("%s is a folder, not a file\n", argument.c_str());
      return 1;
    }
    return deleteFile(argument) ? 0 : 1;
  }

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    std::printf("Could Not Find %s\n", argument.c_str());
    return 1;
  }
  int found = 0;
  bool failed = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !matches(name, pattern)) continue;
    const std::string path = joinPath(folder, name);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    ++found;
    if (!deleteFile(path)) failed = true;
  }
  closedir(dir);
  if (found == 0) {
    std::printf("Could Not Find %s\n", argument.c_str());
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string argument = argv[1];
  const int result = erase(argument);
  if (result != 0) std::printf("%d: %s\n", result, ("del /q \"" + argument + "\"").c_str());
  return result;
}
