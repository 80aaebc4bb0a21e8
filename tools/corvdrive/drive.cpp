#include "tools/corvdrive/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "platform/atomicfile.h"
#include "platform/cmdline.h"
#include "platform/textfile.h"
#include "shared/tiffsignature.h"

namespace corv::drive {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimBlanks(std::string_view s) {
  const auto begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

// Removes one pair of enclosing double quotes.
std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Lists may come from Windows: '\' separates folders there.
std::string storedPath(std::string_view s) {
  std::string path(s);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool onlyDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A wait time in seconds, read as the C library's atoi reads it (leading
// blanks, then digits; what follows them is ignored), but only when there is a
// number: without one atoi would give 0, which means no limit.
std::optional<long> waitSeconds(std::string_view s) {
  s = trimBlanks(s);
  long value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  (void)ptr;
  if (s.empty() || s.front() < '0' || s.front() > '9' || ec != std::errc()) return std::nullopt;
  return value;
}

// The option letter of an argument, or 0 when the argument is not an option.
// "-" starts an option whatever follows. "/" also starts every absolute path,
// so a "/" argument is an option only when it is one known option letter.
char optionLetter(const std::string& arg) {
  if (arg.empty()) return 0;
  if (arg[0] == '-') return arg.size() > 1 ? arg[1] : '-';
  if (arg[0] == '/' && arg.size() == 2 && std::strchr("h?asonwlmpxv", arg[1]) != nullptr) return arg[1];
  return 0;
}

// Calls f with each line of text, without its line end (CR LF, LF and a lone
// CR all end a line), until f returns false.
template <typename F>
void forEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    if (!f(line)) return;
  }
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The image formats a photograph (or a picture the suite wrote) comes in, by
// their first bytes.
std::string_view imageFormat(std::string_view head) {
  const auto at = [&head](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : -1; };
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return "JPEG";
  switch (tiffKind(head)) {
    case TiffKind::Classic: return "TIFF";
    case TiffKind::Big: return "BigTIFF";
    case TiffKind::None: break;
  }
  if (startsWith(head, "8BPS")) return "Photoshop";
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) return "PNG";
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return "GIF";
  // "BM" may begin a line of text too: a bitmap also has the size of one of
  // the known info headers after its 14-byte file header.
  if (startsWith(head, "BM") && at(17) >= 0) {
    const int infoSize = at(14) | at(15) << 8 | at(16) << 16 | at(17) << 24;
    for (int known : {12, 40, 52, 56, 64, 108, 124})
      if (infoSize == known) return "BMP";
  }
  return {};
}

// The lines by which a project file (or the engine script it is a form of)
// shows itself: the writer's first and last lines and the keyword lines only
// project files carry, today's and those of the older layout.
bool isProjectMarker(std::string_view line) {
  for (std::string_view marker : {"# Script file for ", "# ProjectFileVersion ", "#-imgfile ", "#-fileversion",
                                  "#-ProjectStatusCode", "#-RunEnblendOnOutput"})
    if (startsWith(line, marker)) return true;
  return line == "# End of script";
}

// A line of the script itself: the panorama, the stitcher mode or an image.
bool isScriptLine(std::string_view line) {
  return line.size() >= 2 && std::strchr("pmio", line[0]) != nullptr && (line[1] == ' ' || line[1] == '\t');
}

// A path made absolute against the working folder, with its links followed
// and "." and ".." steps and doubled slashes gone, also where it does not
// exist (yet).
std::string normalPlace(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(platform::resolveLinks(path), ec);
  if (ec) p = path;
  const fs::path canonical = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : canonical.lexically_normal()).string();
}

// The lines a log writes for itself, met again when the log is read as the
// next list: its title and notes, the option heading, the heading of each
// entry and, after the heading of an entry that ran, its path behind "#".
enum class OwnLine { No, Yes, RanHeading };
OwnLine ownLogLine(const std::string& line) {
  static const std::regex waitingHeading(R"(#\[\d+/\d+\] [A-Za-z ]+:)");
  static const std::regex ranHeading(R"(#\[\d+/\d+\] [A-Za-z ]+ \(.* - .*\):)");
  if (line.starts_with(std::string("#") + kTitle + " ") && line.find(" Log File, created: ") != std::string::npos)
    return OwnLine::Yes;
  if (line == std::string("#This file can be used as an input file for ") + kTitle || line == "#User specified options:")
    return OwnLine::Yes;
  for (EntryState kept : {EntryState::Refused, EntryState::NotUnderstood})
    if (line == "#" + std::string(stateWord(kept)) + ":") return OwnLine::Yes;
  if (std::regex_match(line, waitingHeading)) return OwnLine::Yes;
  if (std::regex_match(line, ranHeading)) return OwnLine::RanHeading;
  return OwnLine::No;
}

}  // namespace

