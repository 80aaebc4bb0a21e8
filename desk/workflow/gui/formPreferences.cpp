#include "desk/workflow/gui/formPreferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/screenfit.h"

#include "desk/services/cSettings.h"
#include "desk/services/utilities.h"
#include "desk/workflow/gui/formPreProcessConfig.h"
#include "desk/workflow/gui/frmBlendingProgramConfig.h"
#include "desk/workflow/gui/frmStackingProgramConfig.h"

namespace corv::desk {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

QLineEdit* lineEdit(const char* name, QWidget* parent, int minimumWidth = 0) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  if (minimumWidth > 0) box->setMinimumWidth(minimumWidth);
  return box;
}

QLineEdit* numberBox(const char* name, QWidget* parent) {
  auto* box = lineEdit(name, parent);
  box->setFixedWidth(80);
  return box;
}

QCheckBox* checkBox(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(name);
  return box;
}

QComboBox* comboBox(const char* name, const std::vector<std::string>& items, bool editable, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  for (const std::string& item : items) box->addItem(q(item));
  box->setMinimumContentsLength(4);
  return box;
}

// Radio buttons for an option group, named name_0, name_1, ...; ids are the indexes.
QButtonGroup* optionGroup(const char* name, const std::vector<const char*>& captions, QWidget* parent,
                          std::vector<QRadioButton*>* made = nullptr) {
  auto* group = new QButtonGroup(parent);
  group->setObjectName(name);
  for (std::size_t i = 0; i < captions.size(); ++i) {
    auto* option = new QRadioButton(QString::fromUtf8(captions[i]), parent);
    option->setObjectName(QString("%1_%2").arg(name).arg(i));
    group->addButton(option, static_cast<int>(i));
    if (made) made->push_back(option);
  }
  return group;
}

void setOption(QButtonGroup* group, int index) {
  if (QAbstractButton* b = group->button(index)) {
    b->setChecked(true);
    return;
  }
  // No option chosen: every button clear.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(true);
}

QGroupBox* frame(const char* caption, QWidget* parent) {
  auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
  return box;
}

QPushButton* button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}

QLabel* label(const char* caption, QWidget* parent) { return new QLabel(QString::fromUtf8(caption), parent); }

// A page of a tab: the frame's layout, stretched at the bottom.
QWidget* page(QGroupBox* content) {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->addWidget(content);
  layout->addStretch(1);
  return w;
}

}  // namespace

formPreferences::formPreferences(cSettings& settings, QWidget* parent)
    : QDialog(parent), model_(settings), settings_(settings) {
  setObjectName("formPreferences");
  setWindowTitle("Preferences");
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("SSTab1");
  const auto& captions = preferencesTabCaptions();
  tabs_->addTab(buildFilesTab(), captions[0]);
  tabs_->addTab(buildDisplayTab(), captions[1]);
  tabs_->addTab(buildBehaviorTab(), captions[2]);
  tabs_->addTab(buildAdvancedTab(), captions[3]);
  tabs_->addTab(buildPluginsTab(), captions[4]);
  tabs_->addTab(buildMiscTab(), captions[5]);
  tabs_->addTab(buildAutocreateTab(), captions[6]);
  tabs_->addTab(buildGpsTab(), captions[7]);
  // On a small screen the tabs scroll; OK and Cancel stay in view.
  layout->addWidget(new ScrollingBody(tabs_, this));

  layout->addLayout(makeDialogButtons(this, "OK", "Cancel", "cmdAction").row);

  // Every change of tab lets the Autocreate multiplier follow the Misc controls.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (filling_) return;
    saveToModel();
    model_.followMiscMultiplier();
    loadFromModel();
  });
  // Each box is read out under the name its refusal gives it.
  using V = PreferencesValues;
  const std::pair<QWidget*, std::string V::*> named[] = {
      {optimizerBox_, &V::optimizerLocation},
      {stitcherBox_, &V::stitcherLocation},
      {tempFolderBox_, &V::temporaryDirectory},
      {tempScriptBox_, &V::tempScriptName},
      {markerRadius_, &V::markerRadius},
      {markerWidth_, &V::markerWidth},
      {fontSize_, &V::markerFontSize},
      {padding_, &V::paddingFactor},
      {padding2_, &V::paddingFactor2},
      {scrollAmount_, &V::scrollAmount},
      {cpFrequency_, &V::controlPointFrequency},
      {previewScale_, &V::previewScale},
      {multiplier_, &V::focalLengthMultiplier},
      {magnifier_, &V::magnifierRatio},
      {acFocalLength_, &V::autoCreateFocalLength},
      {acMultiplier_, &V::autoCreateMultiplier},
      {acKeyCount_, &V::pickerPointCount},
      {acFirstThin_, &V::firstThinCount},
      {acSecondThin_, &V::secondThinCount},
      {acThirdThin_, &V::thirdThinCount},
      {acMedianRatio_, &V::medianRatio},
      {acFailAmount_, &V::failThresholdAmount},
      {gpsExtension_, &V::gpsFileExtension},
      {gpsIgnore_, &V::gpsIgnoreThreshold},
      {gpsExifOffset_, &V::exifUtcOffset},
      {gpsLocalOffset_, &V::localUtcOffset},
  };
  for (const auto& [box, value] : named) box->setAccessibleName(q(preferencesBoxName(value)));
  loadFromModel();
  openWhole(this, QSize(820, 0));
}

