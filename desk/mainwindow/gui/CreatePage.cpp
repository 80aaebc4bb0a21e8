/*
 * Builds the widgets of the step once, then moves their contents to and from a CreateScreen value.
 * The constructor leaves the buttons disabled; setValues decides which rows are shown and emits
 * designSizesChanged when that alters the space needed. registerDesignSizes measures the frame,
 * and layoutPage places the frame and the script box by their object names.
 */
#include "desk/mainwindow/gui/CreatePage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

using namespace gui;

namespace {

// One size row: "Width" [box] "X" [box] "Height", with + and - buttons.
QWidget* sizeRow(QWidget* parent, QLineEdit* width, QLineEdit* height, QPushButton* plus, QPushButton* minus,
                 std::array<QWidget*, 4>* labels) {
  auto* row = new QWidget(parent);
  auto* g = new QGridLayout(row);
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(6);
  g->setVerticalSpacing(1);
  auto* w = new QLabel("Width", row);
  auto* x = new QLabel("X", row);
  auto* h = new QLabel("Height", row);
  // The boxes and buttons were created under another parent; they are moved into the row so that
  // hiding the row hides them as well.
  width->setParent(row);
  height->setParent(row);
  plus->setParent(row);
  minus->setParent(row);
  g->addWidget(w, 0, 0);
  g->addWidget(h, 0, 2);
  g->addWidget(width, 1, 0);
  g->addWidget(x, 1, 1);
  g->addWidget(height, 1, 2);
  g->addWidget(plus, 1, 3);
  g->addWidget(minus, 1, 4);
  g->setColumnStretch(5, 1);
  // The row itself goes last, at index 3, and is the entry used to show or hide everything in it.
  // A null pointer means the caller never needs to reach the labels.
  if (labels) *labels = {w, x, h, row};
  return row;
}

}  // namespace

