/*
 * Builds the projection configuration dialog and keeps its widgets, the plain model and the stored
 * settings in step. The constructor builds the pages and buttons first, then loads the widgets
 * from the model. A user's edit goes from the widget into the model at once, while presets and
 * resets change the model and reload the widgets with loading_ set, which silences the slider and
 * quadrant handlers; the texts, labels and seam marks then need their own update calls. The
 * settings are written in store(), which OK and Apply / ReDraw reach after the check of the boxes.
 */
#include "desk/preview/gui/frmProjectionConfiguration.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desk/preview/gui/previewtext.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/onelinebox.h"
#include "desk/services/gui/screenfit.h"

namespace corv::desk {

namespace {

QGroupBox* frame(const char* caption, QWidget* parent) { return new QGroupBox(QString::fromUtf8(caption), parent); }

// QDialog makes its push buttons auto-default, so Enter would press the one with the focus.
// Turning that off leaves Enter to OK, the default button set in buildButtons().
QPushButton* plainButton(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

frmProjectionConfiguration::frmProjectionConfiguration(QWidget* parent) : QDialog(parent), model_(0) {
  setObjectName("frmProjectionConfiguration");
  setWindowTitle("Projection Configuration");
  auto* outer = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabProjectionConfig");
  tabs_->setUsesScrollButtons(false);
  // On a small screen the tabs scroll; the buttons stay in view.
  outer->addWidget(new ScrollingBody(tabs_, this));

  // The call order is the tab order: model_.page and the result of pageForProjection() are used as
  // tab indexes, so a page moved here would open for the wrong projection.
  buildSqueezedRectilinearPage();
  buildRectiCylindricalPage();
  buildHybridPage();
  buildUserDefinedPage();
  buildCylindricalVariantsPage();
  buildRectilinearVariantsPage();
  buildRectiPerspectivePage();
  buildButtons(outer);

  // Runs after the pages are built, because it dereferences the 15 sliders, four formula boxes and
  // four quadrants. The three calls below are needed as well: the handlers that would refresh
  // those texts and marks stay quiet while fromModel() runs.
  fromModel();
  updateTexts();
  updateMaximumFovLabels();
  updateSeamMarks();
  tabs_->setCurrentIndex(model_.page);
  openWhole(this);
}

std::pair<QWidget*, QVBoxLayout*> frmProjectionConfiguration::addPage(const char* caption) {
  auto* w = new QWidget(tabs_);
  tabs_->addTab(w, QString::fromUtf8(caption));
  auto* layout = new QVBoxLayout(w);
  return {w, layout};
}

// Adds the buttons in the order given and records each with its preset index for preset(). A click
// changes the model first and then reloads the widgets from it; edits the preset does not touch
// survive, because the handlers have already put them in the model.
QWidget* frmProjectionConfiguration::presetRow(QWidget* parent, std::initializer_list<int> presets) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(new QLabel("Presets:", row));
  for (const int index : presets) {
    const ProjectionPreset& p = projectionPresets()[static_cast<std::size_t>(index)];
    QPushButton* b = plainButton(QString::fromUtf8(p.caption), row);
    presetButtons_.emplace_back(index, b);
    h->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, index] {
      model_.applyPreset(projectionPresets()[static_cast<std::size_t>(index)]);
      fromModel();
      updateTexts();
      updateMaximumFovLabels();
    });
  }
  h->addStretch(1);
  return row;
}

// index picks both the slot in actions_ and what resetDefaults() restores. It is not the page
// number: page 0 uses 2, page 1 uses 5 and page 3 uses 3. Slots 0, 1 and 9 belong to
// buildButtons().
void frmProjectionConfiguration::addResetButton(int index, QWidget* parent, QBoxLayout* layout) {
  actions_[static_cast<std::size_t>(index)] = plainButton("Reset Defaults", parent);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(actions_[static_cast<std::size_t>(index)]);
  layout->addLayout(row);
  connect(actions_[static_cast<std::size_t>(index)], &QPushButton::clicked, this, [this, index] {
    model_.resetDefaults(index);
    fromModel();
    updateTexts();
    updateMaximumFovLabels();
    updateSeamMarks();
  });
}

