/*
 * Builds the lens step as three scrolling columns of frames and copies its widgets to and from a
 * LensScreen value. The text boxes live in one array whose index is fixed by the screen values,
 * not by the position on the page, so the constructor creates them first and then moves them into
 * their frames. The combo boxes are handled by item code through three free functions that other
 * pages can share. Their lists must be filled through setComboItems before setValues can select a
 * code.
 */
#include "desk/mainwindow/gui/LensPage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/mainwindow/lenstab.h"
#include "desk/project/cPTObject.h"
#include "desk/services/gui/screenfit.h"

namespace corv::desk {

using namespace gui;

// Replaces the list without telling any listener. The old selection is lost, and Qt makes the
// first item of a refilled box current, so callers choose the wanted code afterwards with
// selectComboCode.
void fillCombo(QComboBox* box, const std::vector<ComboItem>& items) {
  const QSignalBlocker block(box);
  box->clear();
  for (const auto& item : items) box->addItem(qs(item.text), item.code);
}

void selectComboCode(QComboBox* box, int code) {
  const QSignalBlocker block(box);
  // A negative code and a code missing from the list both end at index -1, which shows no
  // selection, since findData returns -1 when it finds nothing.
  box->setCurrentIndex(code < 0 ? -1 : box->findData(code));
}

int selectedComboCode(const QComboBox* box) {
  const int index = box->currentIndex();
  // No selection reads as -1, which selectComboCode turns back into no selection, so an empty
  // choice survives a round trip.
  return index < 0 ? -1 : box->itemData(index).toInt();
}

LensPage::LensPage(QWidget* parent) : StepPage(parent) {
  // The three columns of frames scroll in a window too small for them:
  // nothing of them is cut.
  auto* body = new QWidget(this);
  body->setObjectName("frameLensColumns");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // The frames go into the body, not the page; the page's own layout holds just the scrolling
  // wrapper around it.
  page->addWidget(new ScrollingBody(body, this));
  auto* outer = new QHBoxLayout(body);
  outer->setContentsMargins(twipsToPixels(cMainLayout::kEdge) + 2, twipsToPixels(cMainLayout::kTopEdge),
                            twipsToPixels(cMainLayout::kEdge) + 2, twipsToPixels(cMainLayout::kEdge));
  outer->setSpacing(12);
  auto* left = new QVBoxLayout;
  auto* middle = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  // The stretch factors share spare width as 10 : 10 : 11, so the right column gets 11 of 31
  // parts.
  outer->addLayout(left, 10);
  outer->addLayout(middle, 10);
  outer->addLayout(right, 11);

  // Index map: 0 field of view, 1 to 5 a to e, 6 multiplier, 7 to 10 ignored edges, 11 focal
  // length, 12 the 35 mm equivalent, 13 g, 14 t. LensScreen uses the same indices, so a box can
  // move on the page but not in the array.
  for (int i = 0; i < 15; ++i) lensParams_[static_cast<std::size_t>(i)] = makeEdit(this, arrayName("txtLensParams", i), 8);
  // The option buttons that label the two focal boxes name them short; their
  // messages spell them out.
  lensParams_[0]->setAccessibleName("Horizontal field of view");
  lensParams_[11]->setAccessibleName("Focal length");
  const char* linkCaptions[8] = {"Link a", "Link b", "Link c", "Link d", "Link e", "Link g", "Link t",
                                 "Link FOV (all images are the same)"};
  // Links 0 to 6 belong to the correction rows below and are moved there; link 7 stays outside the
  // frame it concerns, so disabling that frame leaves it usable.
  for (int i = 0; i < 8; ++i) links_[static_cast<std::size_t>(i)] = makeCheck(this, arrayName("chkLinkParams", i), linkCaptions[i]);
  const QString linkTip = "Checked: all images share this value (edited here). Unchecked: each image has its own value "
                          "(edited on the Source Images screen).";
  for (auto* c : links_) c->setToolTip(linkTip);

  // Field of view and focal length.
  left->addWidget(links_[7]);
  frameFOV_ = makeFrame(this, "frameFOV", "Lens Field of View / Focal Length");
  {
    auto* g = new QGridLayout(frameFOV_);
    g->setVerticalSpacing(4);
    fovFocal_[0] = makeOption(frameFOV_, "optFOVFocal_0", "Horizontal FOV:");
    fovFocal_[1] = makeOption(frameFOV_, "optFOVFocal_1", "Focal Length:");
    // The group keeps the two options exclusive, with the button's index as its id.
    auto* group = new QButtonGroup(this);
    group->addButton(fovFocal_[0], 0);
    group->addButton(fovFocal_[1], 1);
    lensParams_[0]->setParent(frameFOV_);
    lensParams_[11]->setParent(frameFOV_);
    lensParams_[6]->setParent(frameFOV_);
    lensParams_[12]->setParent(frameFOV_);
    // The 35 mm focal length is derived, never typed: it looks like a label's box.
    lensParams_[12]->setReadOnly(true);
    // Read-only text can still take the focus; without this the Tab key would stop at a box that
    // cannot be edited.
    lensParams_[12]->setFocusPolicy(Qt::NoFocus);
    QPalette derived = lensParams_[12]->palette();
    // Painting the base in the window colour removes the white field that invites typing.
    derived.setColor(QPalette::Base, derived.color(QPalette::Window));
    lensParams_[12]->setPalette(derived);
    g->addWidget(fovFocal_[0], 0, 0);
    g->addWidget(lensParams_[0], 0, 1);
    g->addWidget(new QLabel("degrees", frameFOV_), 0, 2);
    g->addWidget(fovFocal_[1], 1, 0);
    g->addWidget(lensParams_[11], 1, 1);
    g->addWidget(new QLabel("mm", frameFOV_), 1, 2);
    g->addWidget(makeLabel(frameFOV_, "lblMultiplier", "Focal length multiplier:"), 2, 0);
    g->addWidget(lensParams_[6], 2, 1);
    g->addWidget(makeLabel(frameFOV_, "lbl35mm", "35 mm equivalent:"), 3, 0);
    g->addWidget(lensParams_[12], 3, 1);
    g->addWidget(new QLabel("mm", frameFOV_), 3, 2);
    // Starts empty; setValues supplies the text.
    orientation_ = makeLabel(frameFOV_, "lblOrientation", "");
    g->addWidget(orientation_, 4, 0, 1, 3);
    getExif_ = makeButton(frameFOV_, "cmdGetEXIF", "Calculate using image EXIF Data",
                          "Read the focal length and multiplier from the first image's EXIF data");
    setButtonColor(getExif_, stepButtonColor());
    g->addWidget(getExif_, 5, 0, 1, 3);
    g->setColumnStretch(3, 1);
  }
  left->addWidget(frameFOV_);
  auto* frameType = makeFrame(this, "frameLensType", "Lens Type");
  {
    auto* v = new QVBoxLayout(frameType);
    lensType_ = new QComboBox(frameType);
    lensType_->setObjectName("comboGlobalOptions_0");
    lensType_->setMinimumContentsLength(18);
    lensType_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    v->addWidget(lensType_);
  }
  left->addWidget(frameType);
  auto* framePresets = makeFrame(this, "frameLensPresets", "Lens Presets");
  {
    auto* h = new QHBoxLayout(framePresets);
    const char* captions[3] = {"Load...", "Save...", "Reset"};
    const char* tips[3] = {"Load the lens values of a preset", "Save these lens values as a preset",
                           "Reset the lens values"};
    for (int i = 0; i < 3; ++i) {
      presets_[static_cast<std::size_t>(i)] = makeButton(framePresets, arrayName("cmdLensPreset", i), captions[i], tips[i]);
      h->addWidget(presets_[static_cast<std::size_t>(i)]);
    }
  }
  left->addWidget(framePresets);
  left->addStretch(1);

  // Lens correction values and the ignored frame.
  auto* frameLens = makeFrame(this, "frameLensParams", "Lens Correction Parameters");
  {
    auto* g = new QGridLayout(frameLens);
    g->setVerticalSpacing(3);
    struct Row {
      const char* caption;
      int box;
      int link;
    };
    // Ties a row to its box and its link, whose numbers run apart: row "d" has box 4 and link 3,
    // while row "g" jumps to box 13 but keeps the next link, 5, because boxes 6 to 12 are used in
    // other frames.
    const Row rows[7] = {{"a (distortion):", 1, 0},    {"b (distortion):", 2, 1},   {"c (distortion):", 3, 2},
                         {"d (horizontal shift):", 4, 3}, {"e (vertical shift):", 5, 4}, {"g (horizontal shear):", 13, 5},
                         {"t (vertical shear):", 14, 6}};
    for (int r = 0; r < 7; ++r) {
      auto* label = new QLabel(rows[r].caption, frameLens);
      lensParams_[static_cast<std::size_t>(rows[r].box)]->setParent(frameLens);
      links_[static_cast<std::size_t>(rows[r].link)]->setParent(frameLens);
      g->addWidget(label, r, 0);
      g->addWidget(lensParams_[static_cast<std::size_t>(rows[r].box)], r, 1);
      g->addWidget(links_[static_cast<std::size_t>(rows[r].link)], r, 2);
    }
    g->setColumnStretch(3, 1);
  }
  middle->addWidget(frameLens);
  auto* frameIgnore = makeFrame(this, "frameIgnore", "Ignore Pixels at Image Edges");
  {
    auto* g = new QGridLayout(frameIgnore);
    const char* captions[4] = {"Left:", "Right:", "Top:", "Bottom:"};
    for (int i = 0; i < 4; ++i) {
      lensParams_[static_cast<std::size_t>(7 + i)]->setParent(frameIgnore);
      // Two pairs to a line: for i = 3 ("Bottom:") the label goes to row 1, column 2 and box 10 to
      // row 1, column 3.
      g->addWidget(new QLabel(captions[i], frameIgnore), i / 2, (i % 2) * 2);
      g->addWidget(lensParams_[static_cast<std::size_t>(7 + i)], i / 2, (i % 2) * 2 + 1);
    }
    g->setColumnStretch(4, 1);
  }
  middle->addWidget(frameIgnore);
  middle->addStretch(1);

  // Panorama options.
  auto* framePano = makeFrame(this, "framePanoramaOptions", "Panorama");
  {
    auto* g = new QGridLayout(framePano);
    projection_ = new QComboBox(framePano);
    projection_->setObjectName("comboGlobalOptions_1");
    projection_->setMinimumContentsLength(22);
    projection_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    interpolator_ = new QComboBox(framePano);
    interpolator_->setObjectName("comboGlobalOptions_3");
    interpolator_->setMinimumContentsLength(22);
    interpolator_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    projectionConfig_ = makeButton(framePano, "cmdProjectionConfig", "Configure...",
                                   "Set the parameters of the chosen projection");
    g->addWidget(new QLabel("Projection:", framePano), 0, 0);
    g->addWidget(projection_, 0, 1);
    g->addWidget(projectionConfig_, 0, 2);
    g->addWidget(new QLabel("Interpolator:", framePano), 1, 0);
    g->addWidget(interpolator_, 1, 1);
    g->setColumnStretch(1, 1);
  }
  right->addWidget(framePano);
  frameMorph_ = makeFrame(this, "frameMorphToFit", "Morph-to-fit options");
  {
    auto* v = new QVBoxLayout(frameMorph_);
    const char* captions[3] = {"Don't morph to fit", "Morph all control points", "Morph selected control points only"};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
      morph_[static_cast<std::size_t>(i)] = makeOption(frameMorph_, arrayName("optMorphToFit", i), captions[i]);
      // The id equals the array index and the value stored in LensScreen::morphToFit.
      group->addButton(morph_[static_cast<std::size_t>(i)], i);
      v->addWidget(morph_[static_cast<std::size_t>(i)]);
    }
  }
  right->addWidget(frameMorph_);
  frameColor_ = makeFrame(this, "frameColorCorrection", "Color/Brightness Correction");
  {
    auto* g = new QGridLayout(frameColor_);
    const char* captions[4] = {"Colors and Brightness (k)", "Brightness Only (b)", "Colors Only (d)", "No Correction"};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
      blend_[static_cast<std::size_t>(i)] = makeOption(frameColor_, arrayName("optBlend", i), captions[i]);
      group->addButton(blend_[static_cast<std::size_t>(i)], i);
      g->addWidget(blend_[static_cast<std::size_t>(i)], i, 0, 1, 3);
    }
    // A second group is needed because these options share a parent with the correction options.
    // Without separate groups Qt would treat all six as one exclusive set, and choosing "Image #:"
    // would clear the correction choice.
    auto* constant = new QButtonGroup(this);
    colorConstant_[0] = makeOption(frameColor_, "optColorConstant_0", "Reference Image");
    colorConstant_[1] = makeOption(frameColor_, "optColorConstant_1", "Image #:");
    constant->addButton(colorConstant_[0], 0);
    constant->addButton(colorConstant_[1], 1);
    colorConstantImageNum_ = makeEdit(frameColor_, "txtColorConstantImageNum", 0);
    // Wide enough for five digits in the current font, plus a margin for the box's border.
    colorConstantImageNum_->setFixedWidth(colorConstantImageNum_->fontMetrics().horizontalAdvance("00000") + 14);
    g->addWidget(new QLabel("Keep constant:", frameColor_), 4, 0);
    g->addWidget(colorConstant_[0], 5, 0);
    g->addWidget(colorConstant_[1], 5, 1);
    g->addWidget(colorConstantImageNum_, 5, 2);
    g->setColumnStretch(3, 1);
  }
  right->addWidget(frameColor_);
  right->addStretch(1);

  // Behaviour that the lens tab's handlers bring.
  getExif_->setEnabled(false);
  for (auto* b : presets_) b->setEnabled(false);
  projectionConfig_->setEnabled(false);
}

