/*
 * Reads numbered help tips from an ini file into a list and drives the window that shows them.
 * Loading happens once, in the constructor, and lookups by number or context then hand out shared
 * pointers into that list, so a tip marked as seen through the window is marked in the list too.
 * The window logic fills one display record from the chosen tip and passes it to the view only
 * while the showWizard setting is on.
 */
#include "desk/mainwindow/cWizard.h"

#include <cctype>

#include "desk/mainwindow/menumodel.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/settingsmodule.h"
#include "desk/services/textutil.h"
#include "platform/ini.h"

namespace corv::desk {

namespace {

// Replaces the first occurrence of code (any case) by with; false when absent.
bool replaceFirstNoCase(std::string& text, const std::string& code, const std::string& with) {
  // The position found in the lowered copy is used on the original, which relies on lowering
  // keeping every byte in place.
  const std::string low = toLowerAscii(text);
  const std::size_t at = low.find(toLowerAscii(code));
  if (at == std::string::npos) return false;
  text.replace(at, code.size(), with);
  return true;
}

// An integer key; -1 when missing or not a number.
std::int16_t tipNumberValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return -1;
  std::size_t j = i;
  if (text[j] == '-' || text[j] == '+') ++j;
  if (j == text.size() || !std::isdigit(static_cast<unsigned char>(text[j]))) return -1;
  try {
    // Only the first character after blanks and a sign was checked, so conversion can still fail,
    // for instance on 40000, which exceeds 16 bits; the catch turns that into -1.
    return vbCInt(vbVal(text));
  } catch (...) {
    return -1;
  }
}

}  // namespace

std::string replaceTipCodes(const std::string& text) {
  std::string out = text;
  // Each pass replaces at most one of each code, and the loop ends after a pass that finds
  // neither. The inserted line breaks contain no code, so it terminates.
  for (;;) {
    const bool p = replaceFirstNoCase(out, "<P>", "\r\n\r\n");
    const bool br = replaceFirstNoCase(out, "<BR>", "\r\n");
    if (!p && !br) break;
  }
  return out;
}

cWizard::cWizard() : cWizard(findMenuFile("wizard.txt")) {}

cWizard::cWizard(const std::string& tipsFile) : m_inifile(tipsFile) { loadTips(); }

void cWizard::loadTips() {
  myTips_.clear();
  if (m_inifile.empty()) return;
  platform::IniFile ini;
  if (ini.load(m_inifile) != 0) return;
  for (int number = 1; number <= 100; ++number) {
    auto tip = std::make_shared<cTip>();
    tip->tipNumber = static_cast<std::int16_t>(number);
    const std::string section = "Tip " + std::to_string(number);
    tip->text = replaceTipCodes(getIniValue(section, "Text", ini));
    tip->context = getIniValue(section, "Context", ini);
    tip->caption = getIniValue(section, "Caption", ini);
    tip->nextTipNumber = tipNumberValue(getIniValue(section, "NextTipNumber", ini));
    tip->prevTipNumber = tipNumberValue(getIniValue(section, "PrevTipNumber", ini));
    // Tested before the check for empty fields, because an end section with only one field filled
    // would otherwise be skipped and reading would go on.
    if (equalsNoCase(tip->text, "end") || equalsNoCase(tip->caption, "end") || equalsNoCase(tip->context, "end"))
      break;
    // A gap in the numbering does not stop loading, so a tip's place in the list can differ from
    // its number; look it up with tipForNumber.
    if (tip->text.empty() || tip->context.empty()) continue;
    myTips_.push_back(tip);
  }
}

std::shared_ptr<cTip> cWizard::tipForNumber(int number) const {
  for (const auto& tip : myTips_)
    if (tip->tipNumber == number) return tip;
  return nullptr;
}

std::shared_ptr<cTip> cWizard::tipForContext(const std::string& context) const {
  for (const auto& tip : myTips_)
    if (equalsNoCase(tip->context, context)) return tip;
  return nullptr;
}

void cWizard::resetAlreadySeen() {
  for (const auto& tip : myTips_) tip->alreadySeen = false;
}

bool cTipWindow::loadTip(const std::string& context) {
  auto tip = wizard_.tipForContext(context);
  if (!tip) return false;
  theTip_ = tip;
  return true;
}

bool cTipWindow::showTip(const std::string& context) {
  display_.showWizardChecked = settings().showWizard != 0;
  display_.showMore = false;
  display_.showBack = false;
  if (!loadTip(context)) return false;
  display_.text = theTip_->text;
  display_.caption = theTip_->caption;
  if (theTip_->nextTipNumber >= 0) {
    display_.showMore = true;
    display_.text += "\r\n\r\n\r\nPress the \"More\" button for more help...";
  }
  if (theTip_->prevTipNumber >= 0) display_.showBack = true;
  // With the setting off, the tip stays loaded and the display filled, but the tip is not marked
  // as seen.
  if (settings().showWizard != 0) {
    display_.visible = true;
    theTip_->alreadySeen = true;
    if (view_) view_->display(display_);
    return true;
  }
  display_.visible = false;
  if (view_) view_->hideTip();
  return false;
}

void cTipWindow::step(int number, bool forward) {
  auto tip = wizard_.tipForNumber(number);
  // A link to a number that was not loaded reports an error and keeps the current tip.
  if (!tip) {
    app().dialogs().messageBox(std::string(forward ? "Error showing next tip: " : "Error showing previous tip: ") +
                                   vbErrorDescription(vberr::ObjectNotSet),
                               vb::OKOnly, "Error");
    return;
  }
  theTip_ = tip;
  showTip(tip->context);
}

void cTipWindow::more() {
  if (theTip_) step(theTip_->nextTipNumber, true);
}

void cTipWindow::back() {
  if (theTip_) step(theTip_->prevTipNumber, false);
}

void cTipWindow::close() {
  display_.visible = false;
  if (view_) view_->hideTip();
}

void cTipWindow::setShowWizard(bool on) {
  // An open window stays open; the next showTip reads the new setting.
  settings().showWizard = on ? 1 : 0;
  display_.showWizardChecked = on;
}

}  // namespace corv::desk
