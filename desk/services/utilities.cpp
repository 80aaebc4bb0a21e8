/*
 * Gathers the desk's free helper routines, from file lists and folders to program start, option
 * parsing, bytes and text. The stored arguments are the one state kept between calls, so
 * setCommandLineArgs has to run before commandLineArgs can return them. A file list passes through
 * interpolateFileList, where stepsBetween fixes the length of the walk and nextNumberedFilename
 * builds its names from firstDigitRun and incrementRun. The data folder is looked up in the user's
 * configuration first and falls back to the program's own folder. Launching sorts a target by its
 * first bytes and reports errno values as shell-style codes.
 */
#include "desk/services/utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "desk/services/cFileChecker.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/processlaunch.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace {

// A static inside the function is built on first use, so the list exists however early a caller
// asks for it. Callers get a reference to the one shared vector.
std::vector<std::string>& storedArgs() {
  static std::vector<std::string> args;
  return args;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run counted up by one with the same number of digits (wraps to zeros).
std::string incrementRun(std::string run) {
  // Works from the last digit to the left, carrying over nines: "199" turns its two nines into
  // zeros, then 1 into 2, and stops at "200". With nothing but nines the carry falls off the
  // front, so "99" gives "00".
  for (std::size_t i = run.size(); i-- > 0;) {
    if (run[i] == '9') {
      run[i] = '0';
    } else {
      ++run[i];
      break;
    }
  }
  return run;
}

// How many steps of incrementRun lead from run `from` to run `to` (same length).
// Returns false when the runs are too long to count.
bool stepsBetween(const std::string& from, const std::string& to, unsigned __int128& steps) {
  // 38 digits is the limit because modulus reaches 10^38, which still fits in 128 bits (about 3.4
  // x 10^38); 10^39 would overflow.
  if (from.size() != to.size() || from.size() > 38) return false;
  unsigned __int128 a = 0, b = 0, modulus = 1;
  for (std::size_t i = 0; i < from.size(); ++i) {
    a = a * 10 + static_cast<unsigned>(from[i] - '0');
    b = b * 10 + static_cast<unsigned>(to[i] - '0');
    modulus *= 10;
  }
  // A smaller end value means the count passes through zero: from "98" to "01" is 100 - (98 - 1) =
  // 3 steps, by way of 99 and 00.
  steps = b >= a ? b - a : modulus - (a - b);
  return true;
}

// No more names than this are tried between two entries of one range.
constexpr unsigned kMaxInterpolatedNames = 1000000;

}  // namespace

// ---- Command line and file lists ------------------------------------------

