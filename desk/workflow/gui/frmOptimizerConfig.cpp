/*
 * Edits the optimizer settings as plain text and radio choices, passed around as one
 * OptimizerConfigValues bundle. fill() writes a bundle into the controls and values() reads one
 * back, so the two must cover the same fields in the same order. On opening, the bundle comes from
 * the settings; Reset puts in the defaults; OK hands the typed bundle to applyOptimizerConfig()
 * and closes only if that returns true. Nothing is parsed or range-checked here. The controls must
 * all exist before the first fill(), which is why the constructor ends with it.
 */
#include "desk/workflow/gui/frmOptimizerConfig.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/services/cSettings.h"

namespace corv::desk {

namespace {

// Returns a plain text field with no validator or input mask, so letters or out-of-range numbers
// can be typed and reach applyOptimizerConfig() as they are. The parent owns the box; callers keep
// only a pointer.
QLineEdit* numberBox(QWidget* parent, const char* name, const QString& tip) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setToolTip(tip);
  box->setMaximumWidth(110);
  return box;
}

// q() and s() convert between the UTF-8 strings of the settings bundle and Qt's text. Neither
// trims or reformats, so a number keeps the exact spelling it was typed or stored with.
QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QLineEdit* box) { return box->text().toStdString(); }

}  // namespace