FileJudgement judgeFile(std::string_view head) {
  if (const std::string_view format = imageFormat(head); !format.empty()) return {FileKind::Image, format};
  // Text never holds a NUL byte.
  if (head.find('\0') != std::string_view::npos) return {FileKind::Binary, {}};
  head = corv::platform::withoutByteOrderMark(head);
  bool marker = false, scriptLine = false;
  forEachLine(head, [&](std::string_view line) {
    line = trimBlanks(line);
    marker = marker || isProjectMarker(line);
    scriptLine = scriptLine || isScriptLine(line);
    return !(marker && scriptLine);
  });
  return {marker && scriptLine ? FileKind::Project : FileKind::Text, {}};
}

std::string describeKind(const FileJudgement& judgement) {
  switch (judgement.kind) {
    case FileKind::Project: return "is a project file";
    case FileKind::Image: return "is an image (" + std::string(judgement.format) + ")";
    case FileKind::Binary: return "holds binary data, not lines of text";
    case FileKind::Text: break;
  }
  return {};
}

bool samePlace(const std::string& a, const std::string& b) {
  return platform::sameFile(a, b) || normalPlace(a) == normalPlace(b);
}

bool isDriveLog(std::string_view text) {
  text = corv::platform::withoutByteOrderMark(text);
  const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  return first.starts_with(std::string("#") + kTitle + " ") && first.find(" Log File, created: ") != std::string_view::npos;
}

std::string logRefusal(const std::string& path, const std::vector<Entry>& entries, const std::string& inputFile) {
  for (const Entry& entry : entries) {
    if (entry.state == EntryState::NotUnderstood || entry.state == EntryState::Comment) continue;
    for (const std::string* file : {&entry.first, &entry.second}) {
      if (file->empty() || (entry.project && file == &entry.second)) continue;
      if (samePlace(path, *file)) return "it is an entry of the list (" + *file + ")";
    }
  }
  // The list itself is what the log replaces when no -m is given.
  if (!inputFile.empty() && samePlace(path, inputFile)) return {};
  // Only a regular file is judged: a device or a pipe is written to as it is.
  std::string head;
  if (readRegularFile(path, head, kJudgedBytes) != FileRead::Ok) return {};
  if (const std::string kind = describeKind(judgeFile(head)); !kind.empty()) return "it " + kind;
  if (head.empty() || isDriveLog(head)) return {};
  return "it holds text that is not a log of corvdrive";
}

FileRead readRegularFile(const std::string& path, std::string& text, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::CannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::NotAFile;
  }
  text.clear();
  char buffer[65536];
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return FileRead::CannotOpen;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FileRead::Ok;
}

std::size_t pairSeparator(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && line.compare(i, 3, " - ") == 0) return i;
  }
  return std::string_view::npos;
}

std::string_view stateWord(EntryState state) {
  switch (state) {
    case EntryState::Waiting: return "Waiting";
    case EntryState::Executing: return "Executing";
    case EntryState::Complete: return "Complete";
    case EntryState::TimedOut: return "Timed Out";
    case EntryState::Failed: return "Failed";
    case EntryState::Refused: return "Refused";
    case EntryState::NotUnderstood: return "Not understood";
    case EntryState::Comment: return "Comment";
  }
  return "unknown";
}

ArgsOutcome applyArguments(Settings& settings, const std::vector<std::string>& args, bool commandLine,
                           const Print& print) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const char letter = optionLetter(arg);
    if (letter == 0) {
      if (commandLine) {
        settings.inputFile = arg;
        settings.inputGiven = true;
      }
      continue;
    }
    if (settings.verbose) print("Parsing argument: " + arg + "\n");
    const bool haveValue = i + 1 < args.size();
    switch (letter) {
      case 'h':
      case '?':
        print(helpText("corvdrive"));
        return ArgsOutcome::Help;
      case 'a': settings.action = "autoalign"; break;
      case 's': settings.action = "stitch"; break;
      case 'o': settings.overwrite = true; break;
      case 'n': settings.noDisplay = true; break;
      case 'w': {
        // Anything but a number of seconds would be read as "no limit": a
        // list that was meant to end would wait for ever.
        const std::optional<long> seconds = haveValue ? waitSeconds(args[i + 1]) : std::nullopt;
        if (!seconds) {
          print("Argument not understood: " + arg + (haveValue ? " " + args[i + 1] : std::string()) + "\n");
          print(helpText("corvdrive"));
          return ArgsOutcome::Bad;
        }
        settings.waitSeconds = *seconds;
        ++i;
        break;
      }
      case 'l': settings.noLog = true; break;
      case 'm':
        if (haveValue) {
          settings.logFile = args[++i];
          settings.logGiven = true;
        }
        break;
      case 'p':
        if (haveValue) settings.deskLocation = args[++i];
        break;
      case 'x': settings.shutdown = true; break;
      case 'v': settings.verbose = true; break;
      default:
        print("Argument not understood: " + arg + "\n");
        print(helpText("corvdrive"));
        return ArgsOutcome::Bad;
    }
  }
  return ArgsOutcome::Go;
}

