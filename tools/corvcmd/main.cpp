// corvcmd: runs corvdesk's processing batch files.
//
//   corvcmd batchfile [argument]
//
// It understands exactly the batch syntax those files use, with the meaning
// the Windows command interpreter gives it:
//
//   @ in front of a line      the line is not shown (lines are never shown)
//   rem text, :label          nothing happens
//   echo off                  nothing happens
//   echo text, echo.          the text (or an empty line) on standard output
//   echo text>"file"          the text and CR LF written into the file (replaced)
//   echo text>>"file"         the text and CR LF added to the end of the file
//                             (made when missing)
//   set NAME=value            sets (an empty value removes) a variable that
//                             every program started later sees; setting TEMP
//                             also sets TMPDIR
//   %NAME%, %0, %1, %%        a variable, the batch file's path in quotes, the
//                             first argument, a percent sign; %ERRORLEVEL% is
//                             the error level unless a variable of that name
//                             was set; an unset variable is empty
//   goto label                continues after the line ":label" (full name,
//                             any letter case)
//   if [not] exist path cmd   cmd when a file, folder or link is (not) there
//   if [not] a==b cmd         cmd when the two words are (not) equal, exactly
//   if [not] errorlevel n cmd cmd when the error level is (not) at least n
//   del path...               deletes files; a missing one, a folder or a
//                             symbolic link is reported only, and so is a
//                             file at a name of a processing run going on
//                             (its claim file beside it names the file) that
//                             the run did not make (its records say)
//   ren path newname          renames within the folder (never over anything,
//                             never a file at a run's name the run did not
//                             make); failure sets error level 1, success 0
//   start ["title"] [/wait] program-or-file [args]
//                             (start "program" alone: no title)
//                             starts a program (a file that is no program is
//                             opened with xdg-open); /wait waits and takes its
//                             exit code as error level
//   pause                     waits for Enter on a terminal (when corvcmd is its
//                             foreground job), else returns at once
//   program [args]            runs the program (argument vector, no shell) and
//                             takes its exit code as error level
//
// A program waited for (start /wait, or a program line) that is stopped by a
// signal from outside (SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT) stops the
// batch file there: corvcmd says so and ends by the same signal (a signal has
// no error level a check after it could tell from the program's own
// failures). A program that crashed gets 128 + the signal as error level.
//
// "if exist" looks at the name itself: a symbolic link is there, whether or
// not it leads anywhere. "del" deletes files only: a folder or a symbolic
// link is named and left as it is (the batch files delete only files they
// made, and they make no links).
//
// Outside double quotes ^ makes the next character plain text in echo and set
// lines; & | < > there (and anywhere unquoted in other lines) are not
// supported. Anything else - other commands, other % forms, parenthesised
// blocks - is an error naming the line. The whole file is read and checked
// before its first line runs, so a line that deletes the file changes nothing
// in the run. Only the error level survives commands: echo, set, rem, goto,
// if and del leave it as it was.
//
// Exit code: the error level at the end of the file; 255 when the file could
// not be read or holds a line this interpreter does not understand (then
// nothing, or nothing more, is run).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomicfile.h"
#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/runrecords.h"
#include "platform/textfile.h"

extern char** environ;

namespace {

using corv::platform::ProcessSpec;
using corv::platform::SpawnResult;

constexpr int kNotFoundLevel = 9009;  // what the Windows interpreter reports for an unknown program

struct SyntaxError {
  std::string message;
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t skipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// ---- Variables ---------------------------------------------------------------

class Environment {
 public:
  Environment() {
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      const std::string name = entry.substr(0, eq);
      if (!find(name)) vars_.push_back({name, entry.substr(eq + 1)});
    }
  }
  const std::string* find(const std::string& name) const {
    const std::string key = upper(name);
    for (const auto& v : vars_)
      if (upper(v.name) == key) return &v.value;
    return nullptr;
  }
  void set(const std::string& name, const std::string& value) {
    const std::string key = upper(name);
    for (auto it = vars_.begin(); it != vars_.end(); ++it) {
      if (upper(it->name) != key) continue;
      if (value.empty()) vars_.erase(it);
      else it->value = value;
      return;
    }
    if (!value.empty()) vars_.push_back({name, value});
  }
  // The changes a child needs to see this environment rather than ours.
  std::vector<std::pair<std::string, std::optional<std::string>>> childChanges() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      out.push_back({entry.substr(0, eq), std::nullopt});
    }
    for (const auto& v : vars_) out.push_back({v.name, v.value});
    return out;
  }

 private:
  struct Var {
    std::string name, value;
  };
  std::vector<Var> vars_;
};