// Index 2 is the output format on the Preview and Create page, so it gives null here, as does an
// unknown index; callers must test the result.
QComboBox* LensPage::comboGlobalOptions(int index) const {
  switch (index) {
    case 0: return lensType_;
    case 1: return projection_;
    case 3: return interpolator_;
    default: return nullptr;
  }
}

LensScreen LensPage::values() const {
  LensScreen s;
  for (int i = 0; i < 15; ++i) {
    s.lensParams[static_cast<std::size_t>(i)] = ss(lensParams_[static_cast<std::size_t>(i)]->text());
    // isEnabled() takes the parents into account: while the field-of-view frame is disabled, its
    // boxes 0, 6, 11 and 12 read as disabled whatever their own setting is.
    s.lensParamEnabled[static_cast<std::size_t>(i)] = lensParams_[static_cast<std::size_t>(i)]->isEnabled();
  }
  for (int i = 0; i < 8; ++i) s.linkParams[static_cast<std::size_t>(i)] = links_[static_cast<std::size_t>(i)]->isChecked();
  s.fovFocal = fovFocal_[1]->isChecked() ? 1 : 0;
  s.fovFrameEnabled = frameFOV_->isEnabled();
  s.orientation = ss(orientation_->text());
  // The defaults hold when no option of a group is checked, which is possible before the first
  // setValues: no morphing, and no correction.
  s.morphToFit = 0;
  for (int i = 0; i < 3; ++i)
    if (morph_[static_cast<std::size_t>(i)]->isChecked()) s.morphToFit = i;
  s.blend = kCorrectNothing;
  for (int i = 0; i < 4; ++i)
    if (blend_[static_cast<std::size_t>(i)]->isChecked()) s.blend = i;
  s.colorConstant = colorConstant_[1]->isChecked() ? 1 : 0;
  s.colorConstantImageNum = ss(colorConstantImageNum_->text());
  s.lensType = selectedComboCode(lensType_);
  s.projection = selectedComboCode(projection_);
  s.interpolator = selectedComboCode(interpolator_);
  // isHidden() reports the widget's own setting, so the values are the same whether or not this
  // tab is in front.
  s.showGetExif = !getExif_->isHidden();
  s.showMorphToFitFrame = !frameMorph_->isHidden();
  s.showColorCorrectionFrame = !frameColor_->isHidden();
  return s;
}