void setCommandLineArgs(int argc, const char* const* argv) {
  // Clearing first makes a second call replace the list instead of extending it. A null argv entry
  // is stored as an empty string, since a std::string can't be built from null.
  std::vector<std::string>& args = storedArgs();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

std::vector<std::string> commandLineArgs() {
  const std::vector<std::string>& args = storedArgs();
  // Callers may read element 0 without checking the size first.
  if (args.empty()) return {std::string()};
  return args;
}

std::string firstDigitRun(const std::string& text) {
  std::string run;
  for (char c : text) {
    if (isDigit(c)) {
      run += c;
    } else if (!run.empty()) {
      return run;
    }
  }
  // A run still open at the end of the text lands here as well: "img12.png" gives "12", but
  // "img12" gives an empty result.
  return {};
}

// Digits in the folder part stay as they are, because the run is looked up and replaced in the
// short name alone. The replacement also reaches into longer runs: in "img1_12.png" the run is
// "1", so the result is "img2_22.png".
std::string nextNumberedFilename(const std::string& fileName) {
  cFileChecker fc;
  const std::string folder = folderWithBackslash(fileName);
  const std::string name = fc.ShortName(fileName);
  const std::string run = firstDigitRun(name);
  if (run.empty()) return {};
  return folder + replaceAll(name, run, incrementRun(run));
}

std::vector<std::string> interpolateFileList(const std::vector<std::string>& list) {
  cFileChecker fc;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& entry = list[i];
    // A "-" at either end of the list has no neighbour on one side, so it is kept as an ordinary
    // entry.
    if (entry != "-" || i == 0 || i + 1 == list.size()) {
      out.push_back(entry);
      continue;
    }
    // The neighbours come from the input list, not from out, so names added for an earlier range
    // don't shift them. The entries themselves are copied on their own turns; when a check below
    // fails, just the "-" is dropped.
    const std::string& first = list[i - 1];
    const std::string& last = list[i + 1];
    debugOutput("File list interpolation: " + first + " - " + last);
    if (!equalsNoCase(fc.pathName(first), fc.pathName(last))) {
      debugOutput("Cannot interpolate between files in different directories");
      continue;
    }
    const std::string firstRun = firstDigitRun(fc.ShortName(first));
    const std::string lastRun = firstDigitRun(fc.ShortName(last));
    if (firstRun.size() != lastRun.size()) {
      debugOutput("Cannot interpolate between files with different digit lengths");
      continue;
    }
    if (firstRun.empty()) {
      debugOutput("Cannot interpolate between files with no digits");
      continue;
    }
    unsigned __int128 steps = 0;
    if (!stepsBetween(firstRun, lastRun, steps)) {
      debugOutput("Cannot interpolate between files with so many digits");
      continue;
    }
    // Names strictly between the two; the walk never goes round more than once.
    std::string name = first;
    // From "img08.png" to "img11.png" steps is 3, so k runs over 1 and 2 and tries 09 and 10.
    // Equal runs give 0 steps and no names.
    for (unsigned __int128 k = 1; k < steps; ++k) {
      // The cap bounds the file checks when two long runs lie far apart, such as eight digits from
      // 00000000 to 99999999.
      if (k > kMaxInterpolatedNames) {
        debugOutput("File list interpolation stopped after " + std::to_string(kMaxInterpolatedNames) + " names");
        break;
      }
      name = nextNumberedFilename(name);
      // Comparing with last isn't enough to end the walk, since the two names may differ outside
      // their digits; the step count ends it then.
      if (name.empty() || name == last) break;
      if (fc.FileExists(name)) {
        out.push_back(name);
        debugOutput("Interpolated: " + name);
      } else {
        debugOutput("Interpolate file check failed...cannot locate file: " + name);
      }
    }
  }
  return out;
}

std::vector<std::string> splitMultiSelectFilenames(const std::string& text) {
  // A single selection has no NUL and is already a full path, so it is returned unchanged.
  if (text.find('\0') == std::string::npos) return {text};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = text.find('\0', start);
    parts.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::vector<std::string> out;
  // The first part is the folder and the rest are names inside it. Empty parts are skipped, so
  // closing NULs add no bare folder to the result.
  const std::string folder = addBackslash(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].empty()) out.push_back(folder + parts[i]);
  return out;
}

// ---- Folders and the shell ------------------------------------------------

std::string getAppDataFolder() {
  const std::string base = platform::userBaseFolder("XDG_CONFIG_HOME", ".config");
  if (base.empty()) {
    debugOutput("getAppDataFolder error: 0");
    return {};
  }
  std::error_code ec;
  // The error code isn't examined here; the is_directory test that follows decides, which also
  // covers a folder that was there already.
  std::filesystem::create_directories(base, ec);
  if (!std::filesystem::is_directory(base, ec)) {
    app().dialogs().messageBox("Application Data folder doesn't exist: " + base + "\r\n\r\n" +
                                   "Please create this directory",
                               vb::Information, "");
    return {};
  }
  return base;
}

std::string programFolder() {
  std::error_code ec;
  // On Linux this link points to the running executable, whatever the working directory is. If it
  // can't be read, the current directory stands in.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
}