bool isVariableNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// ---- Parsed commands ---------------------------------------------------------

struct Command {
  enum class Kind { Nothing, Echo, Set, Goto, IfExist, IfCompare, IfLevel, Del, Ren, Start, Pause, Program };
  Kind kind = Kind::Nothing;
  bool negate = false;           // if not
  std::string text;              // echo text; set value; goto label; if exist path
  std::string name;              // set name; echo redirection target
  bool redirect = false;         // echo text>file
  bool append = false;           // echo text>>file
  std::string left, right;       // if a==b
  int level = 0;                 // if errorlevel n
  bool wait = false;             // start /wait
  std::vector<std::string> argv; // del, ren, start, program
  std::unique_ptr<Command> then; // the command of an if
};

// Plain text of an echo or set line: ^ escapes outside quotes, quotes kept.
// Stops at an unquoted '>' (its position in `stop`) when allowed.
std::string plainText(std::string_view s, bool allowRedirect, std::size_t& stop) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      quoted = !quoted;
      out += c;
    } else if (quoted) {
      out += c;
    } else if (c == '^') {
      if (i + 1 >= s.size()) throw SyntaxError{"a ^ at the end of a line (line continuation) is not supported"};
      out += s[++i];
    } else if (c == '>' && allowRedirect) {
      stop = i;
      return out;
    } else if (c == '&' || c == '|' || c == '<' || c == '>') {
      throw SyntaxError{std::string("an unescaped '") + c + "' is not supported"};
    } else {
      out += c;
    }
  }
  stop = std::string_view::npos;
  return out;
}

// Rejects the characters this interpreter does not give a meaning to outside quotes.
void requireNoMeta(std::string_view s) {
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^'))
      throw SyntaxError{std::string("'") + c + "' outside quotes is not supported"};
  }
}

// One word: up to an unquoted blank; quotes stay part of the word.
std::string takeWord(std::string_view s, std::size_t& i) {
  i = skipBlanks(s, i);
  std::string word;
  bool quoted = false;
  while (i < s.size() && (quoted || !isBlank(s[i]))) {
    if (s[i] == '"') quoted = !quoted;
    word += s[i++];
  }
  return word;
}

std::string unquote(const std::string& word) {
  std::string out;
  for (char c : word)
    if (c != '"') out += c;
  return out;
}

bool startsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size() || upper(s.substr(0, word.size())) != upper(word)) return false;
  return s.size() == word.size() || isBlank(s[word.size()]);
}

const char* const kUnsupportedCommands[] = {
    "CALL", "EXIT", "FOR", "SETLOCAL", "ENDLOCAL", "CD", "CHDIR", "COPY", "MOVE", "TYPE", "MD", "MKDIR",
    "RD", "RMDIR", "CLS", "TITLE", "COLOR", "SHIFT", "PUSHD", "POPD", "PATH", "PROMPT", "VER", "VOL",
    "ERASE", "RENAME", "VERIFY", "DIR", "DATE", "TIME", "ASSOC", "FTYPE", "BREAK", "MKLINK", "CHOICE"};

std::unique_ptr<Command> parseCommand(std::string_view line);

