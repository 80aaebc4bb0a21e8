/*
 * Holds an ini file in memory as sections of lines, where each line keeps its raw spelling and
 * line end beside the key and value read from it. Content comes in through load, which accepts
 * regular files that pass whyNotText, and then parse; it goes out through text, which joins the
 * raw lines, and save, which hands the result to replaceFileContent. Lookups read the decoded
 * fields while text writes only the raw ones, so set has to change both together. Methods that
 * take a section name go through findSection, so they agree on which section of a repeated name
 * counts.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/textfile.h"

namespace corv::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result points into the characters of s and is valid only as long as they are.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded: the bytes of other letters must match exactly, whatever their case.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// parse cuts the name at the first "]" and trims it, so a name breaking these rules would read
// back as a different one.
void checkSectionName(std::string_view name) {
  if (name.empty() || hasLineBreak(name) || name.find(']') != std::string_view::npos || trim(name) != name)
    throw std::invalid_argument("ini: bad section name");
}

// parse splits at the first "=", trims the key, and takes a leading "[" as a header and ";" as a
// comment; a key breaking these rules would be lost or changed on the next load.
void checkKey(std::string_view key) {
  if (key.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos || trim(key) != key ||
      key.front() == '[' || key.front() == ';')
    throw std::invalid_argument("ini: bad key name");
}

// Why a file of this mode (neither a regular file nor a folder) is neither
// read nor written.
std::string notRegularFile(mode_t mode) {
  const char* kind = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return std::string("it is ") + kind + ", not a regular file";
}

// The answer of load and save for something at path that is not a regular
// file (st: what stat says of it).
int refuseNotRegular(const struct stat& st, std::string* why) {
  // For a folder *why is left alone; load and save have emptied it beforehand.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (why) *why = notRegularFile(st.st_mode);
  return EINVAL;
}

}  // namespace

std::string IniFile::decodeValue(std::string_view written) {
  std::string_view v = trim(written);
  // The size test keeps a lone quote character from counting as both ends of a pair. Only one pair
  // goes: ""a"" reads as "a" with its quotes.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return std::string(v);
}

std::string IniFile::encodeValue(std::string_view value) {
  std::string v(value);
  // Done before the blank test below, so a value ending in a line feed now ends in a blank and
  // gets quoted.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  // Written bare, 'a' would read back as a; written as "'a'" it keeps its single quotes, since
  // decodeValue removes just the outer pair.
  const bool enclosed = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  if (!v.empty() && (isBlank(v.front()) || isBlank(v.back()) || enclosed)) return '"' + v + '"';
  return v;
}

void IniFile::clear() {
  sections_.clear();
  byteOrderMark_ = false;
  lineEnd_ = "\r\n";
}

void IniFile::parse(std::string_view text) {
  clear();
  byteOrderMark_ = startsWithByteOrderMark(text);
  text = withoutByteOrderMark(text);
  // Points into sections_, whose growth may move the elements, so it is set anew after each
  // push_back.
  Section* current = nullptr;
  bool endSeen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    Line l;
    l.raw = std::string(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) {
      // CR LF counts as one line end; taken as two it would add an empty line after each line.
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') pos += 2;
      else pos += 1;
      l.end = std::string(text.substr(end, pos - end));
      if (!endSeen) lineEnd_ = l.end;
      endSeen = true;
    }

    const std::string_view t = trim(l.raw);
    if (!t.empty() && t.front() == '[') {
      std::string_view name = t.substr(1);
      const std::size_t close = name.find(']');
      // Without a "]" the rest of the line is the name. Text after the "]" is not part of it but
      // survives in the raw header line.
      if (close != std::string_view::npos) name = name.substr(0, close);
      // name is a view into l.raw. Braced initializers run left to right, so the name is copied
      // before l is moved away.
      sections_.push_back(Section{std::string(trim(name)), true, std::move(l), {}});
      current = &sections_.back();
      continue;
    }
    // Lines before the first header go into a section without one, which findSection skips and
    // text writes without a header line.
    if (!current) {
      sections_.push_back(Section{{}, false, {}, {}});
      current = &sections_.back();
    }
    // The first "=" splits the line: "a=b=c" gives key a and value b=c.
    const std::size_t eq = t.find('=');
    if (!t.empty() && t.front() != ';' && eq != std::string_view::npos) {
      l.isEntry = true;
      l.key = std::string(trim(t.substr(0, eq)));
      l.value = decodeValue(t.substr(eq + 1));
    }
    current->lines.push_back(std::move(l));
  }
}

int IniFile::load(const std::string& path, std::string* why) {
  clear();
  if (why) why->clear();
  // Opened without waiting (a named pipe nobody writes would keep open() and
  // read() waiting for ever) and read only when it is a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved first because the stat below may overwrite errno.
    const int error = errno;
    // Some things cannot be opened at all (a socket): say what they are.
    struct stat st {};
    if (error != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return refuseNotRegular(st, why);
    return error;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // Checked on the open descriptor, so the answer is about the very file that is read below.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuseNotRegular(st, why);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Tested before parse, so a refused file leaves the object empty as clear made it.
  if (std::string notText = whyNotText(content); !notText.empty()) {
    if (why) *why = std::move(notText);
    return EILSEQ;
  }
  parse(content);
  return 0;
}

// Without the hasHeader test an empty name would match the lines before the first header.
const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (s.hasHeader && sameName(s.name, name)) return &s;
  return nullptr;
}

// The pointer holds only until sections_ next grows or is cleared.
IniFile::Section* IniFile::findSection(std::string_view name) {
  for (Section& s : sections_)
    if (s.hasHeader && sameName(s.name, name)) return &s;
  return nullptr;
}

// Only the first section of that name is searched: a key found solely in a later section of the
// same name reads as missing.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (!s) return std::nullopt;
  for (const Line& l : s->lines)
    if (l.isEntry && sameName(l.key, key)) return l.value;
  return std::nullopt;
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  if (auto v = value(section, key)) return *v;
  return std::string(defaultValue);
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sectionEntries(std::string_view section) const {
  std::vector<std::string> out;
  const Section* s = findSection(section);
  if (!s) return out;
  for (const Line& l : s->lines) {
    if (l.isEntry) {
      // Built from the decoded parts, so a line k = "v" comes out as k=v. Repeated keys are all
      // listed.
      out.push_back(l.key + "=" + l.value);
    } else {
      const std::string_view t = trim(l.raw);
      if (!t.empty() && t.front() != ';') out.emplace_back(t);
    }
  }
  return out;
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> out;
  for (const Section& s : sections_)
    if (s.hasHeader) out.push_back(s.name);
  return out;
}

IniFile::Line IniFile::newLine(std::string raw) const {
  Line l;
  l.raw = std::move(raw);
  l.end = lineEnd_;
  return l;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value, std::string_view after) {
  // Both checks come before any change, so a throw leaves the content as it was.
  checkSectionName(section);
  checkKey(key);
  const std::string encoded = encodeValue(value);
  // What a reader of the written line would get. It differs from value when that holds line
  // breaks, and storing it keeps value() the same before and after a save and load.
  const std::string decoded = decodeValue(encoded);
  Section* s = findSection(section);
  if (!s) {
    sections_.push_back(Section{std::string(section), true, newLine("[" + std::string(section) + "]"), {}});
    s = &sections_.back();
  }
  std::size_t insertAt = 0;
  std::optional<std::size_t> afterAt;
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    Line& l = s->lines[i];
    if (!l.isEntry) continue;
    if (sameName(l.key, key)) {
      if (l.value == decoded) return;
      // The line keeps its spelling up to the value.
      std::size_t at = l.raw.find('=') + 1;
      while (at < l.raw.size() && isBlank(l.raw[at])) ++at;
      // An entry's raw line holds an "=", so the search above succeeds. Setting 2 on "Zoom = 1"
      // gives "Zoom = 2"; blanks after the old value go with it.
      l.raw = l.raw.substr(0, at) + encoded;
      l.value = decoded;
      return;
    }
    // The loop runs on after this match, since the key itself may still follow and must then be
    // changed in place.
    if (!after.empty() && !afterAt && sameName(l.key, after)) afterAt = i + 1;
    // Counts up to the last entry only, so blank lines and comments that end the section stay
    // below the new line. Without entries it stays 0, right under the header.
    insertAt = i + 1;
  }
  Line l = newLine(std::string(key) + "=" + encoded);
  l.isEntry = true;
  l.key = std::string(key);
  l.value = decoded;
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(afterAt.value_or(insertAt)), std::move(l));
}

void IniFile::removeKey(std::string_view section, std::string_view key) {
  Section* s = findSection(section);
  if (!s) return;
  // Repeated keys go too; otherwise the next one would become the key's value.
  std::erase_if(s->lines, [&](const Line& l) { return l.isEntry && sameName(l.key, key); });
}

std::string IniFile::text() const {
  // Headers and lines are gathered into one list so that the loop below can tell which line is the
  // file's last.
  std::vector<const Line*> lines;
  for (const Section& s : sections_) {
    if (s.hasHeader) lines.push_back(&s.header);
    for (const Line& l : s.lines) lines.push_back(&l);
  }
  std::string out = byteOrderMark_ ? std::string(kUtf8ByteOrderMark) : std::string();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i]->raw;
    // A last line without a line end gets one when lines were added after it.
    out += lines[i]->end.empty() && i + 1 < lines.size() ? lineEnd_ : lines[i]->end;
  }
  return out;
}

int IniFile::save(const std::string& path, std::string* why) const {
  if (why) why->clear();
  // Where the path leads must be a regular file or nothing yet (a link that
  // leads nowhere names the file to make); a pipe or a device is never
  // written into, and a link of a loop is never replaced.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOENT falls through to the write; every other failure of stat ends here with nothing
    // written.
    if (errno != ENOENT) return errno;
  } else if (!S_ISREG(st.st_mode)) {
    return refuseNotRegular(st, why);
  }
  return replaceFileContent(path, text());
}


}  // namespace corv::platform
