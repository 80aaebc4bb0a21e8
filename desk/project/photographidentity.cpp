/*
 * Reduces a path to an identity, its normalised lower-case text plus the file's device and inode,
 * and compares identities instead of raw strings. The list searches work out each path's identity
 * once, outside the pairwise loop, so the disk is not asked again for every comparison. Nothing is
 * kept between calls.
 */
#include "desk/project/photographidentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "desk/services/textutil.h"

namespace corv::desk {

namespace fs = std::filesystem;

PhotographIdentity photographIdentity(const std::string& path, bool withFile) {
  PhotographIdentity id;
  if (path.empty()) return id;
  std::error_code ec;
  fs::path p(path);
  if (p.is_relative()) {
    const fs::path absolute = fs::absolute(p, ec);
    if (!ec) p = absolute;
  }
  // Normalising is purely textual: "dir/sub/../X.jpg" ends in "dir/x.jpg" without consulting the
  // disk.
  id.normalPath = toLowerAscii(p.lexically_normal().string());
  struct stat st {};
  // stat follows symbolic links, so a link and its target get equal numbers; it takes the path as
  // given, since lower-casing could miss the file.
  if (withFile && ::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  return id;
}

bool samePhotograph(const PhotographIdentity& a, const PhotographIdentity& b) {
  if (!a.normalPath.empty() && a.normalPath == b.normalPath) return true;
  // Both must exist, otherwise two missing files would match on their zero defaults.
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

bool samePhotograph(const std::string& a, const std::string& b) {
  return samePhotograph(photographIdentity(a), photographIdentity(b));
}

namespace {

std::vector<PhotographIdentity> identities(const std::vector<std::string>& paths) {
  std::vector<PhotographIdentity> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) ids.push_back(photographIdentity(path));
  return ids;
}

}  // namespace

SamePhotographPair findSamePhotographTwice(const std::vector<std::string>& paths) {
  const std::vector<PhotographIdentity> ids = identities(paths);
  // The later position drives the outer loop: {a, b, b, a} gives {2, 3}, not {1, 4}.
  for (std::size_t j = 1; j < ids.size(); ++j)
    for (std::size_t i = 0; i < j; ++i)
      if (samePhotograph(ids[i], ids[j])) return {i + 1, j + 1};
  return {};
}

SamePhotographPair findPhotographAmong(const std::vector<std::string>& photographs,
                                       const std::vector<std::string>& names) {
  const std::vector<PhotographIdentity> known = identities(photographs);
  for (std::size_t j = 0; j < names.size(); ++j) {
    const PhotographIdentity name = photographIdentity(names[j]);
    for (std::size_t i = 0; i < known.size(); ++i)
      if (samePhotograph(known[i], name)) return {i + 1, j + 1};
  }
  return {};
}

}  // namespace corv::desk
