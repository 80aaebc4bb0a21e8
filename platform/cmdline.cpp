#include "platform/cmdline.h"

namespace corv::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
}

// Reads one argument starting at pos (which is not a blank) by the argument rules.
std::string readArgument(std::string_view text, std::size_t& pos) {
  std::string arg;
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (!quoted && isBlank(c)) break;
    if (c == '\\') {
      std::size_t count = 0;
      while (pos < text.size() && text[pos] == '\\') ++count, ++pos;
      if (pos < text.size() && text[pos] == '"') {
        arg.append(count / 2, '\\');
        if (count % 2 == 1) {
          arg.push_back('"');
          ++pos;
        }
        // With an even count the quote is handled by the next pass of the loop.
      } else {
        arg.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
        arg.push_back('"');
        pos += 2;
      } else {
        quoted = !quoted;
        ++pos;
      }
      continue;
    }
    arg.push_back(c);
    ++pos;
  }
  return arg;
}

void appendArguments(std::string_view text, std::size_t pos, std::vector<std::string>& out) {
  for (;;) {
    skipBlanks(text, pos);
    if (pos >= text.size()) return;
    out.push_back(readArgument(text, pos));
  }
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  skipBlanks(line, pos);
  if (pos >= line.size()) return out;
  // Program name: quotes group and are dropped, everything else is literal.
  std::string program;
  bool quoted = false;
  while (pos < line.size() && (quoted || !isBlank(line[pos]))) {
    if (line[pos] == '"')
      quoted = !quoted;
    else
      program.push_back(line[pos]);
    ++pos;
  }
  out.push_back(std::move(program));
  appendArguments(line, pos, out);
  return out;
}

std::vector<std::string> splitArguments(std::string_view text) {
  std::vector<std::string> out;
  appendArguments(text, 0, out);
  return out;
}

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so they stay literal.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace corv::platform