// Builds the groups one after another, lays them out in a grid and then shows the stored settings.
// Each control has its group box as Qt parent and is deleted with it; the members are pointers for
// fill() and values() and must not be deleted by hand.
frmOptimizerConfig::frmOptimizerConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmOptimizerConfig"));
  setWindowTitle(QStringLiteral("Optimizer Configuration"));
  // Setting the flags replaces the default set, so the title bar and the close button have to be
  // asked for by name. The fixed-size hint concerns the window frame on Windows; the layout
  // constraint at the end fixes the size itself.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // Distance measurement surface.
  auto* metricFrame = new QGroupBox(QStringLiteral("Distance Measurement surface"), this);
  auto* metricLayout = new QVBoxLayout(metricFrame);
  optDistMetric[0] = new QRadioButton(QStringLiteral("Plane (Euclidean distance)"), metricFrame);
  optDistMetric[0]->setToolTip(QStringLiteral("Measure control point distances on the plane of the panorama"));
  optDistMetric[1] = new QRadioButton(QStringLiteral("Sphere (Angular distance)"), metricFrame);
  optDistMetric[1]->setToolTip(QStringLiteral("Measure control point distances as angles on the sphere "
                                              "(recommended choice)"));
  auto* metricGroup = new QButtonGroup(this);
  // The index i is the metric number itself: button 0 stands for metric 0 (plane) and button 1 for
  // metric 1 (sphere). fill() and values() rely on this, so swapping the two buttons would swap
  // the meaning of stored settings.
  for (int i = 0; i < 2; ++i) {
    optDistMetric[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("optDistMetric%1").arg(i));
    metricGroup->addButton(optDistMetric[static_cast<std::size_t>(i)], i);
    metricLayout->addWidget(optDistMetric[static_cast<std::size_t>(i)]);
  }

  // Strategy.
  auto* strategyFrame = new QGroupBox(QStringLiteral("Optimizer Strategy"), this);
  auto* strategyLayout = new QVBoxLayout(strategyFrame);
  // Captions, tips and optStrategy run in parallel, and the position is the strategy number kept
  // in the settings. A new strategy needs an entry in both arrays, a larger optStrategy, and new
  // limits in this loop, in fill() and in values().
  const char* strategies[] = {"Strategy 0: Hybrid (strategy 1, then 2)", "Strategy 1: Distance",
                              "Strategy 2: Distance and Direction"};
  const char* strategyTips[] = {
      "Use strategy 1 until convergence slows, then use strategy 2 (typically the best choice)",
      "Minimize the distances between control points",
      "Minimize the distances between control points in both directions separately"};
  auto* strategyGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    // A reference to the array slot, so that assigning the new button also fills the member. A
    // plain pointer copy would leave optStrategy null and fill() would crash on it.
    auto*& button = optStrategy[static_cast<std::size_t>(i)];
    button = new QRadioButton(QString::fromLatin1(strategies[i]), strategyFrame);
    button->setObjectName(QStringLiteral("optStrategy%1").arg(i));
    button->setToolTip(QString::fromLatin1(strategyTips[i]));
    strategyGroup->addButton(button, i);
    strategyLayout->addWidget(button);
  }

  // Tolerances.
  auto* toleranceFrame = new QGroupBox(QStringLiteral("Optimizer Tolerance"), this);
  auto* toleranceLayout = new QFormLayout(toleranceFrame);
  // The index is one less than the strategy number: slot 0 holds the tolerance of strategy 1
  // (tolerance1) and slot 1 that of strategy 2 (tolerance2). Strategy 0 has no box of its own, as
  // it runs the other two in turn.
  txtStrategyTolerance[0] = numberBox(toleranceFrame, "txtStrategyTolerance0",
                                      QStringLiteral("Strategy 1 ends when an iteration improves the fit by less "
                                                     "than this fraction (0 to 1)"));
  txtStrategyTolerance[1] = numberBox(toleranceFrame, "txtStrategyTolerance1",
                                      QStringLiteral("Strategy 2 ends when an iteration improves the fit by less "
                                                     "than this fraction (0 to 1)"));
  toleranceLayout->addRow(QStringLiteral("Strategy 1 Tolerance:"), txtStrategyTolerance[0]);
  toleranceLayout->addRow(QStringLiteral("Strategy 2 Tolerance:"), txtStrategyTolerance[1]);

  // Evaluations.
  auto* countFrame = new QGroupBox(QStringLiteral("Maximum Iteration Count"), this);
  auto* countLayout = new QFormLayout(countFrame);
  txtMaxFev = numberBox(countFrame, "txtMaxFev",
                        QStringLiteral("The most evaluations of the fit (0=unlimited, recommended)"));
  txtMaxFev->setAccessibleName(QStringLiteral("Maximum number of evaluations"));  // as refusals name it
  countLayout->addRow(QStringLiteral("Maximum Evaluations (0=unlimited):"), txtMaxFev);

  // Scale factors.
  auto* scaleFrame = new QGroupBox(QStringLiteral("Optimizer Scale Factors"), this);
  auto* scaleLayout = new QFormLayout(scaleFrame);
  // Labels, tips and boxes share the index with OptimizerConfigValues::scaleFactors, so index 2 is
  // the lens a, b, c factor in all of them. Reordering the labels alone would put the factors
  // under the wrong captions.
  const char* scaleLabels[] = {"CYaw, CPitch:", "CX, CY, CZ:", "Lens a,b,c:", "Lens FOV:"};
  const char* scaleTips[] = {"Step scale of the camera yaw and pitch", "Step scale of the camera position",
                             "Step scale of the lens distortion parameters a, b and c",
                             "Step scale of the lens field of view"};
  for (int i = 0; i < 4; ++i) {
    auto*& box = txtOptimizerScaleFactor[static_cast<std::size_t>(i)];
    box = numberBox(scaleFrame, "", QString::fromLatin1(scaleTips[i]));
    // numberBox() takes a ready-made name, so the numbered one is set afterwards: the "Lens FOV:"
    // box, i = 3, becomes txtOptimizerScaleFactor3.
    box->setObjectName(QStringLiteral("txtOptimizerScaleFactor%1").arg(i));
    scaleLayout->addRow(QString::fromLatin1(scaleLabels[i]), box);
  }

  // Misc.
  auto* miscFrame = new QGroupBox(QStringLiteral("Misc"), this);
  auto* miscLayout = new QFormLayout(miscFrame);
  // The range of 0 to 30 seconds stands only in the caption; the box itself takes any text.
  txtOptimizerPause = numberBox(miscFrame, "txtOptimizerPause",
                                QStringLiteral("Seconds the optimizer's window stays open after it has finished"));
  miscLayout->addRow(QStringLiteral("Pause after completion (0-30 seconds):"), txtOptimizerPause);

  // Photometric optimizer.
  auto* photometricFrame = new QGroupBox(QStringLiteral("Photometric Optimizer Options"), this);
  auto* photometricLayout = new QFormLayout(photometricFrame);
  txtPhotometricEvalPoints = numberBox(photometricFrame, "txtPhotometricEvalPoints",
                                       QStringLiteral("Pixel pairs sampled in each image"));
  txtPhotometricKeepPoints = numberBox(photometricFrame, "txtPhotometricKeepPoints",
                                       QStringLiteral("Pixel pairs of each image kept for the fit"));
  txtPhotometricDownsampleInterations = numberBox(photometricFrame, "txtPhotometricDownsampleInterations",
                                                  QStringLiteral("Times the images are halved before sampling"));
  txtPhotometricOverexposureThreshold = numberBox(
      photometricFrame, "txtPhotometricOverexposureThreshold",
      QStringLiteral("Brightness (0-255) above which a pixel counts as over-exposed and is not sampled"));
  txtPhotometricUnderexposureThreshold = numberBox(
      photometricFrame, "txtPhotometricUnderexposureThreshold",
      QStringLiteral("Brightness (0-255) below which a pixel counts as under-exposed and is not sampled"));
  txtPhotometricRegionCount = numberBox(photometricFrame, "txtPhotometricRegionCount",
                                        QStringLiteral("Regions of each image the samples are spread over"));
  // The rows follow the order of photometricBoxes(), but the values are matched through that
  // method and not through the rows, so rows can be moved here without touching the stored data.
  photometricLayout->addRow(QStringLiteral("Number of data points to collect:"), txtPhotometricEvalPoints);
  photometricLayout->addRow(QStringLiteral("Number of data points to analyze:"), txtPhotometricKeepPoints);
  photometricLayout->addRow(QStringLiteral("Downsample iterations:"), txtPhotometricDownsampleInterations);
  photometricLayout->addRow(QStringLiteral("Overexposure threshold:"), txtPhotometricOverexposureThreshold);
  photometricLayout->addRow(QStringLiteral("Underexposure threshold:"), txtPhotometricUnderexposureThreshold);
  photometricLayout->addRow(QStringLiteral("Region count:"), txtPhotometricRegionCount);

  // Buttons.
  const char* captions[] = {"&OK", "&Cancel", "&Reset"};
  // The positions are fixed by the connections below: 0 is OK, 1 is Cancel and 2 is Reset.
  for (int i = 0; i < 3; ++i) {
    auto*& button = cmdAction[static_cast<std::size_t>(i)];
    button = new QPushButton(QString::fromLatin1(captions[i]), this);
    button->setObjectName(QStringLiteral("cmdAction%1").arg(i));
    // Dialog buttons are auto-default unless told otherwise, and one that has the focus would then
    // take over the Enter key. With this off, Enter means OK even while Reset or Cancel has the
    // focus; the space bar still presses the focused button.
    button->setAutoDefault(false);
    button->setMinimumWidth(90);
  }
  cmdAction[0]->setDefault(true);
  connect(cmdAction[0], &QPushButton::clicked, this, [this] {
    // A refused field keeps the dialog open with what was typed.
    if (updateSettingsFromGUI()) accept();
  });
  // Cancel goes straight to reject() without reading the controls. As no control writes to the
  // settings while it is edited, there is nothing to undo.
  connect(cmdAction[1], &QPushButton::clicked, this, &QDialog::reject);
  // Reset only refills the controls. The settings keep their old values until OK, so Reset
  // followed by Cancel changes nothing.
  connect(cmdAction[2], &QPushButton::clicked, this, &frmOptimizerConfig::resetDefaults);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->addWidget(metricFrame, 0, 0);
  grid->addWidget(strategyFrame, 0, 1);
  grid->addWidget(toleranceFrame, 1, 0);
  grid->addWidget(countFrame, 1, 1);
  grid->addWidget(scaleFrame, 2, 0);
  // Spans two rows, because its six fields stand beside both the scale factors in row 2 and the
  // Misc group in row 3.
  grid->addWidget(photometricFrame, 2, 1, 2, 1);
  grid->addWidget(miscFrame, 3, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdAction[2]);
  // The stretch keeps Reset at the left edge, apart from OK and Cancel at the right.
  buttons->addStretch(1);
  buttons->addWidget(cmdAction[0]);
  buttons->addWidget(cmdAction[1]);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // Holds the dialog at the layout's size hint: the user cannot resize it, and it follows by
  // itself when a font or caption changes the space needed.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Has to come last, since fill() goes through every radio button and text box and would meet
  // null pointers if a group were not yet built.
  updateGUIFromSettings();
}

