// What a processing run records of the files it makes beside the photographs.
//
// A run that writes beside the photographs holds a claim file there (corvdesk
// makes and holds it); everything the run, its batch file and its stage
// programs do on their own to a file there is proven by the records in that
// file, never guessed from a name or a modification time:
//
// - "parts: <token>": every stage writes its outputs under part names that
//   carry this token (partNameOf: in the hidden folder ".part-<token>" beside
//   the outputs, which the run makes), never under a name the user sees: a
//   file in that folder is the run's, whatever state its writer left it in.
// - "made: <device> <inode> <size> <modification time in ns> <path>": a file
//   the run made, recorded before it was put under the name the user sees (a
//   rename keeps all four, so the record still matches it there). A file at
//   one of the run's names that matches no record is not the run's.
// - "aside: <device> <inode> <size> <modification time in ns> <path>": an
//   earlier output the run moved aside to path ("<output>.previous", ...),
//   recorded before the rename. Only such a file is ever put back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corv::platform {

// A file's identity: the same file, unchanged since it was recorded.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, modified = 0;  // modification time in nanoseconds
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path (never through a link); nothing
// when no regular file is there.
std::optional<FileIdentity> identityOf(const std::string& path);

// A new token for a run's part names: twelve lowercase hexadecimal digits.
std::string newPartToken();

// The part name of an output: the same name in the run's part folder beside
// it (".part-<token>/<name>"). A stage told an output base writes
// partNameOf(base) + the rest, which is the part name of base + the rest.
std::string partNameOf(const std::string& output, const std::string& token);

// The run's part folder in folder (folder + "/.part-<token>").
std::string partFolderOf(const std::string& folder, const std::string& token);

// True when path lies in a part folder (of any run): a file a stage wrote
// that was never put under its name.
bool inPartFolder(const std::string& path);

// The record lines (each ends with a line feed; a path holding a line break
// gives an empty text: such a name is never recorded, nor written).
std::string partsRecordLine(const std::string& token);
std::string madeRecordLine(const FileIdentity& identity, const std::string& path);
std::string asideRecordLine(const FileIdentity& identity, const std::string& path);

// The records of a claim file's text.
struct RunRecords {
  std::string token;  // empty: the run named no part token
  std::vector<std::pair<FileIdentity, std::string>> made, asides;

  // True when the file at path is one the run made (its identity is among
  // the made records, under whatever name the run recorded it).
  bool madeFileAt(const std::string& path) const;
  // True when the file at path is an earlier output the run set aside there.
  bool setAsideAt(const std::string& path) const;
};
RunRecords readRunRecords(std::string_view claimText);

// The records of the run going on that makes output: those of the claim
// file beside it that names output among the run's outputs ("output: <path>")
// and that a run holds (locked); nothing when there is none (a batch file run
// by hand, or a run whose claim is gone). A stage program that derives its
// output name itself writes under partNameOf(output, token); the batch file's
// clean-up deletes, renames or recycles a file at one of the run's names only
// while it is one the run made (madeFileAt).
std::optional<RunRecords> recordsOfRunMaking(const std::string& output);


// The most of a claim file any of its readers reads.
inline constexpr std::size_t kClaimReadLimit = 16 << 20;

// The text of a regular file (never through a link; at most limit bytes);
// nothing when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit = 1 << 20);
// The same for the regular file open at fd, read from its start.
std::optional<std::string> readSmallFile(int fd, std::size_t limit);

// Adds text to the end of an existing regular file (never through a link) in
// one write; false when it was not all written.
bool appendToFile(const std::string& path, std::string_view text);

// Renames from to to only when nothing stands at to; false (errno EEXIST
// when something does) otherwise.
bool renameToFreeName(const std::string& from, const std::string& to);

}  // namespace corv::platform
