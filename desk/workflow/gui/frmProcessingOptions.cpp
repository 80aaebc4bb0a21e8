/*
 * Lets the user choose how a project is processed, stage by stage, from pre-processing to
 * cropping. The constructor builds the controls and fills them from model_, and only then connects
 * them. After that, a change to a connected control goes one way: save() copies all controls into
 * the model, and refreshStatus() shows the texts and enabled frames the model derives from them.
 * The Configure buttons open a further dialog for their stage. The model is stored only in
 * accept(), so leaving the dialog another way does not call store().
 */
#include "desk/workflow/gui/frmProcessingOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/screenfit.h"

#include "desk/services/cSettings.h"
#include "desk/workflow/gui/formPostProcess.h"
#include "desk/workflow/gui/formPreferences.h"

namespace corv::desk {

namespace {

// Turns CRLF line ends into plain newlines, so that multi-line model texts carry no stray carriage
// returns into the labels.
QString q(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }

// The minimum width keeps wrapped text from being squeezed into a narrow, tall column.
QLabel* statusLabel(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  l->setMinimumWidth(360);
  l->setFrameShape(QFrame::StyledPanel);
  l->setMargin(3);
  return l;
}

// The index is the button's place in configure_ and the stage number that configure() receives.
QPushButton* configureButton(int index, QWidget* parent) {
  auto* b = new QPushButton("Configure...", parent);
  b->setObjectName(QString("cmdConfigure_%1").arg(index));
  return b;
}

}  // namespace

frmProcessingOptions::frmProcessingOptions(cPTObject& project, cSettings& settings, QWidget* parent)
    : QDialog(parent), model_(project, settings), project_(project), settings_(settings) {
  setObjectName("frmProcessingOptions");
  setWindowTitle("Processing Options");
  auto* outer = new QVBoxLayout(this);
  // The frames scroll on a small screen; OK and Cancel stay in view.
  auto* body = new QWidget(this);
  body->setObjectName("frameOptions");
  // The group boxes below are created with the dialog as parent; adding them to this layout moves
  // them under body, which is what makes them scroll.
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);

  // Pre-processing
  auto* pre = new QGroupBox("Pre-Processing", this);
  auto* pg = new QGridLayout(pre);
  preProcess_ = new QCheckBox("Enable Pre Processing", pre);
  preProcess_->setObjectName("chkEnablePreProcessing");
  status_[0] = statusLabel("lblPreprocessingStatus", pre);
  configure_[0] = configureButton(0, pre);
  pg->addWidget(preProcess_, 0, 0);
  pg->addWidget(configure_[0], 0, 2);
  pg->addWidget(status_[0], 1, 0, 1, 3);
  pg->setColumnStretch(1, 1);
  layout->addWidget(pre);

