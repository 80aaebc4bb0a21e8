/*
 * Makes the panorama preview in two stages and keeps the user's changes until the viewer closes.
 * runStage1 has the images stitched as separate equirectangular layers, paints them on the canvas
 * and saves that as the composite, the first history entry; reproject then stitches the composite
 * alone into the chosen projection and field of view and appends the result. Turns gather in
 * composite_ and are moved into project_ by numericalTransform before a re-optimization, a
 * photometric restitch or the close. The public entry points hold a Busy guard while they work,
 * since events are pumped meanwhile, and the stage functions they share rely on the caller's
 * guard. Intermediate files live in a private folder that unload removes.
 */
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
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/comboitems.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/mathroutines.h"
#include "desk/services/utilities.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/scriptgroups.h"
#include "engine/records.h"

#include "desk/preview/sessionsupport.h"

namespace corv::desk {

namespace fs = std::filesystem;
using namespace previewsupport;

// ---- Placement ------------------------------------------------------------------------------------

PreviewPlacement previewPlacementFromSettings(int screenWidth, int screenHeight) {
  const cSettings& s = settings();
  PreviewPlacement p;
  // closeViewer stores a maximized window as four zeros, so such a window ends here and the
  // placement goes back as constructed.
  if (s.previewViewerHeight < 21 || s.previewViewerWidth < 21) return p;
  p.maximized = false;
  p.width = minOf<int>(s.previewViewerWidth, screenWidth);
  p.height = minOf<int>(s.previewViewerHeight, screenHeight);
  // A zero in either coordinate means no stored position, and only the size is used. A negative
  // one counts as stored and is raised to 0: left -8, top 40 gives 0, 40.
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
  // Steps the caller left empty get the real functions, so validate() and optimizePreview can call
  // them without a test.
  if (!workflow_.validateStitchScript) workflow_.validateStitchScript = corv::desk::validateStitchScript;
  if (!workflow_.runOptimizer) workflow_.runOptimizer = corv::desk::runOptimizer;
  projections_ = projectionComboItems({});
  canvas_.clear();
  screen.progress = 0;
  // The session is still constructed after this message; stitchAndDisplay and the other stitching
  // entry points test project_ themselves and do nothing.
  if (!project_) message("Preview Viewer error: No project information", vb::OKOnly);
}

cPreviewSession::~cPreviewSession() { unload(); }

void cPreviewSession::activate() {
  if (!stitchAndDisplayUponActivate) return;
  // Cleared before the work starts: stitching pumps events, and a second activation arriving
  // meanwhile must not start it again.
  stitchAndDisplayUponActivate = false;
  cancelRequested_ = false;
  busy_ = false;
  stitchAndDisplay();
}

void cPreviewSession::unload() {
  // The destructor calls this too, so an explicit unload followed by destruction must do the work
  // once only.
  if (unloaded_) return;
  unloaded_ = true;
  for (const cPreviewInfo& entry : history_) deleteIfExists(entry.filename);
  history_.clear();
  folder_.remove();
}

bool cPreviewSession::prepareFolder() {
  // The folder is made at first need and then reused by both stages. Failure may come as a false
  // result with error filled in or as a VbError from the parent folder lookup; both end in the
  // same message.
  if (folder_.exists()) return true;
  std::string error;
  try {
    const std::string parent = temporaryParent.empty() ? app().privateTemporaryFolder() : temporaryParent;
    if (folder_.create(parent, error)) return true;
  } catch (const VbError& e) {
    error = e.description();
  }
  message("Preview Viewer error: " + error, vb::Critical);
  return false;
}

void cPreviewSession::setProgress(int value) {
  screen.progressVisible = true;
  // Also makes the bar visible, so a path that has called this needs hideProgress before it
  // leaves, unless the viewer closes.
  screen.progress = clampTo(value, 0, 100);
  window_.refresh();
}

void cPreviewSession::hideProgress() {
  screen.progressVisible = false;
  window_.refresh();
}

void cPreviewSession::containerSize(int& width, int& height) {
  // Zeroed first in case the window sets nothing. Callers divide by both sides, so
  // kMinimumContainerSide has to stay above zero.
  width = height = 0;
  window_.containerSize(width, height);
  width = maxOf(width, kMinimumContainerSide);
  height = maxOf(height, kMinimumContainerSide);
}

void cPreviewSession::finishAndClose(int code) {
  // Must be cleared first: while busy_ is set, closeViewer only notes a cancel request and returns
  // without closing.
  busy_ = false;
  closeViewer(code);
}

// The script goes by reference, so what is stitched afterwards is the text as the validator left
// it.
bool cPreviewSession::validate(std::string& script) { return workflow_.validateStitchScript(script, true); }

// The history goes, and with it every file it names and the composite: what
// follows starts again from the project copy.
void cPreviewSession::replaceHistory() {
  // From here on projection(), fov() and the other view accessors answer from project_, and the
  // composite's turns are gone. Callers must therefore copy what they need, and call
  // numericalTransform, before this.
  for (const cPreviewInfo& entry : history_) deleteIfExists(entry.filename);
  history_.clear();
  if (composite_) deleteIfExists(composite_->name);
  composite_.reset();
}

// ---- View accessors ----------------------------------------------------------------------------

std::int32_t cPreviewSession::projection() const {
  // The newest history entry is the view on screen; before the first stitch the project copy's own
  // values stand in.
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
  // The guard is taken here and not in runStage1, because optimizePreview and
  // togglePhotometricAdjustments call runStage1 while holding their own.
  Busy busy(*this);
  runStage1();
}

// Turns project_ into an equirectangular layer project, stitches it in batches, paints each layer
// as it arrives and ends by calling reproject for the view the user sees. Missing images, an empty
// project, no folder, no computable size and a cancel close the viewer; a refused script or a
// failed layer only stops the preview and leaves it open.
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
    // The user's projection and field of view have to be read now, since the lines below overwrite
    // them in project_. They return later through selectProjection and the field of view boxes.
    // The mapper needs the projection before it can work out the vertical angle.
    const std::int32_t P0 = project_->projection;
    mapper_.setProjection(P0);
    const float V0 = mapper_.VFovFromFov(F0, project_->full_width, project_->full_height);
    // Separate TIFF layers and no blender, so that each image can be painted as soon as it is
    // ready.
    project_->output_file_format = kOutputMultipleTiff;
    project_->runBlenderOnOutput = false;
    project_->projection = engine::kProjEquirectangular;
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
    // The larger ratio decides, so both sides fit the container with the shape kept: 4000 x 2000
    // in 1000 x 800 gives ratios 4 and 2.5, and the canvas becomes 1000 x 500. A smaller panorama
    // is enlarged the same way.
    const double s = maxOf(static_cast<double>(W) / cw, static_cast<double>(H) / ch);
    W = boundedCanvasSide(std::llround(W / s));
    H = boundedCanvasSide(std::llround(H / s));
    project_->full_FOV = FU;
    project_->full_width = W;
    project_->full_height = H;
    canvas_.resize(W, H);
    window_.layoutWindow();

