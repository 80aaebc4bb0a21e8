/*
 * Text helpers that work byte by byte, without the locale: letter case is folded for A to Z alone,
 * so the bytes of accented UTF-8 letters must match exactly. The two refusal functions return the
 * empty text for acceptable input, otherwise the message to show.
 */
#include "desk/services/textutil.h"

#include <algorithm>

#include "desk/services/settingsmodule.h"

namespace corv::desk {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
  // The size test comes first: with a longer ending the subtraction would wrap around.
  return text.size() >= ending.size() && equalsNoCase(text.substr(text.size() - ending.size()), ending);
}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

namespace {
std::string trimmedOf(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // Some character outside blanks exists here, so the second search cannot fail: "  ab " gives
  // first 2, last 3, length 2.
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}
}  // namespace

std::string vbTrim(std::string_view text) { return trimmedOf(text, " "); }
std::string trimSpacesAndTabs(std::string_view text) { return trimmedOf(text, " \t"); }

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty search text would match without moving pos on, and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out += text.substr(pos, hit - pos);
    out += to;
    // Going on behind the hit keeps inserted text from being searched again: "aa" to "a" turns
    // "aaa" into "aa".
    pos = hit + from.size();
  }
  out += text.substr(pos);
  return out;
}

std::string lineBreakRefusal(const std::string& field, std::string_view text) {
  // Line ends at the very end are tolerated but stay in the caller's text: "a\r\n" passes, "a\nb"
  // is refused.
  if (trimTrailingNewlines(std::string(text)).find_first_of("\r\n") == std::string::npos) return {};
  return field + " holds a line break inside its text: a box of one line takes one line (a script, a batch file "
                 "or a command line it goes into could not hold it). Type or paste it as one line.";
}

std::string ownFolderNameRefusal(const std::string& field, std::string_view name) {
  // Both separators count on every platform, and "..." passes.
  const bool fileNameAlone = !name.empty() && name != "." && name != ".." &&
                             std::none_of(name.begin(), name.end(), isPathSeparator);
  if (fileNameAlone) return {};
  return field + " \"" + std::string(name) + "\" is not a file name alone: a name the program keeps in a folder of "
         "its own may hold no \"/\" or \"\\\", and cannot be empty, \".\" or \"..\".";
}

}  // namespace corv::desk