void formPreferences::showTab(PreferencesTab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

PreferencesTab formPreferences::currentTab() const { return static_cast<PreferencesTab>(tabs_->currentIndex()); }

// ---- Tabs ------------------------------------------------------------------------------

QWidget* formPreferences::buildFilesTab() {
  auto* box = frame("Panorama Creation Tools, Files and Directories", nullptr);
  auto* g = new QGridLayout(box);
  int row = 0;
  const auto programRow = [&](const char* caption, QLineEdit*& edit, QPushButton*& browseButton, const char* name,
                              const char* browseName) {
    g->addWidget(label(caption, box), row++, 0, 1, 2);
    edit = lineEdit(name, box, 460);
    browseButton = button(browseName, "Browse...", box);
    g->addWidget(edit, row, 0);
    g->addWidget(browseButton, row++, 1);
    connect(browseButton, &QPushButton::clicked, this, [this, e = edit] { browse(e); });
  };
  programRow("Optimizer (corvweave or PTOptimizer) Location:", optimizerBox_, optimizerBrowse_, "txtHelperPrograms_2",
             "cmdBrowse_2");
  programRow("Stitcher (corvweave, PTMender or PTStitcher) Location:", stitcherBox_, stitcherBrowse_,
             "txtHelperPrograms_0", "cmdBrowse_0");
  checkForCorvweave_ = checkBox("chkCheckForCorvweave", "Check for corvweave when starting program", box);
  g->addWidget(checkForCorvweave_, row++, 0, 1, 2);

  std::vector<QRadioButton*> viewers;
  previewViewer_ = optionGroup("optPreviewViewer",
                               {"Use Corvanta's preview viewer/editor", "Use external preview viewer application"},
                               box, &viewers);
  g->addWidget(viewers[0], row++, 0, 1, 2);
  g->addWidget(viewers[1], row++, 0, 1, 2);
  viewerLabel_ = label("Viewer Application:", box);
  g->addWidget(viewerLabel_, row++, 0, 1, 2);
  viewerBox_ = lineEdit("txtHelperPrograms_1", box, 460);
  viewerBrowse_ = button("cmdBrowse_1", "Browse...", box);
  g->addWidget(viewerBox_, row, 0);
  g->addWidget(viewerBrowse_, row++, 1);
  connect(viewerBrowse_, &QPushButton::clicked, this, [this] { browse(viewerBox_); });
  useSystemViewer_ = checkBox("chkUseSystemDefaultViewer", "Use system default viewer application", box);
  g->addWidget(useSystemViewer_, row++, 0, 1, 2);

  g->addWidget(label("Temporary File Directory:", box), row++, 0, 1, 2);
  tempFolderBox_ = lineEdit("txtHelperPrograms_3", box, 460);
  g->addWidget(tempFolderBox_, row++, 0);
  g->addWidget(label("Temporary Script Name:", box), row++, 0, 1, 2);
  tempScriptBox_ = lineEdit("txtHelperPrograms_4", box, 460);
  g->addWidget(tempScriptBox_, row++, 0);
  useLongNames_ = checkBox("chkUseLongNames",
                           "Store full-path file location for each image file when saving project files", box);
  g->addWidget(useLongNames_, row++, 0, 1, 2);
  g->setColumnStretch(0, 1);

  const auto follow = [this] {
    saveToModel();
    followControls();
  };
  connect(previewViewer_, &QButtonGroup::idClicked, this, follow);
  connect(useSystemViewer_, &QCheckBox::toggled, this, follow);
  return page(box);
}

QWidget* formPreferences::buildDisplayTab() {
  auto* w = new QWidget;
  auto* outer = new QVBoxLayout(w);

  auto* markers = frame("Control Point Markers", w);
  auto* mg = new QGridLayout(markers);
  std::vector<QRadioButton*> styles;
  markerStyle_ = optionGroup("optMarkerStyle", {"Circle", "Box", "Diagonal Cross", "Square Cross"}, markers, &styles);
  for (int i = 0; i < 4; ++i) mg->addWidget(styles[static_cast<std::size_t>(i)], i, 0);
  mg->addWidget(label("Radius", markers), 0, 1);
  markerRadius_ = comboBox("comboMarker_0", markerSizeItems(), true, markers);
  markerRadius_->setToolTip("Radius of control point marker (in pixels)");
  mg->addWidget(markerRadius_, 1, 1);
  mg->addWidget(label("Marker Width", markers), 0, 2);
  markerWidth_ = comboBox("comboMarker_1", markerSizeItems(), true, markers);
  markerWidth_->setToolTip("Width of control point marker (in pixels)");
  mg->addWidget(markerWidth_, 1, 2);
  mg->addWidget(label("Font Size", markers), 0, 3);
  fontSize_ = comboBox("comboMarker_2", fontSizeItems(), true, markers);
  mg->addWidget(fontSize_, 1, 3);
  showDistances_ = checkBox("chkShowCPDistOnImages", "Show Optimized Distances next to Control Points", markers);
  showMicroPosition_ =
      checkBox("chkShowMicropositionAmountOnImage", "Show Micro-position amounts next to Control Points", markers);
  showImageNames_ =
      checkBox("chkShowImageNamesOnControlPointTabs", "Show image names on Control Point screen tabs", markers);
  mg->addWidget(showDistances_, 4, 0, 1, 4);
  mg->addWidget(showMicroPosition_, 5, 0, 1, 4);
  mg->addWidget(showImageNames_, 6, 0, 1, 4);
  mg->setColumnStretch(4, 1);
  outer->addWidget(markers);

  auto* screen = frame("Main Window", w);
  auto* sg = new QGridLayout(screen);
  showToolbar_ = checkBox("chkShowToolbar", "Show Button Toolbar", screen);
  showTabHeaders_ = checkBox("chkShowTabHeaders", "Show Screen Tabs", screen);
  sg->addWidget(showToolbar_, 0, 0, 1, 2);
  sg->addWidget(showTabHeaders_, 1, 0, 1, 2);
  std::vector<QRadioButton*> positions;
  screenTab_ = optionGroup("optScreenTab", {"Top", "Bottom", "Left", "Right"}, screen, &positions);
  auto* positionRow = new QHBoxLayout;
  for (QRadioButton* r : positions) positionRow->addWidget(r);
  positionRow->addStretch(1);
  sg->addLayout(positionRow, 1, 2);
  sg->setColumnStretch(2, 1);
  outer->addWidget(screen);

  auto* zoom = frame("Zoom Window", w);
  auto* zg = new QGridLayout(zoom);
  zg->addWidget(label("Zoom Factor:", zoom), 0, 0);
  zoomFactor_ = comboBox("comboZoomFactor", zoomFactorItems(), false, zoom);
  zg->addWidget(zoomFactor_, 0, 1);
  zg->addWidget(label("Circle Radius:", zoom), 0, 2);
  zoomRadius_ = comboBox("comboZoomRadius", zoomRadiusItems(), false, zoom);
  zg->addWidget(zoomRadius_, 0, 3);
  followCursor_ = checkBox("chkMobileCloseupWindow", "Zoom window follows cursor", zoom);
  zg->addWidget(followCursor_, 1, 0, 1, 4);
  zg->setColumnStretch(4, 1);
  outer->addWidget(zoom);

  auto* autosize = frame("Auto Size", w);
  auto* ag = new QGridLayout(autosize);
  ag->addWidget(label("Auto Size parameters FOV adjustment factor:", autosize), 0, 0);
  padding_ = numberBox("txtPaddingFactor", autosize);
  ag->addWidget(padding_, 0, 1);
  ag->addWidget(label("Percent (use 50-200, 100=default)", autosize), 0, 2);
  ag->addWidget(label("Auto Size parameters width/height adjustment factor:", autosize), 1, 0);
  padding2_ = numberBox("txtPaddingFactor2", autosize);
  ag->addWidget(padding2_, 1, 1);
  ag->addWidget(label("Percent (use 50-200, 100=default)", autosize), 1, 2);
  ag->setColumnStretch(3, 1);
  outer->addWidget(autosize);
  outer->addStretch(1);
  return w;
}

QWidget* formPreferences::buildBehaviorTab() {
  auto* box = frame("Program Behavior", nullptr);
  auto* g = new QGridLayout(box);
  int row = 0;
  const auto check = [&](QCheckBox*& member, const char* name, const char* caption) {
    member = checkBox(name, caption, box);
    g->addWidget(member, row++, 0, 1, 4);
  };
  check(showWizard_, "chkShowWizard", "Show Wizard (guides new users through process of creating a panorama)");
  check(autoScroll_, "chkAutoScrollBarSet",
        "Auto position viewer scrollbars and top/bottom vs left/right orientation");
  check(rollForAll_, "chkSetRollForAllImagesEqualToReferencePoint",
        "When setting reference point, assign roll for all images");
  check(regenerateMorph_, "chkAutoRegenerateMorphLines",
        "Automatically regenerate morph-to-fit information before creating final image");
  check(lowPriority_, "chkLowThreadPriority",
        "Run processing with low thread priority (improves system responsiveness)");
  check(autoSizeColumns_, "chkAutoSizeListViewColumnWidths", "Auto-size column widths on Step 1 screen");
  check(croppedTiff_, "chkCroppedTiffOutput",
        "Create 'cropped TIFF' output when creating TIFF output (PTMender/corvweave only)");
  check(croppedFinal_, "chkCroppedFinalOutput",
        "When using blended TIFF output, crop final image to remove all extra 'black space'");
  check(launchFinal_, "chkLaunchFinalImage", "Open final image in viewer application when complete");
  check(searchRaw_, "chkSearchRawForExif",
        "Search for missing EXIF data in raw files, if raw file is present in image or parent directory");
  check(recycleIntermediate_, "chkRecycleIntermediate", "If removing intermediate files, move them to the trash rather than delete them");

  g->addWidget(label("Viewer scroll speed when cursor moves beyond edge:", box), row, 0);
  scrollAmount_ = numberBox("txtScrollAmount", box);
  g->addWidget(scrollAmount_, row, 1);
  g->addWidget(label(" (1=slow, 200=fast)", box), row++, 2);
  g->addWidget(label("Create control points from lines drawn on viewer every:", box), row, 0);
  cpFrequency_ = numberBox("txtControlPointFrequency", box);
  g->addWidget(cpFrequency_, row, 1);
  g->addWidget(label("pixels", box), row++, 2);

  g->addWidget(label("JPEG Save Quality:", box), row, 0);
  jpegQuality_ = new QScrollBar(Qt::Horizontal, box);
  jpegQuality_->setObjectName("HScrollJPEGQuality");
  jpegQuality_->setRange(0, 100);
  jpegQuality_->setPageStep(10);
  jpegQuality_->setMinimumWidth(200);
  g->addWidget(jpegQuality_, row, 1, 1, 2);
  jpegQualityLabel_ = new QLabel(box);
  jpegQualityLabel_->setObjectName("lblJpegQuality");
  jpegQualityLabel_->setMinimumWidth(30);
  g->addWidget(jpegQualityLabel_, row++, 3);
  connect(jpegQuality_, &QScrollBar::valueChanged, this,
          [this](int value) { jpegQualityLabel_->setText(QString::number(value)); });

  g->addWidget(label("Preview panorama size relative to full size panorama (external preview only):", box), row, 0);
  previewScale_ = comboBox("comboPreviewScale", previewScaleItems(), true, box);
  g->addWidget(previewScale_, row++, 1);
  g->setColumnStretch(3, 1);
  return page(box);
}

QWidget* formPreferences::buildAdvancedTab() {
  auto* w = new QWidget;
  auto* outer = new QVBoxLayout(w);
  auto* box = frame("Advanced Settings", w);
  auto* g = new QGridLayout(box);
  int row = 0;
  const auto check = [&](QCheckBox*& member, const char* name, const char* caption, int indent = 0) {
    member = checkBox(name, caption, box);
    g->addWidget(member, row++, indent, 1, 4 - indent);
  };
  check(antiAliasPreview_, "chkAntiAliasPreview", "Anti-alias preview image (corvweave)");
  check(antiAliasOutput_, "chkAntiAliasOutput", "Anti-alias output image (corvweave)");
  check(moveToLikely_, "chkMoveToLikelyPosition",
        "Automatically move cursor to likely control point position, if possible");
  check(reposition_, "chkReposition", "Automatically micro-position control points (experimental feature)");
  g->setColumnMinimumWidth(0, 20);
  check(repositionNoPrompt_, "chkRepositionWithoutPrompting",
        "Micro-position control point without prompting for confirmation", 1);
  check(microT1T2_, "chkMicroPositionT1T2Points", "Attempt to micro-position t1/t2 control points (not always reliable)");
  auto* radiusRow = new QHBoxLayout;
  repositionLabel1_ = label("When micro-positioning, check region within", box);
  repositionRadius_ = comboBox("comboRepositionRadius", repositionRadiusItems(), false, box);
  repositionLabel2_ = label("pixels of control point", box);
  radiusRow->addWidget(repositionLabel1_);
  radiusRow->addWidget(repositionRadius_);
  radiusRow->addWidget(repositionLabel2_);
  radiusRow->addStretch(1);
  g->addLayout(radiusRow, row++, 1, 1, 3);
  g->setColumnStretch(3, 1);
  outer->addWidget(box);
  connect(reposition_, &QCheckBox::toggled, this, [this] {
    saveToModel();
    followControls();
  });

  auto* optimizer = frame("Auto-optimizer configuration", w);
  auto* og = new QGridLayout(optimizer);
  auto* text = new QLabel(optimizer);
  text->setObjectName("lblAutoOptimizer");
  text->setWordWrap(true);
  text->setText(
      "Advanced users only:  This text string is used to configure the sequence of instructions executed by the "
      "'Auto-Optimizer'.  The string is a sequence of tokens delimited with commas, where each token represents a "
      "set of instructions. \n\nInstructions are used to do one of three things: 1. to equalize one or more "
      "parameters (e.g. 'eqroll' or 'eqyaw'), 2. to optimize one or more parameters (e.g. 'opyaw_oppitch_oproll'), "
      "or 3. 'Autolevel' the horizon (e.g. 'autolevel').  The tokens are executed sequentially, in left-to-right "
      "fashion.  See help for more details.");
  og->addWidget(text, 0, 0, 1, 2);
  autoOptimizer_ = lineEdit("txtAutoOptimizerString", optimizer, 460);
  autoOptimizer_->setAccessibleName("Auto-optimizer instructions");  // the text above explains, it names nothing
  autoOptimizerSettings_ = button("cmdAutoOptimizerSettings", "Settings...", optimizer);
  og->addWidget(autoOptimizer_, 1, 0);
  og->addWidget(autoOptimizerSettings_, 1, 1);
  og->setColumnStretch(0, 1);
  connect(autoOptimizerSettings_, &QPushButton::clicked, this, [this] {
    if (!openAutoOptimizerPresets) return;
    openAutoOptimizerPresets();
    autoOptimizer_->setText(q(settings_.autoOptimizerInstructions));
  });
  outer->addWidget(optimizer);
  outer->addStretch(1);
  return w;
}

QWidget* formPreferences::buildPluginsTab() {
  auto* box = frame("Plugins and Auxilliary Helper Programs", nullptr);
  auto* g = new QGridLayout(box);
  struct Group {
    const char* caption;
    const char* name;
    std::vector<const char*> options;
  };
  const std::vector<Group> groups = {
      {"Control Point Picker Programs", "optControlPointPicker", {"Autopano 1.03", "CPFind", "Panomatic", "QRVPicker"}},
      {"Image Pre-processing Programs", "optPreProcessing", {"Neat Image", "GREYCstoration"}},
      {"Stacking Programs", "optStacking", {"Enfuse", "CombineZM", "Meldara"}},
      {"Blending Programs", "optBlending", {"Enblend", "Smartblend", "Multiblend"}},
  };
  pluginConfigure_.assign(4, {});
  for (std::size_t k = 0; k < groups.size(); ++k) {
    auto* groupBox = frame(groups[k].caption, box);
    auto* gg = new QGridLayout(groupBox);
    std::vector<QRadioButton*> options;
    pluginGroups_[k] = optionGroup(groups[k].name, groups[k].options, groupBox, &options);
    for (std::size_t i = 0; i < options.size(); ++i) {
      gg->addWidget(options[i], static_cast<int>(i), 0);
      auto* configureButton =
          button(QString("cmdConfigure_%1_%2").arg(k).arg(i).toUtf8().constData(), "Configure...", groupBox);
      gg->addWidget(configureButton, static_cast<int>(i), 1);
      pluginConfigure_[k].push_back(configureButton);
      connect(configureButton, &QPushButton::clicked, this,
              [this, k, i] { configure(static_cast<int>(k), static_cast<int>(i)); });
    }
    gg->setColumnStretch(0, 1);
    g->addWidget(groupBox, static_cast<int>(k / 2), static_cast<int>(k % 2));
  }
  return page(box);
}

QWidget* formPreferences::buildMiscTab() {
  auto* box = frame("Miscellaneous Settings", nullptr);
  auto* g = new QGridLayout(box);
  int row = 0;
  overrideMultiplier_ =
      checkBox("chkOverrideFocalLengthMultiuplier", "Use this Focal Length Multiplier (overrides EXIF data):", box);
  multiplier_ = numberBox("txtFocalLengthMultiplier", box);
  g->addWidget(overrideMultiplier_, row, 0);
  g->addWidget(multiplier_, row++, 1);
  g->addWidget(label("m-line extra parameters:", box), row, 0);
  mLine_ = lineEdit("txtMLine", box, 200);
  g->addWidget(mLine_, row++, 1, 1, 2);
  useControlPointsOption_ = checkBox("chkUseControlPointsOption",
                                     "Checking 'Use Control Points' box on Step 4 Screen selects corresponding Yaw, "
                                     "Pitch, Roll Parameters",
                                     box);
  g->addWidget(useControlPointsOption_, row++, 0, 1, 3);
  maximizeAtStartup_ = checkBox("chkMaximizeAtStartup", "Maximize program at startup", box);
  g->addWidget(maximizeAtStartup_, row++, 0, 1, 3);
  minimizeMemory_ = checkBox("chkMinimizeMemoryUse",
                             "Minimize corvweave's memory use when stitching (slower but lowers memory requirements)",
                             box);
  g->addWidget(minimizeMemory_, row++, 0, 1, 3);
  g->addWidget(label("Image viewer magnification size ratio increment (0.01-0.99):", box), row, 0);
  magnifier_ = numberBox("txtMagnifierRatio", box);
  g->addWidget(magnifier_, row++, 1);
  g->addWidget(label("Number of processors to use when stitching/optimizing:", box), row, 0);
  processorCount_ = comboBox("cmbProcessorCount", processorCountItems(), false, box);
  g->addWidget(processorCount_, row++, 1);
  auto* clear = button("cmdClearRecentlyUsed", "Clear Recently Used list", box);
  g->addWidget(clear, row++, 0, Qt::AlignLeft);
  g->setColumnStretch(2, 1);
  connect(clear, &QPushButton::clicked, this, [this] { model_.clearRecentlyUsedList(); });
  return page(box);
}

QWidget* formPreferences::buildAutocreateTab() {
  auto* box = frame("AutoCreate / AutoAlign Settings", nullptr);
  auto* g = new QGridLayout(box);
  int row = 0;
  std::vector<QRadioButton*> methods;
  fovMethod_ = optionGroup("optFOVMethod",
                           {"Try and determine FOV automatically using Pano Tools optimizer (not always reliable)",
                            "Use focal length:"},
                           box, &methods);
  g->addWidget(methods[0], row++, 0, 1, 4);
  auto* focalRow = new QHBoxLayout;
  focalRow->addWidget(methods[1]);
  acFocalLength_ = numberBox("txtAutoCreateFOV_0", box);
  focalRow->addWidget(acFocalLength_);
  focalRow->addWidget(label("and this focal length multiplier:", box));
  acMultiplier_ = numberBox("txtAutoCreateFOV_1", box);
  focalRow->addWidget(acMultiplier_);
  seeMiscNote_ = label("(See 'misc' tab)", box);
  seeMiscNote_->setObjectName("lblSeeMiscTab");
  focalRow->addWidget(seeMiscNote_);
  focalRow->addStretch(1);
  g->addLayout(focalRow, row++, 0, 1, 4);

  const auto numberRow = [&](const char* caption, QLineEdit*& member, const char* name) {
    g->addWidget(label(caption, box), row, 0, 1, 2);
    member = numberBox(name, box);
    g->addWidget(member, row++, 2);
  };
  numberRow("Number of points per image pair to retrieve from control Point Picker program:", acKeyCount_,
            "txtAutoCreateCPCount_0");
  auto* thinRow = new QHBoxLayout;
  thinRow->addWidget(label("Number of control points to keep for 1st:", box));
  acFirstThin_ = numberBox("txtAutoCreateCPCount_1", box);
  thinRow->addWidget(acFirstThin_);
  thinRow->addSpacing(8);
  thinRow->addWidget(label("2nd:", box));
  acSecondThin_ = numberBox("txtAutoCreateCPCount_2", box);
  thinRow->addWidget(acSecondThin_);
  thinRow->addSpacing(8);
  thinRow->addWidget(label("3rd optimization:", box));
  acThirdThin_ = numberBox("txtAutoCreateCPCount_4", box);
  thinRow->addWidget(acThirdThin_);
  thinRow->addStretch(1);
  g->addLayout(thinRow, row++, 0, 1, 4);
  numberRow("Remove control points with optimized distance  > median distance times this value:", acMedianRatio_,
            "txtAutoCreateCPCount_3");
  acAutoSave_ = checkBox("chkAutoCreateAutoSave", "Automatically save project file before creating output image", box);
  g->addWidget(acAutoSave_, row++, 0, 1, 4);
  acFailThreshold_ = checkBox("chkAutoCreateFailThreshold", "Prompt to abort if ACPD is larger than this amount:", box);
  g->addWidget(acFailThreshold_, row, 0, 1, 2);
  acFailAmount_ = numberBox("txtAutoCreateFailThreshold", box);
  g->addWidget(acFailAmount_, row++, 2);

  std::vector<QRadioButton*> outputs;
  defaultOutput_ = optionGroup("optDefaultOutput", {"Preview (small) or ", "Final (full-size) image"}, box, &outputs);
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(label("By default, create a ", box));
  outputRow->addWidget(outputs[0]);
  outputRow->addWidget(outputs[1]);
  outputRow->addStretch(1);
  g->addLayout(outputRow, row++, 0, 1, 4);
  acStacking_ = checkBox("chkPerformStackingDuringAutocreate", "Auto-detect stacking groups, and perform stacking", box);
  g->addWidget(acStacking_, row++, 0, 1, 4);
  auto* reset = button("cmdResetAutocreateDefaults", "Reset Autocreate Defaults", box);
  reset->setToolTip("Resets all values on this screen to their default values");
  g->addWidget(reset, row++, 0, Qt::AlignLeft);
  g->setColumnStretch(3, 1);
  connect(reset, &QPushButton::clicked, this, [this] {
    model_.resetAutoCreateDefaults();
    loadFromModel();
  });
  return page(box);
}

QWidget* formPreferences::buildGpsTab() {
  auto* w = new QWidget;
  auto* outer = new QVBoxLayout(w);
  auto* search = frame("Search for GPS track files in:", w);
  auto* sg = new QGridLayout(search);
  const char* captions[] = {"Corvanta application directory", "Corvanta project file directory", "Image directory",
                            "User specified directory:"};
  for (int i = 0; i < 4; ++i) {
    gpsSearch_[static_cast<std::size_t>(i)] =
        checkBox(QString("chkGPSSearchLocation_%1").arg(i).toUtf8().constData(), captions[i], search);
    sg->addWidget(gpsSearch_[static_cast<std::size_t>(i)], i, 0);
  }
  gpsFolder_ = lineEdit("txtGPSDataDirectory", search, 300);
  gpsFolder_->setToolTip("The tokens {project_dir}, {image_dir} and {app_dir} are allowed");
  sg->addWidget(gpsFolder_, 3, 1);
  sg->addWidget(label("GPX file extension:", search), 4, 0);
  gpsExtension_ = numberBox("txtGPSFileExtension", search);
  sg->addWidget(gpsExtension_, 4, 1, Qt::AlignLeft);
  sg->setColumnStretch(1, 1);
  outer->addWidget(search);

  auto* match = frame("Matching image times to track points", w);
  auto* mg = new QGridLayout(match);
  std::vector<QRadioButton*> methods;
  gpsInterpolation_ = optionGroup("optGPSInterpolateMethod",
                                  {"Use data point closest to image time",
                                   "Use data point closest to (and before) image time",
                                   "Use data point closest to (and after) image time",
                                   "Interpolate between two closest data points"},
                                  match, &methods);
  for (int i = 0; i < 4; ++i) mg->addWidget(methods[static_cast<std::size_t>(i)], i, 0, 1, 3);
  mg->addWidget(label("Ignore data points this many seconds away from  image time (0=ignore none):", match), 4, 0);
  gpsIgnore_ = numberBox("txtGPSTimeIgnoreThreshold", match);
  mg->addWidget(gpsIgnore_, 4, 1);
  mg->addWidget(label("EXIF/UTC offset (secs):", match), 5, 0);
  gpsExifOffset_ = numberBox("txtEXIFUTCTimeOffset", match);
  mg->addWidget(gpsExifOffset_, 5, 1);
  mg->addWidget(label("Local/UTC offset (secs):", match), 6, 0);
  gpsLocalOffset_ = numberBox("txtLocalUTCTimeOffset", match);
  mg->addWidget(gpsLocalOffset_, 6, 1);
  mg->setColumnStretch(2, 1);
  outer->addWidget(match);

  auto* show = frame("Display", w);
  auto* dg = new QGridLayout(show);
  dg->addWidget(label("Elevation units:", show), 0, 0);
  gpsUnits_ = comboBox("cmbGPSUnits", elevationUnitItems(), false, show);
  dg->addWidget(gpsUnits_, 0, 1, Qt::AlignLeft);
  dg->addWidget(label("Map URL/Command:", show), 1, 0);
  gpsMapUrl_ = comboBox("cmbGPSMapUrls", {}, true, show);
  gpsMapUrl_->setMinimumWidth(480);
  dg->addWidget(gpsMapUrl_, 1, 1);
  gpsAutoSearch_ = checkBox("chkGPSAutoSearch",
                            "Automatically search for GPS information when saving project (if not already found)",
                            show);
  gpsFastParse_ = checkBox("chkGPSFastParse", "Allow \"fast parsing\" of GPX files", show);
  dg->addWidget(gpsAutoSearch_, 2, 0, 1, 2);
  dg->addWidget(gpsFastParse_, 3, 0, 1, 2);
  dg->setColumnStretch(1, 1);
  outer->addWidget(show);
  outer->addStretch(1);
  return w;
}

// ---- Values ------------------------------------------------------------------------------

void formPreferences::loadFromModel() {
  // Setting a widget fires its signals; none may copy half-filled widgets back.
  filling_ = true;
  const PreferencesValues& v = model_.values;
  optimizerBox_->setText(q(v.optimizerLocation));
  stitcherBox_->setText(q(v.stitcherLocation));
  checkForCorvweave_->setChecked(v.checkForCorvweave);
  setOption(previewViewer_, v.previewViewerOption);
  viewerBox_->setText(q(v.viewerApplication));
  useSystemViewer_->setChecked(v.useSystemDefaultViewer);
  tempFolderBox_->setText(q(v.temporaryDirectory));
  tempScriptBox_->setText(q(v.tempScriptName));
  useLongNames_->setChecked(v.useLongNames);

  setOption(markerStyle_, v.markerStyle);
  markerWidth_->setCurrentText(q(v.markerWidth));
  markerRadius_->setCurrentText(q(v.markerRadius));
  fontSize_->setCurrentText(q(v.markerFontSize));
  showDistances_->setChecked(v.showCPDistances);
  showMicroPosition_->setChecked(v.showMicroPositionAmounts);
  showImageNames_->setChecked(v.showImageNamesOnTabs);
  showToolbar_->setChecked(v.showToolbar);
  showTabHeaders_->setChecked(v.showTabHeaders);
  setOption(screenTab_, v.screenTabPosition);
  zoomFactor_->setCurrentIndex(v.zoomFactorIndex);
  zoomRadius_->setCurrentIndex(v.zoomRadiusIndex);
  followCursor_->setChecked(v.zoomFollowsCursor);
  padding_->setText(q(v.paddingFactor));
  padding2_->setText(q(v.paddingFactor2));

  showWizard_->setChecked(v.showWizard);
  autoScroll_->setChecked(v.autoScrollBarSet);
  rollForAll_->setChecked(v.setRollForAllImages);
  regenerateMorph_->setChecked(v.autoRegenerateMorphLines);
  lowPriority_->setChecked(v.lowThreadPriority);
  autoSizeColumns_->setChecked(v.autoSizeColumnWidths);
  croppedTiff_->setChecked(v.croppedTiffOutput);
  croppedFinal_->setChecked(v.croppedFinalOutput);
  launchFinal_->setChecked(v.launchFinalImage);
  searchRaw_->setChecked(v.searchRawForExif);
  recycleIntermediate_->setChecked(v.recycleIntermediate);
  scrollAmount_->setText(q(v.scrollAmount));
  cpFrequency_->setText(q(v.controlPointFrequency));
  jpegQuality_->setValue(v.jpegQuality);
  jpegQualityLabel_->setText(QString::number(v.jpegQuality));
  previewScale_->setCurrentText(q(v.previewScale));

  antiAliasPreview_->setChecked(v.antiAliasPreview);
  antiAliasOutput_->setChecked(v.antiAliasOutput);
  moveToLikely_->setChecked(v.moveToLikelyPosition);
  reposition_->setChecked(v.reposition);
  repositionNoPrompt_->setChecked(v.repositionWithoutPrompting);
  microT1T2_->setChecked(v.microPositionT1T2);
  repositionRadius_->setCurrentIndex(v.repositionRadiusIndex);
  autoOptimizer_->setText(q(v.autoOptimizerString));

  const int plugins[] = {v.controlPointPicker, v.preProcessing, v.stacking, v.blending};
  for (std::size_t k = 0; k < 4; ++k) setOption(pluginGroups_[k], plugins[k]);

  overrideMultiplier_->setChecked(v.overrideFocalLengthMultiplier);
  multiplier_->setText(q(v.focalLengthMultiplier));
  mLine_->setText(q(v.mLineExtraParameters));
  useControlPointsOption_->setChecked(v.useControlPointsOption);
  maximizeAtStartup_->setChecked(v.maximizeAtStartup);
  minimizeMemory_->setChecked(v.minimizeMemoryUse);
  magnifier_->setText(q(v.magnifierRatio));
  processorCount_->setCurrentIndex(v.processorCountIndex);

  setOption(fovMethod_, v.fovMethod);
  acFocalLength_->setText(q(v.autoCreateFocalLength));
  acMultiplier_->setText(q(v.autoCreateMultiplier));
  acKeyCount_->setText(q(v.pickerPointCount));
  acFirstThin_->setText(q(v.firstThinCount));
  acSecondThin_->setText(q(v.secondThinCount));
  acThirdThin_->setText(q(v.thirdThinCount));
  acMedianRatio_->setText(q(v.medianRatio));
  acAutoSave_->setChecked(v.autoCreateAutoSave);
  acFailThreshold_->setChecked(v.failThreshold);
  acFailAmount_->setText(q(v.failThresholdAmount));
  setOption(defaultOutput_, v.defaultOutput);
  acStacking_->setChecked(v.performStacking);

  for (std::size_t i = 0; i < 4; ++i) gpsSearch_[i]->setChecked(v.gpsSearchLocation[i]);
  gpsFolder_->setText(q(v.gpsDataDirectory));
  gpsExtension_->setText(q(v.gpsFileExtension));
  setOption(gpsInterpolation_, v.gpsInterpolation);
  gpsIgnore_->setText(q(v.gpsIgnoreThreshold));
  gpsExifOffset_->setText(q(v.exifUtcOffset));
  gpsLocalOffset_->setText(q(v.localUtcOffset));
  gpsUnits_->setCurrentIndex(v.elevationUnits);
  gpsMapUrl_->clear();
  for (const std::string& item : v.mapUrlList) gpsMapUrl_->addItem(q(item));
  gpsMapUrl_->setCurrentText(q(v.mapUrl));
  gpsAutoSearch_->setChecked(v.gpsAutoSearch);
  gpsFastParse_->setChecked(v.gpsFastParse);
  filling_ = false;
  followControls();
}

void formPreferences::saveToModel() {
  if (filling_) return;
  PreferencesValues& v = model_.values;
  v.optimizerLocation = s(optimizerBox_->text());
  v.stitcherLocation = s(stitcherBox_->text());
  v.checkForCorvweave = checkForCorvweave_->isChecked();
  v.previewViewerOption = previewViewer_->checkedId();
  v.viewerApplication = s(viewerBox_->text());
  v.useSystemDefaultViewer = useSystemViewer_->isChecked();
  v.temporaryDirectory = s(tempFolderBox_->text());
  v.tempScriptName = s(tempScriptBox_->text());
  v.useLongNames = useLongNames_->isChecked();

  v.markerStyle = markerStyle_->checkedId();
  v.markerWidth = s(markerWidth_->currentText());
  v.markerRadius = s(markerRadius_->currentText());
  v.markerFontSize = s(fontSize_->currentText());
  v.showCPDistances = showDistances_->isChecked();
  v.showMicroPositionAmounts = showMicroPosition_->isChecked();
  v.showImageNamesOnTabs = showImageNames_->isChecked();
  v.showToolbar = showToolbar_->isChecked();
  v.showTabHeaders = showTabHeaders_->isChecked();
  v.screenTabPosition = screenTab_->checkedId();
  v.zoomFactorIndex = zoomFactor_->currentIndex();
  v.zoomRadiusIndex = zoomRadius_->currentIndex();
  v.zoomFollowsCursor = followCursor_->isChecked();
  v.paddingFactor = s(padding_->text());
  v.paddingFactor2 = s(padding2_->text());

  v.showWizard = showWizard_->isChecked();
  v.autoScrollBarSet = autoScroll_->isChecked();
  v.setRollForAllImages = rollForAll_->isChecked();
  v.autoRegenerateMorphLines = regenerateMorph_->isChecked();
  v.lowThreadPriority = lowPriority_->isChecked();
  v.autoSizeColumnWidths = autoSizeColumns_->isChecked();
  v.croppedTiffOutput = croppedTiff_->isChecked();
  v.croppedFinalOutput = croppedFinal_->isChecked();
  v.launchFinalImage = launchFinal_->isChecked();
  v.searchRawForExif = searchRaw_->isChecked();
  v.recycleIntermediate = recycleIntermediate_->isChecked();
  v.scrollAmount = s(scrollAmount_->text());
  v.controlPointFrequency = s(cpFrequency_->text());
  v.jpegQuality = jpegQuality_->value();
  v.previewScale = s(previewScale_->currentText());

  v.antiAliasPreview = antiAliasPreview_->isChecked();
  v.antiAliasOutput = antiAliasOutput_->isChecked();
  v.moveToLikelyPosition = moveToLikely_->isChecked();
  v.reposition = reposition_->isChecked();
  v.repositionWithoutPrompting = repositionNoPrompt_->isChecked();
  v.microPositionT1T2 = microT1T2_->isChecked();
  v.repositionRadiusIndex = repositionRadius_->currentIndex();
  v.autoOptimizerString = s(autoOptimizer_->text());

  v.controlPointPicker = pluginGroups_[0]->checkedId();
  v.preProcessing = pluginGroups_[1]->checkedId();
  v.stacking = pluginGroups_[2]->checkedId();
  v.blending = pluginGroups_[3]->checkedId();

  v.overrideFocalLengthMultiplier = overrideMultiplier_->isChecked();
  v.focalLengthMultiplier = s(multiplier_->text());
  v.mLineExtraParameters = s(mLine_->text());
  v.useControlPointsOption = useControlPointsOption_->isChecked();
  v.maximizeAtStartup = maximizeAtStartup_->isChecked();
  v.minimizeMemoryUse = minimizeMemory_->isChecked();
  v.magnifierRatio = s(magnifier_->text());
  v.processorCountIndex = processorCount_->currentIndex();

  v.fovMethod = fovMethod_->checkedId();
  v.autoCreateFocalLength = s(acFocalLength_->text());
  v.autoCreateMultiplier = s(acMultiplier_->text());
  v.pickerPointCount = s(acKeyCount_->text());
  v.firstThinCount = s(acFirstThin_->text());
  v.secondThinCount = s(acSecondThin_->text());
  v.thirdThinCount = s(acThirdThin_->text());
  v.medianRatio = s(acMedianRatio_->text());
  v.autoCreateAutoSave = acAutoSave_->isChecked();
  v.failThreshold = acFailThreshold_->isChecked();
  v.failThresholdAmount = s(acFailAmount_->text());
  v.defaultOutput = defaultOutput_->checkedId();
  v.performStacking = acStacking_->isChecked();

  for (std::size_t i = 0; i < 4; ++i) v.gpsSearchLocation[i] = gpsSearch_[i]->isChecked();
  v.gpsDataDirectory = s(gpsFolder_->text());
  v.gpsFileExtension = s(gpsExtension_->text());
  v.gpsInterpolation = gpsInterpolation_->checkedId();
  v.gpsIgnoreThreshold = s(gpsIgnore_->text());
  v.exifUtcOffset = s(gpsExifOffset_->text());
  v.localUtcOffset = s(gpsLocalOffset_->text());
  v.elevationUnits = gpsUnits_->currentIndex();
  v.mapUrl = s(gpsMapUrl_->currentText());
  v.gpsAutoSearch = gpsAutoSearch_->isChecked();
  v.gpsFastParse = gpsFastParse_->isChecked();
}

// The controls that follow others: the external viewer's, the micro-positioning
// ones and the Autocreate multiplier.
void formPreferences::followControls() {
  const bool external = model_.externalViewerControlsVisible();
  viewerLabel_->setVisible(external);
  viewerBox_->setVisible(external);
  viewerBrowse_->setVisible(external);
  useSystemViewer_->setVisible(external);
  viewerBox_->setEnabled(model_.viewerBoxEnabled());
  viewerBrowse_->setEnabled(model_.viewerBoxEnabled());
  const bool micro = model_.microPositionControlsEnabled();
  repositionNoPrompt_->setEnabled(micro);
  repositionRadius_->setEnabled(micro);
  repositionLabel1_->setEnabled(micro);
  repositionLabel2_->setEnabled(micro);
  acMultiplier_->setEnabled(model_.autoCreateMultiplierEnabled());
  seeMiscNote_->setVisible(model_.seeMiscNoteVisible());
}

void formPreferences::showEvent(QShowEvent* event) {
  // A button that would open a dialog nobody lent the window stays disabled.
  for (QPushButton* b : pluginConfigure_[0]) b->setEnabled(static_cast<bool>(openControlPointFinderConfiguration));
  pluginConfigure_[1][1]->setEnabled(static_cast<bool>(openNoisePreviewer));
  autoOptimizerSettings_->setEnabled(static_cast<bool>(openAutoOptimizerPresets));
  QDialog::showEvent(event);
}

void formPreferences::configure(int group, int option) {
  switch (group) {
    case 0:
      if (openControlPointFinderConfiguration) openControlPointFinderConfiguration();
      break;
    case 1:
      if (option == 0) {
        formPreProcessConfig dialog(settings_, this);
        dialog.exec();
      } else if (openNoisePreviewer) {
        openNoisePreviewer();
      }
      break;
    case 2: {
      frmStackingProgramConfig dialog(settings_, this);
      dialog.exec();
      break;
    }
    case 3: {
      frmBlendingProgramConfig dialog(settings_, programFolder(), this);
      dialog.exec();
      break;
    }
    default: break;
  }
}

void formPreferences::browse(QLineEdit* box) {
  if (const auto chosen = model_.browseForProgram(s(box->text()))) box->setText(q(*chosen));
}

void formPreferences::accept() {
  saveToModel();
  if (!model_.accept()) {
    // A refused box: its tab is shown, with what was typed; nothing stored.
    if (tabs_) tabs_->setCurrentIndex(static_cast<int>(model_.refusedTab()));
    return;
  }
  QDialog::accept();
}

}  // namespace corv::desk
