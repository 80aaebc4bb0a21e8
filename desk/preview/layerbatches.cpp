/*
 * Sets up and launches the stitcher runs that turn images into layer files. PreviewFolder owns a
 * temporary directory, and the name helpers build file and work folder paths as plain strings
 * without creating anything. previewBatches splits the images by the size previewBatchSize gives,
 * batchCommandText turns one batch's jobs into command text, and runPreviewBatch hands that text
 * to corvrun through a short-lived file.
 */
#include "desk/preview/layerbatches.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "platform/sysinfo.h"

namespace corv::desk {

namespace fs = std::filesystem;

bool PreviewFolder::create(const std::string& parent, std::string& error) {
  // An object holds one folder at a time, so a second call deletes the earlier one before its path
  // is lost.
  remove();
  const std::string base = addBackslash(parent.empty() ? std::string(".") : parent);
  if (!isSafeScriptFileName(base)) {
    error = unsafeFileNameMessage(base);
    return false;
  }
  std::string pattern = base + "qrv_preview_XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated copy
  // of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    error = "Cannot create a temporary folder in " + base + ": " + std::strerror(errno);
    return false;
  }
  // Set only after success: after a failed create(), exists() is false and remove() has nothing to
  // delete.
  path_ = std::string(buffer.data()) + "/";
  debugOutput("Preview viewer folder: " + path_);
  return true;
}

void PreviewFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) debugOutput("Cannot remove preview folder " + path_ + ": " + ec.message());
  path_.clear();
}

std::string previewTempName(const std::string& folder, const std::string& extension) {
  char counter[8];
  for (int k = 0; k <= 9999; ++k) {
    std::snprintf(counter, sizeof counter, "%04d", k);
    const std::string name = folder + "qrv_preview_" + counter + extension;
    std::error_code ec;
    // A failed check counts as a free name. Nothing is reserved, so a second call returns the same
    // name until the file has been written.
    if (!fs::is_regular_file(name, ec)) return name;
  }
  return folder + "qrv_preview_9999" + extension;
}

std::string previewWorkFolder(const std::string& folder, const std::string& basename, int k) {
  char number[16];
  // Two digits are a minimum width: 3 becomes "03", 100 stays "100".
  std::snprintf(number, sizeof number, "%02d", k);
  return folder + basename + number + "/";
}

std::vector<PreviewBatch> previewBatches(int imageCount, int batchSize) {
  std::vector<PreviewBatch> out;
  if (batchSize < 1) batchSize = 1;
  // Ten images in batches of 4 give {1, 4}, {5, 4} and {9, 2}. An image count of 0 gives no batch.
  for (int first = 1; first <= imageCount; first += batchSize)
    out.push_back({first, std::min(batchSize, imageCount - first + 1)});
  return out;
}

int previewBatchSize(int processorCount) {
  return processorCount > 0 ? processorCount : std::max(1, platform::processorCount());
}

std::string layerStitcherLine(const std::string& stitcher, const std::string& outputPrefix, bool ownEngine,
                              const std::string& scriptName) {
  return quoteString(stitcher) + " -o " + quoteString(outputPrefix) + (ownEngine ? " -c" : "") + " " +
         quoteString(scriptName);
}

std::string batchCommandText(const std::vector<LayerJob>& jobs, const std::string& stitcher, bool ownEngine) {
  std::string text;
  for (const LayerJob& job : jobs) {
    text += "#" + job.workFolder + "\r\n";
    text += layerStitcherLine(stitcher, job.outputPrefix, ownEngine, cFileChecker().ShortName(job.scriptPath)) +
            "\r\n";
  }
  return text;
}

void runPreviewBatch(const std::string& corvrunPath, const std::string& commandFile, const std::string& commandText) {
  // writeTextFile ends the text with CR LF itself.
  const std::string body = commandText.size() >= 2 ? commandText.substr(0, commandText.size() - 2) : commandText;
  // If the file cannot be written, corvrun is not started and the caller gets no signal.
  if (!writeTextFile(body, commandFile)) return;
  cMinimalProcessRunner runner;
  runner.showProcess = false;
  runner.RunProcess(quoteString(corvrunPath) + " " + quoteString(commandFile));
  killQuietly(commandFile);
}

}  // namespace corv::desk
