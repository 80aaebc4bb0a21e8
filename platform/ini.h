// Ini ("private profile") files with the semantics Windows programs expect:
//
//   - section headers "[name]", then lines "key=value";
//   - section and key names match without regard to letter case; when a name
//     occurs twice, the first one wins;
//   - values are read without surrounding blanks and tabs and without one pair
//     of enclosing quotes (double or single);
//   - a missing key reads as the caller's default;
//   - CR LF, LF and a lone CR all end lines; a line whose first non-blank
//     character is ";" is a comment; lines before the first section belong to
//     no section;
//   - the file is written whole to a temporary file beside the target that is
//     then renamed over it.
//
// A file read and written again keeps every line as it stood, byte for byte:
// comments, blank lines, sections and keys nobody set, the spelling and
// spacing of each line, a UTF-8 byte-order mark and each line's own line end.
// Only the line of a key whose value is set to something else changes; new
// lines take the file's line end (CR LF in a new file).
//
//   IniFile ini;
//   ini.load(path);                         // errno; a missing file reads as empty
//   std::string v = ini.get("General", "ZoomFactor");
//   ini.set("General", "ZoomFactor", "1.5");
//   ini.save(path);
//
// Values are written so that they read back unchanged: one with leading or
// trailing blanks, or that is itself enclosed in quotes, is written inside a
// pair of double quotes. A value cannot hold a line break: CR and LF in a
// value are written as blanks.
#pragma once

#include "platform/atomicfile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv::platform {

class IniFile {
 public:
  IniFile() = default;

  // Reads the file (through symbolic links). 0 on success, else the errno of
  // the failure, and on failure the object is left empty:
  //   ENOENT  nothing there (a link that leads nowhere too);
  //   EISDIR  a folder;
  //   EINVAL  something that is not a regular file (a named pipe, a device, a
  //           socket): never opened in a way that could wait or read for
  //           ever; *why says what it is ("it is a named pipe (FIFO), not a
  //           regular file");
  //   EILSEQ  bytes that are no text, such as UTF-16: *why holds whyNotText's
  //           answer.
  // *why (when given) is empty for the other errors.
  int load(const std::string& path, std::string* why = nullptr);
  // Replaces the content by the text of an ini file.
  void parse(std::string_view text);

  // The value of the key in the section; nothing when either is missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // The value, or the default when the key is missing.
  std::string get(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  bool hasSection(std::string_view section) const;
  // Every line of the section (first section of that name) as "key=value", in
  // file order, comments and blank lines left out; lines without "=" as they are.
  std::vector<std::string> sectionEntries(std::string_view section) const;
  // The section names in file order (as written).
  std::vector<std::string> sectionNames() const;

  // Sets the key's value: the first matching key of the first matching section
  // takes it (its line stays as it is when the value reads the same); a missing
  // key is added right after the key `after` when the section holds that one,
  // else after the section's last key, and a missing section at the end of the
  // file. Names may not be empty or hold line breaks, a section name no "]", a
  // key no "=" and no surrounding blanks, and a key may not begin with "[" or
  // ";" (std::invalid_argument).
  void set(std::string_view section, std::string_view key, std::string_view value, std::string_view after = {});
  // Removes every key of that name from the first matching section.
  void removeKey(std::string_view section, std::string_view key);
  void clear();

  // The whole file: the lines as read, set ones as written (see above).
  std::string text() const;
  // Writes text() to a temporary file beside path (created exclusively) and
  // renames it over path, keeping an existing file's permissions and writing
  // through a symbolic link: the file the link leads to is replaced (or
  // made, when the link leads nowhere yet) and the link stays. 0 on success,
  // else the errno of the failure; the previous file is untouched then. What
  // is there and is not a regular file is never written into nor replaced:
  // EISDIR for a folder, EINVAL for the rest (a named pipe, a device, a
  // socket; *why says what it is, as for load).
  int save(const std::string& path, std::string* why = nullptr) const;

  // How a value is written so that reading gives it back (see above).
  static std::string encodeValue(std::string_view value);
  // How a written value reads: trimmed, one pair of enclosing quotes removed.
  static std::string decodeValue(std::string_view written);

 private:
  struct Line {
    bool isEntry = false;
    std::string key;    // entries
    std::string value;  // entries: the value as read
    std::string raw;    // the line as it stands in the file, without its end
    std::string end;    // its line end; empty for a last line without one
  };
  struct Section {
    std::string name;
    bool hasHeader = true;  // false for the lines before the first header
    Line header;            // the header line ("[name]")
    std::vector<Line> lines;
  };

  const Section* findSection(std::string_view name) const;
  Section* findSection(std::string_view name);
  Line newLine(std::string raw) const;

  std::vector<Section> sections_;
  bool byteOrderMark_ = false;  // the file began with a UTF-8 byte-order mark
  std::string lineEnd_ = "\r\n";  // the file's first line end, for new lines
};

}  // namespace corv::platform
