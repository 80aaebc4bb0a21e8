// The interactive preview viewer without its window: everything the viewer
// form (frmPreviewViewer) knows and does. The form copies its widgets into
// `screen` and forwards clicks, keys and mouse events; the session changes
// `screen`, the canvas and its own state and asks the window to refresh.
//
// The viewer works on a deep copy of the project. Stage 1 stitches one layer
// per image through corvrun, in batches of as many processes as the setting
// processorCount gives (the machine's processor count for 0), and paints them
// onto the canvas, which becomes the composite; stage 2 reprojects the
// composite into the chosen projection, field of view and orientation. Every
// view shown is kept in a history that Undo steps back through.
//
// Every temporary file lives in the viewer's own folder (PreviewFolder) and
// goes with unload(). One busy gate guards every long operation: while one
// runs (and pumps window events), a second does not start, and closing only
// asks the running stitch to stop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/preview/cPreviewInfo.h"
#include "desk/preview/layerbatches.h"
#include "desk/preview/previewcanvas.h"
#include "desk/preview/previewdrawing.h"
#include "desk/preview/previewoverlays.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/project/comboitems.h"

namespace corv::desk {

class cPTObject;
class cFileData;
class cControlPoint;

// Exit codes of the viewer, for the caller.
namespace previewexit {
inline constexpr int OK = 0;               // take the changes
inline constexpr int Cancel = 1;           // take nothing
inline constexpr int GoToControlPoint = 10;  // take the changes, then show lastSelectedCP in the editor
inline constexpr int Photometric = 11;       // take the changes, then open the photometric dialog
}  // namespace previewexit

// Window placement in pixels.
struct PreviewPlacement {
  bool maximized = true;
  int width = 0, height = 0;
  bool positioned = false;  // left and top are given
  int left = 0, top = 0;
};

// What the session asks of its window.
class IPreviewWindow {
 public:
  virtual ~IPreviewWindow() = default;
  // Inner size of the picture container, pixels.
  virtual void containerSize(int& width, int& height) = 0;
  // Size of the screen the window is on, pixels.
  virtual void screenSize(int& width, int& height) = 0;
  // Places the window and shows it when it is hidden.
  virtual void place(const PreviewPlacement& placement) = 0;
  virtual PreviewPlacement placement() = 0;
  // Lays the form out again (after the canvas size changed).
  virtual void layoutWindow() = 0;
  // Shows the session's state again: texts, boxes, progress, canvas, markers.
  virtual void refresh() = 0;
  // Hides the window; its modal show returns.
  virtual void hideWindow() = 0;
};

// The workflow's services the viewer uses; those left empty are the
// workflow's own (validateStitchScript and runOptimizer). Tests give theirs.
struct PreviewWorkflow {
  // Checks a stitcher script before it runs (and may rewrite it); false stops.
  std::function<bool(std::string& script, bool ask)> validateStitchScript;
  // Runs the optimizer on the script and gives the file that holds its output,
  // empty after an error.
  std::function<std::string(const std::string& script)> runOptimizer;
};

// What the window shows; the form copies its widgets into the editable fields
// before it forwards an action.
struct PreviewScreen {
  std::string caption = "Preview Viewer";
  std::string instructions;
  std::array<std::string, 2> fovText{"--", "--"};     // txtFOV 0 horizontal, 1 vertical
  std::array<std::string, 3> yprText{"0", "0", "0"};  // txtYPR yaw, pitch, roll
  std::int32_t selectedProjection = -1;               // the list entry's code; -1 nothing selected
  bool showGrid = false;        // "Yaw/Pitch"
  bool showControlPoints = false;
  bool showImageBorders = false;
  bool photometric = true;      // "Photometric adjustments"
  bool configureHighlighted = false;  // "Configure..." light blue
  bool progressVisible = false;
  int progress = 0;
  std::string panelSize, panelXY, panelYPR;
  bool centreLinesVisible = false;
  Segment blueLine, redLine;
  std::optional<std::array<Segment, 4>> fovFrame;
  std::optional<Segment> lineMarker;
  std::optional<std::array<Segment, 4>> boxMarker;
  DisplayList overlays;       // grid, control points, outlines and numbers over the view
  int centreScrollRequests = 0;  // counts up when the scroll bars should be centred

