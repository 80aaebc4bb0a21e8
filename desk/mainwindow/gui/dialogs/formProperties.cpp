/*
 * Edits the project's metadata through the text fields of cProjectProperties, which mirror the
 * controls. Button handlers first copy the boxes into the logic with takeBoxes, then run an
 * action, and call render where the action may have changed the text. showProperties goes the
 * other way, from project to logic to boxes. Only accept asks the logic to update the project's
 * metadata, and it closes the dialog only if that succeeds.
 */
#include "desk/mainwindow/gui/dialogs/formProperties.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/services/cSettings.h"
#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

// The logic is bound to the project for the dialog's whole life; showProperties refills it rather
// than creating a new dialog.
formProperties::formProperties(cPTObject& project, QWidget* parent) : QDialog(parent), logic_(project) {
  setObjectName("formProperties");
  setWindowTitle("Project Properties");
  setModal(false);

  auto line = [this](QWidget* owner, const char* name) {
    auto* e = new QLineEdit(owner);
    e->setObjectName(name);
    return e;
  };

  auto* summaryFrame = new QGroupBox("Project Properties", this);
  summary_ = new QLabel(summaryFrame);
  summary_->setObjectName("lblProjectProperties");
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  (new QVBoxLayout(summaryFrame))->addWidget(summary_);

  auto* camera = new QGroupBox("Camera Properties", this);
  auto* cameraForm = new QFormLayout(camera);
  shutter_ = line(camera, "txtShutter");
  aperture_ = line(camera, "txtAperture");
  focal_ = line(camera, "txtFocalLength");
  cameraForm->addRow("Shutter:", shutter_);
  cameraForm->addRow("Aperture:", aperture_);
  cameraForm->addRow("Focal Length:", focal_);

  auto* custom = new QGroupBox("Custom Properties", this);
  auto* grid = new QGridLayout(custom);
  name_ = line(custom, "txtImageName");
  location_ = line(custom, "txtLocation");
  date_ = line(custom, "txtDate");
  comment_ = new QPlainTextEdit(custom);
  comment_->setObjectName("txtComment");
  // Tab moves on to the next control instead of inserting a tab character into the comment.
  comment_->setTabChangesFocus(true);
  comment_->setMinimumHeight(comment_->fontMetrics().height() * 4);
  grid->addWidget(new QLabel("Name:", custom), 0, 0);
  grid->addWidget(name_, 0, 1, 1, 3);
  grid->addWidget(new QLabel("Location:", custom), 1, 0);
  grid->addWidget(location_, 1, 1, 1, 3);
  grid->addWidget(new QLabel("Date/Time:", custom), 2, 0);
  grid->addWidget(date_, 2, 1, 1, 3);
  grid->addWidget(new QLabel("Comment:", custom), 3, 0, Qt::AlignTop);
  grid->addWidget(comment_, 3, 1, 1, 3);
  const char* gpsNames[3] = {"txtGPSData_0", "txtGPSData_1", "txtGPSData_2"};
  grid->addWidget(new QLabel("Latitude:", custom), 4, 0);
  grid->addWidget(new QLabel("Longitude:", custom), 5, 0);
  elevationLabel_ = new QLabel(custom);
  grid->addWidget(elevationLabel_, 6, 0);
  for (int i = 0; i < 3; ++i) {
    gps_[static_cast<std::size_t>(i)] = line(custom, gpsNames[i]);
    grid->addWidget(gps_[static_cast<std::size_t>(i)], 4 + i, 1);
  }
  // Only latitude and longitude are watched for losing the focus; the elevation box is read with
  // the others by takeBoxes.
  gps_[0]->installEventFilter(this);
  gps_[1]->installEventFilter(this);
  auto* getGps = new QPushButton("Get GPS Info", custom);
  getGps->setObjectName("cmdGetGPSInfo");
  auto* mapGps = new QPushButton("Map GPS Data", custom);
  mapGps->setObjectName("cmdMapGPSData");
  // Keeps Enter in a text box from starting a look-up or opening the map.
  for (QPushButton* b : {getGps, mapGps}) b->setAutoDefault(false);
  grid->addWidget(getGps, 4, 2);
  grid->addWidget(mapGps, 5, 2);
  trackPoint_ = new QLabel(custom);
  trackPoint_->setObjectName("lblGPSTrackPointDate");
  sun_ = new QLabel(custom);
  sun_->setObjectName("lblSunStats");
  grid->addWidget(trackPoint_, 7, 1, 1, 3);
  grid->addWidget(sun_, 8, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* exif = new QPushButton("Update from EXIF Data", this);
  exif->setObjectName("cmdUpdateFromEXIF");
  exif->setAutoDefault(false);
  const DialogButtons buttons = makeDialogButtons(this, "&OK", "&Cancel", "cmdAction");
  buttons.row->insertWidget(0, exif);

  auto* left = new QVBoxLayout;
  left->addWidget(summaryFrame);
  left->addWidget(camera);
  left->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(custom, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(buttons.row);

  connect(getGps, &QPushButton::clicked, this, [this] {
    // The boxes must be taken first: render rewrites every box from the logic, so edits not yet
    // copied would be replaced by the old text.
    takeBoxes();
    logic_.getGPSData();
    render();
  });
  connect(mapGps, &QPushButton::clicked, this, [this] {
    // The map gets the position as typed, even if it has not been saved with OK. No render
    // follows, so the boxes stay as they are.
    takeBoxes();
    logic_.mapGpsData();
  });
  connect(exif, &QPushButton::clicked, this, [this] {
    takeBoxes();
    logic_.updateFromExifData();
    render();
  });
  render();
  resize(760, 440);
}

void formProperties::showProperties(const std::string& summary) {
  logic_.lblProjectProperties = summary;
  logic_.showDialogs = true;
  // Refills the logic from the project before render, so edits left over from a cancelled showing
  // do not come back.
  logic_.populate();
  render();
  show();
  // The dialog is not modal and may already be open behind another window, where show() alone
  // changes nothing.
  raise();
}

// Writes every box and label from the logic. Call takeBoxes before it whenever the user may have
// typed something.
void formProperties::render() {
  summary_->setText(qs(logic_.lblProjectProperties));
  shutter_->setText(qs(logic_.txtShutter));
  aperture_->setText(qs(logic_.txtAperture));
  focal_->setText(qs(logic_.txtFocalLength));
  name_->setText(qs(logic_.txtImageName));
  location_->setText(qs(logic_.txtLocation));
  date_->setText(qs(logic_.txtDate));
  comment_->setPlainText(qs(logic_.txtComment));
  for (std::size_t i = 0; i < 3; ++i) gps_[i]->setText(qs(logic_.txtGPSData[i]));
  // The unit is read from the settings on each render, so a changed setting shows up the next
  // time: 0 gives feet, any other value metres.
  elevationLabel_->setText(settings().gps_elevation_units == 0 ? "Elevation (feet):" : "Elevation (metres):");
  trackPoint_->setText(qs(logic_.lblGPSTrackPointDate));
  sun_->setText(qs(logic_.lblSunStats));
}

// Copies only what the user can edit. The summary, track point and sun labels are output of the
// logic and are not read back.
void formProperties::takeBoxes() {
  logic_.txtShutter = ss(shutter_->text());
  logic_.txtAperture = ss(aperture_->text());
  logic_.txtFocalLength = ss(focal_->text());
  logic_.txtImageName = ss(name_->text());
  logic_.txtLocation = ss(location_->text());
  logic_.txtDate = ss(date_->text());
  logic_.txtComment = ss(comment_->toPlainText());
  for (std::size_t i = 0; i < 3; ++i) logic_.txtGPSData[i] = ss(gps_[i]->text());
}

// Enter and OK end here. A refused value keeps the dialog open with the project's boxes still as
// typed; the base accept runs only after a successful update.
void formProperties::accept() {
  takeBoxes();
  if (!logic_.updateProjectMetadata()) {
    // The message named the box; the dialog stays open on it.
    QLineEdit* box = logic_.refusedGPSBox() == cProjectProperties::kDateBox
                         ? date_
                         : gps_[static_cast<std::size_t>(std::max(logic_.refusedGPSBox(), 0))];
    box->setFocus();
    box->selectAll();
    return;
  }
  // Shows the text as the logic left it after the update, before the dialog hides.
  render();
  QDialog::accept();
}

// Lets the logic react when the user leaves the latitude or longitude box. This also happens when
// the whole window loses activation, so the handling must bear being repeated on unchanged text.
bool formProperties::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == gps_[0] || watched == gps_[1])) {
    // gpsBoxLostFocus works on the logic's strings, so the typed text has to be there first. All
    // boxes are copied, but only the two position boxes are written back, as handling one may
    // change the other.
    takeBoxes();
    logic_.gpsBoxLostFocus(watched == gps_[0] ? 0 : 1);
    for (std::size_t i = 0; i < 2; ++i) gps_[i]->setText(qs(logic_.txtGPSData[i]));
  }
  // The event is passed on, since the line edit needs its own focus-out handling as well.
  return QDialog::eventFilter(watched, event);
}

}  // namespace corv::desk