std::string getAppDataSubFolder(bool create) {
  std::string folder;
  try {
    const std::string base = getAppDataFolder();
    // No base folder means the data goes directly into the program folder, without a subfolder
    // named after the program.
    folder = base.empty() ? programFolder() : base + "/" + kProgramTitle;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox(
        "getAppDataSubFolder error: " + std::to_string(v.number()) + ": " + v.description(), 0, "");
  }
  // An exception above leaves folder empty, and creation is then skipped.
  if (create && !folder.empty()) {
    cFileChecker fc;
    if (!fc.FileExists(folder)) {
      ::mkdir(folder.c_str(), 0755);
      // Existence is checked again instead of the mkdir result, so a folder made by another
      // process in the meantime counts as success. The path is returned even if creation failed,
      // after the message.
      if (!fc.FileExists(folder)) {
        const std::string title = kProgramTitle;
        app().dialogs().messageBox("Cannot create directory for " + title + " to store data: " + "\r\n\r\n" +
                                       folder + "\r\n\r\n" + "Please create this directory and restart " + title,
                                   vb::Critical, "");
      }
    }
  }
  return folder;
}

bool getDiskSpace(const std::string& folder, double& available, double& total, double& freeBytes) {
  // A refused folder or a failed statvfs leaves the three output values untouched.
  if (folder.empty() || folder[0] != '/') return false;
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  // Block counts are in units of f_frsize; f_bsize is used if the file system reports zero there.
  const double unit = static_cast<double>(st.f_frsize ? st.f_frsize : st.f_bsize);
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree includes them, so
  // available can be smaller than freeBytes.
  available = static_cast<double>(st.f_bavail) * unit;
  total = static_cast<double>(st.f_blocks) * unit;
  freeBytes = static_cast<double>(st.f_bfree) * unit;
  constexpr double giga = 1024.0 * 1024.0 * 1024.0;
  auto line = [&](const char* label, double bytes) {
    return std::string(label) + vbText(bytes) + " bytes (" + formatFixed(bytes / giga, 2, 2) + " G) ";
  };
  debugOutput(line("Available Space:  ", available) + "\r" + line("Total Space:      ", total) + "\r" +
              line("Free Space:       ", freeBytes));
  return true;
}