  // The line controls as the window draws them over the overlays: the centre
  // lines (blue, red), the field-of-view frame (yellow), the line marker
  // (white) and the box marker (dashed, inverting the picture).
  DisplayList lineControls() const;
};

enum class PreviewButton { Left, Right, Middle };

class cPreviewSession {
 public:
  // project: the copy the viewer works on. mainProject: the program's project,
  // from which deleted control points go at once (may be the same or none).
  cPreviewSession(std::shared_ptr<cPTObject> project, std::shared_ptr<cPTObject> mainProject, ILayerCanvas& canvas,
                  IPreviewWindow& window, PreviewWorkflow workflow = {});
  ~cPreviewSession();
  cPreviewSession(const cPreviewSession&) = delete;
  cPreviewSession& operator=(const cPreviewSession&) = delete;

  // ---- Set by the caller before the first activation --------------------------
  bool stitchAndDisplayUponActivate = false;
  bool autoSizeParamsUponInitialDisplay = true;
  // Where the viewer makes its own folder (corvdesk's private temporary
  // folder when empty).
  std::string temporaryParent;
  // Where corvrun lives (the program's folder when empty).
  std::string programFolder;

  // ---- Results for the caller ------------------------------------------------------
  int exitCode = 0;
  std::shared_ptr<cControlPoint> lastSelectedCP;
  bool projectHasBeenOptimized = false;
  const std::shared_ptr<cPTObject>& PTObject() const { return project_; }
  // The view accessors: the last history entry, or the project's values.
  std::int32_t projection() const;
  // The projection chosen in the list (the view's when none is chosen).
  std::int32_t chosenProjection() const;
  float fov() const;
  std::int32_t panoWidth() const;
  std::int32_t panoHeight() const;
  float yaw() const;
  float pitch() const;
  float roll() const;
  std::string previewFileName() const;
  // The vertical field-of-view box's text (read by the caller after closing).
  const std::string& vfovText() const { return screen.fovText[1]; }

  // ---- State ------------------------------------------------------------------------------
  PreviewScreen screen;
  const std::vector<cPreviewInfo>& previewHistory() const { return history_; }
  const std::shared_ptr<cFileData>& compositeRecord() const { return composite_; }
  bool currentlyProcessing() const { return busy_; }
  bool cancelRequested() const { return cancelRequested_; }
  float gridRoll() const { return gridRoll_; }
  double theta() const { return thetaFromGridRoll(gridRoll_); }
  void setTheta(double theta) { gridRoll_ = gridRollFromTheta(theta); }
  int centreX() const { return cx_; }
  int centreY() const { return cy_; }
  const std::string& folder() const { return folder_.path(); }
  const PreviewHitIndex& hitIndex() const { return hits_; }
  // The projections of the projection list, in list order (code, name).
  const std::vector<ComboItem>& projectionList() const { return projections_; }

  // ---- Life ---------------------------------------------------------------------------------
  // The form's first activation: runs stage 1 when asked to.
  void activate();
  // Deletes every file of the history and the viewer's folder.
  void unload();

  // ---- Stages ----------------------------------------------------------------------------
  void stitchAndDisplay();
  // A new view from the composite (the caller holds the busy gate or nothing runs).
  void reprojectPreviewImage(bool autosize);
  void showImageFileInViewer(const std::string& file, int width, int height);