  // Stitching
  auto* stitch = new QGroupBox("Stitching", this);
  auto* sg = new QGridLayout(stitch);
  sg->addWidget(new QLabel("Output Format:", stitch), 0, 0);
  format_ = new QComboBox(stitch);
  format_->setObjectName("comboStitcherOutputFormat");
  // The format code travels as item data, so selection and saving go by code and do not depend on
  // the order of the list.
  for (const OutputFormatChoice& f : model_.formats) format_->addItem(q(f.name), f.code);
  sg->addWidget(format_, 0, 1);
  configure_[1] = configureButton(1, stitch);
  sg->addWidget(configure_[1], 0, 3);
  bitDepthLabel_ = new QLabel("Output Bit Depth:", stitch);
  sg->addWidget(bitDepthLabel_, 1, 0);
  bitDepth_ = new QButtonGroup(this);
  auto* depthRow = new QHBoxLayout;
  const char* depths[] = {"Auto", "8 Bit", "16 Bit"};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(depths[i], stitch);
    option->setObjectName(QString("optBitDepth_%1").arg(i));
    // The button ids 0 to 2 are the values of model_.bitDepthOption, so the order of the captions
    // above must match the model's meaning of them.
    bitDepth_->addButton(option, i);
    depthRow->addWidget(option);
  }
  depthRow->addStretch(1);
  sg->addLayout(depthRow, 1, 1, 1, 2);
  sg->addWidget(new QLabel("Interpolator:", stitch), 2, 0);
  interpolator_ = new QLabel(stitch);
  interpolator_->setObjectName("lblInterpolator");
  sg->addWidget(interpolator_, 2, 1, 1, 2);
  deleteInputs_ = new QCheckBox("Send input files to the trash after stitching", stitch);
  deleteInputs_->setObjectName("chkDeleteInputImages");
  sg->addWidget(deleteInputs_, 3, 0, 1, 4);
  status_[1] = statusLabel("lblStitchingStatus", stitch);
  sg->addWidget(status_[1], 4, 0, 1, 4);
  sg->setColumnStretch(2, 1);
  layout->addWidget(stitch);

  // Post-processing
  auto* post = new QGroupBox("Post-Processing", this);
  auto* og = new QGridLayout(post);
  postProcess_ = new QCheckBox("Enable Post Processing", post);
  postProcess_->setObjectName("chkEnablePostProcessing");
  configure_[2] = configureButton(2, post);
  og->addWidget(postProcess_, 0, 0);
  og->addWidget(configure_[2], 0, 2);
  og->setColumnStretch(1, 1);
  layout->addWidget(post);

  // Stacking
  stackingFrame_ = new QGroupBox("Stacking", this);
  auto* kg = new QGridLayout(stackingFrame_);
  stacking_ = new QButtonGroup(this);
  const char* behaviours[] = {"Do not perform stacking", "Stack images that are part of defined stacking groups",
                              "Stack images that appear to be related based on position"};
  for (int i = 0; i < 3; ++i) {
    auto* option = new QRadioButton(behaviours[i], stackingFrame_);
    option->setObjectName(QString("optStackBehavior_%1").arg(i));
    // As with the bit depth, the id is the stored value, here model_.stackBehavior.
    stacking_->addButton(option, i);
    kg->addWidget(option, i, 0);
  }
  configure_[3] = configureButton(3, stackingFrame_);
  kg->addWidget(configure_[3], 0, 2);
  // From here on the indices of status_ and configure_ part: post-processing has a button but no
  // status label, and cropping has a label but no button. Stacking is thus status_[2] beside
  // configure_[3], and blending status_[3] beside configure_[4].
  status_[2] = statusLabel("lblStackingStatus", stackingFrame_);
  kg->addWidget(status_[2], 3, 0, 1, 3);
  kg->setColumnStretch(1, 1);
  layout->addWidget(stackingFrame_);

  // Blending
  blendingFrame_ = new QGroupBox("Blending", this);
  auto* bg = new QGridLayout(blendingFrame_);
  removeIntermediate_ = new QCheckBox(blendingFrame_);
  removeIntermediate_->setObjectName("chkRemoveIntermediateImages");
  configure_[4] = configureButton(4, blendingFrame_);
  bg->addWidget(removeIntermediate_, 0, 0);
  bg->addWidget(configure_[4], 0, 2);
  status_[3] = statusLabel("lblBlendingStatus", blendingFrame_);
  bg->addWidget(status_[3], 1, 0, 1, 3);
  bg->setColumnStretch(1, 1);
  layout->addWidget(blendingFrame_);

  // Cropping
  croppingFrame_ = new QGroupBox("Cropping", this);
  auto* cg = new QGridLayout(croppingFrame_);
  crop_ = new QCheckBox("Crop Final Image(s)", croppingFrame_);
  crop_->setObjectName("chkCropBlendedImage");
  cg->addWidget(crop_, 0, 0);
  status_[4] = statusLabel("lblCroppingStatus", croppingFrame_);
  cg->addWidget(status_[4], 1, 0, 1, 2);
  cg->setColumnStretch(1, 1);
  layout->addWidget(croppingFrame_);
  outer->addWidget(new ScrollingBody(body, this));

  outer->addLayout(makeDialogButtons(this, "OK", "Cancel", "cmdAction").row);

  // The controls from the model.
  preProcess_->setChecked(model_.preProcess);
  // If the list lacks the model's code, findData() gives -1 and the combo box shows no choice;
  // save() then leaves the code in the model as it was.
  format_->setCurrentIndex(format_->findData(model_.formatCode));
  // button() returns null for a value outside 0 to 2. No option is checked then, and save() will
  // write 0.
  if (QAbstractButton* b = bitDepth_->button(model_.bitDepthOption)) b->setChecked(true);
  bitDepthLabel_->setVisible(model_.bitDepthVisible());
  for (QAbstractButton* b : bitDepth_->buttons()) b->setVisible(model_.bitDepthVisible());
  postProcess_->setChecked(model_.postProcess);
  crop_->setChecked(model_.cropFinalImage);
  if (QAbstractButton* b = stacking_->button(model_.stackBehavior)) b->setChecked(true);
  removeIntermediate_->setChecked(model_.removeIntermediate);
  removeIntermediate_->setText(q(model_.removeIntermediateCaption()));
  deleteInputs_->setChecked(model_.deleteInputImages);
  interpolator_->setText(q(model_.interpolatorText()));

  // Connecting has to wait until all controls are filled. Otherwise preProcess_->setChecked(true)
  // above would run save() while crop_ was still unchecked, and model_.cropFinalImage would be
  // overwritten with false before it was ever shown.
  connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
    save();
    // The combo box already holds the new index here, so save() has copied the new code along with
    // the other controls before chooseFormat() runs. An index of -1 has no item data and would be
    // passed on as code 0, hence the test.
    if (index >= 0) model_.chooseFormat(static_cast<std::int16_t>(format_->itemData(index).toInt()));
    refreshStatus();
  });
  // The status texts come from the model and not from the controls, so the controls must be saved
  // before the refresh.
  const auto recompute = [this] {
    save();
    refreshStatus();
  };
  connect(preProcess_, &QCheckBox::toggled, this, recompute);
  // idClicked reports clicks by the user, not options checked by code. Controls without a handler,
  // such as the bit depth and the intermediate images box, reach the model with the next save().
  connect(stacking_, &QButtonGroup::idClicked, this, recompute);
  connect(crop_, &QCheckBox::toggled, this, recompute);
  // The stage number is captured by value, since i is gone by the time a button is clicked.
  for (int i = 0; i < 5; ++i) connect(configure_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { configure(i); });
  // Sets the first status texts and the enabled state of the stacking, cropping and blending
  // frames, which the filling above left out.
  refreshStatus();
  openWhole(this);
}

