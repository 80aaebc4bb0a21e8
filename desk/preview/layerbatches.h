// The files and processes of the preview viewer's first stage: the viewer's
// private temporary folder, its temporary names, the batches of per-image
// stitcher runs and the command files that corvrun starts them from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

// A folder that belongs to one preview viewer: created exclusively inside a
// parent folder, and removed with everything in it by remove() (and when the
// object ends). Every temporary file of the viewer lives in it, so two viewers
// (or a viewer and the rest of the program) never share a file name.
class PreviewFolder {
 public:
  PreviewFolder() = default;
  ~PreviewFolder() { remove(); }
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;

  // Makes "qrv_preview_XXXXXX" inside parent. False with a message text in
  // `error` when the folder cannot be made or its path may not go into a
  // command file.
  bool create(const std::string& parent, std::string& error);
  bool exists() const { return !path_.empty(); }
  // The folder with a trailing "/".
  const std::string& path() const { return path_; }
  // Deletes the folder and everything in it; failures are logged.
  void remove();

 private:
  std::string path_;
};

// folder + "qrv_preview_" + the first counter 0000..9999 whose name (with the
// extension) is not an existing file; the name with 9999 when all are taken.
std::string previewTempName(const std::string& folder, const std::string& extension);

// The k-th work folder (k from 1) of a batch: folder + basename + k as "00" + "/".
std::string previewWorkFolder(const std::string& folder, const std::string& basename, int k);

// One batch of images: the first image's 1-based number and the image count.
struct PreviewBatch {
  int first = 1;
  int count = 0;
};
// The images 1..imageCount in batches of batchSize (the last holds the rest).
std::vector<PreviewBatch> previewBatches(int imageCount, int batchSize);

// The number of processes of a batch: processorCount when above 0, else the
// machine's processor count.
int previewBatchSize(int processorCount);

// The stitcher line of one layer: quoted stitcher, " -o ", quoted output
// prefix, " -c" only for the suite's own engine, a blank and the quoted name
// of the script (in the working folder).
std::string layerStitcherLine(const std::string& stitcher, const std::string& outputPrefix, bool ownEngine,
                              const std::string& scriptName);

// One layer of a batch.
struct LayerJob {
  int image = 0;               // 1-based number among the script's images
  std::string outputPrefix;    // the stitcher appends "0000.tif"
  std::string output;          // outputPrefix + "0000.tif"
  std::string workFolder;      // with trailing "/"
  std::string scriptPath;      // in workFolder
};

// The command file of a batch: per layer, "#" + work folder and the stitcher
// line, each followed by CR LF.
std::string batchCommandText(const std::vector<LayerJob>& jobs, const std::string& stitcher, bool ownEngine);

// Writes the command file, runs corvrun on it hidden and waits (the window
// keeps working), then deletes the command file. corvrun's exit code is not
// looked at: only the layer files count.
void runPreviewBatch(const std::string& corvrunPath, const std::string& commandFile, const std::string& commandText);

}  // namespace corv::desk
