// corvdrive's settings, list file and log, apart from running anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corv::drive {

inline constexpr const char* kTitle = "Corvpilot";
inline constexpr const char* kVersionText = "1.21";
inline constexpr const char* kDefaultList = "list.txt";

using Print = std::function<void(std::string_view)>;

// Refused and NotUnderstood mark lines of the list that never run (an image
// pair with -s, a line of no known form), Comment a comment line of the
// user's: the log keeps them as written, in their place.
enum class EntryState {
  Waiting = 0, Executing = 1, Complete = 2, TimedOut = 3, Failed = 4, Refused = 5, NotUnderstood = 6, Comment = 7
};

// The word the log shows for a state.
std::string_view stateWord(EntryState state);

struct Entry {
  bool project = true;  // false: an image pair
  std::string first;
  std::string second;   // pairs only
  EntryState state = EntryState::Waiting;
  std::string startTime;  // "hh:mm:ss"
  std::string endTime;
  std::string asWritten;  // the list line of an entry that never runs, or of a comment

  // A line kept for the log only: no entry to run or count.
  bool keptLine() const {
    return state == EntryState::Refused || state == EntryState::NotUnderstood || state == EntryState::Comment;
  }
};

struct Settings {
  std::string deskLocation;
  std::string action = "autocreate";
  bool noDisplay = false;
  bool overwrite = false;
  long waitSeconds = 0;  // 0: wait without limit
  bool noLog = false;
  std::string logFile;
  bool logGiven = false;
  bool shutdown = false;
  bool verbose = false;
  std::string lastOptionLine;
  std::string inputFile;
  bool inputGiven = false;
};

enum class ArgsOutcome {
  Go,    // carry on
  Help,  // the help text was asked for: end with exit code 0
  Bad,   // an option was not understood: end with exit code 1
};

// Applies arguments in order. On the command line an argument that is not an
// option names the input file; in an option line of the list it is ignored.
// Help and "Argument not understood" texts are printed here.
ArgsOutcome applyArguments(Settings& settings, const std::vector<std::string>& args, bool commandLine,
                           const Print& print);

// Reads the text of a list file into entries; option lines are applied to
// settings as they come. A byte-order mark before the first line is skipped.
// Lines that cannot run and the user's comment lines are kept among the
// entries (keptLine) so that the log does not lose them; the lines an earlier
// log wrote for itself (its title, its option and entry headings, the paths of
// the entries it ran) are not: the new log writes them afresh.
struct ListResult {
  std::vector<Entry> entries;
  ArgsOutcome outcome = ArgsOutcome::Go;
  int refused = 0;        // entries that cannot run as asked (image pairs with -s)
  int optionLines = 0;    // lines read as options
  int notUnderstood = 0;  // lines of no known form
  int comments = 0;       // the user's comment lines kept

  // Lines read as an entry (also one refused) or as options: a file without
  // any is no list, and the log is never written over it.
  int understood() const {
    return optionLines + static_cast<int>(entries.size()) - notUnderstood - comments;
  }
};
ListResult readList(std::string_view text, Settings& settings, const Print& print);

// What a file holds, judged by its first bytes and lines whatever its name:
// a list (or a log) is text; a project file or an image named where the list
// or the log belongs must be neither read as a list nor written over.
enum class FileKind { Text, Project, Image, Binary };
struct FileJudgement {
  FileKind kind = FileKind::Text;
  std::string_view format;  // the image format's name ("JPEG", "TIFF" ...)
};
// head: the first bytes of the file (kJudgedBytes are enough).
FileJudgement judgeFile(std::string_view head);
inline constexpr std::size_t kJudgedBytes = 65536;
// "is a project file", "is an image (JPEG)", "holds binary data, not lines
// of text"; empty for text.
std::string describeKind(const FileJudgement& judgement);

// True when text (the head of a file) is a log this program wrote.
bool isDriveLog(std::string_view text);

// Why the log may not be written to path (given with -m), or empty when it
// may. The log replaces only a free name, the list it is read from
// (inputFile), an empty file or an earlier log of this program: it is refused
// over one of the entries' files under any spelling of its path (also one that
// does not exist yet), a project file, an image, other binary data and any
// other text (a GPS track, the user's notes).
std::string logRefusal(const std::string& path, const std::vector<Entry>& entries,
                       const std::string& inputFile = {});

// Reads a regular file (or a link to one), at most limit bytes. A folder or a
// FIFO is NotAFile: it is no list, and a FIFO would keep the run waiting.
enum class FileRead { Ok, CannotOpen, NotAFile };
FileRead readRegularFile(const std::string& path, std::string& text, std::size_t limit = SIZE_MAX);

// True when both paths name one file: the same device and inode when both
// exist, else the same absolute path once "." and ".." steps, doubled slashes
// and the links of the folders that exist are resolved.
bool samePlace(const std::string& a, const std::string& b);

// Where an image-pair line is split: the first " - " outside double quotes
// (a quoted folder name may hold one); npos when there is none.
std::size_t pairSeparator(std::string_view line);

// The command for an entry as text (what is shown and logged) and as the
// argument vector corvdesk is started with (the same words, no interpreter).
std::string commandText(const Settings& settings, const Entry& entry);
std::vector<std::string> commandArgs(const Settings& settings, const Entry& entry);

// The whole log file; `now` is "hh:mm:ss".
std::string logText(const Settings& settings, const std::vector<Entry>& entries, std::string_view now);

// Writes the log through a temporary file beside it that then replaces it, so
// the old log (often the user's own list) stays whole until the new one is
// complete. Prints "Error: Cannot write to ..." and leaves the log as it was
// when that fails.
bool writeLog(const std::string& path, const std::string& text, const Print& print);

std::string helpText(std::string_view programName);
std::string bannerText();

// Current local time as "hh:mm:ss".
std::string clockText();

}  // namespace corv::drive
