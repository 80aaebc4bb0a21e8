// A text file as a list of lines. CR LF, LF and a lone CR all end a line; the
// last line needs no line end.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv::desk {

using LineList = std::vector<std::string>;

// Splits text into lines at CR LF, LF and CR (terminators dropped; a final
// terminator adds no empty line).
LineList splitLines(std::string_view text);

class cFileReader {
 public:
  // The lines of the file; with discardEmptyLines, lines made only of blanks
  // are left out (the lines kept are not trimmed). Nothing on failure: the
  // message is in lastError() and was shown (showError) or logged.
  std::optional<LineList> ReadFileEx(const std::string& fileName, bool discardEmptyLines);
  std::optional<LineList> ReadFile(const std::string& fileName) { return ReadFileEx(fileName, false); }

  void setShowError(bool show) { showError_ = show; }
  bool showError() const { return showError_; }
  const std::string& lastError() const { return lastError_; }

  // Progress: "Reading line <count of lines in the list>" after every line read.
  std::function<void(const std::string&)> progress;

 private:
  bool showError_ = true;
  std::string lastError_;
};

// The lines of a file read by a fresh cFileReader (errors shown in a message box).
std::optional<LineList> readFileLines(const std::string& fileName);

}  // namespace corv::desk