  // ---- Actions of the window ------------------------------------------------------------
  void closeViewer(int code);
  void undo();
  // Turns the composite: mode 0 relative, 1 recentre on (yaw, pitch) with that roll.
  void turnView(double yaw, double pitch, double roll, int mode);
  void redrawClicked();                     // "Re-Draw"
  void fovButtonClicked(int index);         // cmdFOV 0..3
  void fovBoxLeft();                        // a field-of-view box lost the focus
  void keyPressed(char key);
  void displayBoxesChanged();               // "Yaw/Pitch", "Control Points", "Image Borders"
  void projectionSelected(std::int32_t code);
  void correctYaw();
  void correctPitch();
  void correctRoll();
  void autosizeClicked();                   // "Autosize FOV"
  void applyRedraw();                       // "Apply / ReDraw" of the projection dialog
  void optimizePreview();                   // "Re-Optimize"
  void togglePhotometricAdjustments();      // the box was clicked (screen.photometric holds its new state)
  // Fills the field-of-view boxes for a projection (-1: the view's); false
  // without a composite or when the size cannot be computed.
  bool autosizeFOV(std::int32_t projection);

  // ---- Mouse on the canvas (canvas pixels) --------------------------------------------
  void mousePressed(PreviewButton button, int x, int y);
  void mouseMoved(PreviewButton button, bool leftDown, bool rightDown, bool shift, int x, int y);
  void mouseReleased(PreviewButton button, bool shift, bool ctrl, bool alt, int x, int y);
  // Direction of a canvas point in the current view; 0 on success.
  std::int32_t getYawPitchForScreenXY(float x, float y, float& yaw, float& pitch);
  // A line control point from the last drag: 1 vertical, 2 horizontal.
  void addControlPointFromLine(int lineType);
  void updateStatusPanels(int x, int y);

 private:
  class Busy;
  bool prepareFolder();
  void setProgress(int value);
  void selectProjection(std::int32_t code);
  void hideProgress();
  void finishAndClose(int code);
  void runStage1();
  void reproject(bool autosize);
  bool validate(std::string& script);
  void replaceHistory();
  void drawCentreLines();
  void drawFovFrame();
  void drawOverlays();
  DisplayList imageOutlines(bool outlines, bool numbers);
  DisplayList controlPointOverlay();
  std::shared_ptr<cPTObject> rotatedCopy() const;
  bool mapToCanvas(const cPTObject& rotated, const cFileData& image, int x, int y, int& cx, int& cy) const;
  void containerSize(int& width, int& height);
  void recentre();
  void deleteControlPoint(const cControlPoint& point);
  void showCurrentView();
  // The numbers of the "Numerical Transform" boxes. A box that holds no
  // number is refused with a message and reads "0" again; false then.
  bool takeTurnBoxes(double& yaw, double& pitch, double& roll);
  // The field-of-view boxes hold numbers above 0 ("--": no view yet). A box
  // that does not is refused with a message and shows the view's value
  // again; false then.
  bool takeFovBoxes();
  void handleMove(PreviewButton button, bool leftDown, bool rightDown, bool shift, int x, int y);

  std::shared_ptr<cPTObject> project_;
  std::shared_ptr<cPTObject> mainProject_;
  ILayerCanvas& canvas_;
  IPreviewWindow& window_;
  PreviewWorkflow workflow_;
  PreviewFolder folder_;
  cProjectionMapper mapper_;
  std::vector<ComboItem> projections_;

  std::vector<cPreviewInfo> history_;
  std::shared_ptr<cFileData> composite_;
  bool busy_ = false;
  bool cancelRequested_ = false;
  bool drawingControlPoints_ = false;
  float gridRoll_ = 0;
  float displayScale_ = 1.0f;
  int cx_ = -1, cy_ = -1;
  PreviewHitIndex hits_;
  bool unloaded_ = false;
  int projectionFileCounter_ = 0;

  // Mouse state.
  bool mouseDown_ = false;
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  int moveDepth_ = 0;
  struct StoredMove {
    PreviewButton button;
    bool leftDown, rightDown, shift;
    int x, y;
  };
  std::optional<StoredMove> storedMove_;
};

// The placement the settings ask for on a screen of that size.
PreviewPlacement previewPlacementFromSettings(int screenWidth, int screenHeight);


}  // namespace corv::desk
