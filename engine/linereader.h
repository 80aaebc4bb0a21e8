// Line-by-line reading of the engine's text inputs (scripts, projection files).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace corv::engine {

// The longest line the engine keeps; longer lines are cut and flagged.
inline constexpr std::size_t kMaxLineLength = 65533;

struct TextLine {
  std::string text;      // the line without its end, at most kMaxLineLength characters
  bool tooLong = false;  // the line went on past kMaxLineLength characters
  bool hasNul = false;   // the line holds a zero byte: the file is not text
};

// Reads lines ended by CR LF, LF or a lone CR; a UTF-8 byte order mark at the
// start of the file is dropped. The file stays owned by the caller.
class LineReader {
 public:
  explicit LineReader(std::FILE* file);
  // The next line; false at the end of the file.
  bool next(TextLine& line);

 private:
  int get();
  void unget() { --pos_; }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  bool atStart_ = true;
};

}  // namespace corv::engine
