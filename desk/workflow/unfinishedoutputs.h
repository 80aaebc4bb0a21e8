// Outputs of a processing run that did not finish. A stage program that is
// stopped, or finds the disk full, may leave its output behind half written:
// enblend, for one, writes a TIFF's 8-byte header first and its directory
// last. No such file may stay under a final or intermediate output name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

// True when the file holds only part of an image: an empty file, or a TIFF
// (classic or BigTIFF) without a directory, or whose directories or image
// data lie beyond its end. Any other file, and a missing one, is taken as it is.
bool holdsPartOfAnImage(const std::string& path);

// Removes every file of the list that was last written at or after `since`
// (seconds since the epoch) and holds only part of an image; the files removed.
std::vector<std::string> removePartialOutputs(const std::vector<std::string>& files, std::int64_t since);

// The outputs of a failed run that may not stay beside the photographs, each
// once: every file of the list last written at or after `since` that holds
// only part of an image, and, when the run failed at a blend check
// (failedAtBlendCheck), the blends of the stage whose check failed: the last
// list of judgedBlends (one list per stage, in the order of the checks) that
// holds a blend written at or after `since`, those blends of it.
std::vector<std::string> brokenOutputs(const std::vector<std::string>& files, std::int64_t since,
                                       const std::vector<std::vector<std::string>>& judgedBlends,
                                       bool failedAtBlendCheck);

// While it lives, an interrupt that ends the program (SIGTERM, SIGINT, SIGHUP)
// removes the partial outputs among the files once the run's programs have
// ended, as removePartialOutputs does.
class PartialOutputGuard {
 public:
  PartialOutputGuard(const std::vector<std::string>& files, std::int64_t since);
  ~PartialOutputGuard();
  PartialOutputGuard(const PartialOutputGuard&) = delete;
  PartialOutputGuard& operator=(const PartialOutputGuard&) = delete;

 private:
  std::uint64_t id_;
};

}  // namespace corv::desk
