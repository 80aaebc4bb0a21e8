#include "desk/mainwindow/cMainLayout.h"

#include <algorithm>
#include <cmath>

#include "desk/services/conversions.h"

namespace corv::desk {

namespace {
// Whole twips; halves go to the even neighbour as the form's arithmetic does.
int whole(double value) { return static_cast<int>(vbRound(value)); }
}  // namespace

const char* tabFrameName(int tab) {
  switch (tab) {
    case 0: return "tabFrame_0";
    case 1: return "tabFrame_1";
    case 2: return "tabFrame_2";
    case 3: return "tabFrame_3";
    case 4: return "tabFrame_4";
    default: return "";
  }
}

void cMainLayout::setDesignSize(const std::string& name, int width, int height) {
  design_[name] = TwipSize{width, height};
}

TwipSize cMainLayout::designSize(const std::string& name) const {
  const auto it = design_.find(name);
  return it == design_.end() ? TwipSize{} : it->second;
}

TwipRect cMainLayout::rect(const std::string& name) const {
  const auto it = rects_.find(name);
  if (it != rects_.end()) return it->second;
  const TwipSize s = designSize(name);
  return TwipRect{0, 0, s.width, s.height};
}

bool cMainLayout::hidden(const std::string& name) const {
  const auto it = hidden_.find(name);
  return it != hidden_.end() && it->second;
}

void cMainLayout::place(const std::string& name, int left, int top, int width, int height) {
  rects_[name] = TwipRect{left, top, std::max(0, width), std::max(0, height)};
}

void cMainLayout::placeKept(const std::string& name, int left, int top) {
  const TwipSize s = designSize(name);
  place(name, left, top, s.width, s.height);
}

void cMainLayout::layoutAll(int innerWidth, int innerHeight, int toolbarHeight, const MainLayoutOptions& options) {
  formResize(innerWidth, innerHeight);
  layoutTabControl(innerHeight, toolbarHeight, options);
  measureTabFrame();
  layoutControlPoints(options.maximizeImageWindows);
  layoutSourceImages();
  optimizerMinimumColumn_ = options.optimizerMinimumColumn;
  optimizerMinimumWidth_ = options.optimizerMinimumWidth;
  scrollBarHeight_ = options.scrollBarHeight;
  layoutOptimizer(options.frameCaptionHeight);
  layoutCreate();
}

void cMainLayout::formResize(int innerWidth, int innerHeight) {
  tabControl_ = TwipRect{60, 60, std::max(0, innerWidth - 120), std::max(0, innerHeight - 120)};
  frame_ = TwipRect{60, 400, std::max(0, tabControl_.width - 120), std::max(0, tabControl_.height - 460)};
}

void cMainLayout::layoutTabControl(int innerHeight, int toolbarHeight, const MainLayoutOptions& options) {
  const int e = kEdge;
  toolbarVisible_ = options.showToolbar;
  if (options.showToolbar) {
    tabControl_.top = 0 + toolbarHeight;
    tabControl_.height = std::max(0, innerHeight - toolbarHeight - e);
  } else {
    tabControl_.top = 0;
    tabControl_.height = std::max(0, innerHeight - e);
  }
  const int th = options.showScreenTabs ? options.tabHeaderHeight : 1;
  tabHeaderHeight_ = th;
  const int wt = tabControl_.width, ht = tabControl_.height;
  switch (options.screenTabPosition) {
    case 0: frame_ = TwipRect{e, e + th, wt - 2 * e, ht - 2 * e - th}; break;
    case 1: frame_ = TwipRect{e, e, wt - 2 * e, ht - 2 * e - th}; break;
    case 2: frame_ = TwipRect{e + th, e, wt - 2 * e - th, ht - 2 * e}; break;
    case 3: frame_ = TwipRect{e, e, wt - 2 * e - th, ht - 2 * e}; break;
    default: break;  // the frames stay where they were
  }
  frame_.width = std::max(0, frame_.width);
  frame_.height = std::max(0, frame_.height);
}

void cMainLayout::measureTabFrame() {
  W_ = frame_.width;
  H_ = frame_.height;
  S_ = whole(W_ / 2.0);
}

void cMainLayout::layoutControlPoints(bool maximizeImageWindows) {
  const int e = kEdge;
  placeKept("frameControlPointControls", e, H_ - h("frameControlPointControls") - e);
  const TwipRect controls = rects_["frameControlPointControls"];
  placeKept("frameNavigationButtons", controls.left + controls.width + e, controls.top);
  place("lvControlPoints", e, controls.top - h("lvControlPoints") - e, S_ - 2 * e, h("lvControlPoints"));
  const TwipRect list = rects_["lvControlPoints"];
  placeKept("labelMisc_22", list.left + list.width + e, list.top);
  for (const char* name : {"lvControlPoints", "frameControlPointControls", "frameNavigationButtons"})
    hidden_[name] = maximizeImageWindows;
}

void cMainLayout::layoutSourceImages() {
  const int e = kEdge, t = kTopEdge;
  placeKept("frameYawPitchRoll", e, H_ - h("frameYawPitchRoll") - e);
  placeKept("frameAddRemove", W_ - w("frameAddRemove") - e, t);
  const TwipRect addRemove = rects_["frameAddRemove"];
  placeKept("cmdAutoCreate", addRemove.left, addRemove.bottom() + e);
  const TwipRect ypr = rects_["frameYawPitchRoll"];
  place("lblExif", e, ypr.top - h("lblExif") - e, W_ - 2 * e, h("lblExif"));
  const TwipRect exif = rects_["lblExif"];
  place("listViewSourceImages", e, t, addRemove.left - 2 * e, exif.top - t - e);
}

namespace {
constexpr double kColumnShare = 0.13333333333333333;      // C of the frame's width
constexpr double kCenterFrameShare = 1.0824742268041236;  // the reference image frame's width of C
}  // namespace

int cMainLayout::optimizerColumnNeeded() const {
  const int e = kEdge;
  return std::max({kMinOptimizerColumn, w("cmdShowCameraParams"),
                   static_cast<int>(std::ceil((w("cmdSetCenterPanoPoint") + 2 * e) / kCenterFrameShare))});
}

int cMainLayout::optimizerWidthNeeded() const {
  const int e = kEdge;
  int caption = 0;
  for (int j = 14; j <= 21; ++j) caption = std::max(caption, w("labelMisc_" + std::to_string(j)));
  const int column = optimizerColumnNeeded();
  // Wider frames only widen the columns and the lens lists: the first width that fits.
  for (int width = 3 * column;; width += 15) {
    const int C = std::max({kMinOptimizerColumn, whole(kColumnShare * width), column});
    const int bottomRow =
        e + 3 * C + e + w("cmdShowScript_2") + e + w("frameTransform") + e + w("frmOptimizer") + e;
    const int lensWidth = width - (e + 3 * C + e) - 2 * e;
    if (bottomRow <= width && whole((lensWidth - 2 * e) / 4.0) >= caption) return width;
  }
}

void cMainLayout::layoutOptimizer(int frameCaptionHeight) {
  const int e = kEdge, t = kTopEdge;
  // A frame too narrow for the controls: they are laid out at the width they
  // need and scroll sideways, above the scroll bar.
  const bool scrolls = W_ > 0 && W_ < optimizerMinimumWidth_;
  const int W = scrolls ? optimizerMinimumWidth_ : W_;
  const int H = scrolls ? std::max(0, H_ - scrollBarHeight_) : H_;
  optimizerArea_ = TwipSize{W, H};
  C_ = std::max({kMinOptimizerColumn, whole(kColumnShare * W), optimizerMinimumColumn_});
  M_ = whole(H / 2.0);
  const int C = C_, M = M_;

  placeKept("chkShutdownAfterAutoOptimize", W - w("chkShutdownAfterAutoOptimize") - e,
            H - h("chkShutdownAfterAutoOptimize") - e);
  const TwipRect check = rects_["chkShutdownAfterAutoOptimize"];
  placeKept("frmOptimizer", W - w("frmOptimizer") - e, check.top - h("frmOptimizer") - e);
  const TwipRect run = rects_["frmOptimizer"];
  placeKept("frameTransform", run.left - w("frameTransform") - e, run.top);
  const TwipRect transform = rects_["frameTransform"];
  placeKept("cmdShowScript_2", transform.left - w("cmdShowScript_2") - e, check.top - h("cmdShowScript_2") - e);
  const TwipRect script = rects_["cmdShowScript_2"];
  placeKept("cmdConfigureOptimizer", script.left, script.top - h("cmdConfigureOptimizer"));

  // Reference image frame and its contents (inside the frame).
  place("framePanoCenter", e, t, whole(kCenterFrameShare * C), M - t);
  const TwipRect center = rects_["framePanoCenter"];
  placeKept("cmdSetCenterPanoPoint", whole((center.width - w("cmdSetCenterPanoPoint")) / 2.0),
            center.height - h("cmdSetCenterPanoPoint") - e);
  const TwipRect setCenter = rects_["cmdSetCenterPanoPoint"];
  const int centerTop = std::max(t, frameCaptionHeight);
  place("lvOptimizeParams_5", e, centerTop, center.width - 2 * e, setCenter.top - centerTop - e);

  // The two captions keep their designed top (the frame's top) and height;
  // each is as wide as the list below it, so long captions wrap instead of
  // running into the next column.
  place("labelMisc_5", e + 2 * C, t, C, h("labelMisc_5"));
  place("labelMisc_6", center.right() + e, t, e + 2 * C - e - (center.right() + e), h("labelMisc_6"));
  const TwipRect label5 = rects_["labelMisc_5"];
  const TwipRect label6 = rects_["labelMisc_6"];
  {
    const int top = label6.bottom();
    place("lvOptimizeParams_3", label5.left, top, C, M - top - h("cmdShowCameraParams") - e);
    place("cmdShowCameraParams", label5.left, M - h("cmdShowCameraParams"), C, h("cmdShowCameraParams"));
  }
  const TwipRect list3 = rects_["lvOptimizeParams_3"];
  {
    const int left = label6.left;
    const int width = list3.left - (center.right() + e);
    const int buttonTop = M - h("cmdParameterUtilities_29");
    const int top = label5.bottom();
    place("lvOptimizeParams_4", left, top, width, buttonTop - top - e);
    const int w29 = whole(0.9 * 0.365 * width);
    place("cmdParameterUtilities_29", left + whole(0.05 * width), buttonTop, w29, h("cmdParameterUtilities_29"));
    const TwipRect b29 = rects_["cmdParameterUtilities_29"];
    place("cmdParameterUtilities_30", b29.right(), buttonTop, whole(0.9 * width) - w29,
          h("cmdParameterUtilities_30"));
  }

  // Yaw, pitch and roll columns.
  for (int k = 0; k < 3; ++k) {
    const std::string label = "labelMisc_" + std::to_string(k + 2);
    placeKept(label, e + k * C, M + e);
    const TwipRect l = rects_[label];
    const int bw = whole(0.45 * C);
    const std::string eq = "cmdParameterUtilities_" + std::to_string(k);
    const std::string reset = "cmdParameterUtilities_" + std::to_string(k + 31);
    const std::string all = "cmdParameterUtilities_" + std::to_string(2 * k + 3);
    const std::string none = "cmdParameterUtilities_" + std::to_string(2 * k + 4);
    place(eq, l.left + whole(0.05 * C), H - e - h(eq), bw, h(eq));
    place(reset, l.left + whole(0.5 * C), H - e - h(reset), bw, h(reset));
    const int eqTop = rects_[eq].top;
    place(all, l.left + whole(0.05 * C), eqTop - h(all), bw, h(all));
    place(none, l.left + whole(0.5 * C), eqTop - h(none), bw, h(none));
    const int listTop = l.bottom();
    place("lvOptimizeParams_" + std::to_string(k), l.left, listTop, C, rects_[all].top - listTop);
  }

  // Individual lens parameters (and the script box in the same place).
  {
    const TwipRect list2 = rects_["lvOptimizeParams_2"];
    const int left = list2.right() + e;
    const TwipRect lens{left, t, W - left - 2 * e, run.top - e - t};
    place("frmLensParams", lens.left, lens.top, lens.width, lens.height);
    place("txtScript_1", lens.left, lens.top, lens.width, lens.height);
    const int Q = whole((lens.width - 2 * e) / 4.0);
    const int firstRow = std::max(whole(2.5 * e), frameCaptionHeight);
    const int R = whole(0.5 * (lens.height - 2 * h("labelMisc_14") - 2 * h("cmdParameterUtilities_9") -
                               h("cmdParameterUtilities_25") - 2 * e - 240 - (firstRow - whole(2.5 * e))));
    int secondRowTop = 0;
    for (int j = 0; j < 8; ++j) {
      const std::string label = "labelMisc_" + std::to_string(14 + j);
      const int left = e + Q * (j % 4);
      const int top = j < 4 ? firstRow : secondRowTop;
      place(label, left, top, Q, h(label));
      const std::string list = "lvOptimizeParams_" + std::to_string(6 + j);
      place(list, left, top + h(label), Q, R);
      const int below = top + h(label) + R;
      const std::string all = "cmdParameterUtilities_" + std::to_string(2 * j + 9);
      const std::string none = "cmdParameterUtilities_" + std::to_string(2 * j + 10);
      const int half = whole(Q / 2.0);
      place(all, left, below, half, h(all));
      place(none, left + half, below, Q - half, h(none));
      if (j == 0) secondRowTop = rects_["cmdParameterUtilities_9"].bottom() + e;
      if (j >= 4) {
        const std::string equalize = "cmdParameterUtilities_" + std::to_string(j + 21);
        place(equalize, left, below + h(all), Q, h(equalize));
      }
    }
  }
}

void cMainLayout::layoutCreate() {
  const int e = kEdge, t = kTopEdge;
  placeKept("framePanoramaParams", e, t);
  const TwipRect params = rects_["framePanoramaParams"];
  const int left = params.right() + e;
  place("txtScript_0", left, t, W_ - left - e, H_ - t - e);
}

}  // namespace corv::desk
