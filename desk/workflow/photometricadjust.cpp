/*
 * Holds the working state of a dialog that adjusts exposure, white balance, vignetting and
 * response curve of a project's images, by hand, from EXIF data, from presets or with an external
 * optimizer. The lists, marks and boxes are copies of project data: updateGUIFromProject and
 * showCurrentImage fill them, updateProjectFromGUI and updateThisImage write them back. An
 * optimization runs in three steps: prepareOptimization writes a script from a reduced clone of
 * the project, the runOptimizer callback executes it, and finishOptimization reads the same file
 * back and applies or rejects the result. The clone kept in undo_ allows one step back, and
 * optimizing_ blocks actions that would disturb a run.
 */
#include "desk/workflow/photometricadjust.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/cdlUtils.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/project/scripttext.h"
#include "desk/project/valuelimits.h"

namespace corv::desk {

namespace {

// The prefix ends with the opening parenthesis, so what follows it on the line starts directly
// with the first of the three numbers.
constexpr const char* kErrorStatsLine =
    "# Mean error stats (unadjusted, before optimization, after optimization) = (";

std::string shortName(const std::string& path) { return cFileChecker().ShortName(path); }

// A number of a box, read leniently ("," as decimal point); 0 for no number.
double boxNumber(const std::string& text) { return static_cast<double>(mcSng(text)); }

// A parameter as its box shows it: with `decimals` decimals ("0.00"), and
// as many more as the single it holds needs, so that the box never shows
// less than the image holds (a later "Update this image" would round it).
std::string boxText(double value, int decimals) {
  // The comparison is made in single precision: the text is long enough once it reads back to the
  // same float. With two decimals, 0.5 gives "0.50" at the first try; 0.125 does not survive two
  // decimals and comes out as "0.125" at the second.
  const float held = static_cast<float>(value);
  for (int shown = decimals; shown <= 12; ++shown) {
    const std::string text = formatFixed(value, decimals, shown);
    try {
      if (mcSng(text) == held) return text;
    } catch (const std::exception&) {
      break;
    }
  }
  return vbTextSingle(held);  // beyond twelve decimals: the single's own text
}

// The image at a 0-based position of the lists (the current image), or none.
cFileData* imageAt(const cPTObject& p, int index) {
  // The negative test comes first, because a cast of -1 to an unsigned type would give a huge
  // number. The collection counts from 1, hence the + 1 below. The pointer returned is not an
  // owner: it is good only while the image stays in the project's list.
  if (index < 0 || static_cast<std::size_t>(index) >= p.colImageFiles.count()) return nullptr;
  return p.colImageFiles.item(static_cast<std::size_t>(index) + 1).get();
}

// The project's photometric options, made with their defaults when it has none.
cPhotometricOptions& photometricOptionsOf(cPTObject& p) {
  // The new options are stored in the project at once, so a change made through the returned
  // reference belongs to the project and not to a temporary.
  if (!p.photometricOptions()) p.setPhotometricOptions(std::make_shared<cPhotometricOptions>());
  return *p.photometricOptions();
}

// The error of a button action, in the log.
void logActionError(const std::exception& ex) {
  const VbError e = toVbError(ex);
  debugOutput("Error in frmPhotometricSimple: " + std::to_string(e.number()) + ": " + e.description());
}

}  // namespace

PhotometricAdjustModel::PhotometricAdjustModel() = default;

// Throws instead of returning null, so callers need no test of their own; most button actions call
// it inside a try block and turn the error into a log line or a message.
cPTObject& PhotometricAdjustModel::project() const {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return *app().project;
}

// Maps the slider's range linearly to -3 to +3 stops: position 0 gives -3, the middle 0 and
// kSliderMaximum +3.
double PhotometricAdjustModel::sliderStops() const {
  return static_cast<double>(sliderValue) * 6.0 / kSliderMaximum - 3.0;
}

std::string PhotometricAdjustModel::stopsText(double stops) {
  const std::string text = formatFixed(stops, 2, 2);
  // The sign of the text is tested as well as that of the number, so that a negative zero, which
  // counts as >= 0, cannot come out as "+-0.00".
  return stops >= 0 && text.front() != '-' ? "+" + text : text;
}

std::string PhotometricAdjustModel::sliderText() const { return stopsText(sliderStops()); }

// ---- Filling ---------------------------------------------------------------------------

void PhotometricAdjustModel::open() {
  // What an earlier session left behind goes first, since the status text filled in below is made
  // from these error values and flags.
  undo_.reset();
  optimizerOutput_.clear();
  errorStats_ = {};
  valuesKept_ = false;
  noPoints_ = false;
  setOptimizing(false);
  // The lists must exist before updateGUIFromProject runs: it looks the reference image up in
  // referenceItems and fills optimizeMarks only as far as that list reaches.
  populateComboBoxes();
  updateGUIFromProject();
}

void PhotometricAdjustModel::populateComboBoxes() {
  cPTObject& p = project();
  imageItems.clear();
  // "Auto-select" takes index 0, which makes every later index equal to the image's 1-based
  // position in colImageFiles. Other methods pass referenceIndex straight to item() and rely on
  // this.
  referenceItems = {"Auto-select"};
  optimizeRows.clear();
  optimizeMarks.clear();
  int number = 0;
  for (const auto& image : p.colImageFiles) {
    const std::string item = std::to_string(++number) + ": " + shortName(image->name);
    imageItems.push_back(item);
    referenceItems.push_back(item);
    std::string row = item;
    if (image->stackID > 0)
      row += " (Stack " + std::to_string(image->stackID) + ": " + std::to_string(image->stackLayer) + ")";
    optimizeRows.push_back(row);
    // The marks run parallel to optimizeRows and to the project's images, in the same order; they
    // are joined by position alone.
    optimizeMarks.push_back(image->usewhenPhotometricOptimize);
  }
  currentImage = imageItems.empty() ? -1 : 0;
}

// Fills the options, the reference and the marks from the project. Marks changed in the dialog but
// not yet stored by updateProjectFromGUI are replaced by those of the images.
void PhotometricAdjustModel::updateGUIFromProject() {
  cPTObject& p = project();
  cPhotometricOptions& o = photometricOptionsOf(p);
  adjust = {o.adjust_exposure, o.adjust_whitebalance, o.adjust_vignette_params, o.adjust_vignette_ctr,
            o.adjust_response_curve};
  // Stays at "Auto-select" when the project names no reference or when no list entry matches it.
  referenceIndex = 0;
  if (!o.reference_image.empty()) {
    // Folder and letter case are left out of the search, so a reference stored with another path
    // still finds its image: "D:/old/Pano1.jpg" is looked for as "pano1.jpg" and matches the item
    // "1: Pano1.JPG".
    const std::string wanted = toLowerAscii(shortName(o.reference_image));
    for (std::size_t k = 1; k < referenceItems.size(); ++k) {
      if (toLowerAscii(referenceItems[k]).find(wanted) == std::string::npos) continue;
      referenceIndex = static_cast<int>(k);
      // The project's own full name replaces the stored one, because prepareOptimization later
      // looks the reference up by its full name.
      o.reference_image = p.colImageFiles.item(k)->name;
      break;
    }
  }
  currentImage = imageItems.empty() ? -1 : 0;
  std::size_t k = 0;
  for (const auto& image : p.colImageFiles)
    if (k < optimizeMarks.size()) optimizeMarks[k++] = image->usewhenPhotometricOptimize;
  showCurrentImage();
}

// The counterpart of updateGUIFromProject for options and marks. The parameter boxes are not
// stored here; only updateThisImage takes those over.
void PhotometricAdjustModel::updateProjectFromGUI() {
  cPTObject& p = project();
  cPhotometricOptions& o = photometricOptionsOf(p);
  o.adjust_exposure = adjust[0];
  o.adjust_whitebalance = adjust[1];
  o.adjust_vignette_params = adjust[2];
  o.adjust_vignette_ctr = adjust[3];
  o.adjust_response_curve = adjust[4];
  if (referenceIndex > 0 && static_cast<std::size_t>(referenceIndex) <= p.colImageFiles.count()) {
    o.reference_image = p.colImageFiles.item(static_cast<std::size_t>(referenceIndex))->name;
    // A reference image fixes the level the others are matched to, so balancing is switched on
    // only without one, and then only if exposure or white balance is adjusted at all.
    o.balance_exposure = false;
  } else {
    o.reference_image.clear();
    o.balance_exposure = o.adjust_exposure || o.adjust_whitebalance;
  }
  // The bound on k protects against a list of marks shorter than the project's image list; images
  // beyond it keep their own mark.
  std::size_t k = 0;
  for (const auto& image : p.colImageFiles)
    if (k < optimizeMarks.size()) image->usewhenPhotometricOptimize = optimizeMarks[k++];
}

// Composes the first part of the status line from the last run. The percentages are relative to
// the unadjusted error: with 2.00 unadjusted, 1.00 before and 0.50 after, they read -50% and -75%.
std::string PhotometricAdjustModel::errorText() const {
  if (noPoints_)
    return "Nothing optimized: no pixel pair of the images could be compared (see the photometric options of "
           "Configure Optimizer); the values were kept.  ";
  const auto& [u, b, a] = errorStats_;
  const auto percent = [u](double value) -> std::string {
    // Before the first run all three errors are 0, and this test avoids dividing by zero. A ratio
    // too large for the conversion is caught below and shown as "0" too.
    if (u == 0) return "0";
    try {
      return std::to_string(vbCLng(100.0 * (value / u - 1.0)));
    } catch (const std::exception&) {
      return "0";
    }
  };
  return "Errors: unadj=" + formatFixed(u, 2, 2) + ", bef opt=" + formatFixed(b, 2, 2) + " (" + percent(b) + "%)" +
         ", aft opt=" + formatFixed(a, 2, 2) + " (" + percent(a) + "%).  " +
         (valuesKept_ ? "Worse: the values were kept.  " : "");
}

// Compares the error after the run with the one before it, not with the unadjusted one. An equal
// error does not count as worse, so such a result is applied.
bool PhotometricAdjustModel::worseThanStart(const std::array<double, 3>& stats) { return stats[2] > stats[1]; }

// Rebuilds the status text and every box from the project. Text typed into a box but not yet taken
// over by updateThisImage is lost, so a caller that wants to keep it must not come here.
void PhotometricAdjustModel::showCurrentImage() {
  cPTObject& p = project();
  double minExposure = 0, maxExposure = 0, vignetting = 0;
  p.getPhotometricSummary(minExposure, maxExposure, vignetting);
  const auto signedStops = [](double value) { return (value > 0 ? "+" : "") + formatFixed(value, 2, 2); };
  statusText = errorText();
  if (p.colImageFiles.count() > 0)
    statusText += "Exposure: " + signedStops(minExposure) + " to " + signedStops(maxExposure) + " stops. " +
                  "Vignetting: 0 to " + formatFixed(vignetting, 2, 2) + " stops.";
  const cFileData* image = imageAt(p, currentImage);
  // A project without images ends here with empty boxes, so nothing of a former image stays on
  // show.
  if (!image) {
    parameters = {};
    responseCurveText = "Response curve parameters: ";
    return;
  }
  const cPhotometricParams& ph = image->photometric;
  const auto two = [](double v) { return formatFixed(v, 2, 2); };
  // The order of the boxes is fixed: updateThisImage reads them back by the same positions. A box
  // may show more decimals than the 2 or 3 asked for, as boxText needs.
  parameters = {boxText(ph.x, 2), boxText(ph.y, 2), boxText(ph.z, 2), boxText(ph.t, 3),
                boxText(ph.U, 3),  boxText(ph.v, 3), boxText(ph.p, 3), boxText(ph.Q, 3)};
  responseCurveText = "Response curve parameters: " + two(ph.i) + ", " + two(ph.J) + ", " + two(ph.K) + ", " +
                      two(ph.L) + ", " + two(ph.M);
}

void PhotometricAdjustModel::chooseImage(int index) {
  currentImage = index;
  showCurrentImage();
}

// ---- Buttons -------------------------------------------------------------------------------

void PhotometricAdjustModel::updateThisImage() {
  // Every box is judged before the image takes any: a text that names no
  // number a single holds ("nan", "abc", "1e400") is refused, and the boxes
  // keep what was typed.
  static const char* const names[8] = {"The exposure",           "The white balance (red)",
                                       "The white balance (blue)", "The vignetting (t)",
                                       "The vignetting (U)",     "The vignetting (v)",
                                       "The vignetting centre offset (p)", "The vignetting centre offset (Q)"};
  // Without a current image there is nothing to store, so the boxes are not judged and no message
  // appears.
  if (!imageAt(project(), currentImage)) return;
  for (std::size_t k = 0; k < parameters.size(); ++k)
    if (const std::string refusal = typedSingleRefusal(names[k], parameters[k]); !refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      // Leaves without showCurrentImage, which would overwrite the rejected text with the image's
      // old value.
      return;
    }
  try {
    cFileData* image = imageAt(project(), currentImage);
    if (!image) return;
    // The five response curve parameters have no boxes and keep their values.
    cPhotometricParams& ph = image->photometric;
    ph.x = boxNumber(parameters[0]);
    ph.y = boxNumber(parameters[1]);
    ph.z = boxNumber(parameters[2]);
    ph.t = boxNumber(parameters[3]);
    ph.U = boxNumber(parameters[4]);
    ph.v = boxNumber(parameters[5]);
    ph.p = boxNumber(parameters[6]);
    ph.Q = boxNumber(parameters[7]);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) + " updating information: " + e.description(),
                               vb::OKOnly, "");
  }
  // Shows the values as stored, for instance a typed "0,5" as "0.50", and brings the exposure
  // range in the status text up to date.
  showCurrentImage();
}

