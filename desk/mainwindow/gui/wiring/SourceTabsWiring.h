// The Source Images and Lens and Global Settings tabs brought to life: their
// buttons, the source list's clicks, keys, pop-up menu and file drops, the
// lens boxes with their live focal-length / field-of-view conversion, the
// link boxes and combo boxes, and the entries of the File and Tools menus
// that belong to these tabs (Add Image(s), Set Reference Point, Lens Presets,
// Lens Calculator, Apply Parameters From Another Project).
//
// The handlers are the plain operations of cSourceImages, cImageOperations
// and cLensTab; this object copies the screen into their state before each
// one and shows the state afterwards. Also here: the numerical transform,
// interpolation between images (their dialogs are the control-point
// editor's) and File, Properties. Entries whose work another part of the
// program does (Preview, Auto-Create, control-point generation) are left as
// they are: disabled until that work connects them. The list's double click
// presses the Preview button once that is connected.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "desk/mainwindow/imageoperations.h"
#include "desk/mainwindow/lenstab.h"

class QEvent;
class QLineEdit;
class QMimeData;

namespace corv::desk {

class MainWindow;
class cPTObject;
class formProperties;

class SourceTabsWiring : public QObject {
  Q_OBJECT

 public:
  // Connects everything; the main window owns the object.
  explicit SourceTabsWiring(MainWindow& window);
  ~SourceTabsWiring() override;

  cImageOperations& imageOperations() { return ops_; }
  cLensTab& lensTab() { return lensTab_; }

  // Runs a handler of the Source Images tab: the user's selection, current
  // row and box texts into the tab's state first, the state on the screen
  // afterwards.
  void runListHandler(const std::function<void()>& handler);
  // The Stack submenu's check marks set, then the pop-up menu at a place of
  // the screen (the right button released over the list).
  void showSourcePopup(const QPoint& globalPos);
  // Files dropped on the window or the list (local files; anything else is
  // not a file list).
  void dropMimeData(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wireSourceImages();
  void wirePopupMenu();
  void wireLensTab();
  void wireMenus();
  void showList();
  void listMouseReleased(QPoint pos, bool rightButton);
  void showSelectedImagesInControlPoints();
  // The lens tab's focal-length boxes (0, 6, 11, 12) and orientation label.
  FocalLengthFields lensFields() const;
  void showLensFields(const FocalLengthFields& fields);
  int focalBoxIndex(QObject* watched) const;
  // Any lens box the user types into (all but the derived 35 mm focal length).
  int lensBoxIndex(QObject* watched) const;
  void focalBoxKeyReleased(int box);
  void focalBoxLostFocus(int box);
  void lensBoxLostFocus(int box);
  // The lens box that has the focus, if the user edited it, judged and
  // finished as if the user had left it (before the tab is taken).
  void finishFocusedLensBox();
  void configureProjection();
  void setReferencePoint();
  void applyParametersFromAnotherProject();
  void numericalTransform();
  void showProjectProperties();

  MainWindow& w_;
  cImageOperations ops_;
  cLensTab lensTab_;
  // The text of box 0, 6 and 11 when it was last looked at: a key that did
  // not change it (an arrow, Tab, Shift) converts nothing.
  std::array<QString, 15> seenText_;
  // Each box's text when the user came into it: what a refused value gives
  // way to. For the focal boxes, all of them as they were then (typing in
  // one moves the others).
  std::array<QString, 15> enteredText_;
  std::array<FocalLengthFields, 15> enteredFields_;
  // The project properties window (not modal) and the project it shows.
  QPointer<formProperties> properties_;
  std::shared_ptr<cPTObject> propertiesProject_;
};

// Makes the wiring for the window (called once by its constructor) and
// returns it; the window deletes it first when it goes.
QObject* wireSourceTabs(MainWindow& window);

}  // namespace corv::desk
