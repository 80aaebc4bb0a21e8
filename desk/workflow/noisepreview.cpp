/*
 * Moves GREYCstoration's parameters between settings, text boxes and a command line, and previews
 * the program on a crop of a test image. parametersTaken stands before both storing the boxes and
 * building the command, so neither conversion meets a refused text. A preview passes from the
 * caller's saveCrop through a fixed input file, the outside program and a fixed output file to the
 * caller's loadOutput. The crop selection and scroll bar code at the end is plain geometry that
 * touches neither boxes nor files; a selection runs through press, move and release in that order.
 */
#include "desk/workflow/noisepreview.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/workflow/outsideprograms.h"

namespace corv::desk {
namespace {

// True for a folder as well as a file, since only the success of stat counts.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An empty text is blank too: the search then finds nothing and gives npos.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// A parameter box the judges took: its number; -1 (not given) when empty.
float decimalBox(const std::string& text) { return blank(text) ? -1.0f : mcSng(text) + 0.0f; }

// The parameters' boxes, their names and what GREYCstoration takes in them:
// a standard deviation, a preservation or a step is not negative, the
// anisotropy lies from 0 to 1, the iterations are a whole number.
struct ParameterBox {
  int box;
  const char* name;
  double lowest, highest;
  bool whole;
};
// As an upper bound, infinity leaves a parameter limited from below only.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr ParameterBox kParameterBoxes[] = {
    {greycbox::Alpha, "The alpha box", 0, kUnbounded, false}, {greycbox::Sigma, "The sigma box", 0, kUnbounded, false},
    {greycbox::P, "The \"p\" box", 0, kUnbounded, false},     {greycbox::A, "The \"a\" box", 0, 1, false},
    {greycbox::Iter, "The iter box", 0, kNoWholeLimit, true}, {greycbox::Dt, "The dt box", 0, kUnbounded, false},
};

// The message that refuses the first parameter box that is neither empty nor
// a value GREYCstoration takes; empty when every box can be taken.
std::string parameterRefusal(const std::array<std::string, 7>& boxes) {
  // The table's order decides which box is named when several are wrong. The location has no
  // entry, so its text is not judged here.
  for (const ParameterBox& p : kParameterBoxes) {
    const std::string& text = boxes[static_cast<std::size_t>(p.box)];
    if (blank(text)) continue;
    const std::string refusal =
        p.whole ? countRefusal(p.name, text, static_cast<std::int32_t>(p.lowest), static_cast<std::int32_t>(p.highest))
                : numberRangeRefusal(p.name, text, p.lowest, p.highest);
    if (!refusal.empty()) return refusal + " Leave the box empty to leave the option out.";
  }
  return {};
}

// Says the refusal, if any: false when a box is refused.
bool parametersTaken(const std::array<std::string, 7>& boxes) {
  const std::string refusal = parameterRefusal(boxes);
  if (refusal.empty()) return true;
  app().dialogs().messageBox(refusal, vb::OKOnly + vb::Exclamation, kProgramTitle);
  return false;
}

// This corvdesk's private temporary folder: the preview's fixed file names
// are never shared with another corvdesk.
std::string folderOfTemporaryFiles() { return app().privateTemporaryFolder(); }

}  // namespace

void cNoisePreviewer::updateGUIFromSettings(const cSettings& s) {
  // The stored -1 fails this test and gives an empty box, while 0 passes and is shown, so "not
  // given" and "zero" stay apart.
  auto shown = [](float v) { return v > -1.0f ? vbTextSingle(v) : std::string(); };
  boxes[greycbox::Alpha] = shown(s.greyc_alpha);
  boxes[greycbox::Sigma] = shown(s.greyc_sigma);
  boxes[greycbox::P] = shown(s.greyc_p);
  boxes[greycbox::A] = shown(s.greyc_a);
  boxes[greycbox::Iter] = s.greyc_iter >= 0 ? std::to_string(s.greyc_iter) : std::string();
  boxes[greycbox::Dt] = shown(s.greyc_dt);
  boxes[greycbox::Location] = s.greyc_location;
}

