// Whether two paths name one photograph. A photograph may be named by many
// spellings of its path ("dir/./x.jpg", "dir//x.jpg", "dir/sub/../x.jpg", a
// relative name beside an absolute one, other letter case, a symbolic or hard
// link): two names are one photograph when their normalised paths are equal
// without regard to letter case, or when both files exist and are the same
// file. Every way images enter a project uses this one comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

struct PhotographIdentity {
  std::string normalPath;  // absolute (against the working folder), lexically normal, lower-case ASCII
  bool exists = false;     // the file could be looked at: device and inode are valid
  std::uint64_t device = 0, inode = 0;
};

// The file is looked at only when withFile is set (without it, exists is false).
PhotographIdentity photographIdentity(const std::string& path, bool withFile = true);
bool samePhotograph(const PhotographIdentity& a, const PhotographIdentity& b);
bool samePhotograph(const std::string& a, const std::string& b);

// The first pair of paths in the list that name one photograph (1-based
// positions, first < second), or {0, 0}.
struct SamePhotographPair {
  std::size_t first = 0, second = 0;
};
SamePhotographPair findSamePhotographTwice(const std::vector<std::string>& paths);

// The first of the names that is one of the photographs: its position in
// names (second) and the photograph's position in photographs (first), both
// 1-based; {0, 0} when no name is.
SamePhotographPair findPhotographAmong(const std::vector<std::string>& photographs,
                                       const std::vector<std::string>& names);

}  // namespace corv::desk