// Page 0.
void frmProjectionConfiguration::buildSqueezedRectilinearPage() {
  auto [w, layout] = addPage("Squeezed Rectilinear");
  QGroupBox* f = frame("Squeezed Rectilinear", w);
  auto* v = new QVBoxLayout(f);
  v->addWidget(sliderRow(0, "Horiz. axis squeeze begins (degrees):"));
  v->addWidget(sliderRow(1, "Vert. axis squeeze begins (degrees):"));
  v->addWidget(sliderRow(2, "Horizontal Axis Squeeze Amount:"));
  v->addWidget(sliderRow(3, "Vertical Axis Squeeze Amount:"));
  maxSqueezed_ = new QLabel(f);
  v->addWidget(maxSqueezed_);
  layout->addWidget(f);
  layout->addStretch(1);
  addResetButton(2, w, layout);
}

// Page 1.
void frmProjectionConfiguration::buildRectiCylindricalPage() {
  auto [w, layout] = addPage("Recti-Cylindrical");
  QGroupBox* f = frame("Rectilinear -> Cylindrical Hybrid", w);
  auto* v = new QVBoxLayout(f);
  v->addWidget(sliderRow(5, "Transition to cylindrical begins (degrees):"));
  v->addWidget(sliderRow(6, "Transition to cylindrical ends (degrees):"));
  layout->addWidget(f);
  layout->addStretch(1);
  addResetButton(5, w, layout);
}

// Page 2: the projection of each quadrant, and where two meet whether their
// seam matches.
void frmProjectionConfiguration::buildHybridPage() {
  auto [w, layout] = addPage("Hybrid");
  QGroupBox* f = frame("User Configurable Hybrid", w);
  auto* grid = new QGridLayout(f);
  const char* const captions[] = {"Quadrant 1: Pitch>0, Yaw>0", "Quadrant 2: Pitch>0, Yaw<0",
                                  "Quadrant 3: Pitch<0, Yaw<0", "Quadrant 4: Pitch<0, Yaw>0"};
  // Quadrants 2 | 1 over 3 | 4, the seam marks on the axes between them.
  const int rows[] = {0, 0, 2, 2}, columns[] = {2, 0, 0, 2};
  for (int q = 0; q < 4; ++q) {
    auto* cell = new QWidget(f);
    auto* v = new QVBoxLayout(cell);
    v->addWidget(new QLabel(QString::fromUtf8(captions[q]), cell));
    quadrants_[q] = new QComboBox(cell);
    quadrants_[q]->setObjectName(QString("cmdProjectionQuadrant%1").arg(q));
    for (const ComboItem& item : cProjectionConfig::quadrantChoices())
      quadrants_[q]->addItem(toQString(item.text), item.code);
    v->addWidget(quadrants_[q]);
    grid->addWidget(cell, rows[q], columns[q]);
    // Connected after the items are added: the first item added to an empty box already changes
    // the current index, and toModel() would then read quadrants and formula boxes that don't
    // exist yet.
    connect(quadrants_[q], &QComboBox::currentIndexChanged, this, [this] {
      if (loading_) return;
      toModel();
      updateSeamMarks();
    });
  }
  // Seam 0 lies at the top between quadrants 2 and 1, seam 1 on the left between 2 and 3, seam 2
  // at the bottom between 3 and 4, seam 3 on the right between 4 and 1. updateSeamMarks() reads
  // seamCompatibility() with the same index.
  const int seamRows[] = {0, 1, 2, 1}, seamColumns[] = {1, 0, 1, 2};
  for (int s = 0; s < 4; ++s) {
    seams_[s] = new QLabel(f);
    seams_[s]->setObjectName(QString("imgCompatible%1").arg(s));
    seams_[s]->setAlignment(Qt::AlignCenter);
    seams_[s]->setMinimumSize(28, 28);
    grid->addWidget(seams_[s], seamRows[s], seamColumns[s]);
  }
  auto* centre = new QLabel("+", f);
  centre->setAlignment(Qt::AlignCenter);
  grid->addWidget(centre, 1, 1);
  layout->addWidget(f);
  layout->addStretch(1);
  addResetButton(6, w, layout);
}

