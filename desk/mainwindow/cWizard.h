// The tips wizard: tips read once from "wizard.txt" (the program folder, else
// the suite's share folder), each belonging to a context the main window asks
// for ("Welcome", "SourceImages", "Settings", "ControlPoints", "Optimizer",
// "Create"), and the tip window's logic: which tip it shows, its More and Back
// links, and the "Show Wizard" choice (the setting showWizard).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corv::desk {

class cTip {
 public:
  std::int16_t tipNumber = 0;
  std::string text;
  std::string context;
  std::string caption;
  std::int16_t nextTipNumber = -1;
  std::int16_t prevTipNumber = -1;
  bool alreadySeen = false;
};

class cWizard {
 public:
  // Loads the tips of "wizard.txt" found beside the program.
  cWizard();
  // Loads the tips of the given file (tests; a missing file gives none).
  explicit cWizard(const std::string& tipsFile);

  std::shared_ptr<cTip> tipForNumber(int number) const;
  // The first tip whose context equals the text, letter case ignored.
  std::shared_ptr<cTip> tipForContext(const std::string& context) const;
  void resetAlreadySeen();

  const std::vector<std::shared_ptr<cTip>>& tips() const { return myTips_; }
  const std::string& tipsFile() const { return m_inifile; }

 private:
  void loadTips();
  std::vector<std::shared_ptr<cTip>> myTips_;
  std::string m_inifile;
};

// "<P>" becomes two line breaks and "<BR>" one (any letter case).
std::string replaceTipCodes(const std::string& text);

// What the tip window shows.
struct TipDisplay {
  std::string caption;
  std::string text;
  bool showMore = false;
  bool showBack = false;
  bool showWizardChecked = true;
  bool visible = false;
};

// The window side of the tip window: shows or hides what the logic decided.
class ITipView {
 public:
  virtual ~ITipView() = default;
  virtual void display(const TipDisplay& display) = 0;
  virtual void hideTip() = 0;
};

// frmTip's logic.
class cTipWindow {
 public:
  cTipWindow(cWizard& wizard, ITipView* view) : wizard_(wizard), view_(view) {}

  // Makes the first tip of the context the window's tip; false (tip unchanged) when there is none.
  bool loadTip(const std::string& context);
  // True when the window is now shown with the context's tip.
  bool showTip(const std::string& context);
  std::shared_ptr<cTip> theTip() const { return theTip_; }
  // The "More" and "Back" buttons.
  void more();
  void back();
  // "Close" and Esc.
  void close();
  // The "&Show Wizard" check box: writes the setting at once.
  void setShowWizard(bool on);
  const TipDisplay& display() const { return display_; }

 private:
  void step(int number, bool forward);
  cWizard& wizard_;
  ITipView* view_;
  std::shared_ptr<cTip> theTip_;
  TipDisplay display_;
};

}  // namespace corv::desk
