/*
 * Splits one stitcher script into several by dealing out its images in turn, and provides the
 * numbered folders, the file writing and the interpreter command line for running batch files.
 * Script text is separated by CR LF throughout, and group numbers count from 0 inside the split
 * but from 1 in folder names.
 */
#include "desk/workflow/scriptgroups.h"

#include <sys/stat.h>

#include <cstdio>

#include "desk/project/scripttext.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "platform/cmdline.h"

namespace corv::desk {

namespace {

// Only CR LF separates lines; a lone LF stays inside its line. After the last line i lands past
// the end of the text, which stops the loop.
std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t end = text.find("\r\n", i);
    if (end == std::string::npos) end = text.size();
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end + 2;
  }
  return out;
}

}  // namespace

std::vector<std::string> splitScriptIntoGroups(const std::string& script, int& groupCount) {
  const int g = groupCount < 1 ? 1 : groupCount;
  std::vector<std::vector<std::string>> groups(static_cast<std::size_t>(g));
  int iCounter = 1, oCounter = 1;
  for (const std::string& line : nonEmptyLines(script)) {
    const char first = line[0];
    if (first == 'i' || first == 'I') {
      groups[static_cast<std::size_t>(iCounter - 1)].push_back(line);
      // Cycles 1 to g: with g = 3 the lines go to 1, 2, 3, 1. The o lines have their own counter,
      // so the nth o line lands beside the nth i line.
      iCounter = iCounter % g + 1;
    } else if (first == 'o' || first == 'O') {
      groups[static_cast<std::size_t>(oCounter - 1)].push_back(line);
      oCounter = oCounter % g + 1;
    } else if (first == 'c' || first == 'C' || first == 'r' || first == 'R') {
      if (line.find('i') == std::string::npos) continue;
      std::string rebuilt;
      long image = -1;
      std::size_t i = 0;
      while (i < line.size()) {
        const std::size_t end = line.find(' ', i) == std::string::npos ? line.size() : line.find(' ', i);
        std::string token = line.substr(i, end - i);
        i = end + 1;
        if (token.empty()) continue;
        if (token[0] == 'i') {
          image = std::strtol(token.c_str() + 1, nullptr, 10);
          // The new number is the image's place within its group: with g = 3, image 7 becomes i2
          // in group index 1. If a line has several i tokens, the last one picks the group.
          token = "i" + std::to_string(image / g);
        }
        rebuilt += token + " ";
      }
      if (image < 0) continue;
      groups[static_cast<std::size_t>(image % g)].push_back(rebuilt);
    } else {
      for (auto& group : groups) group.push_back(line);
    }
  }
  std::vector<std::string> names;
  getImagesInScript(script, names);
  const int images = static_cast<int>(names.size());
  // The dealing above used g, so with fewer images the surplus groups got none and are cut off: 4
  // groups and 2 images give 2 scripts.
  groupCount = std::max(1, std::min(g, images));
  std::vector<std::string> out;
  for (int n = 0; n < groupCount; ++n) {
    std::string text;
    const auto& lines = groups[static_cast<std::size_t>(n)];
    for (std::size_t k = 0; k < lines.size(); ++k) {
      debugOutput(std::to_string(n + 1) + ":" + std::to_string(k + 1) + ": " + lines[k]);
      if (k) text += "\r\n";
      text += lines[k];
    }
    out.push_back(text);
  }
  return out;
}

std::string numberedTempSubfolder(int n) {
  // Inside the program's private folder, as the scripts placed in it.
  const std::string folder = app().privateTemporaryFolder();
  char number[16];
  // Pads to at least two digits, 3 to "03", while 100 stays "100". The folder is joined without a
  // separator, so it must already end in a slash.
  std::snprintf(number, sizeof number, "%02d", n);
  return folder + settings().temporarySubDirectoryBasename + number + "/";
}

void createNumberedTempSubfolders(int count) {
  // Creates one level only, so the parent folder must exist; a folder already there is left as it
  // is.
  for (int n = 1; n <= count; ++n) ::mkdir(numberedTempSubfolder(n).c_str(), 0777);
}

bool writeLinesToFile(const std::vector<std::string>& lines, const std::string& path) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return writeTextFile(text, path);
}

std::string batchInterpreterPath() {
  std::string folder = programFolder();
  if (folder.empty() || folder.back() != '/') folder += "/";
  return folder + "corvcmd";
}

std::string batchFileCommandLine(const std::string& batchPath) {
  return platform::quoteArgument(batchInterpreterPath()) + " " + platform::quoteArgument(batchPath);
}

}  // namespace corv::desk