// Page 3: the formulas of a projection of the user's own.
void frmProjectionConfiguration::buildUserDefinedPage() {
  auto [w, layout] = addPage("User Defined");
  QGroupBox* f = frame("User Defined Projection", w);
  auto* grid = new QGridLayout(f);
  const char* const names[] = {"XPOS=", "YPOS=", "YAW=", "PITCH="};
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(names[i]), f), i, 0);
    formulas_[i] = new QLineEdit(f);
    formulas_[i]->setObjectName(QString("txtUserDef%1").arg(i));
    formulas_[i]->setMinimumWidth(320);
    grid->addWidget(formulas_[i], i, 1);
    // textEdited is emitted for typing but not for setText(), so fromModel() can fill the boxes
    // without coming back here, and no loading_ test is needed.
    connect(formulas_[i], &QLineEdit::textEdited, this, [this] { toModel(); });
  }
  layout->addWidget(f);
  layout->addStretch(1);
  addResetButton(3, w, layout);
}

// Page 4.
void frmProjectionConfiguration::buildCylindricalVariantsPage() {
  auto [w, layout] = addPage("Cylindrical Variants");
  QGroupBox* equidistant = frame("Cylindrical Equidistant", w);
  auto* v1 = new QVBoxLayout(equidistant);
  v1->addWidget(sliderRow(4, "Standard Latitude (deg):"));
  v1->addWidget(presetRow(equidistant, {0, 1, 2}));
  QGroupBox* equalArea = frame("Cylindrical Equal Area", w);
  auto* v2 = new QVBoxLayout(equalArea);
  v2->addWidget(sliderRow(7, "Standard Latitude (deg):"));
  v2->addWidget(presetRow(equalArea, {3, 4, 5}));
  QGroupBox* compressed = frame("Compressed Cylindrical", w);
  auto* v3 = new QVBoxLayout(compressed);
  v3->addWidget(sliderRow(12, "Pitch Compression/Expansion factor:"));
  // The group is hidden, yet its slider has to be built: fromModel(), toModel() and updateTexts()
  // run through the 15 entries without a null test.
  compressed->hide();
  layout->addWidget(equidistant);
  layout->addWidget(equalArea);
  layout->addWidget(compressed);
  layout->addStretch(1);
  addResetButton(4, w, layout);
}

// Page 5.
void frmProjectionConfiguration::buildRectilinearVariantsPage() {
  auto [w, layout] = addPage("Rectilinear Variants");
  QGroupBox* compressed = frame("Compressed Rectilinear", w);
  auto* v1 = new QVBoxLayout(compressed);
  v1->addWidget(sliderRow(8, "Yaw Factor:"));
  v1->addWidget(sliderRow(9, "Pitch Factor:"));
  v1->addWidget(presetRow(compressed, {6}));
  QGroupBox* rectilindrical = frame("Rectilindrical", w);
  auto* v2 = new QVBoxLayout(rectilindrical);
  v2->addWidget(sliderRow(13, "Yaw Factor:"));
  v2->addWidget(sliderRow(14, "Pitch Factor:"));
  // The list sets the order on screen, while the numbers stay the preset indexes: the second
  // button here is the one preset(7) returns.
  v2->addWidget(presetRow(rectilindrical, {8, 7, 9}));
  maxRectilindrical_ = new QLabel(rectilindrical);
  v2->addWidget(maxRectilindrical_);
  layout->addWidget(compressed);
  layout->addWidget(rectilindrical);
  layout->addStretch(1);
  addResetButton(7, w, layout);
}