    // The outlines are burned in before the first layer is painted, so they already stand on the
    // canvas while the stitcher works.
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
    // project_ is equirectangular by now; the list gets the user's projection back, and reproject
    // reads it from there.
    selectProjection(P0);

    std::vector<std::string> names;
    getImagesInScript(*script, names);
    int n = static_cast<int>(names.size());
    const std::vector<std::string> scripts = splitScriptIntoGroups(*script, n);
    // From here n counts the groups and no longer the images; batches, progress and messages go by
    // it.
    n = static_cast<int>(scripts.size());
    const std::string R = previewTempName(T, "");
    const int N = previewBatchSize(settingsNow.processorCount);
    const std::string stitcher = settingsNow.PTStitcherLocation;
    const bool own = usesOwnStitcher();
    const std::string corvrun = (programFolder.empty() ? corv::desk::programFolder() : programFolder) + "/corvrun";
    // One work folder for each place in a batch, used again by every later batch, so no more than
    // the smaller of N and n are needed.
    for (int k = 1; k <= N && k <= n; ++k) {
      std::error_code ec;
      fs::create_directories(previewWorkFolder(T, settingsNow.temporarySubDirectoryBasename, k), ec);
    }

    for (const PreviewBatch& batch : previewBatches(n, N)) {
      std::vector<LayerJob> jobs;
      for (int k = 1; k <= batch.count; ++k) {
        LayerJob job;
        // Numbered from 1 across all batches: with batch.first 5 and k 2 this is 6, the file is
        // named with _0006 followed by the stitcher's own 0000, and the script is scripts[5].
        job.image = batch.first + k - 1;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", job.image);
        job.outputPrefix = R + "_" + number;
        job.output = job.outputPrefix + "0000.tif";
        // A leftover file would pass the existence test below for a fresh layer.
        deleteIfExists(job.output);
        job.workFolder = previewWorkFolder(T, settingsNow.temporarySubDirectoryBasename, k);
        job.scriptPath = project_->getUniqueTemporaryName(job.workFolder, "stitch", "preview", "txt");
        const std::string& text = scripts[static_cast<std::size_t>(job.image - 1)];
        // One closing line end is cut off. The size test comes first because compare would throw
        // for a text shorter than two characters.
        writeTextFile(text.size() >= 2 && text.compare(text.size() - 2, 2, CRLF) == 0 ? text.substr(0, text.size() - 2)
                                                                                      : text,
                      job.scriptPath);
        jobs.push_back(job);
      }
      // The outputs are looked for straight after this call, so it must not return before the
      // batch's stitchers have ended.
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
        // Progress follows the job number over all batches: job 3 of 8 gives 37.5, shown as 38.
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
        // A layer's place on the canvas is written in its TIFF tags. When they cannot be read it
        // is painted at 0,0.
        std::int32_t x = 0, y = 0;
        cExifFormatter tags;
        if (tags.ReadFile(job.output)) tags.getOffsets(x, y);
        const bool painted = canvas_.paintLayer(job.output, x, y);
        // Deleted whether or not it could be painted; the pixels are needed on the canvas only.
        killQuietly(job.output);
        if (!painted) {
          message("Cannot load output file from stitcher: " + shortName + CRLF + CRLF +
                      "Perhaps the file is corrupt, or the system is running low on resources",
                  vb::OKOnly);
          clearBatch();
          hideProgress();
          return;
        }
        // Lets the window react between layers. A close asked for here meets busy_ in closeViewer
        // and becomes a cancel request.
        app().eventPump().pump();
        window_.refresh();
      }
      // Looked at between batches, so the current batch is still painted to its end and its files
      // are gone before the loop is left.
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
    // Zero because the images were stitched with their orientation already applied; later turns
    // count from here.
    composite_->yaw = composite_->pitch = composite_->roll = 0;
    cPreviewInfo first;
    first.width = canvas_.width();
    first.height = canvas_.height();
    first.projection = engine::kProjEquirectangular;
    first.fov = FU;
    first.vfov = VU;
    first.scaleFactor = displayScale_;
    first.filename = compositeName;
    // The composite has to be the first entry, since reproject takes the source projection from
    // history_.front(). The restitching callers empty the history beforehand for this reason.
    history_.push_back(first);
    // Without autosizing, the boxes get the project's original angles, so the first view has the
    // field of view the project was opened with. With it, autosizeFOV fills them during reproject.
    if (!autoSizeParamsUponInitialDisplay) screen.fovText = {numberText(F0), numberText(V0)};