CreatePage::CreatePage(QWidget* parent) : StepPage(parent) {
  params_ = makeFrame(this, "framePanoramaParams", "Panorama Parameters");
  auto* v = new QVBoxLayout(params_);
  v->setSpacing(8);

  // Field of view, feather, output format.
  {
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(6);
    panoParams_[0] = makeEdit(params_, "txtPanoramaParams_0", 8);
    panoParams_[0]->setAccessibleName("The panorama's field of view");
    panoParams_[1] = makeEdit(params_, "txtPanoramaParams_1", 8);
    panoParams_[0]->setToolTip("Horizontal field of view of the panorama");
    g->addWidget(makeLabel(params_, "lblHorizFOV", "Horiz FOV:"), 0, 0);
    g->addWidget(panoParams_[0], 0, 1);
    g->addWidget(new QLabel("degrees", params_), 0, 2);
    featherLabels_[0] = makeLabel(params_, "lblFeather", "Feather:");
    featherLabels_[1] = makeLabel(params_, "lblFeatherPixels", "pixels");
    g->addWidget(featherLabels_[0], 1, 0);
    g->addWidget(panoParams_[1], 1, 1);
    g->addWidget(featherLabels_[1], 1, 2);
    outputFormat_ = new QComboBox(params_);
    outputFormat_->setObjectName("comboGlobalOptions_2");
    outputFormat_->setMinimumContentsLength(26);
    // With this policy the box's width follows the minimum contents length, not its longest item,
    // so a long format name cannot widen the frame.
    outputFormat_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    g->addWidget(makeLabel(params_, "lblOutputFormat", "Output Format:"), 2, 0);
    g->addWidget(outputFormat_, 2, 1, 1, 3);
    g->setColumnStretch(3, 1);
    v->addLayout(g);
  }
  {
    auto* h = new QHBoxLayout;
    autoSize_ = makeButton(params_, "cmdAutoSize_0", "Auto Size Parameters",
                           "Compute the field of view and the size of the panorama (Keyboard shortcut: a)");
    setButtonColor(autoSize_, stepButtonColor());
    selectImages_ = makeButton(params_, "cmdSelectImages", "Select Images...", "Choose the images used when stitching");
    h->addWidget(autoSize_);
    h->addWidget(selectImages_);
    h->addStretch(1);
    v->addLayout(h);
  }
  options_ = makeButton(params_, "cmdProcessingOptions", "Stitching/Blending/Stacking Options...",
                        "Choose the processing stages of the final panorama");
  v->addWidget(options_, 0, Qt::AlignLeft);

  // Boxes and buttons share the index but not its meaning: box 0 is a width and box 1 a height,
  // while button 0 is "+" and button 1 is "-". Indices 2 and 3 repeat this for the final panorama.
  for (int i = 0; i < 4; ++i) {
    sizes_[static_cast<std::size_t>(i)] = makeEdit(params_, arrayName("txtPanoSize", i), 7);
    changeSize_[static_cast<std::size_t>(i)] =
        makeButton(params_, arrayName("cmdChangeSize", i), (i % 2 == 0) ? "+" : "-",
                   (i % 2 == 0) ? "Larger (Keyboard shortcut: +)" : "Smaller (Keyboard shortcut: -)");
    changeSize_[static_cast<std::size_t>(i)]->setMaximumWidth(32);
  }
  showScript_[0] = makeButton(params_, "cmdShowScript_0", "Show/Edit Script",
                              "Show the preview script; while it is shown, its text is what Preview uses (Keyboard shortcut: s)");
  showScript_[1] = makeButton(params_, "cmdShowScript_1", "Show/Edit Script",
                              "Show the stitcher script; while it is shown, its text is what Create uses");
  // The Preview button starts without a tip because setValues supplies it from the screen values.
  run_[0] = makeButton(params_, "cmdRunPTools_0", "Preview", "");
  run_[1] = makeButton(params_, "cmdRunPTools_1", "Create", "Create the full size panorama (Keyboard shortcut: c)");
  setButtonColor(run_[0], stepButtonColor());
  setButtonColor(run_[1], stepButtonColor());
  for (auto* b : run_) b->setMinimumWidth(120);

  preview_ = makeFrame(params_, "framePreview", "Edit/Adjust Preview (Small) Panorama");
  {
    auto* pv = new QVBoxLayout(preview_);
    // Only this row hands its labels back, because setValues later hides it; the final size row
    // passes null and stays shown.
    pv->addWidget(sizeRow(preview_, sizes_[0], sizes_[1], changeSize_[0], changeSize_[1], &previewSizeLabels_));
    previewButtons_ = new QVBoxLayout;
    previewButtons_->setSpacing(6);
    // Both buttons were made under the outer frame and move into the preview frame here, so they
    // follow that frame's visibility and enabled state.
    showScript_[0]->setParent(preview_);
    run_[0]->setParent(preview_);
    previewButtons_->addWidget(showScript_[0], 0, Qt::AlignHCenter);
    previewButtons_->addWidget(run_[0], 0, Qt::AlignHCenter);
    pv->addLayout(previewButtons_);
  }
  v->addWidget(preview_);
  final_ = makeFrame(params_, "frameFinal", "Create Final (Full Size) Panorama");
  {
    auto* fv = new QVBoxLayout(final_);
    fv->addWidget(sizeRow(final_, sizes_[2], sizes_[3], changeSize_[2], changeSize_[3], nullptr));
    auto* h = new QHBoxLayout;
    showScript_[1]->setParent(final_);
    run_[1]->setParent(final_);
    h->addStretch(1);
    h->addWidget(showScript_[1]);
    h->addWidget(run_[1]);
    h->addStretch(1);
    fv->addLayout(h);
  }
  v->addWidget(final_);
  v->addStretch(1);

  // The script box is a child of the page, not of the parameters frame, and belongs to no Qt
  // layout. Its place comes from layoutPage, and it stays hidden until something shows it.
  script_ = new QPlainTextEdit(this);
  script_->setObjectName("txtScript_0");
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  script_->hide();

  // Behaviour that the create tab's handlers bring.
  for (auto* b : changeSize_) b->setEnabled(false);
  for (auto* b : showScript_) b->setEnabled(false);
  for (auto* b : run_) b->setEnabled(false);
  autoSize_->setEnabled(false);
  selectImages_->setEnabled(false);
  options_->setEnabled(false);
}