// Page 6.
void frmProjectionConfiguration::buildRectiPerspectivePage() {
  auto [w, layout] = addPage("Recti-Perspective");
  auto* f = new QGroupBox(w);
  auto* v = new QVBoxLayout(f);
  v->addWidget(sliderRow(10, "Yaw Compression Factor:"));
  v->addWidget(sliderRow(11, "Pitch Compression Factor:"));
  v->addWidget(presetRow(f, {10}));
  maxPerspective_ = new QLabel(f);
  v->addWidget(maxPerspective_);
  layout->addWidget(f);
  layout->addStretch(1);
  addResetButton(8, w, layout);
}

// "Apply / ReDraw" (shown for the preview viewer only), OK and Cancel.
void frmProjectionConfiguration::buildButtons(QVBoxLayout* outer) {
  auto* buttons = new QHBoxLayout;
  actions_[9] = plainButton("Apply / ReDraw", this);
  actions_[9]->setToolTip("Apply changes made on this screen and redraw preview image");
  actions_[9]->hide();
  actions_[0] = plainButton("OK", this);
  actions_[1] = plainButton("Cancel", this);
  actions_[0]->setDefault(true);
  for (int index : {0, 1, 9}) actions_[static_cast<std::size_t>(index)]->setObjectName(QString("cmdAction_%1").arg(index));
  buttons->addWidget(actions_[9]);
  buttons->addStretch(1);
  buttons->addWidget(actions_[0]);
  buttons->addWidget(actions_[1]);
  outer->addLayout(buttons);
  connect(actions_[0], &QPushButton::clicked, this, [this] {
    if (!boxesHoldOneLine(this)) return;
    store();
    accept();
  });
  // Cancel leaves the settings as they are, including values an earlier Apply / ReDraw has stored.
  connect(actions_[1], &QPushButton::clicked, this, [this] { reject(); });
  connect(actions_[9], &QPushButton::clicked, this, [this] {
    if (!boxesHoldOneLine(this)) return;
    store();
    // The values are in the settings before the callback runs, so a redraw that reads them there
    // gets the new ones.
    if (applyRedraw_) applyRedraw_();
  });
}

// index is shared by projectionSliders(), sliders_, texts_ and the model's slider values, and the
// pages together must use 0 to 14 once each. The row has no parent at first; the layout it is
// added to gives it one.
QWidget* frmProjectionConfiguration::sliderRow(int index, const char* caption) {
  const ProjectionSlider& s = projectionSliders()[static_cast<std::size_t>(index)];
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QString::fromUtf8(caption), row);
  label->setMinimumWidth(260);
  h->addWidget(label);
  auto* slider = new QSlider(Qt::Horizontal, row);
  slider->setObjectName(QString("sldProjection%1").arg(index));
  slider->setRange(s.minimum, s.maximum);
  slider->setSingleStep(1);
  slider->setPageStep(s.largeChange);
  slider->setToolTip(QString::fromUtf8(s.toolTip));
  slider->setMinimumWidth(200);
  h->addWidget(slider, 1);
  auto* text = new QLineEdit(row);
  text->setObjectName(QString("txtProjection%1").arg(index));
  text->setReadOnly(true);
  text->setFixedWidth(60);
  h->addWidget(text);
  sliders_[static_cast<std::size_t>(index)] = slider;
  texts_[static_cast<std::size_t>(index)] = text;
  // Connected after setRange(), which can itself move the value when the range leaves out 0; the
  // handler would then overwrite the model's value before fromModel() had loaded it.
  connect(slider, &QSlider::valueChanged, this, [this, index](int value) {
    if (loading_) return;
    model_.values.sliders[static_cast<std::size_t>(index)] = value;
    texts_[static_cast<std::size_t>(index)]->setText(toQString(model_.sliderText(index)));
    if (cProjectionConfig::sliderMovesMaximumFov(index)) updateMaximumFovLabels();
  });
  return row;
}