void LensPage::setValues(const LensScreen& s) {
  for (int i = 0; i < 15; ++i) {
    // The text boxes are not blocked: setText emits textChanged but not textEdited, so a handler
    // on textEdited hears only the user's typing.
    lensParams_[static_cast<std::size_t>(i)]->setText(qs(s.lensParams[static_cast<std::size_t>(i)]));
    lensParams_[static_cast<std::size_t>(i)]->setEnabled(s.lensParamEnabled[static_cast<std::size_t>(i)]);
  }
  // Overrides the flag the loop has just applied to this box, so it must come after the loop.
  lensParams_[12]->setEnabled(true);  // read-only, but legible
  for (int i = 0; i < 8; ++i) {
    // Keeps a programmatic change from looking like a click; the blocker ends with each pass of
    // the loop.
    const QSignalBlocker block(links_[static_cast<std::size_t>(i)]);
    links_[static_cast<std::size_t>(i)]->setChecked(s.linkParams[static_cast<std::size_t>(i)]);
  }
  // A checked option in an exclusive group cannot simply be cleared, so the wanted one is checked
  // and the group clears the other. A value other than 1 selects the first option.
  fovFocal_[s.fovFocal == 1 ? 1 : 0]->setChecked(true);
  frameFOV_->setEnabled(s.fovFrameEnabled);
  orientation_->setText(qs(s.orientation));
  // An out-of-range value is ignored and the present choice stays, which also keeps the array
  // index valid.
  if (s.morphToFit >= 0 && s.morphToFit < 3) morph_[static_cast<std::size_t>(s.morphToFit)]->setChecked(true);
  if (s.blend >= 0 && s.blend < 4) blend_[static_cast<std::size_t>(s.blend)]->setChecked(true);
  colorConstant_[s.colorConstant == 1 ? 1 : 0]->setChecked(true);
  colorConstantImageNum_->setText(qs(s.colorConstantImageNum));
  selectComboCode(lensType_, s.lensType);
  selectComboCode(projection_, s.projection);
  // The button's colour depends on the projection, so it is refreshed whenever the projection is
  // set from here.
  showConfigureColor(cLensTab::configureButtonColor(s.projection));
  selectComboCode(interpolator_, s.interpolator);
  getExif_->setVisible(s.showGetExif);
  frameMorph_->setVisible(s.showMorphToFitFrame);
  frameColor_->setVisible(s.showColorCorrectionFrame);
}

// The colour is packed with red in the lowest byte, then green, then blue: 0xFF8000 gives red 0,
// green 128, blue 255. A negative number stands for no colour and is passed on as an invalid
// QColor.
void LensPage::showConfigureColor(std::int32_t color) {
  setButtonColor(projectionConfig_,
                 color < 0 ? QColor() : QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
}

void LensPage::setComboItems(int which, const std::vector<ComboItem>& items) {
  // An index without a combo box on this page, such as 2, is ignored.
  if (QComboBox* box = comboGlobalOptions(which)) fillCombo(box, items);
}

}  // namespace corv::desk