// Resets the photometric parameters only; the image's mark for optimization stays, unlike in
// resetAllImages.
void PhotometricAdjustModel::resetThisImage() {
  try {
    if (cFileData* image = imageAt(project(), currentImage)) image->photometric.init();
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
  showCurrentImage();
}

// With the shift key held, the exposures are set from EXIF data instead, and no parameter or mark
// is reset.
void PhotometricAdjustModel::resetAllImages(bool shift) {
  if (shift) {
    loadFromExif();
    return;
  }
  try {
    for (const auto& image : project().colImageFiles) {
      image->photometric.init();
      image->usewhenPhotometricOptimize = true;
    }
    // The dialog's marks must follow the images' flags, or the next updateProjectFromGUI would
    // write the old marks back over them.
    std::fill(optimizeMarks.begin(), optimizeMarks.end(), true);
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
  showCurrentImage();
}

void PhotometricAdjustModel::updateAllImages() {
  try {
    // Read once before the loop. The stops are added to each image's own exposure, so differences
    // between images remain: at +1.00, exposures of 0.20 and -0.50 become 1.20 and 0.50.
    const double stops = sliderStops();
    for (const auto& image : project().colImageFiles) image->photometric.x += stops;
    // The slider returns to the middle, since its value is now part of the exposures and a second
    // press would otherwise add it again.
    sliderValue = vbCInt(kSliderMaximum / 2.0);
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
  showCurrentImage();
}

void PhotometricAdjustModel::loadFromExif() {
  try {
    cPTObject& p = project();
    struct Exposure {
      cFileData* image;
      double e, n, i;
    };
    // The values of all images are collected before any image is changed, because the averages
    // need them all, and so that a project without EXIF data is left as it was.
    std::vector<Exposure> values;
    bool any = false, partial = false;
    for (const auto& image : p.colImageFiles) {
      // The light an aperture lets in goes with the square of its f-number.
      const double f = image->getExifAperture().empty() ? 0.0 : mCDbl(image->getExifAperture());
      const Exposure x{image.get(), image->getExifExposureValue(), f * f,
                       static_cast<double>(image->getEXIFISOValue())};
      debugOutput(shortName(image->name) + ". Exp = " + vbText(x.e) + ", Aperture^2 = " + vbText(x.n) +
                  ", ISO = " + vbText(x.i));
      if (x.e > 0 || x.n > 0 || x.i > 0) any = true;
      // Written as "not greater than 0", so that a value that is not a number also counts as
      // missing. One missing value in one image is enough for the notice, which does not stop the
      // work.
      if (!(x.e > 0) || !(x.n > 0) || !(x.i > 0)) partial = true;
      values.push_back(x);
    }
    if (!any) {
      app().dialogs().messageBox("Cannot find exposure information in EXIF data", vb::Exclamation, "");
      return;
    }
    if (partial)
      app().dialogs().messageBox(
          "EXIF data only contains partial (incomplete) exposure information...will attempt to make best correction "
          "possible",
          vb::Exclamation, "");
    // The logarithm is taken of the plain average, not averaged itself, and images without the
    // value are left out. For ISO 100, 400 and one missing, the average is 250 and the result
    // about 7.97. With no value at all it is 0, which is then never used.
    const auto logMean = [&](double Exposure::*member) {
      double sum = 0;
      int count = 0;
      for (const Exposure& x : values)
        if (x.*member > 0) {
          sum += x.*member;
          ++count;
        }
      return count > 0 ? std::log2(sum / count) : 0.0;
    };
    const double E = logMean(&Exposure::e), N = logMean(&Exposure::n), I = logMean(&Exposure::i);
    // The logarithms are turned back for the log, and the root makes an f-number of the averaged
    // squares again.
    debugOutput("Averages (Exp, Ap, ISO): " + vbText(std::exp2(E)) + ", " + vbText(std::sqrt(std::exp2(N))) + ", " +
                vbText(std::exp2(I)));
    for (const Exposure& x : values) {
      // The distance from the average in stops: with an ISO average of 250, the same formula gives
      // about +1.32 for ISO 100 and -0.68 for ISO 400. A missing value gives 0, as if the image
      // lay exactly on the average.
      const double te = x.e > 0 ? E - std::log2(x.e) : 0.0;
      const double tn = x.n > 0 ? N - std::log2(x.n) : 0.0;
      const double ti = x.i > 0 ? I - std::log2(x.i) : 0.0;
      x.image->photometric.x = te + tn + ti;
      debugOutput(shortName(x.image->name) + ". Adjustment = " + vbText(x.image->photometric.x) + " (" + vbText(te) +
                  ", " + vbText(tn) + ", " + vbText(ti) + ")");
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) +
                                   " setting exposure adjustments from EXIF data: " + e.description(),
                               vb::Exclamation, "");
  }
  showCurrentImage();
}

// Button 0 marks all images, 1 inverts the marks and any other value clears them. Only the
// dialog's list changes; the images learn of it through updateProjectFromGUI.
void PhotometricAdjustModel::pickImages(int button) {
  for (std::size_t k = 0; k < optimizeMarks.size(); ++k)
    optimizeMarks[k] = button == 0 ? true : button == 1 ? !optimizeMarks[k] : false;
}

// Puts the optimizer options back to their defaults; the images' parameters are not touched.
void PhotometricAdjustModel::resetToDefaults() {
  try {
    cPTObject& p = project();
    if (p.photometricOptions()) p.photometricOptions()->init();
    else p.setPhotometricOptions(std::make_shared<cPhotometricOptions>());
    updateGUIFromProject();
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
}

void PhotometricAdjustModel::undoLastOptimization() {
  if (!undo_ || optimizing_) return;
  // The clone was made after the dialog's options had been stored, so those return along with the
  // image parameters. The lists are then built anew from the restored project.
  installProject(undo_);
  undo_.reset();
  populateComboBoxes();
  updateGUIFromProject();
}

void PhotometricAdjustModel::showSummaryCharts(bool shift) {
  // undo_ serves here as the sign that an optimization has been prepared since the dialog was
  // opened.
  if (!undo_) return;
  try {
    if (shift) {
      // With shift the script file itself is opened, the one finishOptimization reads the results
      // from.
      OpenFileOrLocation(project().getOptimizerTemporaryScriptName(), "");
      return;
    }
    const std::vector<std::string> html = summaryLines(optimizerOutput_);
    // An output without an HTML page opens nothing and leaves no temporary file.
    if (html.empty()) return;
    std::string text;
    for (const std::string& line : html) text += line + "\r\n";
    const ExclusiveFile file = createExclusiveFile(removeBackslash(temporaryFolder()), "qrvsummary_1_", "_qrvtemp.html");
    if (file.fd < 0) throw VbError(vbErrorFromErrno(errno), "cannot create a file in " + temporaryFolder());
    // The outcome is kept in a variable so that the descriptor is closed before an error is
    // thrown.
    const bool written = platform::writeAllToFd(file.fd, text);
    ::close(file.fd);
    if (!written) throw VbError(vberr::PathFileAccess, "cannot write " + file.path);
    // Registered with the project for a later clean-up; the file cannot be deleted here, as the
    // program that shows it still has to read it.
    project().colFilenamesToCleanUp.add(file.path);
    OpenFileOrLocation(file.path, "");
  } catch (const std::exception& ex) {
    debugOutput("showOptimizerHTMLSummary error: " + toVbError(ex).description());
  }
}

// Leaves with exit code 1, where close() gives 0, and keeps the photometric data points that
// close() removes. An error while storing is logged but does not hold the dialog open.
void PhotometricAdjustModel::showPreviewViewer() {
  if (optimizing_) return;
  try {
    updateProjectFromGUI();
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
  exitCode = 1;
}

// Refused during a run, because finishOptimization still needs the project and this model
// afterwards.
void PhotometricAdjustModel::close() {
  if (optimizing_) return;
  try {
    project().removeAllPhotometricDataPoints();
    updateProjectFromGUI();
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
  exitCode = 0;
}

// ---- Presets -------------------------------------------------------------------------------

void PhotometricAdjustModel::savePreset() {
  try {
    cPTObject& p = project();
    cFileData* current = imageAt(p, currentImage);
    if (!current) return;
    cFileData& image = *current;
    std::string model = image.getExifCameraModel();
    std::string aperture = image.getExifAperture();
    std::string focal = image.getExifFocalLength();
    // The project's metadata only fills gaps: what the image's own EXIF data says has precedence,
    // value by value.
    if (const auto& meta = p.projectMetadata()) {
      if (model.empty()) model = meta->camera_model;
      if (aperture.empty()) aperture = meta->aperture;
      if (focal.empty()) focal = meta->focal_length;
    }
    // An empty value stays empty instead of becoming "0.0". The fixed single decimal makes presets
    // of the same lens setting agree in their text, such as "2.8" and "50.0".
    if (!aperture.empty()) aperture = formatFixed(mCDbl(aperture), 1, 1);
    if (!focal.empty()) focal = formatFixed(mCDbl(focal), 1, 1);
    const cPhotometricParams& ph = image.photometric;
    // The arguments follow the order of photometricSettingText, where p and Q come before t, U and
    // v; the boxes have them the other way round.
    const std::string setting =
        photometricSettingText(ph.x, ph.y, ph.z, ph.p, ph.Q, ph.t, ph.U, ph.v, ph.i, ph.J, ph.K, ph.L, ph.M);
    cPhotometricPresets presets(presetsFile);
    const std::string proposal = proposePresetName(presets, model + " (f" + aperture + ", " + focal + "mm)");
    if (!askPresetName) return;
    const std::optional<std::string> name = askPresetName(proposal);
    if (!name || name->empty()) return;
    // Must be asked before addPreset, after which the name would always be found.
    const std::string note = presets.containsPreset(*name) ? "Preset overwritten" : "";
    presets.addPreset(*name, setting, model, aperture, focal);
    presets.savePresets();
    if (!note.empty()) app().dialogs().messageBox(note, vb::Information, "");
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("savePhotometricSettings error " + std::to_string(e.number()) + ": " + e.description());
  }
}

void PhotometricAdjustModel::loadPreset() {
  try {
    cPTObject& p = project();
    PresetLoadModel dialog(presetsFile);
    cFileData* current = imageAt(p, currentImage);
    if (current)
      dialog.highlightClosestMatch(current->getExifCameraModel(), mCDbl(current->getExifAperture()),
                                   mCDbl(current->getExifFocalLength()));
    if (!showPresetLoad) return;
    showPresetLoad(dialog);
    // 0 means that nothing is to be loaded, 1 the current image only, and any other value all
    // images.
    if (!dialog.preset || dialog.updateSettings == 0) return;
    const cPhotometricPreset& preset = *dialog.preset;
    std::vector<cFileData*> targets;
    if (dialog.updateSettings == 1) {
      if (current) targets.push_back(current);
    } else {
      for (const auto& image : p.colImageFiles) targets.push_back(image.get());
    }
    // Each group of parameters is taken only when its option was chosen; the others keep the
    // image's values.
    for (cFileData* image : targets) {
      cPhotometricParams& ph = image->photometric;
      if (dialog.loadExposure) ph.x = preset.getParam("X");
      if (dialog.loadWhitebalance) {
        ph.y = preset.getParam("Y");
        ph.z = preset.getParam("Z");
      }
      if (dialog.loadVignette) {
        ph.p = preset.getParam("P");
        ph.Q = preset.getParam("Q");
        ph.t = preset.getParam("T");
        ph.U = preset.getParam("U");
        ph.v = preset.getParam("V");
      }
      if (dialog.loadResponseCurve) {
        ph.i = preset.getParam("I");
        ph.J = preset.getParam("J");
        ph.K = preset.getParam("K");
        ph.L = preset.getParam("L");
        ph.M = preset.getParam("M");
      }
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("loadPhotometricSettings error " + std::to_string(e.number()) + ": " + e.description());
  }
  showCurrentImage();
}

// ---- Optimization ---------------------------------------------------------------------------

int PhotometricAdjustModel::autoReferencePosition(int count) { return vbCInt(1.0 + count / 2.0); }

// Only the first line that starts with the marker counts. A number that is missing or cannot be
// read becomes 0, while no such line at all gives nullopt, which lets finishOptimization tell "no
// statistics" from errors of 0.
std::optional<std::array<double, 3>> PhotometricAdjustModel::readErrorStatistics(const std::vector<std::string>& lines) {
  const std::string marker = kErrorStatsLine;
  for (const std::string& line : lines) {
    if (line.rfind(marker, 0) != 0) continue;
    const std::vector<std::string> parts = splitToCollection(line.substr(marker.size()), ",", true);
    std::array<double, 3> stats{};
    for (std::size_t k = 0; k < 3; ++k) {
      try {
        stats[k] = k < parts.size() ? mCDbl(parts[k]) : 0.0;
      } catch (const std::exception&) {
        stats[k] = 0;
      }
    }
    return stats;
  }
  return std::nullopt;
}

std::vector<std::string> PhotometricAdjustModel::summaryLines(const std::vector<std::string>& lines) {
  // The page begins with its document type or its html tag, which may carry
  // attributes ("<html lang=...>"), and ends with the line holding "</html>".
  const auto startsPage = [](const std::string& line) {
    const std::string lower = toLowerAscii(line);
    if (lower.find("<!doctype html") != std::string::npos) return true;
    const std::size_t tag = lower.find("<html");
    // The character after "<html" must end the tag's name, so a longer word that begins the same
    // way does not start the page.
    return tag != std::string::npos && tag + 5 < lower.size() &&
           (lower[tag + 5] == '>' || lower[tag + 5] == ' ' || lower[tag + 5] == '\t');
  };
  std::vector<std::string> out;
  bool inside = false;
  for (const std::string& line : lines) {
    if (!inside && startsPage(line)) inside = true;
    if (!inside) continue;
    // The line is added before the test for the closing tag, so that this last line is part of the
    // page, and a page on a single line works too. Without a closing tag everything up to the end
    // is taken.
    out.push_back(line);
    if (line.find("</html>") != std::string::npos) break;
  }
  return out;
}

std::optional<PhotometricAdjustModel::OptimizationRun> PhotometricAdjustModel::prepareOptimization() {
  cPTObject& p = project();
  // Comes before the clones, so that both carry the options and marks now on screen.
  updateProjectFromGUI();
  if (p.colImageFiles.count() < 2) return std::nullopt;
  undo_ = p.clone();

  OptimizationRun run;
  // A second clone to work on: images are removed and linked in it without the user's project
  // noticing. Only finishOptimization carries values back.
  run.copy = p.clone();
  cPTObject& copy = *run.copy;
  cPhotometricOptions& options = photometricOptionsOf(copy);
  if (referenceIndex > 0) options.reference_image = p.colImageFiles.item(static_cast<std::size_t>(referenceIndex))->name;
  const std::string chosenReference = referenceIndex > 0 ? options.reference_image : std::string{};

  // Goes from the last image to the first, because a removal moves up those behind it: going
  // forwards, removing number 2 would turn number 3 into number 2 and skip it. A reference the
  // user chose stays even when it is not marked.
  for (std::size_t k = copy.colImageFiles.count(); k >= 1; --k) {
    const std::shared_ptr<cFileData> image = copy.colImageFiles.item(k);
    if (!image->usewhenPhotometricOptimize && !equalsNoCase(image->name, chosenReference)) {
      const std::string name = image->name;
      copy.removeFile(name);
    }
  }
  // The count includes an unmarked reference, so one marked image and a separate reference are
  // enough.
  if (copy.colImageFiles.count() <= 1) {
    app().dialogs().messageBox("not enough images selected to perform optimization", vb::Information, "");
    return std::nullopt;
  }
  if (referenceIndex == 0) {
    // Counted among the images left in the copy, so the automatic choice is always one that takes
    // part.
    const int position = autoReferencePosition(static_cast<int>(copy.colImageFiles.count()));
    options.reference_image = copy.colImageFiles.item(static_cast<std::size_t>(position))->name;
  }
  const std::string reference = options.reference_image;
  if (copy.indexForFilename(reference, false) <= 0) {
    app().dialogs().messageBox("Reference image (" + shortName(reference) + ") must be included in images to optimize",
                               vb::OKOnly, "");
    return std::nullopt;
  }
  // Vignetting and response curve are linked to the reference, so that the marked images share one
  // set of values; exposure and white balance stay free for each image. An image left in unmarked
  // can only be the chosen reference.
  for (const auto& image : copy.colImageFiles) {
    cFileData& f = *image;
    const bool marked = f.usewhenPhotometricOptimize;
    f.optimize_photometric_exposure = marked && options.adjust_exposure;
    f.optimize_photometric_whitebalance = marked && options.adjust_whitebalance;
    f.optimize_photometric_vignette_params = marked && options.adjust_vignette_params;
    f.optimize_photometric_vignette_ctr = marked && options.adjust_vignette_ctr;
    f.optimize_photometric_response_curve = marked && options.adjust_response_curve;
    f.link_photometric_exposure.clear();
    f.link_photometric_whitebalance.clear();
    f.link_photometric_vignette = marked ? reference : std::string{};
    f.link_photometric_response_curve = marked ? reference : std::string{};
  }
  // Has to follow the loop, which treats the reference like the others and may have linked it to
  // itself. Its exposure and white balance are fixed as the level the others are fitted to, while
  // it carries the shared vignetting and curve, even if it was not marked. The lookup above has
  // made sure that it exists.
  cFileData& ref = *copy.fileDataForFilename(reference);
  ref.optimize_photometric_exposure = false;
  ref.optimize_photometric_whitebalance = false;
  ref.optimize_photometric_vignette_params = options.adjust_vignette_params;
  ref.optimize_photometric_vignette_ctr = options.adjust_vignette_ctr;
  ref.optimize_photometric_response_curve = options.adjust_response_curve;
  ref.link_photometric_vignette.clear();
  ref.link_photometric_response_curve.clear();

  const std::optional<std::string> script = copy.createOptimizerScript(1, false, true);
  if (!script) return std::nullopt;
  run.scriptPath = copy.getOptimizerTemporaryScriptName();
  debugOutput("Photometric optimization script: \r\n" + *script);
  // The optimizer gets its input in this file, and its results are later read from the same path.
  if (!writeTextFile(*script, run.scriptPath)) return std::nullopt;
  // Both paths are quoted so that spaces in them do not split the command. The command is only
  // composed here; optimize() has it run.
  run.commandLine = quoteString(settings().PTOptimizerLocation) + " " + quoteString(run.scriptPath);
  run.ownOptimizer = usesOwnOptimizer();
  debugOutput("Launching with: " + run.commandLine);
  return run;
}

void PhotometricAdjustModel::finishOptimization(const OptimizationRun& run) {
  cPTObject& p = project();
  // A file that cannot be read counts as empty, which leads to noPoints_ below and leaves the
  // project unchanged.
  optimizerOutput_ = readFileLines(run.scriptPath).value_or(LineList{});
  const auto stats = readErrorStatistics(optimizerOutput_);
  if (stats) errorStats_ = *stats;
  // A result that fits the photographs worse than the values it started from
  // is not taken: every image keeps its values.
  // Without a single point compared the optimizer measured nothing: its
  // errors of 0 are no result, and nothing is applied.
  noPoints_ = std::none_of(optimizerOutput_.begin(), optimizerOutput_.end(),
                           [](const std::string& line) { return line.rfind("z ", 0) == 0; });
  // A result without statistics but with points is accepted, since there is no measure to reject
  // it by.
  valuesKept_ = noPoints_ || (stats && worseThanStart(*stats));
  if (noPoints_) {
    debugOutput("Photometric optimization had no points to work on: the values were kept");
  } else if (valuesKept_) {
    debugOutput("Photometric optimization made the error worse (" + formatFixed((*stats)[1], 2, 6) + " to " +
                formatFixed((*stats)[2], 2, 6) + "): the values were kept");
  } else {
    // The copy first takes in the results, then hands parameters and data points to the project.
    // Images that were removed from the copy have no result to receive.
    run.copy->updateFromOptimizedScript(optimizerOutput_);
    p.applyFiledataParamsFromProject(*run.copy);
    p.copyPhotometricDataPointsFromProject(*run.copy);
  }
  // Comes last, as the status text it rebuilds reports the errors and flags set above.
  populateComboBoxes();
  updateGUIFromProject();
}

void PhotometricAdjustModel::optimize() {
  // Does nothing without a callback to run the optimizer, or when called again while a run is in
  // progress.
  if (!runOptimizer || optimizing_) return;
  try {
    const std::optional<OptimizationRun> run = prepareOptimization();
    if (!run) return;
    // Set before setOptimizing, whose callback may already want to know which kind of run begins.
    ownRun_ = run->ownOptimizer;
    setOptimizing(true);
    try {
      runOptimizer(*run);
    } catch (...) {
      // The flag must be cleared on failure too, or undo, preview and close would stay blocked.
      // The error then goes on to the outer handler, which logs it.
      setOptimizing(false);
      throw;
    }
    // The run is over before its results are applied, so an error in finishOptimization cannot
    // leave the dialog blocked.
    setOptimizing(false);
    finishOptimization(*run);
  } catch (const std::exception& ex) {
    logActionError(ex);
  }
}

void PhotometricAdjustModel::setOptimizing(bool on) {
  // The callback hears of real changes only, and the flag is set before it is called, so that it
  // sees the new state.
  if (optimizing_ == on) return;
  optimizing_ = on;
  if (optimizingChanged) optimizingChanged();
}

}  // namespace corv::desk