std::unique_ptr<Command> parseIf(std::string_view rest) {
  auto cmd = std::make_unique<Command>();
  std::size_t i = 0;
  std::size_t save = i;
  std::string word = takeWord(rest, i);
  if (upper(word) == "NOT") {
    cmd->negate = true;
    save = i;
    word = takeWord(rest, i);
  }
  const std::string key = upper(word);
  if (key == "/I") throw SyntaxError{"if /i is not supported"};
  if (key == "EXIST") {
    cmd->kind = Command::Kind::IfExist;
    const std::string path = takeWord(rest, i);
    if (path.empty()) throw SyntaxError{"if exist without a path"};
    requireNoMeta(path);
    cmd->text = unquote(path);
  } else if (key == "ERRORLEVEL") {
    cmd->kind = Command::Kind::IfLevel;
    const std::string n = takeWord(rest, i);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9)
      throw SyntaxError{"if errorlevel needs a whole number"};
    cmd->level = std::atoi(n.c_str());
  } else {
    // a==b: the left word ends at an unquoted "==".
    i = skipBlanks(rest, save);
    std::string left;
    bool quoted = false;
    while (i < rest.size()) {
      if (!quoted && rest.compare(i, 2, "==") == 0) break;
      if (!quoted && isBlank(rest[i])) break;
      if (rest[i] == '"') quoted = !quoted;
      left += rest[i++];
    }
    i = skipBlanks(rest, i);
    if (rest.compare(i, 2, "==") != 0) throw SyntaxError{"this form of if is not supported"};
    i += 2;
    if (i < rest.size() && rest[i] == '=') throw SyntaxError{"this form of if is not supported"};
    std::string right = takeWord(rest, i);
    if (left.empty() || right.empty()) throw SyntaxError{"a comparison needs two words"};
    requireNoMeta(left);
    requireNoMeta(right);
    cmd->kind = Command::Kind::IfCompare;
    cmd->left = left;
    cmd->right = right;
  }
  const std::string_view then = rest.substr(std::min(skipBlanks(rest, i), rest.size()));
  if (then.empty()) throw SyntaxError{"if without a command"};
  cmd->then = parseCommand(then);
  if (!cmd->then || cmd->then->kind == Command::Kind::Nothing) throw SyntaxError{"if without a command"};
  return cmd;
}

std::vector<std::string> splitPaths(std::string_view rest) {
  requireNoMeta(rest);
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    std::string word = takeWord(rest, i);
    if (word.empty()) break;
    out.push_back(unquote(word));
  }
  return out;
}