    // Not reprojectPreviewImage, which would return at once because busy_ is set.
    reproject(autoSizeParamsUponInitialDisplay);
    setProgress(100);
    hideProgress();
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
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

// Draws one view from the composite, without touching the source images: settles the angles, fits
// the canvas, stitches a temporary one-image project and shows the output. The two file names
// stand outside the try block so that the clean-up at the end can reach them after an exception
// too.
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
    // A box refused shows the view's value again, which is drawn.
    takeFovBoxes();
    // A box holding zero or less falls back to the composite's field of view, for the vertical
    // angle as well as the horizontal.
    float F = boxNumber(screen.fovText[0]);
    float V = boxNumber(screen.fovText[1]);
    if (F <= 0) F = composite_->lens_FOV;
    if (V <= 0) V = composite_->lens_FOV;
    // Kept for comparison, so only a value that the limit changed is cut to tenths: a typed 100.25
    // within the limit stays, while one limited to 179.97 becomes 179.9.
    const float askedF = F, askedV = V;
    mapper_.constrainFOVForProjection(P, F, V);
    // A projection's limit is shown, and used, to the tenth of a degree the
    // autosized values have (rounded down, so it stays within the limit).
    if (F != askedF) F = std::floor(F * 10.0f) / 10.0f;
    if (V != askedV) V = std::floor(V * 10.0f) / 10.0f;
    screen.fovText = {numberText(F), numberText(V)};