ListResult readList(std::string_view text, Settings& settings, const Print& print) {
  ListResult result;
  text = corv::platform::withoutByteOrderMark(text);
  int lineNumber = 0;
  bool afterRanHeading = false;
  forEachLine(text, [&](std::string_view raw) {
    const std::string line(trimBlanks(raw));
    if (settings.verbose) print(std::to_string(lineNumber) + ": " + line + "\n");
    ++lineNumber;

    const bool pathOfARanEntry = afterRanHeading && line.starts_with("#\"");
    afterRanHeading = false;
    if (line.empty()) return true;
    if (line[0] == '#') {
      const OwnLine own = ownLogLine(line);
      afterRanHeading = own == OwnLine::RanHeading;
      if (own != OwnLine::No || pathOfARanEntry) return true;
      Entry comment;
      comment.state = EntryState::Comment;
      comment.asWritten = line;
      result.entries.push_back(std::move(comment));
      ++result.comments;
      return true;
    }

    if (line[0] == '-') {
      if (settings.verbose) print("Parsing options\n");
      ++result.optionLines;
      settings.lastOptionLine = line;
      const ArgsOutcome outcome = applyArguments(settings, platform::splitArguments(line), false, print);
      if (outcome != ArgsOutcome::Go) {
        result.outcome = outcome;
        return false;
      }
      return true;
    }

    if (line.find(".cvn") != std::string::npos) {
      Entry entry;
      entry.project = true;
      entry.first = storedPath(unquote(line));
      print(entry.first + "\n");
      result.entries.push_back(std::move(entry));
      return true;
    }

    const std::size_t dash = pairSeparator(line);
    if (dash != std::string::npos) {
      std::string sides[2] = {std::string(unquote(trimBlanks(std::string_view(line).substr(0, dash)))),
                              std::string(unquote(trimBlanks(std::string_view(line).substr(dash + 3))))};
      for (std::string& side : sides) {
        if (!onlyDigits(side)) continue;
        std::string replaced = "IMG_" + side + ".tif";
        if (settings.verbose) print("Replacing " + side + " with " + replaced + "\n");
        side = std::move(replaced);
      }
      Entry entry;
      entry.project = false;
      entry.first = storedPath(sides[0]);
      entry.second = storedPath(sides[1]);
      if (settings.action == "stitch") {
        print("Cannot stitch image pairs, only Corvanta projects\n");
        ++result.refused;
        // Kept as written; its images still count as the list's files.
        entry.state = EntryState::Refused;
        entry.asWritten = line;
        result.entries.push_back(std::move(entry));
        return true;
      }
      print(entry.first + " - " + entry.second + "\n");
      result.entries.push_back(std::move(entry));
      return true;
    }

    print("Warning: Unrecognized input line format...ignoring\n");
    ++result.notUnderstood;
    Entry entry;
    entry.state = EntryState::NotUnderstood;
    entry.asWritten = line;
    result.entries.push_back(std::move(entry));
    return true;
  });
  if (result.outcome != ArgsOutcome::Go) return result;
  const auto n = std::count_if(result.entries.begin(), result.entries.end(),
                               [](const Entry& e) { return !e.keptLine(); });
  print("Found " + std::to_string(n) + (n == 1 ? " entry" : " entries") + " in input file\n");
  return result;
}

std::string commandText(const Settings& settings, const Entry& entry) {
  std::string text = "\"\"" + settings.deskLocation + "\" ";
  if (settings.noDisplay) text += "/nodisplay ";
  if (settings.overwrite) text += "/overwrite ";
  text += " /" + settings.action + " \"" + entry.first + "\"";
  if (entry.project) {
    text += "\"";
  } else {
    text += " - \"" + entry.second + "\"\"";
  }
  return text;
}

std::vector<std::string> commandArgs(const Settings& settings, const Entry& entry) {
  std::vector<std::string> args{settings.deskLocation};
  if (settings.noDisplay) args.emplace_back("/nodisplay");
  if (settings.overwrite) args.emplace_back("/overwrite");
  args.push_back("/" + settings.action);
  args.push_back(entry.first);
  if (!entry.project) {
    args.emplace_back("-");
    args.push_back(entry.second);
  }
  return args;
}