// Copies every control, including those in disabled frames, so a choice made there is kept while
// its frame is greyed out. With no button checked, checkedId() is -1 and is stored as 0, the first
// option.
void frmProcessingOptions::save() {
  model_.preProcess = preProcess_->isChecked();
  if (format_->currentIndex() >= 0) model_.formatCode = static_cast<std::int16_t>(format_->currentData().toInt());
  model_.bitDepthOption = bitDepth_->checkedId() < 0 ? 0 : bitDepth_->checkedId();
  model_.deleteInputImages = deleteInputs_->isChecked();
  model_.postProcess = postProcess_->isChecked();
  model_.stackBehavior = stacking_->checkedId() < 0 ? 0 : stacking_->checkedId();
  model_.removeIntermediate = removeIntermediate_->isChecked();
  model_.cropFinalImage = crop_->isChecked();
}

// Reads the model only, so call save() first if a control may have changed. Disabling a frame also
// disables the Configure button inside it. Nothing here changes a check state or the chosen
// format, so it does not set off the handlers that call it.
void frmProcessingOptions::refreshStatus() {
  status_[0]->setText(q(model_.preprocessingStatus()));
  status_[1]->setText(q(model_.stitchingStatus()));
  status_[2]->setText(q(model_.stackingStatus()));
  status_[3]->setText(q(model_.blendingStatus()));
  status_[4]->setText(q(model_.croppingStatus()));
  stackingFrame_->setEnabled(model_.stackingEnabled());
  croppingFrame_->setEnabled(model_.croppingEnabled());
  blendingFrame_->setEnabled(model_.blendingEnabled());
  removeIntermediate_->setText(q(model_.removeIntermediateCaption()));
}

// Stages follow the indices of configure_: 0 pre-processing, 1 stitching, 2 post-processing, 3
// stacking, 4 blending. Saving first means that the refresh after the preferences dialog works
// with what the controls show.
void frmProcessingOptions::configure(int stage) {
  save();
  if (stage == 2) {
    // This dialog gets the project itself and not model_. No refresh follows, because
    // post-processing has no status label here.
    formPostProcess dialog(project_, this);
    dialog.exec();
    return;
  }
  formPreferences preferences(settings_, this);
  preferences.model().refreshScreens = refreshScreens;
  // The hook is optional. It runs before showTab(), so the tab picked for the stage is the last
  // one selected before the dialog opens.
  if (preparePreferences) preparePreferences(preferences);
  // Stitching opens the page for files and directories; stages 0, 3 and 4 open the plugins page.
  preferences.showTab(stage == 1 ? PreferencesTab::FilesDirs : PreferencesTab::Plugins);
  preferences.exec();
  // The preferences were edited on the same settings object the model was built with, so the
  // status texts may now read differently.
  refreshStatus();
}

// The save here picks up controls that have no handler of their own. Storing comes before
// QDialog::accept(), so that code waiting for the dialog to finish finds the values already
// stored.
void frmProcessingOptions::accept() {
  save();
  model_.store();
  QDialog::accept();
}

}  // namespace corv::desk
