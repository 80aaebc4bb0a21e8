/*
 * Splits a file into lines from a block buffer, one byte at a time through get(). A last line
 * without a line end is still returned, and an overlong line is consumed to its end so that the
 * next call starts on a fresh line.
 */
#include "engine/linereader.h"

#include "platform/textfile.h"

namespace corv::engine {

LineReader::LineReader(std::FILE* file) : file_(file), buffer_(64 * 1024) {}

int LineReader::get() {
  if (pos_ == length_) {
    length_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (length_ == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

bool LineReader::next(TextLine& line) {
  line.text.clear();
  line.tooLong = false;
  line.hasNul = false;
  int c = get();
  if (c == EOF) return false;

  // Room for a byte order mark on the first line, dropped below.
  const std::size_t limit = kMaxLineLength + (atStart_ ? 3 : 0);
  while (c != EOF) {
    if (c == '\n') break;
    if (c == '\r') {
      const int d = get();
      // Stepping back stays inside the buffer even after a refill, since the successful get()
      // moved pos_ to at least 1.
      if (d != '\n' && d != EOF) unget();
      break;
    }
    if (c == 0) line.hasNul = true;
    if (line.text.size() < limit)
      line.text.push_back(static_cast<char>(c));
    else
      line.tooLong = true;
    c = get();
  }
  if (atStart_) {
    atStart_ = false;
    platform::dropByteOrderMark(line.text);
    if (line.text.size() > kMaxLineLength) {
      line.text.resize(kMaxLineLength);
      line.tooLong = true;
    }
  }
  return true;
}

}  // namespace corv::engine
