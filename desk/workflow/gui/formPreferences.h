// The "Preferences" dialog: eight tabs over the settings. The window only
// copies values between its widgets and PreferencesModel and forwards clicks.
//
//   auto* dialog = new formPreferences(settings(), mainWindow);
//   dialog->setAttribute(Qt::WA_DeleteOnClose);
//   dialog->model().refreshScreens = [mainWindow] { mainWindow->refreshScreensAfterPreferencesChange(); };
//   dialog->model().refreshRecentlyUsedMenu = [mainWindow] { mainWindow->refreshRecentlyUsedProjectMenu(); };
//   dialog->show();                    // from the menu: not modal
//
//   formPreferences dialog(settings(), parent);
//   dialog.showTab(PreferencesTab::Plugins);
//   dialog.exec();                     // from Processing Options: modal
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

#include "desk/workflow/preferences.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QWidget;

namespace corv::desk {

class cSettings;

class formPreferences : public QDialog {
  Q_OBJECT

 public:
  explicit formPreferences(cSettings& settings, QWidget* parent = nullptr);

  PreferencesModel& model() { return model_; }
  void showTab(PreferencesTab tab);
  PreferencesTab currentTab() const;

  // Dialogs of other parts of the program that the Plugins and Advanced tabs
  // open; a "Configure..." or "Settings..." button without one is disabled.
  std::function<void()> openControlPointFinderConfiguration;  // frmAutopanoConfiguration
  std::function<void()> openNoisePreviewer;                   // frmNoisePreviewer (GREYCstoration)
  std::function<void()> openAutoOptimizerPresets;             // the auto-optimizer presets dialog

  // The widgets after the model's values (refilled after the at-once buttons).
  void loadFromModel();
  void saveToModel();

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildFilesTab();
  QWidget* buildDisplayTab();
  QWidget* buildBehaviorTab();
  QWidget* buildAdvancedTab();
  QWidget* buildPluginsTab();
  QWidget* buildMiscTab();
  QWidget* buildAutocreateTab();
  QWidget* buildGpsTab();
  void followControls();
  void configure(int group, int option);
  void browse(QLineEdit* box);

  PreferencesModel model_;
  cSettings& settings_;
  QTabWidget* tabs_ = nullptr;
  bool filling_ = false;

  // Files/Dirs
  QLineEdit *optimizerBox_, *stitcherBox_, *viewerBox_, *tempFolderBox_, *tempScriptBox_;
  QPushButton *optimizerBrowse_, *stitcherBrowse_, *viewerBrowse_;
  QLabel* viewerLabel_;
  QCheckBox *checkForCorvweave_, *useSystemViewer_, *useLongNames_;
  QButtonGroup* previewViewer_;
  // Display
  QButtonGroup *markerStyle_, *screenTab_;
  QComboBox *markerWidth_, *markerRadius_, *fontSize_, *zoomFactor_, *zoomRadius_;
  QCheckBox *showDistances_, *showMicroPosition_, *showImageNames_, *showToolbar_, *showTabHeaders_, *followCursor_;
  QLineEdit *padding_, *padding2_;
  // Behavior
  QCheckBox *showWizard_, *autoScroll_, *rollForAll_, *regenerateMorph_, *lowPriority_, *autoSizeColumns_,
      *croppedTiff_, *croppedFinal_, *launchFinal_, *searchRaw_, *recycleIntermediate_;
  QLineEdit *scrollAmount_, *cpFrequency_;
  QScrollBar* jpegQuality_;
  QLabel* jpegQualityLabel_;
  QComboBox* previewScale_;
  // Advanced
  QCheckBox *antiAliasPreview_, *antiAliasOutput_, *moveToLikely_, *reposition_, *repositionNoPrompt_, *microT1T2_;
  QComboBox* repositionRadius_;
  QLabel *repositionLabel1_, *repositionLabel2_;
  QLineEdit* autoOptimizer_;
  QPushButton* autoOptimizerSettings_;
  // Plugins
  std::array<QButtonGroup*, 4> pluginGroups_{};
  std::vector<std::vector<QPushButton*>> pluginConfigure_;
  // Misc
  QCheckBox *overrideMultiplier_, *useControlPointsOption_, *maximizeAtStartup_, *minimizeMemory_;
  QLineEdit *multiplier_, *mLine_, *magnifier_;
  QComboBox* processorCount_;
  // Autocreate
  QButtonGroup *fovMethod_, *defaultOutput_;
  QLineEdit *acFocalLength_, *acMultiplier_, *acKeyCount_, *acFirstThin_, *acSecondThin_, *acThirdThin_,
      *acMedianRatio_, *acFailAmount_;
  QLabel* seeMiscNote_;
  QCheckBox *acAutoSave_, *acFailThreshold_, *acStacking_;
  // GPS
  std::array<QCheckBox*, 4> gpsSearch_{};
  QLineEdit *gpsFolder_, *gpsExtension_, *gpsIgnore_, *gpsExifOffset_, *gpsLocalOffset_;
  QButtonGroup* gpsInterpolation_;
  QComboBox *gpsUnits_, *gpsMapUrl_;
  QCheckBox *gpsAutoSearch_, *gpsFastParse_;
};

}  // namespace corv::desk