// The one place that ties the six photometric boxes to positions in
// OptimizerConfigValues::photometric: 0 is the points to collect, 5 the region count. fill() and
// values() both go through it, so they cannot disagree, but the order must match the one the
// settings code uses for that array.
std::array<QLineEdit*, 6> frmOptimizerConfig::photometricBoxes() const {
  return {txtPhotometricEvalPoints, txtPhotometricKeepPoints, txtPhotometricDownsampleInterations,
          txtPhotometricOverexposureThreshold, txtPhotometricUnderexposureThreshold, txtPhotometricRegionCount};
}

// Overwrites all text boxes, including anything typed and not yet stored. Used both on opening and
// by Reset.
void frmOptimizerConfig::fill(const OptimizerConfigValues& v) {
  // A number outside the range must not index the array, so it leaves the radio buttons as they
  // were. On the first fill that means none is checked, and values() then falls back to its own
  // default.
  if (v.metric >= 0 && v.metric < 2) optDistMetric[static_cast<std::size_t>(v.metric)]->setChecked(true);
  if (v.strategy >= 0 && v.strategy < 3) optStrategy[static_cast<std::size_t>(v.strategy)]->setChecked(true);
  txtStrategyTolerance[0]->setText(q(v.tolerance1));
  txtStrategyTolerance[1]->setText(q(v.tolerance2));
  txtMaxFev->setText(q(v.maxEvaluations));
  txtOptimizerPause->setText(q(v.pause));
  for (std::size_t i = 0; i < 4; ++i) txtOptimizerScaleFactor[i]->setText(q(v.scaleFactors[i]));
  const auto boxes = photometricBoxes();
  for (std::size_t i = 0; i < 6; ++i) boxes[i]->setText(q(v.photometric[i]));
}

