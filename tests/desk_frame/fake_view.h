// The main window's logic without a window: a view that keeps what it is
// given as plain values, so the logic's rules are tested without a display.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desk/mainwindow/cMainForm.h"
#include "desk/mainwindow/cWizard.h"

namespace corv::desk::test {

class FakeMainView : public IMainView {
 public:
  int tab = 0;
  std::vector<int> framesShown;
  std::string caption;
  cSourceList source;
  int columnFits = 0;
  LensScreen lens;
  OptimizerScreen optimizer;
  CreateScreen create;
  std::map<int, std::vector<ComboItem>> combos;
  int controlPointsRefreshed = 0, controlPointsLeft = 0, cleared = 0, replaced = 0;
  std::vector<MenuLink> recent, links, tools;
  std::map<std::string, bool> menuVisible;
  bool maximized = false, tipHidden = false;

  int currentTab() const override { return tab; }
  void setCurrentTab(int t) override { tab = t; }
  void showFrame(int t) override { framesShown.push_back(t); }
  void setCaption(const std::string& c) override { caption = c; }
  void setDefaultPointer() override {}
  void readSourceList(cSourceList& list) override {
    // The user's selection and typing: what this view holds.
    for (int r = 1; r <= list.rowCount() && r <= source.rowCount(); ++r) list.row(r).selected = source.row(r).selected;
    list.paramBoxes = source.paramBoxes;
  }
  void showSourceList(const cSourceList& list) override { source = list; }
  void resizeSourceImagesColumnWidths() override { ++columnFits; }
  LensScreen lensScreen() override { return lens; }
  void setLensScreen(const LensScreen& s) override { lens = s; }
  OptimizerScreen optimizerScreen() override { return optimizer; }
  void setOptimizerScreen(const OptimizerScreen& s) override { optimizer = s; }
  CreateScreen createScreen() override { return create; }
  void setCreateScreen(const CreateScreen& s) override { create = s; }
  void setComboItems(int which, const std::vector<ComboItem>& items) override { combos[which] = items; }
  void refreshControlPointsTab() override { ++controlPointsRefreshed; }
  void leaveControlPointsTab() override { ++controlPointsLeft; }
  void refreshControlPointsAfterPreferencesChange() override { ++controlPointsRefreshed; }
  void clearGUI() override { ++cleared; }
  void projectReplaced() override { ++replaced; }
  void setRecentProjects(const std::vector<MenuLink>& e) override { recent = e; }
  void setHelpLinks(const std::vector<MenuLink>& e) override { links = e; }
  void setUserTools(const std::vector<MenuLink>& e) override { tools = e; }
  void setMenuVisible(const std::string& name, bool visible) override { menuVisible[name] = visible; }
  void maximize() override { maximized = true; }
  void hideTipWindow() override { tipHidden = true; }
};

// The dialogs of the Source Images and Lens tabs' operations, answering
// "nothing chosen".
class NoEditorDialogs : public IEditorDialogs {
 public:
  int selectImage(const std::string&, const std::string&) override { return 0; }
  int chooseLayerID(int) override { return -1; }
  bool editLensPreset(cLensData&) override { return false; }
  void showLensCalculator(const cFileData*) override {}
  void showLensPresets(bool) override {}
};

// A tip view that remembers what it was asked to show.
class FakeTipView : public ITipView {
 public:
  TipDisplay shown;
  int displays = 0, hides = 0;
  void display(const TipDisplay& d) override {
    shown = d;
    ++displays;
  }
  void hideTip() override { ++hides; }
};

}  // namespace corv::desk::test