    int cw = 0, ch = 0;
    containerSize(cw, ch);
    mapper_.setProjection(P);
    long long w = cw;
    // The height is first computed for the container's full width and may come out too tall. In a
    // container of 1000 x 600 a height of 800 shrinks the width to 750 and becomes 600. A negative
    // result means that no height exists for these angles.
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
    // A clone goes into the temporary project, so nothing done to the record there reaches
    // composite_, which goes on collecting the user's turns.
    std::shared_ptr<cFileData> record = composite_->clone();
    q.addFileData(record);
    q.full_FOV = F;
    q.full_width = vw;
    q.full_height = vh;
    q.projection = P;
    // The source picture is the composite, hence the first history entry and not the view shown
    // last.
    q.LENS_TYPE = cPanoConstantConverter::lensTypeForProjection(history_.front().projection);
    q.lens_b = 0;
    q.output_file_format = kOutputMultipleTiff;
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
    // Whether this file exists after the run is the only sign of success, so an old one must go
    // first.
    deleteIfExists(O);
    // The viewer's own script file: the optimizer's script is never touched.
    scriptPath = settings().fileInOwnFolder(&cSettings::tempScriptName, kTempScriptNameCaption, T);
    // Relies on the script ending in CR LF: the last two characters are cut without looking at
    // them.
    const std::string body = script->size() >= 2 ? script->substr(0, script->size() - 2) : *script;
    writeTextFile(body, scriptPath);
    // The script is named without its folder, so the process has to start in T, as
    // runner.currentDirectory sets it.
    std::string commandLine = quoteString(settings().PTStitcherLocation) + " -o " + quoteString(R) + " " +
                              quoteString(cFileChecker().ShortName(scriptPath));
    if (q.needsUserDefinedProjectionScript()) {
      // Numbers run from 1 to 11 and then start over: 10 is followed by 11, and 11 by 1.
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
      // The composite keeps turning, so each view records the orientation it was made with.
      entry.yaw = composite_->yaw;
      entry.pitch = composite_->pitch;
      entry.roll = composite_->roll;
      // The file stays on disk as long as the entry does; unload and replaceHistory delete it.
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
    const VbError error = toVbError(e);
    hideProgress();
    message("reprojectPreviewImage error: " + std::to_string(error.number()) + ", " + error.description(),
            vb::OKOnly);
  }
  // Reached after success, a missing output file and an exception alike. The returns further up
  // leave before either file has been named.
  if (!scriptPath.empty()) deleteIfExists(scriptPath);
  if (!projectionFile.empty()) deleteIfExists(projectionFile);
  window_.refresh();
}

// Accepts TIFF and BMP; only a TIFF brings offsets, and a BMP is placed at 0,0. Errors are
// reported here and not passed on, so reproject carries on with its clean-up and the view remains
// in the history.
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
    // Size and offsets take the same display scale, which keeps a cropped picture in place: at 0.5
    // a view 800 wide with offset 30 gets a canvas 400 wide and the picture at 15.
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
    const VbError error = toVbError(e);
    message("showImageFileInViewer: Error: " + std::to_string(error.number()) + ", " + error.description(),
            vb::OKOnly);
  }
}

// ---- Closing ------------------------------------------------------------------------------------------------