std::string logText(const Settings& settings, const std::vector<Entry>& entries, std::string_view now) {
  std::string text = std::string("#") + kTitle + " " + kVersionText + " Log File, created: " + std::string(now) + "\n";
  text += std::string("#This file can be used as an input file for ") + kTitle + "\n\n";
  if (!settings.lastOptionLine.empty() && settings.lastOptionLine[0] == '-')
    text += "#User specified options:\n" + settings.lastOptionLine + "\n\n";
  const std::string count = std::to_string(
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.keptLine(); }));
  std::size_t number = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.state == EntryState::Comment) {
      // A run of the user's comment lines, then an empty line.
      text += e.asWritten + "\n";
      if (i + 1 == entries.size() || entries[i + 1].state != EntryState::Comment) text += "\n";
      continue;
    }
    if (e.keptLine()) {
      // Read again as it was written when the log serves as the next list.
      text += "#" + std::string(stateWord(e.state)) + ":\n" + e.asWritten + "\n\n";
      continue;
    }
    text += "#[" + std::to_string(++number) + "/" + count + "] " + std::string(stateWord(e.state));
    if (e.state == EntryState::Waiting || e.state == EntryState::TimedOut) {
      text += ":\n";  // never started: read again when the log is used as a list
    } else {
      const std::string end = e.state == EntryState::Executing ? "NA" : e.endTime;
      text += " (" + e.startTime + " - " + end + "):\n#";
    }
    text += "\"" + e.first + "\"";
    if (!e.project) text += " - \"" + e.second + "\"";
    text += "\n\n";
  }
  return text;
}

bool writeLog(const std::string& path, const std::string& text, const Print& print) {
  // The temporary file is created exclusively beside the file the path leads
  // to (a linked list stays a link): a name already taken (another run, a stale
  // file, a planted link) is passed over, never written through.
  platform::FileReplacement log;
  const int error = log.beginWithSuffix(path, ".tmp");
  if (error != 0) {
    print("Error: Cannot write to " + path + (error == EISDIR ? "" : ".tmp") + "\n");
    return false;
  }
  bool ok = platform::writeAllToFd(log.fd(), text);
  if (ok) ok = log.commit() == 0;
  else log.discard();
  if (!ok) print("Error: Cannot write to " + path + "\n");
  return ok;
}

std::string bannerText() {
  return std::string("\n\n") + std::string(33, ' ') + kTitle + " " + kVersionText + "\n" +
         "                  Batch automation for the Corvanta panorama suite\n"
         "                      from the makers of corvdesk and corvweave\n"
         "\n";
}

std::string helpText(std::string_view programName) {
  const std::string name(programName);
  return "Syntax: " + name + " [options] file.txt\n"
         "\n"
         "Feeds a list of projects or image pairs to corvdesk, one at a time and\n"
         "unattended. Entries whose files do not exist yet are waited for, so a list\n"
         "can follow a camera or a copying job; only one corvdesk runs at a time.\n"
         "Without -w the program waits for missing entries for ever.\n"
         "\n"
         "Input file (default list.txt), one entry per line:\n"
         "  a project file (any line that contains .cvn), or\n"
         "  an image pair: the first and the last image of a numbered sequence,\n"
         "  separated by \" - \"; a side that is only digits, nn, means IMG_nn.tif.\n"
         "  Lines beginning with # are comments; a line beginning with - holds options.\n"
         "  Example:\n"
         "    # weekend panoramas\n"
         "    -n -o\n"
         "    /photos/harbour/harbour.cvn\n"
         "    \"/photos/old town/DSC_0101.JPG\" - \"/photos/old town/DSC_0109.JPG\"\n"
         "    74 - 78\n"
         "\n"
         "Log: the input file is rewritten as the work goes on (or the file given\n"
         "with -m). It can be used as an input file again: started and finished\n"
         "entries are commented out, waiting ones and the option line are read again.\n"
         "A project that corvdesk could not process is logged as Failed; remove the\n"
         "# before its path to try it again.\n"
         "\n"
         "corvdesk is looked for beside " + name + ", then on the system path;\n"
         "give its location with -p when it is elsewhere.\n"
         "\n"
         "Options:\n"
         "  -h, -?     this help\n"
         "  -a         auto-align instead of auto-create\n"
         "  -s         stitch the projects as they are (projects only)\n"
         "  -o         overwrite existing projects during auto-create\n"
         "  -n         do not display the result\n"
         "  -w n       stop waiting for missing entries after n seconds\n"
         "  -l         write no log\n"
         "  -m file    write the log to this file instead of the input file\n"
         "  -p path    location of corvdesk\n"
         "  -x         shut the machine down when done\n"
         "  -v         verbose output\n"
         "\n"
         "Examples:\n"
         "  " + name + " list.txt\n"
         "  " + name + " -n -w 600 -m done.txt incoming.txt\n"
         "  " + name + " -s -x -p /opt/corvanta/corvdesk projects.txt\n"
         "\n"
         "Free to use; provided as is, without warranty of any kind.\n";
}

std::string clockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

}  // namespace corv::drive
