// The module "Utilities": command line and numbered file lists, folders and the
// shell, option parsing in command and script lines, byte routines, and the
// text and collection routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "desk/services/cSorter.h"
#include "desk/services/itemtext.h"
#include "desk/services/keyedcollection.h"

namespace corv::desk {

// ---- Command line and file lists ------------------------------------------

// Stores the program's arguments at start-up (argv[1] onwards).
void setCommandLineArgs(int argc, const char* const* argv);
// The stored arguments; one empty element when there are none.
std::vector<std::string> commandLineArgs();

// Every "-" between two file names replaced by the existing numbered files
// between them (the walk counts the first name's digit run up to the second's,
// across a wrap such as 99 -> 00, and ends there at the latest).
std::vector<std::string> interpolateFileList(const std::vector<std::string>& list);
// The name with its file name's first digit run counted up by one (every
// occurrence of the run replaced; 999 wraps to 000); empty without a run.
std::string nextNumberedFilename(const std::string& fileName);
// The first run of digits that is followed by another character; empty when none.
std::string firstDigitRun(const std::string& text);
// The files of a NUL-separated multi-selection (folder, then names).
std::vector<std::string> splitMultiSelectFilenames(const std::string& text);

// ---- Folders and the shell ------------------------------------------------

// $XDG_CONFIG_HOME (when absolute), else ~/.config; created when missing.
// Without a trailing separator; empty on failure.
std::string getAppDataFolder();
// getAppDataFolder()/Corvanta (the program folder when there is none); with
// create, made when missing.
std::string getAppDataSubFolder(bool create);
// The folder of the running program, without a trailing separator.
std::string programFolder();
// Bytes available to the caller, total and free on the file system of an
// absolute folder; logged. False for anything else or a failure.
bool getDiskSpace(const std::string& folder, double& available, double& total, double& freeBytes);
// " (x86)" for a 32-bit program, " (x64)" for a 64-bit one (ELF, or PE), " (1)"
// for a DOS program, "" when the file is no program or unreadable.
std::string binaryTypeLabel(const std::string& programPath);
// A regular file this process may run.
bool isExecutableFile(const std::string& path);
// Opens a file or address with its default handler (xdg-open); an executable
// program is started with the parameters. An empty target opens the maker's
// home page. Above 32 means started, as the shell's codes.
int OpenFileOrLocation(const std::string& target, const std::string& parameters);
// The text to standard output as a line of its own (a line end is added
// unless the text ends with one).
void writeToConsole(const std::string& text);
inline bool isRunningInIDE() { return false; }

// ---- Option parsing (case-sensitive, 1-based positions) --------------------

// The position just after the first occurrence of search at or after start
// (start moves there), or 0.
std::size_t findEndOf(std::size_t& start, const std::string& line, const std::string& search);
// The value directly after the option text: a double-quoted value with its
// quotes, else up to the next blank.
std::string getOptionValue(const std::string& line, const std::string& option);
// The line without the option text (and, with removeValue, its value).
std::string removeOption(const std::string& line, const std::string& option, bool removeValue);

// ---- Bytes -----------------------------------------------------------------

// order 1: first byte least significant; 0: first byte most significant; else 0.
double bytesToNumber(std::string_view bytes, int order);
// low + high x 2^32, each half unsigned.
double largeIntegerToDouble(std::int32_t low, std::int32_t high);

// ---- Text ------------------------------------------------------------------

std::string quoteString(const std::string& text);
std::string unquoteString(const std::string& text);
std::string removeLeadingChars(std::size_t count, const std::string& text);
std::string trimAtNull(const std::string& text);
std::string removeOccurrences(const std::string& text, const std::string& search, int count);
// 1-based position of the last occurrence, 0 when absent.
std::size_t lastPositionOf(const std::string& text, const std::string& search);
std::string backslashesToSlashes(const std::string& text);
std::vector<std::string> splitToCollection(const std::string& text, const std::string& delimiter,
                                           bool keepEmptyParts);

// ---- Collections (vectors or keyed collections; equal as ==) ---------------

namespace detail {
template <class T>
void appendItem(std::vector<T>& list, const T& item) { list.push_back(item); }
template <class T>
void appendItem(KeyedCollection<T>& list, const T& item) { list.add(item); }
template <class C>
std::size_t itemCount(const C& list) { return static_cast<std::size_t>(std::distance(list.begin(), list.end())); }
}  // namespace detail

// The items as a zero-based array; error 9 for an empty list.
template <class C>
auto collectionToArray(const C& list) {
  using T = std::decay_t<decltype(*list.begin())>;
  std::vector<T> out(list.begin(), list.end());
  if (out.empty()) throw VbError(vberr::SubscriptOutOfRange);
  return out;
}

template <class C>
std::string joinCollection(const C& list, const std::string& delimiter) {
  std::string out;
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += delimiter;
    out += itemText(item);
    first = false;
  }
  return out;
}

template <class C>
std::string joinQuotedCollection(const C& list, const std::string& delimiter) {
  std::string out;
  bool first = true;
  for (const auto& item : list) {
    if (!first) out += delimiter;
    out += quoteString(itemText(item));
    first = false;
  }
  return out;
}

template <class C>
C concatenateCollections(const C& first, const C& second) {
  C out;
  for (const auto& item : first) detail::appendItem(out, item);
  for (const auto& item : second) detail::appendItem(out, item);
  return out;
}

template <class C, class V>
bool collectionContains(const C& list, const V& value) {
  for (const auto& item : list)
    if (item == value) return true;
  return false;
}

template <class C>
C unionOfCollections(const C& first, const C& second) {
  C out;
  for (const auto& item : first) detail::appendItem(out, item);
  for (const auto& item : second)
    if (!collectionContains(out, item)) detail::appendItem(out, item);
  return out;
}

// Sorts the list itself (as cSorter::SortCollection) and returns a copy
// without repeated neighbouring items.
template <class C>
C sortedDistinctItems(C& list) {
  cSorter().SortCollection(list);
  C out;
  bool first = true;
  const auto* previous = static_cast<const std::decay_t<decltype(*list.begin())>*>(nullptr);
  for (const auto& item : list) {
    if (first || !(item == *previous)) detail::appendItem(out, item);
    previous = &item;
    first = false;
  }
  return out;
}

template <class C>
bool sameCollectionItems(const C& first, const C& second) {
  if (detail::itemCount(first) != detail::itemCount(second)) return false;
  for (const auto& item : first)
    if (!collectionContains(second, item)) return false;
  return true;
}

// True when an item is stored under the key and is not null.
template <class T>
bool collectionHasKey(const KeyedCollection<T>& list, const std::string& key) {
  const T* item = list.find(key);
  if (!item) return false;
  if constexpr (std::is_pointer_v<T> || requires { typename T::element_type; }) return *item != nullptr;
  else return true;
}

}  // namespace corv::desk