void cPreviewSession::closeViewer(int code) {
  // Closing in the middle of a run would pull the canvas and files from under it. The request is
  // noted instead, and runStage1 closes the viewer itself when it sees it.
  if (busy_) {
    cancelRequested_ = true;
    return;
  }
  if (composite_ && code != previewexit::Cancel) {
    // What the boxes show is taken as well: a turn typed but not drawn yet,
    // and no value the viewer cannot take (it stays open for the user).
    double yawChange = 0, pitchChange = 0, rollChange = 0;
    // Cancel skips this check, so a value the viewer cannot take never keeps the user from
    // cancelling.
    if (!takeTurnBoxes(yawChange, pitchChange, rollChange) || !takeFovBoxes()) return;
    if (yawChange != 0 || pitchChange != 0 || rollChange != 0) {
      composite_->transformAngles(yawChange, pitchChange, rollChange);
      // The typed turn is now part of the composite; left in the boxes, it would be applied a
      // second time.
      screen.yprText = {"0", "0", "0"};
    }
  }
  // With no composite there is no result to hand over, so the exit is a cancel whatever code was
  // passed.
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
  // Four zeros stand for maximized; previewPlacementFromSettings recognises them by the size being
  // under 21.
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

// ---- Re-optimizing, photometric switch and autosizing ----------------------------------------------------

void cPreviewSession::optimizePreview() {
  if (busy_ || !project_) return;
  Busy busy(*this);
  cancelRequested_ = false;
  try {
    setProgress(0);
    // Must come before replaceHistory, which drops composite_ and with it the turns made so far.
    if (composite_) project_->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
    // The copy now holds the orientation; the old composite and views go.
    replaceHistory();
    // Sized for the projection chosen in the list, which the new views show.
    project_->projection = screen.selectedProjection < 0 ? 0 : screen.selectedProjection;
    float padded = 0, fovUnadjusted = 0, vfovUnadjusted = 0;
    std::int32_t width = 0, height = 0;
    // When no size can be computed, the copy keeps its previous one.
    if (project_->determinePanoDimensions(padded, fovUnadjusted, vfovUnadjusted, width, height)) {
      project_->full_width = width;
      project_->full_height = height;
      project_->full_FOV = fovUnadjusted;
    }
    // Clears the flags first, so that only the yaw, pitch and roll flags set in the loop below are
    // added.
    project_->setOptimizeNothing();
    std::int16_t vertical = 0, horizontal = 0;
    project_->getLineCPCount(vertical, horizontal);
    // Mode 0 needs a horizontal line control point and less than 180 degrees: two such points at
    // 120 degrees give 0, the same two at 200 degrees give 2.
    const std::int32_t mode = (horizontal >= 1 && project_->full_FOV < 180) ? 0 : 2;
    const std::int16_t reference = project_->getImageClosestToPanoPosition(0, 0);
    bool y = false, p = false, r = false;
    mapper_.canOptimizeReferenceImage(mode, horizontal, vertical, y, p, r);
    std::int32_t position = 0;
    for (auto& image : project_->colImageFiles) {
      // Counted up before the comparison, so positions start at 1 as reference does. If no
      // position matches, each image is free in all three angles.
      ++position;
      const bool isReference = position == reference;
      // The image nearest the centre holds the panorama in place: it may turn only about the
      // angles that canOptimizeReferenceImage allows for these line control points, while the
      // others turn freely.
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
      // An empty output name or an unreadable file leaves the images as they were. The restitch
      // below still runs, because the old views are already gone.
      if (!output.empty()) {
        if (std::optional<LineList> lines = readFileLines(output)) {
          setProgress(70);
          project_->updateFromOptimizedScript(*lines);
          projectHasBeenOptimized = true;
        }
      }
    }
    // Set again after the update from the optimizer's script, so that runStage1 starts from the
    // projection in the list whatever the update left.
    project_->projection = screen.selectedProjection < 0 ? 0 : screen.selectedProjection;
    screen.panelSize.clear();
    setProgress(100);
    canvas_.clear();
    app().eventPump().pump();
    runStage1();
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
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
      // The accessors still answer for the view on screen here. Its projection, angle and size go
      // into the copy, where runStage1 picks them up as the starting values.
      project_->projection = projection();
      project_->full_FOV = fov();
      project_->full_width = panoWidth();
      project_->full_height = panoHeight();
    }
    replaceHistory();
    canvas_.clear();
    app().eventPump().pump();
    // Autosizing would replace the field of view just saved; with it off, the restitched preview
    // comes back with the same one.
    autoSizeParamsUponInitialDisplay = false;
    runStage1();
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
    message("togglePhotometricAdjustments: Error " + std::to_string(error.number()) + ": " + CRLF + CRLF +
                error.description(),
            vb::Critical);
  }
}

bool cPreviewSession::autosizeFOV(std::int32_t projectionCode) {
  if (!composite_) return false;
  // Works on a clone, so the trial projection and the composite's turns do not reach project_. A
  // code of -1 means the projection of the view on screen.
  std::shared_ptr<cPTObject> copy = project_->clone();
  copy->projection = projectionCode == -1 ? projection() : projectionCode;
  copy->numericalTransform(composite_->yaw, composite_->pitch, composite_->roll);
  float padded = 0, FU = 0, VU = 0;
  std::int32_t W = 0, H = 0;
  // The boxes are left alone on this path, so a failed autosize keeps the values they had.
  if (!copy->determinePanoDimensions(padded, FU, VU, W, H)) return false;
  screen.fovText = {formatFixed(FU, 1, 1), formatFixed(VU, 1, 1)};
  int cw = 0, ch = 0;
  containerSize(cw, ch);
  const double s = maxOf(static_cast<double>(W) / cw, static_cast<double>(H) / ch);
  // Zero sides would give a ratio of 0 and a division by it.
  if (s > 0) canvas_.resize(boundedCanvasSide(std::llround(W / s)), boundedCanvasSide(std::llround(H / s)));
  window_.refresh();
  return true;
}

void cPreviewSession::autosizeClicked() {
  if (busy_ || !composite_) return;
  Busy busy(*this);
  // The sizes are for the projection the next view is made in: the one
  // chosen in the list, which need not be the one shown yet.
  if (autosizeFOV(chosenProjection())) reproject(false);
}

std::int32_t cPreviewSession::chosenProjection() const {
  return screen.selectedProjection < 0 ? projection() : screen.selectedProjection;
}

}  // namespace corv::desk
