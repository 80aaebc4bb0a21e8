/*
 * Sorts what stands at a run's output names into files the run made, earlier outputs it set aside,
 * unfinished parts and everything else, then acts on that sorting. runRecordsAt supplies the
 * records, judgeRunFiles holds the disk against them, and putBackSetAside and removePartFolders
 * work from its result. The order matters to callers: an output name must be free before its
 * earlier version can return, and a part folder goes only once its files are gone.
 */
#include "desk/services/runfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/atomicfile.h"

namespace corv::desk {
namespace {

std::string pathIn(const std::string& folder, const std::string& name) {
  // For the root this gives "/name" rather than "//name".
  return (folder == "/" ? std::string() : folder) + "/" + name;
}

// "<output>.previous", "<output>.previous1", ...
bool isPreviousOf(std::string_view name, std::string_view output) {
  constexpr std::string_view kPrevious = ".previous";
  if (!name.starts_with(output) || name.substr(output.size()).substr(0, kPrevious.size()) != kPrevious) return false;
  const std::string_view number = name.substr(output.size() + kPrevious.size());
  // For the output pano.tif, "pano.tif.previous12" leaves "12" and passes; "pano.tif.previous"
  // leaves nothing, which all_of accepts; "pano.tif.previous.bak" fails at the dot.
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

platform::RunRecords runRecordsAt(const std::string& claimPath) {
  if (claimPath.empty()) return {};
  const std::optional<std::string> text = platform::readSmallFile(claimPath, platform::kClaimReadLimit);
  return text ? platform::readRunRecords(*text) : platform::RunRecords{};
}

JudgedRunFiles judgeRunFiles(const platform::RunRecords& records, const std::vector<std::string>& outputs) {
  JudgedRunFiles judged;
  // Outputs are grouped by folder so that each folder is listed, and its part folder judged, once
  // however many outputs share it.
  std::vector<std::string> folders;
  for (const std::string& output : outputs)
    if (!output.empty()) addOnce(folders, platform::folderOf(output));
  for (const std::string& folder : folders) {
    const std::vector<std::string> names = platform::namesInFolder(folder);
    // The outputs of this folder, each once.
    std::vector<std::string> here;
    for (const std::string& output : outputs)
      if (!output.empty() && platform::folderOf(output) == folder) addOnce(here, platform::fileNameOf(output));
    for (const std::string& name : here) {
      const std::string path = pathIn(folder, name);
      struct stat st {};
      // lstat sees a link itself, even one whose target is gone, so such a name still counts as
      // occupied and is judged.
      if (::lstat(path.c_str(), &st) == 0) {
        if (records.madeFileAt(path)) addOnce(judged.made, path);
        else addOnce(judged.notMade, path);
      }
      for (const std::string& other : names) {
        if (!isPreviousOf(other, name)) continue;
        const std::string aside = pathIn(folder, other);
        if (records.setAsideAt(aside)) judged.setAside.emplace_back(aside, path);
        else addOnce(judged.notMade, aside);
      }
    }
    // The part folder's name is built from the token, so without one there is nothing to look for.
    if (records.token.empty()) continue;
    // The run's part folder: every file in it is a stage's output the run
    // never put under its name.
    const std::string partFolder = platform::partFolderOf(folder, records.token);
    struct stat st {};
    // A link, or a folder owned by another user, is passed over here; it never enters partFolders,
    // so removePartFolders does not touch it.
    if (::lstat(partFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    judged.partFolders.push_back(partFolder);
    for (const std::string& name : platform::namesInFolder(partFolder)) {
      const std::string path = pathIn(partFolder, name);
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) addOnce(judged.parts, path);
    }
  }
  // The newest copy set aside comes back first.
  std::sort(judged.setAside.begin(), judged.setAside.end(),
            [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first > b.first; });
  return judged;
}

void removePartFolders(const JudgedRunFiles& judged) {
  // rmdir fails on a folder that still holds something, so leftover files keep their folder and
  // the result needs no check.
  for (const std::string& folder : judged.partFolders) ::rmdir(folder.c_str());
}

int putBackSetAside(const JudgedRunFiles& judged) {
  int back = 0;
  // With several earlier versions of one output, the first that moves takes the name; the later
  // ones find it taken and stay, so they are not counted.
  for (const auto& [aside, output] : judged.setAside)
    if (platform::renameToFreeName(aside, output)) ++back;
  return back;
}

std::string notMadeText(std::vector<std::string> notMade) {
  if (notMade.empty()) return {};
  // The list came by value, so sorting it leaves the caller's order alone and makes the text
  // independent of the order of discovery.
  std::sort(notMade.begin(), notMade.end());
  if (notMade.size() == 1) return "the run did not make " + notMade.front() + ", which stays where it is";
  std::string text = "the run did not make these files at its names: ";
  for (std::size_t i = 0; i < notMade.size(); ++i) text += (i > 0 ? ", " : "") + notMade[i];
  return text + "; they stay where they are";
}

}  // namespace corv::desk