OptimizerConfigValues frmOptimizerConfig::values() const {
  OptimizerConfigValues v;
  // Testing one button is enough, as the group lets only one be checked. With none checked the
  // metric reads as 1 and, in the next line, the strategy as 0.
  v.metric = optDistMetric[0]->isChecked() ? 0 : 1;
  v.strategy = optStrategy[1]->isChecked() ? 1 : optStrategy[2]->isChecked() ? 2 : 0;
  v.tolerance1 = s(txtStrategyTolerance[0]);
  v.tolerance2 = s(txtStrategyTolerance[1]);
  v.maxEvaluations = s(txtMaxFev);
  v.pause = s(txtOptimizerPause);
  for (std::size_t i = 0; i < 4; ++i) v.scaleFactors[i] = s(txtOptimizerScaleFactor[i]);
  const auto boxes = photometricBoxes();
  for (std::size_t i = 0; i < 6; ++i) v.photometric[i] = s(boxes[i]);
  return v;
}

void frmOptimizerConfig::updateGUIFromSettings() { fill(optimizerConfigFromSettings(settings())); }
// Returns what applyOptimizerConfig() says about the typed values; on false the OK handler does
// not call accept(), so the user can correct the field.
bool frmOptimizerConfig::updateSettingsFromGUI() { return applyOptimizerConfig(values(), settings()); }
void frmOptimizerConfig::resetDefaults() { fill(optimizerConfigDefaults()); }

}  // namespace corv::desk
