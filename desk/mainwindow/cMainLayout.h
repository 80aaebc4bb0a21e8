// The main window's layout arithmetic in twips (15 twips per pixel at 96 dpi):
// where the step tab control, its frames and the controls of the Source
// Images, Control Points, Optimizer and Preview and Create tabs go for a given
// window size. Controls the arithmetic does not place keep their designed size
// (setDesignSize), which the window measures from its fonts. Positions inside a
// frame are relative to that frame; controls inside the Optimizer tab's
// "Lens Parameters (Individual Images)" frame and the "Ref. Image/Point" frame
// are relative to those frames.
#pragma once

#include <map>
#include <string>

#include "desk/services/twips.h"

namespace corv::desk {

struct TwipRect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  bool operator==(const TwipRect&) const = default;
};

struct TwipSize {
  int width = 0, height = 0;
};

// The settings that shape the window.
struct MainLayoutOptions {
  bool showToolbar = true;
  int screenTabPosition = 1;  // 0 top, 1 bottom, 2 left, 3 right
  bool showScreenTabs = false;
  bool maximizeImageWindows = false;
  // Height of the tab headers while they are shown (the window may measure its
  // own header; 295 is the designed height).
  int tabHeaderHeight = 295;
  // Height of a frame's caption: the first row inside the Optimizer tab's
  // frames starts below it when it is taller than the designed margin.
  int frameCaptionHeight = 0;
  // What the Optimizer tab's controls need (0: nothing beyond the arithmetic
  // itself), for a window that shows their captions whole: the column width
  // C never falls below optimizerMinimumColumn, and a frame narrower than
  // optimizerMinimumWidth lays them out at that width, for the window to
  // scroll them sideways above a scroll bar of scrollBarHeight.
  int optimizerMinimumColumn = 0;
  int optimizerMinimumWidth = 0;
  int scrollBarHeight = 0;
};

// Names of the frames of the five tabs, by tab number.
const char* tabFrameName(int tab);

class cMainLayout {
 public:
  static constexpr int kEdge = 80;      // `edge`
  static constexpr int kTopEdge = 200;  // `topEdge`
  // C, the optimizer's column width, never falls below this.
  static constexpr int kMinOptimizerColumn = 1460;

  // The size a control keeps (twips).
  void setDesignSize(const std::string& name, int width, int height);
  TwipSize designSize(const std::string& name) const;

  // Form_Resize, then layoutAllTabs: every rectangle for a window whose inner
  // area (below the menu bar) is innerWidth x innerHeight twips, with the
  // toolbar's height.
  void layoutAll(int innerWidth, int innerHeight, int toolbarHeight, const MainLayoutOptions& options);

  // The single steps (layoutAll runs them in this order).
  void formResize(int innerWidth, int innerHeight);
  void layoutTabControl(int innerHeight, int toolbarHeight, const MainLayoutOptions& options);
  void measureTabFrame();
  void layoutSourceImages();
  void layoutControlPoints(bool maximizeImageWindows);
  void layoutOptimizer(int frameCaptionHeight = 0);
  void layoutCreate();

  // The tab control within the form's inner area, and the tab frames within
  // the tab control (all five frames share this rectangle).
  const TwipRect& tabControl() const { return tabControl_; }
  const TwipRect& frame() const { return frame_; }
  bool toolbarVisible() const { return toolbarVisible_; }
  int tabHeaderHeight() const { return tabHeaderHeight_; }
  int frameWidth() const { return W_; }
  int frameHeight() const { return H_; }
  int splitPosition() const { return S_; }
  // The optimizer's column width C and its middle M.
  int optimizerColumn() const { return C_; }
  int optimizerMiddle() const { return M_; }
  // What the Optimizer tab's controls need, from their designed sizes (the
  // window gives them as the options of those names): the column width that
  // holds the reference point button within its frame and the camera button,
  // and the narrowest frame that, with such columns, leaves the bottom row
  // clear of the yaw, pitch and roll columns and gives each individual lens
  // list the width of its caption.
  int optimizerColumnNeeded() const;
  int optimizerWidthNeeded() const;
  // The area the Optimizer tab's controls were laid out in: the frame, or the
  // option's minimum width (less the scroll bar's height) when the frame is narrower.
  TwipSize optimizerArea() const { return optimizerArea_; }

  // The rectangle of a placed control ("lvOptimizeParams_3", "cmdAutoCreate");
  // a control not placed has its designed size at 0, 0.
  TwipRect rect(const std::string& name) const;
  bool has(const std::string& name) const { return rects_.count(name) != 0; }
  // Controls hidden by the layout (the Control Points tab's lists while the
  // viewers are maximised).
  bool hidden(const std::string& name) const;
  const std::map<std::string, TwipRect>& rects() const { return rects_; }

 private:
  void place(const std::string& name, int left, int top, int width, int height);
  void placeKept(const std::string& name, int left, int top);  // designed size
  int h(const std::string& name) const { return designSize(name).height; }
  int w(const std::string& name) const { return designSize(name).width; }

  std::map<std::string, TwipSize> design_;
  std::map<std::string, TwipRect> rects_;
  std::map<std::string, bool> hidden_;
  TwipRect tabControl_, frame_;
  bool toolbarVisible_ = true;
  int tabHeaderHeight_ = 1;
  int W_ = 0, H_ = 0, S_ = 0, C_ = 0, M_ = 0;
  int optimizerMinimumColumn_ = 0, optimizerMinimumWidth_ = 0, scrollBarHeight_ = 0;
  TwipSize optimizerArea_;
};

}  // namespace corv::desk