// Line text after % expansion and without its leading blanks and @.
std::unique_ptr<Command> parseCommand(std::string_view line) {
  auto cmd = std::make_unique<Command>();
  if (line.empty()) return cmd;
  if (line[0] == ':') return cmd;  // a label
  if (line[0] == '(') throw SyntaxError{"parenthesised blocks are not supported"};
  if (startsWithWord(line, "rem")) return cmd;

  // echo. and echo
  if (line.size() >= 5 && upper(line.substr(0, 5)) == "ECHO.") {
    cmd->kind = Command::Kind::Echo;
    std::size_t stop;
    cmd->text = plainText(line.substr(5), true, stop);
    if (stop != std::string_view::npos) throw SyntaxError{"echo. with redirection is not supported"};
    return cmd;
  }
  if (startsWithWord(line, "echo")) {
    std::string_view rest = line.size() > 4 ? line.substr(5) : std::string_view{};
    if (rest.empty()) throw SyntaxError{"echo without text is not supported"};
    if (upper(rest) == "OFF") return cmd;
    if (upper(rest) == "ON") throw SyntaxError{"echo on is not supported"};
    cmd->kind = Command::Kind::Echo;
    std::size_t stop;
    cmd->text = plainText(rest, true, stop);
    if (stop != std::string_view::npos) {
      std::string_view target = rest.substr(stop + 1);
      if (!target.empty() && target[0] == '>') {
        cmd->append = true;
        target.remove_prefix(1);
      }
      std::size_t i = 0;
      const std::string word = takeWord(target, i);
      if (word.empty()) throw SyntaxError{"redirection without a file"};
      if (skipBlanks(target, i) != target.size()) throw SyntaxError{"text after the redirection's file"};
      requireNoMeta(word);
      cmd->redirect = true;
      cmd->name = unquote(word);
    }
    return cmd;
  }
  if (startsWithWord(line, "set")) {
    std::string_view rest = line.substr(std::min<std::size_t>(4, line.size()));
    rest = rest.substr(skipBlanks(rest, 0));
    if (rest.empty()) throw SyntaxError{"set without a name is not supported"};
    if (rest[0] == '/' || rest[0] == '"') throw SyntaxError{"this form of set is not supported"};
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos) throw SyntaxError{"set without '=' is not supported"};
    const std::string_view name = rest.substr(0, eq);
    if (name.empty()) throw SyntaxError{"set without a name"};
    for (char c : name)
      if (!isVariableNameChar(c)) throw SyntaxError{"a variable name may hold letters, digits and _ only"};
    cmd->kind = Command::Kind::Set;
    cmd->name = std::string(name);
    std::size_t stop;
    cmd->text = plainText(rest.substr(eq + 1), false, stop);
    return cmd;
  }
  if (startsWithWord(line, "goto")) {
    std::size_t i = 4;
    const std::string label = takeWord(line, i);
    if (label.empty()) throw SyntaxError{"goto without a label"};
    if (skipBlanks(line, i) != line.size()) throw SyntaxError{"text after goto's label"};
    requireNoMeta(label);
    if (label[0] == ':' || label.find('"') != std::string::npos) throw SyntaxError{"this form of goto is not supported"};
    cmd->kind = Command::Kind::Goto;
    cmd->text = label;
    return cmd;
  }
  if (startsWithWord(line, "if")) return parseIf(line.substr(2));
  if (startsWithWord(line, "del")) {
    cmd->kind = Command::Kind::Del;
    cmd->argv = splitPaths(line.substr(3));
    if (cmd->argv.empty()) throw SyntaxError{"del without a file"};
    for (const auto& a : cmd->argv) {
      const std::string u = upper(a);
      if (u == "/Q" || u == "/F" || u == "/S" || u == "/P" || u == "/A") throw SyntaxError{"del's switches are not supported"};
      if (a.find_first_of("*?") != std::string::npos) throw SyntaxError{"del with wildcards is not supported"};
    }
    return cmd;
  }
  if (startsWithWord(line, "ren")) {
    cmd->kind = Command::Kind::Ren;
    cmd->argv = splitPaths(line.substr(3));
    if (cmd->argv.size() != 2) throw SyntaxError{"ren needs a file and a new name"};
    if (cmd->argv[0].find_first_of("*?") != std::string::npos || cmd->argv[1].find_first_of("*?") != std::string::npos)
      throw SyntaxError{"ren with wildcards is not supported"};
    return cmd;
  }
  if (startsWithWord(line, "pause")) {
    if (skipBlanks(line, 5) != line.size()) throw SyntaxError{"text after pause"};
    cmd->kind = Command::Kind::Pause;
    return cmd;
  }
  if (startsWithWord(line, "start")) {
    std::string_view rest = line.substr(5);
    requireNoMeta(rest);
    std::size_t i = skipBlanks(rest, 0);
    if (i < rest.size() && rest[i] == '"') {
      // The window title; a quoted word with nothing after it is the program
      // itself (the older interpreter's start, which had no title).
      std::size_t after = i;
      takeWord(rest, after);
      if (skipBlanks(rest, after) < rest.size()) i = after;
    }
    for (;;) {
      std::size_t next = i;
      const std::string word = takeWord(rest, next);
      const std::string u = upper(word);
      if (u == "/WAIT") {
        cmd->wait = true;
        i = next;
      } else if (u == "/B" || u == "/MIN" || u == "/MAX" || u == "/D" || u == "/I" || u == "/LOW" ||
                 u == "/NORMAL" || u == "/HIGH" || u == "/REALTIME" || u == "/ABOVENORMAL" ||
                 u == "/BELOWNORMAL" || u == "/SEPARATE" || u == "/SHARED" || u == "/AFFINITY" || u == "/NODE") {
        throw SyntaxError{"start " + word + " is not supported"};
      } else {
        break;
      }
    }
    cmd->argv = corv::platform::splitCommandLine(rest.substr(i));
    if (cmd->argv.empty()) throw SyntaxError{"start without a program"};
    cmd->kind = Command::Kind::Start;
    return cmd;
  }
  // Any other word: a program, unless the Windows interpreter would take it as
  // one of its own commands.
  {
    std::size_t i = 0;
    const std::string first = upper(takeWord(line, i));
    for (const char* name : kUnsupportedCommands)
      if (first == name) throw SyntaxError{"the command " + std::string(name) + " is not supported"};
    if (first.size() > 4 && first.compare(0, 4, "ECHO") == 0 && first[4] != '.' && !isVariableNameChar(first[4]))
      throw SyntaxError{"this form of echo is not supported"};
  }
  requireNoMeta(line);
  cmd->argv = corv::platform::splitCommandLine(line);
  if (cmd->argv.empty()) return cmd;
  cmd->kind = Command::Kind::Program;
  return cmd;
}

