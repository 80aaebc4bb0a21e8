#include "desk/preview/cPreviewSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "desk/metadata/TIFFFunctions.h"
#include "desk/metadata/bmpUtils.h"
#include "desk/metadata/cExifFormatter.h"
#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cImageMath.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/panogeometry.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/mathroutines.h"
#include "desk/services/utilities.h"
#include "desk/workflow/scriptgroups.h"

namespace corv::desk {

namespace fs = std::filesystem;

namespace {

const char* const CRLF = "\r\n";

void message(const std::string& text, int buttons) { app().dialogs().messageBox(text, buttons, ""); }

// The number at the start of a box's text ("," read as "."); 0 for no number.
float boxNumber(const std::string& text) {
  try {
    return mcSng(text);
  } catch (const VbError&) {
    return 0.0f;
  }
}

std::string numberText(float value) { return vbTextSingle(value); }

bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

void deleteIfExists(const std::string& path) {
  if (fileExists(path)) killQuietly(path);
}

VbError caught(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

}  // namespace

// While one lives, the session is busy: no second long operation starts.
class cPreviewSession::Busy {
 public:
  explicit Busy(cPreviewSession& s) : s_(s) {
    s_.busy_ = true;
    s_.window_.refresh();
  }
  // The window shows again what can start now.
  ~Busy() {
    s_.busy_ = false;
    s_.window_.refresh();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  cPreviewSession& s_;
};

// ---- Projection list -------------------------------------------------------------------------

std::vector<std::pair<std::int32_t, std::string>> previewProjectionChoices(const std::vector<std::int32_t>& excluded) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  const cPanoConstantConverter names;
  const std::int32_t last = usesOwnStitcher() ? names.projectionFormatsCount() : 7;
  for (std::int32_t code = 0; code <= last; ++code) {
    if (code == 12 || code == 27 || code == 28) continue;
    if (std::find(excluded.begin(), excluded.end(), code) != excluded.end()) continue;
    out.emplace_back(code, names.projectionFormatStringForIndex(code));
  }
  return out;
}

bool projectionHasParameters(std::int32_t p) {
  switch (p) {
    case 13: case 14: case 15: case 17: case 18: case 21: case 25: case 26: case 28: case 29: return true;
    default: return false;
  }
}

PreviewPlacement previewPlacementFromSettings(int screenWidth, int screenHeight) {
  const cSettings& s = settings();
  PreviewPlacement p;
  if (s.previewViewerHeight < 21 || s.previewViewerWidth < 21) return p;
  p.maximized = false;
  p.width = minOf<int>(s.previewViewerWidth, screenWidth);
  p.height = minOf<int>(s.previewViewerHeight, screenHeight);
  if (s.previewViewerLeft != 0 && s.previewViewerTop != 0) {
    p.positioned = true;
    p.left = maxOf<int>(0, s.previewViewerLeft);
    p.top = maxOf<int>(0, s.previewViewerTop);
  }
  return p;
}

// ---- Life ------------------------------------------------------------------------------------------

cPreviewSession::cPreviewSession(std::shared_ptr<cPTObject> project, std::shared_ptr<cPTObject> mainProject,
                                 ILayerCanvas& canvas, IPreviewWindow& window, PreviewWorkflow workflow)
    : project_(std::move(project)),
      mainProject_(std::move(mainProject)),
      canvas_(canvas),
      window_(window),
      workflow_(std::move(workflow)) {
  screen.instructions =
      "Left-click to reposition, right-click and drag to rotate. "
      "Control points options: ctrl-click to delete, alt-click to edit";
  const cSettings& s = settings();
  screen.showControlPoints = s.previewViewerShowCPs != 0;
  screen.showImageBorders = s.previewViewerShowImageBorders != 0;
  screen.showGrid = s.previewViewerShowLongLat != 0;
  screen.optimizeAvailable = static_cast<bool>(workflow_.runOptimizer);
  projections_ = previewProjectionChoices({});
  canvas_.clear();
  screen.progress = 0;
  if (!project_) message("Preview Viewer error: No project information", vb::OKOnly);
}

cPreviewSession::~cPreviewSession() { unload(); }

void cPreviewSession::activate() {
  if (!stitchAndDisplayUponActivate) return;
  stitchAndDisplayUponActivate = false;
  cancelRequested_ = false;
  busy_ = false;
  stitchAndDisplay();
}

void cPreviewSession::unload() {
  if (unloaded_) return;
  unloaded_ = true;
  for (const cPreviewInfo& entry : history_) deleteIfExists(entry.filename);
  history_.clear();
  folder_.remove();
}

bool cPreviewSession::prepareFolder() {
  if (folder_.exists()) return true;
  std::string error;
  const std::string parent = temporaryParent.empty() ? settings().temporaryDirectory : temporaryParent;
  if (folder_.create(parent, error)) return true;
  message("Preview Viewer error: " + error, vb::Critical);
  return false;
}

void cPreviewSession::setProgress(int value) {
  screen.progressVisible = true;
  screen.progress = clampTo(value, 0, 100);
  window_.refresh();
}

void cPreviewSession::hideProgress() {
  screen.progressVisible = false;
  window_.refresh();
}

void cPreviewSession::containerSize(int& width, int& height) {
  width = height = 0;
  window_.containerSize(width, height);
  width = maxOf(width, kMinimumContainerSide);
  height = maxOf(height, kMinimumContainerSide);
}

void cPreviewSession::finishAndClose(int code) {
  busy_ = false;
  closeViewer(code);
}

bool cPreviewSession::validate(std::string& script) {
  if (!workflow_.validateStitchScript) return true;
  return workflow_.validateStitchScript(script, true);
}

// The history goes, and with it every file it names and the composite: what
// follows starts again from the project copy.
void cPreviewSession::replaceHistory() {
  for (const cPreviewInfo& entry : history_) deleteIfExists(entry.filename);
  history_.clear();
  if (composite_) deleteIfExists(composite_->name);
  composite_.reset();
}

// ---- View accessors ----------------------------------------------------------------------------

std::int32_t cPreviewSession::projection() const {
  return history_.empty() ? project_->projection : history_.back().projection;
}
float cPreviewSession::fov() const { return history_.empty() ? project_->full_FOV : history_.back().fov; }
std::int32_t cPreviewSession::panoWidth() const {
  return history_.empty() ? project_->full_width : history_.back().width;
}
std::int32_t cPreviewSession::panoHeight() const {
  return history_.empty() ? project_->full_height : history_.back().height;
}
float cPreviewSession::yaw() const { return history_.empty() ? 0.0f : history_.back().yaw; }
float cPreviewSession::pitch() const { return history_.empty() ? 0.0f : history_.back().pitch; }
float cPreviewSession::roll() const { return history_.empty() ? 0.0f : history_.back().roll; }
std::string cPreviewSession::previewFileName() const { return history_.empty() ? "" : history_.back().filename; }

// ---- Stage 1 -----------------------------------------------------------------------------------------

void cPreviewSession::stitchAndDisplay() {
  if (busy_ || !project_) return;
  Busy busy(*this);
  runStage1();
}

void cPreviewSession::runStage1() {
  cHourGlass wait;
  try {
    int screenWidth = 0, screenHeight = 0;
    window_.screenSize(screenWidth, screenHeight);
    screen.caption = "Preview Viewer (" + cFileChecker().ShortName(project_->currentProjectName) + ")";
    window_.place(previewPlacementFromSettings(screenWidth, screenHeight));
    window_.layoutWindow();
    canvas_.clear();
    screen.centreLinesVisible = false;
    screen.fovFrame.reset();
    screen.overlays.clear();
    setProgress(1);

    const std::int32_t missing = project_->getMissingFileCount(true);
    if (missing >= 1) {
      message("Cannot find " + std::to_string(missing) + " image(s) needed to generate preview", vb::Information);
      return finishAndClose(previewexit::Cancel);
    }
    if (project_->colImageFiles.count() == 0) {
      message("Project contains no images", vb::Information);
      return finishAndClose(previewexit::Cancel);
    }
    if (!prepareFolder()) return finishAndClose(previewexit::Cancel);
    const std::string T = folder_.path();

    // The copy as one equirectangular panorama of layers, at the container's size.
    const float F0 = project_->full_FOV;
    const std::int32_t P0 = project_->projection;
    mapper_.setProjection(P0);
    const float V0 = mapper_.VFovFromFov(F0, project_->full_width, project_->full_height);
    project_->output_file_format = 11;
    project_->runBlenderOnOutput = false;
    project_->projection = 2;
    float padded = 0, FU = 0, VU = 0;
    std::int32_t W = 0, H = 0;
    project_->determinePanoDimensions(padded, FU, VU, W, H);
    mapper_.constrainFOVForProjection(2, FU, VU);
    if (W == 0 || H == 0 || FU == 0 || VU == 0) {
      message("Preview Viewer Error: Could not compute size or FOV for image", vb::OKOnly);
      return finishAndClose(previewexit::Cancel);
    }
    int cw = 0, ch = 0;
    containerSize(cw, ch);
    const double s = maxOf(static_cast<double>(W) / cw, static_cast<double>(H) / ch);
    W = boundedCanvasSide(std::llround(W / s));
    H = boundedCanvasSide(std::llround(H / s));
    project_->full_FOV = FU;
    project_->full_width = W;
    project_->full_height = H;
    canvas_.resize(W, H);
    window_.layoutWindow();

    if (screen.showImageBorders) canvas_.burn(imageOutlines(true, false));
    cx_ = cy_ = -1;
    drawCentreLines();
    ++screen.centreScrollRequests;
    window_.refresh();

    const cSettings& settingsNow = settings();
    std::optional<std::string> script =
        project_->createStitcherScriptEx(false, false, false, settingsNow.antiAliasPreview != 0, !screen.photometric);
    if (!script || !validate(*script)) {
      hideProgress();
      return;
    }
    screen.fovText = {formatFixed(FU, 1, 1), formatFixed(VU, 1, 1)};
    selectProjection(P0);

    std::vector<std::string> names;
    getImagesInScript(*script, names);
    int n = static_cast<int>(names.size());
    const std::vector<std::string> scripts = splitScriptIntoGroups(*script, n);
    n = static_cast<int>(scripts.size());
    const std::string R = previewTempName(T, "");
    const int N = previewBatchSize(settingsNow.processorCount);
    const std::string stitcher = settingsNow.PTStitcherLocation;
    const bool own = usesOwnStitcher();
    const std::string corvrun = (programFolder.empty() ? corv::desk::programFolder() : programFolder) + "/corvrun";
    for (int k = 1; k <= N && k <= n; ++k) {
      std::error_code ec;
      fs::create_directories(previewWorkFolder(T, settingsNow.temporarySubDirectoryBasename, k), ec);
    }

    for (const PreviewBatch& batch : previewBatches(n, N)) {
      std::vector<LayerJob> jobs;
      for (int k = 1; k <= batch.count; ++k) {
        LayerJob job;
        job.image = batch.first + k - 1;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", job.image);
        job.outputPrefix = R + "_" + number;
        job.output = job.outputPrefix + "0000.tif";
        deleteIfExists(job.output);
        job.workFolder = previewWorkFolder(T, settingsNow.temporarySubDirectoryBasename, k);
        job.scriptPath = project_->getUniqueTemporaryName(job.workFolder, "stitch", "preview", "txt");
        const std::string& text = scripts[static_cast<std::size_t>(job.image - 1)];
        writeTextFile(text.size() >= 2 && text.compare(text.size() - 2, 2, CRLF) == 0 ? text.substr(0, text.size() - 2)
                                                                                      : text,
                      job.scriptPath);
        jobs.push_back(job);
      }
      runPreviewBatch(corvrun, T + "qrv_preview_cmd.txt", batchCommandText(jobs, stitcher, own));

      // Everything of this batch that is left goes, whichever way the loop ends.
      const auto clearBatch = [&jobs] {
        for (const LayerJob& job : jobs) {
          deleteIfExists(job.scriptPath);
          deleteIfExists(job.output);
        }
      };
      for (const LayerJob& job : jobs) {
        deleteIfExists(job.scriptPath);
        setProgress(vbCLng(job.image * 100.0 / n));
        const std::string shortName = cFileChecker().ShortName(job.output);
        if (!fileExists(job.output)) {
          message("Cannot find output file " + std::to_string(batch.first) + "/" + std::to_string(n) +
                      " from stitcher: " + shortName + CRLF + CRLF +
                      "Perhaps stitcher was cancelled, or terminated unexpectedly...stopping preview",
                  vb::OKOnly);
          clearBatch();
          hideProgress();
          return;
        }
        std::int32_t x = 0, y = 0;
        cExifFormatter tags;
        if (tags.ReadFile(job.output)) tags.getOffsets(x, y);
        const bool painted = canvas_.paintLayer(job.output, x, y);
        killQuietly(job.output);
        if (!painted) {
          message("Cannot load output file from stitcher: " + shortName + CRLF + CRLF +
                      "Perhaps the file is corrupt, or the system is running low on resources",
                  vb::OKOnly);
          clearBatch();
          hideProgress();
          return;
        }
        app().eventPump().pump();
        window_.refresh();
      }
      if (cancelRequested_) break;
    }
    if (cancelRequested_) return finishAndClose(previewexit::Cancel);

    // The canvas becomes the composite, the first entry of the history.
    std::string compositeName = previewTempName(T, ".tif");
    if (!canvas_.saveTiff(compositeName)) {
      deleteIfExists(compositeName);
      compositeName.clear();
    }
    composite_ = std::make_shared<cFileData>();
    composite_->name = compositeName;
    composite_->lens_FOV = FU;
    composite_->width = W;
    composite_->height = H;
    composite_->yaw = composite_->pitch = composite_->roll = 0;
    cPreviewInfo first;
    first.width = canvas_.width();
    first.height = canvas_.height();
    first.projection = 2;
    first.fov = FU;
    first.vfov = VU;
    first.scaleFactor = displayScale_;
    first.filename = compositeName;
    history_.push_back(first);
    if (!autoSizeParamsUponInitialDisplay) screen.fovText = {numberText(F0), numberText(V0)};

    reproject(autoSizeParamsUponInitialDisplay);
    setProgress(100);
    hideProgress();
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    message("previewViewer error: " + std::to_string(error.number()) + ": " + error.description(), vb::OKOnly);
    hideProgress();
  }
}

// ---- Stage 2 --------------------------------------------------------------------------------------------

void cPreviewSession::reprojectPreviewImage(bool autosize) {
  if (busy_ || !project_) return;
  Busy busy(*this);
  reproject(autosize);
}

void cPreviewSession::reproject(bool autosize) {
  cHourGlass wait;
  std::string scriptPath, projectionFile;
  try {
    if (!composite_ || !prepareFolder()) return;
    canvas_.clear();
    screen.centreLinesVisible = false;
    screen.overlays.clear();
    app().eventPump().pump();
    setProgress(5);

    const std::int32_t P = screen.selectedProjection < 0 ? 0 : screen.selectedProjection;
    applyProjectionSettings();
    if (autosize) autosizeFOV(P);
    float F = boxNumber(screen.fovText[0]);
    float V = boxNumber(screen.fovText[1]);
    if (F <= 0) F = composite_->lens_FOV;
    if (V <= 0) V = composite_->lens_FOV;
    mapper_.constrainFOVForProjection(P, F, V);
    screen.fovText = {numberText(F), numberText(V)};

    int cw = 0, ch = 0;
    containerSize(cw, ch);
    mapper_.setProjection(P);
    long long w = cw;
    long long h = mapper_.imageHeightFromVFov(F, V, cw);
    if (h < 0) {
      message("Could not calculate image height...the current Field of View may be too large for this projection",
              vb::Information);
      hideProgress();
      return;
    }
    if (h > ch) {
      w = std::llround(static_cast<double>(w) * ch / static_cast<double>(h));
      h = ch;
    }
    const int vw = boundedCanvasSide(w), vh = boundedCanvasSide(h);
    canvas_.resize(vw, vh);
    ++screen.centreScrollRequests;

    // A one-image project: the composite, turned as the user turned it.
    cPTObject q;
    std::shared_ptr<cFileData> record = composite_->clone();
    q.addFileData(record);
    q.full_FOV = F;
    q.full_width = vw;
    q.full_height = vh;
    q.projection = P;
    q.LENS_TYPE = cPanoConstantConverter::lensTypeForProjection(history_.front().projection);
    q.lens_b = 0;
    q.output_file_format = 11;
    q.link_FOV = false;
    std::optional<std::string> script =
        q.createStitcherScriptEx(false, false, false, settings().antiAliasPreview != 0, false);
    if (!script || !validate(*script)) {
      hideProgress();
      return;
    }

    const std::string T = folder_.path();
    const std::string R = previewTempName(T, "");
    const std::string O = R + "0000.tif";
    deleteIfExists(O);
    // The viewer's own script file: the optimizer's script is never touched.
    scriptPath = T + settings().tempScriptName;
    const std::string body = script->size() >= 2 ? script->substr(0, script->size() - 2) : *script;
    writeTextFile(body, scriptPath);
    std::string commandLine = quoteString(settings().PTStitcherLocation) + " -o " + quoteString(R) + " " +
                              quoteString(cFileChecker().ShortName(scriptPath));
    if (q.needsUserDefinedProjectionScript()) {
      projectionFileCounter_ = projectionFileCounter_ > 10 ? 1 : projectionFileCounter_ + 1;
      char number[16];
      std::snprintf(number, sizeof number, "%02d", projectionFileCounter_);
      projectionFile = T + "qrv_projection" + number + ".txt";
      const std::string text = q.getUserDefinedProjectionScript();
      writeTextFile(text.size() >= 2 ? text.substr(0, text.size() - 2) : text, projectionFile);
      commandLine += " -p " + quoteString(projectionFile);
    }
    cMinimalProcessRunner runner;
    runner.currentDirectory = T;
    runner.showProcess = false;
    setProgress(25);
    runner.RunProcess(commandLine);
    setProgress(50);
    canvas_.clear();

    if (fileExists(O)) {
      cPreviewInfo entry;
      entry.width = vw;
      entry.height = vh;
      entry.projection = P;
      entry.fov = F;
      entry.vfov = V;
      entry.scaleFactor = displayScale_;
      entry.yaw = composite_->yaw;
      entry.pitch = composite_->pitch;
      entry.roll = composite_->roll;
      entry.filename = O;
      history_.push_back(entry);
      cx_ = cy_ = -1;
      gridRoll_ = 0;
      showImageFileInViewer(O, vw, vh);
      updateStatusPanels(0, 0);
    } else {
      message("Cannot find output file from stitcher: " + O + CRLF + CRLF +
                  "Perhaps the stitching program was cancelled, or terminated unexpectedly",
              vb::Critical);
    }
    hideProgress();
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    hideProgress();
    message("reprojectPreviewImage error: " + std::to_string(error.number()) + ", " + error.description(),
            vb::OKOnly);
  }
  if (!scriptPath.empty()) deleteIfExists(scriptPath);
  if (!projectionFile.empty()) deleteIfExists(projectionFile);
  window_.refresh();
}

void cPreviewSession::showImageFileInViewer(const std::string& file, int width, int height) {
  try {
    setProgress(50);
    std::int32_t x = 0, y = 0;
    const std::string second = std::string(CRLF) + CRLF +
                                "Perhaps the file is corrupt, or the system is running low on resources";
    if (isTIFF(file)) {
      cExifFormatter tags;
      if (!tags.ReadFile(file)) {
        message("Cannot read TIFF file: " + file + second, vb::OKOnly);
        hideProgress();
        return;
      }
      tags.getOffsets(x, y);
      debugOutput("Loading preview image.  Size: " + std::to_string(tags.getWidth()) + "x" +
                  std::to_string(tags.getHeight()) + ".  Offsets: " + std::to_string(x) + "x" + std::to_string(y));
    } else if (!isBMP(file)) {
      message("Cannot read output file: " + file + second, vb::OKOnly);
      hideProgress();
      return;
    }
    canvas_.resize(boundedCanvasSide(std::llround(width * displayScale_)),
                   boundedCanvasSide(std::llround(height * displayScale_)));
    if (!canvas_.showPicture(file, vbCLng(x * displayScale_), vbCLng(y * displayScale_))) {
      message("Cannot load output file: " + file + second, vb::OKOnly);
      hideProgress();
      return;
    }
    setProgress(90);
    window_.refresh();
    app().eventPump().pump();
    setProgress(100);
    drawOverlays();
    ++screen.centreScrollRequests;
    hideProgress();
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    message("showImageFileInViewer: Error: " + std::to_string(error.number()) + ", " + error.description(),
            vb::OKOnly);
  }
}

// ---- Closing ------------------------------------------------------------------------------------------------

void cPreviewSession::closeViewer(int code) {
  if (busy_) {
    cancelRequested_ = true;
    return;
  }
  if (!composite_) {
    exitCode = previewexit::Cancel;
  } else {
    exitCode = code;
    project_->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
    // The orientation now lives in the copy; a second close must not turn it again.
    composite_->yaw = composite_->pitch = composite_->roll = 0;
  }
  cSettings& s = settings();
  const PreviewPlacement p = window_.placement();
  if (p.maximized) {
    s.previewViewerWidth = s.previewViewerHeight = s.previewViewerLeft = s.previewViewerTop = 0;
  } else {
    s.previewViewerWidth = p.width;
    s.previewViewerHeight = p.height;
    s.previewViewerLeft = p.left;
    s.previewViewerTop = p.top;
  }
  s.previewViewerShowCPs = screen.showControlPoints ? 1 : 0;
  s.previewViewerShowImageBorders = screen.showImageBorders ? 1 : 0;
  s.previewViewerShowLongLat = screen.showGrid ? 1 : 0;
  window_.hideWindow();
}

// ---- Turning and the history ---------------------------------------------------------------------------

void cPreviewSession::turnView(double yawChange, double pitchChange, double rollChange, int mode) {
  if (!composite_ || busy_) return;
  Busy busy(*this);
  if (mode == 0) composite_->transformAngles(yawChange, pitchChange, rollChange);
  else composite_->TransformAnglesInverse(yawChange, pitchChange, rollChange);
  app().eventPump().pump();
  reproject(false);
}

void cPreviewSession::undo() {
  if (busy_ || history_.size() < 3) return;
  Busy busy(*this);
  history_.pop_back();
  const cPreviewInfo E = history_.back();
  screen.fovText = {numberText(E.fov), numberText(E.vfov)};
  selectProjection(E.projection);
  displayScale_ = 1.0f;
  canvas_.resize(boundedCanvasSide(E.width), boundedCanvasSide(E.height));
  composite_->yaw = E.yaw;
  composite_->pitch = E.pitch;
  composite_->roll = E.roll;
  cx_ = cy_ = -1;
  gridRoll_ = 0;
  const std::size_t before = history_.size();
  reproject(false);
  // The restored view replaces its own entry; when it could not be made, the
  // entry stays so that the history still describes what can be restored.
  if (history_.size() > before) history_.pop_back();
}

void cPreviewSession::redrawClicked() {
  turnView(boxNumber(screen.yprText[0]), boxNumber(screen.yprText[1]), boxNumber(screen.yprText[2]), 0);
  if (!history_.empty()) updateStatusPanels(canvas_.width() / 2, canvas_.height() / 2);
  window_.refresh();
}

void cPreviewSession::fovButtonClicked(int index) {
  if (busy_ || index < 0 || index > 3) return;
  const KeyModifiers keys = app().keyState().modifiers();
  const float step = keys.shift ? 5.0f : keys.ctrl ? 0.1f : 1.0f;
  std::string& box = screen.fovText[static_cast<std::size_t>(index / 2)];
  float value = boxNumber(box) + ((index % 2) ? step : -step);
  box = value <= 0 ? std::string("1") : numberText(value);
  drawFovFrame();
  window_.refresh();
}

void cPreviewSession::fovBoxLeft() {
  drawFovFrame();
  window_.refresh();
}

void cPreviewSession::keyPressed(char key) {
  try {
    const bool shift = app().keyState().modifiers().shift;
    const auto fovKey = [&](std::size_t box) {
      if (!composite_ || busy_) return;
      const float value = boxNumber(screen.fovText[box]) + (shift ? -1.0f : 1.0f);
      screen.fovText[box] = numberText(value);
      turnView(0, 0, 0, 0);
    };
    switch (key) {
      case 27: closeViewer(previewexit::Cancel); break;
      case 'A': case 'a': turnView(0, 0, -1, 0); break;
      case 'C': case 'c': turnView(0, 0, 1, 0); break;
      case 'D': case 'd': turnView(0, -1, 0, 0); break;
      case 'U': case 'u': turnView(0, 1, 0, 0); break;
      case 'L': case 'l': turnView(-1, 0, 0, 0); break;
      case 'R': case 'r': turnView(1, 0, 0, 0); break;
      case 'H': case 'h': fovKey(0); break;
      case 'V': case 'v': fovKey(1); break;
      case 'P': case 'p': closeViewer(previewexit::Photometric); break;
      default: break;
    }
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    debugOutput("Error in frmPreviewViewer.KeyPress: " + std::to_string(error.number()) +
                ", key=" + std::to_string(static_cast<int>(key)));
  }
}

void cPreviewSession::displayBoxesChanged() {
  if (history_.empty() || busy_) {
    window_.refresh();
    return;
  }
  showCurrentView();
}

void cPreviewSession::showCurrentView() {
  if (history_.empty()) return;
  const cPreviewInfo last = history_.back();
  showImageFileInViewer(last.filename, last.width, last.height);
  window_.refresh();
}

void cPreviewSession::projectionSelected(std::int32_t code) {
  screen.selectedProjection = code;
  screen.configureHighlighted = projectionHasParameters(code);
  window_.refresh();
}

void cPreviewSession::applyRedraw() { reprojectPreviewImage(false); }

// Selects the projection in the list; one the list does not offer selects its first entry.
void cPreviewSession::selectProjection(std::int32_t code) {
  const bool listed = std::any_of(projections_.begin(), projections_.end(),
                                  [code](const auto& entry) { return entry.first == code; });
  if (!listed) {
    debugOutput("Error setting projection " + std::to_string(code) + " on GUI: 5, not in the list");
    code = projections_.empty() ? 0 : projections_.front().first;
  }
  screen.selectedProjection = code;
  screen.configureHighlighted = projectionHasParameters(code);
}

// ---- Automatic adjustments -------------------------------------------------------------------------------

std::shared_ptr<cPTObject> cPreviewSession::rotatedCopy() const {
  std::shared_ptr<cPTObject> copy = project_->clone();
  copy->numericalTransform(yaw(), pitch(), roll());
  return copy;
}

void cPreviewSession::correctYaw() {
  if (!composite_ || busy_) return;
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  const float change = copy->equalizeParams(0);
  if (std::fabs(change) <= 1e-5f) return;
  turnView(change, 0, 0, 0);
}

void cPreviewSession::correctPitch() {
  if (!composite_ || busy_) return;
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  std::int16_t vertical = 0, horizontal = 0;
  copy->getLineCPCount(vertical, horizontal);
  if (vertical > 1) {
    const int answer = app().dialogs().messageBox(
        "This project has vertical line control points.  Optimizing "
        "the project should produce a more accurate value for the "
        "horizon than this command.  Do you want to continue anyway?",
        vb::YesNo, "");
    if (answer != vb::Yes) return;
  }
  float change = 0;
  if (copy->levelHorizon(change) != 0 || change == 0) return;
  turnView(0, change, 0, 0);
}

void cPreviewSession::correctRoll() {
  if (!composite_ || busy_) return;
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  const float best = cRollCalculator().getBestRotation(*copy, false);
  if (best == 0) return;
  turnView(0, 0, best, 0);
}

// ---- Re-optimizing, photometric switch and autosizing ----------------------------------------------------

void cPreviewSession::optimizePreview() {
  if (busy_ || !project_ || !workflow_.runOptimizer) return;
  Busy busy(*this);
  cancelRequested_ = false;
  try {
    setProgress(0);
    if (composite_) project_->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
    // The copy now holds the orientation; the old composite and views go.
    replaceHistory();
    float padded = 0, fovUnadjusted = 0, vfovUnadjusted = 0;
    std::int32_t width = 0, height = 0;
    if (project_->determinePanoDimensions(padded, fovUnadjusted, vfovUnadjusted, width, height)) {
      project_->full_width = width;
      project_->full_height = height;
      project_->full_FOV = fovUnadjusted;
    }
    project_->setOptimizeNothing();
    std::int16_t vertical = 0, horizontal = 0;
    project_->getLineCPCount(vertical, horizontal);
    const std::int32_t mode = (horizontal >= 1 && project_->full_FOV < 180) ? 0 : 2;
    const std::int16_t reference = project_->getImageClosestToPanoPosition(0, 0);
    bool y = false, p = false, r = false;
    mapper_.canOptimizeReferenceImage(mode, horizontal, vertical, y, p, r);
    std::int32_t position = 0;
    for (auto& image : project_->colImageFiles) {
      ++position;
      const bool isReference = position == reference;
      image->optimizeYaw = isReference ? y : true;
      image->optimizePitch = isReference ? p : true;
      image->optimizeRoll = isReference ? r : true;
    }
    screen.panelSize = std::string("Opt: ") + (mode == 0 ? "R" : "E") + " " + std::to_string(project_->full_width) +
                       "x" + std::to_string(project_->full_height) + " (" +
                       std::to_string(vbCLng(project_->full_FOV)) + ") " + (y ? "Y" : "") + (p ? "P" : "") +
                       (r ? "R" : "");
    window_.refresh();
    std::optional<std::string> script = project_->createOptimizerScriptWithProjectionMode(1, mode, -1, true, false);
    debugOutput("Running optimizer with projection=" + std::to_string(mode) + ", Size=" +
                std::to_string(project_->full_width) + "," + std::to_string(project_->full_height) +
                ", FOV=" + vbTextSingle(project_->full_FOV) + ",  " + screen.panelSize);
    if (script) {
      setProgress(20);
      const std::string output = workflow_.runOptimizer(*script);
      setProgress(50);
      if (!output.empty()) {
        if (std::optional<LineList> lines = readFileLines(output)) {
          setProgress(70);
          project_->updateFromOptimizedScript(*lines);
          projectHasBeenOptimized = true;
        }
      }
    }
    project_->projection = screen.selectedProjection < 0 ? 0 : screen.selectedProjection;
    screen.panelSize.clear();
    setProgress(100);
    canvas_.clear();
    app().eventPump().pump();
    runStage1();
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    message("Preview Viewer: Error " + std::to_string(error.number()) + " optimizing project: " + CRLF + CRLF +
                error.description(),
            vb::Critical);
    hideProgress();
  }
}

void cPreviewSession::togglePhotometricAdjustments() {
  if (busy_ || !project_) {
    // Nothing can restitch now: the box goes back to what the preview shows.
    screen.photometric = !screen.photometric;
    window_.refresh();
    return;
  }
  Busy busy(*this);
  cancelRequested_ = false;
  try {
    if (composite_) {
      project_->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
      project_->projection = projection();
      project_->full_FOV = fov();
      project_->full_width = panoWidth();
      project_->full_height = panoHeight();
    }
    replaceHistory();
    canvas_.clear();
    app().eventPump().pump();
    autoSizeParamsUponInitialDisplay = false;
    runStage1();
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    message("togglePhotometricAdjustments: Error " + std::to_string(error.number()) + ": " + CRLF + CRLF +
                error.description(),
            vb::Critical);
  }
}

bool cPreviewSession::autosizeFOV(std::int32_t projectionCode) {
  if (!composite_) return false;
  std::shared_ptr<cPTObject> copy = project_->clone();
  copy->projection = projectionCode == -1 ? projection() : projectionCode;
  copy->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
  float padded = 0, FU = 0, VU = 0;
  std::int32_t W = 0, H = 0;
  if (!copy->determinePanoDimensions(padded, FU, VU, W, H)) return false;
  screen.fovText = {formatFixed(FU, 1, 1), formatFixed(VU, 1, 1)};
  int cw = 0, ch = 0;
  containerSize(cw, ch);
  const double s = maxOf(static_cast<double>(W) / cw, static_cast<double>(H) / ch);
  if (s > 0) canvas_.resize(boundedCanvasSide(std::llround(W / s)), boundedCanvasSide(std::llround(H / s)));
  window_.refresh();
  return true;
}

void cPreviewSession::autosizeClicked() {
  if (busy_ || !composite_) return;
  Busy busy(*this);
  if (autosizeFOV(projection())) reproject(false);
}

// ---- Overlays ------------------------------------------------------------------------------------------------

void cPreviewSession::drawCentreLines() {
  const int W = canvas_.width(), H = canvas_.height();
  if (cx_ <= 0) cx_ = vbCLng(W / 2.0);
  if (cy_ <= 0) cy_ = vbCLng(H / 2.0);
  previewCentreLines(cx_, cy_, W, H, gridRoll_, screen.blueLine, screen.redLine);
  screen.centreLinesVisible = true;
  app().eventPump().pump();
  const KeyModifiers keys = app().keyState().modifiers();
  if (keys.alt && keys.ctrl && keys.shift) screen.centreLinesVisible = false;
}

void cPreviewSession::drawFovFrame() {
  screen.fovFrame.reset();
  if (history_.empty()) return;
  screen.fovFrame = fieldOfViewFrame(boxNumber(screen.fovText[0]), boxNumber(screen.fovText[1]), projection(), fov(),
                                     panoWidth(), panoHeight());
}

void cPreviewSession::drawOverlays() {
  drawCentreLines();
  DrawList list;
  if (screen.showGrid && !history_.empty()) {
    try {
      const cSettings& s = settings();
      const std::array<std::int32_t, 4> quadrants{s.projectionHybridQuadrant1, s.projectionHybridQuadrant2,
                                                  s.projectionHybridQuadrant3, s.projectionHybridQuadrant4};
      list = yawPitchGrid(projection(), fov(), history_.back().vfov, canvas_.width(), canvas_.height(), quadrants,
                          [] { app().eventPump().pump(); });
    } catch (const std::exception& e) {
      debugOutput(std::string("Yaw/pitch grid error: ") + e.what());
    }
  }
  const DrawList points = controlPointOverlay();
  list.insert(list.end(), points.begin(), points.end());
  const DrawList outlines = imageOutlines(true, true);
  list.insert(list.end(), outlines.begin(), outlines.end());
  screen.overlays = std::move(list);
  drawFovFrame();
  window_.refresh();
}

bool cPreviewSession::mapToCanvas(const cPTObject& rotated, const cFileData& image, int x, int y, int& cx,
                                  int& cy) const {
  std::int32_t outX = 0, outY = 0;
  const std::int32_t result =
      remapCoord(x, y, panoImageValues(image), cPanoConstantConverter::projectionFormatForLensType(rotated.LENS_TYPE),
                 projection(), fov(), panoWidth(), panoHeight(), false, outX, outY);
  if (result != 0) return false;
  cx = outX;
  cy = outY;
  return true;
}

DrawList cPreviewSession::controlPointOverlay() {
  DrawList out;
  if (!screen.showControlPoints || history_.empty()) {
    debugOutput("drawControlPoints: disabled");
    return out;
  }
  if (drawingControlPoints_) {
    debugOutput("drawControlPoints: synchro-locked, exiting");
    return out;
  }
  drawingControlPoints_ = true;
  int counter = 0;
  try {
    hits_.clear();
    std::shared_ptr<cPTObject> copy = rotatedCopy();
    const KeyModifiers keys = app().keyState().modifiers();
    for (const auto& point : copy->colControlPoints) {
      ++counter;
      std::shared_ptr<cFileData> first, second;
      try {
        first = copy->fileDataForFilename(point->Image1);
        second = copy->fileDataForFilename(point->image2);
      } catch (const VbError&) {
        continue;
      }
      int x = 0, y = 0;
      const bool mapped = mapToCanvas(*copy, *first, point->x1, point->y1, x, y);
      if (mapped) hits_.add(point, x, y);
      if (!mapped) continue;
      Rgb colour = controlPointColour(point->optimizerDistance);
      if (point->alignmentCode != 0) {
        int x2 = 0, y2 = 0;
        if (mapToCanvas(*copy, *second, point->x2, point->y2, x2, y2)) {
          std::shared_ptr<cControlPoint> end = point->clone();
          hits_.add(end, x2, y2);
          if (point->alignmentCode == 1) colour = kVerticalLineColour;
          else if (point->alignmentCode == 2) colour = kHorizontalLineColour;
          for (const auto& [ex, ey] : {std::pair{x, y}, std::pair{x2, y2}}) {
            DrawItem circle;
            circle.kind = DrawItem::Kind::Circle;
            circle.x1 = ex;
            circle.y1 = ey;
            circle.radius = 2;
            circle.colour = colour;
            circle.penWidth = 4;
            out.push_back(circle);
          }
          out.push_back(drawLine(x, y, x2, y2, colour, 2));
        }
      } else {
        const bool stacked = first->stackID > 0 && first->stackID == second->stackID;
        const bool shown = (!keys.shift && !keys.alt) || (keys.shift && stacked) || (keys.alt && !stacked);
        if (shown) {
          DrawItem mark;
          mark.colour = colour;
          mark.penWidth = 4;
          if (stacked) {
            mark.kind = DrawItem::Kind::Box;
            mark.x1 = x - 1;
            mark.y1 = y - 1;
            mark.x2 = x + 1;
            mark.y2 = y + 1;
          } else {
            mark.kind = DrawItem::Kind::Circle;
            mark.x1 = x;
            mark.y1 = y;
            mark.radius = 2;
          }
          out.push_back(mark);
        }
      }
      if (counter % 30 == 0) app().eventPump().pump();
    }
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    message("drawControlPoints error: " + std::to_string(error.number()) + ", " + error.description() +
                " (ctr=" + std::to_string(counter) + ")",
            vb::OKOnly);
  }
  drawingControlPoints_ = false;
  return out;
}

DrawList cPreviewSession::imageOutlines(bool outlines, bool numbers) {
  DrawList out;
  if (!screen.showImageBorders) {
    debugOutput("DrawImageOutlinesAndNumbers = disabled via GUI");
    return out;
  }
  try {
    std::shared_ptr<cPTObject> copy = rotatedCopy();
    if (outlines) {
      int n = 0;
      for (const auto& image : copy->colImageFiles) {
        const Rgb colour = imageColour(++n);
        const int w = image->width, h = image->height;
        // One edge: eleven samples, the last one on the image's last pixel.
        const auto edge = [&](auto&& sampleAt) {
          bool started = false;
          int px = 0, py = 0;
          for (int k = 0; k <= 10; ++k) {
            int ix = 0, iy = 0;
            sampleAt(k, ix, iy);
            int x = 0, y = 0;
            if (!mapToCanvas(*copy, *image, ix, iy, x, y)) continue;
            if (started) out.push_back(drawLine(px, py, x, y, colour, 2));
            px = x;
            py = y;
            started = true;
          }
        };
        const auto along = [](int k, int length) { return k == 10 ? length - 1 : k * length / 10; };
        for (const int ex : {0, w}) edge([&](int k, int& x, int& y) { x = ex, y = along(k, h); });
        for (const int ey : {0, h}) edge([&](int k, int& x, int& y) { x = along(k, w), y = ey; });
      }
    }
    if (numbers) {
      int n = 0;
      for (const auto& image : copy->colImageFiles) {
        ++n;
        int x = 0, y = 0;
        if (!mapToCanvas(*copy, *image, 0, 0, x, y)) continue;
        const bool camera = image->usesCameraParams();
        const Rgb amber{255, 200, 0}, white{255, 255, 255};
        DrawItem mark;
        mark.filled = true;
        mark.fill = imageColour(n);
        mark.colour = camera ? amber : white;
        mark.penWidth = 1;
        if (camera) {
          mark.kind = DrawItem::Kind::Box;
          mark.x1 = vbCLng(x - 9.75);
          mark.y1 = vbCLng(y - 9.75);
          mark.x2 = vbCLng(x + 9.75);
          mark.y2 = vbCLng(y + 9.75);
        } else {
          mark.kind = DrawItem::Kind::Circle;
          mark.x1 = x;
          mark.y1 = y;
          mark.radius = 13;
        }
        out.push_back(mark);
        const int size = n <= 9 ? 10 : n <= 99 ? 8 : 5;
        const int offset = n <= 9 ? 6 : n <= 99 ? 1 : -3;
        DrawItem text;
        text.kind = DrawItem::Kind::Text;
        text.text = std::to_string(n);
        text.bold = true;
        text.fontSize = size;
        text.colour = camera ? amber : white;
        text.x1 = x - size + offset;
        text.y1 = y - size + 2;
        out.push_back(text);
      }
    }
  } catch (const std::exception& e) {
    const VbError error = caught(e);
    debugOutput("drawImageOutlines error " + std::to_string(error.number()));
  }
  return out;
}

void cPreviewSession::updateStatusPanels(int x, int y) {
  screen.panelXY = xyPanelText(x, y);
  float yawValue = 0, pitchValue = 0;
  const bool defined = getYawPitchForScreenXY(static_cast<float>(x), static_cast<float>(y), yawValue, pitchValue) == 0;
  screen.panelYPR = yprPanelText(defined, yawValue, pitchValue);
  if (screen.showControlPoints) {
    const std::shared_ptr<cControlPoint> point = hits_.find(x, y);
    if (!point) {
      screen.panelSize.clear();
    } else {
      std::int32_t i = 0, j = 0;
      const cPTObject& main = mainProject_ ? *mainProject_ : *project_;
      try {
        main.getImageIndicesForCP(*point, i, j);
      } catch (const VbError&) {
        i = j = 0;
      }
      screen.panelSize = controlPointPanelText(i, j, point->optimizerDistance, point->alignmentCode);
    }
  } else {
    screen.panelSize = sizePanelText(canvas_.width(), canvas_.height());
  }
}

// ---- Mouse ------------------------------------------------------------------------------------------------------

std::int32_t cPreviewSession::getYawPitchForScreenXY(float x, float y, float& yawOut, float& pitchOut) {
  if (history_.empty()) return 0;
  const float dx = x - canvas_.width() / 2.0f, dy = canvas_.height() / 2.0f - y;
  mapper_.setProjection(projection());
  const float F = fov();
  if (F == 0) return 0;
  return mapper_.pixelsToYawPitch(dx, dy, canvas_.width(), F, yawOut, pitchOut);
}

void cPreviewSession::mousePressed(PreviewButton button, int x, int y) {
  mouseDown_ = true;
  x1_ = x2_ = x;
  y1_ = y2_ = y;
  if (button == PreviewButton::Left) screen.lineMarker = Segment{x1_, y1_, x2_, y2_};
  window_.refresh();
}

void cPreviewSession::mouseMoved(PreviewButton button, bool leftDown, bool rightDown, bool shift, int x, int y) {
  if (moveDepth_ > 0) {
    storedMove_ = StoredMove{button, leftDown, rightDown, shift, x, y};
    return;
  }
  ++moveDepth_;
  handleMove(button, leftDown, rightDown, shift, x, y);
  while (storedMove_) {
    const StoredMove m = *storedMove_;
    storedMove_.reset();
    handleMove(m.button, m.leftDown, m.rightDown, m.shift, m.x, m.y);
  }
  --moveDepth_;
}

void cPreviewSession::handleMove(PreviewButton, bool leftDown, bool rightDown, bool, int x, int y) {
  if (leftDown && mouseDown_) {
    x2_ = x;
    y2_ = y;
    screen.lineMarker = Segment{x1_, y1_, x2_, y2_};
  } else if (rightDown && mouseDown_ && app().keyState().modifiers().ctrl) {
    x2_ = x;
    y2_ = y;
    screen.boxMarker = std::array<Segment, 4>{Segment{x1_, y1_, x2_, y1_}, Segment{x2_, y1_, x2_, y2_},
                                              Segment{x2_, y2_, x1_, y2_}, Segment{x1_, y2_, x1_, y1_}};
  } else if (rightDown) {
    setTheta(dragAngle(x, y, cx_, cy_));
    drawCentreLines();
  }
  updateStatusPanels(x, y);
  window_.refresh();
}

void cPreviewSession::mouseReleased(PreviewButton button, bool shift, bool ctrl, bool alt, int x, int y) {
  screen.lineMarker.reset();
  screen.boxMarker.reset();
  // While a stitch or a turn runs (it pumps events), a click changes nothing.
  if (history_.empty() || !mouseDown_ || busy_) {
    mouseDown_ = false;
    window_.refresh();
    return;
  }
  mouseDown_ = false;
  const bool moved = std::abs(x2_ - x1_) >= 2 || std::abs(y2_ - y1_) >= 2;
  x2_ = x;
  y2_ = y;
  debugOutput(std::string("MouseUp: mouseMoved=") + (moved ? "True" : "False") + " shift=" + (shift ? "True" : "False"));
  if (button == PreviewButton::Left) {
    if (moved) {
      addControlPointFromLine(shift ? 2 : 1);
      if (screen.showControlPoints) {
        drawOverlays();
      } else {
        screen.showControlPoints = true;
        displayBoxesChanged();
      }
      window_.refresh();
      return;
    }
    if (ctrl) {
      if (const std::shared_ptr<cControlPoint> point = hits_.find(x, y)) {
        deleteControlPoint(*point);
        showCurrentView();
      }
      return;
    }
    if (alt) {
      lastSelectedCP = hits_.find(x, y);
      if (lastSelectedCP) closeViewer(previewexit::GoToControlPoint);
      return;
    }
    if (!shift) {
      cx_ = x;
      cy_ = y;
      drawCentreLines();
    }
    recentre();
    return;
  }
  if (button == PreviewButton::Right) {
    screen.boxMarker.reset();
    if (moved && app().keyState().modifiers().ctrl && screen.showControlPoints) {
      for (const auto& point : hits_.inBox(x1_, y1_, x2_, y2_)) deleteControlPoint(*point);
      showCurrentView();
      return;
    }
    drawCentreLines();
    recentre();
  }
  window_.refresh();
}

void cPreviewSession::recentre() {
  float yawValue = 0, pitchValue = 0;
  if (getYawPitchForScreenXY(static_cast<float>(cx_), static_cast<float>(cy_), yawValue, pitchValue) != 0) {
    message("Cannot reposition to request location...undefined in current projection", vb::Information);
    return;
  }
  turnView(yawValue, pitchValue, gridRoll_, 1);
}

void cPreviewSession::deleteControlPoint(const cControlPoint& point) {
  if (mainProject_ && mainProject_ != project_) mainProject_->removeControlPointMatching(point);
  project_->removeControlPointMatching(point);
}

void cPreviewSession::addControlPointFromLine(int lineType) {
  bool straightH = false, straightV = false;
  mapper_.getProjectionAttributes(projection(), straightH, straightV);
  if ((lineType == 1 && !straightV) || (lineType == 2 && !straightH)) {
    const std::string K = lineType == 1 ? "vertical" : "horizontal";
    message("Cannot add " + K + " line..." + CRLF + CRLF + K +
                " features are not rendered as straight lines by the currently displayed projection." + CRLF +
                "Hint: Try rectilinear projection, where " + K + " features are rendered as straight lines.",
            vb::Information);
    return;
  }
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  debugOutput("Creating line control point for screen coords: " + std::to_string(x1_) + "," + std::to_string(y1_) +
              " to " + std::to_string(x2_) + "," + std::to_string(y2_));
  float yaw1 = 0, pitch1 = 0, yaw2 = 0, pitch2 = 0;
  if (getYawPitchForScreenXY(static_cast<float>(x1_), static_cast<float>(y1_), yaw1, pitch1) != 0 ||
      getYawPitchForScreenXY(static_cast<float>(x2_), static_cast<float>(y2_), yaw2, pitch2) != 0) {
    message("Line coordinates invalid in current projection", vb::Information);
    return;
  }
  const std::shared_ptr<cFileData> image1 = copy->fileDataForIndex(copy->getImageClosestToPanoPosition(yaw1, pitch1));
  const std::shared_ptr<cFileData> image2 = copy->fileDataForIndex(copy->getImageClosestToPanoPosition(yaw2, pitch2));
  if (!image1 || !image2) return;
  const std::int32_t source = cPanoConstantConverter::projectionFormatForLensType(copy->LENS_TYPE);
  std::int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  if (remapCoord(x1_, y1_, panoImageValues(*image1), source, projection(), fov(), canvas_.width(), canvas_.height(),
                 true, ix1, iy1) != 0 ||
      remapCoord(x2_, y2_, panoImageValues(*image2), source, projection(), fov(), canvas_.width(), canvas_.height(),
                 true, ix2, iy2) != 0) {
    debugOutput("addControlPointFromLine...could not remapCoords");
    return;
  }
  auto point = std::make_shared<cControlPoint>();
  point->Image1 = image1->name;
  point->x1 = ix1;
  point->y1 = iy1;
  point->image2 = image2->name;
  point->x2 = ix2;
  point->y2 = iy2;
  point->alignmentCode = static_cast<std::int16_t>(lineType);
  project_->colControlPoints.add(point);
}

}  // namespace corv::desk