std::string binaryTypeLabel(const std::string& programPath) {
  const int fd = ::open(programPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // pread takes its own offset, so the reads don't depend on each other's position. A short read
  // counts as failure, which keeps partly filled buffers from being judged.
  auto readAt = [fd](off_t offset, unsigned char* buf, std::size_t n) {
    return ::pread(fd, buf, n, offset) == static_cast<ssize_t>(n);
  };
  std::string label;
  unsigned char head[64] = {};
  if (readAt(0, head, 5) && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    // Byte 4 of an ELF header is its class: 1 for 32-bit, 2 for 64-bit. Another value leaves the
    // label empty.
    if (head[4] == 1) label = " (x86)";
    else if (head[4] == 2) label = " (x64)";
  } else if (readAt(0, head, 64) && head[0] == 'M' && head[1] == 'Z') {
    // The four bytes at 0x3C hold the offset of the PE header, least significant byte first. They
    // are widened before shifting so that the top byte can't run into a sign bit.
    const std::uint32_t peOffset = static_cast<std::uint32_t>(head[0x3C]) | (static_cast<std::uint32_t>(head[0x3D]) << 8) |
                                   (static_cast<std::uint32_t>(head[0x3E]) << 16) |
                                   (static_cast<std::uint32_t>(head[0x3F]) << 24);
    unsigned char pe[26] = {};
    struct stat st {};
    // The first comparison keeps the subtraction from wrapping below zero. In a file of 100 bytes,
    // an offset of 80 leaves 20, fewer than the 26 needed, so no PE header is read.
    const bool inFile = ::fstat(fd, &st) == 0 && peOffset <= static_cast<std::uint64_t>(st.st_size) &&
                        static_cast<std::uint64_t>(st.st_size) - peOffset >= sizeof pe;
    if (inFile && readAt(static_cast<off_t>(peOffset), pe, sizeof pe) && pe[0] == 'P' && pe[1] == 'E' &&
        pe[2] == 0 && pe[3] == 0) {
      // The optional header follows the 4-byte signature and the 20-byte file header, so its magic
      // number sits at bytes 24 and 25.
      const unsigned magic = static_cast<unsigned>(pe[24]) | (static_cast<unsigned>(pe[25]) << 8);
      if (magic == 0x10b) label = " (x86)";
      else if (magic == 0x20b) label = " (x64)";
    } else {
      label = " (1)";  // a DOS program
    }
  }
  ::close(fd);
  return label;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because execute permission on a directory means that it may be
  // searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

// A program file the shell would start rather than open with another program.
bool isStartableProgram(const std::string& path) {
  // Execute permission alone isn't enough: the file must also begin with the ELF mark or "#!".
  // Documents that merely carry the permission bit therefore go to their default handler.
  if (!isExecutableFile(path)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

// Parameters as the user typed them: blanks separate, double quotes group.
std::vector<std::string> splitParameters(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  // inArg is kept apart from the text collected so far so that a pair of quotes can produce an
  // empty parameter: a "b c" "" gives three, the last one empty. Quotes inside a word only group,
  // so x"y z" becomes xy z, and an unclosed quote runs to the end.
  bool inQuotes = false, inArg = false;
  for (char c : text) {
    if (c == '"') {
      inQuotes = !inQuotes;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArg) out.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(current);
  return out;
}

}  // namespace

int OpenFileOrLocation(const std::string& target, const std::string& parameters) {
  try {
    const std::string what = target.empty() ? std::string(kMakerWebAddress) : target;
    debugOutput("Executing: " + what + " with params: " + parameters + ".");
    std::vector<std::string> argv;
    const bool direct = isStartableProgram(what);
    if (direct) {
      // isStartableProgram checked a bare name in the current directory, and the "./" keeps the
      // start pointed at that same file.
      argv.push_back(what.find('/') == std::string::npos ? "./" + what : what);
      for (std::string& p : splitParameters(parameters)) argv.push_back(std::move(p));
    } else {
      // A target that begins with "-" must not be read as an option of xdg-open.
      argv = {"xdg-open", what[0] == '-' ? "./" + what : what};
    }
    const int rc = startDetached(argv);
    if (rc == 0) return 42;
    // On the indirect path the missing file is xdg-open itself, so the code says that there is no
    // handler, not that the target is absent.
    if (rc == ENOENT) return direct ? 2 : 31;  // file not found / no handler
    if (rc == EACCES || rc == EPERM) return 5;
    if (rc == ENOMEM) return 8;
    return 31;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox("Cannot open file or location\r\n" + v.description(), 0,
                               "OpenFileOrLocation Error # " + std::to_string(v.number()));
    return 0;
  }
}

void writeToConsole(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Each message is a line of its own.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  // Standard output is usually block-buffered when it goes to a pipe or file; flushing makes the
  // message appear at once.
  std::fflush(stdout);
}

// ---- Option parsing ---------------------------------------------------------

std::size_t findEndOf(std::size_t& start, const std::string& line, const std::string& search) {
  // Positions count from 1, so 0 can mean "not found". Searching "a /x b" for "/x" from 1 hits
  // index 2 and gives 2 + 2 + 1 = 5, the blank after it. When nothing is found start doesn't move,
  // apart from a 0 raised to 1, and a match at the line's end gives size + 1.
  if (start < 1) start = 1;
  if (start > line.size() + 1) return 0;
  const std::size_t hit = line.find(search, start - 1);
  if (hit == std::string::npos) return 0;
  start = hit + search.size() + 1;
  return start;
}

std::string getOptionValue(const std::string& line, const std::string& option) {
  const std::size_t hit = line.find(option);
  if (hit == std::string::npos || option.empty()) return {};
  const std::size_t begin = hit + option.size();
  if (begin >= line.size()) return {};
  // With the option "/f", the line /f"a b" /g gives "a b" including its quotes, and a missing
  // closing quote takes the rest of the line. A blank right after the option means an empty value.
  if (line[begin] == '"') {
    const std::size_t close = line.find('"', begin + 1);
    return close == std::string::npos ? line.substr(begin) : line.substr(begin, close - begin + 1);
  }
  const std::size_t blank = line.find(' ', begin);
  return line.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin);
}

std::string removeOption(const std::string& line, const std::string& option, bool removeValue) {
  const std::size_t hit = line.find(option);
  if (hit == std::string::npos || option.empty()) return line;
  std::size_t end = hit + option.size();
  // Blanks before the value are skipped here, unlike in getOptionValue. Removing "/f" and its
  // value from "a /f x b" leaves the blanks on both sides, so two remain between a and b.
  if (removeValue) {
    while (end < line.size() && line[end] == ' ') ++end;
    if (end < line.size() && line[end] == '"') {
      const std::size_t close = line.find('"', end + 1);
      end = close == std::string::npos ? line.size() : close + 1;
    } else {
      const std::size_t blank = line.find(' ', end);
      end = blank == std::string::npos ? line.size() : blank;
    }
  }
  return line.substr(0, hit) + line.substr(end);
}

// ---- Bytes -------------------------------------------------------------------

double bytesToNumber(std::string_view bytes, int order) {
  if (order != 0 && order != 1) return 0;
  double value = 0;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The cast keeps bytes from 0x80 upwards positive where char is signed. For the bytes 1 and 2,
    // order 1 gives 1 + 2 x 256 = 513 and order 0 gives 256 + 2 = 258. A double is exact up to
    // 2^53, so longer inputs may be rounded.
    const double b = static_cast<unsigned char>(bytes[i]);
    const std::size_t power = order == 1 ? i : n - 1 - i;
    value += b * std::pow(256.0, static_cast<double>(power));
  }
  return value;
}

double largeIntegerToDouble(std::int32_t low, std::int32_t high) {
  // Going through uint32_t stops a negative half from lowering the sum: low -1 with high 0 gives
  // 4294967295.
  return static_cast<double>(static_cast<std::uint32_t>(low)) +
         static_cast<double>(static_cast<std::uint32_t>(high)) * 4294967296.0;
}

// ---- Text --------------------------------------------------------------------

std::string quoteString(const std::string& text) { return "\"" + text + "\""; }

std::string unquoteString(const std::string& text) {
  std::string out = text;
  // Each end is handled separately and loses at most one quote. The second emptiness check matters
  // for a text that is one lone quote.
  if (!out.empty() && out.front() == '"') out.erase(0, 1);
  if (!out.empty() && out.back() == '"') out.pop_back();
  return out;
}

std::string removeLeadingChars(std::size_t count, const std::string& text) {
  // substr throws when the start lies beyond the end, so such counts are answered with an empty
  // text first.
  return count >= text.size() ? std::string() : text.substr(count);
}

std::string trimAtNull(const std::string& text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

std::string removeOccurrences(const std::string& text, const std::string& search, int count) {
  std::string out = text;
  if (search.empty()) return out;
  for (int i = 0; i < count; ++i) {
    // The search restarts at the front after each removal, so a match formed by the joined remains
    // counts too: taking "ab" out of "aabb" twice leaves nothing.
    const std::size_t hit = out.find(search);
    if (hit == std::string::npos) break;
    out.erase(hit, search.size());
  }
  return out;
}

std::size_t lastPositionOf(const std::string& text, const std::string& search) {
  if (search.empty()) return 0;
  const std::size_t hit = text.rfind(search);
  return hit == std::string::npos ? 0 : hit + 1;
}

std::string backslashesToSlashes(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::vector<std::string> splitToCollection(const std::string& text, const std::string& delimiter,
                                           bool keepEmptyParts) {
  std::vector<std::string> parts;
  auto push = [&](std::string part) {
    if (keepEmptyParts || !part.empty()) parts.push_back(std::move(part));
  };
  // An empty delimiter would match at every position without moving start forward, so the text is
  // passed on as one part.
  if (delimiter.empty()) {
    push(text);
    return parts;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t hit = text.find(delimiter, start);
    if (hit == std::string::npos) break;
    push(text.substr(start, hit - start));
    start = hit + delimiter.size();
  }
  // The piece after the last delimiter goes through the same filter: "a," gives "a" and an empty
  // part with keepEmptyParts, and "a" alone without it.
  push(text.substr(start));
  return parts;
}

}  // namespace corv::desk