CreateScreen CreatePage::values() const {
  CreateScreen s;
  s.fov = ss(panoParams_[0]->text());
  s.feather = ss(panoParams_[1]->text());
  for (int i = 0; i < 4; ++i) s.sizes[static_cast<std::size_t>(i)] = ss(sizes_[static_cast<std::size_t>(i)]->text());
  s.outputFormat = selectedComboCode(outputFormat_);
  // isHidden() tells whether the widget itself was hidden. isVisible() would also be false while
  // another tab covers this page, and the screen values would then change with the tab.
  s.previewSizeVisible = !previewSizeLabels_[3]->isHidden();
  s.previewButtonTip = ss(run_[0]->toolTip());
  s.previewFrameCaption = ss(preview_->title());
  s.featherVisible = !panoParams_[1]->isHidden();
  return s;
}

// Compares before it changes anything: isHidden() equal to the wanted visibility means that the
// row must flip. A hidden row (true) that is wanted (true) counts as a change, and a shown row
// (false) that is wanted (true) does not. Reading the state after the setVisible calls would never
// find a difference.
void CreatePage::setValues(const CreateScreen& s) {
  // Rows shown or hidden change the height the frame needs.
  const bool rowsChanged = previewSizeLabels_[3]->isHidden() == s.previewSizeVisible ||
                           panoParams_[1]->isHidden() == s.featherVisible;
  panoParams_[0]->setText(qs(s.fov));
  panoParams_[1]->setText(qs(s.feather));
  for (int i = 0; i < 4; ++i) sizes_[static_cast<std::size_t>(i)]->setText(qs(s.sizes[static_cast<std::size_t>(i)]));
  // The format list must have been filled by setComboItems before this; a code that is not in the
  // list leaves the box with no selection.
  selectComboCode(outputFormat_, s.outputFormat);
  // The preview size controls serve an outside viewer only.
  previewSizeLabels_[3]->setVisible(s.previewSizeVisible);
  // The preview's script button shares the size row's visibility but lies outside that row, so it
  // has to be switched separately.
  showScript_[0]->setVisible(s.previewSizeVisible);
  run_[0]->setToolTip(qs(s.previewButtonTip));
  preview_->setTitle(qs(s.previewFrameCaption));
  panoParams_[1]->setVisible(s.featherVisible);
  // The feather box and its two labels sit directly in the grid without a common parent of their
  // own, so the three are switched together.
  featherLabels_[0]->setVisible(s.featherVisible);
  featherLabels_[1]->setVisible(s.featherVisible);
  // Emitted last, when the rows have their new visibility, so that a listener calling
  // registerDesignSizes measures the new height.
  if (rowsChanged) emit designSizesChanged();
}

void CreatePage::setComboItems(const std::vector<ComboItem>& items) { fillCombo(outputFormat_, items); }

void CreatePage::registerDesignSizes(cMainLayout& layout) const {
  // Hidden widgets take no room in the size hint, so the height depends on the rows now shown. The
  // width has a floor of 440 pixels: a hint worth 400 pixels is registered as 440, one worth 500
  // stays 500.
  const TwipSize s = twipSizeHint(params_);
  layout.setDesignSize("framePanoramaParams", std::max(s.width, pixelsToTwips(440)), s.height);
}

void CreatePage::layoutPage(const cMainLayout& layout) {
  // The names must stay equal to those given in the constructor and in registerDesignSizes, as
  // they are the link between widget and layout entry.
  applyNamed(this, layout, "framePanoramaParams");
  applyNamed(this, layout, "txtScript_0");
}

}  // namespace corv::desk