void frmProjectionConfiguration::setProjection(std::int32_t projection) {
  projection_ = projection;
  model_.page = cProjectionConfig::pageForProjection(projection);
  tabs_->setCurrentIndex(model_.page);
}

void frmProjectionConfiguration::setApplyRedraw(std::function<void()> applyRedraw) {
  applyRedraw_ = std::move(applyRedraw);
  actions_[9]->setVisible(static_cast<bool>(applyRedraw_));
}

// Returns null for an index that no presetRow() call placed on a page.
QPushButton* frmProjectionConfiguration::preset(int index) const {
  for (const auto& [i, b] : presetButtons_)
    if (i == index) return b;
  return nullptr;
}

// The three labels sit on pages 0, 5 and 6. updateMaximumFovLabels() dereferences the result, so a
// code added to its list needs a case here too.
QLabel* frmProjectionConfiguration::maximumFovLabel(std::int32_t projection) const {
  switch (projection) {
    case 14: return maxSqueezed_;
    case 29: return maxRectilindrical_;
    case 13: return maxPerspective_;
    default: return nullptr;
  }
}

void frmProjectionConfiguration::fromModel() {
  // Without this flag, a change of quadrant 0 would run toModel() while formulas 1 to 3 and
  // quadrants 1 to 3 still show old values, and these would overwrite the model values not loaded
  // yet.
  loading_ = true;
  for (std::size_t i = 0; i < sliders_.size(); ++i) sliders_[i]->setValue(model_.values.sliders[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    formulas_[i]->setText(toQString(model_.values.formulas[i]));
    const int row = quadrants_[i]->findData(model_.values.quadrants[i]);
    // A code missing from the choices is shown as the entry with code 2; the model keeps its own
    // code until the next toModel() copies the box back.
    quadrants_[i]->setCurrentIndex(row >= 0 ? row : quadrants_[i]->findData(2));
  }
  loading_ = false;
}

void frmProjectionConfiguration::toModel() {
  for (std::size_t i = 0; i < sliders_.size(); ++i) model_.values.sliders[i] = sliders_[i]->value();
  for (std::size_t i = 0; i < 4; ++i) {
    model_.values.formulas[i] = toStdString(formulas_[i]->text());
    // An empty selection is stored as -1; without the test, toInt() on the missing data would give
    // 0, which could be taken for a projection code.
    model_.values.quadrants[i] = quadrants_[i]->currentIndex() < 0 ? -1 : quadrants_[i]->currentData().toInt();
  }
}

void frmProjectionConfiguration::updateTexts() {
  for (int i = 0; i < 15; ++i) texts_[static_cast<std::size_t>(i)]->setText(toQString(model_.sliderText(i)));
}

void frmProjectionConfiguration::updateMaximumFovLabels() {
  for (std::int32_t p : {14, 13, 29}) maximumFovLabel(p)->setText(toQString(model_.maximumFovLabel(p)));
}

void frmProjectionConfiguration::updateSeamMarks() {
  const std::array<bool, 4> ok = model_.seamCompatibility();
  for (std::size_t s = 0; s < 4; ++s) {
    seams_[s]->setText(ok[s] ? QString::fromUtf8("\u2714") : QString::fromUtf8("\u2718"));
    seams_[s]->setStyleSheet(ok[s] ? "color: rgb(0, 150, 0); font-size: 18px; font-weight: bold;"
                                   : "color: rgb(200, 0, 0); font-size: 18px; font-weight: bold;");
    seams_[s]->setProperty("compatible", ok[s]);
  }
}

// Copies the widgets once more before saving, so the settings get what the dialog shows.
void frmProjectionConfiguration::store() {
  toModel();
  model_.storeToSettings();
}

}  // namespace corv::desk
