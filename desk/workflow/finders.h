// The control-point finders. corvdesk finds no control points itself: it runs
// one of four outside programs (Autopano, CPFind, Panomatic or QRVPicker, by
// the setting autopanoSoftware) on a set of images in its finder work folder
// and imports the points from the project file the program writes there. The
// images can be the selected source images, the pair of the control-point
// editor (QRVPicker also within a rectangle of each), or the selected images
// in overlapping batches.
//
// Every command is built as an argument vector: a path or a typed argument
// holding blanks or quotes stays one argument and is never read by a shell.
// The work folder is emptied before every run and the run's output is
// imported only when the finder wrote it anew; an output that is missing
// after the run is the failure, whatever the finder's exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desk/services/cRect.h"
#include "desk/services/cSettings.h"

namespace corv::desk {

// The command codes of the finders.
namespace findercode {
inline constexpr int Autopano = 10;
inline constexpr int Panomatic = 12;
inline constexpr int QRVPicker = 14;
inline constexpr int CPFind = 15;
}  // namespace findercode

struct FinderInfo {
  int setting;                       // the value of autopanoSoftware
  int code;                          // the command code
  const char* name;                  // "Autopano", "CPFind", ...
  std::string cSettings::*location;  // the program
  std::string cSettings::*arguments; // the arguments as the user typed them
  std::string (*defaultArguments)();
};

// The finder of a setting value or of a command code; nullptr for any other.
const FinderInfo* finderForSetting(int autopanoSoftware);
const FinderInfo* finderForCode(int code);

// The arguments the finder gets besides its images (A): the configured ones
// with the key count, QRVPicker's "-s" and its regions applied; Autopano's
// start with its fixed arguments, which name the work folder. The text is
// split into arguments by the one command-line splitter when the command is built.
std::string finderArguments(int code, const cSettings& s, int keys, const std::vector<cRect>* regions,
                            bool singleImageFlag, const std::string& workFolder);
// Autopano's fixed arguments: "/allinone /project:oto /name:qrv_ctrl_pts /path:"
// and the quoted work folder (without its trailing separator).
std::string autopanoMandatoryArguments(const std::string& workFolder);

struct FinderCommand {
  std::vector<std::string> argv;  // the program, then one element per argument
  std::string commandLine;        // the same as one line (program and paths quoted): logged and shown
};

// The finder's command: program, the output name "qrv_ctrl_pts" (relative to
// the work folder, where it runs), the arguments and the images (Autopano,
// Panomatic) or the image list file (QRVPicker, CPFind).
FinderCommand finderCommand(int code, const std::string& program, const std::string& arguments,
                            const std::vector<std::string>& images, const std::string& imageListFile);

// The finder work folder, "autopano" in this corvdesk's private temporary
// folder (so two corvdesk processes never empty or read each other's), with a
// trailing separator. Raises error 75 when the temporary folder cannot be used.
std::string finderWorkFolder();
// The output files a finder run is imported from, in reading order: Autopano's
// "qrv_ctrl_pts" + 0, 1, ... + ".oto" (as many as asked for), the others' "qrv_ctrl_pts".
std::string finderOutputFile(int code, int number);

// Runs the configured finder on the images and imports what it found: the
// number of control points imported (0 after a failure, which was reported
// with showMessages). regions: one rectangle per image, QRVPicker only.
std::int32_t generateControlPoints(const std::vector<std::string>& imagePaths, bool showMessages, int keys,
                                   const std::vector<cRect>* regions, bool singleImageFlag);

// The left and right images of the control-point editor, with messages on,
// keys 0 and no flag; with both rectangles given they are the regions.
std::int32_t generateControlPointsForDisplayedPair(const std::string& leftImage, const std::string& rightImage,
                                                   const cRect* leftRect, const cRect* rightRect);

// The finder run itself: the number imported, -1 when a check or an error
// stopped it (reported with showMessages), 0 when a 16-bit conversion failed.
std::int32_t runPluginsHandler(int code, const std::vector<std::string>& imagePaths, bool showMessages, int keys,
                               const std::vector<cRect>* regions, bool singleImageFlag);

// Why the last finder run imported nothing ("" after a run that imported
// points): what an unattended caller reports instead of a message box.
const std::string& lastFinderFailure();

// Overlapping batches over `count` images (1-based, first to last, in order):
// imagesPerBatch at or below 0 means one batch of everything; the repeat is
// at least 0 and, at or above the batch size, half the batch size.
std::vector<std::pair<int, int>> finderBatches(int count, int imagesPerBatch, int repeatPerBatch);

// The finder over the images in overlapping batches; each batch after the
// first repeats the last images of the one before. The total imported.
std::int32_t RunCPPickerOnSelectedImagesInBatches(const std::vector<std::string>& selectedPaths, bool showResult,
                                                  int imagesPerBatch, int repeatPerBatch);

// Called after every finder run that generateControlPoints makes (the
// control-point editor refreshes its markers); none by default.
void setControlPointsImportedHandler(std::function<void()> handler);

// ---- The two dialogs' rules ------------------------------------------------------------

// "Autopano Batch Options".
struct FinderBatchOptions {
  int imagesPerBatch = 50;
  int repeatPerBatch = 25;
  int exit_code = 1;  // 0 OK, 1 Cancel
  std::string txtImagesPerBatch, txtRepeatPerBatch;

  // The two fields into the boxes.
  void populateFromSettings();
  // The message that refuses the boxes: the images per batch a whole number
  // of at least 2, the images repeated a whole number from 0 and below the
  // images per batch; empty when both are taken.
  std::string refusal() const;
  // OK: the two numbers into the fields, exit_code 0; a refused box is said
  // (refusal()) and nothing changes: false.
  bool ok();
  void cancel() { exit_code = 1; }
};

// "Control Point Helper Program Configuration": location and arguments of
// each finder by the dialog's box numbers.
struct FinderConfiguration {
  // Boxes txtAutopano(0..9): 0 Autopano location, 2 its arguments, 4 CPFind
  // location, 6 its arguments, 7 Panomatic location, 8 its arguments,
  // 1 QRVPicker location, 9 its arguments (3 and 5 unused).
  std::string boxes[10];

  static constexpr int kLocationBox[4] = {0, 4, 7, 1};   // by finder setting value
  static constexpr int kArgumentsBox[4] = {2, 6, 8, 9};
  // The hidden label: "Mandatory command line arguments: " + Autopano's fixed arguments.
  static std::string mandatoryArgumentsText();

  void load(const cSettings& s);
  // OK: the eight boxes into the settings.
  void save(cSettings& s) const;
  // Reset (0 Autopano, 1 CPFind, 2 Panomatic, 3 QRVPicker): the default arguments.
  void reset(int finder);
  // Browse (0 Autopano, 2 CPFind, 3 Panomatic, 4 QRVPicker): an open dialog
  // starting at that finder's location; the chosen path into its box.
  void browse(int button);
};

}  // namespace corv::desk