// ---- The interpreter ---------------------------------------------------------

class Interpreter {
 public:
  Interpreter(std::string path, std::vector<std::string> args, std::vector<std::string> lines)
      : path_(std::move(path)), args_(std::move(args)), lines_(std::move(lines)) {}

  // Checks every line; false (reported) when one is not understood.
  bool check() {
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      try {
        parseCommand(expand(body(lines_[n]), true));
      } catch (const SyntaxError& e) {
        report(n, e.message);
        return false;
      }
    }
    return true;
  }

  int run() {
    std::size_t n = 0;
    while (n < lines_.size()) {
      std::size_t next = n + 1;
      line_ = n;
      try {
        const auto cmd = parseCommand(expand(body(lines_[n]), false));
        if (!execute(*cmd, n, next)) return 255;
      } catch (const SyntaxError& e) {
        report(n, e.message);
        return 255;
      }
      n = next;
    }
    return level_ & 0xff;
  }

 private:
  static std::string_view body(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (isBlank(line[i]) || line[i] == '@')) ++i;
    return line.substr(i);
  }

  void report(std::size_t n, const std::string& message) const {
    std::fprintf(stderr, "corvcmd: %s, line %zu: %s: %s\n", path_.c_str(), n + 1, message.c_str(), lines_[n].c_str());
  }

  std::string expand(std::string_view line, bool dry) const {
    if (line.empty() || line[0] == ':' || startsWithWord(line, "rem")) return std::string(line);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '%') {
        out += line[i];
        continue;
      }
      if (i + 1 >= line.size()) throw SyntaxError{"a single % (write %% for a percent sign)"};
      const char c = line[i + 1];
      if (c == '%') {
        out += '%';
        ++i;
      } else if (c >= '0' && c <= '9') {
        const std::size_t k = static_cast<std::size_t>(c - '0');
        if (k == 0) out += '"' + path_ + '"';
        else if (dry) out += 'x';
        else if (k <= args_.size()) out += args_[k - 1];
        ++i;
      } else {
        const auto close = line.find('%', i + 1);
        if (close == std::string_view::npos) throw SyntaxError{"a single % (write %% for a percent sign)"};
        const std::string name(line.substr(i + 1, close - i - 1));
        for (char ch : name)
          if (!isVariableNameChar(ch)) throw SyntaxError{"%" + name + "% is not a supported variable reference"};
        if (dry) out += 'x';
        else out += variable(name);
        i = close;
      }
    }
    return out;
  }

  std::string variable(const std::string& name) const {
    if (const std::string* v = env_.find(name)) return *v;
    if (upper(name) == "ERRORLEVEL") return std::to_string(level_);
    return {};
  }

  bool execute(const Command& cmd, std::size_t n, std::size_t& next) {
    switch (cmd.kind) {
      case Command::Kind::Nothing: return true;
      case Command::Kind::Echo: return echo(cmd);
      case Command::Kind::Set:
        env_.set(cmd.name, cmd.text);
        if (upper(cmd.name) == "TEMP") env_.set("TMPDIR", cmd.text);
        return true;
      case Command::Kind::Goto: return jump(cmd.text, n, next);
      case Command::Kind::IfExist: {
        struct stat st;
        // A name taken by a link that leads nowhere is taken all the same:
        // a program writing there would write through it.
        const bool exists = ::lstat(cmd.text.c_str(), &st) == 0;
        return exists != cmd.negate ? execute(*cmd.then, n, next) : true;
      }
      case Command::Kind::IfCompare:
        return (cmd.left == cmd.right) != cmd.negate ? execute(*cmd.then, n, next) : true;
      case Command::Kind::IfLevel:
        return (level_ >= cmd.level) != cmd.negate ? execute(*cmd.then, n, next) : true;
      case Command::Kind::Del:
        for (const auto& file : cmd.argv) del(file);
        return true;
      case Command::Kind::Ren: level_ = ren(cmd.argv[0], cmd.argv[1]) ? 0 : 1; return true;
      case Command::Kind::Start: start(cmd); return true;
      case Command::Kind::Pause: pause(); return true;
      case Command::Kind::Program: level_ = runProgram(cmd.argv, true); return true;
    }
    return true;
  }

  bool echo(const Command& cmd) {
    if (!cmd.redirect) {
      std::printf("%s\n", cmd.text.c_str());
      std::fflush(stdout);
      return true;
    }
    std::ofstream file(cmd.name, std::ios::binary | (cmd.append ? std::ios::app : std::ios::trunc));
    file << cmd.text << "\r\n";
    file.close();
    if (!file) {
      std::fprintf(stderr, "corvcmd: cannot write %s: %s\n", cmd.name.c_str(), std::strerror(errno));
      level_ = 1;
    }
    return true;
  }

  bool jump(const std::string& label, std::size_t n, std::size_t& next) {
    const std::string key = upper(label);
    for (std::size_t k = 1; k <= lines_.size(); ++k) {
      const std::size_t m = (n + k) % lines_.size();
      std::string_view l = lines_[m];
      l = l.substr(skipBlanks(l, 0));
      if (l.empty() || l[0] != ':') continue;
      std::size_t end = 1;
      while (end < l.size() && !isBlank(l[end])) ++end;
      if (upper(l.substr(1, end - 1)) == key) {
        next = m + 1;
        return true;
      }
    }
    std::fprintf(stderr, "corvcmd: %s, line %zu: the label \"%s\" was not found\n", path_.c_str(), n + 1, label.c_str());
    return false;
  }

  void del(const std::string& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "Could Not Find %s\n", file.c_str());
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "corvcmd: del: %s is a folder; not deleted\n", file.c_str());
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "corvcmd: del: %s is a symbolic link; not deleted\n", file.c_str());
      return;
    }
    if (!madeByTheRun(file, "del")) return;
    if (::unlink(file.c_str()) != 0) std::fprintf(stderr, "corvcmd: del: %s: %s\n", file.c_str(), std::strerror(errno));
  }

  // A file at a name of the run going on (whose claim beside it names the
  // file) is deleted or renamed only while it is one the run made; anything
  // else there is not the run's, stays, and is named.
  static bool madeByTheRun(const std::string& file, const char* command) {
    const std::optional<corv::platform::RunRecords> run = corv::platform::recordsOfRunMaking(file);
    if (!run || run->madeFileAt(file)) return true;
    std::fprintf(stderr, "corvcmd: %s: %s is not a file of this run: it stays where it is\n", command, file.c_str());
    return false;
  }

  bool ren(const std::string& from, const std::string& newName) {
    if (newName.empty() || newName.find('/') != std::string::npos || newName == "." || newName == "..") {
      std::fprintf(stderr, "corvcmd: ren: the new name must be a file name without a folder: %s\n", newName.c_str());
      return false;
    }
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
      std::fprintf(stderr, "corvcmd: ren: cannot find %s\n", from.c_str());
      return false;
    }
    if (!madeByTheRun(from, "ren")) return false;
    const auto slash = from.rfind('/');
    const std::string target = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) + newName;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      std::fprintf(stderr, "corvcmd: ren: cannot rename %s to %s: %s\n", from.c_str(), newName.c_str(),
                   errno == EEXIST ? "a file of that name exists" : std::strerror(errno));
      return false;
    }
    return true;
  }

  static bool isProgram(const std::string& name) {
    struct stat st;
    if (name.find('/') != std::string::npos)
      return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      const std::string full = (dir.empty() ? "." : dir) + "/" + name;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return true;
    }
    return false;
  }

  void start(const Command& cmd) {
    std::vector<std::string> argv = cmd.argv;
    struct stat st;
    if (!isProgram(argv[0]) && ::stat(argv[0].c_str(), &st) == 0) {
      // A document: its default program opens it.
      argv = {"xdg-open", argv[0][0] == '-' ? "./" + argv[0] : argv[0]};
    }
    const int code = runProgram(argv, cmd.wait);
    level_ = cmd.wait ? code : (code == kNotFoundLevel ? code : 0);
  }

  static void pause() {
    // Only the terminal's foreground job may read from it: in a process group
    // of its own (as corvdesk starts it) a read would stop corvcmd for good.
    if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    std::printf("Press Enter to continue . . . ");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }

  int runProgram(const std::vector<std::string>& argv, bool wait) {
    ProcessSpec launch;
    launch.argv = argv;
    launch.envChanges = env_.childChanges();
    // A program waited for is stopped with all it started when corvcmd is
    // told to stop; one started without waiting goes its own way.
    launch.ownProcessGroup = wait;
    std::fflush(stdout);
    const SpawnResult started = corv::platform::spawnProcess(launch);
    if (!started.ok()) {
      std::fprintf(stderr, "corvcmd: '%s' cannot be run: %s\n", argv[0].c_str(), started.errorText().c_str());
      return kNotFoundLevel;
    }
    if (!wait) return 0;
    const corv::platform::ExitStatus status = corv::platform::waitProcess(started.pid);
    if (!status.exited && status.error == 0 && corv::platform::isStopSignal(status.signal)) {
      // A program stopped from outside (killed) did not fail as a program
      // fails: no check after it can judge its work, and no line after it may
      // take its files for finished. The batch file stops here, ended by the
      // same signal, so that whoever waits for it sees the stop. (A program
      // that crashed failed by itself: 128 + the signal is its error level.)
      std::fprintf(stderr, "corvcmd: %s, line %zu: %s was stopped by %s; the batch file stops here\n", path_.c_str(),
                   line_ + 1, argv[0].c_str(), corv::platform::signalName(status.signal).c_str());
      corv::platform::endBySignal(status.signal);
    }
    return status.shellCode();
  }

  std::string path_;
  std::vector<std::string> args_;
  std::vector<std::string> lines_;
  Environment env_;
  int level_ = 0;
  std::size_t line_ = 0;  // the line being run
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: told to stop (SIGTERM, SIGINT, SIGHUP), corvcmd stops
  // the program it waits for, with all that started, and ends by the signal.
  corv::platform::removeUnfinishedOnInterrupt();
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvcmd batchfile [argument...]\n");
    return 255;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "corvcmd: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return 255;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  in.close();
  std::string text = buffer.str();
  corv::platform::dropByteOrderMark(text);
  if (text.find('\0') != std::string::npos) {
    std::fprintf(stderr, "corvcmd: %s is not a text file\n", path.c_str());
    return 255;
  }
  Interpreter interpreter(path, std::vector<std::string>(argv + 2, argv + argc), splitLines(text));
  if (!interpreter.check()) return 255;
  return interpreter.run();
}