bool cNoisePreviewer::updateSettingsFromGUI(cSettings& s) {
  // This must come before the first assignment: a refusal in the middle would leave the settings
  // half changed.
  if (!parametersTaken(boxes)) return false;
  s.greyc_alpha = decimalBox(boxes[greycbox::Alpha]);
  s.greyc_sigma = decimalBox(boxes[greycbox::Sigma]);
  s.greyc_p = decimalBox(boxes[greycbox::P]);
  s.greyc_a = decimalBox(boxes[greycbox::A]);
  // The -1 for an empty box is what updateGUIFromSettings turns back into an empty box, so an
  // absent value survives the round trip.
  s.greyc_iter = blank(boxes[greycbox::Iter]) ? -1 : vbCLng(mCDbl(boxes[greycbox::Iter]));
  s.greyc_dt = decimalBox(boxes[greycbox::Dt]);
  s.greyc_location = boxes[greycbox::Location];
  return true;
}

void cNoisePreviewer::resetDefaults() {
  float alpha, sigma, p, a, dt;
  std::int32_t iter;
  // The defaults go into the boxes only; the stored settings stay as they are until
  // updateSettingsFromGUI takes the boxes over.
  settings().getGREYCDefaults(alpha, sigma, p, a, iter, dt);
  boxes[greycbox::Alpha] = vbTextSingle(alpha);
  boxes[greycbox::Sigma] = vbTextSingle(sigma);
  boxes[greycbox::P] = vbTextSingle(p);
  boxes[greycbox::A] = vbTextSingle(a);
  boxes[greycbox::Iter] = std::to_string(iter);
  boxes[greycbox::Dt] = vbTextSingle(dt);
}

void cNoisePreviewer::browse() {
  FileDialogRequest request;
  request.title = "Select GREYCstoration Location";
  request.filter = "Programs (*)|*";
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  // A cancelled dialog and a file that is not there end the same way: the location box keeps its
  // earlier text.
  if (chosen.empty() || !exists(chosen.front())) {
    debugOutput("cmdBrowse_Click error: " + std::to_string(vberr::FileNotFound));
    return;
  }
  boxes[greycbox::Location] = chosen.front();
}

std::optional<std::string> cNoisePreviewer::chooseTestImage() {
  FileDialogRequest request;
  request.title = "Select Image File";
  request.filter = "Image Files (*.jpg;*.bmp;*.tif)|*.jpg;*.jpeg;*.bmp;*.tif;*.tiff";
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty() || !exists(chosen.front())) {
    debugOutput("cmdLoad error: " + std::to_string(vberr::FileNotFound));
    return std::nullopt;
  }
  return chosen.front();
}

std::string cNoisePreviewer::inputFile() { return folderOfTemporaryFiles() + "qrv_greyc.bmp"; }
std::string cNoisePreviewer::outputFile() { return folderOfTemporaryFiles() + "qrv_greyc_out.bmp"; }

std::optional<std::vector<std::string>> cNoisePreviewer::previewCommand(const std::string& input,
                                                                        const std::string& output) const {
  if (!parametersTaken(boxes)) return std::nullopt;
  // Every option and every value is an element of its own, so a path with spaces stays one
  // argument. With only alpha filled in, the order is location, -restore, input, -visu, 0, -alpha,
  // its number, -o, output.
  std::vector<std::string> argv = {boxes[greycbox::Location], "-restore", input, "-visu", "0"};
  auto decimal = [&](int box, const char* option) {
    // An empty box leaves out the option name together with its value; a name alone would make the
    // program read the next option as the value.
    if (blank(boxes[static_cast<std::size_t>(box)])) return;
    argv.insert(argv.end(), {option, vbTextSingle(decimalBox(boxes[static_cast<std::size_t>(box)]))});
  };
  decimal(greycbox::Alpha, "-alpha");
  decimal(greycbox::Sigma, "-sigma");
  decimal(greycbox::P, "-p");
  decimal(greycbox::A, "-a");
  if (!blank(boxes[greycbox::Iter]))
    argv.insert(argv.end(), {"-iter", std::to_string(vbCLng(mCDbl(boxes[greycbox::Iter])))});
  decimal(greycbox::Dt, "-dt");
  argv.insert(argv.end(), {"-o", output});
  return argv;
}

bool cNoisePreviewer::runGreycPreview(const std::function<bool(const std::string& path)>& saveCrop,
                                      const std::function<bool(const std::string& path)>& loadOutput) {
  cHourGlass hourglass;
  IDialogs& dialogs = app().dialogs();

  // 1. The crop as the program's input.
  std::string input;
  // Naming the input file also asks for the temporary folder, which can throw; caught here, that
  // becomes a message and a false result.
  try {
    input = inputFile();
  } catch (const std::exception& ex) {
    dialogs.messageBox("Cannot save qrv_greyc.bmp: " + toVbError(ex).description(), vb::OKOnly + vb::Exclamation,
                       kProgramTitle);
    return false;
  }
  // A crop left from an earlier preview has to go first, or the existence check below could be met
  // by the old picture.
  killQuietly(input);
  if (!saveCrop(input) || !exists(input)) {
    dialogs.messageBox("Cannot save " + input, vb::OKOnly + vb::Exclamation, kProgramTitle);
    return false;
  }

  // 3. The program.
  if (!exists(boxes[greycbox::Location])) {
    dialogs.messageBox("Cannot find GREYCstoration executable...please specify the location and try again!",
                       vb::OKOnly + vb::Critical, kProgramTitle);
    return false;
  }

  // 4. The output beside the input, in the private temporary folder, which is
  // also where the program runs.
  const std::string output = outputFile();
  // Success is judged below by whether this file exists, so an output of an earlier run must not
  // be there when the program starts.
  killQuietly(output);

  // 5-6. The command from the boxes' numbers, run and waited for.
  const auto argv = previewCommand(input, output);
  // previewCommand has already told the user which box it refused, so no second message is needed.
  if (!argv) return false;
  debugOutput("GREYCstoration...Running: " + outsideCommandLine(*argv));
  runOutsideProgram(*argv, folderOfTemporaryFiles(), settings().threadPriority, false);

  // 7. The result.
  if (!exists(output)) {
    dialogs.messageBox("Cannot find output from GREYCstoration", vb::OKOnly + vb::Exclamation, kProgramTitle);
    return false;
  }
  // The result is held back until both files are deleted, so loadOutput must be done with the file
  // when it returns.
  const bool shown = loadOutput(output);
  killQuietly(input);
  killQuietly(output);
  return shown;
}

// ---- Crop selection and scroll bars ---------------------------------------------------------

void cCropSelection::press(int x, int y) {
  // Both corners start on the same pixel, so a click without a move gives a crop of 0 by 0, which
  // release turns down.
  anchorX = cornerX = x;
  anchorY = cornerY = y;
  bandVisible = true;
  debugOutput("mouse down at : " + std::to_string(x) + "," + std::to_string(y));
}

void cCropSelection::move(int x, int y, int maxWidth, int maxHeight) {
  // Both coordinates must be negative to mean "no anchor"; a pointer that moves without a press
  // changes nothing.
  if (anchorX < 0 && anchorY < 0) return;
  // With the anchor at 100 and a width limit of 50, a pointer at 180 gives 150 and one at 20 gives
  // 50. The limits must not be negative, since std::clamp needs its lower bound at or below its
  // upper one.
  cornerX = std::clamp(x, anchorX - maxWidth, anchorX + maxWidth);
  cornerY = std::clamp(y, anchorY - maxHeight, anchorY + maxHeight);
}

std::optional<cCropSelection::Crop> cCropSelection::release() {
  if (anchorX < 0 && anchorY < 0) return std::nullopt;
  bandVisible = false;
  // The drag may go in any direction: anchor (100, 80) and corner (40, 120) give x 40, y 80, width
  // 60, height 40.
  const Crop crop{std::min(anchorX, cornerX), std::min(anchorY, cornerY), std::abs(cornerX - anchorX),
                  std::abs(cornerY - anchorY)};
  if (crop.width < 2 || crop.height < 2) return std::nullopt;
  // Clearing the anchor ends the selection: further moves are ignored and a second release gives
  // nothing until the next press.
  anchorX = anchorY = -1;
  return crop;
}

TestImageScrollBar testImageScrollBar(int viewerExtent, int containerExtent) {
  TestImageScrollBar bar;
  if (viewerExtent <= containerExtent) return bar;
  bar.enabled = true;
  // The range is the part of the image that does not fit. An extent of 1000 in a container of 600
  // gives a maximum of 400, a large step of 133 and a small step of 6.
  bar.maximum = viewerExtent - containerExtent;
  bar.largeChange = bar.maximum / 3;
  // The added 1 keeps the small step from becoming 0 when the range is below 80.
  bar.smallChange = bar.maximum / 80 + 1;
  return bar;
}

}  // namespace corv::desk
